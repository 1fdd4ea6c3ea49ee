// The statement files, for AmbientePosix: ensured at load with one pass over
// the directory, emptied at registration, appended at billing in batches
// whose system calls run on the worker threads. Every open refuses to follow
// a symbolic link and refuses the run's own files (device and inode,
// compared after opening, before anything is written or cut).
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "platform/ambiente_posix.hpp"
#include "platform/criacao_faturas.hpp"
#include "platform/posix_comum.hpp"

namespace crediario {

namespace {

using posix::erro_de;
using posix::escrever_tudo;
using posix::modo_novo;

constexpr int abrir_para_anexar = O_WRONLY | O_APPEND | O_CREAT;

// The tests of existing files beside the run: lookups in a directory run side
// by side, and the day loop's own threads are at work meanwhile.
constexpr std::size_t threads_de_teste = 4;

// How many statement files one batch keeps open at once: well under the
// descriptor limit, whatever it is.
std::size_t maximo_abertos() {
  struct rlimit r {};
  std::size_t limite = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur != RLIM_INFINITY) {
    limite = static_cast<std::size_t>(r.rlim_cur);
  }
  std::size_t n = limite / 2;
  if (n > 4096) n = 4096;
  return n < 16 ? 16 : n;
}

std::uint64_t hash_de(std::string_view s) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

// What one pass over the directory says of a name.
struct entrada_vista {
  ino_t inode = 0;
  unsigned char tipo = DT_UNKNOWN;
  bool vista = false;
};

// getdents64's record.
struct dirent64_linux {
  std::uint64_t d_ino;
  std::int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

}  // namespace

indice_de_nomes::indice_de_nomes(const std::vector<std::string>& nomes) : nomes_(nomes) {
  std::size_t tamanho = 16;
  while (tamanho < 2 * nomes.size()) tamanho *= 2;
  vagas_.assign(tamanho, 0);
  primeiro_.resize(nomes.size());
  for (std::size_t i = 0; i < nomes.size(); ++i) {
    std::uint32_t& v = vaga(nomes[i]);
    if (v == 0) v = static_cast<std::uint32_t>(i) + 1;
    primeiro_[i] = v - 1;
  }
}

std::int64_t indice_de_nomes::achar(std::string_view nome) const {
  const std::size_t mascara = vagas_.size() - 1;
  for (std::size_t i = hash_de(nome) & mascara;; i = (i + 1) & mascara) {
    if (vagas_[i] == 0) return -1;
    if (nomes_[vagas_[i] - 1] == nome) return vagas_[i] - 1;
  }
}

std::uint32_t& indice_de_nomes::vaga(std::string_view nome) {
  const std::size_t mascara = vagas_.size() - 1;
  for (std::size_t i = hash_de(nome) & mascara;; i = (i + 1) & mascara) {
    if (vagas_[i] == 0 || nomes_[vagas_[i] - 1] == nome) return vagas_[i];
  }
}

Status AmbientePosix::abrir_fatura(const std::string& nome, int flags, int& fd, struct stat& st) {
  // O_NOFOLLOW: a symbolic link in place of a statement file is refused,
  // never followed, so nothing is created, cut or written at its target.
  fd = chamadas_.abrir(nome.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, modo_novo);
  if (fd < 0) return erro_de(Etapa::abrir, nome);
  int erro = 0;
  if (chamadas_.estado(fd, &st) != 0) {
    erro = errno;
  } else if (!S_ISREG(st.st_mode)) {
    erro = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  } else if (da_execucao(st)) {
    // A hard link to one of the run's files: writing it would write that file.
    erro = EBUSY;
  }
  if (erro == 0) return Status::sucesso();
  chamadas_.fechar(fd);
  fd = -1;
  return Status::falha(Etapa::abrir, erro, nome);
}

Status AmbientePosix::garantir_arquivo(const std::string& nome) {
  reivindicar(nome);
  return garantir_um(nome);
}

Status AmbientePosix::garantir_um(const std::string& nome) {
  int fd = -1;
  struct stat st {};
  if (Status s = abrir_fatura(nome, abrir_para_anexar, fd, st); !s.ok()) return s;
  return posix::fechar_verificando(chamadas_, fd, nome);
}

namespace {

// Creates a missing statement file: 0, the errno of a failure, or
// criacao_de_faturas::ja_existia.
int criar_fatura(Chamadas& c, const std::string& nome) {
  const int fd = c.abrir(
      nome.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, modo_novo);
  if (fd >= 0) return c.fechar(fd) != 0 ? errno : 0;
  return errno == EEXIST ? criacao_de_faturas::ja_existia : errno;
}

}  // namespace

// One pass over the directory tells which files exist and which are plain
// regular files; only what needs it is opened: a missing file is created,
// anything that is not a regular file (a link, a directory, a device) or
// that has a run file's inode goes through the full open as before. An
// existing regular file gets the exact test of whether the run could open it
// for writing (permission bits, ACLs, a read-only mount), without opening it.
// This reads the names; what is left to test and to create is listed in
// `c.testar` and `c.criar`.
void AmbientePosix::olhar_faturas(criacao_de_faturas& c) {
  const std::vector<std::string>& nomes = c.nomes;
  const indice_de_nomes& indice = c.indice;
  std::vector<entrada_vista> vistas(nomes.size());
  bool lido = false;
  int dfd = chamadas_.abrir(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dfd >= 0) {
    struct stat st {};
    lido = chamadas_.estado(dfd, &st) == 0;
    c.dispositivo = st.st_dev;
    std::vector<char> buffer(1 << 20);
    while (lido) {
      const ssize_t n = chamadas_.ler_diretorio(dfd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) lido = false;
      if (n <= 0) break;
      for (ssize_t pos = 0; pos < n;) {
        dirent64_linux d;
        std::memcpy(&d, buffer.data() + pos, offsetof(dirent64_linux, d_name));
        const char* nome = buffer.data() + pos + offsetof(dirent64_linux, d_name);
        const std::int64_t i = indice.achar(nome);
        if (i >= 0) {
          vistas[static_cast<std::size_t>(i)] = {static_cast<ino_t>(d.d_ino), d.d_type, true};
        }
        pos += d.d_reclen;
      }
    }
    chamadas_.fechar(dfd);
  }
  // Without the directory's names, every file gets the full open.
  if (!lido) vistas.assign(nomes.size(), {0, DT_UNKNOWN, true});
  for (std::size_t i = 0; i < nomes.size(); ++i) {
    if (indice.primeiro(i) != i) continue;
    if (vistas[i].vista) {
      c.testar.push_back({static_cast<std::uint32_t>(i), vistas[i].tipo, vistas[i].inode});
      continue;
    }
    c.criar.push_back(static_cast<std::uint32_t>(i));
    c.estados[i].store(criacao_de_faturas::a_criar, std::memory_order_relaxed);
  }
}

void AmbientePosix::testar_fatura(criacao_de_faturas& c, const fatura_a_testar& v) {
  const std::size_t i = v.indice;
  const std::string& nome = c.nomes[i];
  if (v.tipo == DT_REG) {
    struct stat st {};
    st.st_dev = c.dispositivo;
    st.st_ino = v.inode;
    if (!da_execucao(st)) {
      if (chamadas_.acessar(nome.c_str(), W_OK) != 0) c.erros[i] = errno;
      return;
    }
  }
  if (Status s = garantir_um(nome); !s.ok()) c.erros[i] = s.erro;
}

void AmbientePosix::garantir_faturas(
    std::vector<std::string> nomes,
    const std::function<void(const std::string&, const Status&)>& ao_falhar) {
  esperar_faturas();
  if (nomes.empty()) return;
  auto c = std::make_unique<criacao_de_faturas>(std::move(nomes));
  c->ao_falhar = ao_falhar;
  olhar_faturas(*c);
  criacao_de_faturas& ref = *c;
  criacao_ = std::move(c);
  if (trabalhadores_.quantos() <= 1) {
    // One thread: all is done here, in order, before anything else.
    for (const auto& v : ref.testar) testar_fatura(ref, v);
    for (std::uint32_t i : ref.criar) {
      if (ref.tomar(i)) ref.feito(i, criar_fatura(chamadas_, ref.nomes[i]));
    }
    esperar_faturas();
    return;
  }
  // The tests and the creations go on beside the run; their failures are
  // told when they are all done, and everything the run says meanwhile
  // after them.
  if (!ref.criar.empty()) {
    ref.ativos.fetch_add(1, std::memory_order_relaxed);
    ref.thread = std::thread([this, &ref] {
      for (std::uint32_t i : ref.criar) {
        if (ref.parar.load(std::memory_order_relaxed)) break;
        if (ref.tomar(i)) ref.feito(i, criar_fatura(chamadas_, ref.nomes[i]));
      }
      ref.ativos.fetch_sub(1, std::memory_order_acq_rel);
    });
  }
  const std::size_t por_thread = 4096;
  std::size_t testadores = (ref.testar.size() + por_thread - 1) / por_thread;
  if (testadores > threads_de_teste) testadores = threads_de_teste;
  for (std::size_t t = 0; t < testadores; ++t) {
    ref.ativos.fetch_add(1, std::memory_order_relaxed);
    ref.testadores.emplace_back([this, &ref] {
      for (;;) {
        if (ref.parar.load(std::memory_order_relaxed)) break;
        const std::size_t k = ref.proximo_teste.fetch_add(64, std::memory_order_relaxed);
        if (k >= ref.testar.size()) break;
        const std::size_t fim = std::min(k + 64, ref.testar.size());
        for (std::size_t j = k; j < fim; ++j) testar_fatura(ref, ref.testar[j]);
      }
      ref.ativos.fetch_sub(1, std::memory_order_acq_rel);
    });
  }
  if (ref.ativos.load(std::memory_order_acquire) == 0) esperar_faturas();
}

void AmbientePosix::esperar_testes() {
  if (!criacao_) return;
  for (std::thread& t : criacao_->testadores) {
    if (t.joinable()) t.join();
  }
}

void AmbientePosix::concluir_criacao(criacao_de_faturas& c) {
  if (c.thread.joinable()) c.thread.join();
  for (std::thread& t : c.testadores) {
    if (t.joinable()) t.join();
  }
  // A name made meanwhile by someone else is checked as any existing file.
  for (std::uint32_t i : c.criar) {
    if (c.erros[i] == criacao_de_faturas::ja_existia) c.erros[i] = garantir_um(c.nomes[i]).erro;
  }
}

void AmbientePosix::esperar_faturas() {
  if (!criacao_) return;
  // From here on the run's texts go out at once.
  std::unique_ptr<criacao_de_faturas> c = std::move(criacao_);
  concluir_criacao(*c);
  for (std::size_t i = 0; i < c->nomes.size(); ++i) {
    const int erro = c->erros[c->indice.primeiro(i)];
    if (erro != 0 && c->ao_falhar) {
      c->ao_falhar(c->nomes[i], Status::falha(Etapa::abrir, erro, c->nomes[i]));
    }
  }
  for (const auto& [erro_padrao, texto] : c->adiados) {
    if (erro_padrao) {
      diagnostico(texto);
    } else {
      console(texto);
    }
  }
}

void AmbientePosix::reivindicar(const std::string& nome) {
  if (!criacao_) return;
  criacao_de_faturas& c = *criacao_;
  const std::int64_t i = c.indice.achar(nome);
  if (i < 0) return;
  const auto k = static_cast<std::size_t>(i);
  if (!c.tomar(k)) return;
  int erro = criar_fatura(chamadas_, nome);
  if (erro == criacao_de_faturas::ja_existia) erro = garantir_um(nome).erro;
  c.feito(k, erro);
}

bool AmbientePosix::adiar(bool erro_padrao, std::string_view texto) {
  if (!criacao_) return false;
  if (criacao_->ativos.load(std::memory_order_acquire) == 0) {
    esperar_faturas();
    return false;
  }
  criacao_->adiados.emplace_back(erro_padrao, std::string(texto));
  return true;
}

Status AmbientePosix::criar_vazio(const std::string& nome) {
  reivindicar(nome);
  int fd = -1;
  struct stat st {};
  // No O_TRUNC: the file is checked before anything of it is cut.
  if (Status s = abrir_fatura(nome, O_WRONLY | O_CREAT, fd, st); !s.ok()) return s;
  if (st.st_size == 0) return posix::fechar_verificando(chamadas_, fd, nome);
  if (!diario_ || afastados_.count(nome) != 0) {
    // Outside a transaction, or a file this run already put in place of one
    // kept aside (the undo brings that one back): it is simply emptied.
    Status s = chamadas_.truncar(fd, 0) == 0 ? Status::sucesso() : erro_de(Etapa::escrever, nome);
    Status f = posix::fechar_verificando(chamadas_, fd, nome);
    return s.ok() ? f : s;
  }
  // Its old bytes stay under another name until the commit, and come back
  // on undo; an empty file takes its place, with its permission bits.
  chamadas_.fechar(fd);
  const std::string aside = nome + sufixo_afastado;
  struct stat outro {};
  if (chamadas_.estado_link(aside.c_str(), &outro) == 0) {
    return Status::falha(Etapa::renomear, EEXIST, aside);
  }
  if (Status j = journalizar({{registro_diario::tipo::afastado, 0, nome, aside}}); !j.ok())
    return j;
  if (chamadas_.renomear(nome.c_str(), aside.c_str()) != 0) return erro_de(Etapa::renomear, nome);
  fd = chamadas_.abrir(nome.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       modo_novo);
  if (fd < 0 || chamadas_.mudar_modo(fd, st.st_mode & 07777) != 0) {
    Status s = erro_de(Etapa::abrir, nome);
    if (fd >= 0) {
      chamadas_.fechar(fd);
      chamadas_.remover(nome.c_str());
    }
    // The old file goes back at once: the commit would remove the aside.
    (void)chamadas_.renomear(aside.c_str(), nome.c_str());
    return s;
  }
  struct stat novo {};
  if (chamadas_.estado(fd, &novo) == 0 && da_execucao(novo)) {
    chamadas_.fechar(fd);
    return Status::falha(Etapa::abrir, EBUSY, nome);
  }
  afastados_.insert(nome);
  // The new file is the run's own: the undo replaces it whole.
  medidos_.insert(nome);
  return posix::fechar_verificando(chamadas_, fd, nome);
}

Status AmbientePosix::anexar(const std::string& nome, std::string_view bytes) {
  std::vector<pedido_fatura> um{{nome, std::string(bytes), Status::sucesso()}};
  anexar_faturas(um);
  return std::move(um[0].resultado);
}

void AmbientePosix::anexar_faturas(std::vector<pedido_fatura>& pedidos) {
  for (const pedido_fatura& p : pedidos) reivindicar(p.nome);
  // Requests on the same file go in successive rounds, so that within a
  // batch every file is distinct and their order on each file is kept.
  std::unordered_map<std::string_view, std::size_t> vezes;
  std::vector<std::vector<std::size_t>> rodadas;
  for (std::size_t i = 0; i < pedidos.size(); ++i) {
    const std::size_t r = vezes[pedidos[i].nome]++;
    if (r == rodadas.size()) rodadas.emplace_back();
    rodadas[r].push_back(i);
  }
  const std::size_t maximo = maximo_abertos();
  for (const std::vector<std::size_t>& rodada : rodadas) {
    for (std::size_t inicio = 0; inicio < rodada.size(); inicio += maximo) {
      const std::size_t fim = inicio + maximo < rodada.size() ? inicio + maximo : rodada.size();
      anexar_lote(pedidos,
                  std::vector<std::size_t>(rodada.begin() + static_cast<std::ptrdiff_t>(inicio),
                                           rodada.begin() + static_cast<std::ptrdiff_t>(fim)));
    }
  }
}

// Open and measure every file, journal the old lengths not yet known (one
// batch, one sync), then append; a failed append is cut back to the old
// length, so its file keeps exactly its old bytes.
void AmbientePosix::anexar_lote(std::vector<pedido_fatura>& pedidos,
                                const std::vector<std::size_t>& lote) {
  struct aberto {
    int fd = -1;
    off_t tamanho = 0;
    dev_t dispositivo = 0;
    ino_t inode = 0;
    bool sem_escrever = false;  // its old length could not be journaled
  };
  std::vector<aberto> abertos(lote.size());
  // Each file is opened, written and closed on one thread: a descriptor is
  // valid only in the thread that opened it.
  trabalhadores_.para_cada_fixo(lote.size(), [&](std::size_t k) {
    pedido_fatura& p = pedidos[lote[k]];
    struct stat st {};
    p.resultado = abrir_fatura(p.nome, abrir_para_anexar, abertos[k].fd, st);
    abertos[k].tamanho = st.st_size;
    abertos[k].dispositivo = st.st_dev;
    abertos[k].inode = st.st_ino;
  });

  if (diario_) {
    std::vector<registro_diario> novos;
    std::vector<std::size_t> medindo;
    for (std::size_t k = 0; k < lote.size(); ++k) {
      const pedido_fatura& p = pedidos[lote[k]];
      if (abertos[k].fd < 0 || medidos_.count(p.nome) != 0) continue;
      novos.push_back({registro_diario::tipo::fatura,
                       static_cast<std::int64_t>(abertos[k].tamanho),
                       p.nome,
                       {}});
      medindo.push_back(k);
    }
    if (Status j = journalizar(std::move(novos)); !j.ok()) {
      // Without its old length in the journal a file is not written: it is
      // as if it could not be opened.
      for (std::size_t k : medindo) {
        abertos[k].sem_escrever = true;
        pedidos[lote[k]].resultado = Status::falha(Etapa::abrir, j.erro, pedidos[lote[k]].nome);
      }
    } else {
      for (std::size_t k : medindo) medidos_.insert(pedidos[lote[k]].nome);
    }
  }

  trabalhadores_.para_cada_fixo(lote.size(), [&](std::size_t k) {
    const int fd = abertos[k].fd;
    if (fd < 0) return;
    if (abertos[k].sem_escrever) {
      chamadas_.fechar(fd);
      return;
    }
    pedido_fatura& p = pedidos[lote[k]];
    Status s = escrever_tudo(chamadas_, fd, p.bytes);
    if (!s.ok()) {
      (void)chamadas_.truncar(fd, abertos[k].tamanho);
      chamadas_.fechar(fd);
      p.resultado = std::move(s).sobre(p.nome);
      return;
    }
    if (chamadas_.fechar(fd) == 0) return;
    // The bytes may not all have reached the file: cut it back through a
    // new descriptor, provided it is still the same file.
    p.resultado = erro_de(Etapa::fechar, p.nome);
    int outro = chamadas_.abrir(p.nome.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (outro < 0) return;
    struct stat st {};
    if (chamadas_.estado(outro, &st) == 0 && st.st_dev == abertos[k].dispositivo &&
        st.st_ino == abertos[k].inode) {
      (void)chamadas_.truncar(outro, abertos[k].tamanho);
    }
    chamadas_.fechar(outro);
  });
}

}  // namespace crediario
