// sonda_diretorio: the cost of the ways a run can look at, and append to, the
// statement files of a working directory, so that the cheapest exact one can
// be chosen. Run it in (or on) the working directory of a finished run, whose
// `<cpf>.txt` files are the statement files:
//
//   sonda_diretorio [--repeticoes R] [--threads 1,4,8] [--anexos K]
//                   [--threads-anexos 1,2,4,8,15] [--bytes B]
//                   [--sincronizados S] [--threads-sincronizados 1,8,15]
//                   [--criar-em NEW_DIR] [--so-leitura] DIR
//
// It prints Markdown tables (seconds, best and median of R passes):
//   - one pass over the directory's names: readdir(3), and getdents64 with a
//     1 MiB buffer (d_type tells regular files apart without a stat);
//   - one call per statement file, on each number of threads: faccessat(W_OK,
//     AT_EACCESS), fstatat(AT_SYMLINK_NOFOLLOW), open(O_WRONLY | O_APPEND) +
//     fstat + close, and the same open with O_CREAT, as the run's load opens;
//   - K appends of B bytes to K statement files picked at random (fixed
//     seed), each open(O_WRONLY | O_APPEND | O_CREAT) + fstat + write + close
//     as the billing pass does, on each number of threads, then one syncfs of
//     the file system; and S such appends with an fdatasync before each close.
//   - with --criar-em, the creation of a statement file of each of DIR's names
//     in NEW_DIR (which must not exist; it is removed afterwards), each
//     open(O_WRONLY | O_APPEND | O_CREAT) + fstat + close as the run's load
//     does for a file that is missing, on each number of threads of --threads.
// Files are visited in inode order (the order of their creation, which is the
// run's registry order). Every appended file is cut back to its old length
// afterwards (and the file system synced, outside the timing), so the
// directory keeps its bytes; --so-leitura leaves the appends out.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using relogio = std::chrono::steady_clock;

struct arquivo {
  std::string nome;
  ino_t inode;
  off_t tamanho = 0;
};

[[noreturn]] void morrer(const char* o_que) {
  std::fprintf(stderr, "sonda_diretorio: %s: %s\n", o_que, std::strerror(errno));
  std::exit(2);
}

double segundos_de(relogio::time_point inicio) {
  return std::chrono::duration<double>(relogio::now() - inicio).count();
}

// Opens a name in `dir`, checks that it is a regular file, and closes it:
// the load's full open of one statement file.
bool abrir_e_fechar(int dir, const std::string& nome, int flags) {
  const int fd = ::openat(dir, nome.c_str(), flags, 0666);
  if (fd < 0) return false;
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  return ::close(fd) == 0 && ok;
}

// A statement file's name: digits and ".txt" (the run's own files start with
// "arquivo_").
bool e_fatura(const char* nome) {
  std::size_t n = std::strlen(nome);
  return n > 4 && std::strcmp(nome + n - 4, ".txt") == 0 && std::strncmp(nome, "arquivo_", 8) != 0;
}

// One pass with readdir(3); the statement files found, with their inodes.
std::vector<arquivo> ler_diretorio(int dfd, std::size_t& regulares) {
  int copia = ::dup(dfd);
  if (copia < 0) morrer("dup");
  DIR* d = ::fdopendir(copia);
  if (d == nullptr) morrer("fdopendir");
  ::rewinddir(d);
  std::vector<arquivo> v;
  regulares = 0;
  while (const dirent* e = ::readdir(d)) {
    if (!e_fatura(e->d_name)) continue;
    if (e->d_type == DT_REG) ++regulares;
    v.push_back({e->d_name, e->d_ino});
  }
  ::closedir(d);
  return v;
}

// One pass with getdents64 and a large buffer; the number of names.
std::size_t ler_diretorio_getdents(int dfd) {
  struct linux_dirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
  };
  static std::vector<char> buffer(1 << 20);
  if (::lseek(dfd, 0, SEEK_SET) != 0) morrer("lseek");
  std::size_t n = 0;
  for (;;) {
    long lidos = ::syscall(SYS_getdents64, dfd, buffer.data(), buffer.size());
    if (lidos < 0) morrer("getdents64");
    if (lidos == 0) break;
    for (long pos = 0; pos < lidos;) {
      const auto* e = reinterpret_cast<const linux_dirent64*>(buffer.data() + pos);
      if (e_fatura(e->d_name)) ++n;
      pos += e->d_reclen;
    }
  }
  return n;
}

// Runs f(i) for every i in [0, n) on `threads` threads, in chunks taken in
// order; returns the seconds and the number of calls that returned false.
double em_paralelo(std::size_t n, unsigned threads, const std::function<bool(std::size_t)>& f,
                   std::size_t& falhas) {
  constexpr std::size_t pedaco = 64;
  std::atomic<std::size_t> proximo{0};
  std::atomic<std::size_t> erros{0};
  auto trabalhar = [&] {
    std::size_t meus = 0;
    for (;;) {
      std::size_t ini = proximo.fetch_add(pedaco, std::memory_order_relaxed);
      if (ini >= n) break;
      std::size_t fim = std::min(n, ini + pedaco);
      for (std::size_t i = ini; i < fim; ++i) meus += f(i) ? 0 : 1;
    }
    erros += meus;
  };
  const auto inicio = relogio::now();
  if (threads <= 1) {
    trabalhar();
  } else {
    std::vector<std::thread> t;
    for (unsigned k = 0; k < threads; ++k) t.emplace_back(trabalhar);
    for (auto& x : t) x.join();
  }
  const double s = segundos_de(inicio);
  falhas = erros;
  return s;
}

struct resultado {
  double melhor;
  double mediana;
};

resultado resumir(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return {v.front(), v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2};
}

std::vector<unsigned> lista(const char* texto) {
  std::vector<unsigned> v;
  for (const char* p = texto; *p != '\0';) {
    char* fim = nullptr;
    unsigned long x = std::strtoul(p, &fim, 10);
    if (fim == p || x == 0) {
      std::fprintf(stderr, "sonda_diretorio: bad list '%s'\n", texto);
      std::exit(2);
    }
    v.push_back(static_cast<unsigned>(x));
    p = *fim == ',' ? fim + 1 : fim;
  }
  return v;
}

std::string milhar(std::size_t n) {
  const std::string d = std::to_string(n);
  std::string s;
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (i > 0 && (d.size() - i) % 3 == 0) s += ',';
    s += d[i];
  }
  return s;
}

constexpr int flags_anexo = O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC;

}  // namespace

int main(int argc, char** argv) {
  unsigned repeticoes = 3;
  std::vector<unsigned> threads{1, 4, 8};
  std::vector<unsigned> threads_anexos{1, 2, 4, 8, 15};
  std::vector<unsigned> threads_sincronizados{1, 8, 15};
  std::size_t anexos = 349000;
  std::size_t sincronizados = 20000;
  std::size_t bytes = 150;
  bool so_leitura = false;
  const char* pasta = nullptr;
  const char* criar_em = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto valor = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "sonda_diretorio: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--repeticoes") {
      repeticoes = static_cast<unsigned>(std::strtoul(valor(), nullptr, 10));
    } else if (a == "--threads") {
      threads = lista(valor());
    } else if (a == "--threads-anexos") {
      threads_anexos = lista(valor());
    } else if (a == "--threads-sincronizados") {
      threads_sincronizados = lista(valor());
    } else if (a == "--anexos") {
      anexos = std::strtoull(valor(), nullptr, 10);
    } else if (a == "--sincronizados") {
      sincronizados = std::strtoull(valor(), nullptr, 10);
    } else if (a == "--bytes") {
      bytes = std::strtoull(valor(), nullptr, 10);
    } else if (a == "--criar-em") {
      criar_em = valor();
    } else if (a == "--so-leitura") {
      so_leitura = true;
    } else if (pasta == nullptr && !a.empty() && a[0] != '-') {
      pasta = argv[i];
    } else {
      std::fprintf(stderr, "usage: sonda_diretorio [options] DIR (see the source's head)\n");
      return 2;
    }
  }
  if (pasta == nullptr || repeticoes == 0) {
    std::fprintf(stderr, "usage: sonda_diretorio [options] DIR (see the source's head)\n");
    return 2;
  }
  const int dfd = ::open(pasta, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) morrer(pasta);

  // The directory's names, once untimed (to warm the caches the run would
  // find warm too), then timed.
  std::size_t regulares = 0;
  std::vector<arquivo> arquivos = ler_diretorio(dfd, regulares);
  std::sort(arquivos.begin(), arquivos.end(),
            [](const arquivo& a, const arquivo& b) { return a.inode < b.inode; });
  const std::size_t n = arquivos.size();
  std::printf("%s statement files in %s (%s regular by d_type)\n\n", milhar(n).c_str(), pasta,
              milhar(regulares).c_str());
  {
    std::vector<double> t1, t2;
    for (unsigned r = 0; r < repeticoes; ++r) {
      std::size_t reg = 0;
      auto inicio = relogio::now();
      std::size_t k = ler_diretorio(dfd, reg).size();
      t1.push_back(segundos_de(inicio));
      inicio = relogio::now();
      std::size_t k2 = ler_diretorio_getdents(dfd);
      t2.push_back(segundos_de(inicio));
      if (k != n || k2 != n) std::fprintf(stderr, "sonda_diretorio: the directory changed\n");
    }
    resultado a = resumir(t1), b = resumir(t2);
    std::printf("| one pass over the names | best s | median s |\n|:---|---:|---:|\n");
    std::printf("| readdir(3) | %.3f | %.3f |\n", a.melhor, a.mediana);
    std::printf("| getdents64, 1 MiB buffer | %.3f | %.3f |\n\n", b.melhor, b.mediana);
  }

  struct sonda {
    const char* nome;
    std::function<bool(std::size_t)> f;
  };
  const std::vector<sonda> sondas = {
      {"faccessat(W_OK, AT_EACCESS)",
       [&](std::size_t i) {
         return ::faccessat(dfd, arquivos[i].nome.c_str(), W_OK, AT_EACCESS) == 0;
       }},
      {"fstatat(AT_SYMLINK_NOFOLLOW)",
       [&](std::size_t i) {
         struct stat st {};
         return ::fstatat(dfd, arquivos[i].nome.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(st.st_mode);
       }},
      {"open(O_WRONLY, O_APPEND) + fstat + close",
       [&](std::size_t i) {
         return abrir_e_fechar(dfd, arquivos[i].nome, O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
       }},
      {"open(O_WRONLY, O_APPEND, O_CREAT) + fstat + close",
       [&](std::size_t i) { return abrir_e_fechar(dfd, arquivos[i].nome, flags_anexo); }},
  };
  std::printf("| one call per statement file (%s files) |", milhar(n).c_str());
  for (unsigned t : threads) std::printf(" %u thread%s: best s | median s |", t, t > 1 ? "s" : "");
  std::printf("\n|:---|");
  for (std::size_t k = 0; k < threads.size(); ++k) std::printf("---:|---:|");
  std::printf("\n");
  for (const sonda& s : sondas) {
    std::printf("| %s |", s.nome);
    std::size_t falhas_total = 0;
    for (unsigned t : threads) {
      std::vector<double> v;
      for (unsigned r = 0; r < repeticoes; ++r) {
        std::size_t falhas = 0;
        v.push_back(em_paralelo(n, t, s.f, falhas));
        falhas_total += falhas;
      }
      resultado x = resumir(v);
      std::printf(" %.3f | %.3f |", x.melhor, x.mediana);
    }
    std::printf("\n");
    if (falhas_total != 0) {
      std::fprintf(stderr, "sonda_diretorio: %s failed %zu times\n", s.nome, falhas_total);
    }
  }
  std::printf("\n");
  std::fflush(stdout);

  if (criar_em != nullptr) {
    std::printf("| creating %s files in an empty directory | threads | create s | unlink s |\n",
                milhar(n).c_str());
    std::printf("|:---|---:|---:|---:|\n");
    for (unsigned t : threads) {
      if (::mkdir(criar_em, 0755) != 0) morrer(criar_em);
      const int nfd = ::open(criar_em, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (nfd < 0) morrer(criar_em);
      if (::syncfs(nfd) != 0) morrer("syncfs");
      std::size_t falhas = 0;
      const double c = em_paralelo(
          n, t, [&](std::size_t i) { return abrir_e_fechar(nfd, arquivos[i].nome, flags_anexo); },
          falhas);
      if (falhas != 0) std::fprintf(stderr, "sonda_diretorio: %zu creations failed\n", falhas);
      if (::syncfs(nfd) != 0) morrer("syncfs");
      std::size_t falhas_u = 0;
      const double u = em_paralelo(
          n, t, [&](std::size_t i) { return ::unlinkat(nfd, arquivos[i].nome.c_str(), 0) == 0; },
          falhas_u);
      if (falhas_u != 0) std::fprintf(stderr, "sonda_diretorio: %zu unlinks failed\n", falhas_u);
      ::close(nfd);
      if (::rmdir(criar_em) != 0) morrer(criar_em);
      if (::syncfs(dfd) != 0) morrer("syncfs");
      std::printf("| open(O_WRONLY, O_APPEND, O_CREAT) + fstat + close | %u | %.3f | %.3f |\n", t,
                  c, u);
      std::fflush(stdout);
    }
    std::printf("\n");
  }
  if (so_leitura) return 0;

  // Appends, to fixed random samples visited in inode order.
  std::vector<std::size_t> ordem(n);
  for (std::size_t i = 0; i < n; ++i) ordem[i] = i;
  std::mt19937_64 g(13);
  std::shuffle(ordem.begin(), ordem.end(), g);
  auto escolher = [&](std::size_t k) {
    std::vector<std::size_t> v(ordem.begin(),
                               ordem.begin() + static_cast<std::ptrdiff_t>(std::min(k, n)));
    std::sort(v.begin(), v.end());
    for (std::size_t i : v) {
      struct stat st {};
      if (::fstatat(dfd, arquivos[i].nome.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        morrer("fstatat");
      }
      arquivos[i].tamanho = st.st_size;
    }
    return v;
  };
  const std::string bloco(bytes, 'x');
  auto anexar = [&](std::size_t i, bool sincronizar) {
    int fd = ::openat(dfd, arquivos[i].nome.c_str(), flags_anexo, 0666);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              ::write(fd, bloco.data(), bloco.size()) == static_cast<ssize_t>(bloco.size());
    if (sincronizar) ok = ::fdatasync(fd) == 0 && ok;
    return ::close(fd) == 0 && ok;
  };
  // Cuts every sampled file back and syncs, outside the timing.
  auto restaurar = [&](const std::vector<std::size_t>& amostra) {
    for (std::size_t i : amostra) {
      const arquivo& a = arquivos[i];
      int fd = ::openat(dfd, a.nome.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0 || ::ftruncate(fd, a.tamanho) != 0) morrer("ftruncate");
      ::close(fd);
    }
    if (::syncfs(dfd) != 0) morrer("syncfs");
  };
  if (::syncfs(dfd) != 0) morrer("syncfs");

  const std::vector<std::size_t> amostra = escolher(anexos);
  const std::size_t k_anexos = amostra.size();
  std::printf("| %s appends of %zu bytes | threads | appends s | syncfs after s |\n",
              milhar(k_anexos).c_str(), bytes);
  std::printf("|:---|---:|---:|---:|\n");
  for (unsigned t : threads_anexos) {
    std::vector<double> a, s;
    for (unsigned r = 0; r < repeticoes; ++r) {
      std::size_t falhas = 0;
      a.push_back(em_paralelo(
          k_anexos, t, [&](std::size_t j) { return anexar(amostra[j], false); }, falhas));
      auto inicio = relogio::now();
      if (::syncfs(dfd) != 0) morrer("syncfs");
      s.push_back(segundos_de(inicio));
      if (falhas != 0) std::fprintf(stderr, "sonda_diretorio: %zu appends failed\n", falhas);
      restaurar(amostra);
    }
    resultado x = resumir(a), y = resumir(s);
    std::printf("| open + fstat + write + close | %u | %.3f (median %.3f) | %.3f (median %.3f) |\n",
                t, x.melhor, x.mediana, y.melhor, y.mediana);
    std::fflush(stdout);
  }
  std::printf("\n");

  const std::vector<std::size_t> amostra_sinc = escolher(sincronizados);
  const std::size_t k_sinc = amostra_sinc.size();
  if (k_sinc == 0) return 0;
  std::printf(
      "| %s appends of %zu bytes, fdatasync before each close | threads | s | per file ms |\n",
      milhar(k_sinc).c_str(), bytes);
  std::printf("|:---|---:|---:|---:|\n");
  for (unsigned t : threads_sincronizados) {
    std::size_t falhas = 0;
    double s = em_paralelo(
        k_sinc, t, [&](std::size_t j) { return anexar(amostra_sinc[j], true); }, falhas);
    if (falhas != 0) std::fprintf(stderr, "sonda_diretorio: %zu appends failed\n", falhas);
    restaurar(amostra_sinc);
    std::printf("| open + fstat + write + fdatasync + close | %u | %.3f | %.3f |\n", t, s,
                1000.0 * s / static_cast<double>(k_sinc));
    std::fflush(stdout);
  }
  return 0;
}
