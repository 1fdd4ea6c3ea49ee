// The outcomes of an operation. Each handler names its outcomes in an enum
// class (where its search and rule functions give numeric codes, the names
// keep those numbers) and gives each outcome the message the result log
// gets for it in one table, which mensagem_de looks up. A handler's apply
// (aplicar_*) writes that message and returns whether the operation was
// carried out (its accepted outcome: a success message, or nothing for an
// accepted purchase; otherwise a refusal), with the message. The handler of the
// system's name (adm_compra, cadastrar_cliente, ...) describes its operation
// (records/operacao_de.hpp): its block read, applied, and what it came to
// given as a resultado_operacao.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/saida.hpp"

namespace crediario {

// What one operation came to, for the run's summary and report: whether it
// was carried out, what it added to the schedules, and the message the
// result log got (from the handler's table: it lives as long as the program).
struct resultado_operacao {
  bool aceita = false;
  double valor = 0;  // an accepted purchase: its total, installments times their value
  std::string_view mensagem;
  // An accepted purchase: the CNPJ of its store, as the block gave it (a
  // view of the script).
  std::string_view loja = {};
};

// One outcome and what the result log gets for it (nothing: an empty text).
template <class D>
struct mensagem_do_desfecho {
  D desfecho;
  std::string_view mensagem;
};

// The message of `d` in `tabela`; an outcome the table does not hold writes
// nothing.
template <class D, std::size_t N>
constexpr std::string_view mensagem_de(const mensagem_do_desfecho<D> (&tabela)[N], D d) {
  for (const mensagem_do_desfecho<D>& m : tabela) {
    if (m.desfecho == d) return m.mensagem;
  }
  return {};
}

// The end of every handler's apply: the outcome's message written to the
// result log, and what the operation came to (carried out: `aceito`).
template <class D, std::size_t N>
resultado_operacao concluir(Saida& file_saida, const mensagem_do_desfecho<D> (&tabela)[N], D d,
                            D aceito) {
  const std::string_view mensagem = mensagem_de(tabela, d);
  file_saida << mensagem;
  return {d == aceito, 0, mensagem};
}

}  // namespace crediario
