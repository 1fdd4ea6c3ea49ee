#include "platform/processo.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>

namespace crediario {

bool preparar_processo(Chamadas& chamadas) {
  // In order: when descriptor k is reached, all below it are open, so the
  // lowest free number the open returns is k itself.
  for (int fd = 0; fd <= 2; ++fd) {
    struct stat st {};
    if (chamadas.estado(fd, &st) == 0 || errno != EBADF) continue;
    const int nulo = chamadas.abrir("/dev/null", O_RDWR, 0);
    if (nulo != fd) {
      if (nulo >= 0) chamadas.fechar(nulo);
      return false;
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

}  // namespace crediario
