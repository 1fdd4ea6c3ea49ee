/*
 * Decides whether a purchase is taken and spreads it over the client's schedule. aplicar_compra
 * turns away cut or invalid blocks, then asks busca_de_lojas about the store and busca_de_clientes
 * about the client. The latter makes its checks before calling realizar_compra, the step that
 * changes the schedule, so a refusal leaves the client untouched.
 */
#include "credit/Compra.hpp"

#include <cmath>

#include "records/campos.hpp"
#include "records/desfechos.hpp"

namespace crediario {

namespace {

using enum desfecho_compra;

// loja_registrada has no row because aplicar_compra never ends with it: a found store only lets
// the client search go ahead.
constexpr mensagem_do_desfecho<desfecho_compra> mensagens[] = {
    {fim_no_meio, msg_fim_no_meio_da_operacao},
    {dados_invalidos, "\nCompra nao realizada.\nERRO***Dados invalidos\n"},
    {loja_inexistente, "\nCompra nao realizada.\nERRO***Loja nao existente\n"},
    {cliente_inexistente, "\nCompra nao realizado.\nERRO***Cliente nao Existente\n"},
    {limite_insuficiente,
     "\nCompra nao realizada.\nERRO***Limite de credito inferior ao esperado\n"},
    {parcelas_demais, "\nCompra nao realizada.\nERRO***Numero de parcelas acima do limite\n"},
    {feita, ""},
};

}  // namespace

desfecho_compra busca_de_lojas(const registro_lojas& lojas_head, std::string_view CNPJ) {
  return lojas_head.contem(CNPJ) ? loja_registrada : loja_inexistente;
}

desfecho_compra busca_de_clientes(std::string_view CPF, registro_clientes& head_clientes,
                                  int NUM_PARCELAS, float VALOR_PARCELA) {
  const id_cliente id = head_clientes.buscar(CPF);
  if (id == nenhum_cliente) return cliente_inexistente;
  // Tested before the schedule is touched, which bounds the months realizar_compra can append from
  // here.
  if (NUM_PARCELAS > maximo_de_parcelas) return parcelas_demais;
  const agenda& meses = head_clientes[id].pagar_meses;
  // The limit is an int compared with a float sum: it is taken as a float.
  const float LIMITE = static_cast<float>(head_clientes[id].limite_credito);
  int i = 0;
  int cont = 0;
  std::size_t auxiliar = 0;
  // Whether every month the purchase adds to stays finite (the months past
  // the schedule get the installment alone).
  bool finito = true;
  while (i < NUM_PARCELAS && auxiliar < meses.tamanho()) {
    const float soma = meses[auxiliar] + VALOR_PARCELA;
    // Strictly above: with a limit of 500, a month going from 300 to 500 is not counted, one
    // reaching 499 is.
    if (LIMITE > soma) ++cont;
    finito = finito && std::isfinite(soma);
    ++auxiliar;
    ++i;
  }
  if (cont == i || auxiliar == meses.tamanho()) {
    // Money is finite: a purchase that would make a month's amount more
    // than a float holds is refused as invalid data, before anything
    // changes.
    if (!finito) return dados_invalidos;
    realizar_compra(head_clientes, id, NUM_PARCELAS, VALOR_PARCELA);
    return feita;
  }
  return limite_insuficiente;
}

void realizar_compra(registro_clientes& head_clientes, id_cliente CLIENTE, int NUM_PARCELAS,
                     float VALOR_PARCELA) {
  agenda& meses = head_clientes[CLIENTE].pagar_meses;
  for (int k = 0; k < NUM_PARCELAS; ++k) {
    const auto mes = static_cast<std::size_t>(k);
    // k grows by one, so an append lands exactly on month k: a schedule of 50, 50 with three
    // installments of 30 becomes 80, 80, 30.
    if (mes < meses.tamanho()) {
      meses[mes] = meses[mes] + VALOR_PARCELA;
    } else {
      meses.anexar(VALOR_PARCELA);
    }
  }
  // The schedule has changed, so the registry is updated, as efetuar_pagamento does after taking
  // an installment.
  head_clientes.atualizar_cobranca(CLIENTE);
}

resultado_operacao aplicar_compra(const pedido<dados_compra>& pedido,
                                  alcance_da_operacao& alcance) {
  const dados_compra& p = pedido.dados;
  desfecho_compra d = feita;
  if (pedido.leitura.cortado) {
    d = fim_no_meio;
  } else if (pedido.leitura.invalido) {
    d = dados_invalidos;
  } else if (busca_de_lojas(alcance.lojas_head, p.cnpj) == loja_inexistente) {
    d = loja_inexistente;
  } else {
    d = busca_de_clientes(p.cpf, alcance.head_clientes, p.num_parcelas, p.valor_parcelas);
  }
  resultado_operacao r = concluir(alcance.file_saida, mensagens, d, feita);
  if (r.aceita && p.num_parcelas > 0) {
    // Both factors are widened first, so the product is formed in double: 3 installments of 33.5
    // give 100.5.
    r.valor = static_cast<double>(p.num_parcelas) * static_cast<double>(p.valor_parcelas);
  }
  if (r.aceita) r.loja = p.cnpj;
  return r;
}

}  // namespace crediario
