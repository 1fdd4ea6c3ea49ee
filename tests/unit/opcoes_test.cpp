/*
 * Checks how command-line arguments become an opcoes value, and which message comes back when they
 * cannot. Tables of cases go through ler_opcoes, and the tests compare the chosen action, the
 * values kept and the exact error text; usage errors come back as data in that value. From the
 * same value, prefixo_dos_arquivos works out the path put before file names. The last test leaves
 * the command line aside and checks erro_do_ambiente, which depends on the process environment, so
 * each case there has to set or clear the variable before the call.
 */
#include "driver/opcoes.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace crediario {
namespace {

using acao = opcoes::acao;

// A case's command line, to name it in a failure.
std::string linha_de(const std::vector<std::string>& argumentos) {
  // Each argument is followed by a space and nothing is quoted, so the result is only a label for
  // failures: an argument that itself holds a space cannot be told from two.
  std::string linha;
  for (const auto& a : argumentos) linha += a + " ";
  return linha;
}

// Every row is compared on action, directories and message together, so a valid line that also
// left an error text would fail. Order matters in some rows: "--help" before "--bogus" still gives
// ajuda with no error, while "--" turns the "-n" after it into an unexpected argument. After "-C",
// however, "--" is taken as the directory's name, and the next "-n" still counts as an option.
TEST(Opcoes, CadaFormaDaLinhaDeComando) {
  struct caso {
    std::vector<std::string> argumentos;
    acao esperada;
    // The -C values one by one, in the order given and not yet joined: "-C a -C b" is expected as
    // two entries. Joining them is left to prefixo_dos_arquivos.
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
      // The conventions: short options together, "--", an argument apart.
      {{"-nq"}, acao::verificar, {}, ""},
      {{"-nCdados"}, acao::verificar, {"dados"}, ""},
      {{"-qnC", "dados"}, acao::verificar, {"dados"}, ""},
      {{"--"}, acao::executar, {}, ""},
      {{"-n", "--"}, acao::verificar, {}, ""},
      {{"--", "-n"}, acao::erro, {}, "argumento inesperado '-n'"},
      {{"-C", "--", "-n"}, acao::verificar, {"--"}, ""},
      {{"--summary"}, acao::erro, {}, "a opcao '--summary' requer um argumento"},
      {{"--bogus=1"}, acao::erro, {}, "opcao nao reconhecida '--bogus'"},
      {{"-nx"}, acao::erro, {}, "opcao invalida -- 'x'"},
      {{"--report", "r.html"}, acao::executar, {}, ""},
      {{"--report="}, acao::erro, {}, "--report requer o nome de um arquivo"},
  };
  for (const caso& c : casos) {
    const std::string nome = linha_de(c.argumentos);
    // The list starts at the first real argument; no program name goes in front of it.
    const opcoes op = ler_opcoes(c.argumentos);
    EXPECT_EQ(op.o_que, c.esperada) << nome;
    EXPECT_EQ(op.diretorios, c.diretorios) << nome;
    EXPECT_EQ(op.erro, c.erro) << nome;
  }
  // The table's --report rows look only at action, directories and message, so the stored file
  // name needs this check of its own.
  EXPECT_EQ(ler_opcoes({"-q", "--report=r.html"}).relatorio, "r.html");
}

TEST(Opcoes, EstritoEPrefixoDosArquivos) {
  struct caso {
    std::vector<std::string> argumentos;
    acao esperada;
    bool estrito;
    // Successive -C values combine like successive changes of directory. "a" then "b/" gives
    // "a/b/" without doubling the slash, "a" then "/dados" gives "/dados/" because an absolute
    // path drops what came before, and "." adds nothing in front of "loja/".
    std::string prefixo;
  };
  const std::vector<caso> casos = {
      {{}, acao::executar, false, ""},
      {{"--strict"}, acao::executar, true, ""},
      {{"-C", "loja", "--strict"}, acao::executar, true, "loja/"},
      {{"--strict", "--check"}, acao::verificar, true, ""},
      {{"-C", "a", "-C", "b/"}, acao::executar, false, "a/b/"},
      {{"-C", "a", "-C", "/dados"}, acao::executar, false, "/dados/"},
      {{"-C", ".", "-C", "loja"}, acao::executar, false, "loja/"},
      {{"-C", "/"}, acao::executar, false, "/"},
  };
  for (const caso& c : casos) {
    const std::string nome = linha_de(c.argumentos);
    const opcoes op = ler_opcoes(c.argumentos);
    EXPECT_EQ(op.o_que, c.esperada) << nome;
    EXPECT_EQ(op.estrito, c.estrito) << nome;
    EXPECT_EQ(prefixo_dos_arquivos(op), c.prefixo) << nome;
  }
}

// The run's summary: text unless the command line says otherwise (JSON into
// a summary's file); the last of the options wins.
TEST(Opcoes, FormaDoResumo) {
  struct caso {
    std::vector<std::string> argumentos;
    acao esperada;
    // With no summary file, a later -q wins over --summary=json and gives nenhum. With one, -q
    // leaves the format alone: "-q --summary=text --summary-file=r.txt -q" still expects texto.
    formato_resumo resumo;
    std::string erro;
  };
  const std::vector<caso> casos = {
      {{}, acao::executar, formato_resumo::texto, ""},
      {{"--summary=json"}, acao::executar, formato_resumo::json, ""},
      {{"--quiet"}, acao::executar, formato_resumo::nenhum, ""},
      {{"-q"}, acao::executar, formato_resumo::nenhum, ""},
      {{"--quiet", "--summary=text"}, acao::executar, formato_resumo::texto, ""},
      {{"--summary", "json"}, acao::executar, formato_resumo::json, ""},
      {{"--summary=json", "-q"}, acao::executar, formato_resumo::nenhum, ""},
      // The summary's file takes JSON unless the lines are asked for.
      {{"--summary-file", "r.json"}, acao::executar, formato_resumo::json, ""},
      {{"--summary-file=r.txt", "--summary=text"}, acao::executar, formato_resumo::texto, ""},
      {{"--summary=text", "--summary-file", "r.txt"}, acao::executar, formato_resumo::texto, ""},
      // -q is about the standard error: the summary's file is written all
      // the same.
      {{"--summary-file", "r.json", "-q"}, acao::executar, formato_resumo::json, ""},
      {{"-q", "--summary-file", "r.json"}, acao::executar, formato_resumo::json, ""},
      {{"-q", "--summary=text", "--summary-file=r.txt", "-q"},
       acao::executar,
       formato_resumo::texto,
       ""},
      {{"--summary-file="},
       acao::erro,
       formato_resumo::texto,
       "--summary-file requer o nome de um arquivo"},
      {{"--summary=xml"},
       acao::erro,
       formato_resumo::texto,
       "formato de resumo desconhecido 'xml' (json ou text)"},
  };
  for (const caso& c : casos) {
    const std::string nome = linha_de(c.argumentos);
    const opcoes op = ler_opcoes(c.argumentos);
    EXPECT_EQ(op.o_que, c.esperada) << nome;
    // On a usage error the format is not compared, so the texto in those rows is only a filler for
    // the field.
    if (c.esperada != acao::erro) {
      EXPECT_EQ(op.resumo, c.resumo) << nome;
    }
    EXPECT_EQ(op.erro, c.erro) << nome;
  }
}

// The errors as getopt_long's conventions have them: the option named as it
// is known (a prefix by its whole name), an argument that an option takes
// none of, a prefix of two options with the candidates, an unknown option
// quoted as typed. And the prefixes that are not ambiguous.
TEST(Opcoes, ErrosENomesComoAsConvencoes) {
  struct caso {
    std::vector<std::string> argumentos;
    acao esperada;
    // What gets quoted depends on the error. "--bogus=1" is reported without its value, but "--=1"
    // has no name before the sign and is quoted whole. A bad short option is named by its letter,
    // as in 'x', unless it is a control or non-ASCII byte; then the whole argument is shown, so
    // the two bytes of an accented letter are not split.
    std::string erro;
  };
  // These rows depend on the full set of long options. A new one starting with "s" would change
  // the candidates listed for "--s", and one starting with "h", "q" or "ver" could make a prefix
  // accepted here ambiguous.
  const std::vector<caso> casos = {
      {{"--check=1"}, acao::erro, "a opcao '--check' nao admite argumento"},
      {{"--strict=1"}, acao::erro, "a opcao '--strict' nao admite argumento"},
      {{"--version=1"}, acao::erro, "a opcao '--version' nao admite argumento"},
      {{"--quiet="}, acao::erro, "a opcao '--quiet' nao admite argumento"},
      {{"--help=x"}, acao::erro, "a opcao '--help' nao admite argumento"},
      {{"--che=1"}, acao::erro, "a opcao '--check' nao admite argumento"},
      {{"--sum"},
       acao::erro,
       "a opcao '--sum' e ambigua; possibilidades: '--summary' '--summary-file'"},
      {{"--s=json"},
       acao::erro,
       "a opcao '--s' e ambigua; possibilidades: '--strict' '--summary' '--summary-file'"},
      {{"--summary"}, acao::erro, "a opcao '--summary' requer um argumento"},
      {{"--summary-f"}, acao::erro, "a opcao '--summary-file' requer um argumento"},
      {{"--rep"}, acao::erro, "a opcao '--report' requer um argumento"},
      {{"--bogus"}, acao::erro, "opcao nao reconhecida '--bogus'"},
      {{"--checkx"}, acao::erro, "opcao nao reconhecida '--checkx'"},
      {{"--=1"}, acao::erro, "opcao nao reconhecida '--=1'"},
      {{std::string("--\x01")}, acao::erro, std::string("opcao nao reconhecida '--\x01'")},
      {{"-x"}, acao::erro, "opcao invalida -- 'x'"},
      {{std::string("-\x01")}, acao::erro, std::string("opcao invalida em '-\x01'")},
      {{"-n\xc3\xa9"}, acao::erro, "opcao invalida em '-n\xc3\xa9'"},
      {{"-"}, acao::erro, "argumento inesperado '-'"},
      // A prefix of one option is that option; a whole name wins over the
      // longer names it begins.
      {{"--che"}, acao::verificar, ""},
      {{"--str"}, acao::executar, ""},
      {{"--ver"}, acao::versao, ""},
      {{"--h"}, acao::ajuda, ""},
      {{"--summary", "json"}, acao::executar, ""},
      {{"--summary-f", "r.json"}, acao::executar, ""},
      {{"--rep=r.html", "--q"}, acao::executar, ""},
  };
  for (const caso& c : casos) {
    const std::string nome = linha_de(c.argumentos);
    const opcoes op = ler_opcoes(c.argumentos);
    EXPECT_EQ(op.o_que, c.esperada) << nome;
    EXPECT_EQ(op.erro, c.erro) << nome;
  }
  // The table compares only action and message; these lines confirm that an abbreviated option
  // also fills the same field as its full name.
  EXPECT_TRUE(ler_opcoes({"--str"}).estrito);
  EXPECT_EQ(ler_opcoes({"--summary-f", "r.json"}).arquivo_resumo, "r.json");
  EXPECT_EQ(ler_opcoes({"--rep=r.html"}).relatorio, "r.html");
  // One letter more than "--s" rules out --strict, leaving two candidates. The message quotes the
  // prefix as typed, without "=json".
  EXPECT_EQ(ler_opcoes({"--su=json"}).erro,
            "a opcao '--su' e ambigua; possibilidades: '--summary' '--summary-file'");
}

// A CREDIARIO_TRABALHADORES that is no integer from 1 to 256 is a usage
// error, never silently ignored.
TEST(Opcoes, VariavelDeTrabalhadoresInvalidaEErro) {
  struct caso {
    const char* valor;  // nullptr: unset
    bool valido;
  };
  // Both ends of the range are tested from each side: 1 and 256 pass, 0 and 257 fail. "4x" fails
  // although it begins with a valid number, and the twenty-digit value is too large even for a
  // 64-bit integer.
  const std::vector<caso> casos = {{nullptr, true}, {"1", true},
                                   {"256", true},   {"0", false},
                                   {"-1", false},   {"257", false},
                                   {"abc", false},  {"4x", false},
                                   {"", false},     {"99999999999999999999", false}};
  for (const caso& c : casos) {
    // The environment outlives each pass, so the null row has to remove the variable actively;
    // otherwise a value inherited from the shell running the tests would be judged instead.
    if (c.valor != nullptr) {
      ::setenv("CREDIARIO_TRABALHADORES", c.valor, 1);
    } else {
      ::unsetenv("CREDIARIO_TRABALHADORES");
    }
    // The variable must be read afresh on every call; a result remembered from the first row would
    // make the invalid ones fail.
    const std::string erro = erro_do_ambiente();
    // An empty message means the value was accepted. The null pointer is replaced by a word
    // because streaming a null const char* is undefined.
    EXPECT_EQ(erro.empty(), c.valido) << (c.valor != nullptr ? c.valor : "unset") << ": " << erro;
  }
  ::unsetenv("CREDIARIO_TRABALHADORES");
}

}  // namespace
}  // namespace crediario
