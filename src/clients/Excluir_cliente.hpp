// "Excluir Cliente": unlinks the first client with a CPF unless it still owes
// installments. The statement file stays on disk, untouched.
#pragma once

#include <string_view>

#include "platform/entrada.hpp"
#include "platform/saida.hpp"
#include "records/estruturas.hpp"

namespace crediario {

// 3: found and removed; 4: found, but its schedule is not empty; 1: no client.
int buscar_cliente2(registro_clientes& head_clientes, std::string_view CPF);

void excluir_cliente(Entrada& file_entrada, registro_clientes& head_clientes, Saida& file_saida);

}  // namespace crediario
