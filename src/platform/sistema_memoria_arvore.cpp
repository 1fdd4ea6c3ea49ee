// The in-memory file system's tree: its inodes, the entries that name them,
// how a path is resolved, and the calls that work on paths (stat, access,
// rename, unlink, the current directory).
#include "platform/sistema_memoria.hpp"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sistema_memoria_interno.hpp"

namespace crediario {

using namespace memoria;  // NOLINT(google-build-using-namespace)

namespace {

// Empty pieces between slashes are dropped, so "/a//b/" gives "a" and "b", and "/" gives an empty
// list. Whether the path began or ended with a slash is lost here, so resolver reads that from the
// text itself.
std::vector<std::string> partes(std::string_view caminho) {
  std::vector<std::string> saida;
  std::size_t i = 0;
  while (i < caminho.size()) {
    while (i < caminho.size() && caminho[i] == '/') ++i;
    std::size_t fim = i;
    while (fim < caminho.size() && caminho[fim] != '/') ++fim;
    if (fim > i) saida.emplace_back(caminho.substr(i, fim - i));
    i = fim;
  }
  return saida;
}

}  // namespace

SistemaMemoria::SistemaMemoria() {
  no raiz;
  raiz.tipo = tipo_arquivo::diretorio;
  raiz.bits = raiz.bits_sincronizados = 0755;
  // The root is its own parent, which makes ".." at the root stay there.
  raiz.pai = numero_raiz;
  // No entry names the root, so this count stands in for one. Without it the root would pass for a
  // removed directory, and nothing could be created in it.
  raiz.nomes = 1;
  raiz.abertos = 1;  // the current directory
  nos_.emplace(numero_raiz, std::move(raiz));
}

SistemaMemoria::~SistemaMemoria() = default;

// --- Paths.

bool SistemaMemoria::negado(const no& n, unsigned quer) const {
  if (superusuario_) return false;
  // Only the owner's three bits count, and every bit asked for must be set. With bits 0640 the
  // shift leaves 6: asking for 4 passes, asking for 3 is denied, since 6 & 3 is 2.
  return ((n.bits >> 6) & quer) != quer;
}

std::uint64_t SistemaMemoria::pai_de(std::uint64_t dir) const {
  const no& d = nos_.at(dir);
  // A removed directory has parent 0, which names no inode. Its ".." is then itself, so a walk
  // never looks up number 0.
  return d.pai == 0 ? dir : d.pai;
}

// Walks the path one component at a time from the root or the current directory. A missing last
// component is not an error: it comes back with no = 0 and with pai and nome filled in, so that a
// caller can create it there. Callers must therefore test both erro and no. The test helpers pass
// checar as false to skip the permission checks.
SistemaMemoria::achado SistemaMemoria::resolver(const char* caminho, bool seguir_ultimo,
                                                bool checar, bool barra_segue) const {
  achado r;
  if (caminho == nullptr) {
    r.erro = EFAULT;
    return r;
  }
  const std::string_view texto(caminho);
  if (texto.empty()) {
    r.erro = ENOENT;
    return r;
  }
  // A text of exactly max_caminho characters is already refused, so the longest one accepted is
  // one shorter.
  if (texto.size() >= max_caminho) {
    r.erro = ENAMETOOLONG;
    return r;
  }
  std::vector<std::string> inicio = partes(texto);
  // A deque, because following a link puts the target's components in front of those still to be
  // walked.
  std::deque<std::string> resto(inicio.begin(), inicio.end());
  r.barra_final = texto.back() == '/';
  // A trailing slash asks for what the last link points to, unless the caller turns that off, as
  // renomear and remover do to act on the link itself.
  const bool seguir = seguir_ultimo || (r.barra_final && barra_segue);
  std::uint64_t atual = texto.front() == '/' ? numero_raiz : diretorio_atual_;
  std::size_t seguidos = 0;

  auto terminar = [&](std::uint64_t pai, std::string nome, std::uint64_t numero, bool ponto) {
    r.pai = pai;
    r.nome = std::move(nome);
    r.no = numero;
    r.ponto = ponto;
    // A trailing slash is only valid on a directory. A link that was not followed fails here too,
    // even if it points to a directory. For a missing name the caller decides what the slash
    // means.
    if (numero != 0 && r.barra_final && nos_.at(numero).tipo != tipo_arquivo::diretorio) {
      r.erro = ENOTDIR;
    }
    return r;
  };

  // The empty text was refused above, so no components means a path of slashes alone: the root,
  // marked ponto because it has no name to change.
  if (resto.empty()) return terminar(atual, "", atual, true);
  while (!resto.empty()) {
    std::string parte = std::move(resto.front());
    resto.pop_front();
    const bool ultimo = resto.empty();
    const no& dir = nos_.at(atual);
    // Search permission is needed on each directory walked through, even when the next component
    // is "." or "..".
    if (checar && negado(dir, pode_buscar)) {
      r.erro = EACCES;
      return r;
    }
    if (parte.size() > max_nome) {
      r.erro = ENAMETOOLONG;
      return r;
    }
    // These two are not stored in entradas, so they are answered from the inode's parent. As the
    // last component they set ponto, which makes renomear and remover refuse them.
    if (parte == "." || parte == "..") {
      const std::uint64_t proximo = parte == "." ? atual : pai_de(atual);
      if (ultimo) return terminar(atual, parte, proximo, true);
      atual = proximo;
      continue;
    }
    const auto achou = dir.entradas.find(parte);
    if (achou == dir.entradas.end()) {
      if (ultimo) return terminar(atual, parte, 0, false);
      r.erro = ENOENT;
      return r;
    }
    const std::uint64_t numero = achou->second;
    const no& n = nos_.at(numero);
    // A link in the middle of a path is always followed, since the rest of the path must be looked
    // up in what it points to.
    if (n.tipo == tipo_arquivo::link && (!ultimo || seguir)) {
      // The count covers the whole resolution, not one link, so a link to itself or a ring of
      // links ends with ELOOP instead of looping forever.
      if (++seguidos > max_links_seguidos) {
        r.erro = ELOOP;
        return r;
      }
      if (n.dados.empty()) {
        r.erro = ENOENT;
        return r;
      }
      std::vector<std::string> alvo = partes(n.dados);
      // With "l" pointing to "../x", the path "a/l/b" leaves "b", which becomes "..", "x", "b".
      // The current directory is still "a", the one holding the link, so a relative target starts
      // from there. For a dangling last link, the missing name reported is the target's, and that
      // is where abrir creates the file.
      resto.insert(resto.begin(), alvo.begin(), alvo.end());
      if (n.dados.front() == '/') atual = numero_raiz;
      if (resto.empty()) return terminar(atual, "", atual, true);  // a link to "/"
      continue;
    }
    if (ultimo) return terminar(atual, parte, numero, false);
    // Keeps atual a directory on every turn; the lookup in entradas above relies on it.
    if (n.tipo != tipo_arquivo::diretorio) {
      r.erro = ENOTDIR;
      return r;
    }
    atual = numero;
  }
  return r;  // not reached: the loop returns at its last component
}

// Inodes do not store their names, so this climbs by parent and searches each parent's entries for
// the child's number. It gives nothing when the directory or one above it has been removed.
std::optional<std::string> SistemaMemoria::caminho_de(std::uint64_t dir) const {
  std::vector<std::string> nomes;
  std::uint64_t atual = dir;
  while (atual != numero_raiz) {
    const no& n = nos_.at(atual);
    // More names than there are inodes would mean a ring of parents, so the climb stops there too.
    if (n.pai == 0 || nomes.size() > nos_.size()) return std::nullopt;
    const no& pai = nos_.at(n.pai);
    const auto achou = std::find_if(pai.entradas.begin(), pai.entradas.end(),
                                    [&](const auto& e) { return e.second == atual; });
    if (achou == pai.entradas.end()) return std::nullopt;
    nomes.push_back(achou->first);
    atual = n.pai;
  }
  std::string saida;
  // The names were gathered from the bottom up, hence the reverse order. The root gathers none and
  // becomes "/".
  for (auto i = nomes.rbegin(); i != nomes.rend(); ++i) saida += "/" + *i;
  return saida.empty() ? "/" : saida;
}

info_arquivo SistemaMemoria::info_de(std::uint64_t numero) const {
  const no& n = nos_.at(numero);
  info_arquivo info;
  info.tipo = n.tipo;
  info.dispositivo = dispositivo_;
  info.inode = numero;
  info.permissoes = n.bits & bits_validos;
  info.links = n.nomes;
  // Directories and special files keep the default size; for a link it is the length of its
  // target.
  if (n.tipo == tipo_arquivo::regular || n.tipo == tipo_arquivo::link) {
    info.tamanho = static_cast<std::int64_t>(n.dados.size());
  }
  // A removed directory that is still open skips this and reports its real count of zero names. A
  // directory holding two subdirectories and one file reports 4.
  if (n.tipo == tipo_arquivo::diretorio && n.nomes > 0) {
    // Its name, its ".", and each subdirectory's "..".
    info.links = 2;
    for (const auto& [nome, filho] : n.entradas) {
      if (nos_.at(filho).tipo == tipo_arquivo::diretorio) ++info.links;
    }
  }
  return info;
}

// --- Inodes and their references.

std::uint64_t SistemaMemoria::novo_no(tipo_arquivo tipo, unsigned bits) {
  // Numbers only go up, so a synced entry that still holds an old number cannot come to mean a
  // newer file. The new inode has no name yet: the caller must link it.
  const std::uint64_t numero = proximo_numero_++;
  no n;
  n.tipo = tipo;
  n.bits = n.bits_sincronizados = bits & bits_validos;
  nos_.emplace(numero, std::move(n));
  ++inodes_usados_;
  return numero;
}

// The name must be free: overwriting an entry here would leave the old inode's count one too high.
// That is why renomear unlinks the target first.
void SistemaMemoria::ligar(std::uint64_t dir, const std::string& nome, std::uint64_t numero) {
  nos_.at(dir).entradas[nome] = numero;
  no& n = nos_.at(numero);
  ++n.nomes;
  if (n.tipo == tipo_arquivo::diretorio) n.pai = dir;
}

// The name must exist, as at() throws otherwise. The inode may be erased by the time this returns,
// so a reference to it must not be used afterwards.
void SistemaMemoria::desligar(std::uint64_t dir, const std::string& nome) {
  no& d = nos_.at(dir);
  const std::uint64_t numero = d.entradas.at(nome);
  d.entradas.erase(nome);
  no& n = nos_.at(numero);
  --n.nomes;
  // Parent 0 is the mark of a removed directory that pai_de and caminho_de look for.
  if (n.tipo == tipo_arquivo::diretorio) n.pai = 0;
  soltar(numero);
}

// After a name or an open reference is dropped: a file with neither is
// gone for the running system (its space and inode given back), and gone
// altogether once no synced entry names it either.
void SistemaMemoria::soltar(std::uint64_t numero) {
  no& n = nos_.at(numero);
  // Call this once per drop. An inode kept only by a synced entry would pass this test again, and
  // its space would be given back twice.
  if (n.nomes != 0 || n.abertos != 0) return;
  if (n.tipo == tipo_arquivo::regular) bytes_usados_ -= n.dados.size();
  --inodes_usados_;
  liberar_se_solto(numero);
}

void SistemaMemoria::liberar_se_solto(std::uint64_t numero) {
  const auto achou = nos_.find(numero);
  if (achou == nos_.end()) return;
  const no& n = achou->second;
  if (n.nomes != 0 || n.abertos != 0 || n.referencias_sincronizadas != 0) return;
  // Taken out before the erase destroys the inode. Each child then loses one synced reference and
  // may go in turn, so a whole removed subtree can vanish from one call.
  std::map<std::string, std::uint64_t> restantes = std::move(achou->second.entradas_sincronizadas);
  nos_.erase(achou);
  for (const auto& [nome, filho] : restantes) {
    const auto f = nos_.find(filho);
    if (f == nos_.end()) continue;
    --f->second.referencias_sincronizadas;
    liberar_se_solto(filho);
  }
}

// Counts again what the budgets hold and which synced entries name whom.
void SistemaMemoria::recontar() {
  bytes_usados_ = 0;
  inodes_usados_ = 0;
  // This needs a pass of its own, because the next one adds to the counts of other inodes,
  // whatever their place in the map.
  for (auto& [numero, n] : nos_) n.referencias_sincronizadas = 0;
  for (const auto& [numero, n] : nos_) {
    for (const auto& [nome, filho] : n.entradas_sincronizadas) {
      ++nos_.at(filho).referencias_sincronizadas;
    }
    // An inode held only by synced entries uses no budget, in step with what soltar gives back.
    if (n.nomes == 0 && n.abertos == 0) continue;
    ++inodes_usados_;
    if (n.tipo == tipo_arquivo::regular) bytes_usados_ += n.dados.size();
  }
}

// --- Calls on paths.

Feito SistemaMemoria::estado_caminho(const char* caminho, info_arquivo& info) {
  // The calls on paths share this shape: take the lock, describe the call, let perguntar fail it,
  // and only then resolve. An error from perguntar thus wins over any the path would give.
  std::lock_guard guarda(mutex_);
  chamada c;
  c.t = chamada::tipo::estado_caminho;
  // A std::string cannot be built from null; resolver answers the null path with EFAULT further
  // down.
  if (caminho != nullptr) c.caminho = caminho;
  if (const int e = perguntar(c)) return falha(e);
  const achado r = resolver(caminho, true, true);
  if (r.erro) return falha(r.erro);
  if (r.no == 0) return falha(ENOENT);
  info = info_de(r.no);
  return 0;
}

Feito SistemaMemoria::estado_link(const char* caminho, info_arquivo& info) {
  std::lock_guard guarda(mutex_);
  chamada c;
  c.t = chamada::tipo::estado_link;
  if (caminho != nullptr) c.caminho = caminho;
  if (const int e = perguntar(c)) return falha(e);
  // The last link is not followed, so a link is described itself and a dangling one still
  // succeeds.
  const achado r = resolver(caminho, false, true);
  if (r.erro) return falha(r.erro);
  if (r.no == 0) return falha(ENOENT);
  info = info_de(r.no);
  return 0;
}

Feito SistemaMemoria::ler_link(const char* caminho, std::string& alvo) {
  std::lock_guard guarda(mutex_);
  chamada c;
  c.t = chamada::tipo::ler_link;
  if (caminho != nullptr) c.caminho = caminho;
  if (const int e = perguntar(c)) return falha(e);
  const achado r = resolver(caminho, false, true);
  if (r.erro) return falha(r.erro);
  if (r.no == 0) return falha(ENOENT);
  const no& n = nos_.at(r.no);
  if (n.tipo != tipo_arquivo::link) return falha(EINVAL);
  // The target is returned as it was stored, neither resolved nor checked for existence.
  alvo = n.dados;
  return 0;
}

Feito SistemaMemoria::acessar(const char* caminho, unsigned modo) {
  std::lock_guard guarda(mutex_);
  chamada c;
  c.t = chamada::tipo::acessar;
  if (caminho != nullptr) c.caminho = caminho;
  if (const int e = perguntar(c)) return falha(e);
  if ((modo & ~7u) != 0) return falha(EINVAL);
  const achado r = resolver(caminho, true, true);
  if (r.erro) return falha(r.erro);
  if (r.no == 0) return falha(ENOENT);
  // Existence is answered before the read-only and permission checks, which do not bear on it.
  if (modo == acesso::existe) return 0;
  const no& n = nos_.at(r.no);
  // Special files are exempt: writing to a device does not change the file system.
  if ((modo & acesso::escrita) && somente_leitura_ && n.tipo != tipo_arquivo::outro) {
    return falha(EROFS);
  }
  if (superusuario_) {
    // The superuser may read and write anything, but may execute a plain file only if some execute
    // bit is set: 0644 is refused, 0100 passes.
    const bool executa = n.tipo == tipo_arquivo::diretorio || (n.bits & 0111) != 0;
    if ((modo & acesso::busca) && !executa) return falha(EACCES);
    return 0;
  }
  if (negado(n, modo)) return falha(EACCES);
  return 0;
}

// Every check comes before the first change, so a refused rename leaves the tree as it was. Links
// are renamed themselves, not what they point to.
Feito SistemaMemoria::renomear(const char* de, const char* para) {
  std::lock_guard guarda(mutex_);
  chamada c;
  c.t = chamada::tipo::renomear;
  if (de != nullptr) c.caminho = de;
  if (para != nullptr) c.destino = para;
  if (const int e = perguntar(c)) return falha(e);
  const achado origem = resolver(de, false, true, false);
  if (origem.erro) return falha(origem.erro);
  const achado alvo = resolver(para, false, true, false);
  if (alvo.erro) return falha(alvo.erro);
  if (origem.ponto || alvo.ponto) return falha(EBUSY);
  if (somente_leitura_) return falha(EROFS);
  if (origem.no == 0) return falha(ENOENT);
  const bool e_dir = nos_.at(origem.no).tipo == tipo_arquivo::diretorio;
  if ((origem.barra_final || alvo.barra_final) && !e_dir) return falha(ENOTDIR);
  if (e_dir) {
    // Not into itself nor below it.
    for (std::uint64_t d = alvo.pai;; d = pai_de(d)) {
      // Climbs from the target's parent. Moving /a to /a/b/c meets b, then a, which is the source,
      // and is refused; otherwise the directory would be cut off from the root.
      if (d == origem.no) return falha(EINVAL);
      // A removed directory is its own parent for pai_de, so without the second test the climb
      // would never end.
      if (d == numero_raiz || nos_.at(d).pai == 0) break;
    }
  }
  if (alvo.no == origem.no) return 0;  // two names of one inode: nothing to do
  if (negado(nos_.at(origem.pai), pode_escrever | pode_buscar)) return falha(EACCES);
  if (negado(nos_.at(alvo.pai), pode_escrever | pode_buscar)) return falha(EACCES);
  // A removed directory can still be in use as the current one, but it takes no new names.
  if (alvo.no == 0 && nos_.at(alvo.pai).nomes == 0) return falha(ENOENT);
  if (alvo.no != 0) {
    const no& substituido = nos_.at(alvo.no);
    const bool alvo_dir = substituido.tipo == tipo_arquivo::diretorio;
    if (e_dir && !alvo_dir) return falha(ENOTDIR);
    if (!e_dir && alvo_dir) return falha(EISDIR);
    if (alvo_dir && !substituido.entradas.empty()) return falha(ENOTEMPTY);
  }
  mudar(c);
  const std::uint64_t numero = origem.no;
  ++nos_.at(numero).nomes;  // kept alive while it is between names
  // The target goes first, so that ligar finds the name free. If the replaced file is still open,
  // its inode lives on until the last close.
  if (alvo.no != 0) desligar(alvo.pai, alvo.nome);
  desligar(origem.pai, origem.nome);
  // Lowered without soltar: the count may be zero here, but ligar gives the inode its new name at
  // once, and a directory its new parent.
  --nos_.at(numero).nomes;
  ligar(alvo.pai, alvo.nome, numero);
  // Number 0 records a name that went away. apos_queda replays this list for the out-of-order cut.
  ultimos_nomes_ = {{origem.pai, origem.nome, 0}, {alvo.pai, alvo.nome, numero}};
  return 0;
}

Feito SistemaMemoria::remover(const char* caminho) {
  std::lock_guard guarda(mutex_);
  chamada c;
  c.t = chamada::tipo::remover;
  if (caminho != nullptr) c.caminho = caminho;
  if (const int e = perguntar(c)) return falha(e);
  const achado r = resolver(caminho, false, true, false);
  if (r.erro) return falha(r.erro);
  if (r.ponto) return falha(EISDIR);
  if (somente_leitura_) return falha(EROFS);
  if (r.no == 0) return falha(ENOENT);
  if (negado(nos_.at(r.pai), pode_escrever | pode_buscar)) return falha(EACCES);
  if (nos_.at(r.no).tipo == tipo_arquivo::diretorio) return falha(EISDIR);
  mudar(c);
  // Only the name goes: other hard links and open descriptors keep the inode and its content.
  desligar(r.pai, r.nome);
  ultimos_nomes_ = {{r.pai, r.nome, 0}};
  return 0;
}

Feito SistemaMemoria::diretorio_atual(std::string& caminho) {
  std::lock_guard guarda(mutex_);
  // The path is worked out from the tree on each call, so it follows a rename of the directory or
  // of one above it.
  const std::optional<std::string> texto = caminho_de(diretorio_atual_);
  if (!texto) return falha(ENOENT);  // removed while it was the working directory
  caminho = *texto;
  return 0;
}

Feito SistemaMemoria::mudar_diretorio(const char* caminho) {
  std::lock_guard guarda(mutex_);
  chamada c;
  c.t = chamada::tipo::mudar_diretorio;
  if (caminho != nullptr) c.caminho = caminho;
  if (const int e = perguntar(c)) return falha(e);
  const achado r = resolver(caminho, true, true);
  if (r.erro) return falha(r.erro);
  if (r.no == 0) return falha(ENOENT);
  const no& n = nos_.at(r.no);
  if (n.tipo != tipo_arquivo::diretorio) return falha(ENOTDIR);
  if (negado(n, pode_buscar)) return falha(EACCES);
  const std::uint64_t antigo = diretorio_atual_;
  diretorio_atual_ = r.no;
  // The new directory is counted before the old one is let go. When both are the same, the count
  // goes up and back down without reaching zero, and soltar leaves it alone.
  ++nos_.at(r.no).abertos;
  --nos_.at(antigo).abertos;
  soltar(antigo);
  return 0;
}

}  // namespace crediario
