// The client master file "arquivo_clientes.txt": twelve lines a client, no
// header, no separator, as records/fichas.hpp describes them (and the writer
// in Imprimir_em_arquivos.hpp writes them). The loader builds the registry
// in file order and derives each limit; it checks that every record reads
// as the format says and refuses the whole file otherwise, so that nothing
// is built on a file read one line off.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "files/leitura_mestre.hpp"
#include "platform/trabalhadores.hpp"
#include "records/achados.hpp"
#include "records/estruturas.hpp"
#include "records/porta.hpp"

namespace crediario {

// Derives the client's limit and appends it at the tail of `lista`; returns
// its id.
id_cliente insert_cliente(registro_clientes& lista, clientes cliente,
                          id_cliente* primeiro = nullptr);

// Appends the file's clients to `head_clientes`, with empty schedules and
// their limits derived. A file of white space alone loads nothing. On a
// failure the registry may hold part of the file: the caller drops the run.
// With `achados`, also notes what the load accepts though it is most likely
// not meant: a CPF that is not 11 digits or that an earlier record already
// has (lookups stop at the first), a birth date that is no day of the
// calendar, a billing day outside 1 to 31 (never billed).
std::optional<falha_leitura> encadear_clientes(Entrada& file_clientes,
                                               registro_clientes& head_clientes,
                                               std::vector<achado_de_leitura>* achados = nullptr);

// The same load, told apart for the tests and the benchmarks. encadear_clientes
// reads a large file in pieces on threads of its own (as many as the run's
// pool, CREDIARIO_TRABALHADORES), a small one, or with one thread, in order.
// Every way gives the same registry, the same notes and the same failure.
//
// In order, on the caller.
std::optional<falha_leitura> encadear_clientes_em_sequencia(
    Entrada& file_clientes, registro_clientes& head_clientes,
    std::vector<achado_de_leitura>* achados = nullptr);
// In about `pedacos` pieces read side by side on `pool`, cut where a scan
// finds records that read, then joined in file order on the caller.
std::optional<falha_leitura> encadear_clientes_em_paralelo(Entrada& file_clientes,
                                                           registro_clientes& head_clientes,
                                                           std::vector<achado_de_leitura>* achados,
                                                           trabalhadores& pool,
                                                           std::size_t pedacos);
// As above, the pieces starting at `cortes` whatever they hold (increasing;
// the start of the file is always one): a piece that does not start where
// the one before it stopped is read again, on the caller, from there.
std::optional<falha_leitura> encadear_clientes_em_cortes(Entrada& file_clientes,
                                                         registro_clientes& head_clientes,
                                                         std::vector<achado_de_leitura>* achados,
                                                         trabalhadores& pool,
                                                         std::span<const std::size_t> cortes);

// Makes sure the client's statement file exists, keeping every byte of an
// existing one.
Status arquivo_cliente(porta_das_regras& ambiente, const clientes& cliente);

}  // namespace crediario
