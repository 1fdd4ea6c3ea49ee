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
#include "records/fichas.hpp"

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
using pedido_exclusao = pedido<dados_exclusao>;

// The block's one field line, a client's CPF as its record declares it.
inline constexpr campo_de<dados_exclusao> linhas_excluir_cliente[] = {
    {cliente_cpf.declaracao, &dados_exclusao::cpf},
};
inline constexpr auto campos_excluir_cliente = declaracoes_de(linhas_excluir_cliente);

// Reads the block by `campos` (the declarations above, or a copy of them).
pedido_exclusao ler_exclusao(leitor_bloco& bloco,
                             std::span<const campo> campos = campos_excluir_cliente);

// Refuses a block cut short by the end of the script; otherwise removes the
// client (buscar_cliente2) and writes the outcome.
[[nodiscard]] resultado_operacao aplicar_exclusao(const pedido_exclusao& pedido,
                                                  registro_clientes& head_clientes,
                                                  Saida& file_saida);

// "Excluir Cliente" as the run's dispatch table calls it: reads the block by
// `campos` (its row's declarations) and applies it.
resultado_operacao excluir_cliente(leitor_bloco& bloco, std::span<const campo> campos,
                                   registro_clientes& head_clientes, Saida& file_saida);

}  // namespace crediario
