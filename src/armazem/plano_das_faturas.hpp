// The statement files' decisions, apart from their I/O: what the load makes
// of a name from what the directory's listing says of it, what a pass does
// to a file from what the run decided of it, and which journal records that
// change needs, in which order. Nothing here touches the seam; the
// statement files (faturas.hpp) take these decisions and apply them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "armazem/diario.hpp"
#include "platform/chamadas.hpp"

namespace crediario {

// --- The load, from one read of the directory.

// What the listing says of a name.
struct vista_da_listagem {
  tipo_arquivo tipo = tipo_arquivo::desconhecido;
  bool vista = false;    // the name is there
  bool propria = false;  // a regular file that is one of the run's own (its inode)
};

enum class decisao_da_carga : unsigned char {
  criar,   // missing: the run creates it
  testar,  // there: a status call or a write test tells more
  recusar  // it cannot be had (erro_da_carga says why)
};
decisao_da_carga decidir_na_carga(const vista_da_listagem& v);
// The error of a name the load refuses.
int erro_da_carga(const vista_da_listagem& v);

// --- A pass.

// What the run decided of a file the pass has work for.
struct estado_da_fatura {
  bool a_criar = false;      // missing: the pass creates it
  bool esvaziar = false;     // a registration: its old bytes go
  bool afastado = false;     // moved aside already: the file there is the run's
  bool registrada = false;   // created for a registration
  bool com_faturas = false;  // invoices pending
};

enum class acao_do_passe : unsigned char {
  criar,   // create it, write its invoices
  mover,   // move its old bytes aside, create it again, write
  cortar,  // the run's own file: cut it to nothing, write
  anexar   // append its invoices
};
// What the pass does, or nothing (a file the load made that was never billed).
std::optional<acao_do_passe> acao_para(const estado_da_fatura& e);

// The change a pass makes to one file, as its records need it.
struct mudanca_de_fatura {
  acao_do_passe acao = acao_do_passe::anexar;
  bool registrada = false;
  std::int64_t tamanho = 0;  // anexar: where the write begins; mover: the old file's size
  std::int64_t bytes = 0;    // what the write adds (0: nothing)
};

// How many records the change needs ahead of it: a move three (the move, the
// new file, what it receives); a creation its creation and what it receives
// (none for an empty one the load makes: it may stay after a crash, as the
// next load would make it); any other write what it receives.
std::size_t registros_de(const mudanca_de_fatura& m);
// The j-th of them (j < registros_de(m)), `conteudo` the text of what the
// write adds (see conteudo_escrito).
registro_diario registro_de(const mudanca_de_fatura& m, std::size_t j, const std::string& nome,
                            const std::string& conteudo);

}  // namespace crediario
