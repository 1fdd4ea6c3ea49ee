// Writers of the two master files, each replacing its file atomically: the
// old file stays whole unless the new one was written, flushed and renamed
// over it in full.
//
// Each record is written as records/fichas.hpp describes it, a line a field:
// the client file twelve lines a client, in registry order, the store file
// two lines a store. Amounts with two decimals, dates d/m/a without leading
// zeros; no schedule and no limit are stored.
//
// A large client registry is formatted on threads of its own (as many as the
// run's pool has), a window of pieces at a time, and the pieces written in
// order: the same bytes as one thread writes.
#pragma once

#include <cstddef>

#include "platform/trabalhadores.hpp"
#include "records/estruturas.hpp"
#include "records/porta.hpp"

namespace crediario {

Status imprimir_clientes(porta_das_regras& ambiente, const registro_clientes& head_clientes);
// The same, formatted on `pool` in pieces of `por_pedaco` ids (at least 1).
Status imprimir_clientes_em_pedacos(porta_das_regras& ambiente,
                                    const registro_clientes& head_clientes, trabalhadores& pool,
                                    std::size_t por_pedaco);
Status imprimir_lojas(porta_das_regras& ambiente, const registro_lojas& head_lojas);

}  // namespace crediario
