// The billing pass: the invoice block and its result-log line, which clients
// a day bills and in what order, and what happens when a statement file
// cannot be opened or written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "credit/Pagamento.hpp"
#include "driver/operacao.hpp"
#include "platform/ambiente_memoria.hpp"
#include "platform/saida.hpp"
#include "records/estruturas.hpp"

namespace crediario {
namespace {

const std::string tracos(79, '-');

class PagamentoTest : public ::testing::Test {
 protected:
  id_cliente cliente(std::string_view nome, std::string_view cpf, int dia,
                     const std::vector<float>& meses) {
    clientes c;
    c.nome = nome;
    copiar_campo(c.cpf, cpf);
    c.dia_pagamento = dia;
    const id_cliente id = clientes_.anexar(std::move(c));
    for (float m : meses) clientes_[id].pagar_meses.anexar(m);
    clientes_.atualizar_cobranca(id);
    return id;
  }

  // One billing pass for the date dd/mm/yyyy; returns what it wrote to the
  // result log.
  std::string faturar(std::string_view data) {
    datas d;
    d.dia = std::stoi(std::string(data.substr(0, 2)));
    d.mes = std::stoi(std::string(data.substr(3, 2)));
    d.ano = std::stoi(std::string(data.substr(6, 4)));
    copiar_campo(d.data_toda, std::string(data) + "\n");
    Saida saida;
    verificar_data(d, clientes_, saida, amb_);
    return saida.texto();
  }

  std::vector<float> meses(id_cliente id) const {
    std::vector<float> v;
    const agenda& a = clientes_[id].pagar_meses;
    for (std::size_t k = 0; k < a.tamanho(); ++k) v.push_back(a[k]);
    return v;
  }

  AmbienteMemoria amb_;
  registro_clientes clientes_;
};

TEST_F(PagamentoTest, WorkedInvoiceIsAppendedByteForByte) {
  const id_cliente id = cliente("Cliente Exemplo", "12345678901", 10, {440.00f, 420.23f});
  amb_.criar("12345678901.txt", "invoices of earlier runs\n");

  EXPECT_EQ(faturar("10/03/2010"), "\nEmitir Fatura Mensal: Cliente Exemplo 12345678901\n");
  const std::string primeira =
      "\nFATURA MENSAL\n10/03/2010\n\nValor Do Mes:440.00\n\n\n\nTrivalto\n" + tracos + "\n";
  EXPECT_EQ(amb_.conteudo("12345678901.txt"), "invoices of earlier runs\n" + primeira);
  EXPECT_EQ(meses(id), std::vector<float>{420.23f});

  EXPECT_EQ(faturar("10/04/2010"), "\nEmitir Fatura Mensal: Cliente Exemplo 12345678901\n");
  const std::string segunda =
      "\nFATURA MENSAL\n10/04/2010\n\nValor Do Mes:420.23\n\n\n\nTrivalto\n" + tracos + "\n";
  EXPECT_EQ(amb_.conteudo("12345678901.txt"), "invoices of earlier runs\n" + primeira + segunda);
  EXPECT_TRUE(clientes_[id].pagar_meses.vazia());

  // Paid off: skipped until a new purchase.
  EXPECT_EQ(faturar("10/05/2010"), "");
  EXPECT_EQ(amb_.conteudo("12345678901.txt"), "invoices of earlier runs\n" + primeira + segunda);
}

TEST_F(PagamentoTest, ClientsOfTheDayAreBilledInRegistryOrder) {
  cliente("Cliente C", "33333333333", 5, {10.00f});
  const id_cliente outro_dia = cliente("Cliente B", "11111111111", 6, {20.00f});
  cliente("Cliente Sem Divida", "22222222222", 5, {});
  cliente("Cliente A", "00000000000", 5, {30.00f, 31.00f});

  EXPECT_EQ(faturar("05/03/2010"),
            "\nEmitir Fatura Mensal: Cliente C 33333333333\n"
            "\nEmitir Fatura Mensal: Cliente A 00000000000\n");
  EXPECT_NE(amb_.conteudo("33333333333.txt").find("Valor Do Mes:10.00\n"), std::string::npos);
  EXPECT_NE(amb_.conteudo("00000000000.txt").find("Valor Do Mes:30.00\n"), std::string::npos);
  EXPECT_FALSE(amb_.existe("11111111111.txt"));
  EXPECT_FALSE(amb_.existe("22222222222.txt"));
  EXPECT_EQ(meses(outro_dia), std::vector<float>{20.00f});
}

TEST_F(PagamentoTest, OnlyTheDayOfTheMonthIsCompared) {
  const id_cliente id = cliente("Cliente", "12345678901", 10, {1, 2, 3, 4, 5, 6});
  struct caso {
    const char* data;
    const char* valor;  // the invoice issued, or none
  };
  const std::vector<caso> casos = {
      {"10/03/2010", "1.00"}, {"11/03/2010", nullptr}, {"10/03/2010", "2.00"},
      {"10/12/1999", "3.00"}, {"01/10/2010", nullptr}, {"10/10/2010", "4.00"},
  };
  std::string esperado;
  for (const caso& c : casos) {
    const std::string log = faturar(c.data);
    if (c.valor == nullptr) {
      EXPECT_EQ(log, "") << c.data;
      continue;
    }
    EXPECT_EQ(log, "\nEmitir Fatura Mensal: Cliente 12345678901\n") << c.data;
    esperado += std::string("\nFATURA MENSAL\n") + c.data + "\n\nValor Do Mes:" + c.valor +
                "\n\n\n\nTrivalto\n" + tracos + "\n";
    EXPECT_EQ(amb_.conteudo("12345678901.txt"), esperado) << c.data;
  }
  EXPECT_EQ(meses(id), (std::vector<float>{5, 6}));
}

TEST_F(PagamentoTest, StatementFileThatFailsKeepsTheInstallmentAndThePassGoesOn) {
  struct caso {
    Etapa etapa;
    std::string_view erro;
  };
  const std::vector<caso> casos = {
      {Etapa::abrir, "\nERRO***Arquivo de fatura nao foi aberto\n"},
      {Etapa::escrever, "\nERRO***Arquivo de fatura nao foi gravado\n"},
  };
  for (const caso& c : casos) {
    clientes_ = registro_clientes{};
    amb_ = AmbienteMemoria{};
    const id_cliente falha = cliente("Cliente Um", "11111111111", 10, {50.00f, 60.00f});
    const id_cliente segue = cliente("Cliente Dois", "22222222222", 10, {70.00f});
    amb_.criar("11111111111.txt", "antes\n");
    amb_.falha = [&](AmbienteMemoria::Operacao op, const std::string& nome) {
      return op == AmbienteMemoria::Operacao::anexar && nome == "11111111111.txt"
                 ? Status::falha(c.etapa, c.etapa == Etapa::abrir ? EACCES : ENOSPC)
                 : Status::sucesso();
    };
    EXPECT_EQ(faturar("10/03/2010"), "\nFatura Mensal nao emitida: Cliente Um 11111111111" +
                                         std::string(c.erro) +
                                         "\nEmitir Fatura Mensal: Cliente Dois 22222222222\n")
        << c.erro;
    EXPECT_EQ(amb_.conteudo("11111111111.txt"), "antes\n") << c.erro;
    EXPECT_EQ(meses(falha), (std::vector<float>{50.00f, 60.00f})) << c.erro;
    EXPECT_TRUE(clientes_[segue].pagar_meses.vazia()) << c.erro;

    // Once the file can be written again, the installment kept is billed.
    amb_.falha = nullptr;
    EXPECT_EQ(faturar("10/04/2010"), "\nEmitir Fatura Mensal: Cliente Um 11111111111\n") << c.erro;
    EXPECT_NE(amb_.conteudo("11111111111.txt").find("Valor Do Mes:50.00\n"), std::string::npos)
        << c.erro;
  }
}

TEST_F(PagamentoTest, AmountsArePrintedWithTwoDecimals) {
  struct caso {
    float valor;
    const char* linha;
  };
  const std::vector<caso> casos = {
      {1500.50f, "Valor Do Mes:1500.50\n"},
      {99999.99f, "Valor Do Mes:99999.99\n"},
      {0.1f, "Valor Do Mes:0.10\n"},
      {-40.0f, "Valor Do Mes:-40.00\n"},
      {1234567.0f, "Valor Do Mes:1234567.00\n"},
  };
  for (const caso& c : casos) {
    clientes_ = registro_clientes{};
    amb_ = AmbienteMemoria{};
    cliente("Cliente", "12345678901", 10, {c.valor});
    ASSERT_NE(faturar("10/03/2010"), "") << c.linha;
    EXPECT_NE(amb_.conteudo("12345678901.txt").find(c.linha), std::string::npos) << c.linha;
  }
}

// Whole runs: billing comes after the day's operations.
std::string registro_arquivo(std::string_view nome, std::string_view cpf, int dia) {
  return std::string(nome) + "\n" + std::string(cpf) +
         "\n10/4/1980\n2500.00\nRua Exemplo 100\n00000000\nnao informado\n300.00\n" +
         std::to_string(dia) + "\n1650963073\n5/3/2009\n5/3/2011\n";
}

TEST(PagamentoNaExecucao, PurchaseOnTheBillingDayIsBilledThatEveningUntilPaidOff) {
  AmbienteMemoria amb;
  amb.criar("arquivo_clientes.txt", registro_arquivo("Primeiro", "11111111111", 28) +
                                        registro_arquivo("Segundo", "22222222222", 10));
  amb.criar("arquivo_lojas.txt", "Loja Centro\n12345678000100\n");
  amb.criar("arquivo_pcf.txt", "");
  amb.criar("arquivo_ex_clientes.txt", "");
  const std::string compra = "-Compra\n22222222222\n12345678000100\n3\n50.00\n";
  const std::string excluir = "-Excluir Cliente\n22222222222\n";
  amb.criar("arquivo_entrada.txt", "*10/03/2010\n" + compra + "^\n*10/04/2010\n^\n*09/05/2010\n" +
                                       excluir + "^\n*10/05/2010\n^\n*10/06/2010\n" + excluir +
                                       "^\n");
  ASSERT_EQ(open_arquivos(amb), 0);

  const std::string emitir = "\nEmitir Fatura Mensal: Segundo 22222222222\n";
  const std::string fim = "\nFIM DO EXPEDIENTE\n";
  EXPECT_EQ(amb.conteudo("arquivo_saida.txt"),
            "\n10/03/2010\n\n" + fim + emitir + "\n10/04/2010\n\n" + fim + emitir +
                "\n09/05/2010\n\n\nExclusao nao realizada\nERRO***Cliente Possui Dividas "
                "Pendentes\n" +
                fim + "\n10/05/2010\n\n" + fim + emitir + "\n10/06/2010\n\n" +
                "\nExclusao realizada com Sucesso**\n" + fim + "\nFIM DE OPERACOES");
  std::string faturas;
  for (const char* data : {"10/03/2010", "10/04/2010", "10/05/2010"}) {
    faturas += std::string("\nFATURA MENSAL\n") + data +
               "\n\nValor Do Mes:50.00\n\n\n\nTrivalto\n" + tracos + "\n";
  }
  EXPECT_EQ(amb.conteudo("22222222222.txt"), faturas);
  EXPECT_EQ(amb.conteudo("arquivo_clientes.txt"), registro_arquivo("Primeiro", "11111111111", 28));
}

}  // namespace
}  // namespace crediario
