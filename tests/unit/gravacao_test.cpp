// The atomic replacement of a file by AmbientePosix, in a real directory: a
// failure injected at each system call of a save leaves the old file whole
// and no temporary behind; links, directories and stale temporaries; and a
// whole run saving onto a full file system.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "apoio/disco.hpp"
#include "driver/operacao.hpp"
#include "platform/ambiente_posix.hpp"

namespace crediario {
namespace {

namespace fs = std::filesystem;

enum class chamada {
  abrir,
  escrever,
  sincronizar,
  fechar,
  renomear,
  remover,
  estado,
  estado_link,
  mudar_modo
};

const char* nome_de(chamada c) {
  switch (c) {
    case chamada::abrir:
      return "abrir";
    case chamada::escrever:
      return "escrever";
    case chamada::sincronizar:
      return "sincronizar";
    case chamada::fechar:
      return "fechar";
    case chamada::renomear:
      return "renomear";
    case chamada::remover:
      return "remover";
    case chamada::estado:
      return "estado";
    case chamada::estado_link:
      return "estado_link";
    case chamada::mudar_modo:
      return "mudar_modo";
  }
  return "?";
}

// The kernel's calls, recorded in order, with writes cut short to at most
// `maximo_escrita` bytes, and one chosen call made to fail. A failing close
// still closes the descriptor, as Linux does.
class chamadas_com_falha : public Chamadas {
 public:
  std::vector<chamada> feitas;
  std::optional<std::size_t> falhar_na;  // index into feitas
  int erro = EIO;
  std::size_t maximo_escrita = 600 * 1024;

  int abrir(const char* caminho, int flags, mode_t modo) override {
    return falha(chamada::abrir) ? -1 : Chamadas::abrir(caminho, flags, modo);
  }
  ssize_t escrever(int fd, const void* origem, std::size_t n) override {
    return falha(chamada::escrever) ? -1
                                    : Chamadas::escrever(fd, origem, std::min(n, maximo_escrita));
  }
  int sincronizar(int fd) override {
    return falha(chamada::sincronizar) ? -1 : Chamadas::sincronizar(fd);
  }
  int fechar(int fd) override {
    const bool f = falha(chamada::fechar);
    const int r = Chamadas::fechar(fd);
    if (f) errno = erro;
    return f ? -1 : r;
  }
  int renomear(const char* de, const char* para) override {
    return falha(chamada::renomear) ? -1 : Chamadas::renomear(de, para);
  }
  int remover(const char* caminho) override {
    return falha(chamada::remover) ? -1 : Chamadas::remover(caminho);
  }
  int estado(int fd, struct stat* st) override {
    return falha(chamada::estado) ? -1 : Chamadas::estado(fd, st);
  }
  int estado_link(const char* caminho, struct stat* st) override {
    return falha(chamada::estado_link) ? -1 : Chamadas::estado_link(caminho, st);
  }
  int mudar_modo(int fd, mode_t modo) override {
    return falha(chamada::mudar_modo) ? -1 : Chamadas::mudar_modo(fd, modo);
  }

 private:
  bool falha(chamada c) {
    feitas.push_back(c);
    if (falhar_na && *falhar_na == feitas.size() - 1) {
      errno = erro;
      return true;
    }
    return false;
  }
};

using apoio::gravar;
using apoio::ler;

// A temporary folder named after this test file.
struct pasta_temporaria : apoio::pasta_temporaria {
  pasta_temporaria() : apoio::pasta_temporaria("gravacao") {}
};

mode_t modo_de(const fs::path& p) {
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

// A whole save as the writers do it: start, pieces of 64 KiB, conclude.
Status salvar(Ambiente& amb, const fs::path& alvo, const std::string& conteudo) {
  std::unique_ptr<Gravacao> g;
  if (Status s = amb.iniciar_gravacao(alvo, g); !s.ok()) return s;
  for (std::size_t i = 0; i < conteudo.size(); i += 65536) {
    if (Status s = g->escrever(std::string_view(conteudo).substr(i, 65536)); !s.ok()) return s;
  }
  return g->concluir();
}

TEST(Gravacao, FalhaEmCadaChamadaDeixaOArquivoAntigoInteiro) {
  const std::string antigo = conteudo_grande('a'), novo = conteudo_grande('n');
  std::vector<chamada> sequencia;
  {
    pasta_temporaria pasta;
    gravar(pasta / "arquivo.txt", antigo);
    chamadas_com_falha c;
    AmbientePosix amb(c);
    ASSERT_TRUE(salvar(amb, pasta / "arquivo.txt", novo).ok());
    ASSERT_EQ(ler(pasta / "arquivo.txt"), novo);
    sequencia = c.feitas;
  }
  std::size_t rename = 0;
  while (rename < sequencia.size() && sequencia[rename] != chamada::renomear) ++rename;
  ASSERT_LT(rename, sequencia.size());
  ASSERT_GT(std::count(sequencia.begin(), sequencia.end(), chamada::escrever), 3);

  for (std::size_t i = 0; i < sequencia.size(); ++i) {
    const std::string caso = std::to_string(i) + ": " + nome_de(sequencia[i]);
    pasta_temporaria pasta;
    gravar(pasta / "arquivo.txt", antigo);
    ::chmod((pasta / "arquivo.txt").c_str(), 0640);
    chamadas_com_falha c;
    c.falhar_na = i;
    c.erro = sequencia[i] == chamada::escrever ? ENOSPC : EIO;
    AmbientePosix amb(c);
    Status s = salvar(amb, pasta / "arquivo.txt", novo);
    EXPECT_FALSE(s.ok()) << caso;
    EXPECT_EQ(s.erro, c.erro) << caso;
    // Up to the rename the old file is the file; after it (the directory's
    // sync) the new one is, and durability is what failed.
    EXPECT_EQ(ler(pasta / "arquivo.txt") == (i <= rename ? antigo : novo), true) << caso;
    EXPECT_EQ(modo_de(pasta / "arquivo.txt"), 0640u) << caso;
    EXPECT_EQ(pasta.nomes(), std::set<std::string>{"arquivo.txt"}) << caso;
  }
}

TEST(Gravacao, SemFalhaOConteudoNovoFicaComOsBitsDoAntigo) {
  struct caso {
    const char* nome;
    std::optional<mode_t> modo_antigo;
    mode_t esperado;
  };
  const std::vector<caso> casos = {
      {"leitura e escrita do dono", 0600, 0600},
      {"so leitura", 0444, 0444},
      {"grupo", 0664, 0664},
      {"arquivo novo segue a umask", std::nullopt, 0644},
  };
  const mode_t umask_antiga = ::umask(022);
  for (const caso& c : casos) {
    pasta_temporaria pasta;
    if (c.modo_antigo) {
      gravar(pasta / "arquivo.txt", "antigo\n");
      ::chmod((pasta / "arquivo.txt").c_str(), *c.modo_antigo);
    }
    AmbientePosix amb;
    EXPECT_TRUE(salvar(amb, pasta / "arquivo.txt", "novo\n").ok()) << c.nome;
    EXPECT_EQ(ler(pasta / "arquivo.txt"), "novo\n") << c.nome;
    EXPECT_EQ(modo_de(pasta / "arquivo.txt"), c.esperado) << c.nome;
    EXPECT_EQ(pasta.nomes(), std::set<std::string>{"arquivo.txt"}) << c.nome;
  }
  ::umask(umask_antiga);
}

TEST(Gravacao, ConteudoVazioDaArquivoDeZeroBytes) {
  pasta_temporaria pasta;
  gravar(pasta / "arquivo.txt", "antigo\n");
  AmbientePosix amb;
  ASSERT_TRUE(salvar(amb, pasta / "arquivo.txt", "").ok());
  EXPECT_TRUE(fs::is_regular_file(pasta / "arquivo.txt"));
  EXPECT_EQ(fs::file_size(pasta / "arquivo.txt"), 0u);
}

TEST(Gravacao, LinkSimbolicoESubstituidoNoArquivoApontado) {
  pasta_temporaria pasta;
  fs::create_directory(pasta / "real");
  gravar(pasta / "real/alvo.txt", "antigo\n");
  fs::create_symlink("real/alvo.txt", pasta / "arquivo.txt");
  AmbientePosix amb;
  ASSERT_TRUE(salvar(amb, pasta / "arquivo.txt", "novo\n").ok());
  EXPECT_TRUE(fs::is_symlink(pasta / "arquivo.txt"));
  EXPECT_EQ(fs::read_symlink(pasta / "arquivo.txt"), "real/alvo.txt");
  EXPECT_EQ(ler(pasta / "real/alvo.txt"), "novo\n");
  EXPECT_EQ(pasta.nomes(), (std::set<std::string>{"arquivo.txt", "real"}));
  EXPECT_EQ(pasta.nomes("real"), std::set<std::string>{"alvo.txt"});
}

TEST(Gravacao, AlvoQueNaoEArquivoRegularNuncaESubstituido) {
  struct caso {
    const char* nome;
    void (*preparar)(const pasta_temporaria&);
  };
  const std::vector<caso> casos = {
      {"diretorio",
       [](const pasta_temporaria& p) {
         fs::create_directory(p / "arquivo.txt");
         gravar(p / "arquivo.txt/dentro", "x");
       }},
      {"link para diretorio",
       [](const pasta_temporaria& p) {
         fs::create_directory(p / "d");
         fs::create_directory_symlink("d", p / "arquivo.txt");
       }},
      {"fifo", [](const pasta_temporaria& p) { ::mkfifo((p / "arquivo.txt").c_str(), 0644); }},
      {"link quebrado",
       [](const pasta_temporaria& p) { fs::create_symlink("nao_existe", p / "arquivo.txt"); }},
  };
  for (const caso& c : casos) {
    pasta_temporaria pasta;
    c.preparar(pasta);
    const auto antes = pasta.nomes();
    const auto tipo = fs::symlink_status(pasta / "arquivo.txt").type();
    AmbientePosix amb;
    EXPECT_FALSE(salvar(amb, pasta / "arquivo.txt", "novo\n").ok()) << c.nome;
    EXPECT_EQ(pasta.nomes(), antes) << c.nome;
    EXPECT_EQ(fs::symlink_status(pasta / "arquivo.txt").type(), tipo) << c.nome;
  }
}

TEST(Gravacao, TemporarioDeUmaGravacaoInterrompida) {
  {
    pasta_temporaria pasta;
    gravar(pasta / "arquivo.txt", "antigo\n");
    gravar(pasta / "arquivo.txt.tmp", "pedaco de uma gravacao que nao term");
    AmbientePosix amb;
    EXPECT_TRUE(salvar(amb, pasta / "arquivo.txt", "novo\n").ok());
    EXPECT_EQ(ler(pasta / "arquivo.txt"), "novo\n");
    EXPECT_EQ(pasta.nomes(), std::set<std::string>{"arquivo.txt"});
  }
  {
    // Only a file is ever taken for a stale temporary; a directory stops the save.
    pasta_temporaria pasta;
    gravar(pasta / "arquivo.txt", "antigo\n");
    fs::create_directory(pasta / "arquivo.txt.tmp");
    AmbientePosix amb;
    EXPECT_FALSE(salvar(amb, pasta / "arquivo.txt", "novo\n").ok());
    EXPECT_EQ(ler(pasta / "arquivo.txt"), "antigo\n");
    EXPECT_TRUE(fs::is_directory(pasta / "arquivo.txt.tmp"));
  }
}

TEST(Gravacao, AbandonadaSemConcluirNaoDeixaNada) {
  pasta_temporaria pasta;
  gravar(pasta / "arquivo.txt", "antigo\n");
  AmbientePosix amb;
  {
    std::unique_ptr<Gravacao> g;
    ASSERT_TRUE(amb.iniciar_gravacao(pasta / "arquivo.txt", g).ok());
    ASSERT_TRUE(g->escrever(conteudo_grande('n')).ok());
  }
  EXPECT_EQ(ler(pasta / "arquivo.txt"), "antigo\n");
  EXPECT_EQ(pasta.nomes(), std::set<std::string>{"arquivo.txt"});
}

TEST(Gravacao, DiretorioQueNaoSeSincronizaNaoDesfazARenomeacao) {
  // EINVAL from fsync on a directory: the file system cannot sync one.
  class sem_sync_de_diretorio : public Chamadas {
   public:
    int sincronizar(int fd) override {
      struct stat st {};
      if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EINVAL;
        return -1;
      }
      return Chamadas::sincronizar(fd);
    }
  } chamadas;
  pasta_temporaria pasta;
  gravar(pasta / "arquivo.txt", "antigo\n");
  AmbientePosix amb(chamadas);
  EXPECT_TRUE(salvar(amb, pasta / "arquivo.txt", "novo\n").ok());
  EXPECT_EQ(ler(pasta / "arquivo.txt"), "novo\n");
}

// Whole runs in a working directory on a small tmpfs, filled up so that the
// run finds no room at all, or room for its journal, the result log and the
// day's invoice but not for the new client file. Either way every file ends
// exactly as it was before the run (the only allowed state: the run cannot
// complete), with status 1 and no journal or temporary left. Needs a mount
// namespace of its own (root), so that the mounts are gone with the process.
TEST(GravacaoEmDiscoCheio, ARunQueNaoCabeNaoMudaNada) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  if (::unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no mount namespace here: " << errno;
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "cannot make the mounts private: " << errno;
  }
  // Written as the loaders accept it, not as the writers would write it, so
  // that a save that went through would show. The first client is billed on
  // day 10 (the two installments every run places on it); the others make
  // the client file larger than the room left.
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
  const std::string lojas = "Loja A\n111\n\n";
  const std::string fatura = "\nFATURA MENSAL\n10/01/2021\n";
  const std::string log = "\nFIM DE OPERACOES";
  const std::string script = "*10/03/2021\n-Cadastrar Loja\nLoja B\n222\n^\n";

  struct caso {
    const char* nome;
    int paginas_livres;  // 4 KiB pages left free
    std::string console;
  };
  const std::vector<caso> casos = {
      {"disco cheio", 0, "***ERRO***\nDiario da execucao nao foi criado!"},
      {"cabem as faturas, nao o arquivo de clientes", 3,
       "\n10/03/2021\n\n FIM DO EXPEDIENTE\n\nFIM DE OPERACOES\n"
       "***ERRO***\nArquivo de clientes nao foi gravado!"
       "***ERRO***\nExecucao desfeita: nenhum arquivo foi alterado"},
  };
  for (const caso& c : casos) {
    pasta_temporaria pasta;
    if (::mount("tmpfs", pasta.caminho.c_str(), "tmpfs", 0, "size=512k") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs: " << errno;
    }
    struct desmontar {
      const fs::path& ponto;
      ~desmontar() { ::umount2(ponto.c_str(), MNT_DETACH); }
    } desmontagem{pasta.caminho};
    gravar(pasta / "arquivo_entrada.txt", script);
    gravar(pasta / "arquivo_saida.txt", log);
    gravar(pasta / "arquivo_lojas.txt", lojas);
    gravar(pasta / "arquivo_ex_clientes.txt", "");
    gravar(pasta / "arquivo_pcf.txt", "");
    gravar(pasta / "arquivo_clientes.txt", clientes);
    for (const std::string& f : faturas) gravar(pasta / f, "");
    gravar(pasta / "12345678901.txt", fatura);
    {
      std::ofstream enchimento(pasta / "enchimento", std::ios::binary);
      const std::string bloco(4096, 'x');
      while (enchimento.write(bloco.data(), bloco.size()) && enchimento.flush()) {
      }
    }
    const auto cheio = fs::file_size(pasta / "enchimento") / 4096 * 4096;
    fs::resize_file(pasta / "enchimento", cheio - 4096u * static_cast<unsigned>(c.paginas_livres));
    std::map<std::string, std::string> antes;
    for (const std::string& n : pasta.nomes()) antes[n] = ler(pasta / n);

    const fs::path de_volta = fs::current_path();
    fs::current_path(pasta.caminho);
    char* texto_console = nullptr;
    std::size_t tamanho_console = 0;
    std::FILE* console = ::open_memstream(&texto_console, &tamanho_console);
    int status = 0;
    {
      AmbientePosix amb(chamadas_do_sistema(), console);
      status = open_arquivos(amb);
    }
    std::fclose(console);
    const std::string saida_console(texto_console, tamanho_console);
    std::free(texto_console);
    fs::current_path(de_volta);

    EXPECT_EQ(status, 1) << c.nome;
    EXPECT_EQ(saida_console, c.console) << c.nome;
    std::map<std::string, std::string> depois;
    for (const std::string& n : pasta.nomes()) depois[n] = ler(pasta / n);
    EXPECT_TRUE(depois == antes) << c.nome << ": the directory is not as before the run";
  }
}

}  // namespace
}  // namespace crediario
