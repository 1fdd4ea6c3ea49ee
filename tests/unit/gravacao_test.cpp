// The save of a master file within a run, in a real directory: the
// temporary written and synced at its conclusion, the rename at the commit.
// A failure injected at each system call of the save and its commit leaves
// the old file whole and, after the undo, nothing else (or, past the commit,
// the new file whole once the next start recovers); links, directories and
// stale temporaries; a save given up or undone; and a whole run saving onto
// a full file system.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "apoio/chamadas_com_falha.hpp"
#include "apoio/disco.hpp"
#include "armazem/ambiente.hpp"
#include "driver/operacao.hpp"
#include "platform/chamadas.hpp"
#include "platform/processo.hpp"
#include "records/arquivos.hpp"

namespace crediario {
namespace {

namespace fs = std::filesystem;

using apoio::gravar;
using apoio::ler;

const std::string mestre = arquivo_clientes;
using apoio::chamadas_com_falha;

unsigned modo_de(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Content large enough to take several writes, each of them cut short.
std::string conteudo_grande(char marca) {
  std::string s;
  for (int i = 0; s.size() < 2'500'000; ++i) s += marca + std::to_string(i) + "\n";
  return s;
}

// A run's environment in the working directory, its lock taken and the
// master read (when it is there) as a run reads it before its journal.
struct execucao {
  explicit execucao(Chamadas& c = chamadas_do_sistema()) : amb(c, processo, 1) {}
  Status comecar() {
    Status s = amb.travar();
    std::string lido;
    if (s.ok() && fs::is_regular_file(mestre)) s = amb.ler_arquivo(mestre, lido);
    if (s.ok()) s = amb.iniciar_transacao();
    return s;
  }
  ProcessoMemoria processo;
  Ambiente amb;
};

// A save as the writers make it: start, pieces of 64 KiB, conclude.
Status gravar_mestre(Ambiente& amb, const std::string& conteudo) {
  std::unique_ptr<Gravacao> g;
  if (Status s = amb.iniciar_gravacao(mestre, g); !s.ok()) return s;
  for (std::size_t i = 0; i < conteudo.size(); i += 65536) {
    if (Status s = g->escrever(std::string_view(conteudo).substr(i, 65536)); !s.ok()) return s;
  }
  return g->concluir();
}

// The save and the commit; on a failure before the commit, the undo.
Status salvar(execucao& e, const std::string& conteudo) {
  Status s = gravar_mestre(e.amb, conteudo);
  bool confirmado = false;
  if (s.ok()) s = e.amb.confirmar(confirmado);
  if (!s.ok() && !confirmado) {
    EXPECT_TRUE(e.amb.desfazer().ok());
  }
  return s;
}

std::set<std::string> nomes_aqui() {
  std::set<std::string> s;
  for (const auto& e : fs::directory_iterator(".")) s.insert(e.path().filename());
  return s;
}

class GravacaoNaPasta : public ::testing::Test {
 protected:
  apoio::pasta_atual pasta{"gravacao"};
};

// Two states only are allowed after each failure: ANTES (the old file whole,
// with its permission bits, and nothing else) while the commit had not
// happened, once the run is undone; DEPOIS (the new file whole, with the
// same bits, and nothing else) when the failure came after the commit, once
// the next start has recovered, or when the save could go on without the
// call.
TEST_F(GravacaoNaPasta, FalhaEmCadaChamadaDeixaOArquivoAntigoOuONovoInteiro) {
  const std::string antigo = conteudo_grande('a'), novo = conteudo_grande('n');
  auto preparar = [&] {
    for (const std::string& n : nomes_aqui()) fs::remove_all(n);
    gravar(mestre, antigo);
    ::chmod(mestre.c_str(), 0640);
  };
  std::vector<std::string> sequencia;
  {
    preparar();
    chamadas_com_falha c;
    execucao e(c);
    ASSERT_TRUE(e.comecar().ok());
    c.armado = true;
    ASSERT_TRUE(salvar(e, novo).ok());
    c.armado = false;
    ASSERT_TRUE(ler(mestre) == novo) << "the save without failures";
    sequencia = c.feitas;
  }
  ASSERT_GT(std::count(sequencia.begin(), sequencia.end(), "escrever"), 3);
  ASSERT_NE(std::find(sequencia.begin(), sequencia.end(), "renomear"), sequencia.end());

  std::map<std::string, int> seguiram;  // calls whose failure the save went on after
  for (std::size_t i = 0; i < sequencia.size(); ++i) {
    const std::string caso = std::to_string(i) + ": " + sequencia[i];
    preparar();
    chamadas_com_falha c;
    c.falhar_na = i;
    c.erro = sequencia[i] == "escrever" ? ENOSPC : EIO;
    bool confirmado = false;
    Status s;
    {
      execucao e(c);
      ASSERT_TRUE(e.comecar().ok()) << caso;
      c.armado = true;
      s = gravar_mestre(e.amb, novo);
      if (s.ok()) s = e.amb.confirmar(confirmado);
      c.armado = false;
      if (!s.ok() && !confirmado) {
        EXPECT_TRUE(ler(mestre) == antigo) << caso << ": ANTES expected before the commit";
        ASSERT_TRUE(e.amb.desfazer().ok()) << caso;
      }
    }
    if (s.ok()) {
      ++seguiram[sequencia[i]];
    } else {
      EXPECT_EQ(s.erro, c.erro) << caso;
    }
    if (confirmado) {
      // Past the commit: the next start finishes the run.
      execucao proxima;
      ASSERT_TRUE(proxima.amb.travar().ok()) << caso;
      resultado_recuperacao r;
      ASSERT_TRUE(proxima.amb.recuperar(r).ok()) << caso;
      EXPECT_TRUE(r.feito == recuperacao::nenhuma || r.feito == recuperacao::concluida)
          << caso << ": DEPOIS expected, and the recovery did " << static_cast<int>(r.feito);
    }
    const bool depois = confirmado || s.ok();
    const char* estado = depois ? "DEPOIS" : "ANTES";
    EXPECT_TRUE(ler(mestre) == (depois ? novo : antigo))
        << caso << ": " << estado << " expected, the file holds " << ler(mestre).size() << " bytes";
    EXPECT_EQ(modo_de(mestre), 0640u) << caso << ": " << estado << " expected";
    EXPECT_EQ(nomes_aqui(), std::set<std::string>{mestre}) << caso << ": " << estado << " expected";
  }
  // Only the closes whose failure cannot lose anything (the directory
  // synced before the commit, the journal as it is removed) let the save go
  // on.
  for (const auto& [chamada, n] : seguiram) {
    EXPECT_EQ(chamada, "fechar") << n << " failures the save went on after";
  }
}

TEST_F(GravacaoNaPasta, SemFalhaOConteudoNovoFicaComOsBitsDoAntigo) {
  struct caso {
    const char* nome;
    std::optional<unsigned> modo_antigo;
    unsigned esperado;
  };
  const std::vector<caso> casos = {
      {"leitura e escrita do dono", 0600, 0600},
      {"so leitura", 0444, 0444},
      {"grupo", 0664, 0664},
      {"arquivo novo segue a umask", std::nullopt, 0644},
  };
  const mode_t umask_antiga = ::umask(022);
  for (const caso& c : casos) {
    for (const std::string& n : nomes_aqui()) fs::remove_all(n);
    if (c.modo_antigo) {
      gravar(mestre, "antigo\n");
      ::chmod(mestre.c_str(), *c.modo_antigo);
    }
    execucao e;
    ASSERT_TRUE(e.comecar().ok()) << c.nome;
    EXPECT_TRUE(salvar(e, "novo\n").ok()) << c.nome;
    EXPECT_EQ(ler(mestre), "novo\n") << c.nome;
    EXPECT_EQ(modo_de(mestre), c.esperado) << c.nome;
    EXPECT_EQ(nomes_aqui(), std::set<std::string>{mestre}) << c.nome;
  }
  ::umask(umask_antiga);
}

TEST_F(GravacaoNaPasta, ConteudoVazioDaArquivoDeZeroBytes) {
  gravar(mestre, "antigo\n");
  execucao e;
  ASSERT_TRUE(e.comecar().ok());
  ASSERT_TRUE(salvar(e, "").ok());
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(mestre)));
  EXPECT_EQ(fs::file_size(mestre), 0u);
}

// A master that is a link is saved at the file the link leads to (followed
// to its end): every link stays as it was, the file at the end holds the new
// bytes, and no temporary is left anywhere.
TEST_F(GravacaoNaPasta, LinkSimbolicoESubstituidoNoArquivoApontado) {
  apoio::pasta_temporaria fora("gravacao_fora");
  struct caso {
    const char* nome;
    std::map<std::string, std::string> links;  // name -> target, in the working directory
    std::string alvo;                          // the file at the end
  };
  const std::vector<caso> casos = {
      {"link para um arquivo numa pasta", {{mestre, "real/alvo.txt"}}, "real/alvo.txt"},
      {"cadeia de links", {{mestre, "elo.txt"}, {"elo.txt", "real/alvo.txt"}}, "real/alvo.txt"},
      {"link relativo dentro da pasta apontada",
       {{mestre, "real/elo.txt"}, {"real/elo.txt", "alvo.txt"}},
       "real/alvo.txt"},
      {"link absoluto para fora", {{mestre, fora / "alvo.txt"}}, fora / "alvo.txt"},
  };
  for (const caso& c : casos) {
    for (const std::string& n : nomes_aqui()) fs::remove_all(n);
    fs::remove_all(fora / "alvo.txt");
    fs::create_directory("real");
    gravar(c.alvo, "antigo\n");
    for (const auto& [nome, alvo] : c.links) fs::create_symlink(alvo, nome);
    const apoio::imagem antes = apoio::retratar_como_esta(".");
    execucao e;
    ASSERT_TRUE(e.comecar().ok()) << c.nome;
    ASSERT_TRUE(salvar(e, "novo\n").ok()) << c.nome;
    EXPECT_EQ(ler(c.alvo), "novo\n") << c.nome;
    apoio::imagem esperado = antes;
    if (esperado.count(c.alvo) != 0) esperado[c.alvo] = "novo\n";
    EXPECT_EQ(apoio::retratar_como_esta("."), esperado) << c.nome;
    EXPECT_EQ(fora.nomes().size(), c.alvo.find(fora.caminho.string()) == 0 ? 1u : 0u) << c.nome;
  }
}

TEST_F(GravacaoNaPasta, AlvoQueNaoEArquivoRegularNuncaESubstituido) {
  struct caso {
    const char* nome;
    std::function<void()> preparar;
    int erro;
  };
  const std::vector<caso> casos = {
      {"diretorio",
       [] {
         fs::create_directory(mestre);
         gravar(mestre + "/dentro", "x");
       },
       EISDIR},
      {"link para diretorio",
       [] {
         fs::create_directory("d");
         fs::create_directory_symlink("d", mestre);
       },
       EISDIR},
      {"fifo", [] { ASSERT_EQ(::mkfifo(mestre.c_str(), 0644), 0); }, EINVAL},
      {"link quebrado", [] { fs::create_symlink("nao_existe", mestre); }, ENOENT},
  };
  for (const caso& c : casos) {
    for (const std::string& n : nomes_aqui()) fs::remove_all(n);
    c.preparar();
    const apoio::imagem antes = apoio::retratar_como_esta(".");
    execucao e;
    ASSERT_TRUE(e.comecar().ok()) << c.nome;
    const Status s = salvar(e, "novo\n");
    EXPECT_EQ(s.erro, c.erro) << c.nome;
    EXPECT_EQ(s.etapa, Etapa::abrir) << c.nome;
    EXPECT_EQ(apoio::retratar_como_esta("."), antes) << c.nome;
  }
}

TEST_F(GravacaoNaPasta, TemporarioDeUmaGravacaoInterrompida) {
  struct caso {
    const char* nome;
    std::function<void()> temporario;
    bool salva;
  };
  const std::vector<caso> casos = {
      {"arquivo pela metade",
       [] { gravar(mestre + ".tmp", "pedaco de uma gravacao que nao term"); }, true},
      {"link", [] { fs::create_symlink(mestre, mestre + ".tmp"); }, true},
      // Only a file is ever taken for a stale temporary; a directory stops the save.
      {"diretorio", [] { fs::create_directory(mestre + ".tmp"); }, false},
  };
  for (const caso& c : casos) {
    for (const std::string& n : nomes_aqui()) fs::remove_all(n);
    gravar(mestre, "antigo\n");
    c.temporario();
    execucao e;
    ASSERT_TRUE(e.comecar().ok()) << c.nome;
    const Status s = salvar(e, "novo\n");
    EXPECT_EQ(s.ok(), c.salva) << c.nome;
    EXPECT_EQ(ler(mestre), c.salva ? "novo\n" : "antigo\n") << c.nome;
    if (c.salva) {
      EXPECT_EQ(nomes_aqui(), std::set<std::string>{mestre}) << c.nome;
    } else {
      EXPECT_EQ(s.etapa, Etapa::remover) << c.nome;
      EXPECT_TRUE(fs::is_directory(mestre + ".tmp")) << c.nome;
    }
  }
}

// Nothing is visible under the master's name before the commit: a save
// given up before its conclusion removes its temporary at once, one
// concluded is removed by the undo, and either way the old file is whole.
TEST_F(GravacaoNaPasta, AbandonadaOuDesfeitaNaoDeixaNada) {
  for (const bool concluida : {false, true}) {
    const char* caso = concluida ? "concluida e desfeita" : "abandonada sem concluir";
    for (const std::string& n : nomes_aqui()) fs::remove_all(n);
    gravar(mestre, "antigo\n");
    execucao e;
    ASSERT_TRUE(e.comecar().ok()) << caso;
    {
      std::unique_ptr<Gravacao> g;
      ASSERT_TRUE(e.amb.iniciar_gravacao(mestre, g).ok()) << caso;
      ASSERT_TRUE(g->escrever(conteudo_grande('n')).ok()) << caso;
      if (concluida) {
        ASSERT_TRUE(g->concluir().ok()) << caso;
      }
    }
    EXPECT_EQ(ler(mestre), "antigo\n") << caso;
    EXPECT_EQ(fs::exists(mestre + ".tmp"), concluida) << caso;
    ASSERT_TRUE(e.amb.desfazer().ok()) << caso;
    EXPECT_EQ(ler(mestre), "antigo\n") << caso;
    EXPECT_EQ(nomes_aqui(), std::set<std::string>{mestre}) << caso;
  }
}

TEST_F(GravacaoNaPasta, DiretorioQueNaoSeSincronizaNaoDesfazARenomeacao) {
  // EINVAL from fsync on a directory: the file system cannot sync one.
  class sem_sync_de_diretorio : public ChamadasRepassadas {
   public:
    sem_sync_de_diretorio() : ChamadasRepassadas(chamadas_do_sistema()) {}
    Feito sincronizar(int fd) override {
      info_arquivo info;
      if (ChamadasRepassadas::estado(fd, info).ok() && info.tipo == tipo_arquivo::diretorio) {
        ++recusadas;
        return Erro{EINVAL};
      }
      return ChamadasRepassadas::sincronizar(fd);
    }
    int recusadas = 0;
  } chamadas;
  gravar(mestre, "antigo\n");
  execucao e(chamadas);
  ASSERT_TRUE(e.comecar().ok());
  EXPECT_TRUE(salvar(e, "novo\n").ok());
  EXPECT_GT(chamadas.recusadas, 0);
  EXPECT_EQ(ler(mestre), "novo\n");
  EXPECT_EQ(nomes_aqui(), std::set<std::string>{mestre});
}

// Whole runs in a working directory on a small tmpfs, filled up so that the
// run finds no room at all, or room for its journal but not for the new
// client file. Either way every file ends exactly as it was before the run
// (the only allowed state: the run cannot complete), with status 1 and no
// journal or temporary left. Needs a mount namespace of its own (root), so
// that the mounts are gone with the process.
TEST(GravacaoEmDiscoCheio, AExecucaoQueNaoCabeNaoMudaNada) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  if (::unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no mount namespace here: " << errno;
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "cannot make the mounts private: " << errno;
  }
  // Written as the loaders accept it, not as the writers would write it, so
  // that a save that went through would show. The first client is billed on
  // day 10; the others make the client file larger than the room left.
  std::string clientes =
      "Ana Souza\n12345678901\n05/03/1980\n2000\nRua A\n3333\nana@x.com\n350.5\n10\n"
      "1234567890\n01/02/2020\n01/02/2022\n";
  std::vector<std::string> faturas = {"12345678901.txt"};
  for (int i = 0; i < 200; ++i) {
    const std::string cpf = std::to_string(20000000000LL + i);
    clientes += "Cliente " + std::to_string(i) + "\n" + cpf +
                "\n1/1/1970\n3000.00\nRua Longa de Numero " + std::to_string(i) +
                "\n5555\nc@x.com\n0.00\n3\n1650963073\n1/1/2020\n1/1/2022\n";
    faturas.push_back(cpf + ".txt");
  }
  const std::string script = "*10/03/2021\n-Cadastrar Loja\nLoja B\n222\n^\n";

  struct caso {
    const char* nome;
    int paginas_livres;  // 4 KiB pages left free
    std::string console;
  };
  const std::vector<caso> casos = {
      {"disco cheio", 0, "***ERRO***\nDiario da execucao nao foi criado!"},
      {"cabe o diario, nao o arquivo de clientes", 3,
       "\n10/03/2021\n\n FIM DO EXPEDIENTE\n\nFIM DE OPERACOES\n"
       "***ERRO***\nArquivo de clientes nao foi gravado!"
       "***ERRO***\nExecucao desfeita: nenhum arquivo foi alterado"},
  };
  for (const caso& c : casos) {
    apoio::pasta_temporaria pasta("gravacao");
    if (::mount("tmpfs", pasta.caminho.c_str(), "tmpfs", 0, "size=512k") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs: " << errno;
    }
    struct desmontar {
      const fs::path& ponto;
      ~desmontar() { ::umount2(ponto.c_str(), MNT_DETACH); }
    } desmontagem{pasta.caminho};
    gravar(pasta / arquivo_entrada, script);
    gravar(pasta / arquivo_saida, "\nFIM DE OPERACOES");
    gravar(pasta / arquivo_lojas, "Loja A\n111\n\n");
    gravar(pasta / arquivo_ex_clientes, "");
    gravar(pasta / arquivo_pcf, "");
    gravar(pasta / arquivo_clientes, clientes);
    for (const std::string& f : faturas) gravar(pasta / f, "");
    gravar(pasta / "12345678901.txt", "\nFATURA MENSAL\n10/01/2021\n");
    {
      std::ofstream enchimento(pasta / "enchimento", std::ios::binary);
      const std::string bloco(4096, 'x');
      while (enchimento.write(bloco.data(), bloco.size()) && enchimento.flush()) {
      }
    }
    const auto cheio = fs::file_size(pasta / "enchimento") / 4096 * 4096;
    fs::resize_file(pasta / "enchimento", cheio - 4096u * static_cast<unsigned>(c.paginas_livres));
    const apoio::imagem antes = apoio::retratar_como_esta(pasta.caminho);

    const fs::path de_volta = fs::current_path();
    fs::current_path(pasta.caminho);
    ProcessoMemoria processo;
    int status = 0;
    {
      Ambiente amb(chamadas_do_sistema(), processo, 1);
      status = open_arquivos(amb);
    }
    fs::current_path(de_volta);

    EXPECT_EQ(status, 1) << c.nome << "\n" << processo.saida_diagnostico;
    EXPECT_EQ(processo.saida_console, c.console) << c.nome;
    const apoio::imagem depois = apoio::retratar_como_esta(pasta.caminho);
    EXPECT_TRUE(depois == antes) << c.nome << ": the directory is not as BEFORE the run"
                                 << apoio::diferencas(antes, depois);
  }
}

}  // namespace
}  // namespace crediario
