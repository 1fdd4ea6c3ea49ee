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
#include "apoio/exemplo.hpp"
#include "apoio/mundo.hpp"
#include "driver/operacao.hpp"

namespace crediario {
namespace {

namespace fs = std::filesystem;
using apoio::mundo;

using apoio::carregar_exemplo;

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
            "crediario:   dias que ja estavam no registro de resultados: 0\n"
            "crediario:   achados: 0\n"
            "crediario:   tempo: 0.000 s\n");
  EXPECT_EQ(
      json.erro,
      "{\"resultado\":\"completa\",\"estado\":0,\"motivo\":\"\",\"dias\":5,\"operacoes\":{"
      "\"Cadastrar Cliente\":{\"aceitas\":1,\"recusadas\":5},"
      "\"Cadastrar Loja\":{\"aceitas\":1,\"recusadas\":1},"
      "\"Atualizar Cadastro\":{\"aceitas\":1,\"recusadas\":1},"
      "\"Compra\":{\"aceitas\":5,\"recusadas\":3},"
      "\"Excluir Cliente\":{\"aceitas\":1,\"recusadas\":2}},"
      "\"operacoes_desconhecidas\":0,\"valor_compras_aceitas\":2386.00,"
      "\"faturas\":{\"emitidas\":6,\"valor\":2206.23,\"nao_emitidas\":0},"
      "\"desfeito\":{\"dias\":0,\"operacoes_aceitas\":0,\"faturas\":0,\"valor_faturas\":0.00},"
      "\"arquivos_nao_gravados\":0,\"dias_ja_executados\":0,\"achados\":{"
      "\"texto_fora_de_bloco\":0,\"marca_de_dia_dentro_do_dia\":0,\"data_do_dia\":0,"
      "\"operacao_desconhecida\":0,\"bloco_lido_fora_das_linhas\":0,"
      "\"valor_provavelmente_nao_pretendido\":0,\"roteiro_termina_dentro\":0,"
      "\"dias_ja_executados\":0,\"arquivo_mestre\":0,\"arquivos_e_diretorio\":0},"
      "\"segundos\":0.000,\"segundos_confirmacao\":0.000,"
      "\"fases\":{\"leitura\":0.000,\"faturas\":0.000,\"dias\":0.000,\"gravacao\":0.000}}\n");
}

// How a run that does not complete is summed up: a run refused before it
// began says why in one line; an undone run says what it undid and counts
// nothing as issued (its JSON's counts are zero, "desfeito" has them).
TEST(Resumo, ExecucaoQueNaoTerminaDizComoAcabou) {
  struct caso {
    const char* nome;
    std::function<void(mundo&)> estragar;
    std::string texto;
    std::string json;  // a part of the JSON object
  };
  const std::string desfeito_inteiro =
      "crediario:   desfeito: 5 dias, 9 operacoes aceitas, 6 faturas (valor 2206.23)\n"
      "crediario:   arquivos nao gravados: 1\n"
      "crediario:   achados: 0\n"
      "crediario:   tempo: 0.000 s\n";
  const std::vector<caso> casos = {
      {"outra execucao",
       [](mundo& m) {
         // Another run holds the directory's lock.
         const int fd =
             m.fs().abrir(apoio::pasta_de_trabalho, abrir::leitura | abrir::diretorio).valor;
         ASSERT_EQ(m.fs().travar(fd, trava::exclusiva).valor, 0);
       },
       "crediario: resumo da execucao: nao comecou, estado 1: outra execucao em andamento neste "
       "diretorio; nada foi alterado\n",
       "{\"resultado\":\"nao_comecou\",\"estado\":1,\"motivo\":\"outra execucao em andamento "
       "neste diretorio\",\"dias\":0,"},
      {"arquivo que nao abre", [](mundo& m) { m.remover("arquivo_lojas.txt"); },
       "crediario: resumo da execucao: nao comecou, estado 1: arquivo_lojas.txt nao pode ser "
       "aberto: nao existe; nada foi alterado\n",
       "\"motivo\":\"arquivo_lojas.txt nao pode ser aberto: nao existe\""},
      // Stopped when the third day is asked for.
      {"interrompida",
       [](mundo& m) { m.processo().interromper = [n = 0]() mutable { return ++n > 12; }; },
       "crediario: resumo da execucao: interrompida, estado 1: tudo foi desfeito, nenhum arquivo "
       "foi alterado\n"
       "crediario:   desfeito: 2 dias, 5 operacoes aceitas, 2 faturas (valor 710.50)\n"
       "crediario:   achados: 0\n"
       "crediario:   tempo: 0.000 s\n",
       "\"faturas\":{\"emitidas\":0,\"valor\":0.00,\"nao_emitidas\":0},\"desfeito\":{\"dias\":2,"
       "\"operacoes_aceitas\":5,\"faturas\":2,\"valor_faturas\":710.50}"},
      {"arquivo de lojas que nao se grava",
       [](mundo& m) { m.falhar(chamada::tipo::abrir, "arquivo_lojas.txt.tmp", ENOSPC); },
       "crediario: resumo da execucao: desfeita, estado 1: tudo foi desfeito, nenhum arquivo foi "
       "alterado\n" +
           desfeito_inteiro,
       "\"dias\":0,"},
      // Ana's statement file is written only at the commit.
      {"arquivo de fatura que nao se grava",
       [](mundo& m) { m.falhar(chamada::tipo::escrever, "12345678909.txt", ENOSPC); },
       "crediario: resumo da execucao: desfeita, estado 1: tudo foi desfeito, nenhum arquivo foi "
       "alterado\n" +
           desfeito_inteiro,
       "\"desfeito\":{\"dias\":5,\"operacoes_aceitas\":9,\"faturas\":6,\"valor_faturas\":2206.23}"},
  };
  for (const caso& c : casos) {
    for (const formato_resumo formato : {formato_resumo::texto, formato_resumo::json}) {
      mundo m;
      carregar_exemplo(m);
      c.estragar(m);
      EXPECT_EQ(open_arquivos(m.amb(), {}, formato), 1) << c.nome;
      const std::string& erro = m.diagnostico();
      if (formato == formato_resumo::texto) {
        const auto inicio = erro.find("crediario: resumo da execucao:");
        ASSERT_NE(inicio, std::string::npos) << c.nome;
        EXPECT_EQ(erro.substr(inicio), c.texto) << c.nome;
      } else {
        EXPECT_NE(erro.find(c.json), std::string::npos) << c.nome << ": " << erro;
      }
    }
  }
}

// A script run a second time: the run says so once, before its first day,
// goes on as it always does, and the summary counts the days.
TEST(Resumo, RoteiroExecutadoDeNovoEDitoEContado) {
  for (const formato_resumo formato : {formato_resumo::texto, formato_resumo::json}) {
    mundo de_novo;
    carregar_exemplo(de_novo);
    ASSERT_EQ(open_arquivos(de_novo.amb(), {}, formato_resumo::nenhum), 0);
    const std::string log_de_uma = de_novo.conteudo("arquivo_saida.txt");
    de_novo.nova_execucao();
    EXPECT_EQ(open_arquivos(de_novo.amb(), {}, formato), 0);
    // The second run runs the days again, as it always did.
    const std::string log = de_novo.conteudo("arquivo_saida.txt");
    EXPECT_EQ(log.rfind(log_de_uma, 0), 0U);
    EXPECT_NE(log.find("\n10/05/2009\n", log_de_uma.size()), std::string::npos);
    const std::string& erro = de_novo.diagnostico();
    const std::string linha =
        "crediario: arquivo_entrada.txt:1: dia 10/03/2009 ja esta em arquivo_saida.txt (linha 2), "
        "assim como mais 4 dias deste roteiro: o roteiro, ou parte dele, ja foi executado? A "
        "execucao segue e os executa de novo (--strict nao os executaria).\n";
    EXPECT_EQ(erro.rfind(linha, 0), 0U) << erro;
    if (formato == formato_resumo::texto) {
      EXPECT_NE(erro.find("crediario:   dias que ja estavam no registro de resultados: 5\n"),
                std::string::npos)
          << erro;
      EXPECT_NE(erro.find("crediario:   achados: 1 (dias ja executados: 1), na saida de erro\n"),
                std::string::npos)
          << erro;
    } else {
      EXPECT_NE(erro.find("\"dias_ja_executados\":5,"), std::string::npos) << erro;
      EXPECT_NE(erro.find(",\"dias_ja_executados\":1,"), std::string::npos) << erro;
    }
    // With --strict the days already run are a finding: nothing runs again.
    const std::string log_de_duas = de_novo.conteudo("arquivo_saida.txt");
    de_novo.nova_execucao();
    EXPECT_EQ(open_arquivos(de_novo.amb(), {}, formato, true), 1);
    EXPECT_EQ(de_novo.conteudo("arquivo_saida.txt"), log_de_duas);
    EXPECT_NE(de_novo.diagnostico().find("dia 10/03/2009 ja esta em arquivo_saida.txt"),
              std::string::npos)
        << de_novo.diagnostico();
  }
}

// --strict refused by its findings: one line, and the JSON counts them by
// kind.
TEST(Resumo, EstritoRecusadoDizQuantosAchadosDeCadaTipo) {
  mundo m;
  m.preparar_execucao("*05/03/2009\n-Cadastrar Loja\nLoja\n111\n-compra\nnota\n^\n");
  m.criar("arquivo_clientes.txt", "Ana\n1234\n");
  EXPECT_EQ(open_arquivos(m.amb(), {}, formato_resumo::json, true), 1);
  const std::string& erro = m.diagnostico();
  const std::string json = erro.substr(erro.find('{'));
  EXPECT_EQ(json.rfind("{\"resultado\":\"nao_comecou\",\"estado\":1,\"motivo\":\"--strict: 2 "
                       "achados, na saida de erro\",",
                       0),
            0U)
      << json;
  EXPECT_NE(json.find("\"operacao_desconhecida\":1,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"arquivo_mestre\":1,"), std::string::npos) << json;
}

// The summary's JSON stays JSON whatever bytes a path holds.
TEST(Resumo, JsonValidoComQualquerByteNoCaminho) {
  mundo m;
  m.preparar_execucao("");
  m.remover("arquivo_lojas.txt");
  EXPECT_EQ(open_arquivos(m.amb(), "d\"\xff\x01\xc3\xa9/", formato_resumo::json), 1);
  EXPECT_NE(m.diagnostico().find("\"motivo\":\"d\\\"\\u00ff\\u0001\xc3\xa9/arquivo_lojas.txt nao "
                                 "pode ser aberto: nao existe\""),
            std::string::npos)
      << m.diagnostico();
}

// The text summary is for a person's screen: a path's UTF-8 as UTF-8 when
// the locale's character set is UTF-8, escapes otherwise; a byte that is
// not UTF-8 is an escape either way.
TEST(Resumo, TextoComUtf8SoNumaLocalidadeUtf8) {
  for (const bool utf8 : {false, true}) {
    mundo m;
    m.preparar_execucao("");
    m.remover("arquivo_lojas.txt");
    m.processo().utf8 = utf8;
    EXPECT_EQ(open_arquivos(m.amb(), "d\xff\xc3\xa9/", formato_resumo::texto), 1);
    EXPECT_NE(m.diagnostico().find(utf8 ? "estado 1: d\\xff\xc3\xa9/arquivo_lojas.txt nao pode"
                                        : "estado 1: d\\xff\\xc3\\xa9/arquivo_lojas.txt nao pode"),
              std::string::npos)
        << m.diagnostico();
  }
}

}  // namespace
}  // namespace crediario
