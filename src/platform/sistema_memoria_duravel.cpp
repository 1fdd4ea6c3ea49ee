// The in-memory file system's durability: what each sync makes durable, and
// what a killed process or a power cut leaves (apos_queda), or a copy.
#include "platform/sistema_memoria.hpp"

#include <cerrno>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/sistema_memoria_interno.hpp"

namespace crediario {

using namespace memoria;  // NOLINT(google-build-using-namespace)

// Makes one name durable as it now stands, its absence included.
void SistemaMemoria::sincronizar_entrada(std::uint64_t dir, const std::string& nome) {
  const no& d = nos_.at(dir);
  const auto n = d.entradas.find(nome);
  gravar_entrada(dir, nome, n == d.entradas.end() ? 0 : n->second);
}

// Number 0 removes the synced entry. The live tree is not touched, so apos_queda can use this to
// replay a single change.
void SistemaMemoria::gravar_entrada(std::uint64_t dir, const std::string& nome,
                                    std::uint64_t numero) {
  no& d = nos_.at(dir);
  std::optional<std::uint64_t> antigo;
  if (const auto a = d.entradas_sincronizadas.find(nome); a != d.entradas_sincronizadas.end()) {
    antigo = a->second;
  }
  if (numero != 0) {
    // The new reference is counted before the old one is dropped. When both are the same inode the
    // count goes from 1 to 2 and back, and the inode is not freed in between.
    ++nos_.at(numero).referencias_sincronizadas;
    d.entradas_sincronizadas[nome] = numero;
  } else {
    d.entradas_sincronizadas.erase(nome);
  }
  if (antigo) {
    --nos_.at(*antigo).referencias_sincronizadas;
    liberar_se_solto(*antigo);
  }
}

void SistemaMemoria::sincronizar_entradas(std::uint64_t dir) {
  no& d = nos_.at(dir);
  // The old entries are kept aside until the new ones are counted, for the same reason as in
  // gravar_entrada: a name in both must not reach zero on the way.
  std::map<std::string, std::uint64_t> antigas = std::move(d.entradas_sincronizadas);
  d.entradas_sincronizadas = d.entradas;
  for (const auto& [nome, filho] : d.entradas_sincronizadas) {
    ++nos_.at(filho).referencias_sincronizadas;
  }
  for (const auto& [nome, filho] : antigas) {
    --nos_.at(filho).referencias_sincronizadas;
    liberar_se_solto(filho);
  }
}

void SistemaMemoria::sincronizar_todos() {
  for (auto& [numero, n] : nos_) {
    n.dados_sincronizados = n.dados_ordenados = n.dados;
    n.bits_sincronizados = n.bits;
    n.entradas_sincronizadas = n.entradas;
  }
  // Every synced map was replaced above, so the reference counts are rebuilt from zero rather than
  // adjusted.
  for (auto& [numero, n] : nos_) n.referencias_sincronizadas = 0;
  for (const auto& [numero, n] : nos_) {
    for (const auto& [nome, filho] : n.entradas) ++nos_.at(filho).referencias_sincronizadas;
  }
  // Gathered first, because liberar_se_solto erases from nos_ and can take children along, which
  // would upset a loop over it.
  std::vector<std::uint64_t> soltos;
  for (const auto& [numero, n] : nos_) {
    if (n.nomes == 0 && n.abertos == 0) soltos.push_back(numero);
  }
  for (std::uint64_t numero : soltos) liberar_se_solto(numero);
}

// The common body of the three syncs; the caller holds the lock.
Feito SistemaMemoria::sincronizar_fd(chamada::tipo t, int fd) {
  const chamada c = sobre_fd(t, fd);
  if (const int e = perguntar(c)) return falha(e);
  const descricao* d = buscar(fd);
  if (d == nullptr) return falha(EBADF);
  const std::uint64_t numero = d->no;
  no& n = nos_.at(numero);
  // Handled before the type is looked at: any open descriptor will do to sync the whole system,
  // even one on a special file.
  if (t == chamada::tipo::sincronizar_sistema) {
    mudar(c);
    sincronizar_todos();
    return 0;
  }
  if (n.tipo == tipo_arquivo::outro) return falha(EINVAL);  // as /dev/null
  mudar(c);
  // A data sync leaves the permissions out, so a change made by mudar_permissoes can still be lost
  // after it.
  if (t == chamada::tipo::sincronizar) n.bits_sincronizados = n.bits;
  // A directory's sync saves its names, not its files' content, and a file's sync does not save
  // its name. A new file needs both: with only the directory synced, it comes back empty after a
  // power cut.
  if (n.tipo == tipo_arquivo::diretorio) {
    sincronizar_entradas(numero);
  } else {
    n.dados_sincronizados = n.dados_ordenados = n.dados;
  }
  return 0;
}

Feito SistemaMemoria::sincronizar(int fd) {
  std::lock_guard guarda(mutex_);
  return sincronizar_fd(chamada::tipo::sincronizar, fd);
}

Feito SistemaMemoria::sincronizar_dados(int fd) {
  std::lock_guard guarda(mutex_);
  return sincronizar_fd(chamada::tipo::sincronizar_dados, fd);
}

Feito SistemaMemoria::sincronizar_sistema(int fd) {
  std::lock_guard guarda(mutex_);
  return sincronizar_fd(chamada::tipo::sincronizar_sistema, fd);
}

// --- Crashes and copies.

void SistemaMemoria::copiar_sincronizado(const SistemaMemoria& origem, std::uint64_t dir) {
  // Rebuilds a directory from its synced entries, going down into subdirectories and keeping the
  // inode numbers. Live names and content that were not synced are left behind.
  for (const auto& [nome, numero] : origem.nos_.at(dir).entradas_sincronizadas) {
    const no& antes = origem.nos_.at(numero);
    const bool ja_visto = nos_.count(numero) != 0;
    // A directory moved to a new parent can be named by two synced entries if only the new parent
    // was synced. The first one met wins, as a directory has a single parent.
    if (antes.tipo == tipo_arquivo::diretorio && ja_visto) continue;
    if (!ja_visto) {
      no n;
      n.tipo = antes.tipo;
      n.bits = n.bits_sincronizados = antes.bits_sincronizados;
      n.dados = n.dados_sincronizados = n.dados_ordenados = antes.dados_sincronizados;
      nos_.emplace(numero, std::move(n));
    }
    // For an inode already copied this adds one more name, which is how hard links survive.
    ligar(dir, nome, numero);
    if (antes.tipo == tipo_arquivo::diretorio) copiar_sincronizado(origem, numero);
  }
  no& d = nos_.at(dir);
  d.entradas_sincronizadas = d.entradas;
}

// Takes a path, not a number, because the cut may have undone the directory's creation or its
// rename. If the path leads to no directory in this tree, the root is used.
void SistemaMemoria::por_diretorio_atual(const std::optional<std::string>& caminho) {
  std::uint64_t numero = numero_raiz;
  if (caminho) {
    const achado r = resolver(caminho->c_str(), false, false);
    if (r.erro == 0 && r.no != 0 && nos_.at(r.no).tipo == tipo_arquivo::diretorio) {
      numero = r.no;
    }
  }
  --nos_.at(diretorio_atual_).abertos;
  diretorio_atual_ = numero;
  ++nos_.at(numero).abertos;
}

namespace {

// What an ordered power cut leaves of a file that holds `agora` and of which
// `duravel` lasts: that, and what was appended past it up to the last page
// boundary it reached.
std::string com_paginas_inteiras(const std::string& duravel, const std::string& agora) {
  constexpr std::size_t pagina = 4096;
  // With 5000 durable bytes out of 10000, this is 8192: the durable part is kept and 3192 appended
  // bytes are added.
  const std::size_t ate = agora.size() / pagina * pagina;
  // Of 6000 bytes only 4096 fill whole pages, so the 5000 durable ones are all that is left. This
  // also keeps substr from starting past the end of a file that is now shorter.
  if (ate <= duravel.size()) return duravel;
  return duravel + agora.substr(duravel.size(), ate - duravel.size());
}

}  // namespace

// Builds the state after the crash in a new object and leaves this one unchanged, so a test can
// try several crashes from the same point.
std::unique_ptr<SistemaMemoria> SistemaMemoria::apos_queda(queda q) const {
  // The out-of-order case calls copia, which locks mutex_ again while it is held here, so the
  // mutex has to be a recursive one.
  std::lock_guard guarda(mutex_);
  if (q == queda::fora_de_ordem) {
    // The last change to names synced on its own, as it left them, in a
    // copy; then the cut. An inode gone since (unlinked, never synced)
    // leaves its entry as it was synced.
    const std::unique_ptr<SistemaMemoria> antes = copia();
    for (const entrada_mudada& e : ultimos_nomes_) {
      if (antes->nos_.count(e.dir) == 0 || (e.no != 0 && antes->nos_.count(e.no) == 0)) continue;
      antes->gravar_entrada(e.dir, e.nome, e.no);
    }
    // The replayed change is now synced in the copy, so a plain power cut keeps it and drops the
    // rest of what was not synced.
    return antes->apos_queda(queda::energia);
  }
  auto novo = std::make_unique<SistemaMemoria>();
  copiar_ajustes(*novo);
  if (q == queda::processo || q == queda::ordenada) {
    // The tree as it is; nothing open, and what nothing names is gone.
    novo->nos_ = nos_;
    // Descriptors die with the process. The root then gets back the one use that stands for the
    // new object's current directory.
    for (auto& [numero, n] : novo->nos_) n.abertos = 0;
    novo->nos_.at(numero_raiz).abertos = 1;
    if (q == queda::ordenada) {
      for (auto& [numero, n] : novo->nos_) {
        if (n.tipo == tipo_arquivo::regular) {
          // Names survive an ordered cut as they are, but content only as far as it was durable or
          // filled whole pages.
          n.dados = com_paginas_inteiras(n.dados_ordenados, n.dados);
        }
      }
      // What is left is all on the disk.
      novo->sincronizar_todos();
    }
    novo->recontar();
    std::vector<std::uint64_t> soltos;
    for (const auto& [numero, n] : novo->nos_) {
      // Files that were unlinked but still open have lost their last holder. Those that a synced
      // entry still names stay, since a later power cut could bring them back.
      if (n.nomes == 0 && n.abertos == 0) soltos.push_back(numero);
    }
    for (std::uint64_t numero : soltos) novo->liberar_se_solto(numero);
  } else {
    no& raiz = novo->nos_.at(numero_raiz);
    // No entry names the root, so copiar_sincronizado does not reach its bits and they are copied
    // here.
    raiz.bits = raiz.bits_sincronizados = nos_.at(numero_raiz).bits_sincronizados;
    novo->copiar_sincronizado(*this, numero_raiz);
  }
  // The path is worked out in the old tree and looked up in the new one. This comes before the
  // recount, which depends on which inodes are in use.
  novo->por_diretorio_atual(caminho_de(diretorio_atual_));
  novo->recontar();
  return novo;
}

// Unlike apos_queda, this keeps open descriptors with their positions, locks and owning threads,
// so the copy can carry on from the same point.
std::unique_ptr<SistemaMemoria> SistemaMemoria::copia() const {
  std::lock_guard guarda(mutex_);
  auto novo = std::make_unique<SistemaMemoria>();
  copiar_ajustes(*novo);
  novo->nos_ = nos_;
  novo->diretorio_atual_ = diretorio_atual_;
  novo->descritores_ = descritores_;
  novo->ultimos_nomes_ = ultimos_nomes_;
  novo->bytes_usados_ = bytes_usados_;
  novo->inodes_usados_ = inodes_usados_;
  return novo;
}

// Needs no descriptor and goes through neither perguntar nor mudar, so a test can make everything
// so far durable without it counting as a call.
void SistemaMemoria::sincronizar_tudo() {
  std::lock_guard guarda(mutex_);
  sincronizar_todos();
}

}  // namespace crediario
