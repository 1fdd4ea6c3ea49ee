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

namespace crediario {

// What an update comes to; the search gives the codes it always gave.
enum class desfecho_atualizacao : int {
  inexistente = 1,  // no client has the CPF
  atualizado = 2,
  endereco_em_branco = 3,  // found, but the new address is empty or white space alone
  fim_no_meio,             // the script ends inside the block
  dados_invalidos,
};

// Updates the first client with the CPF: atualizado, inexistente or
// endereco_em_branco (nothing changed).
desfecho_atualizacao buscar_cliente_cpf(std::string_view CPF, registro_clientes& head_clientes,
                                        std::string_view ENDERECO, std::string_view TELEFONE,
                                        std::string_view EMAIL, float RENDA, int DIA_PAGAMENTO);

// The block's six field lines, in the order they are read.
inline constexpr campo campos_atualizar_cadastro[] = {
    {tipo_campo::cpf, capacidade_cpf, "CPF"},
    {tipo_campo::texto_cliente, capacidade_endereco, "endereco"},
    {tipo_campo::texto_cliente, capacidade_telefone, "telefone"},
    {tipo_campo::texto_cliente, capacidade_email, "e-mail"},
    {tipo_campo::decimal, 0, "renda mensal"},
    {tipo_campo::inteiro, 0, "dia de pagamento", regra_campo::dia_do_mes},
};

// What an update block says.
struct pedido_atualizacao {
  std::string_view cpf;
  std::string_view endereco;
  std::string_view telefone;
  std::string_view email;
  float renda_mensal = 0;
  int dia_pagamento = 0;
  estado_leitura leitura;
};

// Reads the block's six fields with `campos` (the declaration above, or a
// copy of it).
pedido_atualizacao ler_atualizacao(leitor_bloco& bloco,
                                   std::span<const campo> campos = campos_atualizar_cadastro);

// Refuses a block cut short by the end of the script, then one holding a
// number line without its number; otherwise looks the client up
// (buscar_cliente_cpf) and writes the outcome.
[[nodiscard]] bool aplicar_atualizacao(const pedido_atualizacao& pedido,
                                       registro_clientes& head_clientes, Saida& file_saida);

// Reads the block and applies it.
void atualizar_cadastro(registro_clientes& head_clientes, Entrada& file_entrada, Saida& file_saida);

}  // namespace crediario
