// The outcomes of an operation. Each handler names its outcomes in an enum
// class (where its search and rule functions give numeric codes, the names
// keep those numbers) and gives each outcome the message the result log
// gets for it in one table, which mensagem_de looks up. A handler's apply
// (aplicar_*) writes that message and returns whether the operation was
// carried out: true for its accepted outcome (a success message, or nothing
// for an accepted purchase), false for a refusal.
#pragma once

#include <cstddef>
#include <string_view>

namespace crediario {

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

}  // namespace crediario
