// "Atualizar Cadastro": replaces the address, phone, e-mail, income and
// billing day of the first client with a CPF. The credit limit is not derived
// again; a new billing day counts from that day's billing pass on.
#pragma once

#include <string_view>

#include "records/campos.hpp"
#include "records/desfechos.hpp"
#include "records/estruturas.hpp"
#include "records/fichas.hpp"
#include "records/operacao_de.hpp"

namespace crediario {

// What an update comes to; the search gives the codes it always gave.
enum class desfecho_atualizacao : int {
  inexistente = 1,  // no client has the CPF
  atualizado = 2,
  endereco_em_branco = 3,  // found, but the new address is empty or white space alone
  fim_no_meio,             // the script ends inside the block
  dados_invalidos,
};

// The block's six field lines, in the order they are read: the client
// record's CPF, which finds the client, then the fields it replaces. The CPF
// is as read: a line shorter than 11 characters keeps its line feed.
inline constexpr campo_de<clientes> linhas_atualizar_cadastro[] = {
    cliente_cpf,   cliente_endereco, cliente_telefone,
    cliente_email, cliente_renda,    cliente_dia_pagamento,
};

// Gives the first client with the CPF of `novo` the other fields of the
// block from `novo`: atualizado, inexistente or endereco_em_branco (nothing
// changed).
desfecho_atualizacao buscar_cliente_cpf(registro_clientes& head_clientes, const clientes& novo);

// Refuses a block cut short by the end of the script, then one holding a
// number line without its number; otherwise looks the client up
// (buscar_cliente_cpf) and writes the outcome.
[[nodiscard]] resultado_operacao aplicar_atualizacao(const pedido<clientes>& pedido,
                                                     alcance_da_operacao& alcance);

// "Atualizar Cadastro" as the run's dispatch table calls it.
inline constexpr auto atualizar_cadastro =
    descrever_operacao(linhas_atualizar_cadastro, aplicar_atualizacao);

}  // namespace crediario
