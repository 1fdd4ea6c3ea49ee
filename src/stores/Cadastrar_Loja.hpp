// "Cadastrar Loja": adds a store unless a store with the same CNPJ (compared
// as text, byte for byte) is already registered.
#pragma once

#include <string_view>

#include "records/campos.hpp"
#include "records/desfechos.hpp"
#include "records/estruturas.hpp"
#include "records/fichas.hpp"
#include "records/operacao_de.hpp"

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

// Refuses a block cut short by the end of the script, a CNPJ already
// registered, then a store of white space alone; otherwise appends the store.
[[nodiscard]] resultado_operacao aplicar_cadastro_loja(const pedido<lojas>& pedido,
                                                       alcance_da_operacao& alcance);

// "Cadastrar Loja" as the run's dispatch table calls it: the block's two
// field lines are the store record's.
inline constexpr auto cadastrar_loja = descrever_operacao(ficha_loja, aplicar_cadastro_loja);

}  // namespace crediario
