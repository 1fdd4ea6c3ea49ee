/*
 * Removes a client on request: aplicar_exclusao turns the block into one outcome, through
 * buscar_cliente2 unless the block was cut short, and concluir reports it with the message table.
 */
#include "clients/Excluir_cliente.hpp"

#include "records/campos.hpp"
#include "records/desfechos.hpp"

namespace crediario {

namespace {

using enum desfecho_exclusao;

constexpr mensagem_do_desfecho<desfecho_exclusao> mensagens[] = {
    {fim_no_meio, msg_fim_no_meio_da_operacao},
    {removido, "\nExclusao realizada com Sucesso**\n"},
    {com_dividas, "\nExclusao nao realizada\nERRO***Cliente Possui Dividas Pendentes\n"},
    {inexistente, "\nExclusao nao realizada\nERRO**Cliente nao existente**\n"},
};

}  // namespace

desfecho_exclusao buscar_cliente2(registro_clientes& head_clientes, std::string_view CPF) {
  const id_cliente id = head_clientes.buscar(CPF);
  if (id == nenhum_cliente) return inexistente;
  // The debt test comes before remover, so a client with even one month left in pagar_meses stays
  // registered and com_dividas changes nothing.
  if (!head_clientes[id].pagar_meses.vazia()) return com_dividas;
  head_clientes.remover(id);
  return removido;
}

resultado_operacao aplicar_exclusao(const pedido<dados_exclusao>& pedido,
                                    alcance_da_operacao& alcance) {
  // A cut block never reaches the search, since its CPF may not have been read.
  const desfecho_exclusao d = pedido.leitura.cortado
                                  ? fim_no_meio
                                  : buscar_cliente2(alcance.head_clientes, pedido.dados.cpf);
  return concluir(alcance.file_saida, mensagens, d, removido);
}

}  // namespace crediario
