// "Compra": the store, client and limit tests, the order of their messages,
// how the installments spread over the schedule, and the refusals of blocks
// that hold no number or ask for too many months.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "apoio/mundo.hpp"
#include "apoio/operacao.hpp"
#include "credit/Compra.hpp"
#include "platform/entrada.hpp"
#include "platform/saida.hpp"
#include "records/estruturas.hpp"

namespace crediario {
namespace {

constexpr std::string_view loja_cnpj = "12345678000100";
constexpr std::string_view msg_loja = "\nCompra nao realizada.\nERRO***Loja nao existente\n";
constexpr std::string_view msg_cliente = "\nCompra nao realizado.\nERRO***Cliente nao Existente\n";
constexpr std::string_view msg_limite =
    "\nCompra nao realizada.\nERRO***Limite de credito inferior ao esperado\n";
constexpr std::string_view msg_invalido = "\nCompra nao realizada.\nERRO***Dados invalidos\n";
constexpr std::string_view msg_parcelas =
    "\nCompra nao realizada.\nERRO***Numero de parcelas acima do limite\n";

// What follows each block in the scripts below; a handler that read its block
// whole leaves exactly this unread.
constexpr std::string_view depois_do_bloco = "-Excluir Cliente\n";

struct resultado {
  std::string mensagem;
  std::string resto;  // the script text left unread
  resultado_operacao feito;
};

class Compra : public ::testing::Test {
 protected:
  Compra() { lojas_.anexar(lojas{"Loja Centro", loja_cnpj}); }

  id_cliente cliente(std::string_view cpf, int limite, const std::vector<float>& meses) {
    clientes c;
    c.nome = "Cliente";
    copiar_campo(c.cpf, cpf);
    c.limite_credito = limite;
    c.dia_pagamento = 10;
    const id_cliente id = clientes_.anexar(std::move(c));
    for (float m : meses) clientes_[id].pagar_meses.anexar(m);
    clientes_.atualizar_cobranca(id);
    return id;
  }

  // Runs one "Compra" block given as its four field lines.
  resultado comprar(const std::string& bloco) {
    Entrada script(bloco + std::string(depois_do_bloco));
    Saida saida;
    execucao run{m_.amb(), script, saida, clientes_, lojas_, pcf_};
    const resultado_operacao feito = apoio::executar_bloco("Compra", run);
    return {saida.texto(), std::string(script.texto().substr(script.posicao())), feito};
  }

  resultado comprar(std::string_view cpf, int parcelas, std::string_view valor) {
    return comprar(std::string(cpf) + "\n" + std::string(loja_cnpj) + "\n" +
                   std::to_string(parcelas) + "\n" + std::string(valor) + "\n");
  }

  // The schedule as the invoices print it.
  std::vector<std::string> meses(id_cliente id) const {
    std::vector<std::string> v;
    const agenda& a = clientes_[id].pagar_meses;
    for (std::size_t k = 0; k < a.tamanho(); ++k) v.push_back(formatar_valor(a[k]));
    return v;
  }

  apoio::mundo m_;
  registro_clientes clientes_;
  registro_lojas lojas_;
  lista_pcf pcf_;
};

using Meses = std::vector<std::string>;

TEST_F(Compra, LimiteSoTestaOsMesesQueAAgendaTem) {
  struct caso {
    int parcelas;
    const char* valor;
    std::string_view mensagem;
    Meses depois;
    double total;  // what the summary counts of the purchase
  };
  const std::vector<caso> casos = {
      {2, "100.00", "", {"440.00", "420.23"}, 200.0},
      {1, "200.00", msg_limite, {"340.00", "320.23"}, 0.0},
      {3, "200.00", "", {"540.00", "520.23", "200.00"}, 600.0},
      {1, "160.00", msg_limite, {"340.00", "320.23"}, 0.0},  // 500.00 equals the limit
      {0, "100.00", "", {"340.00", "320.23"}, 0.0},
  };
  for (const caso& c : casos) {
    clientes_ = registro_clientes{};
    const id_cliente id = cliente("12345678901", 500, {340.00f, 320.23f});
    const std::string rotulo = std::to_string(c.parcelas) + " x " + c.valor;
    const resultado r = comprar("12345678901", c.parcelas, c.valor);
    EXPECT_EQ(r.mensagem, c.mensagem) << rotulo;
    EXPECT_EQ(meses(id), c.depois) << rotulo;
    EXPECT_EQ(r.resto, depois_do_bloco) << rotulo;
    EXPECT_EQ(r.feito.aceita, c.mensagem.empty()) << rotulo;
    EXPECT_EQ(r.feito.valor, c.total) << rotulo;
  }
}

TEST_F(Compra, AgendaVaziaAceitaQualquerCompra) {
  const id_cliente pobre = cliente("11111111111", 0, {});
  const id_cliente negativo = cliente("22222222222", -120, {});
  EXPECT_EQ(comprar("11111111111", 3, "10000.00").mensagem, "");
  EXPECT_EQ(meses(pobre), (Meses{"10000.00", "10000.00", "10000.00"}));
  EXPECT_EQ(comprar("22222222222", 1, "0.01").mensagem, "");
  EXPECT_EQ(meses(negativo), (Meses{"0.01"}));
  // The months appended by the first purchase are tested by the next one.
  EXPECT_EQ(comprar("11111111111", 1, "0.01").mensagem, msg_limite);
  EXPECT_EQ(meses(pobre), (Meses{"10000.00", "10000.00", "10000.00"}));
}

TEST_F(Compra, LojaTestadaAntesDoCliente) {
  const id_cliente id = cliente("12345678901", 500, {340.00f, 320.23f});
  struct caso {
    const char* cpf;
    const char* cnpj;
    std::string_view mensagem;
  };
  const std::vector<caso> casos = {
      {"99999999999", "00000000000000", msg_loja},
      {"12345678901", "00000000000000", msg_loja},
      {"12345678901", "12345678000100 ", msg_loja},
      {"99999999999", "12345678000100", msg_cliente},
  };
  for (const caso& c : casos) {
    const std::string rotulo = std::string(c.cpf) + " at " + c.cnpj;
    const resultado r = comprar(std::string(c.cpf) + "\n" + c.cnpj + "\n2\n100.00\n");
    EXPECT_EQ(r.mensagem, c.mensagem) << rotulo;
    EXPECT_EQ(r.resto, depois_do_bloco) << rotulo;
  }
  EXPECT_EQ(meses(id), (Meses{"340.00", "320.23"}));
}

TEST_F(Compra, SoOPrimeiroDeUmCpfRepetidoETestadoECobrado) {
  const id_cliente primeiro = cliente("12345678901", 500, {});
  const id_cliente segundo = cliente("12345678901", 500, {});
  EXPECT_EQ(comprar("12345678901", 2, "400.00").mensagem, "");
  EXPECT_EQ(meses(primeiro), (Meses{"400.00", "400.00"}));
  EXPECT_EQ(meses(segundo), Meses{});
  // The first one's schedule refuses, although the second one's would not.
  EXPECT_EQ(comprar("12345678901", 1, "200.00").mensagem, msg_limite);
  EXPECT_EQ(meses(primeiro), (Meses{"400.00", "400.00"}));
  EXPECT_EQ(meses(segundo), Meses{});
}

TEST_F(Compra, CpfCurtoGuardaOLfENaoAchaCliente) {
  const id_cliente id = cliente("1234567890", 500, {});
  const resultado r = comprar("1234567890\n12345678000100\n1\n100.00\n");
  EXPECT_EQ(r.mensagem, msg_cliente);
  EXPECT_EQ(r.resto, depois_do_bloco);
  EXPECT_EQ(meses(id), Meses{});
}

TEST_F(Compra, ContagensEValoresZeroOuNegativosNaoSaoRecusados) {
  struct caso {
    int parcelas;
    const char* valor;
    Meses depois;
    double total;  // a count of 0 or less adds nothing
  };
  const std::vector<caso> casos = {
      {0, "100.00", {"340.00", "320.23"}, 0.0},
      {-3, "100.00", {"340.00", "320.23"}, 0.0},
      {INT_MIN, "100.00", {"340.00", "320.23"}, 0.0},
      {2, "0", {"340.00", "320.23"}, 0.0},
      {3, "0.00", {"340.00", "320.23", "0.00"}, 0.0},
      {3, "-40.00", {"300.00", "280.23", "-40.00"}, -120.0},
      // 540.00 would be refused; a negative amount can make room.
      {1, "-340.00", {"0.00", "320.23"}, -340.0},
  };
  for (const caso& c : casos) {
    clientes_ = registro_clientes{};
    const id_cliente id = cliente("12345678901", 500, {340.00f, 320.23f});
    const std::string rotulo = std::to_string(c.parcelas) + " x " + c.valor;
    const resultado r = comprar("12345678901", c.parcelas, c.valor);
    EXPECT_EQ(r.mensagem, "") << rotulo;
    EXPECT_EQ(meses(id), c.depois) << rotulo;
    EXPECT_TRUE(r.feito.aceita) << rotulo;
    EXPECT_EQ(r.feito.valor, c.total) << rotulo;
  }
}

TEST_F(Compra, LinhaDeNumeroSemNumeroERecusadaDepoisDeLidoOBloco) {
  const id_cliente id = cliente("12345678901", 500, {340.00f, 320.23f});
  const std::string inicio = "12345678901\n12345678000100\n";
  struct caso {
    std::string numeros;  // the count and amount lines
    std::string resto;    // what their reading rules leave unread
  };
  const std::vector<caso> casos = {
      {"tres\n100.00\n", "tres\n100.00\n"},
      {"2\ncem\n", "cem\n"},
      {"2\n,50\n", ",50\n"},
      // A lone sign is consumed by the failing scan, so it is no operation mark.
      {"2\n-\n", "\n"},
      // The amount is still read, from where the failed count stopped.
      {"+\n100.00\n", ""},
      {"\n\n2\n\n.\n", "\n"},
  };
  for (const caso& c : casos) {
    const resultado r = comprar(inicio + c.numeros);
    EXPECT_EQ(r.mensagem, msg_invalido) << c.numeros;
    EXPECT_EQ(r.resto, c.resto + std::string(depois_do_bloco)) << c.numeros;
  }
  // Even at a store that does not exist: the block itself is unusable.
  EXPECT_EQ(comprar("12345678901\n00000000000000\ntres\n100.00\n").mensagem, msg_invalido);
  EXPECT_EQ(meses(id), (Meses{"340.00", "320.23"}));
}

TEST_F(Compra, MaisDeMilEDuzentosMesesERecusadoDepoisDasBuscas) {
  const id_cliente id = cliente("12345678901", 500, {340.00f, 320.23f});
  struct caso {
    std::string bloco;
    std::string_view mensagem;
  };
  const std::vector<caso> casos = {
      {"12345678901\n12345678000100\n1201\n1.00\n", msg_parcelas},
      {"12345678901\n12345678000100\n2147483647\n1.00\n", msg_parcelas},
      {"12345678901\n12345678000100\n1201\n-1000.00\n", msg_parcelas},
      {"12345678901\n00000000000000\n1201\n1.00\n", msg_loja},
      {"99999999999\n12345678000100\n1201\n1.00\n", msg_cliente},
  };
  for (const caso& c : casos) {
    const resultado r = comprar(c.bloco);
    EXPECT_EQ(r.mensagem, c.mensagem) << c.bloco;
    EXPECT_EQ(r.resto, depois_do_bloco) << c.bloco;
  }
  EXPECT_EQ(meses(id), (Meses{"340.00", "320.23"}));

  EXPECT_EQ(comprar("12345678901", 1200, "0.01").mensagem, "");
  EXPECT_EQ(clientes_[id].pagar_meses.tamanho(), 1200u);
}

TEST_F(Compra, LimiteComparadoEmPrecisaoSimples) {
  struct caso {
    int limite;
    const char* valor;
    std::string_view mensagem;
  };
  const std::vector<caso> casos = {
      // 340 + 159.99999 is below 500, but its float sum rounds to 500.
      {500, "159.99999", msg_limite},
      {500, "159.99", ""},
      // 16777217 is no float: the limit is taken as 16777216, which equals
      // 340 + 16776876.
      {16777217, "16776876", msg_limite},
      {16777218, "16776876", ""},
  };
  for (const caso& c : casos) {
    clientes_ = registro_clientes{};
    cliente("12345678901", c.limite, {340.00f, 320.23f});
    const std::string rotulo = std::to_string(c.limite) + " / " + c.valor;
    EXPECT_EQ(comprar("12345678901", 1, c.valor).mensagem, c.mensagem) << rotulo;
  }
}

}  // namespace
}  // namespace crediario
