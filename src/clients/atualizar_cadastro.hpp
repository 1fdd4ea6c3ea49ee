// "Atualizar Cadastro": replaces the address, phone, e-mail, income and
// billing day of the first client with a CPF. The credit limit is not derived
// again; a new billing day counts from that day's billing pass on.
#pragma once

#include <span>
#include <string_view>

#include "platform/entrada.hpp"
#include "platform/saida.hpp"
#include "records/campos.hpp"
#include "records/desfechos.hpp"
#include "records/estruturas.hpp"
#include "records/fichas.hpp"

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
// record's CPF, which finds the client, then the fields it replaces.
inline constexpr campo_de<clientes> linhas_atualizar_cadastro[] = {
    cliente_cpf,   cliente_endereco, cliente_telefone,
    cliente_email, cliente_renda,    cliente_dia_pagamento,
};
inline constexpr auto campos_atualizar_cadastro = declaracoes_de(linhas_atualizar_cadastro);

// Gives the first client with the CPF of `novo` the other fields of the
// block from `novo`: atualizado, inexistente or endereco_em_branco (nothing
// changed).
desfecho_atualizacao buscar_cliente_cpf(registro_clientes& head_clientes, const clientes& novo);

// What an update block says: the fields of the client record it carries.
// The CPF is as read: a line shorter than 11 characters keeps its line feed.
using pedido_atualizacao = pedido<clientes>;

// Reads the block's six fields with `campos` (the declarations above, or a
// copy of them).
pedido_atualizacao ler_atualizacao(leitor_bloco& bloco,
                                   std::span<const campo> campos = campos_atualizar_cadastro);

// Refuses a block cut short by the end of the script, then one holding a
// number line without its number; otherwise looks the client up
// (buscar_cliente_cpf) and writes the outcome.
[[nodiscard]] resultado_operacao aplicar_atualizacao(const pedido_atualizacao& pedido,
                                                     registro_clientes& head_clientes,
                                                     Saida& file_saida);

// "Atualizar Cadastro" as the run's dispatch table calls it: reads the block
// by `campos` (its row's declarations) and applies it.
resultado_operacao atualizar_cadastro(leitor_bloco& bloco, std::span<const campo> campos,
                                      registro_clientes& head_clientes, Saida& file_saida);

}  // namespace crediario
