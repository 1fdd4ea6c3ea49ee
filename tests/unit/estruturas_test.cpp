// The registries of a run: order, first-live lookups with repeated keys,
// removal, the billing index by day, the installment schedule, the blocked
// list's empty first entry, and the derived credit limit.
#include "records/estruturas.hpp"
#include "records/achados.hpp"
#include "records/regras.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <vector>

namespace crediario {
namespace {

clientes cliente(const char* cpf, int dia = 0, std::vector<float> parcelas = {},
                 std::string_view nome = {}) {
  clientes c;
  copiar_campo(c.cpf, cpf);
  c.nome = nome;
  c.dia_pagamento = dia;
  for (float p : parcelas) c.pagar_meses.anexar(p);
  return c;
}

std::vector<id_cliente> em_ordem(registro_clientes& r) {
  std::vector<id_cliente> ids;
  r.para_cada([&](id_cliente id, clientes&) { ids.push_back(id); });
  return ids;
}

using ids = std::vector<id_cliente>;

TEST(RegistroClientes, GuardaAOrdemDeInsercao) {
  registro_clientes r;
  EXPECT_EQ(r.primeiro(), nenhum_cliente);
  EXPECT_EQ(r.buscar("11111111111"), nenhum_cliente);
  const id_cliente a = r.anexar(cliente("33333333333"));
  const id_cliente b = r.anexar(cliente("11111111111"));
  const id_cliente c = r.anexar(cliente("22222222222"));
  EXPECT_EQ(em_ordem(r), (ids{a, b, c}));
  EXPECT_EQ(r.primeiro(), a);
  EXPECT_EQ(r.tamanho(), 3u);
  EXPECT_EQ(r.buscar("11111111111"), b);
  EXPECT_EQ(r.buscar("2222222222"), nenhum_cliente);  // whole keys only
  EXPECT_EQ(r.buscar("222222222222"), nenhum_cliente);
  EXPECT_EQ(r.buscar(""), nenhum_cliente);
}

// A key loaded twice: lookups give the first live one, as a walk from the
// head would, whatever was removed or appended in between.
TEST(RegistroClientes, ChaveRepetidaDaOPrimeiroVivo) {
  registro_clientes r;
  const id_cliente a1 = r.anexar(cliente("12345678901", 0, {}, "primeiro"));
  const id_cliente x = r.anexar(cliente("99999999999"));
  const id_cliente a2 = r.anexar(cliente("12345678901", 0, {}, "segundo"));
  const id_cliente a3 = r.anexar(cliente("12345678901", 0, {}, "terceiro"));
  EXPECT_EQ(r.buscar("12345678901"), a1);

  r.remover(a1);
  EXPECT_FALSE(r.vivo(a1));
  EXPECT_EQ(r.buscar("12345678901"), a2);
  EXPECT_EQ(r[r.buscar("12345678901")].nome, "segundo");

  // appended after removals, it stands behind the duplicates still alive
  const id_cliente a4 = r.anexar(cliente("12345678901", 0, {}, "quarto"));
  r.remover(a2);
  EXPECT_EQ(r.buscar("12345678901"), a3);
  r.remover(a3);
  EXPECT_EQ(r.buscar("12345678901"), a4);
  r.remover(a4);
  EXPECT_EQ(r.buscar("12345678901"), nenhum_cliente);

  // the key is free again: a new client with it is found
  const id_cliente a5 = r.anexar(cliente("12345678901", 0, {}, "quinto"));
  EXPECT_EQ(r.buscar("12345678901"), a5);
  EXPECT_EQ(em_ordem(r), (ids{x, a5}));
  EXPECT_EQ(r.tamanho(), 2u);
  EXPECT_EQ(r.buscar("99999999999"), x);
}

TEST(RegistroClientes, PrimeiroEOrdemDepoisDeRemocoes) {
  registro_clientes r;
  const id_cliente a = r.anexar(cliente("1"));
  const id_cliente b = r.anexar(cliente("2"));
  const id_cliente c = r.anexar(cliente("3"));
  const id_cliente d = r.anexar(cliente("4"));
  r.remover(b);
  EXPECT_EQ(em_ordem(r), (ids{a, c, d}));
  EXPECT_EQ(r.primeiro(), a);
  r.remover(a);
  EXPECT_EQ(r.primeiro(), c);
  EXPECT_EQ(em_ordem(r), (ids{c, d}));
  r.remover(d);
  r.remover(c);
  EXPECT_EQ(r.primeiro(), nenhum_cliente);
  EXPECT_TRUE(em_ordem(r).empty());
  EXPECT_EQ(r.tamanho(), 0u);
  const id_cliente e = r.anexar(cliente("2"));
  EXPECT_EQ(r.primeiro(), e);
  EXPECT_EQ(em_ordem(r), (ids{e}));
  EXPECT_EQ(r.buscar("2"), e);
}

TEST(RegistroClientes, RegistrosNaoMudamDeLugar) {
  registro_clientes r;
  const id_cliente a = r.anexar(cliente("12345678901"));
  const clientes* antes = &r[a];
  for (int i = 0; i < 10000; ++i) r.anexar(cliente(std::to_string(i).c_str()));
  EXPECT_EQ(&r[a], antes);
  EXPECT_EQ(r.buscar("12345678901"), a);
  EXPECT_EQ(r.buscar("9999"), a + 10000);
}

// The billing index: clients that owe something, by billing day, always in
// registry order.
TEST(RegistroClientes, DevedoresDoDia) {
  registro_clientes r;
  const id_cliente a = r.anexar(cliente("1", 5, {10}));
  const id_cliente b = r.anexar(cliente("2", 5));  // owes nothing
  const id_cliente c = r.anexar(cliente("3", 6, {30}));
  const id_cliente d = r.anexar(cliente("4", 5, {40, 41}));
  EXPECT_EQ(r.devedores_do_dia(5), (ids{a, d}));
  EXPECT_EQ(r.devedores_do_dia(6), (ids{c}));
  EXPECT_TRUE(r.devedores_do_dia(7).empty());

  // b buys: it bills between a and d, not after them
  r[b].pagar_meses.anexar(20);
  r.atualizar_cobranca(b);
  EXPECT_EQ(r.devedores_do_dia(5), (ids{a, b, d}));

  // a pays its last installment
  r[a].pagar_meses.consumir();
  r.atualizar_cobranca(a);
  EXPECT_EQ(r.devedores_do_dia(5), (ids{b, d}));

  // d moves to day 6, behind c; then back to day 5
  r[d].dia_pagamento = 6;
  r.atualizar_cobranca(d);
  EXPECT_EQ(r.devedores_do_dia(5), (ids{b}));
  EXPECT_EQ(r.devedores_do_dia(6), (ids{c, d}));

  // c is removed with its schedule still full
  r.remover(c);
  EXPECT_EQ(r.devedores_do_dia(6), (ids{d}));

  // a owes again
  r[a].pagar_meses.anexar(11);
  r.atualizar_cobranca(a);
  EXPECT_EQ(r.devedores_do_dia(5), (ids{a, b}));

  // a call with nothing changed leaves the index as it is
  r.atualizar_cobranca(a);
  EXPECT_EQ(r.devedores_do_dia(5), (ids{a, b}));

  // the day is taken as stored, with no range check
  r[b].dia_pagamento = INT_MIN;
  r.atualizar_cobranca(b);
  EXPECT_EQ(r.devedores_do_dia(INT_MIN), (ids{b}));
  EXPECT_EQ(r.devedores_do_dia(5), (ids{a}));
}

// The schedule against a plain deque: head consumed, months added in place
// and appended, over enough months that consumed ones are given back.
TEST(Agenda, ConsumirAnexarESomarComoUmaFila) {
  agenda a;
  std::deque<float> modelo;
  EXPECT_TRUE(a.vazia());
  float proximo = 1;
  for (int rodada = 0; rodada < 300; ++rodada) {
    const int anexos = rodada % 3 == 0 ? 3 : 1;
    for (int k = 0; k < anexos; ++k) {
      a.anexar(proximo);
      modelo.push_back(proximo);
      proximo += 1;
    }
    // a purchase adds to the months already there
    for (std::size_t k = 0; k < a.tamanho() && k < 4; ++k) {
      a[k] += 0.5f;
      modelo[k] += 0.5f;
    }
    ASSERT_EQ(a.consumir(), modelo.front()) << "round " << rodada;
    modelo.pop_front();
    ASSERT_EQ(a.tamanho(), modelo.size()) << "round " << rodada;
    for (std::size_t k = 0; k < modelo.size(); ++k) {
      ASSERT_EQ(a[k], modelo[k]) << "round " << rodada << " month " << k;
    }
  }
  while (!a.vazia()) {
    ASSERT_EQ(a.consumir(), modelo.front());
    modelo.pop_front();
  }
  EXPECT_TRUE(modelo.empty());
  EXPECT_EQ(a.tamanho(), 0u);
  a.anexar(7);
  EXPECT_FALSE(a.vazia());
  EXPECT_EQ(a[0], 7);
}

TEST(RegistroLojas, OrdemECnpjRepetido) {
  registro_lojas r;
  EXPECT_FALSE(r.contem(""));
  r.anexar({"Loja B", "222"});
  r.anexar({"Loja A", "111"});
  r.anexar({"Loja A2", "111"});
  ASSERT_EQ(r.itens().size(), 3u);
  EXPECT_EQ(r.itens()[0].nome, "Loja B");
  EXPECT_EQ(r.itens()[1].nome, "Loja A");
  EXPECT_EQ(r.itens()[2].nome, "Loja A2");
  EXPECT_TRUE(r.contem("111"));
  EXPECT_TRUE(r.contem("222"));
  EXPECT_FALSE(r.contem("11"));
  EXPECT_FALSE(r.contem("111\n"));
  EXPECT_FALSE(r.contem(""));
}

TEST(ListaPcf, PrimeiraEntradaVaziaSoBloqueiaCpfVazio) {
  lista_pcf l;
  ASSERT_EQ(l.itens().size(), 1u);
  EXPECT_TRUE(l.itens()[0].cpf_pcf.empty());
  EXPECT_TRUE(l.contem(""));
  EXPECT_FALSE(l.contem("12345678901"));
  EXPECT_FALSE(l.contem("\n"));
  l.anexar("12345678901");
  l.anexar("");
  l.anexar("98765432100");
  ASSERT_EQ(l.itens().size(), 4u);
  EXPECT_EQ(l.itens()[1].cpf_pcf, "12345678901");
  EXPECT_EQ(l.itens()[3].cpf_pcf, "98765432100");
  EXPECT_TRUE(l.contem("12345678901"));
  EXPECT_TRUE(l.contem("98765432100"));
  EXPECT_FALSE(l.contem("1234567890"));
  EXPECT_FALSE(l.contem("12345678901\n"));
}

TEST(Limite, DerivadoEmDoublePrecisaoETruncado) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Caso {
    float renda, despesas;
    int limite;
  } casos[] = {
      {2000.00f, 350.50f, 989},
      {800.00f, 1000.50f, -120},
      {1000.10f, 0.10f, 599},
      {1666.666f, 0, 999},
      {1666.67f, 0, 1000},
      {1000.50f, 0.75f, 599},
      {0, 0, 0},
      {3e38f, 0, INT_MAX},
      {0, 3e38f, INT_MIN},
      {3e38f, -3e38f, INT_MAX},
      {inf, 0, INT_MAX},
      {0, inf, INT_MIN},
      {nan, 0, 0},
      {0, nan, 0},
      {inf, inf, 0},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(limite_credito_de(c.renda, c.despesas), c.limite) << c.renda << " - " << c.despesas;
  }
}

TEST(Limite, SaturarInt) {
  struct Caso {
    double valor;
    int inteiro;
  } casos[] = {
      {0.0, 0},
      {-0.9, 0},
      {0.9999, 0},
      {-120.3, -120},
      {2147483646.9, 2147483646},
      {2147483647.0, INT_MAX},
      {2147483647.9, INT_MAX},
      {2147483648.0, INT_MAX},
      {-2147483647.9, -2147483647},
      {-2147483648.0, INT_MIN},
      {-2147483648.9, INT_MIN},
      {-2147483649.0, INT_MIN},
      {1e300, INT_MAX},
      {-1e300, INT_MIN},
      {std::numeric_limits<double>::infinity(), INT_MAX},
      {-std::numeric_limits<double>::infinity(), INT_MIN},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {-std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Caso& c : casos) EXPECT_EQ(saturar_int(c.valor), c.inteiro) << c.valor;
}

// A cut inside a well-formed UTF-8 sequence, and nowhere else.
TEST(Textos, CorteQueParteUmCaractereUtf8) {
  struct caso {
    const char* nome;
    std::string texto;
    std::size_t n;
    bool parte;
  };
  const std::vector<caso> casos = {
      {"ascii", "abcdef", 3, false},
      {"before a two-byte character", "ab\xc3\xa9", 2, false},
      {"inside a two-byte character", "ab\xc3\xa9", 3, true},
      {"after a two-byte character", "ab\xc3\xa9x", 4, false},
      {"three-byte, after its first byte", "a\xe2\x82\xac", 2, true},
      {"three-byte, after its second byte", "a\xe2\x82\xac", 3, true},
      {"four-byte, after its third byte", "\xf0\x9f\x98\x80", 3, true},
      {"latin 1 letters", "ab\xe9\xe9\xe9", 3, false},
      {"a continuation byte alone", "ab\x82\x82", 3, false},
      {"an incomplete sequence at the end", "ab\xe2\x82", 3, false},
      {"an overlong lead byte", "ab\xc0\x80", 3, false},
      {"the cut at the end", "ab\xc3\xa9", 4, false},
      {"a surrogate's encoding", "a\xed\xa0\x80", 2, false},
  };
  for (const caso& c : casos) EXPECT_EQ(parte_utf8(c.texto, c.n), c.parte) << c.nome;
}

// Well-formed UTF-8 as Unicode defines it, and nothing else.
TEST(Textos, SequenciaUtf8BemFormada) {
  struct caso {
    const char* texto;
    std::size_t tamanho;
  };
  const std::vector<caso> casos = {
      {"a", 1},
      {"\xc3\xa9", 2},
      {"\xe2\x82\xac", 3},
      {"\xf0\x9f\x98\x80", 4},
      {"\xc3", 0},
      {"\xa9", 0},
      {"\xc0\x80", 0},
      {"\xe0\x80\x80", 0},
      {"\xed\xa0\x80", 0},
      {"\xf4\x90\x80\x80", 0},
      {"\xf5\x80\x80\x80", 0},
      {"\xe2\x82", 0},
  };
  for (const caso& c : casos) {
    EXPECT_EQ(sequencia_utf8(c.texto, 0), c.tamanho) << testing::PrintToString(c.texto);
  }
}

// A quoted text keeps the characters of well-formed UTF-8 that show, counts
// them as one each against its length, and writes every other byte that is
// not printable ASCII as an escape; para_pessoas then shows the UTF-8 as it
// is or as escapes, by the locale, and never a byte that is not UTF-8.
TEST(Textos, CitacaoEUtf8ParaPessoas) {
  struct caso {
    const char* nome;
    std::string texto;
    std::size_t maximo;
    std::string citado;    // citar(texto, maximo)
    std::string sem_utf8;  // para_pessoas(citado, false)
    std::string com_utf8;  // para_pessoas(citado, true)
  };
  const std::vector<caso> casos = {
      {"ASCII", "Compra", 40, "\"Compra\"", "\"Compra\"", "\"Compra\""},
      {"two-byte letter", "C\xc3\xb6mpra", 40, "\"C\xc3\xb6mpra\"", "\"C\\xc3\\xb6mpra\"",
       "\"C\xc3\xb6mpra\""},
      {"three and four bytes", "\xe2\x82\xac \xf0\x9f\x98\x80", 40,
       "\"\xe2\x82\xac \xf0\x9f\x98\x80\"", "\"\\xe2\\x82\\xac \\xf0\\x9f\\x98\\x80\"",
       "\"\xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"Latin-1 byte", "Jos\xe9", 40, "\"Jos\\xe9\"", "\"Jos\\xe9\"", "\"Jos\\xe9\""},
      {"a lead without its byte", "a\xc3", 40, "\"a\\xc3\"", "\"a\\xc3\"", "\"a\\xc3\""},
      {"overlong form", "\xc0\xaf", 40, "\"\\xc0\\xaf\"", "\"\\xc0\\xaf\"", "\"\\xc0\\xaf\""},
      {"C1 control in UTF-8",
       "a\xc2\x85"
       "b",
       40, "\"a\\xc2\\x85b\"", "\"a\\xc2\\x85b\"", "\"a\\xc2\\x85b\""},
      {"bidi override in UTF-8",
       "a\xe2\x80\xae"
       "b",
       40, "\"a\\xe2\\x80\\xaeb\"", "\"a\\xe2\\x80\\xaeb\"", "\"a\\xe2\\x80\\xaeb\""},
      {"ASCII controls", std::string("a\tb\rc\0d\x1b", 8), 40, "\"a\\tb\\rc\\0d\\x1b\"",
       "\"a\\tb\\rc\\0d\\x1b\"", "\"a\\tb\\rc\\0d\\x1b\""},
      {"the cut counts characters, not bytes", "\xc3\xa9\xc3\xa9\xc3\xa9", 2,
       "\"\xc3\xa9\xc3\xa9...\"", "\"\\xc3\\xa9\\xc3\\xa9...\"", "\"\xc3\xa9\xc3\xa9...\""},
  };
  for (const caso& c : casos) {
    const std::string citado = citar(c.texto, c.maximo);
    EXPECT_EQ(citado, c.citado) << c.nome;
    EXPECT_EQ(para_pessoas(citado, false), c.sem_utf8) << c.nome;
    EXPECT_EQ(para_pessoas(citado, true), c.com_utf8) << c.nome;
  }
  // A byte that is not UTF-8 outside a quotation (a directory's name) is an
  // escape on either side too.
  EXPECT_EQ(para_pessoas("d\xff/\xc3\xa9", true), "d\\xff/\xc3\xa9");
  EXPECT_EQ(para_pessoas("d\xff/\xc3\xa9", false), "d\\xff/\\xc3\\xa9");
}

}  // namespace
}  // namespace crediario
