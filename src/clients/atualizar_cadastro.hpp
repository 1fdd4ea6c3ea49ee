// "Atualizar Cadastro": replaces the address, phone, e-mail, income and
// billing day of the first client with a CPF. The credit limit is not derived
// again; a new billing day counts from that day's billing pass on.
#pragma once

#include <string_view>

#include "platform/entrada.hpp"
#include "platform/saida.hpp"
#include "records/estruturas.hpp"

namespace crediario {

// 2: found and updated (the success message written); 1: no client has the
// CPF; 3: found, but the new address is empty or white space alone
// and nothing changed.
int buscar_cliente_cpf(Saida& file_saida, std::string_view CPF, registro_clientes& head_clientes,
                       std::string_view ENDERECO, std::string_view TELEFONE, std::string_view EMAIL,
                       float RENDA, int DIA_PAGAMENTO);

void atualizar_cadastro(registro_clientes& head_clientes, Entrada& file_entrada, Saida& file_saida);

}  // namespace crediario
