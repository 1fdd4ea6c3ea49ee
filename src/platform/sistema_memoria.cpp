// The in-memory file system's hooks, counters and settings; the tree, the
// descriptors, durability and the helpers for tests are in the
// sistema_memoria_*.cpp beside this file.
#include "platform/sistema_memoria.hpp"

#include <algorithm>

#include "platform/sistema_memoria_interno.hpp"

namespace crediario {

using namespace memoria;  // NOLINT(google-build-using-namespace)

namespace {

// Groups the three sync calls, so that perguntar() adds them to one per-path counter while totais_
// still keeps them apart by type.
bool e_sincronizacao(chamada::tipo t) {
  return t == chamada::tipo::sincronizar || t == chamada::tipo::sincronizar_dados ||
         t == chamada::tipo::sincronizar_sistema;
}

}  // namespace

// --- Calls, hooks and counters.

int SistemaMemoria::perguntar(const chamada& c) {
  // Counted before falhar is asked, so a call the hook refuses still shows in total() and
  // contar(). The caller already holds the mutex. It is recursive, so the hook may call contar()
  // from the same thread without deadlock.
  ++totais_[c.t];
  // A call without a path, such as memoria_fisica() or one on a descriptor that is not open,
  // counts only in the totals.
  if (!c.caminho.empty()) {
    if (c.t == chamada::tipo::abrir) ++contagens_[c.caminho].aberturas;
    if (c.t == chamada::tipo::escrever) ++contagens_[c.caminho].escritas;
    if (e_sincronizacao(c.t)) ++contagens_[c.caminho].sincronizacoes;
  }
  return falhar ? falhar(c) : 0;
}

void SistemaMemoria::mudar(const chamada& c) {
  // Raised before the hook runs: inside antes_de_mudar for the third change, mudancas() already
  // says 3 while the tree still holds only the first two.
  ++mudancas_;
  if (antes_de_mudar) antes_de_mudar(c);
}

std::uint64_t SistemaMemoria::memoria_fisica() {
  std::lock_guard guarda(mutex_);
  chamada c;
  c.t = chamada::tipo::memoria_fisica;
  if (perguntar(c) != 0) return 0;
  return memoria_fisica_;
}

std::size_t SistemaMemoria::mudancas() const {
  std::lock_guard guarda(mutex_);
  return mudancas_;
}

// Takes no lock itself. A setting missing from this list would fall back to its default in the
// copy. The next inode number goes along too, so new inodes there continue the source's numbering.
// Hooks, counters and the usage totals are not copied here.
void SistemaMemoria::copiar_ajustes(SistemaMemoria& outro) const {
  outro.proximo_numero_ = proximo_numero_;
  outro.limite_bytes_ = limite_bytes_;
  outro.limite_inodes_ = limite_inodes_;
  outro.limite_descritores_ = limite_descritores_;
  outro.mascara_ = mascara_;
  outro.superusuario_ = superusuario_;
  outro.somente_leitura_ = somente_leitura_;
  outro.tipo_desconhecido_ = tipo_desconhecido_;
  outro.memoria_fisica_ = memoria_fisica_;
  outro.dispositivo_ = dispositivo_;
}

// Copies, below `dir` (already copied), what the synced entries reach, each
// inode as it is synced.
// --- Counters and settings.

contagem SistemaMemoria::contar(const std::string& caminho) const {
  std::lock_guard guarda(mutex_);
  // Looked up with find() because operator[] would insert an entry; a path never named gives
  // zeros.
  const auto achou = contagens_.find(caminho);
  return achou == contagens_.end() ? contagem{} : achou->second;
}

std::size_t SistemaMemoria::total(chamada::tipo t) const {
  std::lock_guard guarda(mutex_);
  const auto achou = totais_.find(t);
  return achou == totais_.end() ? 0 : achou->second;
}

// Only stores the limit: one below bytes_usados() is accepted and removes nothing.
void SistemaMemoria::definir_limite_bytes(std::uint64_t limite) {
  std::lock_guard guarda(mutex_);
  limite_bytes_ = limite;
}

std::uint64_t SistemaMemoria::bytes_usados() const {
  std::lock_guard guarda(mutex_);
  return bytes_usados_;
}

void SistemaMemoria::definir_limite_inodes(std::uint64_t limite) {
  std::lock_guard guarda(mutex_);
  limite_inodes_ = limite;
}

std::uint64_t SistemaMemoria::inodes_usados() const {
  std::lock_guard guarda(mutex_);
  return inodes_usados_;
}

void SistemaMemoria::definir_limite_descritores(std::size_t limite) {
  std::lock_guard guarda(mutex_);
  limite_descritores_ = limite;
}

void SistemaMemoria::definir_mascara(unsigned mascara) {
  std::lock_guard guarda(mutex_);
  // Keeps the nine permission bits: 01022 becomes 022.
  mascara_ = mascara & 0777;
}

void SistemaMemoria::definir_superusuario(bool sim) {
  std::lock_guard guarda(mutex_);
  superusuario_ = sim;
}

void SistemaMemoria::definir_somente_leitura(bool sim) {
  std::lock_guard guarda(mutex_);
  somente_leitura_ = sim;
}

void SistemaMemoria::definir_tipo_desconhecido_no_diretorio(bool sim) {
  std::lock_guard guarda(mutex_);
  tipo_desconhecido_ = sim;
}

void SistemaMemoria::definir_memoria_fisica(std::uint64_t bytes) {
  std::lock_guard guarda(mutex_);
  memoria_fisica_ = bytes;
}

void SistemaMemoria::definir_identidades(std::uint64_t dispositivo, std::uint64_t proximo_inode) {
  std::lock_guard guarda(mutex_);
  dispositivo_ = dispositivo;
  // The map is ordered by inode number, so its last key is the highest in use.
  if (!nos_.empty()) proximo_inode = std::max(proximo_inode, nos_.rbegin()->first + 1);
  // The counter never goes back. With 7 the highest in use and the counter at 10, asking for 3
  // gives 8 above and leaves 10 here; asking for 50 gives 50.
  proximo_numero_ = std::max(proximo_numero_, proximo_inode);
}

}  // namespace crediario
