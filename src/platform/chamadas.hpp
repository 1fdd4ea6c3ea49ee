// The one seam between the program and the file system: every open, read,
// write, sync, rename, unlink, directory read, status, permission test, lock
// and change of directory goes through a Chamadas. Each call is the system
// call it names and nothing more (no retry, no policy): it returns a
// Resultado, what the system call gives together with its error, so that no
// layer above reads errno. Everything with a rule in it (what is journaled,
// in which order things are synced, what counts as a hostile file) lives
// above, in src/armazem, knows nothing of POSIX and tells failures apart
// only by the kinds Resultado names.
//
// Two implementations: chamadas_do_sistema() calls the kernel;
// SistemaMemoria (sistema_memoria.hpp) is a file system in memory that keeps,
// for every file and directory entry, what is synced and what is not.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/status.hpp"

namespace crediario {

// The error of a failed call: the errno number the kernel gives, which the
// in-memory file system gives alike, so that a Status carries it as it is.
struct Erro {
  int numero = 0;
};

// The errors the layers above the seam name, in a failure they tell apart
// or one they make themselves (a Status of their own): the seam's numbers,
// so that nothing above includes the C library's.
namespace erros {
inline constexpr int nao_existe = ENOENT;
inline constexpr int ja_existe = EEXIST;
inline constexpr int link = ELOOP;  // a link where none is followed, or too many
inline constexpr int diretorio = EISDIR;
inline constexpr int nao_e_diretorio = ENOTDIR;
inline constexpr int invalido = EINVAL;
inline constexpr int bloquearia = EWOULDBLOCK;
inline constexpr int mudou = ESTALE;   // the file changed since it was looked at
inline constexpr int ocupado = EBUSY;  // one of the run's own files
inline constexpr int sem_espaco = ENOSPC;
inline constexpr int grande_demais = EFBIG;
inline constexpr int sem_memoria = ENOMEM;
inline constexpr int entrada_saida = EIO;
inline constexpr int descritor_invalido = EBADF;

// The process or the system has no descriptor left.
inline bool sem_descritores(int erro) {
  return erro == EMFILE || erro == ENFILE;
}
}  // namespace erros

// What one call of the seam gives back: its value (a descriptor, the bytes
// moved; 0 for the calls that give nothing else) when it succeeded, or its
// error (the value then -1, as the system call returns it; an error of 0
// counts as EIO, as in Status::falha).
template <class T>
class [[nodiscard]] Resultado {
 public:
  // Implicit both, so that a call returns its value, or Erro{...}.
  Resultado(T valor) : valor(valor) {}
  Resultado(Erro e) : valor(-1), erro(e.numero != 0 ? e.numero : EIO) {}

  T valor;
  int erro = 0;  // 0: the call succeeded

  bool ok() const { return erro == 0; }

  // The kinds of failure the layers above tell apart.
  bool nao_existe() const { return erro == erros::nao_existe; }
  // A lock another holds; a write to a device or FIFO whose reader is slower.
  bool bloquearia() const { return erro == erros::bloquearia || erro == EAGAIN; }
  bool interrompida() const { return erro == EINTR; }
  // A sync the file (a directory on some file systems, a device) cannot do.
  bool sem_suporte() const { return erro == erros::invalido; }

  // The failure as a Status of step `etapa` about `arquivo`.
  Status falha(Etapa etapa, std::string arquivo = {}) const {
    return Status::falha(etapa, erro, std::move(arquivo));
  }
};

// Opens give a descriptor, reads and writes the bytes moved, the other calls
// nothing but whether they failed.
using Aberto = Resultado<int>;
using Movidos = Resultado<std::int64_t>;
using Feito = Resultado<int>;

// How a file is opened: leitura or escrita, and any of the other bits. Every
// open is close-on-exec, never waits (a FIFO without a peer does not block
// the open) and never takes a controlling terminal.
namespace abrir {
inline constexpr unsigned leitura = 0;
inline constexpr unsigned escrita = 1u << 0;
// With escrita: every write goes to the end of the file.
inline constexpr unsigned anexar = 1u << 1;
// A missing file is created, with the permission bits given (less the umask).
inline constexpr unsigned criar = 1u << 2;
// With criar: the name must not exist (EEXIST), a dangling link included.
inline constexpr unsigned exclusivo = 1u << 3;
// A symbolic link as the last component of the path fails (ELOOP).
inline constexpr unsigned sem_link = 1u << 4;
// Only a directory opens (ENOTDIR otherwise); with leitura alone.
inline constexpr unsigned diretorio = 1u << 5;
}  // namespace abrir

// What access() is asked about, for the process's effective ids.
namespace acesso {
inline constexpr unsigned existe = 0;
inline constexpr unsigned busca = 1;  // execute, for a directory: search
inline constexpr unsigned escrita = 2;
inline constexpr unsigned leitura = 4;
}  // namespace acesso

// The new file's permission bits when nothing else is said, as fopen creates
// files (the umask applies).
inline constexpr unsigned permissoes_novas = 0666;

enum class tipo_arquivo : unsigned char { desconhecido, regular, diretorio, link, outro };

// What a status call tells of a file.
struct info_arquivo {
  tipo_arquivo tipo = tipo_arquivo::desconhecido;
  std::uint64_t dispositivo = 0;
  std::uint64_t inode = 0;
  std::int64_t tamanho = 0;
  unsigned permissoes = 0;  // the 12 low bits of the mode
  std::uint64_t links = 0;  // hard links
};

// One entry of a directory read. `tipo` is desconhecido where the file
// system does not say (then only a status call tells).
struct entrada_diretorio {
  std::string_view nome;
  tipo_arquivo tipo = tipo_arquivo::desconhecido;
  std::uint64_t inode = 0;
};

enum class trava { exclusiva, compartilhada, soltar };

class Chamadas {
 public:
  virtual ~Chamadas() = default;

  // open(2): a descriptor.
  virtual Aberto abrir(const char* caminho, unsigned como,
                       unsigned permissoes = permissoes_novas) = 0;
  // read(2), write(2): the bytes moved. A write may move fewer bytes than
  // asked (then the next one says why).
  virtual Movidos ler(int fd, void* destino, std::size_t n) = 0;
  virtual Movidos escrever(int fd, const void* origem, std::size_t n) = 0;
  // pread(2): reads at `posicao`, leaving the descriptor's offset alone.
  virtual Movidos ler_em(int fd, void* destino, std::size_t n, std::int64_t posicao) = 0;
  virtual Feito fechar(int fd) = 0;

  virtual Feito estado(int fd, info_arquivo& info) = 0;                       // fstat
  virtual Feito estado_caminho(const char* caminho, info_arquivo& info) = 0;  // stat: follows links
  virtual Feito estado_link(const char* caminho, info_arquivo& info) = 0;     // lstat: does not
  // readlink(2): the link's target text in `alvo`.
  virtual Feito ler_link(const char* caminho, std::string& alvo) = 0;
  // faccessat(AT_FDCWD, caminho, modo, AT_EACCESS); `modo` from acesso::.
  virtual Feito acessar(const char* caminho, unsigned modo) = 0;

  virtual Feito truncar(int fd, std::int64_t tamanho) = 0;    // ftruncate
  virtual Feito mudar_permissoes(int fd, unsigned bits) = 0;  // fchmod

  virtual Feito sincronizar(int fd) = 0;          // fsync: data and metadata
  virtual Feito sincronizar_dados(int fd) = 0;    // fdatasync
  virtual Feito sincronizar_sistema(int fd) = 0;  // syncfs: the whole file system of fd

  virtual Feito renomear(const char* de, const char* para) = 0;  // rename(2)
  virtual Feito remover(const char* caminho) = 0;                // unlink(2)

  // flock(2), never waiting: it fails as one that would block
  // (Resultado::bloquearia) when another open file holds it.
  virtual Feito travar(int fd, trava como) = 0;

  // Reads the directory open at `fd` (abrir::diretorio) from its start to
  // its end, calling `visitar` for each entry ("." and ".." left out); the
  // entry's name is valid during the call only. It fails when the reading
  // fails (some entries may have been visited).
  virtual Feito ler_diretorio(int fd,
                              const std::function<void(const entrada_diretorio&)>& visitar) = 0;

  virtual Feito mudar_diretorio(const char* caminho) = 0;   // chdir
  virtual Feito diretorio_atual(std::string& caminho) = 0;  // getcwd

  // The machine's physical memory in bytes; 0 when it cannot be told.
  virtual std::uint64_t memoria_fisica() = 0;
  // How many more descriptors the process can open now (its limit less those
  // open); a large number when there is no limit.
  virtual std::size_t descritores_livres() = 0;
  // Waits this long (a lock another holds, a reader slower than the
  // writer): the one sleep of the storage layer.
  virtual void esperar(unsigned milissegundos) = 0;
};

// The process-wide instance that calls the kernel.
Chamadas& chamadas_do_sistema();

// Forwards every call to another Chamadas: a test derives from it and
// overrides only the calls it makes fail.
class ChamadasRepassadas : public Chamadas {
 public:
  explicit ChamadasRepassadas(Chamadas& base) : base_(base) {}
  Aberto abrir(const char* caminho, unsigned como, unsigned permissoes) override {
    return base_.abrir(caminho, como, permissoes);
  }
  Movidos ler(int fd, void* destino, std::size_t n) override { return base_.ler(fd, destino, n); }
  Movidos escrever(int fd, const void* origem, std::size_t n) override {
    return base_.escrever(fd, origem, n);
  }
  Movidos ler_em(int fd, void* destino, std::size_t n, std::int64_t posicao) override {
    return base_.ler_em(fd, destino, n, posicao);
  }
  Feito fechar(int fd) override { return base_.fechar(fd); }
  Feito estado(int fd, info_arquivo& info) override { return base_.estado(fd, info); }
  Feito estado_caminho(const char* caminho, info_arquivo& info) override {
    return base_.estado_caminho(caminho, info);
  }
  Feito estado_link(const char* caminho, info_arquivo& info) override {
    return base_.estado_link(caminho, info);
  }
  Feito ler_link(const char* caminho, std::string& alvo) override {
    return base_.ler_link(caminho, alvo);
  }
  Feito acessar(const char* caminho, unsigned modo) override {
    return base_.acessar(caminho, modo);
  }
  Feito truncar(int fd, std::int64_t tamanho) override { return base_.truncar(fd, tamanho); }
  Feito mudar_permissoes(int fd, unsigned bits) override {
    return base_.mudar_permissoes(fd, bits);
  }
  Feito sincronizar(int fd) override { return base_.sincronizar(fd); }
  Feito sincronizar_dados(int fd) override { return base_.sincronizar_dados(fd); }
  Feito sincronizar_sistema(int fd) override { return base_.sincronizar_sistema(fd); }
  Feito renomear(const char* de, const char* para) override { return base_.renomear(de, para); }
  Feito remover(const char* caminho) override { return base_.remover(caminho); }
  Feito travar(int fd, trava como) override { return base_.travar(fd, como); }
  Feito ler_diretorio(int fd,
                      const std::function<void(const entrada_diretorio&)>& visitar) override {
    return base_.ler_diretorio(fd, visitar);
  }
  Feito mudar_diretorio(const char* caminho) override { return base_.mudar_diretorio(caminho); }
  Feito diretorio_atual(std::string& caminho) override { return base_.diretorio_atual(caminho); }
  std::uint64_t memoria_fisica() override { return base_.memoria_fisica(); }
  std::size_t descritores_livres() override { return base_.descritores_livres(); }
  void esperar(unsigned milissegundos) override { base_.esperar(milissegundos); }

 private:
  Chamadas& base_;
};

}  // namespace crediario
