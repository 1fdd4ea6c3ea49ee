// The client registry: clients in insertion order in storage that never
// moves, an index from cpf to the live clients that hold it, and the clients
// that owe something indexed by billing day. Records are never released
// during a run: a removed client stays in storage, marked gone, and its id is
// never reused. Lookups give the first live record with the key, as a walk
// from the head would, without walking the list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "records/blocos.hpp"
#include "records/tipos.hpp"

namespace crediario {

using id_cliente = std::uint32_t;
constexpr id_cliente nenhum_cliente = UINT32_MAX;

// The client registry: clients in insertion order, found by cpf through an
// index, and the clients that owe something indexed by billing day.
class registro_clientes {
 public:
  // Appends at the tail; the client is findable by its cpf from now on,
  // after any live client with the same cpf. With `primeiro`, the first live
  // client of its cpf (the new one's id when there was none).
  id_cliente anexar(clientes cliente, id_cliente* primeiro = nullptr);
  // For a load that fills many records side by side: `n` empty records at
  // the tail, from the id returned on, that each thread may fill (its own
  // ones only) and that no lookup finds until indexar_novos. Their storage
  // is made through `espalhar(k, f)`, which calls f(i) for every i below k,
  // on any threads.
  using espalhar = std::function<void(std::size_t, const std::function<void(std::size_t)>&)>;
  id_cliente acrescentar_vagas(std::size_t n, const espalhar& como);
  // Makes every record acrescentar_vagas added findable, as anexar would
  // have made them one by one in id order; their limits are as filled. With
  // `repetidos`, each of them whose cpf a live client before it has, with
  // that first client's id, in id order.
  using repeticao = std::pair<id_cliente, id_cliente>;
  void indexar_novos(std::vector<repeticao>* repetidos = nullptr);
  // Room in the index for `n` more clients at once, rather than growing on
  // the way (a load that knows about how many it adds).
  void reservar(std::size_t n);

  // The first live client with this cpf, or nenhum_cliente.
  id_cliente buscar(std::string_view cpf) const;
  // Unlinks a client. Requires it to be the first live client of its cpf
  // (the one buscar gives), which is the only one the operations remove.
  void remover(id_cliente id);

  clientes& operator[](id_cliente id) { return itens_[id]; }
  const clientes& operator[](id_cliente id) const { return itens_[id]; }
  bool vivo(id_cliente id) const { return id < vivo_.size() && vivo_[id]; }
  // The head of the registry: the first live client, or nenhum_cliente.
  id_cliente primeiro() const;
  std::size_t tamanho() const { return vivos_; }
  // One past the last id given (live or removed).
  std::size_t fim() const { return itens_.size(); }

  // Calls f(id, cliente) for every live client, in registry order.
  template <class F>
  void para_cada(F&& f) {
    for (id_cliente id = primeiro(); id < itens_.size(); ++id) {
      if (vivo_[id]) f(id, itens_[id]);
    }
  }

  // Must be called after a client's schedule or billing day changed: keeps
  // the index of the clients that owe something, by billing day.
  void atualizar_cobranca(id_cliente id);
  // The live clients with a non-empty schedule whose dia_pagamento is `dia`,
  // in registry order. Costs what the day's list holds, not the registry.
  std::vector<id_cliente> devedores_do_dia(int dia);

 private:
  // The live clients of one cpf: the first and the last, the others linked
  // in registry order through mesmo_cpf_.
  struct cadeia {
    id_cliente primeiro;
    id_cliente ultimo;
  };
  // Open addressing over the cadeias, keyed by the cpf of their first client;
  // the table holds ids only, never the keys.
  struct vaga {
    cadeia c{nenhum_cliente, nenhum_cliente};
    std::uint32_t hash = 0;
  };
  static constexpr id_cliente apagada = nenhum_cliente - 1;
  // The place of the cadeia of `cpf`, or tabela_.size() when there is none.
  std::size_t achar(std::string_view cpf, std::uint32_t hash) const;
  void inserir_cadeia(cadeia c, std::uint32_t hash);
  void crescer();
  // The index made again with `tamanho` places (a power of two), the
  // removed clients' places dropped.
  void refazer(std::size_t tamanho);

  // The first live client of the cpf `id` now joins.
  id_cliente indexar(id_cliente id, std::uint32_t hash);

  armazem<clientes> itens_;
  std::vector<std::uint8_t> vivo_;
  std::vector<id_cliente> mesmo_cpf_;
  std::vector<vaga> tabela_;
  std::size_t ocupadas_ = 0;  // live and deleted places
  mutable id_cliente primeiro_vivo_ = 0;
  std::size_t vivos_ = 0;

  // The clients that owe, by billing day: a sorted list per day and the ids
  // added since its last pass. Entries of clients that stopped owing or moved
  // to another day are dropped when the day's list is next read, and
  // dia_indexado_ tells which day's list is known to hold a client.
  struct fila_do_dia {
    std::vector<id_cliente> ordenados;
    std::vector<id_cliente> novos;
  };
  static constexpr std::int64_t sem_dia = INT64_MIN;
  std::vector<std::int64_t> dia_indexado_;
  std::unordered_map<int, fila_do_dia> devedores_;
};

}  // namespace crediario
