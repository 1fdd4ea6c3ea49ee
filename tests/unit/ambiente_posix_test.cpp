// AmbientePosix's file operations other than the atomic save, in a real
// directory: what each does to a missing, an existing and a non-regular file
// (a directory, a FIFO: refused, never waited on), the append that cuts a
// partial write back off, statement files that are links or files of the
// run (refused, nothing written anywhere), files too large to read whole, and
// a console that cannot be written.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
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

// The system calls, with the machine's memory and the size fstat gives
// chosen by the test.
class chamadas_de_memoria : public Chamadas {
 public:
  std::uint64_t fisica = 0;
  std::optional<off_t> tamanho_visto;  // as /proc files do: a size that is not the content's
  std::uint64_t memoria_fisica() override { return fisica; }
  int estado(int fd, struct stat* st) override {
    const int r = Chamadas::estado(fd, st);
    if (r == 0 && tamanho_visto) st->st_size = *tamanho_visto;
    return r;
  }
};

TEST(LeituraLimitada, LimiteEOMenorDe4GiBEUmQuartoDaMemoria) {
  struct caso {
    std::uint64_t fisica;
    std::uint64_t limite;
  };
  const std::uint64_t gib = std::uint64_t{1} << 30;
  for (const caso& c : std::vector<caso>{
           {0, 4 * gib}, {2 * gib, gib / 2}, {16 * gib, 4 * gib}, {64 * gib, 4 * gib}}) {
    chamadas_de_memoria chamadas;
    chamadas.fisica = c.fisica;
    EXPECT_EQ(AmbientePosix(chamadas).limite_leitura(), c.limite) << c.fisica;
  }
}

// A file beyond the limit fails (EFBIG) whether fstat tells its size or not
// (then the read finds out, and stops at the limit); up to the limit it is
// read whole.
TEST(LeituraLimitada, ArquivoAlemDoLimiteERecusado) {
  struct caso {
    std::size_t tamanho;
    std::optional<off_t> visto;
    bool aceito;
  };
  const std::size_t limite = 16384;  // a quarter of 64 KiB
  const std::vector<caso> casos = {
      {limite, std::nullopt, true}, {limite + 1, std::nullopt, false}, {limite, 0, true},
      {limite + 1, 0, false},       {10 * limite, 100, false},         {limite - 1, 100, true},
  };
  for (const caso& c : casos) {
    const std::string nome = std::to_string(c.tamanho) + " bytes, fstat " +
                             (c.visto ? std::to_string(*c.visto) : std::string("verdadeiro"));
    pasta_temporaria pasta;
    std::string texto;
    for (std::size_t i = 0; texto.size() < c.tamanho; ++i) texto += static_cast<char>('a' + i % 26);
    gravar(pasta / "f.txt", texto);
    chamadas_de_memoria chamadas;
    chamadas.fisica = 4 * limite;
    chamadas.tamanho_visto = c.visto;
    AmbientePosix amb(chamadas);
    ASSERT_EQ(amb.limite_leitura(), limite);
    std::string lido;
    Status s = amb.ler_arquivo(pasta / "f.txt", lido);
    EXPECT_EQ(s.ok(), c.aceito) << nome;
    if (c.aceito) {
      EXPECT_EQ(lido, texto) << nome;
    } else {
      EXPECT_EQ(s.erro, EFBIG) << nome;
    }
  }
}

// A sparse file of tens of gigabytes is refused at once, before any memory is
// taken for it.
TEST(LeituraLimitada, ArquivoEsparsoDeDezenasDeGigabytes) {
  pasta_temporaria pasta;
  const std::string nome = pasta / "grande.txt";
  const int fd = ::open(nome.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  const bool feito = ::ftruncate(fd, off_t{40} << 30) == 0;
  ::close(fd);
  if (!feito) GTEST_SKIP() << "this file system cannot make a sparse file of 40 GiB";
  AmbientePosix amb;
  std::string lido;
  Status s = amb.ler_arquivo(nome, lido);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.erro, EFBIG);
  EXPECT_TRUE(amb.testar_leitura(nome).ok()) << "only reading it whole is refused";
}

// Memory that cannot be had for a file under the limit: ENOMEM, no exception.
// In a child process whose address space is capped; the sanitizers reserve
// far more address space than any cap would leave, so they skip this.
TEST(LeituraLimitada, MemoriaQueNaoSePodeTerERecusada) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers need more address space than the cap leaves";
#else
  pasta_temporaria pasta;
  const std::string nome = pasta / "grande.txt";
  const int fd = ::open(nome.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  const bool feito = ::ftruncate(fd, off_t{2} << 30) == 0;
  ::close(fd);
  if (!feito) GTEST_SKIP() << "this file system cannot make a sparse file of 2 GiB";
  const pid_t filho = ::fork();
  ASSERT_GE(filho, 0);
  if (filho == 0) {
    const struct rlimit teto = {std::uint64_t{1} << 30, std::uint64_t{1} << 30};
    if (::setrlimit(RLIMIT_AS, &teto) != 0) ::_exit(3);
    chamadas_de_memoria chamadas;
    chamadas.fisica = std::uint64_t{64} << 30;
    AmbientePosix amb(chamadas);
    std::string lido;
    Status s = amb.ler_arquivo(nome, lido);
    ::_exit(s.ok() ? 1 : s.erro == ENOMEM ? 0 : 2);
  }
  int estado = 0;
  ASSERT_EQ(::waitpid(filho, &estado, 0), filho);
  ASSERT_TRUE(WIFEXITED(estado)) << "the child died of signal " << WTERMSIG(estado);
  EXPECT_EQ(WEXITSTATUS(estado), 0) << "1: read whole, 2: another error, 3: no cap";
#endif
}

// A console stream that takes `aceitar` bytes, then fails every write as a
// pipe without reader does.
struct console_que_falha {
  std::size_t aceitar = 0;
  std::string recebido;
  int tentativas = 0;

  std::FILE* abrir() {
    cookie_io_functions_t f{};
    f.write = [](void* eu, const char* buf, std::size_t n) -> ssize_t {
      auto* c = static_cast<console_que_falha*>(eu);
      ++c->tentativas;
      if (c->recebido.size() + n > c->aceitar) {
        errno = EPIPE;
        return -1;
      }
      c->recebido.append(buf, n);
      return static_cast<ssize_t>(n);
    };
    std::FILE* arquivo = ::fopencookie(this, "w", f);
    std::setvbuf(arquivo, nullptr, _IONBF, 0);  // each text is one write
    return arquivo;
  }
};

// A console that cannot be written loses its text, every later text is still
// tried, and the standard error gets one line about it, however many writes
// fail; a console that works gets no line.
TEST(ConsoleQueFalha, TextoSePerdeEOErroPadraoRecebeUmaLinha) {
  struct caso {
    const char* nome;
    std::size_t aceitar;
    std::string recebido;
    bool avisado;
  };
  const std::vector<caso> casos = {
      {"funciona", 1000, "\n10/03/2010\n FIM DO EXPEDIENTE\n\nFIM DE OPERACOES\n", false},
      {"falha desde o inicio", 0, "", true},
      {"falha depois do primeiro texto", 12, "\n10/03/2010\n", true},
  };
  for (const caso& c : casos) {
    console_que_falha destino;
    destino.aceitar = c.aceitar;
    std::FILE* console = destino.abrir();
    ASSERT_NE(console, nullptr);
    ::testing::internal::CaptureStderr();
    {
      AmbientePosix amb(chamadas_do_sistema(), console);
      amb.console("\n10/03/2010\n");
      amb.console(" FIM DO EXPEDIENTE\n");
      amb.diagnostico("crediario: depois\n");
      amb.console("\nFIM DE OPERACOES\n");
    }
    const std::string erro = ::testing::internal::GetCapturedStderr();
    std::fclose(console);
    EXPECT_EQ(destino.recebido, c.recebido) << c.nome;
    // Each text is tried (the stream may try a failed one again).
    EXPECT_GE(destino.tentativas, 3) << c.nome;
    const std::string aviso =
        "crediario: o console nao pode ser escrito (Broken pipe): o texto do console se perde; a "
        "execucao segue e grava seus arquivos\n";
    EXPECT_EQ(erro, (c.avisado ? aviso : "") + "crediario: depois\n") << c.nome;
  }
}

// The load's work on statement files reads the working directory: a
// temporary folder entered for the test, and left however it ends.
struct pasta_de_trabalho : pasta_temporaria {
  pasta_de_trabalho() : antes(fs::current_path()) { fs::current_path(caminho); }
  ~pasta_de_trabalho() { fs::current_path(antes); }
  pasta_de_trabalho(const pasta_de_trabalho&) = delete;
  pasta_de_trabalho& operator=(const pasta_de_trabalho&) = delete;
  fs::path antes;
};

// "f0.txt" to "f<n-1>.txt", with room for `mais` names after them.
std::vector<std::string> nomes_numerados(int n, std::size_t mais = 0) {
  std::vector<std::string> nomes;
  nomes.reserve(static_cast<std::size_t>(n) + mais);
  for (int i = 0; i < n; ++i) nomes.push_back("f" + std::to_string(i) + ".txt");
  return nomes;
}

// The load's tests and creations go on beside the run: whatever their
// timing, the failures come in list order before every later text of the
// console, a statement file the run appends to or empties before the
// creations reach it is there with exactly the run's bytes, and each
// existing file keeps its own.
TEST(CriacaoAoLado, FalhasAntesDoQueSeDisseDepoisEArquivosComoNumaExecucaoEmSequencia) {
  pasta_de_trabalho pasta;
  std::vector<std::string> nomes = nomes_numerados(20'000, 2);
  // Half of the names are there already: they are tested, not created.
  for (int i = 10'000; i < 19'990; ++i) gravar("f" + std::to_string(i) + ".txt", "e\n");
  gravar("f3.txt", "tres\n");
  fs::create_directory("f5.txt");
  nomes.push_back("falta/n.txt");  // its folder is not there: the creation fails
  nomes.push_back("f5.txt");       // the same name again, told again
  std::FILE* console = std::tmpfile();
  ASSERT_NE(console, nullptr);
  std::vector<std::string> falhas;
  ::testing::internal::CaptureStderr();
  {
    AmbientePosix amb(chamadas_do_sistema(), console, 4);
    amb.garantir_faturas(nomes, [&](const std::string& nome, const Status& s) {
      falhas.push_back(nome + " " + std::to_string(s.erro));
      amb.console("falhou " + nome + "\n");
    });
    amb.console("depois\n");
    amb.diagnostico("crediario: depois\n");
    std::vector<pedido_fatura> pedidos = {{"f19999.txt", "ultimo\n", {}}, {"f3.txt", "mais\n", {}}};
    amb.anexar_faturas(pedidos);
    EXPECT_TRUE(pedidos[0].resultado.ok());
    EXPECT_TRUE(pedidos[1].resultado.ok());
    EXPECT_TRUE(amb.criar_vazio("f19998.txt").ok());
    amb.console("fim\n");
    amb.esperar_faturas();
  }
  const std::string erro = ::testing::internal::GetCapturedStderr();
  std::rewind(console);
  std::string dito;
  for (int ch; (ch = std::fgetc(console)) != EOF;) dito += static_cast<char>(ch);
  std::fclose(console);

  EXPECT_EQ(falhas, (std::vector<std::string>{"f5.txt " + std::to_string(EISDIR),
                                              "falta/n.txt " + std::to_string(ENOENT),
                                              "f5.txt " + std::to_string(EISDIR)}));
  EXPECT_EQ(dito, "falhou f5.txt\nfalhou falta/n.txt\nfalhou f5.txt\ndepois\nfim\n");
  EXPECT_EQ(erro, "crediario: depois\n");
  EXPECT_EQ(ler(pasta / "f3.txt"), "tres\nmais\n");
  EXPECT_EQ(ler(pasta / "f19999.txt"), "ultimo\n");
  EXPECT_EQ(ler(pasta / "f19998.txt"), "");
  std::size_t como_antes = 0;
  for (int i = 0; i < 20'000; ++i) {
    if (i == 3 || i == 5 || i == 19'999) continue;
    const std::string n = pasta / ("f" + std::to_string(i) + ".txt");
    const bool existia = i >= 10'000 && i < 19'990;
    como_antes += fs::is_regular_file(n) && ler(n) == (existia ? "e\n" : "");
  }
  EXPECT_EQ(como_antes, 20'000u - 3);
}

// An undone run stops the load's creations where they are: whatever was
// made is an empty statement file, nothing is told as a failure, and the
// next load makes the rest.
TEST(CriacaoAoLado, ExecucaoDesfeitaParaAsCriacoesEAProximaCargaFazORestante) {
  pasta_de_trabalho pasta;
  const std::vector<std::string> nomes = nomes_numerados(30'000);
  std::vector<std::string> falhas;
  const auto anotar = [&](const std::string& nome, const Status&) { falhas.push_back(nome); };
  {
    AmbientePosix amb(chamadas_do_sistema(), stdout, 4);
    amb.garantir_faturas(nomes, anotar);
    EXPECT_TRUE(amb.desfazer().ok());
    for (const std::string& n : pasta.nomes()) {
      EXPECT_TRUE(fs::is_regular_file(pasta / n) && ler(pasta / n).empty()) << n;
    }
  }
  {
    AmbientePosix amb(chamadas_do_sistema(), stdout, 4);
    amb.garantir_faturas(nomes, anotar);
    amb.esperar_faturas();
  }
  EXPECT_TRUE(falhas.empty());
  EXPECT_EQ(pasta.nomes().size(), nomes.size());
}

}  // namespace
}  // namespace crediario
