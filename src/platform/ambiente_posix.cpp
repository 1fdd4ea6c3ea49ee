#include "platform/ambiente_posix.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>

namespace crediario {

namespace {

constexpr mode_t modo_novo = 0666;  // as fopen creates files; the umask applies
constexpr std::size_t tamanho_buffer_gravacao = 1 << 20;

Status erro_de(Etapa etapa) {
  return Status::falha(etapa, errno);
}

// Opens `nome` and checks that it is a regular file, whose status it leaves
// in `st`. O_NONBLOCK keeps a FIFO from blocking the open; it changes nothing
// for a regular file.
Status abrir_regular(Chamadas& c, const std::string& nome, int flags, int& fd, struct stat& st) {
  fd = c.abrir(nome.c_str(), flags | O_NONBLOCK | O_CLOEXEC, modo_novo);
  if (fd < 0) return erro_de(Etapa::abrir);
  if (c.estado(fd, &st) != 0) {
    Status s = erro_de(Etapa::abrir);
    c.fechar(fd);
    return s;
  }
  if (!S_ISREG(st.st_mode)) {
    c.fechar(fd);
    return Status::falha(Etapa::abrir, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  return Status::sucesso();
}

Status abrir_regular(Chamadas& c, const std::string& nome, int flags, int& fd) {
  struct stat st {};
  return abrir_regular(c, nome, flags, fd, st);
}

Status fechar_verificando(Chamadas& c, int fd) {
  if (c.fechar(fd) != 0) return erro_de(Etapa::fechar);
  return Status::sucesso();
}

class AnexoPosix : public Anexo {
 public:
  AnexoPosix(Chamadas& c, int fd) : c_(c), fd_(fd) {}
  ~AnexoPosix() override {
    if (fd_ >= 0) c_.fechar(fd_);
  }
  Status escrever(std::string_view bytes) override { return escrever_tudo(c_, fd_, bytes); }
  Status fechar() override {
    int fd = fd_;
    fd_ = -1;
    return fechar_verificando(c_, fd);
  }

 private:
  Chamadas& c_;
  int fd_;
};

std::string diretorio_de(const std::string& caminho) {
  auto barra = caminho.rfind('/');
  if (barra == std::string::npos) return ".";
  if (barra == 0) return "/";
  return caminho.substr(0, barra);
}

// Atomic replacement: a temporary file beside the target receives the new
// content; it is flushed, fsynced, closed and renamed over the target, then
// the directory is fsynced so that the rename itself is durable.
class GravacaoPosix : public Gravacao {
 public:
  GravacaoPosix(Chamadas& c, std::string alvo, std::string temporario, int fd)
      : c_(c), alvo_(std::move(alvo)), temporario_(std::move(temporario)), fd_(fd) {
    buffer_.reserve(tamanho_buffer_gravacao);
  }
  ~GravacaoPosix() override { abandonar(); }

  Status escrever(std::string_view bytes) override {
    if (!estado_.ok()) return estado_;
    buffer_.append(bytes);
    if (buffer_.size() >= tamanho_buffer_gravacao) descarregar();
    return estado_;
  }

  Status concluir() override {
    if (estado_.ok()) descarregar();
    if (estado_.ok() && c_.sincronizar(fd_) != 0) estado_ = erro_de(Etapa::sincronizar);
    if (estado_.ok()) {
      int fd = fd_;
      fd_ = -1;
      if (c_.fechar(fd) != 0) estado_ = erro_de(Etapa::fechar);
    }
    if (estado_.ok() && c_.renomear(temporario_.c_str(), alvo_.c_str()) != 0) {
      estado_ = erro_de(Etapa::renomear);
    }
    if (!estado_.ok()) {
      abandonar();
      return estado_;
    }
    // The new content is in place from here on. A failure to make the rename
    // durable is still reported: it may not survive a crash.
    renomeado_ = true;
    int dfd = c_.abrir(diretorio_de(alvo_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dfd < 0) return estado_ = erro_de(Etapa::sincronizar);
    // EINVAL: a file system that cannot sync a directory; the rename stands.
    if (c_.sincronizar(dfd) != 0 && errno != EINVAL) estado_ = erro_de(Etapa::sincronizar);
    if (c_.fechar(dfd) != 0 && estado_.ok()) estado_ = erro_de(Etapa::fechar);
    return estado_;
  }

 private:
  void descarregar() {
    Status s = escrever_tudo(c_, fd_, buffer_);
    buffer_.clear();
    if (!s.ok()) estado_ = s;
  }

  void abandonar() {
    if (fd_ >= 0) {
      c_.fechar(fd_);
      fd_ = -1;
    }
    if (!renomeado_ && !removido_) {
      c_.remover(temporario_.c_str());
      removido_ = true;
    }
  }

  Chamadas& c_;
  std::string alvo_;
  std::string temporario_;
  int fd_;
  std::string buffer_;
  Status estado_ = Status::sucesso();
  bool renomeado_ = false;
  bool removido_ = false;
};

}  // namespace

Status escrever_tudo(Chamadas& chamadas, int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = chamadas.escrever(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return erro_de(Etapa::escrever);
    }
    if (n == 0) return Status::falha(Etapa::escrever, ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Status::sucesso();
}

AmbientePosix::~AmbientePosix() {
  std::fflush(console_);
}

Status AmbientePosix::ler_arquivo(const std::string& nome, std::string& conteudo) {
  int fd = -1;
  struct stat st {};
  if (Status s = abrir_regular(chamadas_, nome, O_RDONLY, fd, st); !s.ok()) return s;
  conteudo.clear();
  conteudo.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096);
  std::size_t lido = 0;
  for (;;) {
    if (lido == conteudo.size()) conteudo.resize(conteudo.size() * 2);
    ssize_t n = chamadas_.ler(fd, conteudo.data() + lido, conteudo.size() - lido);
    if (n < 0) {
      if (errno == EINTR) continue;
      Status s = erro_de(Etapa::ler);
      chamadas_.fechar(fd);
      return s;
    }
    if (n == 0) break;
    lido += static_cast<std::size_t>(n);
  }
  conteudo.resize(lido);
  chamadas_.fechar(fd);  // read-only: nothing can be lost at close
  return Status::sucesso();
}

Status AmbientePosix::testar_leitura(const std::string& nome) {
  int fd = -1;
  if (Status s = abrir_regular(chamadas_, nome, O_RDONLY, fd); !s.ok()) return s;
  chamadas_.fechar(fd);
  return Status::sucesso();
}

Status AmbientePosix::abrir_anexo(const std::string& nome, std::unique_ptr<Anexo>& anexo,
                                  bool& criado) {
  criado = false;
  int fd = -1;
  Status s = abrir_regular(chamadas_, nome, O_WRONLY | O_APPEND, fd);
  if (!s.ok() && s.erro == ENOENT) {
    s = abrir_regular(chamadas_, nome, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, fd);
    criado = s.ok();
  }
  if (!s.ok()) return s;
  anexo = std::make_unique<AnexoPosix>(chamadas_, fd);
  return Status::sucesso();
}

Status AmbientePosix::remover(const std::string& nome) {
  if (chamadas_.remover(nome.c_str()) != 0) return erro_de(Etapa::remover);
  return Status::sucesso();
}

Status AmbientePosix::garantir_arquivo(const std::string& nome) {
  int fd = -1;
  if (Status s = abrir_regular(chamadas_, nome, O_WRONLY | O_APPEND | O_CREAT, fd); !s.ok()) {
    return s;
  }
  return fechar_verificando(chamadas_, fd);
}

Status AmbientePosix::criar_vazio(const std::string& nome) {
  int fd = -1;
  if (Status s = abrir_regular(chamadas_, nome, O_WRONLY | O_CREAT | O_TRUNC, fd); !s.ok()) {
    return s;
  }
  return fechar_verificando(chamadas_, fd);
}

Status AmbientePosix::anexar(const std::string& nome, std::string_view bytes) {
  int fd = -1;
  struct stat st {};
  if (Status s = abrir_regular(chamadas_, nome, O_WRONLY | O_APPEND | O_CREAT, fd, st); !s.ok()) {
    return s;
  }
  Status s = escrever_tudo(chamadas_, fd, bytes);
  if (!s.ok()) {
    // Cut the partial block off again: the file keeps exactly its old bytes.
    (void)chamadas_.truncar(fd, st.st_size);
    chamadas_.fechar(fd);
    return s;
  }
  return fechar_verificando(chamadas_, fd);
}

Status AmbientePosix::iniciar_gravacao(const std::string& nome,
                                       std::unique_ptr<Gravacao>& gravacao) {
  // A master file that is a symbolic link is replaced at the file it points
  // to, so the link stays a link.
  std::string alvo = nome;
  struct stat st {};
  bool existe = chamadas_.estado_link(nome.c_str(), &st) == 0;
  if (!existe && errno != ENOENT) return erro_de(Etapa::abrir);
  if (existe && S_ISLNK(st.st_mode)) {
    char* resolvido = ::realpath(nome.c_str(), nullptr);
    if (resolvido == nullptr) return erro_de(Etapa::abrir);
    alvo = resolvido;
    std::free(resolvido);
    if (chamadas_.estado_caminho(alvo.c_str(), &st) != 0) return erro_de(Etapa::abrir);
  }
  if (existe && !S_ISREG(st.st_mode)) {
    return Status::falha(Etapa::abrir, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  // A temporary left by a crashed save is never valid data: it is replaced.
  std::string temporario = alvo + ".tmp";
  if (chamadas_.remover(temporario.c_str()) != 0 && errno != ENOENT) {
    return erro_de(Etapa::remover);
  }
  int fd = chamadas_.abrir(temporario.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           modo_novo);
  if (fd < 0) return erro_de(Etapa::abrir);
  if (existe && chamadas_.mudar_modo(fd, st.st_mode & 07777) != 0) {
    Status s = erro_de(Etapa::abrir);
    chamadas_.fechar(fd);
    chamadas_.remover(temporario.c_str());
    return s;
  }
  gravacao = std::make_unique<GravacaoPosix>(chamadas_, alvo, temporario, fd);
  return Status::sucesso();
}

void AmbientePosix::console(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), console_);
}

void AmbientePosix::diagnostico(std::string_view bytes) {
  // The console's pending text goes first, so that both streams read in order
  // on a terminal that shows them together.
  std::fflush(console_);
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}

std::int64_t AmbientePosix::agora() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

void AmbientePosix::esperar_proximo_segundo() {
  const std::time_t inicio = std::time(nullptr);
  for (;;) {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    if (ts.tv_sec > inicio) return;
    struct timespec pausa {
      0, 1000000000L - ts.tv_nsec + 1000000L
    };
    if (pausa.tv_nsec >= 1000000000L) pausa.tv_nsec = 999999999L;
    nanosleep(&pausa, nullptr);
  }
}

void AmbientePosix::semear(unsigned semente) {
  std::srand(semente);
}

int AmbientePosix::sortear() {
  return std::rand();
}

namespace {

// Whether the process may create, remove and rename files in the directory
// of `nome` (write and search permission, a file system that is not
// read-only), as the process's own ids are checked.
Status diretorio_permite_criar(const std::string& nome, Etapa etapa) {
  if (::faccessat(AT_FDCWD, diretorio_de(nome).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return erro_de(etapa);
  }
  return Status::sucesso();
}

}  // namespace

Status AmbientePosix::verificar_anexo(const std::string& nome) {
  struct stat st {};
  if (chamadas_.estado_caminho(nome.c_str(), &st) != 0) {
    if (errno != ENOENT) return erro_de(Etapa::abrir);
    // Missing: abrir_anexo creates it with O_EXCL, which a dangling link refuses.
    if (chamadas_.estado_link(nome.c_str(), &st) == 0) return Status::falha(Etapa::abrir, EEXIST);
    return diretorio_permite_criar(nome, Etapa::abrir);
  }
  // Only a regular file is opened: opening a device or a FIFO could act.
  if (!S_ISREG(st.st_mode)) {
    return Status::falha(Etapa::abrir, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  int fd = -1;
  if (Status s = abrir_regular(chamadas_, nome, O_WRONLY | O_APPEND, fd); !s.ok()) return s;
  chamadas_.fechar(fd);  // nothing written: nothing to lose
  return Status::sucesso();
}

Status AmbientePosix::verificar_gravacao(const std::string& nome) {
  // The same target as iniciar_gravacao.
  std::string alvo = nome;
  struct stat st {};
  const bool existe = chamadas_.estado_link(nome.c_str(), &st) == 0;
  if (!existe && errno != ENOENT) return erro_de(Etapa::abrir);
  if (existe && S_ISLNK(st.st_mode)) {
    char* resolvido = ::realpath(nome.c_str(), nullptr);
    if (resolvido == nullptr) return erro_de(Etapa::abrir);
    alvo = resolvido;
    std::free(resolvido);
    if (chamadas_.estado_caminho(alvo.c_str(), &st) != 0) return erro_de(Etapa::abrir);
  }
  if (existe && !S_ISREG(st.st_mode)) {
    return Status::falha(Etapa::abrir, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  // The save removes an old temporary first: nothing removes a directory.
  const std::string temporario = alvo + ".tmp";
  struct stat tmp {};
  if (chamadas_.estado_link(temporario.c_str(), &tmp) == 0) {
    if (S_ISDIR(tmp.st_mode)) return Status::falha(Etapa::remover, EISDIR);
  } else if (errno != ENOENT) {
    return erro_de(Etapa::remover);
  }
  return diretorio_permite_criar(alvo, Etapa::renomear);
}

}  // namespace crediario
