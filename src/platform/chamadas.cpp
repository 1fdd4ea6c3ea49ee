// The seam's calls on the kernel: each one system call, its flags and
// structures translated to the seam's, nothing else.
#include "platform/chamadas.hpp"

#include <chrono>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

namespace crediario {

namespace {

// Reading has no bit of its own (abrir::leitura is 0), so an open without abrir::escrita is
// read-only, and no combination gives read and write together. For example, escrita | anexar |
// criar adds O_WRONLY, O_APPEND and O_CREAT to the three flags every open gets.
int bandeiras(unsigned como) {
  int f = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  f |= (como & abrir::escrita) != 0 ? O_WRONLY : O_RDONLY;
  if ((como & abrir::anexar) != 0) f |= O_APPEND;
  if ((como & abrir::criar) != 0) f |= O_CREAT;
  if ((como & abrir::exclusivo) != 0) f |= O_EXCL;
  if ((como & abrir::sem_link) != 0) f |= O_NOFOLLOW;
  if ((como & abrir::diretorio) != 0) f |= O_DIRECTORY;
  return f;
}

// A link can come only from estado_link: stat follows links, and fstat looks at a file already
// open. FIFOs, sockets and devices all end as outro.
tipo_arquivo tipo_de_modo(mode_t m) {
  if (S_ISREG(m)) return tipo_arquivo::regular;
  if (S_ISDIR(m)) return tipo_arquivo::diretorio;
  if (S_ISLNK(m)) return tipo_arquivo::link;
  return tipo_arquivo::outro;
}

void traduzir(const struct stat& st, info_arquivo& info) {
  info.tipo = tipo_de_modo(st.st_mode);
  info.dispositivo = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  info.tamanho = static_cast<std::int64_t>(st.st_size);
  // The mask drops the file type kept in the high bits of the mode: 0100644 becomes 0644, with
  // setuid, setgid and sticky kept.
  info.permissoes = static_cast<unsigned>(st.st_mode) & 07777u;
  info.links = static_cast<std::uint64_t>(st.st_nlink);
}

// DT_UNKNOWN stays apart from outro, since it means that the file system did not say, not that the
// entry is something unusual.
tipo_arquivo tipo_de_entrada(unsigned char d) {
  switch (d) {
    case DT_REG:
      return tipo_arquivo::regular;
    case DT_DIR:
      return tipo_arquivo::diretorio;
    case DT_LNK:
      return tipo_arquivo::link;
    case DT_UNKNOWN:
      return tipo_arquivo::desconhecido;
    default:
      return tipo_arquivo::outro;
  }
}

// getdents64's record.
struct dirent64_linux {
  std::uint64_t d_ino;
  std::int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  // Marks only where the name starts, at byte 19 (8 + 8 + 2 + 1); the real name runs on to its
  // zero byte. sizeof is larger because of padding, so offsets into a record come from offsetof.
  char d_name[1];
};

// A system call's return as the seam's: its value, or errno when it failed
// (read at once, before anything else can change it).
template <class T>
Resultado<T> do_sistema(T r) {
  if (r < 0) return Erro{errno};
  return r;
}
Feito feito(int r) {
  if (r != 0) return Erro{errno};
  return 0;
}

// Keeps no fields, so threads calling it at once share only what the process itself shares, such
// as its descriptors and working directory.
class ChamadasPosix final : public Chamadas {
 public:
  Aberto abrir(const char* caminho, unsigned como, unsigned permissoes) override {
    return do_sistema(::open(caminho, bandeiras(como), static_cast<mode_t>(permissoes)));
  }
  Movidos ler(int fd, void* destino, std::size_t n) override {
    return do_sistema<std::int64_t>(::read(fd, destino, n));
  }
  Movidos escrever(int fd, const void* origem, std::size_t n) override {
    return do_sistema<std::int64_t>(::write(fd, origem, n));
  }
  Movidos ler_em(int fd, void* destino, std::size_t n, std::int64_t posicao) override {
    return do_sistema<std::int64_t>(::pread(fd, destino, n, static_cast<off_t>(posicao)));
  }
  // A failed close must not be repeated: Linux frees the number even on EINTR, and another thread
  // may already have received it for a new file.
  Feito fechar(int fd) override { return feito(::close(fd)); }

  Feito estado(int fd, info_arquivo& info) override {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Erro{errno};
    traduzir(st, info);
    return 0;
  }
  Feito estado_caminho(const char* caminho, info_arquivo& info) override {
    struct stat st {};
    if (::stat(caminho, &st) != 0) return Erro{errno};
    traduzir(st, info);
    return 0;
  }
  Feito estado_link(const char* caminho, info_arquivo& info) override {
    struct stat st {};
    if (::lstat(caminho, &st) != 0) return Erro{errno};
    traduzir(st, info);
    return 0;
  }
  Feito ler_link(const char* caminho, std::string& alvo) override {
    std::vector<char> texto(256);
    for (;;) {
      const ssize_t n = ::readlink(caminho, texto.data(), texto.size());
      if (n < 0) return Erro{errno};
      // readlink cuts a long target silently and adds no zero byte, so a full buffer may hold only
      // part of it. A target of exactly 256 bytes is therefore read again with 512.
      if (static_cast<std::size_t>(n) < texto.size()) {
        alvo.assign(texto.data(), static_cast<std::size_t>(n));
        return 0;
      }
      // Sizes double from 256 up to 65536; a target that fills even that fails.
      if (texto.size() >= (1u << 16)) return Erro{ENAMETOOLONG};
      texto.resize(texto.size() * 2);
    }
  }
  Feito acessar(const char* caminho, unsigned modo) override {
    int m = F_OK;
    if ((modo & acesso::leitura) != 0) m |= R_OK;
    if ((modo & acesso::escrita) != 0) m |= W_OK;
    if ((modo & acesso::busca) != 0) m |= X_OK;
    return feito(::faccessat(AT_FDCWD, caminho, m, AT_EACCESS));
  }

  Feito truncar(int fd, std::int64_t tamanho) override {
    return feito(::ftruncate(fd, static_cast<off_t>(tamanho)));
  }
  Feito mudar_permissoes(int fd, unsigned bits) override {
    return feito(::fchmod(fd, static_cast<mode_t>(bits & 07777u)));
  }

  Feito sincronizar(int fd) override { return feito(::fsync(fd)); }
  Feito sincronizar_dados(int fd) override { return feito(::fdatasync(fd)); }
  Feito sincronizar_sistema(int fd) override { return feito(::syncfs(fd)); }

  Feito renomear(const char* de, const char* para) override { return feito(::rename(de, para)); }
  Feito remover(const char* caminho) override { return feito(::unlink(caminho)); }

  Feito travar(int fd, trava como) override {
    // Unlocking is what remains when neither lock is asked for. LOCK_NB makes a held lock fail
    // with EWOULDBLOCK instead of waiting.
    int op = LOCK_UN;
    if (como == trava::exclusiva) op = LOCK_EX | LOCK_NB;
    if (como == trava::compartilhada) op = LOCK_SH | LOCK_NB;
    return feito(::flock(fd, op));
  }

  Feito ler_diretorio(int fd,
                      const std::function<void(const entrada_diretorio&)>& visitar) override {
    std::vector<char> buffer(1 << 20);
    for (;;) {
      const ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Erro{errno};
      if (n == 0) return 0;
      for (ssize_t pos = 0; pos < n;) {
        dirent64_linux d;
        // Copies just the 19 fixed bytes, which avoids reading the struct in place from a char
        // buffer and running past a short record at its end.
        std::memcpy(&d, buffer.data() + pos, offsetof(dirent64_linux, d_name));
        const char* nome = buffer.data() + pos + offsetof(dirent64_linux, d_name);
        // Advances before the test below, so that its continue moves on to the next record instead
        // of looping on this one.
        pos += d.d_reclen;
        // Only the exact names "." and ".." are skipped; ".a" and "..a" are visited.
        if (nome[0] == '.' && (nome[1] == '\0' || (nome[1] == '.' && nome[2] == '\0'))) continue;
        // The name points into the buffer, which the next getdents64 overwrites.
        visitar({std::string_view(nome), tipo_de_entrada(d.d_type), d.d_ino});
      }
    }
  }

  Feito mudar_diretorio(const char* caminho) override { return feito(::chdir(caminho)); }
  Feito diretorio_atual(std::string& caminho) override {
    std::string texto(256, '\0');
    for (;;) {
      if (::getcwd(texto.data(), texto.size()) != nullptr) {
        // Cuts the string at getcwd's zero byte, dropping the unused rest of the buffer.
        texto.resize(std::char_traits<char>::length(texto.c_str()));
        caminho = std::move(texto);
        return 0;
      }
      // Only ERANGE, a buffer too small, is worth another try with twice the size; any other error
      // ends the loop.
      if (errno != ERANGE || texto.size() > (std::size_t{1} << 20)) return Erro{errno};
      texto.resize(texto.size() * 2);
    }
  }

  std::uint64_t memoria_fisica() override {
    const long paginas = ::sysconf(_SC_PHYS_PAGES);
    const long tamanho = ::sysconf(_SC_PAGESIZE);
    if (paginas <= 0 || tamanho <= 0) return 0;
    return static_cast<std::uint64_t>(paginas) * static_cast<std::uint64_t>(tamanho);
  }

  // The soft limit less the descriptors open now (counted in /proc/self/fd,
  // or, without /proc, probed one number at a time up to the limit).
  std::size_t descritores_livres() override {
    constexpr std::size_t sem_limite = std::size_t{1} << 20;
    struct rlimit r {};
    // A limit that cannot be read counts as no limit.
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return sem_limite;
    const auto limite = static_cast<std::size_t>(r.rlim_cur);
    std::size_t abertos = 0;
    const int dfd = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      (void)ler_diretorio(dfd, [&](const entrada_diretorio&) { ++abertos; });
      ::close(dfd);
      // With descriptors 0, 1 and 2 open, the listing shows four; taking its own away leaves 3,
      // and a limit of 1024 gives 1021 free.
      if (abertos > 0) --abertos;  // the listing's own descriptor
    } else {
      // Each number costs one fcntl call, so the probing stops at 65536 however high the limit.
      const std::size_t ate = limite < 65536 ? limite : 65536;
      for (std::size_t fd = 0; fd < ate; ++fd) {
        if (::fcntl(static_cast<int>(fd), F_GETFD) != -1) ++abertos;
      }
    }
    // The limit can be lowered below what is already open; the test keeps the unsigned subtraction
    // from wrapping to a huge count.
    return abertos >= limite ? 0 : limite - abertos;
  }
  void esperar(unsigned milissegundos) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milissegundos));
  }
};

}  // namespace

Chamadas& chamadas_do_sistema() {
  // Built on the first call, which C++ makes safe between threads; every caller gets the same
  // object.
  static ChamadasPosix chamadas;
  return chamadas;
}

}  // namespace crediario
