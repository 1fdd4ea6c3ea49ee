// The process's start: each closed standard descriptor gets /dev/null before
// any file is opened, one left open keeps what it had, and SIGPIPE is
// ignored, and so is SIGXFSZ. Each case runs in a child process, whose
// descriptors it may close.
#include "platform/processo.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace crediario {
namespace {

// What the child found, as its exit status.
enum resultado : int {
  certo = 0,
  falhou = 1,         // preparar_processo returned false
  fechado = 2,        // a standard descriptor is still closed
  nao_e_nulo = 3,     // a closed one got something else than /dev/null
  mudou = 4,          // an open one does not lead to what it had
  numero_baixo = 5,   // a file opened afterwards got 0, 1 or 2
  sigpipe_ativo = 6,  // a write to a pipe without reader did not fail with EPIPE
  aberto_demais = 7,  // the failing case opened something
};

bool mesmo_arquivo(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
}

// Closes `fechar`, prepares, and checks; runs in the child.
int no_filho(const std::set<int>& fechar) {
  std::signal(SIGPIPE, SIG_DFL);
  struct stat nulo {};
  if (::stat("/dev/null", &nulo) != 0) return falhou;
  // What the open ones lead to: a pipe, so that it differs from /dev/null.
  int tubo[2];
  if (::pipe(tubo) != 0) return falhou;
  struct stat antes[3];
  for (int fd = 0; fd <= 2; ++fd) {
    if (fechar.count(fd)) {
      ::close(fd);
    } else {
      ::dup2(tubo[1], fd);
      ::fstat(fd, &antes[fd]);
    }
  }
  ::close(tubo[1]);
  if (!preparar_processo()) return falhou;
  for (int fd = 0; fd <= 2; ++fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fechado;
    if (fechar.count(fd) ? !mesmo_arquivo(st, nulo) : !mesmo_arquivo(st, antes[fd])) {
      return fechar.count(fd) ? nao_e_nulo : mudou;
    }
  }
  const int arquivo = ::open("/dev/zero", O_RDONLY);
  if (arquivo <= 2) return numero_baixo;
  int sem_leitor[2];
  if (::pipe(sem_leitor) != 0) return falhou;
  ::close(sem_leitor[0]);
  if (::write(sem_leitor[1], "x", 1) != -1 || errno != EPIPE) return sigpipe_ativo;
  return certo;
}

int em_filho(const std::function<int()>& corpo) {
  const pid_t filho = ::fork();
  if (filho == 0) ::_exit(corpo());
  int estado = 0;
  ::waitpid(filho, &estado, 0);
  if (WIFSIGNALED(estado)) return 100 + WTERMSIG(estado);
  return WEXITSTATUS(estado);
}

TEST(PrepararProcesso, DescritoresFechadosRecebemDevNull) {
  const std::vector<std::set<int>> casos = {{}, {0}, {1}, {2}, {0, 2}, {1, 2}, {0, 1, 2}};
  for (const std::set<int>& fechar : casos) {
    std::string caso = "fechados:";
    for (int fd : fechar) caso += " " + std::to_string(fd);
    EXPECT_EQ(em_filho([&] { return no_filho(fechar); }), certo) << caso;
  }
}

// Without /dev/null nothing may be opened: it says so, and opens nothing
// else in its place.
TEST(PrepararProcesso, SemDevNullFalha) {
  class sem_dev_null : public ChamadasRepassadas {
   public:
    using ChamadasRepassadas::ChamadasRepassadas;
    Aberto abrir(const char*, unsigned, unsigned) override { return Erro{ENOENT}; }
  };
  EXPECT_EQ(em_filho([] {
              ::close(1);
              sem_dev_null chamadas(chamadas_do_sistema());
              if (preparar_processo(chamadas)) return certo;
              return ::fcntl(1, F_GETFD) == -1 ? falhou : aberto_demais;
            }),
            falhou);
}

// A write beyond the file size limit is a write that fails (the run is then
// undone), never the end of the process; a terminal that closes (SIGHUP)
// asks the run to stop, as SIGTERM and SIGINT do.
TEST(PrepararProcesso, SigxfszIgnoradoESighupPedeParada) {
  EXPECT_EQ(em_filho([] {
              if (!preparar_processo()) return falhou;
              ::raise(SIGXFSZ);
              ProcessoPosix p;
              if (p.interrompido()) return falhou;
              p.atender_sinais();
              ::raise(SIGHUP);
              return p.interrompido() ? certo : falhou;
            }),
            certo);
}

// For the report: the command line as the process was called (the test's
// own), and the machine's time zone as TZ names it, without touching the
// locale.
TEST(ProcessoPosixParaORelatorio, LinhaDeComandoEFuso) {
  ProcessoPosix p;
  const std::vector<std::string> linha = p.linha_de_comando();
  ASSERT_FALSE(linha.empty());
  EXPECT_NE(linha[0].find("processo_test"), std::string::npos) << linha[0];
  struct caso {
    const char* tz;
    std::string nome;
    std::int64_t deslocamento;
  };
  const std::vector<caso> casos = {
      {"UTC0", "UTC", 0},
      {"<-03>3", "-03", -3 * 3600},
      {"IST-5:30", "IST", 5 * 3600 + 30 * 60},
  };
  const char* antes = std::getenv("TZ");
  const std::string tz_antes = antes != nullptr ? antes : "";
  for (const caso& c : casos) {
    ::setenv("TZ", c.tz, 1);
    ::tzset();
    const fuso_horario f = p.fuso(1300000000);
    EXPECT_EQ(f.nome, c.nome) << c.tz;
    EXPECT_EQ(f.deslocamento, c.deslocamento) << c.tz;
  }
  if (antes != nullptr) {
    ::setenv("TZ", tz_antes.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
}  // namespace crediario
