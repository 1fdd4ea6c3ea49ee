// No exception leaves the program: what executar_protegido reports for each
// kind, and whole runs over the in-memory environment in which memory runs out
// at load, in the day loop and in the save: status 1, and the result log the
// run created is gone again.
#include "driver/protecao.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/operacao.hpp"
#include "platform/ambiente_memoria.hpp"

namespace crediario {
namespace {

TEST(ExecutarProtegido, CadaExcecaoViraEstado1ComSeuRelato) {
  struct caso {
    const char* nome;
    std::function<int()> corpo;
    int status;
    std::string console;
    std::string diagnostico;
  };
  const std::vector<caso> casos = {
      {"sem excecao", [] { return 0; }, 0, "", ""},
      {"sem excecao, estado 2", [] { return 2; }, 2, "", ""},
      {"memoria", []() -> int { throw std::bad_alloc(); }, 1, "***ERRO***\nMemoria insuficiente!",
       "crediario: memoria insuficiente: a execucao parou com estado 1\n"},
      {"std::exception", []() -> int { throw std::runtime_error("vetor longo demais"); }, 1,
       "***ERRO***\nErro inesperado!",
       "crediario: erro inesperado: vetor longo demais: a execucao parou com estado 1\n"},
      {"outra coisa", []() -> int { throw 42; }, 1, "***ERRO***\nErro inesperado!",
       "crediario: erro inesperado: excecao desconhecida: a execucao parou com estado 1\n"},
  };
  for (const caso& c : casos) {
    AmbienteMemoria amb;
    amb.saida_console = "antes";
    EXPECT_EQ(executar_protegido(amb, c.corpo), c.status) << c.nome;
    EXPECT_EQ(amb.saida_console, "antes" + c.console) << c.nome;
    EXPECT_EQ(amb.saida_diagnostico, c.diagnostico) << c.nome;
  }
}

const std::string clientes =
    "Ana Primeira\n12345678901\n10/4/1980\n2500.00\nRua Exemplo 100\n00000000\nnao informado\n"
    "300.00\n10\n1650963073\n5/3/2009\n5/3/2011\n";
// The first client is billed on day 10; a store is registered on the way.
const std::string roteiro = "*10/03/2010\n-Cadastrar Loja\nLoja Nova\n222\n^\n";

void preparar(AmbienteMemoria& amb) {
  amb.criar("arquivo_entrada.txt", roteiro);
  amb.criar("arquivo_lojas.txt", "Loja Centro\n111\n");
  amb.criar("arquivo_ex_clientes.txt", "");
  amb.criar("arquivo_pcf.txt", "");
  amb.criar("arquivo_clientes.txt", clientes);
  amb.criar("12345678901.txt", "faturas antigas\n");
}

std::map<std::string, std::string> retrato(const AmbienteMemoria& amb) {
  std::map<std::string, std::string> r;
  for (const auto& [nome, arquivo] : amb.arquivos) r[nome] = arquivo.conteudo;
  return r;
}

// Memory runs out at one operation of the run: the run ends with status 1 and
// the console's report, and the run is undone: a result log it created is
// removed, one that was there keeps what it had, the master files and the
// statement files keep their bytes.
TEST(ExecutarProtegido, RunSemMemoriaDesfazOLogQueCriou) {
  struct caso {
    const char* nome;
    AmbienteMemoria::Operacao op;
    std::string arquivo;
  };
  const std::vector<caso> casos = {
      {"na carga dos clientes", AmbienteMemoria::Operacao::ler, "arquivo_clientes.txt"},
      {"na carga das faturas", AmbienteMemoria::Operacao::garantir, "12345678901.txt"},
      {"na cobranca", AmbienteMemoria::Operacao::anexar, "12345678901.txt"},
      {"na gravacao dos clientes", AmbienteMemoria::Operacao::iniciar_gravacao,
       "arquivo_clientes.txt"},
      {"na gravacao das lojas", AmbienteMemoria::Operacao::iniciar_gravacao, "arquivo_lojas.txt"},
  };
  for (const caso& c : casos) {
    for (const bool log_existia : {false, true}) {
      const std::string nome = std::string(c.nome) + (log_existia ? ", log existente" : "");
      AmbienteMemoria amb;
      preparar(amb);
      if (log_existia) amb.criar("arquivo_saida.txt", "\nFIM DE OPERACOES");
      auto antes = retrato(amb);  // the result log, when there, included
      amb.falha = [&](AmbienteMemoria::Operacao op, const std::string& arquivo) -> Status {
        if (op == c.op && arquivo == c.arquivo) throw std::bad_alloc();
        return Status::sucesso();
      };
      EXPECT_EQ(executar_protegido(amb, [&] { return open_arquivos(amb); }), 1) << nome;
      const std::string fim = "***ERRO***\nMemoria insuficiente!";
      ASSERT_GE(amb.saida_console.size(), fim.size()) << nome;
      EXPECT_EQ(amb.saida_console.substr(amb.saida_console.size() - fim.size()), fim) << nome;
      // Everything the run did is undone, the invoice issued before the saves
      // included: every file as before the run.
      EXPECT_EQ(retrato(amb), antes) << nome;
    }
  }
}

}  // namespace
}  // namespace crediario
