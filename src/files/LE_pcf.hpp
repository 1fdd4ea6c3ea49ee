// The blocked-CPF file "arquivo_pcf.txt": one CPF a line, at most 11
// characters, taken exactly as they stand (an empty line is an empty entry).
#pragma once

#include <optional>

#include "files/leitura_mestre.hpp"
#include "records/estruturas.hpp"

namespace crediario {

// Appends one entry at the tail of `lista`.
void insert_pcf(lista_pcf& lista, std::string_view CPF);

// Appends one entry per line after the list's empty first entry; a line
// longer than 11 characters refuses the file.
std::optional<falha_leitura> encadear_pcf(Entrada& file_pcf, lista_pcf& head_pcf);

}  // namespace crediario
