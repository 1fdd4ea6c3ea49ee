#include "clients/Cadastrar_cliente.hpp"

#include <cassert>
#include <cstdint>
#include <iterator>

#include "records/campos.hpp"

namespace crediario {

namespace {

constexpr std::string_view msg_pcf = "\nCadastro nao realizado\nERRO***Cliente esta no PCF*\n";
constexpr std::string_view msg_existente =
    "\nCadastro nao realizado\nERRO***Cliente ja Existente*\n";
constexpr std::string_view msg_despesas =
    "\nCadastro nao realizado\nERRO***Despesas fixas em banco altas demais*\n";
constexpr std::string_view msg_idade =
    "\nCadastro de Cliente nao realizado\nERRO***Individuo com idade menor de 18*\n";
constexpr std::string_view msg_renda =
    "\nCadastro de Cliente nao realizado\nERRO***Renda mensal baixa.\n";
constexpr std::string_view msg_sucesso = "\nCadastro de Cliente feito com sucesso.\n";
constexpr std::string_view msg_dados_invalidos =
    "\nCadastro nao realizado\nERRO***Dados invalidos*\n";
constexpr std::string_view msg_nome_em_branco =
    "\nCadastro nao realizado\nERRO***Nome em branco*\n";
constexpr std::string_view msg_endereco_em_branco =
    "\nCadastro nao realizado\nERRO***Endereco em branco*\n";
constexpr std::string_view msg_cpf_invalido = "\nCadastro nao realizado\nERRO***CPF invalido*\n";
constexpr std::string_view msg_fatura_nao_criada =
    "\nCadastro nao realizado\nERRO***Arquivo de fatura nao foi criado*\n";

std::string_view ate_lf(std::string_view texto) {
  return texto.substr(0, texto.find('\n'));
}

}  // namespace

int buscar_cliente_pcf(const lista_pcf& head_pcf, std::string_view CPF) {
  return head_pcf.contem(CPF) ? 9 : 2;
}

int buscar_cliente(const registro_clientes& head_clientes, std::string_view CPF) {
  return head_clientes.buscar(CPF) != nenhum_cliente ? 1 : 2;
}

int verificar_credito(int despesas, int renda) {
  const std::int64_t permitido = static_cast<std::int64_t>(renda) * 4 / 10;
  return despesas > permitido ? 3 : 2;
}

int verificar_idade(const datas& data_atual, int dia, int mes, int ano) {
  const std::int64_t anos = static_cast<std::int64_t>(data_atual.ano) - ano;
  if (anos < 18) return 5;
  if (anos > 18) return 2;
  if (data_atual.mes < mes) return 5;
  if (data_atual.mes > mes) return 2;
  return data_atual.dia < dia ? 5 : 2;
}

int verificar_renda_mensal(int renda, int salario_minimo) {
  const std::int64_t limiar = static_cast<std::int64_t>(salario_minimo) * 12 / 10;
  return limiar > renda ? 7 : 2;
}

void gerar_numero_cartao(Ambiente& ambiente, int num[10]) {
  // Seeded before every draw, so every draw within one second is the same.
  // A second whose draw gives 0 would give 0 until the clock moves on; the
  // draw a waiting caller would make is that of the next second that gives
  // a non-zero digit, so those seconds are seeded in turn, without waiting.
  // glibc's generator gives 0 for about one second in ten, so the loop ends
  // after a few seconds' seeds.
  for (std::int64_t segundo = ambiente.agora();; ++segundo) {
    ambiente.semear(static_cast<unsigned>(segundo));
    num[0] = ambiente.sortear() % 10;
    if (num[0] != 0) break;
  }
  num[1] = (num[0] + 172875) % 10;
  num[2] = (num[0] + 17334) % 10;
  num[3] = (num[1] + 17334) % 10;
  num[4] = (num[2] + 17334) % 10;
  num[5] = (num[4] * 974 + num[3]) % 10;
  num[6] = (num[4] + 17334) % 10;
  num[7] = (num[5] + 17334) % 10;
  num[8] = (num[6] + 17334) % 10;
  num[9] = (num[5] + 4567) % 10;
}

Status arquivo_cliente2(Ambiente& ambiente, const clientes& cliente) {
  return ambiente.criar_vazio(nome_fatura(cliente));
}

id_cliente insert_cliente2(registro_clientes& lista, clientes elem, Ambiente& ambiente) {
  if (Status s = arquivo_cliente2(ambiente, elem); !s.ok()) {
    ambiente.relatar(s);
    return nenhum_cliente;
  }
  return lista.anexar(std::move(elem));
}

pedido_cadastro_cliente ler_cadastro_cliente(leitor_bloco& bloco, std::span<const campo> campos) {
  assert(campos.size() == std::size(campos_cadastrar_cliente));
  pedido_cadastro_cliente p;
  p.nome = bloco.texto(campos[0]);
  p.cpf = bloco.texto(campos[1]);
  p.nascimento = bloco.data(campos[2]);
  p.renda_mensal = bloco.decimal(campos[3]);
  p.endereco = bloco.texto(campos[4]);
  p.telefone = bloco.texto(campos[5]);
  p.email = bloco.texto(campos[6]);
  p.despesas = bloco.decimal(campos[7]);
  p.dia_pagamento = bloco.inteiro(campos[8]);
  p.leitura = bloco.estado();
  return p;
}

bool aplicar_cadastro_cliente(const pedido_cadastro_cliente& pedido, Saida& file_saida,
                              registro_clientes& head_clientes, const lista_pcf& head_pcf,
                              const datas& data_atual, Ambiente& ambiente) {
  const pedido_cadastro_cliente& p = pedido;
  if (p.leitura.cortado) {
    file_saida << msg_fim_no_meio_da_operacao;
    return false;
  }
  if (p.leitura.invalido) {
    file_saida << msg_dados_invalidos;
    return false;
  }
  const int renda_inteira = saturar_int(p.renda_mensal);
  if (buscar_cliente_pcf(head_pcf, p.cpf) == 9) {
    file_saida << msg_pcf;
  } else if (buscar_cliente(head_clientes, p.cpf) == 1) {
    file_saida << msg_existente;
  } else if (verificar_credito(saturar_int(p.despesas), renda_inteira) == 3) {
    file_saida << msg_despesas;
  } else if (verificar_idade(data_atual, p.nascimento.dia, p.nascimento.mes, p.nascimento.ano) ==
             5) {
    file_saida << msg_idade;
  } else if (verificar_renda_mensal(renda_inteira, salario_minimo) == 7) {
    file_saida << msg_renda;
  } else if (so_espacos(p.nome)) {
    // The client file passes over a line of white space alone where a text
    // line follows a number (the address, and the name of every record but
    // the first): such a field would shift every later field of the next load.
    file_saida << msg_nome_em_branco;
  } else if (so_espacos(p.endereco)) {
    // Only a NUL right at its start leaves the address empty here: the
    // number read before it has consumed the white space.
    file_saida << msg_endereco_em_branco;
  } else if (!cpf_nomeia_fatura(ate_lf(p.cpf))) {
    file_saida << msg_cpf_invalido;
  } else {
    int numero_cartao[10];
    gerar_numero_cartao(ambiente, numero_cartao);

    clientes novo;
    novo.nome = p.nome;
    copiar_campo(novo.cpf, ate_lf(p.cpf));
    novo.nascimento = p.nascimento;
    novo.renda_mensal = p.renda_mensal;
    novo.endereco = p.endereco;
    novo.telefone = p.telefone;
    novo.email = p.email;
    novo.despesas = p.despesas;
    novo.dia_pagamento = p.dia_pagamento;
    novo.limite_credito = limite_credito_de(p.renda_mensal, p.despesas);
    for (int i = 0; i < 10; ++i) novo.num_cartao[i] = static_cast<char>('0' + numero_cartao[i]);
    novo.adesao = {data_atual.dia, data_atual.mes, data_atual.ano};
    novo.vencimento = {data_atual.dia, data_atual.mes, saturar_int(data_atual.ano + 2.0)};

    if (insert_cliente2(head_clientes, std::move(novo), ambiente) == nenhum_cliente) {
      file_saida << msg_fatura_nao_criada;
      return false;
    }
    file_saida << msg_sucesso;
    return true;
  }
  return false;
}

void cadastrar_cliente(Entrada& file_entrada, Saida& file_saida, registro_clientes& head_clientes,
                       const lista_pcf& head_pcf, datas data_atual, Ambiente& ambiente) {
  leitor_bloco bloco(file_entrada);
  // The outcome is in the result log; the summary counts it elsewhere.
  (void)aplicar_cadastro_cliente(ler_cadastro_cliente(bloco), file_saida, head_clientes, head_pcf,
                                 data_atual, ambiente);
}

}  // namespace crediario
