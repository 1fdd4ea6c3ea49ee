// The command line: with no argument the program runs the batch; the options
// are for the people who prepare its files (check them first, run elsewhere).
#pragma once

#include <string>
#include <vector>

namespace crediario {

struct opcoes {
  enum class acao { executar, verificar, ajuda, versao, erro };
  acao o_que = acao::executar;
  std::vector<std::string> diretorios;  // -C DIR, applied in order
  std::string erro;                     // for acao::erro: what was wrong
};

opcoes ler_opcoes(const std::vector<std::string>& argumentos);

extern const char* const texto_ajuda;
extern const char* const texto_versao;

}  // namespace crediario
