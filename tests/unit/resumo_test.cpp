// The run's summary on the standard error: its numbers for the shipped
// example, as text and as JSON, and that the console is the same with it or
// without it.
#include "driver/resumo.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "apoio/disco.hpp"
#include "apoio/mundo.hpp"
#include "driver/operacao.hpp"

namespace crediario {
namespace {

namespace fs = std::filesystem;
using apoio::mundo;

// The example's working directory, in memory.
void carregar_exemplo(mundo& m) {
  for (const auto& e : fs::directory_iterator(fs::path(CREDIARIO_FONTE) / "examples" / "loja")) {
    m.criar(e.path().filename().string(), apoio::ler(e.path()));
  }
}

struct execucao_do_exemplo {
  int status;
  std::string console;
  std::string erro;
};

execucao_do_exemplo executar_exemplo(formato_resumo formato) {
  mundo m;
  carregar_exemplo(m);
  const int status = open_arquivos(m.amb(), {}, formato);
  return {status, m.console(), m.diagnostico()};
}

TEST(Resumo, NumerosDoExemploEmTextoEEmJson) {
  const execucao_do_exemplo sem = executar_exemplo(formato_resumo::nenhum);
  const execucao_do_exemplo texto = executar_exemplo(formato_resumo::texto);
  const execucao_do_exemplo json = executar_exemplo(formato_resumo::json);
  EXPECT_EQ(sem.status, 0);
  EXPECT_EQ(sem.erro, "");
  // The standard output is the system's console, whatever the summary.
  EXPECT_EQ(texto.console, sem.console);
  EXPECT_EQ(json.console, sem.console);
  EXPECT_EQ(texto.status, 0);
  EXPECT_EQ(json.status, 0);
  // Five days; Ana's first invoices are the two fixed installments 340.00 and
  // 320.23 with her purchases added.
  EXPECT_EQ(texto.erro,
            "crediario: resumo da execucao: completa, estado 0\n"
            "crediario:   dias: 5\n"
            "crediario:   Cadastrar Cliente: 1 aceita, 5 recusadas\n"
            "crediario:   Cadastrar Loja: 1 aceita, 1 recusada\n"
            "crediario:   Atualizar Cadastro: 1 aceita, 1 recusada\n"
            "crediario:   Compra: 5 aceitas, 3 recusadas\n"
            "crediario:   Excluir Cliente: 1 aceita, 2 recusadas\n"
            "crediario:   operacoes desconhecidas: 0\n"
            "crediario:   valor das compras aceitas: 2386.00\n"
            "crediario:   faturas emitidas: 6, valor 2206.23\n"
            "crediario:   faturas nao emitidas: 0\n"
            "crediario:   arquivos nao gravados: 0\n"
            "crediario:   tempo: 0.000 s\n");
  EXPECT_EQ(json.erro,
            "{\"resultado\":\"completa\",\"estado\":0,\"dias\":5,\"operacoes\":{"
            "\"Cadastrar Cliente\":{\"aceitas\":1,\"recusadas\":5},"
            "\"Cadastrar Loja\":{\"aceitas\":1,\"recusadas\":1},"
            "\"Atualizar Cadastro\":{\"aceitas\":1,\"recusadas\":1},"
            "\"Compra\":{\"aceitas\":5,\"recusadas\":3},"
            "\"Excluir Cliente\":{\"aceitas\":1,\"recusadas\":2}},"
            "\"operacoes_desconhecidas\":0,\"valor_compras_aceitas\":2386.00,"
            "\"faturas\":{\"emitidas\":6,\"valor\":2206.23,\"nao_emitidas\":0},"
            "\"arquivos_nao_gravados\":0,\"segundos\":0.000,\"segundos_confirmacao\":0.000,"
            "\"fases\":{\"leitura\":0.000,\"faturas\":0.000,\"dias\":0.000,\"gravacao\":0.000}}\n");
}

// How a run that does not complete is summed up: what stopped it, its
// status, and the file it could not save.
TEST(Resumo, ExecucaoQueNaoTerminaDizComoAcabou) {
  struct caso {
    const char* nome;
    std::function<void(mundo&)> estragar;
    std::string primeira_linha;
    std::string arquivos_nao_gravados;
  };
  const std::vector<caso> casos = {
      {"outra execucao",
       [](mundo& m) {
         // Another run holds the directory's lock.
         const int fd = m.fs().abrir(apoio::pasta_de_trabalho, abrir::leitura | abrir::diretorio);
         ASSERT_EQ(m.fs().travar(fd, trava::exclusiva), 0);
       },
       "crediario: resumo da execucao: nao comecou, estado 1\n", "0"},
      {"interrompida", [](mundo& m) { m.processo().interromper = [] { return true; }; },
       "crediario: resumo da execucao: interrompida, estado 1\n", "0"},
      {"arquivo de lojas que nao se grava",
       [](mundo& m) { m.falhar(chamada::tipo::abrir, "arquivo_lojas.txt.tmp", ENOSPC); },
       "crediario: resumo da execucao: desfeita, estado 1\n", "1"},
      // Ana's statement file is written only at the commit.
      {"arquivo de fatura que nao se grava",
       [](mundo& m) { m.falhar(chamada::tipo::escrever, "12345678909.txt", ENOSPC); },
       "crediario: resumo da execucao: desfeita, estado 1\n", "1"},
  };
  for (const caso& c : casos) {
    mundo m;
    carregar_exemplo(m);
    c.estragar(m);
    EXPECT_EQ(open_arquivos(m.amb(), {}, formato_resumo::texto), 1) << c.nome;
    const std::string& erro = m.diagnostico();
    const auto inicio = erro.find("crediario: resumo da execucao:");
    ASSERT_NE(inicio, std::string::npos) << c.nome;
    EXPECT_EQ(erro.substr(inicio, c.primeira_linha.size()), c.primeira_linha) << c.nome;
    EXPECT_NE(erro.find("arquivos nao gravados: " + c.arquivos_nao_gravados + "\n"),
              std::string::npos)
        << c.nome;
  }
}

}  // namespace
}  // namespace crediario
