// AmbientePosix's file operations other than the atomic save, in a real
// directory: what each does to a missing, an existing and a non-regular file
// (a directory, a FIFO: refused, never waited on), the append that cuts a
// partial write back off, and statement files that are links or files of
// the run (refused, nothing written anywhere).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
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

// The three statement-file operations, each as a Status of a name.
struct operacao_de_fatura {
  const char* nome;
  std::function<Status(AmbientePosix&, const std::string&)> fazer;
};
const std::vector<operacao_de_fatura>& operacoes_de_fatura() {
  static const std::vector<operacao_de_fatura> ops = {
      {"garantir_arquivo",
       [](AmbientePosix& a, const std::string& n) { return a.garantir_arquivo(n); }},
      {"criar_vazio", [](AmbientePosix& a, const std::string& n) { return a.criar_vazio(n); }},
      {"anexar", [](AmbientePosix& a,
                    const std::string& n) { return a.anexar(n, "\nFATURA MENSAL\n10/03/2010\n"); }},
  };
  return ops;
}

// A file of the run ("run.txt") and how the environment came to know it; the
// objects the run keeps open stay alive in `mantido`.
struct arquivo_da_execucao {
  const char* como;
  std::function<void(AmbientePosix&, const pasta_temporaria&, std::unique_ptr<Anexo>&,
                     std::unique_ptr<Gravacao>&)>
      conhecer;
};

// A statement file that is a symbolic or a hard link to a file of the run is
// refused by each operation at the open step, and the file keeps its bytes
// (the kind of each file of the run: read, tested, the result log opened or
// created, the save's temporary, a master file after its save).
TEST(FaturaSegura, LinkOuLinkFisicoParaArquivoDaExecucaoERecusado) {
  const std::string conteudo = "11111111111\n22222222222\n";
  const std::vector<arquivo_da_execucao> arquivos = {
      {"lido",
       [&](AmbientePosix& a, const pasta_temporaria& p, auto&, auto&) {
         gravar(p / "run.txt", conteudo);
         std::string c;
         ASSERT_TRUE(a.ler_arquivo(p / "run.txt", c).ok());
       }},
      {"testado",
       [&](AmbientePosix& a, const pasta_temporaria& p, auto&, auto&) {
         gravar(p / "run.txt", conteudo);
         ASSERT_TRUE(a.testar_leitura(p / "run.txt").ok());
       }},
      {"log existente",
       [&](AmbientePosix& a, const pasta_temporaria& p, auto& anexo, auto&) {
         gravar(p / "run.txt", conteudo);
         bool criado = true;
         ASSERT_TRUE(a.abrir_anexo(p / "run.txt", anexo, criado).ok());
       }},
      {"log criado",
       [&](AmbientePosix& a, const pasta_temporaria& p, auto& anexo, auto&) {
         bool criado = false;
         ASSERT_TRUE(a.abrir_anexo(p / "run.txt", anexo, criado).ok());
         ASSERT_TRUE(criado);
         ASSERT_TRUE(anexo->escrever(conteudo).ok());
       }},
      {"temporario da gravacao",
       [&](AmbientePosix& a, const pasta_temporaria& p, auto&, auto& gravacao) {
         ASSERT_TRUE(a.iniciar_gravacao(p / "mestre.txt", gravacao).ok());
         // Written in place (same inode); run.txt leads to it.
         gravar(p / "mestre.txt.tmp", conteudo);
         fs::create_symlink("mestre.txt.tmp", p / "run.txt");
       }},
      {"mestre depois de gravado",
       [&](AmbientePosix& a, const pasta_temporaria& p, auto&, auto&) {
         std::unique_ptr<Gravacao> g;
         ASSERT_TRUE(a.iniciar_gravacao(p / "run.txt", g).ok());
         ASSERT_TRUE(g->escrever(conteudo).ok());
         ASSERT_TRUE(g->concluir().ok());
       }},
  };
  for (const arquivo_da_execucao& arq : arquivos) {
    for (const bool fisico : {false, true}) {
      for (const operacao_de_fatura& op : operacoes_de_fatura()) {
        const std::string caso =
            std::string(arq.como) + (fisico ? ", link fisico, " : ", link simbolico, ") + op.nome;
        pasta_temporaria pasta;
        AmbientePosix amb;
        std::unique_ptr<Anexo> anexo;
        std::unique_ptr<Gravacao> gravacao;
        arq.conhecer(amb, pasta, anexo, gravacao);
        if (anexo) {
          ASSERT_TRUE(anexo->fechar().ok()) << caso;  // the bytes are on disk
        }
        // The symbolic link of the temporary case leads to the real file.
        const fs::path alvo = fs::canonical(pasta / "run.txt");
        ASSERT_EQ(ler(alvo), conteudo) << caso;
        if (fisico) {
          fs::create_hard_link(alvo, pasta / "12345678901.txt");
        } else {
          fs::create_symlink(alvo.filename(), pasta / "12345678901.txt");
        }
        Status s = op.fazer(amb, pasta / "12345678901.txt");
        EXPECT_FALSE(s.ok()) << caso;
        EXPECT_EQ(s.etapa, Etapa::abrir) << caso;
        EXPECT_EQ(s.erro, fisico ? EBUSY : ELOOP) << caso;
        EXPECT_EQ(ler(alvo), conteudo) << caso;
        EXPECT_EQ(fs::is_symlink(pasta / "12345678901.txt"), !fisico) << caso;
      }
    }
  }
}

// A symbolic link is refused wherever it leads: to a plain file beside it, to
// a file outside the folder (untouched), or nowhere (its target is never
// created, inside the folder or outside).
TEST(FaturaSegura, LinkSimbolicoERecusadoAondeQuerQueAponte) {
  struct caso {
    const char* nome;
    std::function<std::string(const pasta_temporaria& dentro, const pasta_temporaria& fora)> alvo;
    std::optional<std::string> conteudo;  // of the target, when it exists
  };
  const std::vector<caso> casos = {
      {"arquivo comum ao lado",
       [](const auto& dentro, const auto&) { return dentro / "outra.txt"; }, "antes\n"},
      {"arquivo fora da pasta", [](const auto&, const auto& fora) { return fora / "alvo.txt"; },
       "fora\n"},
      {"pendente dentro", [](const auto& dentro, const auto&) { return dentro / "novo.txt"; },
       std::nullopt},
      {"pendente fora", [](const auto&, const auto& fora) { return fora / "novo.txt"; },
       std::nullopt},
  };
  for (const caso& c : casos) {
    for (const operacao_de_fatura& op : operacoes_de_fatura()) {
      const std::string nome = std::string(c.nome) + ", " + op.nome;
      pasta_temporaria dentro, fora;
      const std::string alvo = c.alvo(dentro, fora);
      if (c.conteudo) gravar(alvo, *c.conteudo);
      fs::create_symlink(alvo, dentro / "12345678901.txt");
      AmbientePosix amb;
      Status s = op.fazer(amb, dentro / "12345678901.txt");
      EXPECT_FALSE(s.ok()) << nome;
      EXPECT_EQ(s.erro, ELOOP) << nome;
      EXPECT_EQ(s.etapa, Etapa::abrir) << nome;
      if (c.conteudo) {
        EXPECT_EQ(ler(alvo), *c.conteudo) << nome;
      } else {
        EXPECT_FALSE(fs::exists(alvo)) << nome;
      }
      EXPECT_TRUE(fs::is_symlink(dentro / "12345678901.txt")) << nome;
    }
  }
}

// A statement file with another hard link that is none of the run's files is
// a statement file like any other, while the run's files are known.
TEST(FaturaSegura, OutroLinkFisicoQueNaoEDaExecucaoEEscritoComoAntes) {
  pasta_temporaria pasta;
  AmbientePosix amb;
  gravar(pasta / "arquivo_pcf.txt", "11111111111\n");
  std::string c;
  ASSERT_TRUE(amb.ler_arquivo(pasta / "arquivo_pcf.txt", c).ok());
  gravar(pasta / "12345678901.txt", "antes\n");
  fs::create_hard_link(pasta / "12345678901.txt", pasta / "copia.txt");

  ASSERT_TRUE(amb.garantir_arquivo(pasta / "12345678901.txt").ok());
  EXPECT_EQ(ler(pasta / "copia.txt"), "antes\n");
  ASSERT_TRUE(amb.anexar(pasta / "12345678901.txt", "bloco\n").ok());
  EXPECT_EQ(ler(pasta / "copia.txt"), "antes\nbloco\n");
  ASSERT_TRUE(amb.criar_vazio(pasta / "12345678901.txt").ok());
  EXPECT_EQ(ler(pasta / "copia.txt"), "");
  EXPECT_EQ(ler(pasta / "arquivo_pcf.txt"), "11111111111\n");
}

// criar_vazio empties a file only after the checks, with its own call: when
// that call fails the file keeps its bytes and the operation fails.
TEST(FaturaSegura, CriarVazioQueNaoConsegueEsvaziarFalhaSemMudarNada) {
  class truncar_falha : public Chamadas {
   public:
    int truncar(int, off_t) override {
      errno = EIO;
      return -1;
    }
  };
  pasta_temporaria pasta;
  truncar_falha chamadas;
  AmbientePosix amb(chamadas);
  gravar(pasta / "12345678901.txt", "faturas antigas\n");
  Status s = amb.criar_vazio(pasta / "12345678901.txt");
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.erro, EIO);
  EXPECT_EQ(ler(pasta / "12345678901.txt"), "faturas antigas\n");
  // An empty or a new file needs no cut.
  gravar(pasta / "vazio.txt", "");
  EXPECT_TRUE(amb.criar_vazio(pasta / "vazio.txt").ok());
  EXPECT_TRUE(amb.criar_vazio(pasta / "novo.txt").ok());
  EXPECT_EQ(fs::file_size(pasta / "novo.txt"), 0u);
}

}  // namespace
}  // namespace crediario
