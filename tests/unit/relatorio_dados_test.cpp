// What the run gathers for its report, and the page written beside it: the
// days' rows add up to the summary's totals; refusals are grouped by their
// message with the script lines of the first; every finding the standard
// error tells is kept; a refused or undone run has its report too; the page
// is written whole or not at all, and one that cannot be written changes
// nothing about the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "apoio/disco.hpp"
#include "apoio/exemplo.hpp"
#include "apoio/mundo.hpp"
#include "driver/operacao.hpp"
#include "driver/operacoes.hpp"
#include "driver/relatorio.hpp"

namespace crediario {
namespace {

namespace fs = std::filesystem;
using apoio::mundo;

using apoio::carregar_exemplo;

TEST(DadosDoRelatorio, OsDiasSomamOsTotaisDoResumo) {
  mundo m;
  carregar_exemplo(m);
  relatorio_execucao r;
  ASSERT_EQ(executar_execucao(m.amb(), {}, formato_resumo::nenhum, false, &r), 0);
  EXPECT_EQ(r.diretorio, apoio::pasta_de_trabalho);
  std::vector<std::string> datas;
  std::array<resumo_execucao::contagem, 5> operacoes{};
  double compras = 0, faturas = 0;
  std::uint64_t emitidas = 0, recusadas = 0;
  for (const dia_do_relatorio& d : r.dias) {
    datas.push_back(d.data);
    for (std::size_t k = 0; k < operacoes.size(); ++k) {
      operacoes[k].aceitas += d.operacoes[k].aceitas;
      operacoes[k].recusadas += d.operacoes[k].recusadas;
      recusadas += d.operacoes[k].recusadas;
    }
    compras += d.valor_compras;
    faturas += d.valor_faturas;
    emitidas += d.faturas_emitidas;
  }
  EXPECT_EQ(datas, (std::vector<std::string>{"10/03/2009", "12/03/2009", "15/03/2009", "10/04/2009",
                                             "10/05/2009"}));
  for (std::size_t k = 0; k < operacoes.size(); ++k) {
    EXPECT_EQ(operacoes[k].aceitas, r.resumo.operacoes[k].aceitas) << k;
    EXPECT_EQ(operacoes[k].recusadas, r.resumo.operacoes[k].recusadas) << k;
  }
  EXPECT_DOUBLE_EQ(compras, r.resumo.valor_compras);
  EXPECT_DOUBLE_EQ(faturas, r.resumo.valor_faturas);
  EXPECT_EQ(emitidas, r.resumo.faturas_emitidas);
  EXPECT_EQ(r.dias[0].faturas_emitidas, 2U);

  // One group per operation and message, in order of first appearance,
  // with the line of each operation mark.
  std::uint64_t agrupadas = 0;
  for (const recusa_do_relatorio& g : r.recusas) agrupadas += g.quantas;
  EXPECT_EQ(agrupadas, recusadas);
  ASSERT_GE(r.recusas.size(), 4U);
  EXPECT_EQ(r.recusas[0].operacao, "Cadastrar Loja");
  EXPECT_EQ(r.recusas[0].mensagem, "Cadastro de loja nao realizado / ERRO**Loja Ja existente**");
  EXPECT_EQ(r.recusas[0].primeiras_linhas, (std::vector<std::size_t>{5}));
  EXPECT_EQ(r.recusas[3].operacao, "Compra");
  EXPECT_EQ(r.recusas[3].mensagem, "Compra nao realizada. / ERRO***Loja nao existente");
  EXPECT_EQ(r.recusas[3].primeiras_linhas, (std::vector<std::size_t>{48}));
  EXPECT_TRUE(r.achados.empty());
}

// The accepted purchases per store: each store once, named as the store
// file names the first store of its CNPJ, adding up to the purchases the
// summary counts; gathering them changes nothing the run writes.
TEST(DadosDoRelatorio, ComprasAceitasPorLoja) {
  mundo com;
  mundo sem;
  carregar_exemplo(com);
  carregar_exemplo(sem);
  relatorio_execucao r;
  ASSERT_EQ(executar_execucao(com.amb(), {}, formato_resumo::nenhum, false, &r), 0);
  ASSERT_EQ(executar_execucao(sem.amb(), {}, formato_resumo::nenhum, false, nullptr), 0);
  EXPECT_EQ(com.arquivos(), sem.arquivos());
  EXPECT_EQ(com.console(), sem.console());
  EXPECT_EQ(com.diagnostico(), sem.diagnostico());

  std::size_t compra = 0;
  while (compra < operacoes().size() && operacoes()[compra].palavra != "Compra") ++compra;
  ASSERT_LT(compra, operacoes().size());
  std::uint64_t compras = 0;
  double valor = 0;
  const std::string arquivo = com.conteudo("arquivo_lojas.txt");
  std::vector<std::string> cnpjs;
  for (const loja_do_relatorio& l : r.lojas) {
    compras += l.compras;
    valor += l.valor;
    cnpjs.push_back(l.cnpj);
    EXPECT_NE(arquivo.find(l.nome + "\n" + l.cnpj + "\n"), std::string::npos) << l.cnpj;
    EXPECT_GT(l.compras, 0u) << l.cnpj;
  }
  ASSERT_FALSE(r.lojas.empty());
  EXPECT_EQ(compras, r.resumo.operacoes[compra].aceitas);
  EXPECT_DOUBLE_EQ(valor, r.resumo.valor_compras);
  std::sort(cnpjs.begin(), cnpjs.end());
  EXPECT_EQ(std::adjacent_find(cnpjs.begin(), cnpjs.end()), cnpjs.end()) << "a store twice";
}

// Every finding the standard error tells, with its kind, file and line.
TEST(DadosDoRelatorio, CadaAchadoDaSaidaDeErro) {
  mundo m;
  m.preparar_execucao("nota\n*05/03/2009\n-compra\n^\n*05/03/2009\n^\n");
  relatorio_execucao r;
  ASSERT_EQ(executar_execucao(m.amb(), "d/", formato_resumo::nenhum, false, &r), 0);
  ASSERT_EQ(r.achados.size(), 3U) << m.diagnostico();
  EXPECT_EQ(r.achados[0].tipo, tipo_achado::texto_fora_de_bloco);
  EXPECT_EQ(r.achados[0].arquivo, "d/arquivo_entrada.txt");
  EXPECT_EQ(r.achados[0].linha, 1U);
  EXPECT_EQ(r.achados[1].tipo, tipo_achado::operacao_desconhecida);
  EXPECT_EQ(r.achados[1].linha, 3U);
  EXPECT_EQ(r.achados[2].tipo, tipo_achado::data_do_dia);
  // The standard error has each of them, word for word.
  for (const achado& a : r.achados) {
    EXPECT_NE(m.diagnostico().find(a.arquivo + ":" + std::to_string(a.linha) + ": " + a.mensagem),
              std::string::npos)
        << a.mensagem;
  }
}

// A finding that quotes well-formed UTF-8 shows it as UTF-8 on the page
// whatever the locale, and on the standard error only when the locale's
// character set is UTF-8; a byte that is not UTF-8 is an escape on both.
TEST(DadosDoRelatorio, Utf8DosArquivosComoUtf8NaPagina) {
  const std::string roteiro =
      "*05/03/2009\n-Cl\xc3\xaf"
      "ente\n1\n-Compr\xe9\n1\n^\n";
  for (const bool utf8 : {false, true}) {
    mundo m;
    m.preparar_execucao(roteiro);
    m.processo().utf8 = utf8;
    relatorio_execucao r;
    ASSERT_EQ(executar_execucao(m.amb(), {}, formato_resumo::nenhum, false, &r), 0);
    const std::string pagina = relatorio_em_html(r);
    EXPECT_NE(pagina.find("&quot;Cl\xc3\xaf"
                          "ente&quot;"),
              std::string::npos)
        << utf8;
    EXPECT_EQ(pagina.find("Cl\\xc3"), std::string::npos) << utf8;
    EXPECT_NE(pagina.find("&quot;Compr\\xe9&quot;"), std::string::npos) << utf8;
    const std::string erro = m.diagnostico();
    EXPECT_NE(erro.find(utf8 ? "\"Cl\xc3\xaf"
                               "ente\""
                             : "\"Cl\\xc3\\xafente\""),
              std::string::npos)
        << erro;
    EXPECT_NE(erro.find("\"Compr\\xe9\""), std::string::npos) << erro;
  }
}

// A run refused before it began, and an undone one, have their report.
TEST(DadosDoRelatorio, ExecucaoRecusadaOuDesfeita) {
  {
    mundo m;
    carregar_exemplo(m);
    m.remover("arquivo_lojas.txt");
    relatorio_execucao r;
    EXPECT_EQ(executar_execucao(m.amb(), {}, formato_resumo::nenhum, false, &r), 1);
    EXPECT_EQ(r.resumo.fim, fim_da_execucao::nao_comecou);
    EXPECT_EQ(r.resumo.motivo, "arquivo_lojas.txt nao pode ser aberto: nao existe");
    EXPECT_TRUE(r.dias.empty());
  }
  {
    mundo m;
    carregar_exemplo(m);
    m.processo().interromper = [n = 0]() mutable { return ++n > 12; };
    relatorio_execucao r;
    EXPECT_EQ(executar_execucao(m.amb(), {}, formato_resumo::nenhum, false, &r), 1);
    EXPECT_EQ(r.resumo.fim, fim_da_execucao::interrompida);
    EXPECT_EQ(r.dias.size(), 2U);
    EXPECT_EQ(r.resumo.dias, 2U);
  }
}

// The page goes to "<name>.tmp", synced, then renamed: whole or not at all.
// One that cannot be written is told, and the run's status and files stay
// what the run made them.
TEST(PaginaDoRelatorio, EscritaInteiraOuNada) {
  const std::string pagina = "/relatorios/r.html";
  {
    mundo m;
    carregar_exemplo(m);
    m.fs().criar_diretorio("/relatorios");
    EXPECT_EQ(open_arquivos(m.amb(), {}, formato_resumo::nenhum, false, pagina), 0);
    const auto html = m.fs().conteudo(pagina);
    ASSERT_TRUE(html.has_value());
    EXPECT_EQ(html->rfind("<!doctype html>", 0), 0U) << *html;
    EXPECT_FALSE(m.fs().existe(pagina + ".tmp"));
    EXPECT_EQ(m.diagnostico(), "");
  }
  for (const chamada::tipo falha :
       {chamada::tipo::escrever, chamada::tipo::sincronizar_dados, chamada::tipo::renomear}) {
    mundo com, sem;
    for (mundo* m : {&com, &sem}) carregar_exemplo(*m);
    com.fs().criar_diretorio("/relatorios");
    com.fs().criar_arquivo(pagina, "a pagina de ontem", 0644);
    ASSERT_EQ(open_arquivos(sem.amb(), {}, formato_resumo::nenhum, false, {}), 0);
    com.fs().falhar = [falha, alvo = pagina](const chamada& c) {
      return c.t == falha && c.caminho.rfind(alvo, 0) == 0 ? EIO : 0;
    };
    EXPECT_EQ(open_arquivos(com.amb(), {}, formato_resumo::nenhum, false, pagina), 0);
    com.nao_falhar();
    EXPECT_EQ(com.arquivos(), sem.arquivos()) << "the run's files: not AFTER one run";
    EXPECT_EQ(com.fs().conteudo(pagina), "a pagina de ontem");
    EXPECT_FALSE(com.fs().existe(pagina + ".tmp"));
    EXPECT_EQ(com.diagnostico(), "crediario: o relatorio nao pode ser escrito em " + pagina +
                                     ": erro de entrada e saida no dispositivo\n");
  }
}

}  // namespace
}  // namespace crediario
