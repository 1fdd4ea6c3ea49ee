// The billing pass at the end of each day: every client whose billing day is
// the day of the month and who owes something gets an invoice appended to
// its statement file (kept by the environment and written with the file's
// other invoices at the commit), loses the head of its
// schedule, and gets a line in the result log, in registry order. Only the
// clients that are billed are visited.
#pragma once

#include <cstdint>

#include "platform/saida.hpp"
#include "records/estruturas.hpp"
#include "records/porta.hpp"

namespace crediario {

// Takes the head installment off the client's schedule and returns it.
// Requires a non-empty schedule.
float efetuar_pagamento(registro_clientes& head_clientes, id_cliente cliente);

// When a statement file cannot be had (a link, a directory, a file the run
// may not write...), the result log gets a failure line instead of the
// invoice line and the installment stays owed.
// What a billing pass did, for the run's summary.
struct resultado_cobranca {
  std::uint64_t emitidas = 0;
  std::uint64_t nao_emitidas = 0;
  double valor = 0;  // of the invoices issued
};

resultado_cobranca verificar_data(const datas& data_atual, registro_clientes& head_clientes,
                                  Saida& file_saida, porta_das_regras& ambiente);

}  // namespace crediario
