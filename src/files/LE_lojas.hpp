// The store file "arquivo_lojas.txt": two lines a store (name, then CNPJ),
// read as they stand. The loader refuses a file that does not read that way.
#pragma once

#include <optional>
#include <vector>

#include "files/leitura_mestre.hpp"
#include "records/achados.hpp"
#include "records/estruturas.hpp"

namespace crediario {

// Appends one store at the tail of `lista`.
void insert_lojas(registro_lojas& lista, lojas loja);

// Appends the file's stores to `head_lojas`. A file of white space alone
// loads nothing; white space alone after the last whole record is ignored.
// With `achados`, also notes a CNPJ that an earlier store already has
// (lookups stop at the first).
std::optional<falha_leitura> encadear_lojas(Entrada& file_lojas, registro_lojas& head_lojas,
                                            std::vector<achado_de_leitura>* achados = nullptr);

}  // namespace crediario
