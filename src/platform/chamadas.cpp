#include "platform/chamadas.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>

namespace crediario {

int Chamadas::abrir(const char* caminho, int flags, mode_t modo) {
  return ::open(caminho, flags, modo);
}
ssize_t Chamadas::ler(int fd, void* destino, std::size_t n) {
  return ::read(fd, destino, n);
}
ssize_t Chamadas::escrever(int fd, const void* origem, std::size_t n) {
  return ::write(fd, origem, n);
}
int Chamadas::sincronizar(int fd) {
  return ::fsync(fd);
}
int Chamadas::fechar(int fd) {
  return ::close(fd);
}
int Chamadas::renomear(const char* de, const char* para) {
  return std::rename(de, para);
}
int Chamadas::remover(const char* caminho) {
  return ::unlink(caminho);
}
int Chamadas::estado(int fd, struct stat* st) {
  return ::fstat(fd, st);
}
int Chamadas::estado_caminho(const char* caminho, struct stat* st) {
  return ::stat(caminho, st);
}
int Chamadas::estado_link(const char* caminho, struct stat* st) {
  return ::lstat(caminho, st);
}
int Chamadas::truncar(int fd, off_t tamanho) {
  return ::ftruncate(fd, tamanho);
}
int Chamadas::mudar_modo(int fd, mode_t modo) {
  return ::fchmod(fd, modo);
}

int Chamadas::sincronizar_dados(int fd) {
  return ::fdatasync(fd);
}
int Chamadas::sincronizar_sistema(int fd) {
  return ::syncfs(fd);
}
int Chamadas::travar(int fd, int operacao) {
  return ::flock(fd, operacao);
}
int Chamadas::acessar(const char* caminho, int modo) {
  return ::faccessat(AT_FDCWD, caminho, modo, AT_EACCESS);
}
ssize_t Chamadas::ler_diretorio(int fd, void* destino, std::size_t n) {
  return ::getdents64(fd, destino, n);
}

std::uint64_t Chamadas::memoria_fisica() {
  const long paginas = ::sysconf(_SC_PHYS_PAGES);
  const long tamanho = ::sysconf(_SC_PAGESIZE);
  if (paginas <= 0 || tamanho <= 0) return 0;
  return static_cast<std::uint64_t>(paginas) * static_cast<std::uint64_t>(tamanho);
}

Chamadas& chamadas_do_sistema() {
  static Chamadas chamadas;
  return chamadas;
}

}  // namespace crediario
