#include "platform/processo.hpp"

#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace crediario {

namespace {

volatile std::sig_atomic_t pedido_de_parada = 0;

extern "C" void ao_pedido_de_parada(int) {
  pedido_de_parada = 1;
}

}  // namespace

Feito ProcessoPosix::escrever_console(std::string_view bytes) {
  // An empty view may have no data at all, which fwrite must never be given.
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), console_) != bytes.size() &&
      erro_do_console_ == 0) {
    erro_do_console_ = errno != 0 ? errno : EIO;
  }
  if (!std::ferror(console_)) return 0;
  return Erro{errno};
}

void ProcessoPosix::descarregar_console() {
  if (std::fflush(console_) != 0 && erro_do_console_ == 0) {
    erro_do_console_ = errno != 0 ? errno : EIO;
  }
}

int ProcessoPosix::falha_do_console() {
  if (erro_do_console_ == 0 && std::ferror(console_)) erro_do_console_ = EIO;
  return erro_do_console_;
}

void ProcessoPosix::escrever_erro(std::string_view bytes) {
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}

bool ProcessoPosix::console_e_terminal() {
  if (console_terminal_ < 0) console_terminal_ = ::isatty(::fileno(console_)) ? 1 : 0;
  return console_terminal_ == 1;
}

bool ProcessoPosix::erro_e_terminal() {
  if (erro_terminal_ < 0) erro_terminal_ = ::isatty(STDERR_FILENO) ? 1 : 0;
  return erro_terminal_ == 1;
}

bool ProcessoPosix::texto_utf8() {
  if (utf8_ < 0) {
    // A locale object of its own, from the environment, for this one
    // question: the global locale, and with it every conversion and
    // classification the program makes, is not touched.
    const locale_t local = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    utf8_ = 0;
    if (local != static_cast<locale_t>(nullptr)) {
      const char* codigo = ::nl_langinfo_l(CODESET, local);
      utf8_ = codigo != nullptr &&
                      (std::strcmp(codigo, "UTF-8") == 0 || std::strcmp(codigo, "utf8") == 0)
                  ? 1
                  : 0;
      ::freelocale(local);
    }
  }
  return utf8_ == 1;
}

std::vector<std::string> ProcessoPosix::linha_de_comando() {
  // The kernel's copy of the arguments, each ended by a NUL.
  std::vector<std::string> argumentos;
  std::FILE* f = std::fopen("/proc/self/cmdline", "rb");
  if (f == nullptr) return argumentos;
  std::string atual;
  bool algum = false;
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) {
    algum = true;
    if (c == '\0') {
      argumentos.push_back(std::move(atual));
      atual.clear();
    } else {
      atual += static_cast<char>(c);
    }
  }
  if (algum && !atual.empty()) argumentos.push_back(std::move(atual));
  std::fclose(f);
  return argumentos;
}

fuso_horario ProcessoPosix::fuso(std::int64_t t) {
  const auto instante = static_cast<std::time_t>(t);
  std::tm local{};
  if (::localtime_r(&instante, &local) == nullptr) return {"UTC", 0};
  return {local.tm_zone != nullptr ? local.tm_zone : "", local.tm_gmtoff};
}

std::int64_t ProcessoPosix::agora() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

double ProcessoPosix::monotonico() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void ProcessoPosix::semear(unsigned semente) {
  std::srand(semente);
}

int ProcessoPosix::sortear() {
  return std::rand();
}

// SIGTERM, SIGINT and SIGHUP (a terminal that closed) only raise a flag: the
// run stops at the next operation boundary and undoes itself, or finishes
// when it is already past its commit.
void ProcessoPosix::atender_sinais() {
  struct sigaction acao {};
  acao.sa_handler = ao_pedido_de_parada;
  sigemptyset(&acao.sa_mask);
  acao.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &acao, nullptr);
  sigaction(SIGINT, &acao, nullptr);
  sigaction(SIGHUP, &acao, nullptr);
}

bool ProcessoPosix::interrompido() {
  return pedido_de_parada != 0;
}

bool preparar_processo(Chamadas& chamadas) {
  // In order: when descriptor k is reached, all below it are open, so the
  // lowest free number the open returns is k itself.
  for (int fd = 0; fd <= 2; ++fd) {
    info_arquivo info;
    if (const Feito e = chamadas.estado(fd, info); e.ok() || e.erro != EBADF) continue;
    const Aberto nulo = chamadas.abrir("/dev/null", fd == 0 ? abrir::leitura : abrir::escrita);
    if (nulo.valor != fd) {
      if (nulo.ok()) (void)chamadas.fechar(nulo.valor);
      return false;
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  return true;
}

}  // namespace crediario
