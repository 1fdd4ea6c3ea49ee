// "Cadastrar Loja": adds a store unless a store with the same CNPJ (compared
// as text, byte for byte) is already registered.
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

// What a store registration comes to; the search gives the codes it always
// gave.
enum class desfecho_loja : int {
  ja_existente = 1,  // a store with the CNPJ is registered
  nova = 2,          // none is
  em_branco,         // name and CNPJ of white space alone
  cadastrada,
  fim_no_meio,  // the script ends inside the block
};

// ja_existente or nova.
desfecho_loja buscar_loja(const registro_lojas& head_lojas, std::string_view CNPJ);

// The block's two field lines: the store record's.
inline constexpr auto campos_cadastrar_loja = declaracoes_de(ficha_loja);

// What a store registration block says: the store.
using pedido_cadastro_loja = pedido<lojas>;

pedido_cadastro_loja ler_cadastro_loja(leitor_bloco& bloco,
                                       std::span<const campo> campos = campos_cadastrar_loja);

// Refuses a block cut short by the end of the script, a CNPJ already
// registered, then a store of white space alone; otherwise appends the store.
[[nodiscard]] resultado_operacao aplicar_cadastro_loja(const pedido_cadastro_loja& pedido,
                                                       Saida& file_saida,
                                                       registro_lojas& lojas_head);

// "Cadastrar Loja" as the run's dispatch table calls it: reads the block by
// `campos` (its row's declarations) and applies it.
resultado_operacao cadastrar_loja(leitor_bloco& bloco, std::span<const campo> campos,
                                  Saida& file_saida, registro_lojas& lojas_head);

}  // namespace crediario
