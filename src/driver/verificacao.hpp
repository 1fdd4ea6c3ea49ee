// The check mode (crediario --check) and the strict run (--strict). The check
// is the run without its last step (see operacao.hpp's planejar_execucao):
// it looks at the lock and at what an interrupted run left, opens what the
// run opens the way the run opens it, looks at what the save at the end will
// need, then reads, walks and applies the script as the run does, on the same
// state, writing nothing. It lists every finding, one per line as
// "arquivo:linha: mensagem" (line 0 stands for the file as a whole), sorted by
// file and line, then every refusal the run would make.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "armazem/ambiente.hpp"
#include "driver/abertura.hpp"
#include "driver/operacao.hpp"
#include "driver/resumo.hpp"

namespace crediario {

// What the check sees before it reads anything: the lock and what an
// interrupted run left (looked at, nothing taken or changed), the six files
// opened the way the run opens them, what the save at the end will need.
// Its findings in the order found; the texts it could read, for the plan of
// the run.
struct preparo_verificado {
  std::vector<achado> achados;
  estado_do_diretorio estado;
  abertura aberta;
  bool abriu = false;  // every file that keeps the run from starting could be opened
  std::string motivo;  // when not: the first such file and why, as a summary says it
};
preparo_verificado verificar_o_preparo(Ambiente& ambiente, std::string_view prefixo,
                                       bool olhar_trava = true);

// Findings in the order they are listed: by file, then line (stable).
void ordenar_achados(std::vector<achado>& achados);

// The check's findings (as executar_verificacao lists them, before its
// refusals), sorted by file and line; nothing else is said.
std::vector<achado> verificar_arquivos(Ambiente& ambiente, std::string_view prefixo = {});

// What the save at the end needs, for the master files the run loads
// (`clientes`, `lojas`): each one that cannot be replaced is a finding.
std::vector<achado> verificar_gravacoes(Ambiente& ambiente, std::string_view prefixo, bool clientes,
                                        bool lojas);

// "arquivo:linha: mensagem\n", for a person's screen (para_pessoas: with
// `utf8`, UTF-8 as it is; else every byte above ASCII as \xNN).
std::string linha_de_achado(const achado& a, bool utf8 = false);

// What a journal's contradiction says to a person: the file, what the
// journal says it must hold, what it holds.
std::string texto_da_contradicao(const contradicao& contra, std::string_view prefixo);

// --check: the run planned and not applied (see operacao.hpp's
// planejar_execucao). The console gets every finding, sorted by file and
// line, then every refusal the run would make, in script order, as
// "arquivo:linha: recusada: <operacao>: <mensagem>[; <pista>]"; the
// standard error the summary of the run that would happen, in `formato`;
// `relatorio` (an absolute path, when not empty) its page. 0 when there is no
// finding, 1 otherwise (refusals are the system working, not faults).
int executar_verificacao(Ambiente& ambiente, std::string_view prefixo = {},
                         formato_resumo formato = formato_resumo::nenhum,
                         const std::string& relatorio = {});

// A refusal the check lists, as the console shows it (without the line feed).
std::string linha_de_recusa(const std::string& roteiro, const recusa_prevista& r);

// --strict: the run, which recovers what an interrupted run left first, then
// checks; with any finding, writes them to the standard error ("crediario: "
// before each) and returns 1 before anything else changes on disk; with
// none, goes on as usual.
int executar_estrito(Ambiente& ambiente, std::string_view prefixo = {},
                     formato_resumo formato = formato_resumo::nenhum);

}  // namespace crediario
