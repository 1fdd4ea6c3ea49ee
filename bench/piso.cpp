// piso: the floor of a crediario run. It does only the work that no run on
// the same files can avoid, with no parsing and no bookkeeping: read every
// input byte, write every output byte, create each statement file once,
// one open/append/close per invoice, and the two atomic replacements of the
// master files (temporary, write, fsync, rename, fsync of the directory).
//
// What to write comes from a plan that the harness derives from a real run
// (outside the timed region): the sizes of the result log's new bytes, of the
// console output and of the two master files, the statement files to create
// and, in order, the statement file and size of every invoice.
//
// Usage (in the working directory of the run): piso PLAN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t pedaco = 1 << 20;

[[noreturn]] void morrer(const char* o_que, const std::string& nome) {
  std::fprintf(stderr, "piso: %s %s: %s\n", o_que, nome.c_str(), std::strerror(errno));
  std::exit(2);
}

std::vector<char>& enchimento() {
  static std::vector<char> b(pedaco, 'x');
  return b;
}

void escrever_tudo(int fd, std::size_t n, const std::string& nome) {
  const char* p = enchimento().data();
  while (n > 0) {
    std::size_t parte = n < pedaco ? n : pedaco;
    ssize_t w = ::write(fd, p, parte);
    if (w < 0) {
      if (errno == EINTR) continue;
      morrer("write", nome);
    }
    n -= static_cast<std::size_t>(w);
  }
}

// Reads a whole file into `destino`; returns its size.
std::size_t ler_tudo(const std::string& nome, std::string& destino) {
  int fd = ::open(nome.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) morrer("open", nome);
  struct stat st {};
  if (::fstat(fd, &st) != 0) morrer("fstat", nome);
  destino.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t lido = 0;
  for (;;) {
    if (lido == destino.size()) destino.resize(destino.size() * 2);
    ssize_t n = ::read(fd, destino.data() + lido, destino.size() - lido);
    if (n < 0) {
      if (errno == EINTR) continue;
      morrer("read", nome);
    }
    if (n == 0) break;
    lido += static_cast<std::size_t>(n);
  }
  ::close(fd);
  destino.resize(lido);
  return lido;
}

void substituir(const std::string& nome, std::size_t n) {
  const std::string tmp = nome + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) morrer("open", tmp);
  escrever_tudo(fd, n, tmp);
  if (::fsync(fd) != 0) morrer("fsync", tmp);
  if (::close(fd) != 0) morrer("close", tmp);
  if (::rename(tmp.c_str(), nome.c_str()) != 0) morrer("rename", nome);
  int dfd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0 || ::fsync(dfd) != 0) morrer("fsync", ".");
  ::close(dfd);
}

// A cursor over the plan's text.
struct plano {
  std::string texto;
  std::size_t pos = 0;

  std::string_view palavra() {
    while (pos < texto.size() && (texto[pos] == ' ' || texto[pos] == '\n')) ++pos;
    std::size_t ini = pos;
    while (pos < texto.size() && texto[pos] != ' ' && texto[pos] != '\n') ++pos;
    return std::string_view(texto).substr(ini, pos - ini);
  }
  std::size_t numero(std::string_view rotulo) {
    if (palavra() != rotulo) {
      std::fprintf(stderr, "piso: plan: expected %.*s\n", static_cast<int>(rotulo.size()),
                   rotulo.data());
      std::exit(2);
    }
    return std::strtoull(std::string(palavra()).c_str(), nullptr, 10);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: piso PLAN\n");
    return 2;
  }
  plano p;
  ler_tudo(argv[1], p.texto);
  const std::size_t saida = p.numero("saida");
  const std::size_t console = p.numero("console");
  const std::size_t clientes = p.numero("clientes");
  const std::size_t lojas = p.numero("lojas");

  // Every input byte, read once; the former-clients file is only opened.
  std::string buffer;
  for (const char* nome :
       {"arquivo_entrada.txt", "arquivo_clientes.txt", "arquivo_lojas.txt", "arquivo_pcf.txt"}) {
    ler_tudo(nome, buffer);
  }
  int ex = ::open("arquivo_ex_clientes.txt", O_RDONLY | O_CLOEXEC);
  if (ex < 0) morrer("open", "arquivo_ex_clientes.txt");
  ::close(ex);

  // Each statement file, created once (an existing one keeps its bytes).
  std::string nome;
  for (std::size_t n = p.numero("arquivos"); n > 0; --n) {
    nome.assign(p.palavra());
    nome += ".txt";
    int fd = ::open(nome.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) morrer("open", nome);
    ::close(fd);
  }

  // The result log stays open for the run.
  int log = ::open("arquivo_saida.txt", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (log < 0) morrer("open", "arquivo_saida.txt");

  // One open/append/close per invoice.
  for (std::size_t n = p.numero("faturas"); n > 0; --n) {
    nome.assign(p.palavra());
    nome += ".txt";
    std::size_t bytes = std::strtoull(std::string(p.palavra()).c_str(), nullptr, 10);
    int fd = ::open(nome.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) morrer("open", nome);
    escrever_tudo(fd, bytes, nome);
    if (::close(fd) != 0) morrer("close", nome);
  }

  substituir("arquivo_clientes.txt", clientes);
  substituir("arquivo_lojas.txt", lojas);
  escrever_tudo(log, saida, "arquivo_saida.txt");
  if (::close(log) != 0) morrer("close", "arquivo_saida.txt");
  escrever_tudo(STDOUT_FILENO, console, "stdout");
  return 0;
}
