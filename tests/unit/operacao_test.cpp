// Whole runs over the in-memory file system: which files a run needs, what it
// says when one cannot be opened, and that a run that cannot start leaves
// every file as it found it. Also the reading of a day's date.
#include "driver/operacao.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "apoio/mensagens.hpp"
#include "apoio/mundo.hpp"

namespace crediario {
namespace {

using namespace apoio::mensagens;

using apoio::mundo;

// A day with one store registration, so that a run that goes through leaves
// traces in the result log and the store file.
const std::string script_de_um_dia = "*05/03/2009\n-Cadastrar Loja\nLoja Centro\n111\n^\n";

// Every file by name, a directory marked as such.
std::map<std::string, std::string> retrato(const mundo& amb) {
  return amb.arquivos();
}

struct caso_abertura {
  const char* nome;
  std::function<void(mundo&)> estragar;
  std::string console;
};

std::ostream& operator<<(std::ostream& os, const caso_abertura& c) {
  return os << c.nome;
}

// Any of the five files the run uses failing: every failing file's message,
// in opening order, status 1, and not one byte changed or created.
TEST(AberturaDosArquivos, UmArquivoUsadoQueFalhaImpedeAExecucaoSemMudarNada) {
  auto faltando = [](std::vector<const char*> nomes) {
    return [nomes](mundo& amb) {
      for (const char* n : nomes) amb.remover(n);
    };
  };
  const std::vector<caso_abertura> casos = {
      {"sem script", faltando({arquivo_entrada}), erro_entrada},
      {"log e um diretorio", [](mundo& amb) { amb.criar_diretorio(arquivo_saida); }, erro_saida},
      {"sem lojas", faltando({arquivo_lojas}), erro_lojas},
      {"sem pcf", faltando({arquivo_pcf}), erro_pcf},
      {"sem clientes", faltando({arquivo_clientes}), erro_clientes},
      {"lojas e um diretorio", [](mundo& amb) { amb.criar_diretorio(arquivo_lojas); }, erro_lojas},
      {"sem ex-clientes e sem clientes", faltando({arquivo_ex_clientes, arquivo_clientes}),
       erro_ex_clientes + erro_clientes},
      {"script e pcf", faltando({arquivo_entrada, arquivo_pcf}), erro_entrada + erro_pcf},
      {"nenhum arquivo",
       [](mundo& amb) {
         for (const auto& [nome, conteudo] : amb.arquivos()) amb.remover(nome);
         amb.criar_diretorio(arquivo_saida);
       },
       erro_entrada + erro_saida + erro_lojas + erro_ex_clientes + erro_pcf + erro_clientes},
      {"log de uma run anterior e sem lojas",
       [](mundo& amb) {
         amb.criar(arquivo_saida, "\n01/01/2009\n\n\nFIM DO EXPEDIENTE\n\nFIM DE OPERACOES");
         amb.remover(arquivo_lojas);
       },
       erro_lojas},
      {"falha ao abrir o log para anexar",
       [](mundo& amb) { amb.falhar(chamada::tipo::abrir, arquivo_saida, EACCES); }, erro_saida},
  };
  for (const caso_abertura& caso : casos) {
    mundo amb;
    amb.preparar_execucao(script_de_um_dia);
    caso.estragar(amb);
    const auto antes = retrato(amb);

    EXPECT_EQ(open_arquivos(amb.amb()), 1) << caso;
    EXPECT_EQ(amb.console(), caso.console) << caso;
    EXPECT_EQ(retrato(amb), antes) << caso;
  }
}

// The former-clients file is never used: its message, and the run goes on.
TEST(AberturaDosArquivos, SemExClientesAExecucaoSegue) {
  for (bool diretorio : {false, true}) {
    mundo amb;
    amb.preparar_execucao(script_de_um_dia);
    amb.remover(arquivo_ex_clientes);
    if (diretorio) amb.criar_diretorio(arquivo_ex_clientes);

    EXPECT_EQ(open_arquivos(amb.amb()), 0) << diretorio;
    EXPECT_EQ(amb.console(),
              erro_ex_clientes + "\n05/03/2009\n\n FIM DO EXPEDIENTE\n\nFIM DE OPERACOES\n")
        << diretorio;
    EXPECT_EQ(amb.conteudo(arquivo_saida),
              "\n05/03/2009\n\n\nCadastro de Loja Efetuado com Sucesso\n\nFIM DO EXPEDIENTE\n"
              "\nFIM DE OPERACOES")
        << diretorio;
    EXPECT_EQ(amb.conteudo(arquivo_lojas), "Loja Centro\n111\n") << diretorio;
  }
}

// A master file refused by its loader comes after the result log was opened:
// a log the run created is removed again, one that was there stays whole.
TEST(AberturaDosArquivos, LogCriadoPelaExecucaoSaiQuandoUmCadastroERecusado) {
  for (bool havia_log : {false, true}) {
    mundo amb;
    amb.preparar_execucao(script_de_um_dia);
    if (havia_log) amb.criar(arquivo_saida, "\nFIM DE OPERACOES");
    amb.criar(arquivo_clientes, "Cliente Cortado\n12345678901\n");
    const auto antes = retrato(amb);

    EXPECT_EQ(open_arquivos(amb.amb()), 1) << havia_log;
    EXPECT_EQ(amb.console().rfind("***ERRO***\nArquivo de clientes invalido na linha ", 0), 0u)
        << amb.console();
    EXPECT_EQ(retrato(amb), antes) << havia_log;
  }
}

struct caso_data {
  const char* texto;  // the script just after a day mark
  int dia, mes, ano;
  const char* data_toda;
  const char* resto;  // what is left to read afterwards
};

std::ostream& operator<<(std::ostream& os, const caso_data& c) {
  return os << '"' << c.texto << '"';
}

TEST(GetData, LeOsTresNumerosEOTextoDaData) {
  const caso_data casos[] = {
      {"05/03/2009\n-Compra\n", 5, 3, 2009, "05/03/2009\n", "-Compra\n"},
      {"\n05/03/2009\n^", 5, 3, 2009, "05/03/2009\n", "^"},
      {"\r\n05/03/2009\r\n^", 5, 3, 2009, "05/03/2009\n", "^"},
      {"   \t05/03/2009\n^", 5, 3, 2009, "05/03/2009\n", "^"},
      {"5/3/2009\n-Compra\n", 5, 3, 2009, "5/3/2009\n", "-Compra\n"},
      // The text takes at most eleven characters; reading goes on after them.
      {"05/03/2009 -Compra\n", 5, 3, 2009, "05/03/2009 ", "-Compra\n"},
      {"05/03/20091^\n", 5, 3, 20091, "05/03/20091", "^\n"},
      {"31.12.2010\n", 31, 12, 2010, "31.12.2010\n", ""},
      {"05/03/2009", 5, 3, 2009, "05/03/2009", ""},
      {"05/03/2009\n", 5, 3, 2009, "05/03/2009\n", ""},
      // A line feed inside the date ends its text; the rest is read on.
      {"05/\n03/2009\n^", 5, 3, 2009, "05/\n", "03/2009\n^"},
      {"-12/+7/0\n", -12, 7, 0, "-12/+7/0\n", ""},
      {"abc\n^", 0, 0, 0, "abc\n", "^"},
      {"5\n^\n", 5, 0, 0, "5\n", "^\n"},
      {"%d/%s/2009\n", 0, 0, 0, "%d/%s/2009\n", ""},
      {"", 0, 0, 0, "", ""},
      {"\n\n", 0, 0, 0, "", ""},
  };
  for (const caso_data& caso : casos) {
    Entrada e{std::string(caso.texto)};
    datas d;
    d.dia = d.mes = d.ano = 99;
    get_data(e, d);
    EXPECT_EQ(d.dia, caso.dia) << caso;
    EXPECT_EQ(d.mes, caso.mes) << caso;
    EXPECT_EQ(d.ano, caso.ano) << caso;
    EXPECT_STREQ(d.data_toda, caso.data_toda) << caso;
    EXPECT_EQ(e.texto().substr(e.posicao()), caso.resto) << caso;
  }
}

}  // namespace
}  // namespace crediario

namespace crediario {
namespace {

// A result log that cannot be written (a full disk) is said on the console at
// the end and undoes the whole run: the master files stay as they were, the
// log keeps its old bytes, and the run exits with 1.
TEST(ExecucaoCompleta, LogQueNaoPodeSerGravadoDesfazAExecucao) {
  mundo amb;
  amb.preparar_execucao(script_de_um_dia);
  amb.falhar(chamada::tipo::escrever, arquivo_saida, ENOSPC);
  const auto antes = retrato(amb);
  EXPECT_EQ(open_arquivos(amb.amb()), 1);
  EXPECT_EQ(amb.console(),
            "\n05/03/2009\n\n FIM DO EXPEDIENTE\n\nFIM DE OPERACOES\n"
            "***ERRO***\nArquivo de saida nao foi gravado!" +
                msg_desfeita);
  EXPECT_EQ(retrato(amb), antes);
}

}  // namespace
}  // namespace crediario
