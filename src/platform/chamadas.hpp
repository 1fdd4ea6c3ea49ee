// The system calls that AmbientePosix makes, behind virtual functions so that
// a test can make any one of them fail (the save's fault-injection tests) while
// the real code runs on a real directory. The base class calls the kernel.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace crediario {

class Chamadas {
 public:
  virtual ~Chamadas() = default;
  virtual int abrir(const char* caminho, int flags, mode_t modo);
  virtual ssize_t ler(int fd, void* destino, std::size_t n);
  virtual ssize_t escrever(int fd, const void* origem, std::size_t n);
  virtual int sincronizar(int fd);
  virtual int fechar(int fd);
  virtual int renomear(const char* de, const char* para);
  virtual int remover(const char* caminho);
  virtual int estado(int fd, struct stat* st);
  virtual int estado_caminho(const char* caminho, struct stat* st);  // follows links
  virtual int estado_link(const char* caminho, struct stat* st);     // does not
  virtual int truncar(int fd, off_t tamanho);
  virtual int mudar_modo(int fd, mode_t modo);
  virtual int sincronizar_dados(int fd);                                // fdatasync
  virtual int sincronizar_sistema(int fd);                              // syncfs
  virtual int travar(int fd, int operacao);                             // flock
  virtual int acessar(const char* caminho, int modo);                   // faccessat, AT_EACCESS
  virtual ssize_t ler_diretorio(int fd, void* destino, std::size_t n);  // getdents64
  // The machine's physical memory in bytes; 0 when it cannot be told.
  virtual std::uint64_t memoria_fisica();
};

// The process-wide instance that calls the kernel directly.
Chamadas& chamadas_do_sistema();

}  // namespace crediario
