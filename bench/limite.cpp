// limite: the least I/O that leaves a working directory exactly as a given
// crediario run left it, on the run's threads. Where piso replays an invoice
// at a time, limite does only what no program can skip to reach the same
// end state:
//   - every byte the run reads, read once: the script, the two master files,
//     the blocked-CPF file and the former-clients file (the result log is
//     only appended to: the run never reads it);
//   - one pass over the directory's names (getdents64, 1 MiB buffer);
//   - each statement file of the end state touched once: one that existed
//     and grew, one open(O_APPEND) + one write of all the run appended to it
//     + close; one that existed and was emptied and started again by a
//     registration (its inode changed), one open(O_TRUNC) + one write of what
//     it holds now + close; one that existed and did not change,
//     faccessat(W_OK); one that was missing, one create (O_EXCL) + one write
//     of its bytes, if any, + close. The existing files go on T threads, each
//     with a descriptor table of its own, the creations on one more thread at
//     the same time (the directory's lock serialises creates anyway);
//   - meanwhile, on the main thread: the result log's new bytes in one write,
//     the console in one write, and the two atomic replaces of the master
//     files (temporary, write, fsync, rename, fsync of the directory);
//   - the durability sync: one syncfs of the working directory's file system
//     (default), or with --sync fdatasync an fdatasync of each file written
//     before its close, spread over the T threads (the creations' descriptors
//     handed to them; the descriptor table is then shared), then an fsync of
//     the directory.
// Every byte written is filler (zeros): only the names and sizes are the
// run's.
//
// The plan comes from medir.py, which derives it from a real run outside the
// timed region. It is words separated by blanks and line feeds:
//   console N  saida N  clientes N  lojas N
//   existentes K   then K times: NAME a|t|i BYTES   (appended, emptied and
//                  written, untouched)
//   criados C      then C times: NAME BYTES
//
// Usage (in the working directory of the run):
//   limite [--fases] [--sync syncfs|fdatasync] [--trabalhadores T] PLAN
// T defaults as the run's: CREDIARIO_TRABALHADORES, else the cores, at most 8.
// --fases prints one JSON line of the phases' seconds on the standard error.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "armazem/ambiente.hpp"

namespace {

using relogio = std::chrono::steady_clock;

// Existing files are handed out a few at a time, as the run's pool does.
constexpr std::size_t pedaco = 4;
// The creations' descriptors go to the syncing threads this many at a time:
// one lock and one wake-up per batch, not per file.
constexpr std::size_t lote = 32;

[[noreturn]] void morrer(const char* o_que, const std::string& nome) {
  std::fprintf(stderr, "limite: %s %s: %s\n", o_que, nome.c_str(), std::strerror(errno));
  // From any thread: nothing of the process is worth tearing down in order.
  std::_Exit(2);
}

double segundos_desde(relogio::time_point inicio) {
  return std::chrono::duration<double>(relogio::now() - inicio).count();
}

// The filler of every write: calloc'd, so that its pages are the kernel's
// zero page until written and a large log costs no memset before its write.
struct enchimento {
  std::unique_ptr<char, decltype(&std::free)> bytes{nullptr, &std::free};
  std::size_t tamanho = 0;

  void reservar(std::size_t n) {
    bytes.reset(static_cast<char*>(std::calloc(n > 0 ? n : 1, 1)));
    if (!bytes) morrer("calloc", std::to_string(n));
    tamanho = n;
  }
};

enchimento& filler() {
  static enchimento e;
  return e;
}

// One write of n bytes (more only if the kernel writes less than asked).
void escrever(int fd, std::size_t n, const std::string& nome) {
  const char* p = filler().bytes.get();
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      morrer("write", nome);
    }
    n -= static_cast<std::size_t>(w);
    p += w;
  }
}

// Reads a whole file once into `destino`, which grows to the largest file;
// returns its size.
std::size_t ler_tudo(const std::string& nome, std::vector<char>& destino) {
  const int fd = ::open(nome.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) morrer("open", nome);
  struct stat st {};
  if (::fstat(fd, &st) != 0) morrer("fstat", nome);
  // One byte more than the size, so that the first read meets the end.
  const std::size_t quer = static_cast<std::size_t>(st.st_size) + 1;
  if (destino.size() < quer) destino.resize(quer);
  std::size_t lido = 0;
  for (;;) {
    const ssize_t n = ::read(fd, destino.data(), destino.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      morrer("read", nome);
    }
    lido += static_cast<std::size_t>(n);
    // A short read of a regular file is its end: no second read to learn it.
    if (n == 0 || static_cast<std::size_t>(n) < destino.size()) break;
  }
  ::close(fd);
  return lido;
}

// One pass over the directory's names; their number.
std::size_t ler_nomes(int dfd) {
  std::vector<char> buffer(std::size_t{1} << 20);
  std::size_t nomes = 0;
  for (;;) {
    const ssize_t lidos = ::getdents64(dfd, buffer.data(), buffer.size());
    if (lidos < 0) morrer("getdents64", ".");
    if (lidos == 0) break;
    for (ssize_t pos = 0; pos < lidos;) {
      const auto* e = reinterpret_cast<const dirent64*>(buffer.data() + pos);
      ++nomes;
      pos += e->d_reclen;
    }
  }
  return nomes;
}

void substituir(int dfd, const std::string& nome, std::size_t n) {
  const std::string tmp = nome + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) morrer("open", tmp);
  escrever(fd, n, tmp);
  if (::fsync(fd) != 0) morrer("fsync", tmp);
  if (::close(fd) != 0) morrer("close", tmp);
  if (::rename(tmp.c_str(), nome.c_str()) != 0) morrer("rename", nome);
  if (::fsync(dfd) != 0) morrer("fsync", ".");
}

// A cursor over the plan's words.
struct plano {
  std::string texto;
  std::size_t pos = 0;

  std::string_view palavra() {
    while (pos < texto.size() && (texto[pos] == ' ' || texto[pos] == '\n')) ++pos;
    const std::size_t ini = pos;
    while (pos < texto.size() && texto[pos] != ' ' && texto[pos] != '\n') ++pos;
    return std::string_view(texto).substr(ini, pos - ini);
  }
  std::size_t numero() {
    const std::string_view p = palavra();
    if (p.empty()) erro("a number");
    return std::strtoull(std::string(p).c_str(), nullptr, 10);
  }
  std::size_t numero(std::string_view rotulo) {
    if (palavra() != rotulo) erro(rotulo);
    return numero();
  }
  [[noreturn]] static void erro(std::string_view o_que) {
    std::fprintf(stderr, "limite: plan: expected %.*s\n", static_cast<int>(o_que.size()),
                 o_que.data());
    std::exit(2);
  }
};

enum class destino : char { anexado = 'a', recomecado = 't', intacto = 'i' };

struct existente {
  std::string nome;
  destino o_que = destino::intacto;
  std::size_t bytes = 0;
};

struct criado {
  std::string nome;
  std::size_t bytes = 0;
};

// The creations' descriptors waiting for their fdatasync on the T threads,
// in batches.
struct fila_de_sincronia {
  std::mutex m;
  std::condition_variable tem;
  std::vector<std::vector<int>> lotes;
  std::size_t esperando = 0;  // descriptors in `lotes`
  bool fechada = false;
  std::size_t teto = 0;  // beyond this many waiting, the creating thread syncs itself

  // False when full: the caller syncs and closes the batch itself.
  bool por(std::vector<int>& fds) {
    {
      const std::lock_guard<std::mutex> trava(m);
      if (esperando + fds.size() > teto) return false;
      esperando += fds.size();
      lotes.push_back(std::move(fds));
    }
    fds.clear();
    tem.notify_one();
    return true;
  }
  void fechar() {
    {
      const std::lock_guard<std::mutex> trava(m);
      fechada = true;
    }
    tem.notify_all();
  }
  // Empty once closed and drained.
  std::vector<int> tirar() {
    std::unique_lock<std::mutex> trava(m);
    tem.wait(trava, [&] { return fechada || !lotes.empty(); });
    if (lotes.empty()) return {};
    std::vector<int> fds = std::move(lotes.back());
    lotes.pop_back();
    esperando -= fds.size();
    return fds;
  }
};

struct execucao {
  bool fdatasync_por_arquivo = false;
  std::vector<existente> existentes;
  std::vector<criado> criados;
  std::atomic<std::size_t> proximo{0};
  std::atomic<long long> nanos_fdatasync{0};
  fila_de_sincronia fila;

  void sincronizar(int fd, const std::string& nome) {
    const auto t = relogio::now();
    if (::fdatasync(fd) != 0) morrer("fdatasync", nome);
    nanos_fdatasync.fetch_add(
        std::chrono::duration_cast<std::chrono::nanoseconds>(relogio::now() - t).count(),
        std::memory_order_relaxed);
  }

  void tratar(const existente& e) {
    if (e.o_que == destino::intacto) {
      if (::faccessat(AT_FDCWD, e.nome.c_str(), W_OK, AT_EACCESS) != 0) {
        morrer("faccessat", e.nome);
      }
      return;
    }
    const int flags = O_WRONLY | O_CLOEXEC | (e.o_que == destino::anexado ? O_APPEND : O_TRUNC);
    const int fd = ::open(e.nome.c_str(), flags);
    if (fd < 0) morrer("open", e.nome);
    escrever(fd, e.bytes, e.nome);
    if (fdatasync_por_arquivo) sincronizar(fd, e.nome);
    if (::close(fd) != 0) morrer("close", e.nome);
  }

  // One of the T threads: existing files until none is left, then (with
  // fdatasync) the creations' syncs until the creations are done.
  void trabalhar() {
    for (;;) {
      const std::size_t ini = proximo.fetch_add(pedaco, std::memory_order_relaxed);
      if (ini >= existentes.size()) break;
      const std::size_t fim = ini + pedaco < existentes.size() ? ini + pedaco : existentes.size();
      for (std::size_t i = ini; i < fim; ++i) tratar(existentes[i]);
    }
    if (!fdatasync_por_arquivo) return;
    for (std::vector<int> fds = fila.tirar(); !fds.empty(); fds = fila.tirar()) {
      sincronizar_e_fechar(fds);
    }
  }

  void sincronizar_e_fechar(const std::vector<int>& fds) {
    for (const int fd : fds) {
      sincronizar(fd, "(created file)");
      if (::close(fd) != 0) morrer("close", "(created file)");
    }
  }

  void criar_todos() {
    std::vector<int> fds;
    for (const criado& c : criados) {
      const int fd = ::open(c.nome.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) morrer("open", c.nome);
      if (c.bytes > 0) escrever(fd, c.bytes, c.nome);
      if (!fdatasync_por_arquivo) {
        if (::close(fd) != 0) morrer("close", c.nome);
        continue;
      }
      fds.push_back(fd);
      if (fds.size() == lote && !fila.por(fds)) {
        sincronizar_e_fechar(fds);
        fds.clear();
      }
    }
    if (!fds.empty() && !fila.por(fds)) sincronizar_e_fechar(fds);
    fila.fechar();
  }
};

// As many descriptors as the hard limit allows: with fdatasync the created
// files stay open until a thread syncs them. Returns how many may wait.
std::size_t descritores_livres(unsigned trabalhadores) {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return 0;
  r.rlim_cur = r.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &r);
  ::getrlimit(RLIMIT_NOFILE, &r);
  const rlim_t reserva = 64 + 2 * static_cast<rlim_t>(trabalhadores);
  return r.rlim_cur > reserva ? static_cast<std::size_t>(r.rlim_cur - reserva) : 0;
}

[[noreturn]] void uso() {
  std::fprintf(stderr,
               "usage: limite [--fases] [--sync syncfs|fdatasync] [--trabalhadores T] PLAN\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  bool fases = false;
  bool por_arquivo = false;
  // The run's own number of threads, by the run's own rule.
  unsigned trabalhadores = crediario::trabalhadores::da_execucao();
  const char* caminho_plano = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--fases") {
      fases = true;
    } else if (a == "--sync" && i + 1 < argc) {
      const std::string_view v = argv[++i];
      if (v != "syncfs" && v != "fdatasync") uso();
      por_arquivo = v == "fdatasync";
    } else if (a == "--trabalhadores" && i + 1 < argc) {
      const long n = std::strtol(argv[++i], nullptr, 10);
      if (n < 1 || n > 256) uso();
      trabalhadores = static_cast<unsigned>(n);
    } else if (caminho_plano == nullptr && !a.empty() && a[0] != '-') {
      caminho_plano = argv[i];
    } else {
      uso();
    }
  }
  if (caminho_plano == nullptr) uso();

  const auto inicio = relogio::now();
  plano p;
  {
    std::vector<char> texto;
    const std::size_t n = ler_tudo(caminho_plano, texto);
    p.texto.assign(texto.data(), n);
  }
  const std::size_t console = p.numero("console");
  const std::size_t saida = p.numero("saida");
  const std::size_t clientes = p.numero("clientes");
  const std::size_t lojas = p.numero("lojas");
  execucao ex;
  ex.fdatasync_por_arquivo = por_arquivo;
  ex.existentes.resize(p.numero("existentes"));
  std::size_t maior = console > saida ? console : saida;
  for (existente& e : ex.existentes) {
    e.nome.assign(p.palavra());
    const std::string_view tipo = p.palavra();
    if (tipo != "a" && tipo != "t" && tipo != "i") plano::erro("a, t or i");
    e.o_que = static_cast<destino>(tipo[0]);
    e.bytes = p.numero();
    if (e.bytes > maior) maior = e.bytes;
  }
  ex.criados.resize(p.numero("criados"));
  for (criado& c : ex.criados) {
    c.nome.assign(p.palavra());
    c.bytes = p.numero();
    if (c.bytes > maior) maior = c.bytes;
  }
  if (clientes > maior) maior = clientes;
  if (lojas > maior) maior = lojas;
  filler().reservar(maior);
  ex.fila.teto = por_arquivo ? descritores_livres(trabalhadores) : 0;
  const double s_plano = segundos_desde(inicio);

  // Every byte the run reads, once.
  auto t = relogio::now();
  {
    std::vector<char> buffer;
    for (const char* nome : {"arquivo_entrada.txt", "arquivo_clientes.txt", "arquivo_lojas.txt",
                             "arquivo_pcf.txt", "arquivo_ex_clientes.txt"}) {
      ler_tudo(nome, buffer);
    }
  }
  const double s_leitura = segundos_desde(t);

  t = relogio::now();
  const int dfd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) morrer("open", ".");
  const std::size_t nomes = ler_nomes(dfd);
  const double s_nomes = segundos_desde(t);

  // The statement files: T threads on the existing ones (this thread is the
  // last of them, once the log and the masters are done), one on creations.
  t = relogio::now();
  double s_existentes = 0;
  double s_criacoes = 0;
  std::thread criador;
  if (!ex.criados.empty()) {
    criador = std::thread([&] {
      const auto c0 = relogio::now();
      ex.criar_todos();
      s_criacoes = segundos_desde(c0);
    });
  } else {
    ex.fila.fechar();
  }
  std::vector<std::thread> ajudantes;
  const bool espalhar = !ex.existentes.empty() || por_arquivo;
  for (unsigned k = 1; espalhar && k < trabalhadores; ++k) {
    ajudantes.emplace_back([&ex, por_arquivo] {
      // A table of its own, as the run's workers: no lock shared on open
      // and close. With fdatasync the creations' descriptors must be seen.
      if (!por_arquivo) ::unshare(CLONE_FILES);
      ex.trabalhar();
    });
  }
  const auto m0 = relogio::now();
  const int log = ::open("arquivo_saida.txt", O_WRONLY | O_APPEND | O_CLOEXEC);
  if (log < 0) morrer("open", "arquivo_saida.txt");
  escrever(log, saida, "arquivo_saida.txt");
  if (por_arquivo) ex.sincronizar(log, "arquivo_saida.txt");
  if (::close(log) != 0) morrer("close", "arquivo_saida.txt");
  escrever(STDOUT_FILENO, console, "stdout");
  substituir(dfd, "arquivo_clientes.txt", clientes);
  substituir(dfd, "arquivo_lojas.txt", lojas);
  const double s_principal = segundos_desde(m0);
  ex.trabalhar();
  for (std::thread& a : ajudantes) a.join();
  s_existentes = segundos_desde(t);
  if (criador.joinable()) criador.join();
  const double s_extratos = segundos_desde(t);

  t = relogio::now();
  if (por_arquivo) {
    if (::fsync(dfd) != 0) morrer("fsync", ".");
  } else if (::syncfs(dfd) != 0) {
    morrer("syncfs", ".");
  }
  const double s_sincronia = segundos_desde(t);
  ::close(dfd);

  if (fases) {
    std::fprintf(stderr,
                 "{\"plano\":%.3f,\"leitura\":%.3f,\"nomes\":%.3f,\"extratos\":%.3f,"
                 "\"existentes\":%.3f,\"criacoes\":%.3f,\"saida_e_mestres\":%.3f,"
                 "\"sincronizacao\":%.3f,\"fdatasync_somados\":%.3f,\"total\":%.3f,"
                 "\"trabalhadores\":%u,\"sync\":\"%s\",\"nomes_lidos\":%zu,"
                 "\"existentes_n\":%zu,\"criados_n\":%zu}\n",
                 s_plano, s_leitura, s_nomes, s_extratos, s_existentes, s_criacoes, s_principal,
                 s_sincronia, static_cast<double>(ex.nanos_fdatasync.load()) / 1e9,
                 segundos_desde(inicio), trabalhadores, por_arquivo ? "fdatasync" : "syncfs", nomes,
                 ex.existentes.size(), ex.criados.size());
  }
  return 0;
}
