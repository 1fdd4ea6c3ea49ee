// Runs the real binary for the tests that need its whole process: in a
// working directory of its own, its console and standard error kept in
// files beside it, the wall clock held still by a preloaded library so that
// card numbers repeat, optionally under strace (a signal injected at the
// k-th call of a kind) or under resource limits. Each test target that uses
// it defines CREDIARIO_BINARIO and CREDIARIO_RELOGIO_PARADO.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "apoio/disco.hpp"

namespace crediario::apoio {

namespace fs = std::filesystem;

// Where the runs' directories go: TMPDIR when it is set; otherwise a tmpfs
// when there is one, since every kill point costs two runs and each run's
// syncfs on a disk file system waits for whatever else the machine has
// written (a process that dies leaves the same files on any file system).
inline fs::path base_das_pastas() {
  std::error_code ec;
  if (std::getenv("TMPDIR") == nullptr && fs::is_directory("/dev/shm", ec) &&
      ::access("/dev/shm", W_OK) == 0) {
    return "/dev/shm";
  }
  return fs::temp_directory_path();
}

// strace, when it is here and can trace a process.
inline const std::optional<std::string>& strace() {
  static const std::optional<std::string> caminho = []() -> std::optional<std::string> {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string d; std::getline(dirs, d, ':');) {
      const std::string p = d + "/strace";
      if (::access(p.c_str(), X_OK) != 0) continue;
      const std::string teste = "'" + p + "' -f -qq -o /dev/null true >/dev/null 2>&1";
      if (std::system(teste.c_str()) == 0) return p;
      return std::nullopt;
    }
    return std::nullopt;
  }();
  return caminho;
}

#define PRECISA_DE_STRACE()          \
  if (!::crediario::apoio::strace()) \
  GTEST_SKIP() << "strace is missing, or cannot trace a process here"

// How a run ended.
struct fim_da_run {
  bool sinal = false;
  int numero = 0;   // the signal
  int status = -1;  // the exit status otherwise
  std::string console;
  std::string erro;
};

inline std::ostream& operator<<(std::ostream& os, const fim_da_run& f) {
  if (f.sinal) return os << "killed by signal " << f.numero;
  return os << "status " << f.status << ", console:\n" << f.console << "\nstderr:\n" << f.erro;
}

// A started run: the binary in `trabalho`, its streams in files beside it.
struct run_iniciada {
  pid_t pid = -1;
  fs::path console, erro;
};

struct opcoes_run {
  std::vector<std::string> antes;       // a command the binary runs under (strace)
  std::vector<std::string> argumentos;  // the binary's
  bool um_thread = false;               // statement files' I/O on the main thread alone
  // Limits the run starts under (setrlimit), as a shell's ulimit sets them.
  std::vector<std::pair<int, rlim_t>> limites;
};

inline run_iniciada iniciar(const fs::path& trabalho, const opcoes_run& o = {}) {
  run_iniciada r;
  r.console = trabalho.parent_path() / (trabalho.filename().string() + ".console");
  r.erro = trabalho.parent_path() / (trabalho.filename().string() + ".erro");
  // The locale's variables are not passed on: the run's texts for people are
  // the C locale's whatever the tests run under (a test names a locale
  // through env(1) in `antes`).
  std::vector<std::string> ambiente;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v = *e;
    if (v.rfind("LD_PRELOAD=", 0) == 0 || v.rfind("ASAN_OPTIONS=", 0) == 0 ||
        v.rfind("CREDIARIO_TRABALHADORES=", 0) == 0 || v.rfind("LC_", 0) == 0 ||
        v.rfind("LANG=", 0) == 0) {
      continue;
    }
    ambiente.push_back(v);
  }
  ambiente.push_back(std::string("LD_PRELOAD=") + CREDIARIO_RELOGIO_PARADO);
  ambiente.push_back("RELOGIO_PARADO=1300000000");
  // The preloaded clock comes before the sanitizers' runtime, which is fine
  // for it; a traced process cannot run the leak check at its exit.
  const char* asan = std::getenv("ASAN_OPTIONS");
  ambiente.push_back(std::string("ASAN_OPTIONS=") +
                     (asan != nullptr ? asan + std::string(":") : "") + "verify_asan_link_order=0" +
                     (o.antes.empty() ? "" : ":detect_leaks=0"));
  if (o.um_thread) ambiente.push_back("CREDIARIO_TRABALHADORES=1");
  std::vector<std::string> argv = o.antes;
  argv.push_back(CREDIARIO_BINARIO);
  argv.insert(argv.end(), o.argumentos.begin(), o.argumentos.end());

  std::vector<char*> cargv, cenv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (std::string& e : ambiente) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  std::fflush(nullptr);
  r.pid = ::fork();
  if (r.pid == 0) {
    const int out = ::open(r.console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(r.erro.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || ::chdir(trabalho.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // Only the three streams, as a shell starts a program: nothing the test
    // runner holds open leaks into the run (a descriptor limit counts them).
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    for (const auto& [recurso, valor] : o.limites) {
      struct rlimit r {
        valor, valor
      };
      if (::setrlimit(recurso, &r) != 0) ::_exit(125);
    }
    ::execve(cargv[0], cargv.data(), cenv.data());
    ::_exit(127);
  }
  return r;
}

// Waits for the run; a run that does not end within the guard is killed and
// reported (a hang guard, not a measure).
inline fim_da_run esperar(const run_iniciada& r, int guarda_segundos = 300) {
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(guarda_segundos);
  int st = 0;
  for (;;) {
    const pid_t p = ::waitpid(r.pid, &st, WNOHANG);
    if (p == r.pid) break;
    if (p < 0 && errno != EINTR) {
      ADD_FAILURE() << "waitpid: " << std::strerror(errno);
      return {};
    }
    if (std::chrono::steady_clock::now() > limite) {
      ::kill(r.pid, SIGKILL);
      ::waitpid(r.pid, &st, 0);
      ADD_FAILURE() << "the run did not end within " << guarda_segundos << " s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  fim_da_run f;
  if (WIFSIGNALED(st)) {
    f.sinal = true;
    f.numero = WTERMSIG(st);
  } else if (WIFEXITED(st)) {
    f.status = WEXITSTATUS(st);
  }
  f.console = apoio::ler(r.console);
  f.erro = apoio::ler(r.erro);
  return f;
}

inline fim_da_run executar(const fs::path& trabalho, const opcoes_run& o = {}) {
  return esperar(iniciar(trabalho, o));
}

// strace's options for a signal at the n-th call of one kind.
inline std::vector<std::string> sob_strace(const std::string& chamada, int n, const char* sinal) {
  return {*strace(),
          "-f",
          "-qq",
          "-o",
          "/dev/null",
          "-e",
          "trace=" + chamada,
          "-e",
          "inject=" + chamada + ":signal=" + sinal + ":when=" + std::to_string(n)};
}

}  // namespace crediario::apoio
