#include "credit/Pagamento.hpp"

#include <string>
#include <vector>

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

resultado_cobranca verificar_data(const datas& data_atual, registro_clientes& head_clientes,
                                  Saida& file_saida, Ambiente& ambiente) {
  resultado_cobranca feito;
  const std::vector<id_cliente> devedores = head_clientes.devedores_do_dia(data_atual.dia);
  if (devedores.empty()) return feito;
  // Every invoice of the day is handed to the environment at once; the
  // result log and the schedules then follow in registry order, exactly as
  // if each invoice had been appended in turn.
  std::vector<pedido_fatura> faturas(devedores.size());
  for (std::size_t k = 0; k < devedores.size(); ++k) {
    const clientes& c = head_clientes[devedores[k]];
    std::string& fatura = faturas[k].bytes;
    fatura.reserve(160);
    fatura.assign("\nFATURA MENSAL\n");
    fatura += data_atual.data_toda;
    fatura += "\nValor Do Mes:";
    fatura += formatar_valor(c.pagar_meses[0]);
    fatura += "\n\n\n\nTrivalto\n";
    fatura += tracos;
    faturas[k].nome = nome_fatura(c);
  }
  ambiente.anexar_faturas(faturas);
  for (std::size_t k = 0; k < devedores.size(); ++k) {
    const id_cliente id = devedores[k];
    const clientes& c = head_clientes[id];
    const Status& s = faturas[k].resultado;
    if (!s.ok()) {
      // The invoice was not issued: the installment stays owed.
      file_saida << "\nFatura Mensal nao emitida: " << c.nome << " " << c.chave()
                 << (s.etapa == Etapa::abrir ? "\nERRO***Arquivo de fatura nao foi aberto\n"
                                             : "\nERRO***Arquivo de fatura nao foi gravado\n");
      ambiente.relatar(s);
      ++feito.nao_emitidas;
      continue;
    }
    file_saida << "\nEmitir Fatura Mensal: " << c.nome << " " << c.chave() << "\n";
    feito.valor += efetuar_pagamento(head_clientes, id);
    ++feito.emitidas;
  }
  return feito;
}

}  // namespace crediario
