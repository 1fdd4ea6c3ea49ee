#include "files/Le_clientes.hpp"

namespace crediario {

namespace {

// The longest texts of the client lines: a line feed still fits in the room
// each one is read with (the card number's room of 10 is filled by ten digits).
constexpr std::size_t maior_nome = 98;
constexpr std::size_t maior_cpf = 11;
constexpr std::size_t maior_endereco = 198;
constexpr std::size_t maior_telefone = 18;
constexpr std::size_t maior_email = 98;
constexpr std::size_t maior_cartao = 10;

}  // namespace

id_cliente insert_cliente(registro_clientes& lista, const linhas_cliente& lido) {
  clientes c;
  c.nome = lido.nome;
  copiar_campo(c.cpf, lido.cpf);
  c.nascimento = lido.nascimento;
  c.renda_mensal = lido.renda_mensal;
  c.endereco = lido.endereco;
  c.telefone = lido.telefone;
  c.email = lido.email;
  c.despesas = lido.despesas;
  c.dia_pagamento = lido.dia_pagamento;
  copiar_campo(c.num_cartao, lido.numero_cartao);
  c.adesao = lido.adesao;
  c.vencimento = lido.vencimento;
  c.limite_credito = limite_credito_de(c.renda_mensal, c.despesas);
  return lista.anexar(std::move(c));
}

std::optional<falha_leitura> encadear_clientes(Entrada& file_clientes,
                                               registro_clientes& head_clientes) {
  Entrada& e = file_clientes;
  e.rebobinar();
  if (!e.sondar_palavra()) return std::nullopt;
  e.rebobinar();
  // A text that follows a number line (the address, the card number and the
  // name of every record but the first) is read past the white space before
  // it: empty there (a line that begins with a NUL), it would be written as an
  // empty line that the next load skips, reading the rest one line off.
  auto vazio_apos_numero = [&](std::size_t inicio, std::string_view valor) {
    return valor.empty() ? std::optional<falha_leitura>(falha_em(e, inicio)) : std::nullopt;
  };
  for (bool primeiro = true;; primeiro = false) {
    linhas_cliente lido;
    const std::size_t inicio_nome = e.posicao();
    auto nome = ler_texto_mestre(e, maior_nome);
    if (nome.falha) return nome.falha;
    if (!primeiro) {
      if (auto f = vazio_apos_numero(inicio_nome, nome.valor)) return f;
    }
    lido.nome = nome.valor;
    const std::size_t inicio_cpf = e.posicao();
    auto cpf = ler_texto_mestre(e, maior_cpf);
    if (cpf.falha) return cpf.falha;
    if (!cpf_nomeia_fatura(cpf.valor)) return falha_em(e, inicio_cpf);
    lido.cpf = cpf.valor;
    auto nascimento = ler_data_mestre(e);
    if (nascimento.falha) return nascimento.falha;
    lido.nascimento = nascimento.valor;
    auto renda = ler_float_mestre(e);
    if (renda.falha) return renda.falha;
    lido.renda_mensal = renda.valor;
    const std::size_t inicio_endereco = e.posicao();
    auto endereco = ler_texto_mestre(e, maior_endereco);
    if (endereco.falha) return endereco.falha;
    if (auto f = vazio_apos_numero(inicio_endereco, endereco.valor)) return f;
    lido.endereco = endereco.valor;
    auto telefone = ler_texto_mestre(e, maior_telefone);
    if (telefone.falha) return telefone.falha;
    lido.telefone = telefone.valor;
    auto email = ler_texto_mestre(e, maior_email);
    if (email.falha) return email.falha;
    lido.email = email.valor;
    auto despesas = ler_float_mestre(e);
    if (despesas.falha) return despesas.falha;
    lido.despesas = despesas.valor;
    auto dia = ler_int_mestre(e);
    if (dia.falha) return dia.falha;
    lido.dia_pagamento = dia.valor;
    const std::size_t inicio_cartao = e.posicao();
    auto cartao = ler_texto_mestre(e, maior_cartao);
    if (cartao.falha) return cartao.falha;
    if (auto f = vazio_apos_numero(inicio_cartao, cartao.valor)) return f;
    lido.numero_cartao = cartao.valor;
    auto adesao = ler_data_mestre(e);
    if (adesao.falha) return adesao.falha;
    lido.adesao = adesao.valor;
    auto vencimento = ler_data_mestre(e);
    if (vencimento.falha) return vencimento.falha;
    lido.vencimento = vencimento.valor;
    insert_cliente(head_clientes, lido);

    // The last date's read swallowed the white space after it: the end of
    // the file here is the end of the last record.
    if (e.ler_char() < 0) return std::nullopt;
    e.voltar(1);
  }
}

Status arquivo_cliente(Ambiente& ambiente, const clientes& cliente) {
  return ambiente.garantir_arquivo(nome_fatura(cliente));
}

}  // namespace crediario
