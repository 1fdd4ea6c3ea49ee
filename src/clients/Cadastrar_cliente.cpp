#include "clients/Cadastrar_cliente.hpp"

#include <cstdint>

#include "records/campos.hpp"
#include "records/desfechos.hpp"

namespace crediario {

namespace {

using enum desfecho_cadastro;

constexpr mensagem_do_desfecho<desfecho_cadastro> mensagens[] = {
    {fim_no_meio, msg_fim_no_meio_da_operacao},
    {dados_invalidos, "\nCadastro nao realizado\nERRO***Dados invalidos*\n"},
    {no_pcf, "\nCadastro nao realizado\nERRO***Cliente esta no PCF*\n"},
    {ja_cliente, "\nCadastro nao realizado\nERRO***Cliente ja Existente*\n"},
    {despesas_altas, "\nCadastro nao realizado\nERRO***Despesas fixas em banco altas demais*\n"},
    {menor_de_18, "\nCadastro de Cliente nao realizado\nERRO***Individuo com idade menor de 18*\n"},
    {renda_baixa, "\nCadastro de Cliente nao realizado\nERRO***Renda mensal baixa.\n"},
    {nome_em_branco, "\nCadastro nao realizado\nERRO***Nome em branco*\n"},
    {endereco_em_branco, "\nCadastro nao realizado\nERRO***Endereco em branco*\n"},
    {cpf_invalido, "\nCadastro nao realizado\nERRO***CPF invalido*\n"},
    {fatura_nao_criada, "\nCadastro nao realizado\nERRO***Arquivo de fatura nao foi criado*\n"},
    {aceito, "\nCadastro de Cliente feito com sucesso.\n"},
};

std::string_view ate_lf(std::string_view texto) {
  return texto.substr(0, texto.find('\n'));
}

}  // namespace

desfecho_cadastro buscar_cliente_pcf(const lista_pcf& head_pcf, std::string_view CPF) {
  return head_pcf.contem(CPF) ? no_pcf : aceito;
}

desfecho_cadastro buscar_cliente(const registro_clientes& head_clientes, std::string_view CPF) {
  return head_clientes.buscar(CPF) != nenhum_cliente ? ja_cliente : aceito;
}

desfecho_cadastro verificar_credito(int despesas, int renda) {
  const std::int64_t permitido = static_cast<std::int64_t>(renda) * 4 / 10;
  return despesas > permitido ? despesas_altas : aceito;
}

desfecho_cadastro verificar_idade(const datas& data_atual, int dia, int mes, int ano) {
  const std::int64_t anos = static_cast<std::int64_t>(data_atual.ano) - ano;
  if (anos < 18) return menor_de_18;
  if (anos > 18) return aceito;
  if (data_atual.mes < mes) return menor_de_18;
  if (data_atual.mes > mes) return aceito;
  return data_atual.dia < dia ? menor_de_18 : aceito;
}

desfecho_cadastro verificar_renda_mensal(int renda, int salario_minimo) {
  const std::int64_t limiar = static_cast<std::int64_t>(salario_minimo) * 12 / 10;
  return limiar > renda ? renda_baixa : aceito;
}

void gerar_numero_cartao(porta_das_regras& ambiente, int num[10]) {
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

Status arquivo_cliente2(porta_das_regras& ambiente, const clientes& cliente) {
  return ambiente.criar_vazio(nome_fatura(cliente));
}

id_cliente insert_cliente2(registro_clientes& lista, clientes elem, porta_das_regras& ambiente) {
  if (Status s = arquivo_cliente2(ambiente, elem); !s.ok()) {
    ambiente.relatar(s);
    return nenhum_cliente;
  }
  return lista.anexar(std::move(elem));
}

namespace {

// Every refusal in its order, the five rules among them; aceito when none
// applies.
desfecho_cadastro decidir(const pedido<clientes>& p, const registro_clientes& head_clientes,
                          const lista_pcf& head_pcf, const datas& data_atual) {
  if (p.leitura.cortado) return fim_no_meio;
  if (p.leitura.invalido) return dados_invalidos;
  const clientes& c = p.dados;
  const int renda_inteira = saturar_int(c.renda_mensal);
  const desfecho_cadastro regras[] = {
      buscar_cliente_pcf(head_pcf, c.chave()),
      buscar_cliente(head_clientes, c.chave()),
      verificar_credito(saturar_int(c.despesas), renda_inteira),
      verificar_idade(data_atual, c.nascimento.dia, c.nascimento.mes, c.nascimento.ano),
      verificar_renda_mensal(renda_inteira, salario_minimo),
  };
  for (const desfecho_cadastro d : regras) {
    if (d != aceito) return d;
  }
  // The client file passes over a line of white space alone where a text
  // line follows a number (the address, and the name of every record but
  // the first): such a field would shift every later field of the next load.
  if (so_espacos(c.nome)) return nome_em_branco;
  // Only a NUL right at its start leaves the address empty here: the number
  // read before it has consumed the white space.
  if (so_espacos(c.endereco)) return endereco_em_branco;
  if (!cpf_nomeia_fatura(ate_lf(c.chave()))) return cpf_invalido;
  return aceito;
}

}  // namespace

resultado_operacao aplicar_cadastro_cliente(const pedido<clientes>& pedido,
                                            alcance_da_operacao& alcance) {
  const datas& data_atual = alcance.data_atual;
  desfecho_cadastro d = decidir(pedido, alcance.head_clientes, alcance.head_pcf, data_atual);
  if (d == aceito) {
    int numero_cartao[10];
    gerar_numero_cartao(alcance.ambiente, numero_cartao);

    clientes novo = pedido.dados;
    copiar_campo(novo.cpf, ate_lf(pedido.dados.chave()));
    novo.limite_credito = limite_credito_de(novo.renda_mensal, novo.despesas);
    for (int i = 0; i < 10; ++i) novo.num_cartao[i] = static_cast<char>('0' + numero_cartao[i]);
    novo.adesao = {data_atual.dia, data_atual.mes, data_atual.ano};
    novo.vencimento = {data_atual.dia, data_atual.mes, saturar_int(data_atual.ano + 2.0)};

    if (insert_cliente2(alcance.head_clientes, std::move(novo), alcance.ambiente) ==
        nenhum_cliente) {
      d = fatura_nao_criada;
    }
  }
  return concluir(alcance.file_saida, mensagens, d, aceito);
}

}  // namespace crediario
