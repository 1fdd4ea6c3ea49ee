#include "driver/opcoes.hpp"

#include <gtest/gtest.h>

namespace crediario {
namespace {

using acao = opcoes::acao;

TEST(Opcoes, CadaFormaDaLinhaDeComando) {
  struct caso {
    std::vector<std::string> argumentos;
    acao esperada;
    std::vector<std::string> diretorios;
    std::string erro;
  };
  const std::vector<caso> casos = {
      {{}, acao::executar, {}, ""},
      {{"--check"}, acao::verificar, {}, ""},
      {{"-n"}, acao::verificar, {}, ""},
      {{"-C", "dados"}, acao::executar, {"dados"}, ""},
      {{"-Cdados", "-n"}, acao::verificar, {"dados"}, ""},
      {{"-C", "a", "-C", "b"}, acao::executar, {"a", "b"}, ""},
      {{"--help", "--bogus"}, acao::ajuda, {}, ""},
      {{"-h"}, acao::ajuda, {}, ""},
      {{"--version"}, acao::versao, {}, ""},
      {{"-C"}, acao::erro, {}, "a opcao requer um argumento -- 'C'"},
      {{"--bogus"}, acao::erro, {}, "opcao nao reconhecida '--bogus'"},
      {{"-x"}, acao::erro, {}, "opcao invalida -- 'x'"},
      {{"arquivo.txt"}, acao::erro, {}, "argumento inesperado 'arquivo.txt'"},
  };
  for (const caso& c : casos) {
    std::string nome;
    for (const auto& a : c.argumentos) nome += a + " ";
    const opcoes op = ler_opcoes(c.argumentos);
    EXPECT_EQ(op.o_que, c.esperada) << nome;
    EXPECT_EQ(op.diretorios, c.diretorios) << nome;
    EXPECT_EQ(op.erro, c.erro) << nome;
  }
}

}  // namespace
}  // namespace crediario
