// "Cadastrar Cliente": reads an applicant's nine fields, applies the five
// eligibility rules in their order, and registers an accepted applicant with
// a card number, enrolment and expiry dates, a credit limit and an empty
// statement file. Every outcome writes exactly one message to the result log.
#pragma once

#include <string_view>

#include "records/campos.hpp"
#include "records/desfechos.hpp"
#include "records/estruturas.hpp"
#include "records/fichas.hpp"
#include "records/operacao_de.hpp"
#include "records/porta.hpp"

namespace crediario {

constexpr int salario_minimo = 415;

// What a registration comes to. The five rules give their refusing code or
// aceito (2) when they let the applicant through; the refusals that come
// before and after the rules have no code of their own.
enum class desfecho_cadastro : int {
  ja_cliente = 1,
  aceito = 2,
  despesas_altas = 3,
  menor_de_18 = 5,
  renda_baixa = 7,
  no_pcf = 9,
  fim_no_meio,  // the script ends inside the block
  dados_invalidos,
  nome_em_branco,
  endereco_em_branco,
  cpf_invalido,
  fatura_nao_criada,
};

// The rule functions, in the order they are applied.
desfecho_cadastro buscar_cliente_pcf(const lista_pcf& head_pcf, std::string_view CPF);
desfecho_cadastro buscar_cliente(const registro_clientes& head_clientes, std::string_view CPF);
desfecho_cadastro verificar_credito(int despesas, int renda);
desfecho_cadastro verificar_idade(const datas& data_atual, int dia, int mes, int ano);
desfecho_cadastro verificar_renda_mensal(int renda, int salario_minimo);

// The ten digits of a card number. The first is drawn from the generator
// seeded with the clock's second; while a second's draw gives 0, the
// following seconds are seeded in turn (never waiting for the clock), so the
// digit is the one the next second with a non-zero draw gives. The other
// nine follow from it.
void gerar_numero_cartao(porta_das_regras& ambiente, int num[10]);

// Creates the client's statement file empty (emptying an existing one).
Status arquivo_cliente2(porta_das_regras& ambiente, const clientes& cliente);

// Creates the statement file of `elem` and appends it at the tail of the
// registry; nenhum_cliente, with nothing changed, when the file could not be
// created.
id_cliente insert_cliente2(registro_clientes& lista, clientes elem, porta_das_regras& ambiente);

// The block's nine field lines, in the order they are read: the client
// record's fields that the applicant gives (the card number and the two
// dates are the system's). The CPF is as read: a line shorter than 11
// characters keeps its line feed.
inline constexpr campo_de<clientes> linhas_cadastrar_cliente[] = {
    cliente_nome,     cliente_cpf,   cliente_nascimento, cliente_renda,         cliente_endereco,
    cliente_telefone, cliente_email, cliente_despesas,   cliente_dia_pagamento,
};

// Refuses, first match only: a block cut short by the end of the script; a
// number line without its number or a birth date without its two '/'; the
// five rules in their order; a name or address of white space alone; a CPF
// holding '/' or naming one of the run's files; a statement file that cannot
// be created. An accepted applicant is appended at the tail.
[[nodiscard]] resultado_operacao aplicar_cadastro_cliente(const pedido<clientes>& pedido,
                                                          alcance_da_operacao& alcance);

// "Cadastrar Cliente" as the run's dispatch table calls it.
inline constexpr auto cadastrar_cliente =
    descrever_operacao(linhas_cadastrar_cliente, aplicar_cadastro_cliente);

}  // namespace crediario
