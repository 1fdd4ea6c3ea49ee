// The client master file "arquivo_clientes.txt": twelve lines a client, no
// header, no separator (the format is described beside its writer in
// Imprimir_em_arquivos.hpp). The loader builds the registry in file order and
// derives each limit; it checks that every record reads as the format says
// and refuses the whole file otherwise, so that nothing is built on a file
// read one line off.
#pragma once

#include <optional>

#include "files/leitura_mestre.hpp"
#include "platform/ambiente.hpp"
#include "records/estruturas.hpp"

namespace crediario {

// Appends the file's clients to `head_clientes`, with empty schedules and
// their limits derived. A file of white space alone loads nothing. On a
// failure the registry may hold part of the file: the caller drops the run.
std::optional<falha_leitura> encadear_clientes(Entrada& file_clientes,
                                               registro_clientes& head_clientes);

// Makes sure the client's statement file exists, keeping every byte of an
// existing one.
Status arquivo_cliente(Ambiente& ambiente, const clientes& cliente);

}  // namespace crediario
