// AmbientePosix's file operations other than the atomic save, in a real
// directory: what each does to a missing, an existing and a non-regular file
// (a directory, a FIFO: refused, never waited on), and the append that cuts a
// partial write back off.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "apoio/disco.hpp"
#include "platform/ambiente_posix.hpp"

namespace crediario {
namespace {

namespace fs = std::filesystem;

using apoio::gravar;
using apoio::ler;

// A temporary folder named after this test file.
struct pasta_temporaria : apoio::pasta_temporaria {
  pasta_temporaria() : apoio::pasta_temporaria("ambiente") {}
};

// A hang on a FIFO would stop the whole suite: the alarm ends the process
// instead, and the test fails.
class AmbientePosixTest : public ::testing::Test {
 protected:
  void SetUp() override { ::alarm(30); }
  void TearDown() override { ::alarm(0); }
  pasta_temporaria pasta;
  AmbientePosix amb;
};

TEST_F(AmbientePosixTest, LerArquivoDaOConteudoInteiro) {
  std::string grande;
  for (int i = 0; grande.size() < 300'000; ++i) grande += std::to_string(i) + "\n";
  const std::vector<std::string> conteudos = {"", "a", std::string("com\0nulo\r\n", 10), grande};
  for (const std::string& c : conteudos) {
    gravar(pasta / "f.txt", c);
    std::string lido = "lixo";
    ASSERT_TRUE(amb.ler_arquivo(pasta / "f.txt", lido).ok()) << c.size();
    EXPECT_EQ(lido, c) << c.size();
    EXPECT_TRUE(amb.testar_leitura(pasta / "f.txt").ok()) << c.size();
  }
  std::string lido;
  Status s = amb.ler_arquivo(pasta / "nao_existe.txt", lido);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.erro, ENOENT);
  EXPECT_FALSE(amb.testar_leitura(pasta / "nao_existe.txt").ok());
}

// Every operation that opens a file by name refuses a directory and a FIFO
// (with or without a reader waiting) and leaves it as it was.
TEST_F(AmbientePosixTest, DiretorioEFifoSaoRecusadosSemEspera) {
  struct operacao {
    const char* nome;
    std::function<Status(AmbientePosix&, const std::string&)> fazer;
  };
  const std::vector<operacao> operacoes = {
      {"ler_arquivo",
       [](AmbientePosix& a, const std::string& n) {
         std::string c;
         return a.ler_arquivo(n, c);
       }},
      {"testar_leitura",
       [](AmbientePosix& a, const std::string& n) { return a.testar_leitura(n); }},
      {"abrir_anexo",
       [](AmbientePosix& a, const std::string& n) {
         std::unique_ptr<Anexo> anexo;
         bool criado = true;
         Status s = a.abrir_anexo(n, anexo, criado);
         EXPECT_FALSE(criado) << n;
         return s;
       }},
      {"garantir_arquivo",
       [](AmbientePosix& a, const std::string& n) { return a.garantir_arquivo(n); }},
      {"criar_vazio", [](AmbientePosix& a, const std::string& n) { return a.criar_vazio(n); }},
      {"anexar", [](AmbientePosix& a, const std::string& n) { return a.anexar(n, "x\n"); }},
  };
  fs::create_directory(pasta / "dir");
  gravar(pasta / "dir/dentro", "x");
  ASSERT_EQ(::mkfifo((pasta / "fifo").c_str(), 0644), 0);
  for (const operacao& op : operacoes) {
    EXPECT_FALSE(op.fazer(amb, pasta / "dir").ok()) << op.nome;
    EXPECT_TRUE(fs::is_directory(pasta / "dir")) << op.nome;
    EXPECT_EQ(ler(pasta / "dir/dentro"), "x") << op.nome;
    EXPECT_FALSE(op.fazer(amb, pasta / "fifo").ok()) << op.nome;
    EXPECT_TRUE(fs::is_fifo(pasta / "fifo")) << op.nome;
  }
  // With a reader holding the FIFO open, a write-only open would succeed:
  // the type check still refuses it.
  const int leitor = ::open((pasta / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(leitor, 0);
  for (const operacao& op : operacoes) {
    EXPECT_FALSE(op.fazer(amb, pasta / "fifo").ok()) << op.nome << " com leitor";
  }
  char sobra[16];
  EXPECT_LE(::read(leitor, sobra, sizeof sobra), 0) << "nothing was written to the FIFO";
  ::close(leitor);
}

TEST_F(AmbientePosixTest, AbrirAnexoCriaOuContinuaNoFim) {
  gravar(pasta / "existe.txt", "antes\n");
  for (const char* nome : {"existe.txt", "novo.txt"}) {
    std::unique_ptr<Anexo> anexo;
    bool criado = false;
    ASSERT_TRUE(amb.abrir_anexo(pasta / nome, anexo, criado).ok()) << nome;
    EXPECT_EQ(criado, std::string(nome) == "novo.txt") << nome;
    ASSERT_TRUE(anexo->escrever("um\n").ok()) << nome;
    ASSERT_TRUE(anexo->escrever("dois\n").ok()) << nome;
    EXPECT_TRUE(anexo->fechar().ok()) << nome;
  }
  EXPECT_EQ(ler(pasta / "existe.txt"), "antes\num\ndois\n");
  EXPECT_EQ(ler(pasta / "novo.txt"), "um\ndois\n");
  EXPECT_TRUE(amb.remover(pasta / "novo.txt").ok());
  EXPECT_FALSE(fs::exists(pasta / "novo.txt"));
  EXPECT_FALSE(amb.remover(pasta / "novo.txt").ok());
}

TEST_F(AmbientePosixTest, GarantirMantemCadaByteECriarVazioEsvazia) {
  const std::string fatura = "\nFATURA MENSAL\n10/03/2010\n\nValor Do Mes:440.00\n";
  gravar(pasta / "f.txt", fatura);
  ASSERT_TRUE(amb.garantir_arquivo(pasta / "f.txt").ok());
  EXPECT_EQ(ler(pasta / "f.txt"), fatura);
  ASSERT_TRUE(amb.garantir_arquivo(pasta / "novo.txt").ok());
  EXPECT_TRUE(fs::is_regular_file(pasta / "novo.txt"));
  EXPECT_EQ(fs::file_size(pasta / "novo.txt"), 0u);

  ASSERT_TRUE(amb.criar_vazio(pasta / "f.txt").ok());
  EXPECT_EQ(fs::file_size(pasta / "f.txt"), 0u);
  ASSERT_TRUE(amb.criar_vazio(pasta / "outro.txt").ok());
  EXPECT_EQ(fs::file_size(pasta / "outro.txt"), 0u);
}

TEST_F(AmbientePosixTest, AnexarAcrescentaNoFim) {
  gravar(pasta / "f.txt", "antes\n");
  ASSERT_TRUE(amb.anexar(pasta / "f.txt", "bloco\n").ok());
  ASSERT_TRUE(amb.anexar(pasta / "novo.txt", "bloco\n").ok());
  EXPECT_EQ(ler(pasta / "f.txt"), "antes\nbloco\n");
  EXPECT_EQ(ler(pasta / "novo.txt"), "bloco\n");
}

// The first write takes part of the block, the next one fails: the append
// leaves the file with exactly its old bytes.
TEST(AnexarComFalha, EscritaParcialECortadaDeVolta) {
  class metade_e_falha : public Chamadas {
   public:
    int escritas = 0;
    ssize_t escrever(int fd, const void* origem, std::size_t n) override {
      if (++escritas == 1) return Chamadas::escrever(fd, origem, n / 2);
      errno = ENOSPC;
      return -1;
    }
  };
  struct caso {
    const char* nome;
    std::string antes;
  };
  for (const caso& c :
       std::vector<caso>{{"arquivo com faturas", "\nFATURA MENSAL\n"}, {"arquivo vazio", ""}}) {
    pasta_temporaria pasta;
    gravar(pasta / "f.txt", c.antes);
    metade_e_falha chamadas;
    AmbientePosix amb(chamadas);
    Status s = amb.anexar(pasta / "f.txt", "\nFATURA MENSAL\n10/03/2010\n\nValor Do Mes:1.00\n");
    EXPECT_FALSE(s.ok()) << c.nome;
    EXPECT_EQ(s.erro, ENOSPC) << c.nome;
    EXPECT_EQ(chamadas.escritas, 2) << c.nome;
    EXPECT_EQ(ler(pasta / "f.txt"), c.antes) << c.nome;
  }
}

}  // namespace
}  // namespace crediario
