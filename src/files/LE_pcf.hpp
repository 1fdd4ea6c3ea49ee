// The blocked-CPF file "arquivo_pcf.txt": one CPF a line, at most 11
// characters, taken exactly as they stand (an empty line is an empty entry).
#pragma once

#include <optional>
#include <vector>

#include "files/leitura_mestre.hpp"
#include "records/achados.hpp"
#include "records/estruturas.hpp"

namespace crediario {

// Appends one entry at the tail of `lista`.
void insert_pcf(lista_pcf& lista, std::string_view CPF);

// Appends one entry per line after the list's empty first entry; a line
// longer than 11 characters refuses the file. With `achados`, notes an entry
// of 1 to 10 characters: a registration's CPF of that length keeps its line
// feed, so no CPF is ever equal to it and it blocks no one.
std::optional<falha_leitura> encadear_pcf(Entrada& file_pcf, lista_pcf& head_pcf,
                                          std::vector<achado_de_leitura>* achados = nullptr);

}  // namespace crediario
