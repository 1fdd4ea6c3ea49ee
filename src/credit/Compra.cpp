#include "credit/Compra.hpp"

#include <cassert>
#include <iterator>

#include "records/campos.hpp"

namespace crediario {

int busca_de_lojas(const registro_lojas& lojas_head, std::string_view CNPJ) {
  return lojas_head.contem(CNPJ) ? -1 : 1;
}

int busca_de_clientes(std::string_view CPF, registro_clientes& head_clientes, int NUM_PARCELAS,
                      float VALOR_PARCELA) {
  const id_cliente id = head_clientes.buscar(CPF);
  if (id == nenhum_cliente) return 3;
  if (NUM_PARCELAS > maximo_de_parcelas) return 6;
  const agenda& meses = head_clientes[id].pagar_meses;
  // The limit is an int compared with a float sum: it is taken as a float.
  const float LIMITE = static_cast<float>(head_clientes[id].limite_credito);
  int i = 0;
  int cont = 0;
  std::size_t auxiliar = 0;
  while (i < NUM_PARCELAS && auxiliar < meses.tamanho()) {
    const float soma = meses[auxiliar] + VALOR_PARCELA;
    if (LIMITE > soma) ++cont;
    ++auxiliar;
    ++i;
  }
  if (cont == i || auxiliar == meses.tamanho()) {
    realizar_compra(head_clientes, id, NUM_PARCELAS, VALOR_PARCELA);
    return 0;
  }
  return 5;
}

void realizar_compra(registro_clientes& head_clientes, id_cliente CLIENTE, int NUM_PARCELAS,
                     float VALOR_PARCELA) {
  agenda& meses = head_clientes[CLIENTE].pagar_meses;
  for (int k = 0; k < NUM_PARCELAS; ++k) {
    const auto mes = static_cast<std::size_t>(k);
    if (mes < meses.tamanho()) {
      meses[mes] = meses[mes] + VALOR_PARCELA;
    } else {
      meses.anexar(VALOR_PARCELA);
    }
  }
  head_clientes.atualizar_cobranca(CLIENTE);
}

pedido_compra ler_compra(leitor_bloco& bloco, std::span<const campo> campos) {
  assert(campos.size() == std::size(campos_compra));
  pedido_compra p;
  p.cpf = bloco.texto(campos[0]);
  p.cnpj = bloco.texto(campos[1]);
  p.num_parcelas = bloco.inteiro(campos[2]);
  p.valor_parcelas = bloco.decimal(campos[3]);
  p.leitura = bloco.estado();
  return p;
}

bool aplicar_compra(const pedido_compra& pedido, registro_clientes& head_clientes,
                    const registro_lojas& head_lojas, Saida& file_saida) {
  const pedido_compra& p = pedido;
  if (p.leitura.cortado) {
    file_saida << msg_fim_no_meio_da_operacao;
    return false;
  }
  if (p.leitura.invalido) {
    file_saida << "\nCompra nao realizada.\nERRO***Dados invalidos\n";
    return false;
  }
  if (busca_de_lojas(head_lojas, p.cnpj) == 1) {
    file_saida << "\nCompra nao realizada.\nERRO***Loja nao existente\n";
    return false;
  }
  switch (busca_de_clientes(p.cpf, head_clientes, p.num_parcelas, p.valor_parcelas)) {
    case 3:
      file_saida << "\nCompra nao realizado.\nERRO***Cliente nao Existente\n";
      return false;
    case 5:
      file_saida << "\nCompra nao realizada.\nERRO***Limite de credito inferior ao esperado\n";
      return false;
    case 6:
      file_saida << "\nCompra nao realizada.\nERRO***Numero de parcelas acima do limite\n";
      return false;
    default:
      return true;
  }
}

void adm_compra(registro_clientes& head_clientes, const registro_lojas& head_lojas,
                Entrada& file_entrada, Saida& file_saida) {
  leitor_bloco bloco(file_entrada);
  // The outcome is in the result log; the summary counts it elsewhere.
  (void)aplicar_compra(ler_compra(bloco), head_clientes, head_lojas, file_saida);
}

}  // namespace crediario
