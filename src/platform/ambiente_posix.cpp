#include "platform/ambiente_posix.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>

#include "platform/criacao_faturas.hpp"
#include "platform/posix_comum.hpp"

namespace crediario {

namespace posix {

Status abrir_regular(Chamadas& c, const std::string& nome, int flags, int& fd, struct stat& st) {
  fd = c.abrir(nome.c_str(), flags | O_NONBLOCK | O_CLOEXEC, modo_novo);
  if (fd < 0) return erro_de(Etapa::abrir, nome);
  if (c.estado(fd, &st) != 0) {
    Status s = erro_de(Etapa::abrir, nome);
    c.fechar(fd);
    fd = -1;
    return s;
  }
  if (!S_ISREG(st.st_mode)) {
    c.fechar(fd);
    fd = -1;
    return Status::falha(Etapa::abrir, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, nome);
  }
  return Status::sucesso();
}

Status fechar_verificando(Chamadas& c, int fd, const std::string& nome) {
  if (c.fechar(fd) != 0) return erro_de(Etapa::fechar, nome);
  return Status::sucesso();
}

Status escrever_tudo(Chamadas& c, int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = c.escrever(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return erro_de(Etapa::escrever);
    }
    if (n == 0) return Status::falha(Etapa::escrever, ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Status::sucesso();
}

Status ler_ate_o_fim(Chamadas& c, int fd, std::string& destino) {
  char bloco[1 << 16];
  for (;;) {
    const ssize_t n = c.ler(fd, bloco, sizeof bloco);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return erro_de(Etapa::ler);
    if (n == 0) return Status::sucesso();
    destino.append(bloco, static_cast<std::size_t>(n));
  }
}

std::string diretorio_de(const std::string& caminho) {
  const auto barra = caminho.rfind('/');
  if (barra == std::string::npos) return ".";
  return barra == 0 ? "/" : caminho.substr(0, barra);
}

Status sincronizar_diretorio(Chamadas& c, const std::string& diretorio) {
  int dfd = c.abrir(diretorio.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dfd < 0) return erro_de(Etapa::sincronizar, diretorio);
  Status s = Status::sucesso();
  if (c.sincronizar(dfd) != 0 && errno != EINVAL) s = erro_de(Etapa::sincronizar, diretorio);
  if (c.fechar(dfd) != 0 && s.ok()) s = erro_de(Etapa::fechar, diretorio);
  return s;
}

}  // namespace posix

namespace {

using posix::abrir_regular;
using posix::diretorio_de;
using posix::erro_de;
using posix::escrever_tudo;
using posix::fechar_verificando;
using posix::modo_novo;

constexpr std::size_t tamanho_buffer_gravacao = 1 << 20;

class AnexoPosix : public Anexo {
 public:
  AnexoPosix(Chamadas& c, int fd, std::string nome) : c_(c), fd_(fd), nome_(std::move(nome)) {}
  ~AnexoPosix() override {
    if (fd_ >= 0) c_.fechar(fd_);
  }
  Status escrever(std::string_view bytes) override {
    return escrever_tudo(c_, fd_, bytes).sobre(nome_);
  }
  Status fechar() override {
    int fd = fd_;
    fd_ = -1;
    return fechar_verificando(c_, fd, nome_);
  }

 private:
  Chamadas& c_;
  int fd_;
  std::string nome_;
};

// Atomic replacement: a temporary file beside the target receives the new
// content; it is flushed, fsynced, closed and renamed over the target, then
// the directory is fsynced so that the rename itself is durable. Within a
// transaction (`na_transacao`) the rename is the commit's, from the journal.
class GravacaoPosix : public Gravacao {
 public:
  GravacaoPosix(Chamadas& c, std::string alvo, std::string temporario, int fd, bool na_transacao)
      : c_(c),
        alvo_(std::move(alvo)),
        temporario_(std::move(temporario)),
        fd_(fd),
        na_transacao_(na_transacao) {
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
    if (estado_.ok() && c_.sincronizar(fd_) != 0)
      estado_ = erro_de(Etapa::sincronizar, temporario_);
    if (estado_.ok()) {
      int fd = fd_;
      fd_ = -1;
      if (c_.fechar(fd) != 0) estado_ = erro_de(Etapa::fechar, temporario_);
    }
    if (estado_.ok() && na_transacao_) {
      // The transaction renames it at the commit, or removes it on undo.
      entregue_ = true;
      return estado_;
    }
    if (estado_.ok() && c_.renomear(temporario_.c_str(), alvo_.c_str()) != 0) {
      estado_ = erro_de(Etapa::renomear, alvo_);
    }
    if (!estado_.ok()) {
      abandonar();
      return estado_;
    }
    // The new content is in place from here on. A failure to make the rename
    // durable is still reported: it may not survive a crash.
    entregue_ = true;
    return estado_ = posix::sincronizar_diretorio(c_, diretorio_de(alvo_));
  }

 private:
  void descarregar() {
    Status s = escrever_tudo(c_, fd_, buffer_);
    buffer_.clear();
    if (!s.ok()) estado_ = std::move(s).sobre(temporario_);
  }

  void abandonar() {
    if (fd_ >= 0) {
      c_.fechar(fd_);
      fd_ = -1;
    }
    if (!entregue_ && !removido_) {
      c_.remover(temporario_.c_str());
      removido_ = true;
    }
  }

  Chamadas& c_;
  std::string alvo_;
  std::string temporario_;
  int fd_;
  bool na_transacao_;
  std::string buffer_;
  Status estado_ = Status::sucesso();
  bool entregue_ = false;  // renamed, or handed to the transaction
  bool removido_ = false;
};

}  // namespace

AmbientePosix::AmbientePosix(Chamadas& chamadas, std::FILE* console, unsigned threads)
    : chamadas_(chamadas),
      console_(console),
      trabalhadores_(threads),
      limite_leitura_(limite_leitura_maximo) {
  if (const std::uint64_t fisica = chamadas_.memoria_fisica(); fisica != 0) {
    limite_leitura_ = std::min(limite_leitura_, fisica / 4);
  }
  // Beyond the address space nothing can be held whole (a 32-bit build).
  limite_leitura_ =
      std::min<std::uint64_t>(limite_leitura_, std::numeric_limits<std::size_t>::max() / 2);
}

AmbientePosix::~AmbientePosix() {
  if (criacao_ && criacao_->thread.joinable()) {
    criacao_->parar.store(true, std::memory_order_relaxed);
    criacao_->thread.join();
  }
  std::fflush(console_);
  conferir_console();
  if (diretorio_ >= 0) chamadas_.fechar(diretorio_);
}

Status AmbientePosix::entrar(const std::string& diretorio) {
  if (::chdir(diretorio.c_str()) != 0) return erro_de(Etapa::abrir, diretorio);
  return Status::sucesso();
}

bool AmbientePosix::da_execucao(const struct stat& st) const {
  return da_execucao_.count({st.st_dev, st.st_ino}) != 0;
}

void AmbientePosix::lembrar(const struct stat& st) {
  esperar_testes();
  da_execucao_.insert({st.st_dev, st.st_ino});
}

// The content goes into one allocation of the size fstat gave (one byte more,
// to see the end in the same read); a file that grows while it is read gets
// more room, up to the limit.
Status AmbientePosix::ler_inteiro(int fd, const struct stat& st, std::string& conteudo) const {
  const std::uint64_t limite = limite_leitura_;
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limite) {
    return Status::falha(Etapa::ler, EFBIG);
  }
  try {
    conteudo.clear();
    const std::uint64_t inicial =
        st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) + 1 : 4096;
    conteudo.resize(static_cast<std::size_t>(std::min(inicial, limite + 1)));
    std::size_t lido = 0;
    for (;;) {
      if (lido == conteudo.size()) {
        if (lido > limite) {
          conteudo = std::string();
          return Status::falha(Etapa::ler, EFBIG);
        }
        conteudo.resize(static_cast<std::size_t>(std::min<std::uint64_t>(lido * 2, limite + 1)));
      }
      ssize_t n = chamadas_.ler(fd, conteudo.data() + lido, conteudo.size() - lido);
      if (n < 0) {
        if (errno == EINTR) continue;
        return erro_de(Etapa::ler);
      }
      if (n == 0) break;
      lido += static_cast<std::size_t>(n);
    }
    conteudo.resize(lido);
  } catch (const std::bad_alloc&) {
    conteudo = std::string();
    return Status::falha(Etapa::ler, ENOMEM);
  }
  return Status::sucesso();
}

Status AmbientePosix::ler_arquivo(const std::string& nome, std::string& conteudo) {
  int fd = -1;
  struct stat st {};
  if (Status s = abrir_regular(chamadas_, nome, O_RDONLY, fd, st); !s.ok()) return s;
  lembrar(st);
  Status s = ler_inteiro(fd, st, conteudo).sobre(nome);
  chamadas_.fechar(fd);  // read-only: nothing can be lost at close
  return s;
}

Status AmbientePosix::testar_leitura(const std::string& nome) {
  int fd = -1;
  struct stat st {};
  if (Status s = abrir_regular(chamadas_, nome, O_RDONLY, fd, st); !s.ok()) return s;
  lembrar(st);
  chamadas_.fechar(fd);
  return Status::sucesso();
}

Status AmbientePosix::abrir_anexo(const std::string& nome, std::unique_ptr<Anexo>& anexo,
                                  bool& criado) {
  criado = false;
  int fd = -1;
  struct stat st {};
  Status s = abrir_regular(chamadas_, nome, O_WRONLY | O_APPEND, fd, st);
  if (s.ok()) {
    // Everything the run appends is cut off again on undo.
    registro_diario r{
        registro_diario::tipo::saida, static_cast<std::int64_t>(st.st_size), nome, {}};
    if (Status j = journalizar({r}); !j.ok()) {
      chamadas_.fechar(fd);
      return j;
    }
  } else if (s.erro == ENOENT) {
    registro_diario r{registro_diario::tipo::criado, 0, nome, {}};
    if (Status j = journalizar({r}); !j.ok()) return j;
    s = abrir_regular(chamadas_, nome, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, fd, st);
    criado = s.ok();
  }
  if (!s.ok()) return s;
  lembrar(st);
  anexo = std::make_unique<AnexoPosix>(chamadas_, fd, nome);
  return Status::sucesso();
}

Status AmbientePosix::remover(const std::string& nome) {
  if (chamadas_.remover(nome.c_str()) != 0) return erro_de(Etapa::remover, nome);
  return Status::sucesso();
}

Status AmbientePosix::iniciar_gravacao(const std::string& nome,
                                       std::unique_ptr<Gravacao>& gravacao) {
  // A master file that is a symbolic link is replaced at the file it points
  // to, so the link stays a link.
  std::string alvo = nome;
  struct stat st {};
  bool existe = chamadas_.estado_link(nome.c_str(), &st) == 0;
  if (!existe && errno != ENOENT) return erro_de(Etapa::abrir, nome);
  if (existe && S_ISLNK(st.st_mode)) {
    char* resolvido = ::realpath(nome.c_str(), nullptr);
    if (resolvido == nullptr) return erro_de(Etapa::abrir, nome);
    alvo = resolvido;
    std::free(resolvido);
    if (chamadas_.estado_caminho(alvo.c_str(), &st) != 0) return erro_de(Etapa::abrir, nome);
  }
  if (existe && !S_ISREG(st.st_mode)) {
    return Status::falha(Etapa::abrir, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, nome);
  }
  std::string temporario = alvo + ".tmp";
  // The journal names the temporary before it exists, so that an undo after
  // a crash removes it.
  if (Status j = journalizar({{registro_diario::tipo::temporario, 0, temporario, alvo}}); !j.ok()) {
    return j;
  }
  // A temporary left by a crashed save is never valid data: it is replaced.
  if (chamadas_.remover(temporario.c_str()) != 0 && errno != ENOENT) {
    return erro_de(Etapa::remover, temporario);
  }
  int fd = chamadas_.abrir(temporario.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           modo_novo);
  if (fd < 0) return erro_de(Etapa::abrir, temporario);
  // The temporary becomes the master file: it is a file of the run as soon as
  // it exists.
  struct stat novo {};
  const bool lembrado = chamadas_.estado(fd, &novo) == 0;
  if (lembrado) lembrar(novo);
  if (!lembrado || (existe && chamadas_.mudar_modo(fd, st.st_mode & 07777) != 0)) {
    Status s = erro_de(Etapa::abrir, temporario);
    chamadas_.fechar(fd);
    chamadas_.remover(temporario.c_str());
    return s;
  }
  // Within a transaction the journal's record of the temporary is what the
  // commit renames.
  gravacao = std::make_unique<GravacaoPosix>(chamadas_, alvo, temporario, fd, diario_ != nullptr);
  return Status::sucesso();
}

void AmbientePosix::console(std::string_view bytes) {
  // An empty view may have no data at all, which fwrite must never be given.
  if (bytes.empty() || adiar(false, bytes)) return;
  if (!progresso_na_tela_) {
    std::fwrite(bytes.data(), 1, bytes.size(), console_);
    conferir_console();
    return;
  }
  if (console_terminal_ < 0) console_terminal_ = ::isatty(::fileno(console_)) ? 1 : 0;
  if (console_terminal_ == 0) {
    std::fwrite(bytes.data(), 1, bytes.size(), console_);
    conferir_console();
    return;
  }
  // The console is a terminal too, most likely the same one: its text goes
  // above the progress line, which is drawn again below it.
  apagar_progresso();
  std::fwrite(bytes.data(), 1, bytes.size(), console_);
  std::fflush(console_);
  conferir_console();
  desenhar_progresso();
}

// The files are the run's real output: a console that fails (the reader of a
// pipe gone, SIGPIPE being ignored; a full disk) loses its text, every later
// write is still tried, and the run goes on to its usual end and status. The
// stream drops a buffer it could not write, so nothing piles up.
void AmbientePosix::conferir_console() {
  if (console_falhou_ || !std::ferror(console_)) return;
  const int erro = errno;
  console_falhou_ = true;
  std::fputs("crediario: o console nao pode ser escrito (", stderr);
  std::fputs(std::strerror(erro), stderr);
  std::fputs("): o texto do console se perde; a execucao segue e grava seus arquivos\n", stderr);
}

void AmbientePosix::diagnostico(std::string_view bytes) {
  if (adiar(true, bytes)) return;
  // The console's pending text goes first, so that both streams read in order
  // on a terminal that shows them together; a progress line stays below.
  std::fflush(console_);
  const bool havia_progresso = progresso_na_tela_;
  apagar_progresso();
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  if (havia_progresso) desenhar_progresso();
}

void AmbientePosix::apagar_progresso() {
  if (!progresso_na_tela_) return;
  std::fputs("\r\033[K", stderr);
  progresso_na_tela_ = false;
}

void AmbientePosix::desenhar_progresso() {
  std::string linha = "\rcrediario: ";
  linha += texto_progresso_;
  linha += "\033[K";
  std::fwrite(linha.data(), 1, linha.size(), stderr);
  std::fflush(stderr);
  progresso_na_tela_ = true;
}

void AmbientePosix::progresso(std::string_view fase) {
  if (terminal_ < 0) terminal_ = ::isatty(STDERR_FILENO) ? 1 : 0;
  if (terminal_ == 0) return;
  if (fase.empty()) {
    apagar_progresso();
    texto_progresso_.clear();
    ultimo_progresso_ = 0;
    return;
  }
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const std::int64_t agora_ms = static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  // At most five times a second.
  if (ultimo_progresso_ != 0 && agora_ms - ultimo_progresso_ < 200) return;
  ultimo_progresso_ = agora_ms;
  std::fflush(console_);
  texto_progresso_.assign(fase);
  desenhar_progresso();
}

std::int64_t AmbientePosix::agora() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

double AmbientePosix::segundos_monotonicos() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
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
  return olhar_anexo(nome).sobre(nome);
}

Status AmbientePosix::olhar_anexo(const std::string& nome) {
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
  if (Status s = abrir_regular(chamadas_, nome, O_WRONLY | O_APPEND, fd, st); !s.ok()) return s;
  chamadas_.fechar(fd);  // nothing written: nothing to lose
  return Status::sucesso();
}

Status AmbientePosix::verificar_gravacao(const std::string& nome) {
  return olhar_gravacao(nome).sobre(nome);
}

Status AmbientePosix::olhar_gravacao(const std::string& nome) {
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
