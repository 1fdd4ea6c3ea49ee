/*
 * Keeps each record's side data in vectors indexed by id, and finds records through a hash table
 * with linear probing whose places hold chains of ids. A new record comes in through anexar, or
 * through acrescentar_vagas followed by indexar_novos; both end in indexar, which joins it to its
 * cpf's chain and passes it to atualizar_cobranca. The day lists are corrected late:
 * atualizar_cobranca only adds ids, and devedores_do_dia drops the stale ones when it reads a day.
 */
#include "records/registro_clientes.hpp"

#include <algorithm>

namespace crediario {

namespace {

std::uint32_t hash_de(std::string_view chave) {
  // FNV-1a: keys are short (a cpf is 11 bytes).
  std::uint32_t h = 2166136261u;
  for (char c : chave) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

}  // namespace

// The probe ends at a match or at a never used place, so the table must keep at least one of
// those. With no table, the 0 returned equals tabela_.size() and still means not found.
std::size_t registro_clientes::achar(std::string_view cpf, std::uint32_t hash) const {
  if (tabela_.empty()) return 0;
  const std::size_t mascara = tabela_.size() - 1;
  for (std::size_t i = hash & mascara;; i = (i + 1) & mascara) {
    const vaga& v = tabela_[i];
    if (v.c.primeiro == nenhum_cliente) return tabela_.size();
    // The deleted mark is ruled out before it could index itens_, and a differing hash spares
    // reading the record.
    if (v.c.primeiro != apagada && v.hash == hash && itens_[v.c.primeiro].chave() == cpf) return i;
  }
}

void registro_clientes::inserir_cadeia(cadeia c, std::uint32_t hash) {
  const std::size_t mascara = tabela_.size() - 1;
  for (std::size_t i = hash & mascara;; i = (i + 1) & mascara) {
    vaga& v = tabela_[i];
    if (v.c.primeiro == nenhum_cliente || v.c.primeiro == apagada) {
      // A reused deleted place is already counted in ocupadas_.
      if (v.c.primeiro == nenhum_cliente) ++ocupadas_;
      v = vaga{c, hash};
      return;
    }
  }
}

void registro_clientes::refazer(std::size_t tamanho) {
  std::vector<vaga> antiga = std::move(tabela_);
  tabela_.assign(tamanho, vaga{});
  ocupadas_ = 0;
  for (const vaga& v : antiga) {
    // One comparison drops both markers, which are the two highest ids; the stored hashes spare
    // reading the keys again.
    if (v.c.primeiro < apagada) inserir_cadeia(v.c, v.hash);
  }
}

void registro_clientes::crescer() {
  std::size_t vivas = 0;
  for (const vaga& v : tabela_) vivas += v.c.primeiro < apagada;
  // 12 live chains need 2 * 13 = 26, so 32 places; 3 live chains stay at 16, where the rebuild
  // only clears deleted places.
  std::size_t tamanho = 16;
  while (tamanho < 2 * (vivas + 1)) tamanho *= 2;
  refazer(tamanho);
}

void registro_clientes::reservar(std::size_t n) {
  if (4 * (ocupadas_ + n + 1) <= 3 * tabela_.size()) return;
  std::size_t tamanho = tabela_.empty() ? 16 : tabela_.size();
  while (4 * (ocupadas_ + n + 1) > 3 * tamanho) tamanho *= 2;
  refazer(tamanho);
}

id_cliente registro_clientes::indexar(id_cliente id, std::uint32_t hash) {
  const std::string_view chave = itens_[id].chave();
  id_cliente primeiro = id;
  if (const std::size_t i = achar(chave, hash); i < tabela_.size()) {
    cadeia& c = tabela_[i].c;
    // The old last client gets its link before c.ultimo is overwritten.
    mesmo_cpf_[c.ultimo] = id;
    c.ultimo = id;
    primeiro = c.primeiro;
  } else {
    if (4 * (ocupadas_ + 1) > 3 * tabela_.size()) crescer();  // at most 3/4 full
    inserir_cadeia(cadeia{id, id}, hash);
  }
  atualizar_cobranca(id);
  return primeiro;
}

id_cliente registro_clientes::anexar(clientes cliente, id_cliente* primeiro) {
  const auto id = static_cast<id_cliente>(itens_.size());
  assert(id < apagada);
  clientes& novo = itens_.push_back(std::move(cliente));
  vivo_.push_back(1);
  mesmo_cpf_.push_back(nenhum_cliente);
  dia_indexado_.push_back(sem_dia);
  ++vivos_;
  const id_cliente o_primeiro = indexar(id, hash_de(novo.chave()));
  if (primeiro != nullptr) *primeiro = o_primeiro;
  return id;
}

id_cliente registro_clientes::acrescentar_vagas(std::size_t n, const espalhar& como) {
  const auto id = static_cast<id_cliente>(itens_.size());
  assert(n < apagada - id);
  // vivo_ keeps its old size here, which is how indexar_novos knows where the new ids begin; it
  // must run before the next anexar.
  itens_.aumentar(n, como);
  return id;
}

void registro_clientes::indexar_novos(std::vector<repeticao>* repetidos) {
  const std::size_t de = vivo_.size();
  const std::size_t ate = itens_.size();
  vivo_.resize(ate, 1);
  mesmo_cpf_.resize(ate, nenhum_cliente);
  dia_indexado_.resize(ate, sem_dia);
  vivos_ += ate - de;
  // Growing first means indexar never rebuilds the table inside the loop, so the mask taken below
  // stays valid.
  reservar(ate - de);
  // The keys' places asked for a few records ahead: the table is larger
  // than the caches, and each look waits for memory otherwise.
  constexpr std::size_t adiante = 8;
  std::uint32_t hashes[adiante];
  const std::size_t mascara = tabela_.size() - 1;
  // With de = 100 and ate = 103, ids 100 to 102 are hashed at once and indexed when id reaches 108
  // to 110. The slot id % 8 is read for the older id before the new hash replaces it.
  for (std::size_t id = de; id < ate + adiante; ++id) {
    if (id >= de + adiante) {
      const auto k = static_cast<id_cliente>(id - adiante);
      if (const id_cliente primeiro = indexar(k, hashes[k % adiante]);
          repetidos != nullptr && primeiro != k) {
        repetidos->emplace_back(k, primeiro);
      }
    }
    if (id < ate) {
      const std::uint32_t h = hash_de(itens_[id].chave());
      hashes[id % adiante] = h;
      __builtin_prefetch(&tabela_[h & mascara]);
    }
  }
}

id_cliente registro_clientes::buscar(std::string_view cpf) const {
  const std::size_t i = achar(cpf, hash_de(cpf));
  return i < tabela_.size() ? tabela_[i].c.primeiro : nenhum_cliente;
}

void registro_clientes::remover(id_cliente id) {
  assert(vivo(id));
  const std::size_t i = achar(itens_[id].chave(), hash_de(itens_[id].chave()));
  assert(i < tabela_.size() && tabela_[i].c.primeiro == id);
  cadeia& c = tabela_[i].c;
  // A place left empty would stop later probes: it stays taken, marked gone.
  c.primeiro = mesmo_cpf_[id] == nenhum_cliente ? apagada : mesmo_cpf_[id];
  vivo_[id] = 0;
  --vivos_;
  // Comes after vivo_ is cleared, so the client's indexed day becomes sem_dia.
  atualizar_cobranca(id);
}

id_cliente registro_clientes::primeiro() const {
  while (primeiro_vivo_ < vivo_.size() && !vivo_[primeiro_vivo_]) ++primeiro_vivo_;
  return primeiro_vivo_ < vivo_.size() ? primeiro_vivo_ : nenhum_cliente;
}

void registro_clientes::atualizar_cobranca(id_cliente id) {
  const bool deve = vivo_[id] && !itens_[id].pagar_meses.vazia();
  const std::int64_t desejado = deve ? itens_[id].dia_pagamento : sem_dia;
  std::int64_t& atual = dia_indexado_[id];
  if (atual == desejado) return;
  // The entry in the former day's list stays there; a client that leaves a day and returns may be
  // listed twice until that day is read.
  if (desejado != sem_dia) devedores_[static_cast<int>(desejado)].novos.push_back(id);
  atual = desejado;
}

std::vector<id_cliente> registro_clientes::devedores_do_dia(int dia) {
  auto it = devedores_.find(dia);
  if (it == devedores_.end()) return {};
  fila_do_dia& fila = it->second;
  std::vector<id_cliente>& lista = fila.ordenados;
  if (!fila.novos.empty()) {
    std::sort(fila.novos.begin(), fila.novos.end());
    // An offset, since the insert may reallocate and invalidate iterators.
    const auto meio = static_cast<std::ptrdiff_t>(lista.size());
    lista.insert(lista.end(), fila.novos.begin(), fila.novos.end());
    std::inplace_merge(lista.begin(), lista.begin() + meio, lista.end());
    fila.novos.clear();
  }
  // Keep each client once, and only while it still owes on this day.
  std::size_t n = 0;
  for (std::size_t i = 0; i < lista.size(); ++i) {
    const id_cliente id = lista[i];
    if (n > 0 && lista[n - 1] == id) continue;
    // {2, 7} merged with {4, 7} gives {2, 4, 7, 7}, kept as {2, 4, 7}, or as {2, 7} if client 4
    // has moved to another day.
    if (dia_indexado_[id] == dia) lista[n++] = id;
  }
  lista.resize(n);
  if (lista.empty()) {
    devedores_.erase(it);
    return {};
  }
  return lista;
}

}  // namespace crediario
