// AmbientePosix's pre-flight checks in a real directory: each says yes
// exactly when the operation it stands for then works (opening the result log
// for appending; the save that replaces a master file), gives the step that
// stops it, and changes nothing in the directory.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apoio/disco.hpp"
#include "platform/ambiente_posix.hpp"

namespace crediario {
namespace {

namespace fs = std::filesystem;

using apoio::gravar;
using apoio::ler;

struct pasta_temporaria : apoio::pasta_temporaria {
  pasta_temporaria() : apoio::pasta_temporaria("preparo") {}
};

// Every path below the folder with what it is: a file's bytes, a link's
// target, a directory or another kind of file.
std::map<std::string, std::string> retrato(const fs::path& raiz) {
  std::map<std::string, std::string> r;
  for (auto it = fs::recursive_directory_iterator(raiz); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path p = it->path();
    const std::string nome = fs::relative(p, raiz).string();
    if (fs::is_symlink(p)) {
      r[nome] = "link " + fs::read_symlink(p).string();
    } else if (fs::is_directory(p)) {
      r[nome] = "diretorio";
    } else if (fs::is_regular_file(p)) {
      r[nome] = "arquivo " + ler(p);
    } else {
      r[nome] = "outro";
    }
  }
  return r;
}

struct caso {
  const char* nome;
  std::function<void(pasta_temporaria&)> preparar;
  const char* arquivo;  // in the folder
  int erro;             // 0: the check passes
  Etapa etapa;
};

std::ostream& operator<<(std::ostream& os, const caso& c) {
  return os << c.nome;
}

// A hang on a FIFO would stop the whole suite: the alarm ends it instead.
class PreparoPosix : public ::testing::Test {
 protected:
  void SetUp() override { ::alarm(30); }
  void TearDown() override { ::alarm(0); }
};

TEST_F(PreparoPosix, AnexoDizSeORegistroDeResultadosAbre) {
  auto arquivo = [](const char* n, const char* conteudo) {
    return [=](pasta_temporaria& p) { gravar(p / n, conteudo); };
  };
  auto link = [](const char* alvo, const char* n) {
    return [=](pasta_temporaria& p) { fs::create_symlink(alvo, p / n); };
  };
  const std::vector<caso> casos = {
      {"existente", arquivo("log.txt", "antes\n"), "log.txt", 0, Etapa::nenhuma},
      {"ausente, num diretorio que existe", [](pasta_temporaria&) {}, "log.txt", 0, Etapa::nenhuma},
      {"num diretorio que nao existe", [](pasta_temporaria&) {}, "nao/log.txt", ENOENT,
       Etapa::abrir},
      {"diretorio", [](pasta_temporaria& p) { fs::create_directory(p / "log.txt"); }, "log.txt",
       EISDIR, Etapa::abrir},
      {"fifo", [](pasta_temporaria& p) { ASSERT_EQ(::mkfifo((p / "log.txt").c_str(), 0644), 0); },
       "log.txt", EINVAL, Etapa::abrir},
      {"link para um arquivo",
       [](pasta_temporaria& p) {
         gravar(p / "alvo.txt", "x");
         fs::create_symlink("alvo.txt", p / "log.txt");
       },
       "log.txt", 0, Etapa::nenhuma},
      {"link quebrado", link("nao_existe.txt", "log.txt"), "log.txt", EEXIST, Etapa::abrir},
  };
  for (const caso& c : casos) {
    pasta_temporaria pasta;
    c.preparar(pasta);
    AmbientePosix amb;
    const auto antes = retrato(pasta.caminho);
    const Status s = amb.verificar_anexo(pasta / c.arquivo);
    EXPECT_EQ(s.erro, c.erro) << c;
    EXPECT_EQ(s.etapa, c.etapa) << c;
    EXPECT_EQ(retrato(pasta.caminho), antes) << c;
    // What the run then meets.
    std::unique_ptr<Anexo> anexo;
    bool criado = false;
    EXPECT_EQ(amb.abrir_anexo(pasta / c.arquivo, anexo, criado).ok(), s.ok()) << c;
  }
}

TEST_F(PreparoPosix, GravacaoDizSeOSalvamentoSubstituiOArquivo) {
  auto arquivo = [](const char* n) {
    return [=](pasta_temporaria& p) { gravar(p / n, "antigo\n"); };
  };
  auto diretorio = [](const char* n) {
    return [=](pasta_temporaria& p) {
      gravar(p / "m.txt", "antigo\n");
      fs::create_directories(p / n);
    };
  };
  const std::vector<caso> casos = {
      {"ausente", [](pasta_temporaria&) {}, "m.txt", 0, Etapa::nenhuma},
      {"arquivo comum", arquivo("m.txt"), "m.txt", 0, Etapa::nenhuma},
      {"alvo que e um diretorio", [](pasta_temporaria& p) { fs::create_directory(p / "m.txt"); },
       "m.txt", EISDIR, Etapa::abrir},
      {"temporario que e um diretorio", diretorio("m.txt.tmp"), "m.txt", EISDIR, Etapa::remover},
      {"temporario deixado por uma queda",
       [](pasta_temporaria& p) {
         gravar(p / "m.txt", "antigo\n");
         gravar(p / "m.txt.tmp", "meio");
       },
       "m.txt", 0, Etapa::nenhuma},
      {"temporario que e um link",
       [](pasta_temporaria& p) {
         gravar(p / "m.txt", "antigo\n");
         fs::create_symlink("nao_existe", p / "m.txt.tmp");
       },
       "m.txt", 0, Etapa::nenhuma},
      // A link is saved at its target: the temporary that counts is the
      // target's, not the link's.
      {"link: temporario do alvo que e um diretorio",
       [](pasta_temporaria& p) {
         fs::create_directory(p / "dados");
         gravar(p / "dados/m.txt", "antigo\n");
         fs::create_directory(p / "dados/m.txt.tmp");
         fs::create_symlink("dados/m.txt", p / "m.txt");
       },
       "m.txt", EISDIR, Etapa::remover},
      {"link: diretorio ao lado do link nao conta",
       [](pasta_temporaria& p) {
         fs::create_directory(p / "dados");
         gravar(p / "dados/m.txt", "antigo\n");
         fs::create_directory(p / "m.txt.tmp");
         fs::create_symlink("dados/m.txt", p / "m.txt");
       },
       "m.txt", 0, Etapa::nenhuma},
      {"link quebrado", [](pasta_temporaria& p) { fs::create_symlink("nao_existe", p / "m.txt"); },
       "m.txt", ENOENT, Etapa::abrir},
      {"diretorio que nao existe", [](pasta_temporaria&) {}, "nao/m.txt", ENOENT, Etapa::renomear},
  };
  for (const caso& c : casos) {
    pasta_temporaria pasta;
    c.preparar(pasta);
    AmbientePosix amb;
    const auto antes = retrato(pasta.caminho);
    const Status s = amb.verificar_gravacao(pasta / c.arquivo);
    EXPECT_EQ(s.erro, c.erro) << c;
    EXPECT_EQ(s.etapa, c.etapa) << c;
    EXPECT_EQ(retrato(pasta.caminho), antes) << c;
    // What the save then meets.
    std::unique_ptr<Gravacao> gravacao;
    Status salvo = amb.iniciar_gravacao(pasta / c.arquivo, gravacao);
    if (salvo.ok()) salvo = gravacao->escrever("novo\n");
    if (salvo.ok()) salvo = gravacao->concluir();
    EXPECT_EQ(salvo.ok(), s.ok()) << c;
  }
}

}  // namespace
}  // namespace crediario
