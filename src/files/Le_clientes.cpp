#include "files/Le_clientes.hpp"

#include <unordered_map>

#include "records/achados.hpp"
#include "records/regras.hpp"

namespace crediario {

namespace {

// The longest texts of the client lines: a line feed still fits in the room
// each one is read with (the card number's room of 10 is filled by ten digits).
constexpr std::size_t maior_nome = maior_texto(capacidade_nome);
constexpr std::size_t maior_cpf = maior_texto(capacidade_cpf);
constexpr std::size_t maior_endereco = maior_texto(capacidade_endereco);
constexpr std::size_t maior_telefone = maior_texto(capacidade_telefone);
constexpr std::size_t maior_email = maior_texto(capacidade_email);
constexpr std::size_t maior_cartao = capacidade_cartao - 1;

// A text too long for its field most likely is the next field's, a line
// having gone missing above it.
constexpr std::string_view linha_a_menos = " (falta uma linha acima?)";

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
                                               registro_clientes& head_clientes,
                                               std::vector<achado_de_leitura>* achados) {
  Entrada& e = file_clientes;
  e.rebobinar();
  if (!e.sondar_palavra()) return std::nullopt;
  e.rebobinar();
  // A text that follows a number line (the address, the card number and the
  // name of every record but the first) is read past the white space before
  // it: empty there (a line that begins with a NUL), it would be written as an
  // empty line that the next load skips, reading the rest one line off.
  auto vazio_apos_numero = [&](std::size_t inicio, std::string_view valor, std::string_view campo) {
    return valor.empty() ? std::optional<falha_leitura>(falha_em(
                               e, inicio,
                               std::string(campo) +
                                   ": comeca com um byte NUL e seria regravado como linha vazia"))
                         : std::nullopt;
  };
  // What the loader accepts but a person would want to fix (only when asked).
  contador_linhas linhas(e.texto());
  std::unordered_map<std::string_view, std::size_t> linha_do_cpf;
  auto anotar = [&](std::size_t pos, std::string mensagem) {
    achados->push_back({linhas.linha(pos), std::move(mensagem)});
  };
  for (bool primeiro = true;; primeiro = false) {
    linhas_cliente lido;
    const std::size_t inicio_nome = e.posicao();
    auto nome = ler_texto_mestre(e, maior_nome, "nome", linha_a_menos);
    if (nome.falha) return nome.falha;
    if (!primeiro) {
      if (auto f = vazio_apos_numero(inicio_nome, nome.valor, "nome")) return f;
    }
    lido.nome = nome.valor;
    const std::size_t inicio_cpf = e.posicao();
    auto cpf = ler_texto_mestre(e, maior_cpf, "CPF", linha_a_menos);
    if (cpf.falha) return cpf.falha;
    if (!cpf_nomeia_fatura(cpf.valor)) {
      return falha_em(e, inicio_cpf,
                      "CPF: " + citar(cpf.valor) +
                          " nao pode nomear um extrato (tem / ou e o nome de um arquivo da "
                          "execucao)");
    }
    lido.cpf = cpf.valor;
    e.pular_espacos();
    const std::size_t inicio_nascimento = e.posicao();
    auto nascimento = ler_data_mestre(e, "data de nascimento");
    if (nascimento.falha) return nascimento.falha;
    lido.nascimento = nascimento.valor;
    e.pular_espacos();
    const std::size_t inicio_renda = e.posicao();
    auto renda = ler_float_mestre(e, "renda mensal");
    if (renda.falha) return renda.falha;
    lido.renda_mensal = renda.valor;
    const std::size_t inicio_endereco = e.posicao();
    auto endereco = ler_texto_mestre(e, maior_endereco, "endereco", linha_a_menos);
    if (endereco.falha) return endereco.falha;
    if (auto f = vazio_apos_numero(inicio_endereco, endereco.valor, "endereco")) return f;
    lido.endereco = endereco.valor;
    auto telefone = ler_texto_mestre(e, maior_telefone, "telefone", linha_a_menos);
    if (telefone.falha) return telefone.falha;
    lido.telefone = telefone.valor;
    auto email = ler_texto_mestre(e, maior_email, "e-mail", linha_a_menos);
    if (email.falha) return email.falha;
    lido.email = email.valor;
    e.pular_espacos();
    const std::size_t inicio_despesas = e.posicao();
    auto despesas = ler_float_mestre(e, "despesas");
    if (despesas.falha) return despesas.falha;
    lido.despesas = despesas.valor;
    e.pular_espacos();
    const std::size_t inicio_dia = e.posicao();
    auto dia = ler_int_mestre(e, "dia de pagamento");
    if (dia.falha) return dia.falha;
    lido.dia_pagamento = dia.valor;
    const std::size_t inicio_cartao = e.posicao();
    auto cartao = ler_texto_mestre(e, maior_cartao, "numero do cartao", linha_a_menos);
    if (cartao.falha) return cartao.falha;
    if (auto f = vazio_apos_numero(inicio_cartao, cartao.valor, "numero do cartao")) return f;
    lido.numero_cartao = cartao.valor;
    auto adesao = ler_data_mestre(e, "data de adesao");
    if (adesao.falha) return adesao.falha;
    lido.adesao = adesao.valor;
    auto vencimento = ler_data_mestre(e, "data de vencimento");
    if (vencimento.falha) return vencimento.falha;
    lido.vencimento = vencimento.valor;
    insert_cliente(head_clientes, lido);

    if (achados != nullptr) {
      if (!valor_plausivel(lido.renda_mensal)) {
        anotar(inicio_renda,
               "renda mensal: " + numero_abreviado(numero_na_linha(e.texto(), inicio_renda)) +
                   ", " + acima_do_plausivel());
      }
      if (!valor_plausivel(lido.despesas)) {
        anotar(inicio_despesas,
               "despesas: " + numero_abreviado(numero_na_linha(e.texto(), inicio_despesas)) + ", " +
                   acima_do_plausivel());
      }
      if (!digitos(lido.cpf, maior_cpf)) {
        anotar(inicio_cpf, "CPF: " + citar(lido.cpf) + ", esperados 11 digitos");
      }
      if (auto [primeira, novo] = linha_do_cpf.emplace(lido.cpf, 0); novo) {
        primeira->second = linhas.linha(inicio_cpf);
      } else {
        anotar(inicio_cpf,
               "CPF: " + citar(lido.cpf) + " ja esta na linha " + std::to_string(primeira->second) +
                   ": as buscas param no primeiro, e este so e achado se aquele for excluido");
      }
      const data_civil& n = lido.nascimento;
      if (!data_existe(n.dia, n.mes, n.ano)) {
        anotar(inicio_nascimento, "data de nascimento: " + std::to_string(n.dia) + "/" +
                                      std::to_string(n.mes) + "/" + std::to_string(n.ano) +
                                      " nao existe no calendario");
      }
      if (!dia_de_cobranca(lido.dia_pagamento)) {
        anotar(inicio_dia, "dia de pagamento: " + std::to_string(lido.dia_pagamento) +
                               ", esperado de 1 a 31: a fatura nunca e emitida");
      }
    }

    // The last date's read swallowed the white space after it: the end of
    // the file here is the end of the last record.
    if (e.ler_char() < 0) return std::nullopt;
    e.voltar(1);
  }
}

Status arquivo_cliente(Ambiente& ambiente, const clientes& cliente) {
  return ambiente.garantir_fatura(nome_fatura(cliente));
}

}  // namespace crediario
