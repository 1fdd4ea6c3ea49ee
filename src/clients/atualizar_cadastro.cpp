#include "clients/atualizar_cadastro.hpp"

#include "records/campos.hpp"
#include "records/desfechos.hpp"

namespace crediario {

namespace {

using enum desfecho_atualizacao;

constexpr mensagem_do_desfecho<desfecho_atualizacao> mensagens[] = {
    {fim_no_meio, msg_fim_no_meio_da_operacao},
    {dados_invalidos, "\nAtualizacao nao realizada\nERRO***Dados invalidos\n"},
    {inexistente, "\nAtualizacao nao realizada\nERRO***Cliente inexistente\n"},
    {endereco_em_branco, "\nAtualizacao nao realizada\nERRO***Endereco em branco\n"},
    {atualizado, "\nAtualizacao realizada com sucesso**\n"},
};

}  // namespace

desfecho_atualizacao buscar_cliente_cpf(registro_clientes& head_clientes, const clientes& novo) {
  const id_cliente id = head_clientes.buscar(novo.chave());
  if (id == nenhum_cliente) return inexistente;
  // The address follows a number line in the client file: one of white space
  // alone would be passed over on the next load and shift every later field.
  if (so_espacos(novo.endereco)) return endereco_em_branco;
  clientes& c = head_clientes[id];
  // Copying field by field leaves the credit limit, card number and schedule alone; assigning the
  // whole of `novo` would overwrite them. The CPF is skipped because it is the key that found the
  // record.
  for (const campo_de<clientes>& f : linhas_atualizar_cadastro) {
    if (!(f.membro == cliente_cpf.membro)) copiar_membro(f, novo, c);
  }
  // The billing day may just have changed, so the registry is told after the copy, not before it.
  head_clientes.atualizar_cobranca(id);
  return atualizado;
}

resultado_operacao aplicar_atualizacao(const pedido<clientes>& pedido,
                                       alcance_da_operacao& alcance) {
  desfecho_atualizacao d = fim_no_meio;
  if (!pedido.leitura.cortado) {
    d = pedido.leitura.invalido ? dados_invalidos
                                : buscar_cliente_cpf(alcance.head_clientes, pedido.dados);
  }
  return concluir(alcance.file_saida, mensagens, d, atualizado);
}

}  // namespace crediario
