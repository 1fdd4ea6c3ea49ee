// A child process with no room for a thread: its address space limited to
// what it holds now and 4 MiB more, too little for a thread's stack, so
// that whatever starts a thread finds it cannot.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace crediario::apoio {

// The exit status of a child that runs `f` with no room for a thread (what f
// returns), 77 where the limit cannot be set here, or -1 when the child died
// of a signal.
inline int sem_lugar_para_threads(const std::function<int()>& f) {
  const pid_t filho = ::fork();
  if (filho == 0) {
    long paginas = 0;
    if (std::FILE* arquivo = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(arquivo, "%ld", &paginas) != 1) paginas = 0;
      std::fclose(arquivo);
    }
    if (paginas == 0) ::_exit(77);
    struct rlimit r {};
    r.rlim_cur = r.rlim_max = static_cast<rlim_t>(paginas) * 4096 + (4u << 20);
    if (::setrlimit(RLIMIT_AS, &r) != 0) ::_exit(77);
    ::_exit(f());
  }
  int estado = 0;
  if (filho < 0 || ::waitpid(filho, &estado, 0) != filho || !WIFEXITED(estado)) return -1;
  return WEXITSTATUS(estado);
}

}  // namespace crediario::apoio
