#include "clients/atualizar_cadastro.hpp"

#include <cassert>
#include <iterator>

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

desfecho_atualizacao buscar_cliente_cpf(std::string_view CPF, registro_clientes& head_clientes,
                                        std::string_view ENDERECO, std::string_view TELEFONE,
                                        std::string_view EMAIL, float RENDA, int DIA_PAGAMENTO) {
  const id_cliente id = head_clientes.buscar(CPF);
  if (id == nenhum_cliente) return inexistente;
  // The address follows a number line in the client file: one of white space
  // alone would be passed over on the next load and shift every later field.
  if (so_espacos(ENDERECO)) return endereco_em_branco;
  clientes& c = head_clientes[id];
  c.endereco = ENDERECO;
  c.telefone = TELEFONE;
  c.email = EMAIL;
  c.renda_mensal = RENDA;
  c.dia_pagamento = DIA_PAGAMENTO;
  head_clientes.atualizar_cobranca(id);
  return atualizado;
}

pedido_atualizacao ler_atualizacao(leitor_bloco& bloco, std::span<const campo> campos) {
  assert(campos.size() == std::size(campos_atualizar_cadastro));
  pedido_atualizacao p;
  p.cpf = bloco.texto(campos[0]);
  p.endereco = bloco.texto(campos[1]);
  p.telefone = bloco.texto(campos[2]);
  p.email = bloco.texto(campos[3]);
  p.renda_mensal = bloco.decimal(campos[4]);
  p.dia_pagamento = bloco.inteiro(campos[5]);
  p.leitura = bloco.estado();
  return p;
}

bool aplicar_atualizacao(const pedido_atualizacao& pedido, registro_clientes& head_clientes,
                         Saida& file_saida) {
  const pedido_atualizacao& p = pedido;
  desfecho_atualizacao d = fim_no_meio;
  if (!p.leitura.cortado) {
    d = p.leitura.invalido ? dados_invalidos
                           : buscar_cliente_cpf(p.cpf, head_clientes, p.endereco, p.telefone,
                                                p.email, p.renda_mensal, p.dia_pagamento);
  }
  file_saida << mensagem_de(mensagens, d);
  return d == atualizado;
}

void atualizar_cadastro(registro_clientes& head_clientes, Entrada& file_entrada,
                        Saida& file_saida) {
  leitor_bloco bloco(file_entrada);
  // The outcome is in the result log; the summary counts it elsewhere.
  (void)aplicar_atualizacao(ler_atualizacao(bloco), head_clientes, file_saida);
}

}  // namespace crediario
