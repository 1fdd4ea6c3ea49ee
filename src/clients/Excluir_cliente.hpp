// "Excluir Cliente": unlinks the first client with a CPF unless it still owes
// installments. The statement file stays on disk, untouched.
#pragma once

#include <span>
#include <string_view>

#include "platform/entrada.hpp"
#include "platform/saida.hpp"
#include "records/campos.hpp"
#include "records/desfechos.hpp"
#include "records/estruturas.hpp"

namespace crediario {

// What a removal comes to; the search gives the codes it always gave.
enum class desfecho_exclusao : int {
  inexistente = 1,  // no client has the CPF
  removido = 3,
  com_dividas = 4,  // found, but its schedule is not empty
  fim_no_meio,      // the script ends inside the block
};

// Removes the first client with the CPF unless it owes: removido,
// com_dividas or inexistente.
desfecho_exclusao buscar_cliente2(registro_clientes& head_clientes, std::string_view CPF);

// The block's one field line.
inline constexpr campo campos_excluir_cliente[] = {
    {tipo_campo::cpf, capacidade_cpf, "CPF"},
};

// What a removal block says.
struct pedido_exclusao {
  std::string_view cpf;
  estado_leitura leitura;
};

pedido_exclusao ler_exclusao(leitor_bloco& bloco,
                             std::span<const campo> campos = campos_excluir_cliente);

// Refuses a block cut short by the end of the script; otherwise removes the
// client (buscar_cliente2) and writes the outcome.
[[nodiscard]] bool aplicar_exclusao(const pedido_exclusao& pedido, registro_clientes& head_clientes,
                                    Saida& file_saida);

// Reads the block and applies it.
void excluir_cliente(Entrada& file_entrada, registro_clientes& head_clientes, Saida& file_saida);

}  // namespace crediario
