// "Cadastrar Cliente": reads an applicant's nine fields, applies the five
// eligibility rules in their order, and registers an accepted applicant with
// a card number, enrolment and expiry dates, a credit limit and an empty
// statement file. Every outcome writes exactly one message to the result log.
#pragma once

#include <string_view>

#include "platform/ambiente.hpp"
#include "platform/entrada.hpp"
#include "platform/saida.hpp"
#include "records/estruturas.hpp"

namespace crediario {

constexpr int salario_minimo = 415;

// The rule functions. Each returns its refusing code or 2 when it passes:
// 9 blocked CPF, 1 already a client, 3 expenses too high, 5 under 18,
// 7 income too low.
int buscar_cliente_pcf(const lista_pcf& head_pcf, std::string_view CPF);
int buscar_cliente(const registro_clientes& head_clientes, std::string_view CPF);
int verificar_credito(int despesas, int renda);
int verificar_idade(const datas& data_atual, int dia, int mes, int ano);
int verificar_renda_mensal(int renda, int salario_minimo);

// The ten digits of a card number. The first is drawn from the generator
// seeded with the clock's second; while a second's draw gives 0, the
// following seconds are seeded in turn (never waiting for the clock), so the
// digit is the one the next second with a non-zero draw gives. The other
// nine follow from it.
void gerar_numero_cartao(Ambiente& ambiente, int num[10]);

// Creates the client's statement file empty (emptying an existing one).
Status arquivo_cliente2(Ambiente& ambiente, const clientes& cliente);

// Creates the statement file of `elem` and appends it at the tail of the
// registry; nenhum_cliente, with nothing changed, when the file could not be
// created.
id_cliente insert_cliente2(registro_clientes& lista, clientes elem, Ambiente& ambiente);

// Reads the block's nine fields, then refuses, first match only: a block cut
// short by the end of the script; a number line without its number or a
// birth date without its two '/'; the five rules in their order; a name or
// address of white space alone; a CPF holding '/' or naming one of the
// run's files; a statement file that cannot be created. An accepted applicant is appended at the
// tail.
void cadastrar_cliente(Entrada& file_entrada, Saida& file_saida, registro_clientes& head_clientes,
                       const lista_pcf& head_pcf, datas data_atual, Ambiente& ambiente);

}  // namespace crediario
