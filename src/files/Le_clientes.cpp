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

std::optional<falha_leitura> encadear_clientes(Entrada& file_clientes,
                                               registro_clientes& head_clientes) {
  Entrada& e = file_clientes;
  e.rebobinar();
  if (!e.sondar_palavra()) return std::nullopt;
  e.rebobinar();
  for (;;) {
    clientes c;
    auto nome = ler_texto_mestre(e, maior_nome);
    if (nome.falha) return nome.falha;
    const std::size_t inicio_cpf = e.posicao();
    auto cpf = ler_texto_mestre(e, maior_cpf);
    if (cpf.falha) return cpf.falha;
    // A cpf names the client's statement file: it must stay in this directory.
    if (cpf.valor.find('/') != std::string_view::npos) return falha_em(e, inicio_cpf);
    auto nascimento = ler_data_mestre(e);
    if (nascimento.falha) return nascimento.falha;
    auto renda = ler_float_mestre(e);
    if (renda.falha) return renda.falha;
    auto endereco = ler_texto_mestre(e, maior_endereco);
    if (endereco.falha) return endereco.falha;
    auto telefone = ler_texto_mestre(e, maior_telefone);
    if (telefone.falha) return telefone.falha;
    auto email = ler_texto_mestre(e, maior_email);
    if (email.falha) return email.falha;
    auto despesas = ler_float_mestre(e);
    if (despesas.falha) return despesas.falha;
    auto dia = ler_int_mestre(e);
    if (dia.falha) return dia.falha;
    auto cartao = ler_texto_mestre(e, maior_cartao);
    if (cartao.falha) return cartao.falha;
    auto adesao = ler_data_mestre(e);
    if (adesao.falha) return adesao.falha;
    auto vencimento = ler_data_mestre(e);
    if (vencimento.falha) return vencimento.falha;

    c.nome = nome.valor;
    copiar_campo(c.cpf, cpf.valor);
    c.nascimento = nascimento.valor;
    c.renda_mensal = renda.valor;
    c.endereco = endereco.valor;
    c.telefone = telefone.valor;
    c.email = email.valor;
    c.despesas = despesas.valor;
    c.dia_pagamento = dia.valor;
    copiar_campo(c.num_cartao, cartao.valor);
    c.adesao = adesao.valor;
    c.vencimento = vencimento.valor;
    c.limite_credito = limite_credito_de(c.renda_mensal, c.despesas);
    head_clientes.anexar(std::move(c));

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
