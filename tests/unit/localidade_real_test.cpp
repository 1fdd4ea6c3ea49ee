// The real binary's texts for people and the locale: a finding that quotes
// well-formed UTF-8 shows it as UTF-8 on the standard error (the run, and
// --check on the standard output) when the character set of the locale the
// environment names is UTF-8, and as \xNN escapes otherwise; bytes that are
// not UTF-8, and control characters, are escapes whatever the locale. The
// run's own reading is the same under every locale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apoio/binario.hpp"
#include "apoio/carga.hpp"
#include "apoio/disco.hpp"

namespace crediario {
namespace {

namespace fs = std::filesystem;

using apoio::executar;
using apoio::fim_da_run;
using apoio::opcoes_run;

// A day with an unknown operation "Cömpra" (UTF-8), one "Compr\xe9"
// (Latin-1) and one with a C1 control in UTF-8 ("Com\u0085pra").
const std::string roteiro =
    "*05/03/2009\n-C\xc3\xb6mpra\n1\n-Compr\xe9\n1\n-Com\xc2\x85pra\n1\n^\n";

struct lugar {
  apoio::pasta_temporaria raiz{"localidade", apoio::base_das_pastas()};
  fs::path trabalho = raiz.caminho / "trabalho";
  lugar() {
    fs::create_directory(trabalho);
    apoio::recriar(trabalho, apoio::gerar_carga({3, 1, 1, 1, 1}).arquivos);
    apoio::gravar(trabalho / "arquivo_entrada.txt", roteiro);
  }
  ~lugar() {
    std::error_code ec;
    fs::remove(raiz.caminho.string() + ".console", ec);
    fs::remove(raiz.caminho.string() + ".erro", ec);
  }
  lugar(const lugar&) = delete;
  lugar& operator=(const lugar&) = delete;
};

const std::string compra_utf8 = "\"C\xc3\xb6mpra\"";
const std::string compra_escapada = "\"C\\xc3\\xb6mpra\"";
const std::string latin1_escapado = "\"Compr\\xe9\"";
const std::string controle_escapado = "\"Com\\xc2\\x85pra\"";

TEST(LocalidadeReal, Utf8ComoUtf8SoQuandoOConjuntoDeCaracteresEUtf8) {
  struct caso {
    const char* nome;
    std::vector<std::string> localidade;
    bool utf8;
  };
  const std::vector<caso> casos = {
      {"no locale named: C", {}, false},
      {"LANG UTF-8", {"LANG=C.UTF-8"}, true},
      {"LC_CTYPE UTF-8", {"LC_CTYPE=C.UTF-8"}, true},
      {"LC_ALL UTF-8 over LANG C", {"LANG=C", "LC_ALL=C.UTF-8"}, true},
      {"LC_ALL C over LANG UTF-8", {"LANG=C.UTF-8", "LC_ALL=C"}, false},
      {"LC_CTYPE C over LANG UTF-8", {"LANG=C.UTF-8", "LC_CTYPE=C"}, false},
      {"POSIX", {"LC_ALL=POSIX"}, false},
      // A locale the system does not have is the C locale, as setlocale
      // would leave it.
      {"a locale that is not installed", {"LC_ALL=xx_YY.UTF-8"}, false},
  };
  for (const caso& c : casos) {
    for (const bool verificacao : {false, true}) {
      lugar l;
      opcoes_run o;
      o.argumentos =
          verificacao ? std::vector<std::string>{"--check"} : std::vector<std::string>{"-q"};
      // The run sees no locale variable but these (the tests' own are not
      // passed on), through env(1).
      o.antes = {"/usr/bin/env"};
      o.antes.insert(o.antes.end(), c.localidade.begin(), c.localidade.end());
      const fim_da_run f = executar(l.trabalho, o);
      const std::string& texto = verificacao ? f.console : f.erro;
      const std::string quem = std::string(c.nome) + (verificacao ? " (--check)" : " (run)");
      EXPECT_EQ(f.status, verificacao ? 1 : 0) << quem << ": " << f;
      EXPECT_NE(texto.find(c.utf8 ? compra_utf8 : compra_escapada), std::string::npos)
          << quem << ": " << f;
      EXPECT_EQ(texto.find(c.utf8 ? compra_escapada : compra_utf8), std::string::npos)
          << quem << ": " << f;
      // Not UTF-8, or a control: an escape under every locale.
      EXPECT_NE(texto.find(latin1_escapado), std::string::npos) << quem << ": " << f;
      EXPECT_NE(texto.find(controle_escapado), std::string::npos) << quem << ": " << f;
      for (std::size_t i = 0; i < texto.size(); ++i) {
        const auto b = static_cast<unsigned char>(texto[i]);
        if (b >= 0x80 && !c.utf8) {
          ADD_FAILURE() << quem << ": a byte above ASCII at " << i;
          break;
        }
      }
    }
  }
}

// The same run under both sides of the rule writes the same files.
TEST(LocalidadeReal, AMesmaLeituraSobQualquerLocalidade) {
  lugar c;
  lugar u;
  opcoes_run o;
  o.argumentos = {"-q"};
  ASSERT_EQ(executar(c.trabalho, o).status, 0);
  o.antes = {"/usr/bin/env", "LC_ALL=C.UTF-8"};
  ASSERT_EQ(executar(u.trabalho, o).status, 0);
  EXPECT_EQ(apoio::retratar_como_esta(c.trabalho), apoio::retratar_como_esta(u.trabalho));
}

}  // namespace
}  // namespace crediario
