// The check mode (crediario --check) and the strict run (--strict). The check
// is a pre-flight of the run that changes nothing: it opens what the run
// opens the way the run opens it, looks at what the save at the end will
// need, reads the script and the master files with the run's own reading
// (the operations' rows, the loaders) and lists every finding, one per line
// as "arquivo:linha: mensagem" (line 0 stands for the file as a whole),
// sorted by file and line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "armazem/ambiente.hpp"
#include "driver/resumo.hpp"

namespace crediario {

// Every finding, sorted by file and line. `prefixo` is how the caller
// reaches the working directory ("" or "DIR/"). `olhar_trava` false: the
// caller holds the directory's lock itself (--strict, within the run).
std::vector<achado> verificar_arquivos(Ambiente& ambiente, std::string_view prefixo = {},
                                       bool olhar_trava = true);

// "arquivo:linha: mensagem\n", for a person's screen (para_pessoas: with
// `utf8`, UTF-8 as it is; else every byte above ASCII as \xNN).
std::string linha_de_achado(const achado& a, bool utf8 = false);

// What a journal's contradiction says to a person: the file, what the
// journal says it must hold, what it holds.
std::string texto_da_contradicao(const contradicao& contra, std::string_view prefixo);

// --check: writes the findings to the console; 0 when there is none, 1 otherwise.
int executar_verificacao(Ambiente& ambiente, std::string_view prefixo = {});

// --strict: the run, which recovers what an interrupted run left first, then
// checks; with any finding, writes them to the standard error ("crediario: "
// before each) and returns 1 before anything else changes on disk; with
// none, goes on as usual.
int executar_estrito(Ambiente& ambiente, std::string_view prefixo = {},
                     formato_resumo formato = formato_resumo::nenhum);

}  // namespace crediario
