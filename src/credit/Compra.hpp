// "Compra": a purchase in equal monthly installments at a registered store.
// The credit limit is tested only against the months the schedule already
// holds; accepted installments are added month by month from the next invoice
// on, appending months as needed. An accepted purchase writes nothing.
#pragma once

#include <string_view>

#include "records/campos.hpp"
#include "records/desfechos.hpp"
#include "records/estruturas.hpp"
#include "records/fichas.hpp"
#include "records/operacao_de.hpp"

namespace crediario {

// The longest schedule a purchase may leave: a hundred years of months. A
// purchase leaves the schedule as long as its count or as it was, so refusing
// counts above this keeps every schedule within it (the two installments a
// run starts with included).
constexpr int maximo_de_parcelas = 1200;

// What a purchase comes to. The two searches give the codes they always
// gave: the store's -1 or 1, the client's 0, 3, 5 or 6.
enum class desfecho_compra : int {
  loja_registrada = -1,  // a store with the CNPJ is registered
  feita = 0,             // the purchase was recorded
  loja_inexistente = 1,
  cliente_inexistente = 3,
  limite_insuficiente = 5,  // the limit refuses the purchase
  parcelas_demais = 6,      // the schedule would grow beyond maximo_de_parcelas
  fim_no_meio,              // the script ends inside the block
  dados_invalidos,
};

// loja_registrada or loja_inexistente.
desfecho_compra busca_de_lojas(const registro_lojas& lojas_head, std::string_view CNPJ);

// cliente_inexistente, parcelas_demais, limite_insuficiente or
// dados_invalidos (a month whose amount would no longer be finite); feita, the
// purchase recorded.
desfecho_compra busca_de_clientes(std::string_view CPF, registro_clientes& head_clientes,
                                  int NUM_PARCELAS, float VALOR_PARCELA);

// Adds VALOR_PARCELA to each of the first NUM_PARCELAS months of the
// client's schedule, appending the months it does not have yet.
void realizar_compra(registro_clientes& head_clientes, id_cliente CLIENTE, int NUM_PARCELAS,
                     float VALOR_PARCELA);

// What a purchase block says. The CPF is as read: a line shorter than 11
// characters keeps its line feed.
struct dados_compra {
  std::string_view cpf;
  std::string_view cnpj;
  int num_parcelas = 0;
  float valor_parcelas = 0;
};
// The block's four field lines, in the order they are read, and the members
// they fill: a client's CPF and a store's CNPJ as their records declare them.
inline constexpr campo_de<dados_compra> linhas_compra[] = {
    {cliente_cpf.declaracao, &dados_compra::cpf},
    {loja_cnpj.declaracao, &dados_compra::cnpj},
    {{tipo_campo::inteiro, 0, "numero de parcelas", regra_campo::positivo},
     &dados_compra::num_parcelas},
    {{tipo_campo::decimal, 0, "valor da parcela", regra_campo::positivo},
     &dados_compra::valor_parcelas},
};

// Refuses with the first message that applies: the block cut short by the
// end of the script, a number line that holds no number, the store, the
// client, too many months, the limit. An accepted purchase's value is what
// it adds to the schedule, installments times their amount (nothing for a
// count of 0 or less), and its store is the block's CNPJ.
[[nodiscard]] resultado_operacao aplicar_compra(const pedido<dados_compra>& pedido,
                                                alcance_da_operacao& alcance);

// "Compra" as the run's dispatch table calls it.
inline constexpr auto adm_compra = descrever_operacao(linhas_compra, aplicar_compra);

}  // namespace crediario
