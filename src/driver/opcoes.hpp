// The command line: with no argument the program runs the batch; the options
// are for the people who prepare its files (check them first, run elsewhere).
#pragma once

#include <string>
#include <vector>

#include "driver/resumo.hpp"

namespace crediario {

struct opcoes {
  enum class acao { executar, verificar, recuperar, ajuda, versao, erro };
  acao o_que = acao::executar;
  std::vector<std::string> diretorios;  // -C DIR, applied in order
  std::string erro;                     // for acao::erro: what was wrong
  bool estrito = false;                 // --strict: no run unless the check is clean
  // The run's summary on the standard error: text, --summary=json, --quiet.
  formato_resumo resumo = formato_resumo::texto;
  // --summary-file FILE: the summary goes into FILE instead (JSON unless
  // --summary=text asks for the lines).
  std::string arquivo_resumo;
  // --report FILE: the run's report, an HTML page, written there at the end.
  std::string relatorio;
};

opcoes ler_opcoes(const std::vector<std::string>& argumentos);

// How the caller reaches the working directory the -C options lead to, as a
// prefix of the files' names: "" without -C, else the directories joined
// ("a/b/"; an absolute one starts over; "." adds nothing).
std::string prefixo_dos_arquivos(const opcoes& op);

// What is wrong in the environment variables the program reads (a
// CREDIARIO_TRABALHADORES that is not an integer from 1 to 256), or empty.
std::string erro_do_ambiente();

extern const char* const texto_ajuda;
extern const char* const texto_versao;

}  // namespace crediario
