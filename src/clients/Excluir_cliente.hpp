// "Excluir Cliente": unlinks the first client with a CPF unless it still owes
// installments. The statement file stays on disk, untouched.
#pragma once

#include <string_view>

#include "records/campos.hpp"
#include "records/desfechos.hpp"
#include "records/estruturas.hpp"
#include "records/fichas.hpp"
#include "records/operacao_de.hpp"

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

// What a removal block says. The CPF is as read: a line shorter than 11
// characters keeps its line feed.
struct dados_exclusao {
  std::string_view cpf;
};
// The block's one field line, a client's CPF as its record declares it.
inline constexpr campo_de<dados_exclusao> linhas_excluir_cliente[] = {
    {cliente_cpf.declaracao, &dados_exclusao::cpf},
};

// Refuses a block cut short by the end of the script; otherwise removes the
// client (buscar_cliente2) and writes the outcome.
[[nodiscard]] resultado_operacao aplicar_exclusao(const pedido<dados_exclusao>& pedido,
                                                  alcance_da_operacao& alcance);

// "Excluir Cliente" as the run's dispatch table calls it.
inline constexpr auto excluir_cliente =
    descrever_operacao(linhas_excluir_cliente, aplicar_exclusao);

}  // namespace crediario
