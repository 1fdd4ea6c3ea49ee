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
  if (!head_clientes[id].pagar_meses.vazia()) return com_dividas;
  head_clientes.remover(id);
  return removido;
}

pedido_exclusao ler_exclusao(leitor_bloco& bloco, std::span<const campo> campos) {
  return ler_pedido<dados_exclusao>(bloco, campos, linhas_excluir_cliente);
}

resultado_operacao aplicar_exclusao(const pedido_exclusao& pedido, registro_clientes& head_clientes,
                                    Saida& file_saida) {
  const desfecho_exclusao d =
      pedido.leitura.cortado ? fim_no_meio : buscar_cliente2(head_clientes, pedido.dados.cpf);
  return concluir(file_saida, mensagens, d, removido);
}

resultado_operacao excluir_cliente(leitor_bloco& bloco, std::span<const campo> campos,
                                   registro_clientes& head_clientes, Saida& file_saida) {
  return aplicar_exclusao(ler_exclusao(bloco, campos), head_clientes, file_saida);
}

}  // namespace crediario
