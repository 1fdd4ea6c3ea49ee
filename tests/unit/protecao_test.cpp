// No exception leaves the program: what executar_protegido reports for each
// kind, and whole runs over the in-memory file system in which memory runs
// out at load, in the day loop, in the save and at the commit: status 1, and
// everything the run wrote is undone, the result log it created included.
#include "driver/protecao.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "apoio/mundo.hpp"
#include "driver/operacao.hpp"

namespace crediario {
namespace {

using apoio::mundo;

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
    mundo m;
    m.console() = "antes";
    EXPECT_EQ(executar_protegido(m.amb(), c.corpo), c.status) << c.nome;
    EXPECT_EQ(m.console(), "antes" + c.console) << c.nome;
    EXPECT_EQ(m.diagnostico(), c.diagnostico) << c.nome;
  }
}

const std::string clientes =
    "Ana Primeira\n12345678901\n10/4/1980\n2500.00\nRua Exemplo 100\n00000000\nnao informado\n"
    "300.00\n10\n1650963073\n5/3/2009\n5/3/2011\n";
// The first client is billed on day 10; a store is registered on the way.
const std::string roteiro = "*10/03/2010\n-Cadastrar Loja\nLoja Nova\n222\n^\n";

void preparar(mundo& m) {
  m.criar("arquivo_entrada.txt", roteiro);
  m.criar("arquivo_lojas.txt", "Loja Centro\n111\n");
  m.criar("arquivo_ex_clientes.txt", "");
  m.criar("arquivo_pcf.txt", "");
  m.criar("arquivo_clientes.txt", clientes);
  m.criar("12345678901.txt", "faturas antigas\n");
}

// Memory runs out at one step of the run: the run ends with status 1 and the
// console's report, and the run is undone: a result log it created is
// removed, one that was there keeps what it had, the master files and the
// statement files keep their bytes, and no journal is left.
TEST(ExecutarProtegido, ExecucaoSemMemoriaDesfazOLogQueCriou) {
  struct caso {
    const char* nome;
    std::function<void(mundo&)> faltar;
  };
  // A call of the file system (a kind, on a name) that throws before it is made.
  auto na_chamada = [](chamada::tipo tipo, std::string arquivo) {
    return [tipo, arquivo](mundo& m) {
      m.fs().falhar = [tipo, arquivo](const chamada& c) -> int {
        if (c.t == tipo && c.caminho == arquivo) throw std::bad_alloc();
        return 0;
      };
    };
  };
  const std::vector<caso> casos = {
      {"na carga dos clientes", na_chamada(chamada::tipo::abrir, "arquivo_clientes.txt")},
      // The load reads the directory once for the statement files.
      {"na carga das faturas", na_chamada(chamada::tipo::ler_diretorio, ".")},
      // At the check for a signal past the day's billing, its invoice kept
      // for the write.
      {"depois da cobranca",
       [](mundo& m) {
         m.processo().interromper = [&m]() -> bool {
           if (m.console().find("FIM DO EXPEDIENTE") != std::string::npos) throw std::bad_alloc();
           return false;
         };
       }},
      {"na gravacao dos clientes", na_chamada(chamada::tipo::abrir, "arquivo_clientes.txt.tmp")},
      {"na gravacao das lojas", na_chamada(chamada::tipo::abrir, "arquivo_lojas.txt.tmp")},
      // The statement file, the log and the temporaries are written: the
      // rename of the journal is the commit.
      {"na confirmacao", na_chamada(chamada::tipo::renomear, "crediario.diario")},
  };
  for (const caso& c : casos) {
    for (const bool log_existia : {false, true}) {
      const std::string nome = std::string(c.nome) + (log_existia ? ", log existente" : "");
      mundo m;
      preparar(m);
      if (log_existia) m.criar("arquivo_saida.txt", "\nFIM DE OPERACOES");
      const auto antes = m.arquivos();  // the result log, when there, included
      c.faltar(m);
      EXPECT_EQ(executar_protegido(m.amb(), [&] { return open_arquivos(m.amb()); }), 1) << nome;
      m.nao_falhar();
      const std::string fim = "***ERRO***\nMemoria insuficiente!";
      ASSERT_GE(m.console().size(), fim.size()) << nome;
      EXPECT_EQ(m.console().substr(m.console().size() - fim.size()), fim) << nome;
      // Everything the run did is undone, the invoice written at the commit
      // included: every file as before the run.
      EXPECT_EQ(m.arquivos(), antes) << nome;
    }
  }
}

}  // namespace
}  // namespace crediario
