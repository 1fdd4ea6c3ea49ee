// The check is the run without its last step: for each case of a table of
// what a person typing tonight's script gets wrong (and of what the rules
// refuse though nothing is wrong), the check's summary gives the counts the
// run then gives on the same directory, each refusal the run makes is one
// the check listed at the same script line with the result log's message,
// the check's page groups the refusals as the run's page does, and the
// check changed nothing at all.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "apoio/contas_do_resumo.hpp"
#include "apoio/exemplo.hpp"
#include "apoio/mundo.hpp"
#include "driver/operacao.hpp"
#include "driver/verificacao.hpp"
#include "records/arquivos.hpp"

namespace crediario {
namespace {

using apoio::mundo;

// The refusals of a page: by operation and message, how many and at which
// lines.
std::map<std::string, std::vector<std::size_t>> recusas_da_pagina(const relatorio_execucao& r) {
  std::map<std::string, std::vector<std::size_t>> m;
  for (const recusa_do_relatorio& g : r.recusas) {
    m[g.operacao + ": " + g.mensagem] = g.primeiras_linhas;
  }
  return m;
}

std::string substituir(std::string texto, const std::string& de, const std::string& para) {
  const std::size_t p = texto.find(de);
  EXPECT_NE(p, std::string::npos) << de;
  if (p != std::string::npos) texto.replace(p, de.size(), para);
  return texto;
}

struct caso {
  const char* nome;
  std::function<void(mundo&)> preparar;
  // A text the check's list must hold (a refusal's hint, a finding).
  std::vector<std::string> listado;
};

TEST(VerificacaoEExecucao, AsMesmasContasEAsMesmasRecusas) {
  auto roteiro = [](const std::string& de, const std::string& para) {
    return [de, para](mundo& m) {
      m.criar(arquivo_entrada, substituir(m.conteudo(arquivo_entrada), de, para));
    };
  };
  const std::vector<caso> casos = {
      {"o exemplo como vem", [](mundo&) {}, {}},
      {"CNPJ sem pontuacao",
       roteiro("-Compra\n12345678909\n12.345.678/0001-90", "-Compra\n12345678909\n12345678000190"),
       {"arquivo_entrada.txt:38: recusada: Compra: Compra nao realizada. / ERRO***Loja nao "
        "existente; o CNPJ \"12345678000190\" e o da loja 12.345.678/0001-90 (Magazine Central) "
        "sem a pontuacao: a busca compara o texto inteiro"}},
      {"CPF com um digito trocado",
       roteiro("-Compra\n32165498700\n45.678.901/0001-23\n2",
               "-Compra\n32165498701\n45.678.901/0001-23\n2"),
       {"arquivo_entrada.txt:43: recusada: Compra: Compra nao realizado. / ERRO***Cliente nao "
        "Existente; os digitos verificadores do CPF 32165498701 nao conferem (321654987 pede 91); "
        "o CPF 32165498701 difere em um digito do cliente 32165498700 (Daniel Costa)"}},
      {"compra acima do limite",
       [](mundo&) {},
       {"arquivo_entrada.txt:60: recusada: Compra: Compra nao realizada. / ERRO***Limite de "
        "credito inferior ao esperado"}},
      {"exclusao de cliente com dividas",
       [](mundo&) {},
       {"arquivo_entrada.txt:86: recusada: Excluir Cliente: Exclusao nao realizada / "
        "ERRO***Cliente Possui Dividas Pendentes"}},
      {"cadastro de CPF bloqueado",
       [](mundo&) {},
       {"arquivo_entrada.txt:18: recusada: Cadastrar Cliente: Cadastro nao realizado / "
        "ERRO***Cliente esta no PCF*"}},
      {"nome de operacao errado e os tracos no meio das linhas seguintes",
       roteiro("-Cadastrar Loja\nMagazine", "-Cadastar Loja\nMagazine"),
       {"arquivo_entrada.txt:7: o \"-\" de \"12.345.678/0001-90\", no meio de uma linha, e lido "
        "como marca de operacao: \"90\" e mais uma operacao desconhecida"}},
      {"CPF bloqueado curto",
       [](mundo& m) { m.criar(arquivo_pcf, m.conteudo(arquivo_pcf) + "123\n"); },
       {"arquivo_pcf.txt:3: CPF bloqueado \"123\" tem 3 caracteres"}},
      {"cadastro que esvazia um arquivo de fatura",
       [](mundo& m) { m.criar("32165498700.txt", "de uma conta antiga\n"); },
       {}},
      {"dois cadastros, cartoes sorteados do relogio",
       roteiro("-Cadastrar Cliente\nHelena Prado\n14725836900\n2/5/1979\n2000.00",
               "-Cadastrar Cliente\nHelena Prado\n14725836900\n2/5/1979\n9000.00"),
       {}},
      {"dia ja executado",
       [](mundo& m) { m.criar(arquivo_saida, "\n10/03/2009\n\nFIM DO EXPEDIENTE\n"); },
       {"arquivo_entrada.txt:1: dia 10/03/2009 ja esta em arquivo_saida.txt"}},
  };
  for (const unsigned threads : {1u, 4u})
    for (const caso& c : casos) {
      SCOPED_TRACE(std::string(c.nome) + ", " + std::to_string(threads) + " threads");
      mundo m(threads);
      apoio::carregar_exemplo(m);
      c.preparar(m);
      m.fs().sincronizar_tudo();
      m.nova_execucao();
      const auto antes = m.arquivos();
      const std::size_t mudancas = m.fs().mudancas();

      execucao_planejada plano;
      relatorio_execucao pagina_da_verificacao;
      (void)planejar_execucao(m.amb(), {}, formato_resumo::json, &pagina_da_verificacao, plano, {});
      const std::string resumo_da_verificacao = m.diagnostico();
      EXPECT_EQ(m.console(), "") << "the check's plan writes nothing on the console";
      EXPECT_EQ(m.arquivos(), antes) << "the check changed a file";
      EXPECT_EQ(m.fs().mudancas(), mudancas) << "the check changed something";
      EXPECT_EQ(resumo_da_verificacao.rfind("{\"resultado\":\"verificacao\"", 0), 0U)
          << resumo_da_verificacao;
      std::string listado;
      for (const achado& a : plano.achados) listado += linha_de_achado(a);
      for (const recusa_prevista& r : plano.recusas) {
        listado += linha_de_recusa(arquivo_entrada, r) + "\n";
      }
      for (const std::string& texto : c.listado) {
        EXPECT_NE(listado.find(texto), std::string::npos) << texto << "\nin:\n" << listado;
      }

      m.nova_execucao();
      relatorio_execucao pagina_da_execucao;
      EXPECT_EQ(executar_execucao(m.amb(), {}, formato_resumo::json, false, &pagina_da_execucao),
                0);
      const std::string resumo_da_execucao =
          m.diagnostico().substr(m.diagnostico().rfind("{\"resultado\""));
      EXPECT_EQ(apoio::contas_do_resumo(resumo_da_verificacao),
                apoio::contas_do_resumo(resumo_da_execucao));
      EXPECT_EQ(recusas_da_pagina(pagina_da_verificacao), recusas_da_pagina(pagina_da_execucao));
      // Every refusal the run wrote to its log, in order, is the check's, at
      // the check's line.
      std::vector<std::string> da_execucao;
      const std::string log = m.conteudo(arquivo_saida);
      for (const recusa_prevista& r : plano.recusas) {
        EXPECT_NE(log.find(std::string(r.mensagem)), std::string::npos) << r.mensagem;
      }
      std::size_t no_log = 0;
      for (const recusa_do_relatorio& g : pagina_da_execucao.recusas) no_log += g.quantas;
      EXPECT_EQ(plano.recusas.size(), no_log);
      // The registrations the check foresees are the ones the run made.
      for (const std::string& cpf : plano.cadastros) {
        EXPECT_NE(m.conteudo(arquivo_clientes).find(cpf), std::string::npos) << cpf;
      }
    }
}

}  // namespace
}  // namespace crediario
