#include "clients/Excluir_cliente.hpp"

#include <cassert>
#include <iterator>

#include "records/campos.hpp"

namespace crediario {

int buscar_cliente2(registro_clientes& head_clientes, std::string_view CPF) {
  const id_cliente id = head_clientes.buscar(CPF);
  if (id == nenhum_cliente) return 1;
  if (!head_clientes[id].pagar_meses.vazia()) return 4;
  head_clientes.remover(id);
  return 3;
}

pedido_exclusao ler_exclusao(leitor_bloco& bloco, std::span<const campo> campos) {
  assert(campos.size() == std::size(campos_excluir_cliente));
  pedido_exclusao p;
  p.cpf = bloco.texto(campos[0]);
  p.leitura = bloco.estado();
  return p;
}

bool aplicar_exclusao(const pedido_exclusao& pedido, registro_clientes& head_clientes,
                      Saida& file_saida) {
  if (pedido.leitura.cortado) {
    file_saida << msg_fim_no_meio_da_operacao;
    return false;
  }
  switch (buscar_cliente2(head_clientes, pedido.cpf)) {
    case 3:
      file_saida << "\nExclusao realizada com Sucesso**\n";
      return true;
    case 4:
      file_saida << "\nExclusao nao realizada\nERRO***Cliente Possui Dividas Pendentes\n";
      return false;
    default:
      file_saida << "\nExclusao nao realizada\nERRO**Cliente nao existente**\n";
      return false;
  }
}

void excluir_cliente(Entrada& file_entrada, registro_clientes& head_clientes, Saida& file_saida) {
  leitor_bloco bloco(file_entrada);
  // The outcome is in the result log; the summary counts it elsewhere.
  (void)aplicar_exclusao(ler_exclusao(bloco), head_clientes, file_saida);
}

}  // namespace crediario
