// The real binary's command line where only a whole process shows it: the
// summary's file (--summary-file), and --help and --version that cannot be
// written. A folder "raiz" holds the working directory "trabalho"; the
// states allowed, named in every assertion: BEFORE the run (the working
// directory exactly as it was) or AFTER one complete run.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apoio/binario.hpp"
#include "apoio/carga.hpp"
#include "apoio/disco.hpp"

namespace crediario {
namespace {

namespace fs = std::filesystem;

using apoio::executar;
using apoio::fim_da_run;
using apoio::imagem;
using apoio::opcoes_run;

opcoes_run com(std::vector<std::string> argumentos, std::vector<std::string> antes = {}) {
  opcoes_run o;
  o.antes = std::move(antes);
  o.argumentos = std::move(argumentos);
  return o;
}

struct lugar {
  apoio::pasta_temporaria raiz{"linha", apoio::base_das_pastas()};
  fs::path trabalho = raiz.caminho / "trabalho";
  imagem antes = apoio::gerar_carga({20, 2, 3, 5, 7}).arquivos;
  lugar() {
    fs::create_directory(trabalho);
    apoio::recriar(trabalho, antes);
  }
  // A run started in raiz itself keeps its console and stderr beside it.
  ~lugar() {
    std::error_code ec;
    fs::remove(raiz.caminho.string() + ".console", ec);
    fs::remove(raiz.caminho.string() + ".erro", ec);
  }
  lugar(const lugar&) = delete;
  lugar& operator=(const lugar&) = delete;
  imagem agora() const { return apoio::retratar_como_esta(trabalho); }
};

// The working directory after one complete run of the same files, run
// without the summary's file.
imagem depois_de_uma_run() {
  lugar l;
  const fim_da_run f = executar(l.trabalho, com({"-q"}));
  EXPECT_EQ(f.status, 0) << f;
  return l.agora();
}

bool e_o_json_de_uma_run_completa(const std::string& texto) {
  return texto.rfind("{\"resultado\":\"completa\",\"estado\":0,", 0) == 0 && texto.size() > 2 &&
         texto.substr(texto.size() - 2) == "}\n" && texto.find('\n') == texto.size() - 1;
}

TEST(ArquivoDoResumo, RecebeOJsonEnquantoASaidaDeErroFicaSemResumo) {
  const imagem depois = depois_de_uma_run();
  struct caso {
    std::string nome;
    std::vector<std::string> argumentos;  // run from "trabalho"
    std::string arquivo;                  // where the summary is, below raiz
    bool json;
  };
  const std::vector<caso> casos = {
      {"relative name", {"--summary-file", "resumo.json"}, "trabalho/resumo.json", true},
      {"joined with =", {"--summary-file=../resumo.json"}, "resumo.json", true},
      {"text asked for", {"--summary-file", "../r.txt", "--summary=text"}, "r.txt", false},
      {"text asked before", {"--summary=text", "--summary-file", "../r.txt"}, "r.txt", false},
  };
  for (const caso& c : casos) {
    lugar l;
    // An older, longer summary in its place is replaced whole.
    apoio::gravar(l.raiz.caminho / c.arquivo, std::string(5000, 'x'));
    const fim_da_run f = executar(l.trabalho, com(c.argumentos));
    EXPECT_EQ(f.status, 0) << c.nome << ": " << f;
    EXPECT_EQ(f.erro, "") << c.nome << ": the summary went to the standard error too";
    const std::string resumo = apoio::ler(l.raiz.caminho / c.arquivo);
    if (c.json) {
      EXPECT_TRUE(e_o_json_de_uma_run_completa(resumo)) << c.nome << ": " << resumo;
    } else {
      EXPECT_EQ(resumo.rfind("crediario: ", 0), 0U) << c.nome << ": " << resumo;
    }
    imagem feito = l.agora();
    feito.erase("resumo.json");
    EXPECT_EQ(feito, depois) << c.nome << ": not AFTER one run" << apoio::diferencas(depois, feito);
  }
}

// A relative name is the caller's, not the -C directory's.
TEST(ArquivoDoResumo, NomeRelativoEDeOndeOProgramaEChamado) {
  lugar l;
  const fim_da_run f =
      executar(l.raiz.caminho, com({"-C", "trabalho", "--summary-file", "resumo.json"}));
  EXPECT_EQ(f.status, 0) << f;
  EXPECT_TRUE(e_o_json_de_uma_run_completa(apoio::ler(l.raiz.caminho / "resumo.json")));
  EXPECT_FALSE(fs::exists(l.trabalho / "resumo.json"));
}

// A summary's file or a report that is one of the run's own files (by name,
// through a link, or through a hard link), or a name the run gives in its
// working directory (a statement file's, the journal's), would destroy one
// of them: the run does not start, and the directory is exactly as BEFORE.
TEST(ArquivoDoResumo, UmArquivoDaExecucaoERecusadoSemNadaAlterar) {
  struct caso {
    std::string nome;
    std::string arquivo;
    void (*preparar)(const fs::path& trabalho);
  };
  const std::vector<caso> casos = {
      {"the result log", "arquivo_saida.txt", nullptr},
      {"the script", "arquivo_entrada.txt", nullptr},
      {"a master file", "arquivo_clientes.txt", nullptr},
      {"a master file's temporary", "arquivo_lojas.txt.tmp", nullptr},
      {"the journal", "crediario.diario", nullptr},
      {"a statement file's name", "99999999999.txt", nullptr},
      {"an existing statement file", apoio::cpf_cliente(3) + ".txt", nullptr},
      {"a link to the store file", "resumo",
       [](const fs::path& t) { fs::create_symlink("arquivo_lojas.txt", t / "resumo"); }},
      {"a hard link to the former clients", "resumo",
       [](const fs::path& t) {
         fs::create_hard_link(t / "arquivo_ex_clientes.txt", t / "resumo");
       }},
  };
  for (const char* opcao : {"--summary-file", "--report"}) {
    const std::string o_que =
        opcao == std::string("--report") ? "o relatorio" : "o arquivo do resumo";
    for (const caso& c : casos) {
      lugar l;
      if (c.preparar != nullptr) c.preparar(l.trabalho);
      const imagem antes = l.agora();
      const fim_da_run f = executar(l.trabalho, com({opcao, c.arquivo}));
      EXPECT_EQ(f.status, 2) << opcao << " " << c.nome << ": " << f;
      EXPECT_EQ(f.console, "") << c.nome;
      EXPECT_EQ(f.erro, "crediario: " + o_que + " '" + c.arquivo +
                            "' e um dos arquivos da execucao; nada foi alterado\n")
          << opcao << " " << c.nome;
      EXPECT_EQ(l.agora(), antes) << opcao << " " << c.nome << ": not BEFORE"
                                  << apoio::diferencas(antes, l.agora());
    }
  }
}

// The report: written at the end, beside the caller (a relative name is
// the caller's, not -C's), whole; one whose place cannot take it is refused
// before the run; --check writes none.
TEST(Relatorio, EscritoNoFimSemMudarAExecucao) {
  const imagem depois = depois_de_uma_run();
  {
    lugar l;
    const fim_da_run f =
        executar(l.raiz.caminho, com({"-q", "-C", "trabalho", "--report", "r.html"}));
    EXPECT_EQ(f.status, 0) << f;
    EXPECT_EQ(f.erro, "");
    EXPECT_EQ(apoio::ler(l.raiz.caminho / "r.html").rfind("<!doctype html>", 0), 0U);
    EXPECT_FALSE(fs::exists(l.raiz.caminho / "r.html.tmp"));
    EXPECT_EQ(l.agora(), depois) << "not AFTER one run" << apoio::diferencas(depois, l.agora());
  }
  {
    // A place that cannot take it is refused before the run, BEFORE.
    lugar l;
    const fim_da_run f = executar(l.trabalho, com({"-q", "--report", "../nada/r.html"}));
    EXPECT_EQ(f.status, 1) << f;
    EXPECT_EQ(f.erro,
              "crediario: o relatorio '../nada/r.html' nao pode ser escrito: nao existe; nada foi "
              "alterado\n");
    EXPECT_EQ(l.agora(), l.antes) << "not BEFORE" << apoio::diferencas(l.antes, l.agora());
  }
  {
    // The check writes the page of the run that did not happen, headed as
    // such; the working directory stays BEFORE.
    lugar l;
    const fim_da_run f = executar(l.trabalho, com({"-q", "--check", "--report", "../r.html"}));
    EXPECT_EQ(f.status, 0) << f;
    const std::string pagina = apoio::ler(l.raiz.caminho / "r.html");
    EXPECT_NE(pagina.find("<h1>Verificacao: o que a execucao faria (nenhum arquivo foi "
                          "alterado)</h1>"),
              std::string::npos);
    EXPECT_NE(pagina.find("Resultado previsto: completa"), std::string::npos);
    EXPECT_EQ(l.agora(), l.antes) << "not BEFORE" << apoio::diferencas(l.antes, l.agora());
  }
}

// A summary's file whose last component is a symbolic link is not followed.
TEST(ArquivoDoResumo, LinkSimbolicoNaoESeguido) {
  lugar l;
  apoio::gravar(l.raiz.caminho / "outro.json", "de outro programa");
  fs::create_symlink("outro.json", l.raiz.caminho / "resumo.json");
  const fim_da_run f = executar(l.trabalho, com({"--summary-file", "../resumo.json"}));
  EXPECT_EQ(f.status, 1) << f;
  EXPECT_EQ(apoio::ler(l.raiz.caminho / "outro.json"), "de outro programa");
  EXPECT_EQ(l.agora(), l.antes) << "not BEFORE";
}

// A summary's file that cannot be opened stops the run before it starts
// (BEFORE); --check writes the summary of the run it plans there, and
// --quiet, which is about the standard error, does not keep it from being
// written.
TEST(ArquivoDoResumo, QueNaoAbreOuNaoEUsado) {
  {
    lugar l;
    const fim_da_run f = executar(l.trabalho, com({"--summary-file", "nada/resumo.json"}));
    EXPECT_EQ(f.status, 1) << f;
    EXPECT_EQ(f.erro,
              "crediario: o arquivo do resumo 'nada/resumo.json' nao pode ser aberto: nao existe; "
              "nada foi alterado\n");
    EXPECT_EQ(l.agora(), l.antes) << "not BEFORE";
  }
  {
    lugar l;
    const fim_da_run f = executar(l.trabalho, com({"--summary-file", "."}));
    EXPECT_EQ(f.status, 1) << f;
    EXPECT_NE(f.erro.find("e um diretorio"), std::string::npos) << f;
    EXPECT_EQ(l.agora(), l.antes) << "not BEFORE";
  }
  for (const bool havia : {false, true}) {
    lugar l;
    if (havia) apoio::gravar(l.trabalho / "resumo.json", "de ontem\n");
    const fim_da_run f = executar(l.trabalho, com({"--check", "--summary-file", "resumo.json"}));
    EXPECT_EQ(apoio::ler(l.trabalho / "resumo.json")
                  .rfind("{\"resultado\":\"verificacao\",\"execucao\":\"completa\",", 0),
              0U)
        << f << (havia ? " (over yesterday's)" : " (a new file)");
  }
  const imagem depois = depois_de_uma_run();
  for (const std::vector<std::string>& argumentos :
       {std::vector<std::string>{"-q", "--summary-file", "../resumo.json"},
        std::vector<std::string>{"--summary-file", "../resumo.json", "--quiet"}}) {
    lugar l;
    apoio::gravar(l.raiz.caminho / "resumo.json", "de ontem\n");
    const fim_da_run f = executar(l.trabalho, com(argumentos));
    EXPECT_EQ(f.status, 0) << argumentos[0] << ": " << f;
    EXPECT_EQ(f.erro, "") << argumentos[0];
    const std::string resumo = apoio::ler(l.raiz.caminho / "resumo.json");
    EXPECT_TRUE(e_o_json_de_uma_run_completa(resumo)) << argumentos[0] << ": " << resumo;
    EXPECT_EQ(l.agora(), depois) << argumentos[0] << ": not AFTER one run";
  }
}

// The summary's file is emptied when the run starts: a run that never gets
// to its summary (killed at its first sync) leaves it empty, never holding
// the summary of another run.
TEST(ArquivoDoResumo, EsvaziadoQuandoARunComeca) {
  PRECISA_DE_STRACE();
  lugar l;
  apoio::gravar(l.raiz.caminho / "resumo.json", "{\"resultado\":\"completa\"}\n");
  const fim_da_run f = executar(l.trabalho, com({"--summary-file", "../resumo.json"},
                                                apoio::sob_strace("fdatasync", 1, "SIGKILL")));
  EXPECT_TRUE(f.sinal) << f;
  EXPECT_EQ(apoio::ler(l.raiz.caminho / "resumo.json"), "");
}

// The reader of a FIFO, there before the run opens it, reading until the
// run is over and the FIFO drained.
class leitor_de_fifo {
 public:
  // `espera`: how long the reader leaves the FIFO unread at first.
  explicit leitor_de_fifo(const fs::path& fifo,
                          std::chrono::milliseconds espera = std::chrono::milliseconds(0))
      : fd_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << fifo << ": " << std::strerror(errno);
    fio_ = std::thread([this, espera] {
      std::this_thread::sleep_for(espera);
      char bloco[4096];
      for (;;) {
        const bool fim = fim_.load();
        const ssize_t n = fd_ >= 0 ? ::read(fd_, bloco, sizeof bloco) : 0;
        if (n > 0) {
          lido_.append(bloco, static_cast<std::size_t>(n));
          continue;
        }
        if (fim) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~leitor_de_fifo() { (void)terminar(); }
  leitor_de_fifo(const leitor_de_fifo&) = delete;
  leitor_de_fifo& operator=(const leitor_de_fifo&) = delete;
  // What was read, once the run is over.
  const std::string& terminar() {
    if (fio_.joinable()) {
      fim_ = true;
      fio_.join();
      if (fd_ >= 0) ::close(fd_);
    }
    return lido_;
  }

 private:
  int fd_;
  std::atomic<bool> fim_{false};
  std::string lido_;
  std::thread fio_;
};

bool e_uma_pagina(const std::string& texto) {
  return texto.rfind("<!doctype html>", 0) == 0 && texto.find("</html>") != std::string::npos;
}

// What is at an output's name that is no regular file is never replaced: a
// FIFO with a reader (or a link to one) is written into, as a redirection
// would; a FIFO without a reader, a socket, a directory, a link to a
// regular file or to nothing, a place that cannot take a new file are
// refused before the run, for --report as for --summary-file (status 1,
// BEFORE, the thing still there as it was).
TEST(ArquivosDeSaida, OQueNaoEArquivoComumNuncaESubstituido) {
  const imagem depois = depois_de_uma_run();
  enum class fim { escrito, recusado };
  struct caso {
    std::string nome;
    std::string arquivo;  // below raiz
    void (*preparar)(const fs::path& raiz);
    bool leitor;  // a reader on raiz/fifo
    fim esperado;
    std::string motivo;  // for a refusal
  };
  const auto fifo = [](const fs::path& r) { ASSERT_EQ(::mkfifo((r / "fifo").c_str(), 0644), 0); };
  const std::vector<caso> casos = {
      {"a FIFO with a reader", "fifo", fifo, true, fim::escrito, ""},
      {"a link to a FIFO with a reader", "link",
       [](const fs::path& r) {
         ASSERT_EQ(::mkfifo((r / "fifo").c_str(), 0644), 0);
         fs::create_symlink("fifo", r / "link");
       },
       true, fim::escrito, ""},
      {"a FIFO without a reader", "fifo", fifo, false, fim::recusado,
       "dispositivo ou endereco inexistente"},
      {"a socket", "sock",
       [](const fs::path& r) {
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_GE(s, 0);
         sockaddr_un a{};
         a.sun_family = AF_UNIX;
         const std::string p = (r / "sock").string();
         ASSERT_LT(p.size(), sizeof a.sun_path);
         std::memcpy(a.sun_path, p.c_str(), p.size() + 1);
         ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
         ::close(s);
       },
       false, fim::recusado, "dispositivo ou endereco inexistente"},
      {"a directory", "dir", [](const fs::path& r) { fs::create_directory(r / "dir"); }, false,
       fim::recusado, "e um diretorio"},
      {"a link to a directory", "link",
       [](const fs::path& r) {
         fs::create_directory(r / "dir");
         fs::create_symlink("dir", r / "link");
       },
       false, fim::recusado, "e um diretorio"},
      {"a link to a regular file", "link",
       [](const fs::path& r) {
         apoio::gravar(r / "outro", "de outro programa");
         fs::create_symlink("outro", r / "link");
       },
       false, fim::recusado,
       "e um link simbolico, que nao e seguido (ou ha links demais no caminho)"},
      {"a dangling link", "link", [](const fs::path& r) { fs::create_symlink("nada", r / "link"); },
       false, fim::recusado,
       "e um link simbolico, que nao e seguido (ou ha links demais no caminho)"},
      {"a missing directory", "nada/saida", nullptr, false, fim::recusado, "nao existe"},
      {"below a regular file", "arquivo/saida",
       [](const fs::path& r) { apoio::gravar(r / "arquivo", "x"); }, false, fim::recusado,
       "um componente do caminho nao e um diretorio"},
  };
  for (const char* opcao : {"--summary-file", "--report"}) {
    const bool do_relatorio = opcao == std::string("--report");
    for (const caso& c : casos) {
      lugar l;
      if (c.preparar != nullptr) c.preparar(l.raiz.caminho);
      const fs::path alvo = l.raiz.caminho / c.arquivo;
      std::error_code ec;
      const auto tipo = fs::symlink_status(alvo, ec).type();
      std::optional<leitor_de_fifo> leitor;
      if (c.leitor) leitor.emplace(l.raiz.caminho / "fifo");
      const fim_da_run f = executar(l.trabalho, com({"-q", opcao, "../" + c.arquivo}));
      const std::string lido = leitor ? leitor->terminar() : std::string();
      const std::string nome = std::string(opcao) + " " + c.nome;
      EXPECT_EQ(fs::symlink_status(alvo, ec).type(), tipo) << nome << ": replaced";
      EXPECT_FALSE(fs::exists(alvo.string() + ".tmp")) << nome;
      if (c.esperado == fim::escrito) {
        EXPECT_EQ(f.status, 0) << nome << ": " << f;
        EXPECT_EQ(f.erro, "") << nome;
        EXPECT_TRUE(do_relatorio ? e_uma_pagina(lido) : e_o_json_de_uma_run_completa(lido))
            << nome << ": " << lido.substr(0, 200);
        EXPECT_EQ(l.agora(), depois) << nome << ": not AFTER one run";
      } else {
        EXPECT_EQ(f.status, 1) << nome << ": " << f;
        EXPECT_EQ(f.erro,
                  std::string("crediario: ") +
                      (do_relatorio
                           ? "o relatorio '../" + c.arquivo + "' nao pode ser escrito: "
                           : "o arquivo do resumo '../" + c.arquivo + "' nao pode ser aberto: ") +
                      c.motivo + "; nada foi alterado\n")
            << nome;
        EXPECT_EQ(l.agora(), l.antes) << nome << ": not BEFORE";
      }
      if (c.nome == "a link to a regular file") {
        EXPECT_EQ(apoio::ler(l.raiz.caminho / "outro"), "de outro programa") << nome;
      }
    }
  }
}

// A page larger than a pipe holds, into a FIFO whose reader is slow to
// begin: the write waits for the reader, as a redirection's would, and the
// reader gets the page whole.
TEST(ArquivosDeSaida, FifoDeLeitorLentoRecebeAPaginaInteira) {
  apoio::pasta_temporaria raiz{"fifo", apoio::base_das_pastas()};
  const fs::path trabalho = raiz.caminho / "trabalho";
  fs::create_directory(trabalho);
  apoio::recriar(trabalho, apoio::gerar_carga({40, 2, 200, 5, 3}).arquivos);
  ASSERT_EQ(::mkfifo((raiz.caminho / "fifo").c_str(), 0644), 0);
  leitor_de_fifo leitor(raiz.caminho / "fifo", std::chrono::milliseconds(300));
  const fim_da_run f = executar(trabalho, com({"-q", "--report", "../fifo"}));
  const std::string lido = leitor.terminar();
  EXPECT_EQ(f.status, 0) << f;
  EXPECT_EQ(f.erro, "");
  EXPECT_GT(lido.size(), std::size_t{1} << 16) << "the page fits a pipe: no wait was tried";
  EXPECT_TRUE(e_uma_pagina(lido)) << lido.substr(0, 200);
  EXPECT_TRUE(fs::is_fifo(raiz.caminho / "fifo"));
}

// Device nodes (made here, in the run's scratch folder, never the
// machine's own) are written into and stay device nodes: a null device
// takes everything, a full one fails the write at the end, which is told
// while the run stays complete.
TEST(ArquivosDeSaida, DispositivoEEscritoNuncaSubstituido) {
  const imagem depois = depois_de_uma_run();
  struct caso {
    std::string nome;
    unsigned menor;    // of the memory devices' major 1
    std::string erro;  // what the run says of the summary or the page
  };
  const std::vector<caso> casos = {{"a null device", 3, ""},
                                   {"a full device", 7, "sem espaco no disco"}};
  for (const char* opcao : {"--summary-file", "--report"}) {
    const bool do_relatorio = opcao == std::string("--report");
    for (const caso& c : casos) {
      lugar l;
      const fs::path no = l.raiz.caminho / "dispositivo";
      if (::mknod(no.c_str(), S_IFCHR | 0666, makedev(1, c.menor)) != 0) {
        GTEST_SKIP() << "mknod is not permitted here (" << std::strerror(errno)
                     << "): no device node to write into";
      }
      const int fd = ::open(no.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) {
        GTEST_SKIP() << "a device node made here cannot be opened (" << std::strerror(errno)
                     << ", a file system mounted nodev?)";
      }
      ::close(fd);
      const fim_da_run f = executar(l.trabalho, com({"-q", opcao, "../dispositivo"}));
      const std::string nome = std::string(opcao) + " " + c.nome;
      EXPECT_EQ(f.status, 0) << nome << ": " << f;
      struct stat st {};
      ASSERT_EQ(::lstat(no.c_str(), &st), 0) << nome;
      EXPECT_TRUE(S_ISCHR(st.st_mode)) << nome << ": replaced";
      EXPECT_EQ(st.st_rdev, makedev(1, c.menor)) << nome;
      EXPECT_FALSE(fs::exists(no.string() + ".tmp")) << nome;
      const std::string absoluto = (l.trabalho / "../dispositivo").string();
      EXPECT_EQ(f.erro, c.erro.empty() ? ""
                        : do_relatorio ? "crediario: o relatorio nao pode ser escrito em " +
                                             absoluto + ": " + c.erro + "\n"
                                       : "crediario: o resumo nao pode ser escrito em " + absoluto +
                                             ": " + c.erro + "\n")
          << nome;
      EXPECT_EQ(l.agora(), depois) << nome << ": not AFTER one run";
    }
  }
}

// /dev/stdout leads to the standard output's own file (here a scratch file
// the test redirected it to, or a pipe to a reader that copies it there):
// an output there would mix with the console, and /dev/stdout is never
// replaced. A usage error, BEFORE.
TEST(ArquivosDeSaida, ASaidaPadraoERecusada) {
  const std::vector<std::vector<std::string>> maneiras = {
      {}, {"/bin/bash", "-c", "set -o pipefail; \"$0\" \"$@\" | cat"}};
  for (const std::vector<std::string>& antes : maneiras) {
    for (const char* opcao : {"--summary-file", "--report"}) {
      lugar l;
      const fim_da_run f = executar(l.trabalho, com({opcao, "/dev/stdout"}, antes));
      EXPECT_EQ(f.status, 2) << opcao << (antes.empty() ? "" : " through a pipe") << ": " << f;
      EXPECT_EQ(f.console, "") << opcao;
      EXPECT_EQ(f.erro,
                std::string("crediario: ") +
                    (opcao == std::string("--report") ? "o relatorio" : "o arquivo do resumo") +
                    " '/dev/stdout' e a saida padrao, que leva so o console; nada foi "
                    "alterado\n")
          << opcao;
      EXPECT_TRUE(fs::is_symlink("/dev/stdout") || fs::is_character_file("/dev/stdout"));
      EXPECT_EQ(l.agora(), l.antes) << opcao << ": not BEFORE";
    }
  }
}

// Two outputs in one file (by name, through a link or a hard link, or the
// summary in the report's temporary) would lose one of them: a usage error,
// BEFORE, nothing created.
TEST(ArquivosDeSaida, DuasSaidasNumArquivoSaoErroDeUso) {
  struct caso {
    std::string nome;
    std::string resumo, relatorio;  // below raiz
    void (*preparar)(const fs::path& raiz);
    std::string erro;
  };
  const std::vector<caso> casos = {
      {"one name", "saida", "saida", nullptr,
       "o arquivo do resumo '../saida' e o relatorio '../saida'"},
      {"one name, spelled two ways", "saida", "./saida", nullptr,
       "o arquivo do resumo '../saida' e o relatorio '.././saida'"},
      {"the report's temporary", "r.html.tmp", "r.html", nullptr,
       "o arquivo do resumo '../r.html.tmp' e o temporario do relatorio '../r.html.tmp'"},
      {"a hard link", "a", "b",
       [](const fs::path& r) {
         apoio::gravar(r / "a", "");
         fs::create_hard_link(r / "a", r / "b");
       },
       "o arquivo do resumo '../a' e o relatorio '../b'"},
  };
  for (const caso& c : casos) {
    lugar l;
    if (c.preparar != nullptr) c.preparar(l.raiz.caminho);
    const auto antes = apoio::retratar_como_esta(l.raiz.caminho);
    const fim_da_run f = executar(
        l.trabalho, com({"--summary-file", "../" + c.resumo, "--report", "../" + c.relatorio}));
    EXPECT_EQ(f.status, 2) << c.nome << ": " << f;
    EXPECT_EQ(f.erro, "crediario: " + c.erro + ": o resumo se perderia; nada foi alterado\n")
        << c.nome;
    auto agora = apoio::retratar_como_esta(l.raiz.caminho);
    agora.erase("trabalho.console");
    agora.erase("trabalho.erro");
    EXPECT_EQ(agora, antes) << c.nome << ": not BEFORE";
  }
}

// An output outside the working directory that is one of the run's files
// by identity (a hard link to a statement file, to the script), or whose
// temporary is, is refused (status 2, BEFORE); a temporary planted there
// that is not the program's own is never opened nor removed (status 1);
// one the program left (a regular file of one link, the start of a page)
// is removed and the page written.
TEST(ArquivosDeSaida, NuncaUmDosArquivosDaExecucaoNemPeloTemporario) {
  struct caso {
    std::string nome;
    const char* opcao;
    std::string arquivo;  // below raiz
    void (*preparar)(const fs::path& raiz, const fs::path& trabalho);
    int status;
    std::string erro;
  };
  const std::vector<caso> casos = {
      {"a hard link to a statement file", "--summary-file", "resumo.json",
       [](const fs::path& r, const fs::path& t) {
         fs::create_hard_link(t / (apoio::cpf_cliente(2) + ".txt"), r / "resumo.json");
       },
       2,
       "crediario: o arquivo do resumo '../resumo.json' e um dos arquivos da execucao; nada foi "
       "alterado\n"},
      {"a hard link to the script", "--report", "r.html",
       [](const fs::path& r, const fs::path& t) {
         fs::create_hard_link(t / "arquivo_entrada.txt", r / "r.html");
       },
       2, "crediario: o relatorio '../r.html' e um dos arquivos da execucao; nada foi alterado\n"},
      {"a temporary that is a hard link to the script", "--report", "r.html",
       [](const fs::path& r, const fs::path& t) {
         fs::create_hard_link(t / "arquivo_entrada.txt", r / "r.html.tmp");
       },
       2,
       "crediario: o relatorio '../r.html.tmp' e um dos arquivos da execucao; nada foi alterado\n"},
      {"a temporary that is a link to the log", "--report", "r.html",
       [](const fs::path& r, const fs::path& t) {
         fs::create_symlink(t / "arquivo_saida.txt", r / "r.html.tmp");
       },
       2,
       "crediario: o relatorio '../r.html.tmp' e um dos arquivos da execucao; nada foi alterado\n"},
      {"a temporary that is a hard link to another file", "--report", "r.html",
       [](const fs::path& r, const fs::path&) {
         apoio::gravar(r / "outro", "<!doctype html> de outro programa");
         fs::create_hard_link(r / "outro", r / "r.html.tmp");
       },
       1,
       "crediario: o relatorio '../r.html' nao pode ser escrito: seu temporario "
       "'../r.html.tmp': um arquivo comum, posto ali por outro programa, ocupa o nome (com "
       "outros links); nada foi alterado\n"},
      {"a temporary that is another program's file", "--report", "r.html",
       [](const fs::path& r, const fs::path&) { apoio::gravar(r / "r.html.tmp", "notas"); }, 1,
       "crediario: o relatorio '../r.html' nao pode ser escrito: seu temporario "
       "'../r.html.tmp': um arquivo comum, posto ali por outro programa, ocupa o nome; nada foi "
       "alterado\n"},
      {"a temporary that is a dangling link", "--report", "r.html",
       [](const fs::path& r, const fs::path&) { fs::create_symlink("nada", r / "r.html.tmp"); }, 1,
       "crediario: o relatorio '../r.html' nao pode ser escrito: seu temporario "
       "'../r.html.tmp': um link simbolico quebrado ocupa o nome; nada foi alterado\n"},
      {"a stale temporary of the program's own", "--report", "r.html",
       [](const fs::path& r, const fs::path&) {
         apoio::gravar(r / "r.html.tmp", "<!doctype html><html lang=\"pt-BR\"><head>");
       },
       0, ""},
  };
  const imagem depois = depois_de_uma_run();
  for (const caso& c : casos) {
    lugar l;
    c.preparar(l.raiz.caminho, l.trabalho);
    const auto antes = apoio::retratar_como_esta(l.raiz.caminho);
    const fim_da_run f = executar(l.trabalho, com({"-q", c.opcao, "../" + c.arquivo}));
    EXPECT_EQ(f.status, c.status) << c.nome << ": " << f;
    EXPECT_EQ(f.erro, c.erro) << c.nome;
    if (c.status != 0) {
      auto agora = apoio::retratar_como_esta(l.raiz.caminho);
      agora.erase("trabalho.console");
      agora.erase("trabalho.erro");
      EXPECT_EQ(agora, antes) << c.nome << ": not BEFORE";
    } else {
      EXPECT_TRUE(e_uma_pagina(apoio::ler(l.raiz.caminho / c.arquivo))) << c.nome;
      EXPECT_FALSE(fs::exists(l.raiz.caminho / (c.arquivo + ".tmp"))) << c.nome;
      EXPECT_EQ(l.agora(), depois) << c.nome << ": not AFTER one run";
    }
  }
}

// --help and --version whose standard output cannot be written fail with
// the reason, and say nothing of a run.
TEST(TextoDoPrograma, SemOndeEscreverFalhaComOMotivo) {
  for (const char* opcao : {"--help", "--version"}) {
    lugar l;
    const fim_da_run f =
        executar(l.trabalho, com({opcao}, {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full"}));
    EXPECT_EQ(f.status, 1) << opcao << ": " << f;
    EXPECT_NE(f.erro.find("nao pode ser escrita"), std::string::npos) << opcao << ": " << f;
    EXPECT_EQ(f.erro.find("execucao"), std::string::npos) << opcao << ": " << f;
    EXPECT_EQ(l.agora(), l.antes) << opcao << ": not BEFORE";
  }
}

}  // namespace
}  // namespace crediario

namespace crediario {
namespace {

// The check plans the run and applies nothing: under strace, no call that
// changes a file (no open for writing or creating, no write but to its
// streams, no rename, unlink, truncate, mkdir, link, chmod), and the
// directory BEFORE, the day's invoices foreseen in its summary.
TEST(Verificacao, NenhumaChamadaQueMude) {
  PRECISA_DE_STRACE();
  lugar l;
  const fs::path rastro = l.raiz.caminho / "rastro";
  apoio::opcoes_run o;
  // -y: each descriptor with the file it stands for.
  o.antes = {*apoio::strace(), "-f", "-qq", "-y", "-o", rastro.string()};
  o.argumentos = {"--check"};
  const fim_da_run f = executar(l.trabalho, o);
  EXPECT_TRUE(f.status == 0 || f.status == 1) << f;
  EXPECT_NE(f.erro.find("resumo da verificacao (nenhum arquivo foi alterado)"), std::string::npos)
      << f;
  EXPECT_EQ(l.agora(), l.antes) << "not BEFORE" << apoio::diferencas(l.antes, l.agora());
  // A call that changes a name or a file's bytes, wherever it points; a
  // write counts when its descriptor is a file of the working directory
  // (the streams are files beside it; the sanitizers write to a pipe of
  // their own to probe memory).
  const std::regex muda(
      R"(\b(openat|open|creat)\(.*O_(WRONLY|RDWR|CREAT|TRUNC)|\b(rename|renameat2?|unlink|unlinkat|truncate|ftruncate|mkdir|mkdirat|link|linkat|symlink|symlinkat|fchmod|fchmodat|chmod|fsync|fdatasync|syncfs)\()");
  const std::string no_trabalho = "<" + l.trabalho.string() + "/";
  auto escreve_no_trabalho = [&](const std::string& linha) {
    for (const char* chamada : {"write(", "pwrite64(", "writev("}) {
      std::size_t p = linha.find(chamada);
      if (p == std::string::npos) continue;
      p += std::strlen(chamada);
      while (p < linha.size() && linha[p] >= '0' && linha[p] <= '9') ++p;
      if (linha.compare(p, no_trabalho.size(), no_trabalho) == 0) return true;
    }
    return false;
  };
  // A call on a name outside the working directory is the tools' own (a
  // sanitizer's scratch file in /tmp): the run's names are relative to it.
  auto fora_do_trabalho = [&](const std::string& linha) {
    const std::size_t aspas = linha.find('"');
    return aspas != std::string::npos && aspas + 1 < linha.size() && linha[aspas + 1] == '/' &&
           linha.compare(aspas + 1, no_trabalho.size() - 1, no_trabalho.substr(1)) != 0;
  };
  std::istringstream linhas(apoio::ler(rastro));
  for (std::string linha; std::getline(linhas, linha);) {
    EXPECT_FALSE(std::regex_search(linha, muda) && !fora_do_trabalho(linha)) << linha;
    EXPECT_FALSE(escreve_no_trabalho(linha)) << linha;
  }
}

}  // namespace
}  // namespace crediario
