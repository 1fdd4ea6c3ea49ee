// Writers of the two master files, each replacing its file atomically: the
// old file stays whole unless the new one was written, flushed and renamed
// over it in full.
//
// Client file, twelve lines a client, in registry order:
//   nome | cpf | nascimento d/m/a | renda_mensal %.2f | endereco | telefone |
//   email | despesas %.2f | dia_pagamento %d | num_cartao | adesao d/m/a |
//   vencimento d/m/a
// Store file, two lines a store: nome | cnpj.
// Dates without leading zeros; no schedule and no limit are stored.
#pragma once

#include "armazem/ambiente.hpp"
#include "records/estruturas.hpp"

namespace crediario {

Status imprimir_clientes(Ambiente& ambiente, registro_clientes& head_clientes);
Status imprimir_lojas(Ambiente& ambiente, const registro_lojas& head_lojas);

}  // namespace crediario
