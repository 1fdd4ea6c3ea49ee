// The environment's pre-flight checks in a real directory: each says yes
// exactly when the operation it stands for then works (opening the result log
// for appending; the save that replaces a master file, through its commit),
// gives the step that stops it, and changes nothing in the directory; and
// the operation that fails, undone, leaves the directory as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "apoio/disco.hpp"
#include "armazem/ambiente.hpp"
#include "platform/chamadas.hpp"
#include "platform/processo.hpp"
#include "records/arquivos.hpp"

namespace crediario {
namespace {

namespace fs = std::filesystem;

using apoio::gravar;
using apoio::imagem;
using apoio::retratar_como_esta;

struct caso {
  const char* nome;
  std::function<void()> preparar;  // in the working directory
  int erro;                        // 0: the check passes
  Etapa etapa;
  // The case needs the permission bits to count, which they do not for
  // root.
  bool de_permissao = false;
};

std::ostream& operator<<(std::ostream& os, const caso& c) {
  return os << c.nome;
}

// A run's environment in the working directory, its lock taken.
struct execucao {
  execucao() : amb(chamadas_do_sistema(), processo, 1) { EXPECT_TRUE(amb.travar().ok()); }
  ProcessoMemoria processo;
  Ambiente amb;
};

// A hang on a FIFO would stop the whole suite: the alarm ends it instead.
class PreparoPosix : public ::testing::Test {
 protected:
  void SetUp() override { ::alarm(60); }
  void TearDown() override { ::alarm(0); }

  // Runs each case in a fresh working directory: `verificar` must change
  // nothing and give the case's error and step; `fazer` (in a transaction)
  // must then work exactly when the check said yes; when it fails, the undo
  // leaves the directory as it was.
  void conferir(const std::vector<caso>& casos, const std::function<Status(Ambiente&)>& verificar,
                const std::function<Status(Ambiente&)>& fazer) {
    for (const caso& c : casos) {
      if (c.de_permissao && ::geteuid() == 0) continue;
      apoio::pasta_atual pasta("preparo");
      c.preparar();
      const imagem antes = retratar_como_esta(".");
      execucao e;
      const Status s = verificar(e.amb);
      EXPECT_EQ(s.erro, c.erro) << c;
      EXPECT_EQ(s.etapa, c.etapa) << c;
      EXPECT_EQ(retratar_como_esta("."), antes) << c << ": the check changed the directory";
      // Where no journal can be created no run starts: nothing it checks
      // can then work.
      if (!e.amb.iniciar_transacao().ok()) {
        EXPECT_FALSE(s.ok()) << c << ": the check says yes where no run can start";
      } else {
        const Status feito = fazer(e.amb);
        EXPECT_EQ(feito.ok(), s.ok()) << c << ": the operation says " << feito.erro;
        if (!feito.ok()) {
          ASSERT_TRUE(e.amb.desfazer().ok()) << c;
          EXPECT_EQ(retratar_como_esta("."), antes) << c << ": the undo left a change";
        }
      }
      // A directory without write permission is given it back for the removal.
      std::error_code ec;
      fs::permissions(".", fs::perms::owner_all, ec);
      for (const auto& d : fs::recursive_directory_iterator(".", ec)) {
        if (!d.is_symlink(ec) && d.is_directory(ec))
          fs::permissions(d.path(), fs::perms::owner_all, ec);
      }
    }
  }
};

TEST_F(PreparoPosix, AnexoDizSeORegistroDeResultadosAbre) {
  auto log = [](const char* conteudo) { return [=] { gravar(arquivo_saida, conteudo); }; };
  const std::vector<caso> casos = {
      {"existente", log("antes\n"), 0, Etapa::nenhuma},
      {"vazio", log(""), 0, Etapa::nenhuma},
      {"ausente", [] {}, 0, Etapa::nenhuma},
      {"diretorio", [] { fs::create_directory(arquivo_saida); }, EISDIR, Etapa::abrir},
      {"fifo", [] { ASSERT_EQ(::mkfifo(arquivo_saida, 0644), 0); }, EINVAL, Etapa::abrir},
      {"link para um arquivo",
       [] {
         gravar("alvo.txt", "x");
         fs::create_symlink("alvo.txt", arquivo_saida);
       },
       ELOOP, Etapa::abrir},
      {"link quebrado", [] { fs::create_symlink("nao_existe.txt", arquivo_saida); }, ELOOP,
       Etapa::abrir},
      {"somente leitura",
       [] {
         gravar(arquivo_saida, "antes\n");
         fs::permissions(arquivo_saida, fs::perms::owner_read);
       },
       EACCES, Etapa::abrir, true},
      {"ausente, num diretorio sem escrita",
       [] { fs::permissions(".", fs::perms::owner_read | fs::perms::owner_exec); }, EACCES,
       Etapa::abrir, true},
  };
  conferir(
      casos, [](Ambiente& a) { return a.verificar_anexo(arquivo_saida); },
      [](Ambiente& a) {
        std::unique_ptr<Anexo> anexo;
        Status s = a.abrir_anexo(arquivo_saida, anexo);
        if (s.ok()) s = anexo->escrever("novo\n");
        if (s.ok()) s = anexo->fechar();
        return s;
      });
}

TEST_F(PreparoPosix, GravacaoDizSeOSalvamentoSubstituiOArquivo) {
  const std::string mestre = arquivo_clientes;
  const std::string temporario = mestre + ".tmp";
  auto antigo = [=] { gravar(mestre, "antigo\n"); };
  // The master a link to dados/<master>.
  auto em_dados = [=] {
    fs::create_directory("dados");
    gravar("dados/" + mestre, "antigo\n");
    fs::create_symlink("dados/" + mestre, mestre);
  };
  const std::vector<caso> casos = {
      {"ausente", [] {}, 0, Etapa::nenhuma},
      {"arquivo comum", antigo, 0, Etapa::nenhuma},
      {"alvo que e um diretorio", [=] { fs::create_directory(mestre); }, EISDIR, Etapa::abrir},
      {"alvo que e uma fifo", [=] { ASSERT_EQ(::mkfifo(mestre.c_str(), 0644), 0); }, EINVAL,
       Etapa::abrir},
      {"temporario que e um diretorio",
       [=] {
         antigo();
         fs::create_directory(temporario);
       },
       EISDIR, Etapa::remover},
      {"temporario deixado por uma queda",
       [=] {
         antigo();
         gravar(temporario, "meio");
       },
       0, Etapa::nenhuma},
      {"temporario que e um link",
       [=] {
         antigo();
         fs::create_symlink("nao_existe", temporario);
       },
       0, Etapa::nenhuma},
      // A link is saved at its target: the temporary that counts is the
      // target's, not the link's.
      {"link: temporario do alvo que e um diretorio",
       [=] {
         em_dados();
         fs::create_directory("dados/" + temporario);
       },
       EISDIR, Etapa::remover},
      {"link: diretorio ao lado do link nao conta",
       [=] {
         em_dados();
         fs::create_directory(temporario);
       },
       0, Etapa::nenhuma},
      {"link quebrado", [=] { fs::create_symlink("nao_existe", mestre); }, ENOENT, Etapa::abrir},
      {"links em ciclo",
       [=] {
         fs::create_symlink("outro.txt", mestre);
         fs::create_symlink(mestre, "outro.txt");
       },
       ELOOP, Etapa::abrir},
      {"link: alvo num diretorio sem escrita",
       [=] {
         em_dados();
         fs::permissions("dados", fs::perms::owner_read | fs::perms::owner_exec);
       },
       EACCES, Etapa::renomear, true},
  };
  conferir(
      casos, [=](Ambiente& a) { return a.verificar_gravacao(mestre); },
      [=](Ambiente& a) {
        std::unique_ptr<Gravacao> gravacao;
        Status s = a.iniciar_gravacao(mestre, gravacao);
        if (s.ok()) s = gravacao->escrever("novo\n");
        if (s.ok()) s = gravacao->concluir();
        bool confirmado = false;
        if (s.ok()) s = a.confirmar(confirmado);
        if (s.ok()) {
          EXPECT_TRUE(confirmado);
          EXPECT_EQ(apoio::ler(mestre), "novo\n");
        }
        return s;
      });
}

}  // namespace
}  // namespace crediario
