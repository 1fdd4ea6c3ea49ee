#include "credit/Pagamento.hpp"

#include <string>

namespace crediario {

namespace {

constexpr std::string_view tracos =
    "-------------------------------------------------------------------------------\n";

}  // namespace

float efetuar_pagamento(registro_clientes& head_clientes, id_cliente cliente) {
  const float valor = head_clientes[cliente].pagar_meses.consumir();
  head_clientes.atualizar_cobranca(cliente);
  return valor;
}

void verificar_data(const datas& data_atual, registro_clientes& head_clientes, Saida& file_saida,
                    Ambiente& ambiente) {
  std::string fatura;
  for (id_cliente id : head_clientes.devedores_do_dia(data_atual.dia)) {
    const clientes& c = head_clientes[id];
    fatura.assign("\nFATURA MENSAL\n");
    fatura += data_atual.data_toda;
    fatura += "\nValor Do Mes:";
    fatura += formatar_valor(c.pagar_meses[0]);
    fatura += "\n\n\n\nTrivalto\n";
    fatura += tracos;
    Status s = ambiente.anexar(nome_fatura(c), fatura);
    if (!s.ok()) {
      // The invoice was not issued: the installment stays owed.
      file_saida << "\nFatura Mensal nao emitida: " << c.nome << " " << c.chave()
                 << (s.etapa == Etapa::abrir ? "\nERRO***Arquivo de fatura nao foi aberto\n"
                                             : "\nERRO***Arquivo de fatura nao foi gravado\n");
      continue;
    }
    file_saida << "\nEmitir Fatura Mensal: " << c.nome << " " << c.chave() << "\n";
    efetuar_pagamento(head_clientes, id);
  }
}

}  // namespace crediario
