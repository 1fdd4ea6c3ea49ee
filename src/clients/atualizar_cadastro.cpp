#include "clients/atualizar_cadastro.hpp"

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

void atualizar_cadastro(registro_clientes& head_clientes, Entrada& file_entrada,
                        Saida& file_saida) {
  leitor_bloco bloco(file_entrada);
  const std::string_view CPF = bloco.cpf();
  const std::string_view ENDERECO = bloco.texto_cliente(200);
  const std::string_view TELEFONE = bloco.texto_cliente(20);
  const std::string_view EMAIL = bloco.texto_cliente(100);
  const float RENDA = bloco.decimal();
  const int DIA_PAGAMENTO = bloco.inteiro();
  if (bloco.cortado()) {
    file_saida << msg_fim_no_meio_da_operacao;
    return;
  }
  if (bloco.invalido()) {
    file_saida << msg_dados_invalidos;
    return;
  }
  switch (buscar_cliente_cpf(file_saida, CPF, head_clientes, ENDERECO, TELEFONE, EMAIL, RENDA,
                             DIA_PAGAMENTO)) {
    case 1:
      file_saida << msg_inexistente;
      break;
    case 3:
      file_saida << msg_endereco_em_branco;
      break;
    default:
      break;
  }
}

}  // namespace crediario
