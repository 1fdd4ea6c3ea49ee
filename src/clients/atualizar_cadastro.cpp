#include "clients/atualizar_cadastro.hpp"

#include <cassert>
#include <iterator>

#include "records/campos.hpp"

namespace crediario {

namespace {

constexpr std::string_view msg_sucesso = "\nAtualizacao realizada com sucesso**\n";
constexpr std::string_view msg_inexistente =
    "\nAtualizacao nao realizada\nERRO***Cliente inexistente\n";
constexpr std::string_view msg_dados_invalidos =
    "\nAtualizacao nao realizada\nERRO***Dados invalidos\n";
constexpr std::string_view msg_endereco_em_branco =
    "\nAtualizacao nao realizada\nERRO***Endereco em branco\n";

}  // namespace

int buscar_cliente_cpf(Saida& file_saida, std::string_view CPF, registro_clientes& head_clientes,
                       std::string_view ENDERECO, std::string_view TELEFONE, std::string_view EMAIL,
                       float RENDA, int DIA_PAGAMENTO) {
  const id_cliente id = head_clientes.buscar(CPF);
  if (id == nenhum_cliente) return 1;
  // The address follows a number line in the client file: one of white space
  // alone would be passed over on the next load and shift every later field.
  if (so_espacos(ENDERECO)) return 3;
  clientes& c = head_clientes[id];
  c.endereco = ENDERECO;
  c.telefone = TELEFONE;
  c.email = EMAIL;
  c.renda_mensal = RENDA;
  c.dia_pagamento = DIA_PAGAMENTO;
  head_clientes.atualizar_cobranca(id);
  file_saida << msg_sucesso;
  return 2;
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
  if (p.leitura.cortado) {
    file_saida << msg_fim_no_meio_da_operacao;
    return false;
  }
  if (p.leitura.invalido) {
    file_saida << msg_dados_invalidos;
    return false;
  }
  switch (buscar_cliente_cpf(file_saida, p.cpf, head_clientes, p.endereco, p.telefone, p.email,
                             p.renda_mensal, p.dia_pagamento)) {
    case 1:
      file_saida << msg_inexistente;
      return false;
    case 3:
      file_saida << msg_endereco_em_branco;
      return false;
    default:
      return true;
  }
}

void atualizar_cadastro(registro_clientes& head_clientes, Entrada& file_entrada,
                        Saida& file_saida) {
  leitor_bloco bloco(file_entrada);
  // The outcome is in the result log; the summary counts it elsewhere.
  (void)aplicar_atualizacao(ler_atualizacao(bloco), head_clientes, file_saida);
}

}  // namespace crediario
