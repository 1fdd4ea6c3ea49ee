// The run: takes the directory's lock, finishes or undoes what an interrupted
// run left, opens the six files, loads the registries, then, as one
// transaction, walks the operation script day by day dispatching each
// operation block to its handler, runs the billing pass at the end of each
// day, and saves the master files at the end, at its commit.
//
// Exit status: 0 the run completed and its files are on disk; 1 nothing
// changed (the run could not start, was interrupted or was undone); 3 the run
// stopped in a state that the next start completes or undoes.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "armazem/ambiente.hpp"
#include "driver/operacoes.hpp"
#include "driver/pistas.hpp"
#include "driver/relatorio.hpp"
#include "driver/resumo.hpp"
#include "platform/entrada.hpp"
#include "platform/saida.hpp"
#include "records/achados.hpp"
#include "records/campos.hpp"
#include "records/estruturas.hpp"

namespace crediario {

// What a run lends to its operations.
// What the run's report (--report) gathers as the run goes: the days, the
// refusals grouped by their message, the findings.
struct coleta_do_relatorio {
  relatorio_execucao dados;
  // A refusal's group, by the operation's kind and the message the result
  // log got (a text of the handler's table, compared by its bytes): into
  // dados.recusas.
  std::map<std::pair<std::size_t, std::string_view>, std::size_t> recusa_por_mensagem;
  // The script's lines of the refusals, which come in script order.
  std::optional<contador_linhas> linhas;
  // dados.lojas by CNPJ, and the first store of each CNPJ among the first
  // lojas_vistas of the store registry (it only grows).
  std::unordered_map<std::string_view, std::size_t> grupo_da_loja;
  std::unordered_map<std::string_view, std::string_view> nome_da_loja;
  std::size_t lojas_vistas = 0;
};

// A refusal the run would make, as the check plans the run: at its
// operation mark's script line, the operation (its row's index), the result
// log's message, and what its values are near (see pistas.hpp).
struct recusa_prevista {
  std::size_t linha = 0;
  std::size_t operacao = 0;
  std::string_view mensagem;
  std::string pista;
};

// What a run that is only planned (--check) lends its operations instead:
// the rules' port that applies nothing, and the list of the refusals.
struct ensaio_da_execucao {
  porta_das_regras& porta;
  std::vector<recusa_prevista> recusas;
  std::optional<contador_linhas> linhas;  // of the script, for the refusals' lines
  pistas_de_recusa pistas;
  std::vector<std::string> cadastros;  // the CPFs of the accepted registrations, in order
};

// What the check's plan of the run found: the findings in the order found,
// the refusals and the registrations in script order.
struct execucao_planejada {
  std::vector<achado> achados;
  std::vector<recusa_prevista> recusas;
  std::vector<std::string> cadastros;
};

struct execucao {
  Ambiente& ambiente;
  Entrada& file_entrada;
  Saida& file_saida;
  registro_clientes& head_clientes;
  registro_lojas& lojas_head;
  lista_pcf& head_pcf;
  // Counts what the run does, for its summary (none: nothing is counted).
  resumo_execucao* resumo = nullptr;
  // Gathers the report's rows (none: no report).
  coleta_do_relatorio* relatorio = nullptr;
  // A run that is only planned (the check); none: the run itself.
  ensaio_da_execucao* ensaio = nullptr;

  // What the rules write through: the run's environment, or the plan's port.
  porta_das_regras& porta() const { return ensaio != nullptr ? ensaio->porta : ambiente; }
  // The console, which a planned run leaves silent.
  void console(std::string_view texto) const {
    if (ensaio == nullptr) ambiente.console(texto);
  }
};

// The whole run in the working directory of `ambiente`; returns the exit
// status. What the program adds for people goes to the standard error, each
// file named as `prefixo` + its name ("" or "DIR/": how the caller reaches
// the working directory).
// At the end the summary goes to the standard error in `formato`. With
// `estrito` (--strict), once what an interrupted run left is recovered, any
// finding of the check stops the run before anything changes. With
// `relatorio` (an absolute path), the run's report is written there at the
// end, whatever the run came to.
int open_arquivos(Ambiente& ambiente, std::string_view prefixo = {},
                  formato_resumo formato = formato_resumo::nenhum, bool estrito = false,
                  const std::string& relatorio = {});
// --recover: the lock, then what an interrupted run left undone or
// finished, and nothing more (no script run). 0 when there was nothing to
// recover or it was recovered; otherwise the run's statuses (1: the lock
// held, a damaged journal; 3: a journal the directory contradicts, or an
// undo that could not be made).
int executar_recuperacao(Ambiente& ambiente, std::string_view prefixo = {});
// The same run, the report's rows gathered into `relatorio` (when not null)
// instead of written as a page.
int executar_execucao(Ambiente& ambiente, std::string_view prefixo, formato_resumo formato,
                      bool estrito, relatorio_execucao* relatorio);

// The run planned and not applied (--check): the same phases as the run
// (the lock and the journal only looked at), the same reading, the same
// rules on the same state, the same billing and master files, in memory,
// over a port that writes nothing (ensaio.hpp): no file is written, created
// or removed, no lock taken. `plano` receives what it found;
// `antes_do_resumo` is called before the summary (in `formato`) goes to the
// standard error. 0 when it found nothing to fix, 1 otherwise.
int planejar_execucao(Ambiente& ambiente, std::string_view prefixo, formato_resumo formato,
                      relatorio_execucao* relatorio, execucao_planejada& plano,
                      const std::function<void()>& antes_do_resumo);

// Writes the page of `dados` at `relatorio` (an absolute path); a page that
// cannot be written is told on the standard error.
void escrever_o_relatorio(Ambiente& ambiente, const std::string& relatorio,
                          const relatorio_execucao& dados);

// The result log's message as one line, its lines joined by " / ":
// "Compra nao realizada. / ERRO***Loja nao existente" (the report's and the
// check's words for a refusal).
std::string mensagem_em_uma_linha(std::string_view texto);

// Reads the day's date, the script standing just after a day mark: the three
// numbers, then the date text from the date's first character, at most 11
// characters and stopping after a line feed; reading goes on after it.
void get_data(Entrada& file_entrada, datas& data);

// The run's handling of one operation block that the walk of the script
// found, `bloco` standing at its start: the row of `op` reads and applies
// it, and the summary (with run.resumo) counts what it came to.
resultado_operacao get_operacao(execucao& run, const operacao& op, leitor_bloco& bloco,
                                const datas& data_atual, std::size_t marca = 0);

}  // namespace crediario
