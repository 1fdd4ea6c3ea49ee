// Registration update: the first client with the CPF changes, and only the
// five fields the block carries; refusals change nothing.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "apoio/mensagens.hpp"
#include "apoio/mundo.hpp"
#include "apoio/operacao.hpp"
#include "clients/atualizar_cadastro.hpp"

namespace crediario {
namespace {

using namespace apoio::mensagens;

// Each test compares the whole log with one of these texts, so an extra line or a missing line
// feed also fails it.
constexpr std::string_view msg_sucesso = "\nAtualizacao realizada com sucesso**\n";
constexpr std::string_view msg_inexistente =
    "\nAtualizacao nao realizada\nERRO***Cliente inexistente\n";
constexpr std::string_view msg_dados = "\nAtualizacao nao realizada\nERRO***Dados invalidos\n";
constexpr std::string_view msg_endereco =
    "\nAtualizacao nao realizada\nERRO***Endereco em branco\n";

// The six field lines of an update, each without its line feed.
struct atualizacao {
  // Has no default because the CPF picks the client and so decides the outcome of each case.
  std::string cpf;
  std::string endereco = "Rua Nova 2";
  std::string telefone = "99999999";
  std::string email = "novo@exemplo";
  std::string renda = "5000.50";
  std::string dia = "20";

  // Joins the fields in the order the operation reads them. The lines carry no labels, so a
  // swapped field would be taken for its neighbour.
  std::string bloco() const {
    return cpf + "\n" + endereco + "\n" + telefone + "\n" + email + "\n" + renda + "\n" + dia +
           "\n";
  }
};

// What an update may change, and the fields it must leave alone.
struct retrato {
  // Owned strings and not views, so that a copy taken before an update still holds the old text
  // afterwards.
  std::string nome, cpf, endereco, telefone, email, cartao;
  float renda, despesas;
  int dia, limite, nascido, aderiu, vence;
  std::size_t parcelas;

  explicit retrato(const clientes& c)
      : nome(c.nome),
        cpf(c.cpf),
        endereco(c.endereco),
        telefone(c.telefone),
        email(c.email),
        cartao(c.num_cartao),
        renda(c.renda_mensal),
        despesas(c.despesas),
        dia(c.dia_pagamento),
        limite(c.limite_credito),
        nascido(c.nascimento.ano),
        aderiu(c.adesao.ano),
        vence(c.vencimento.ano),
        parcelas(c.pagar_meses.tamanho()) {}
  // Compares every member, the floats exactly: a value the update leaves alone must come back bit
  // for bit, with no tolerance.
  bool operator==(const retrato&) const = default;
};

class Atualizacao : public ::testing::Test {
 protected:
  void SetUp() override { povoar(); }

  // Four clients: the second and the third share a CPF; the first owes.
  void povoar() {
    // The registry is replaced before the scripts are cleared, because the texts of its records
    // may be views into those scripts.
    registro = registro_clientes();
    scripts.clear();
    const char* cpfs[] = {"11111111111", "22222222222", "22222222222", "33333333333"};
    const char* nomes[] = {"Ana", "Bruno", "Bruna", "Carlos"};
    // Client i gets an income of 1000 * (i + 1), the day 10 + i and the limit 540 + 600 * i. The
    // limit fits the income: for i = 3, (4000 - 100) * 6 / 10 = 2340 = 540 + 1800.
    for (int i = 0; i < 4; ++i) {
      clientes c;
      c.nome = nomes[i];
      copiar_campo(c.cpf, cpfs[i]);
      c.nascimento = {1, 2, 1970 + i};
      c.renda_mensal = 1000.0f * static_cast<float>(i + 1);
      c.endereco = "Rua Velha";
      c.telefone = "1111";
      c.email = "velho@exemplo";
      c.despesas = 100.0f;
      c.dia_pagamento = 10 + i;
      c.limite_credito = 540 + 600 * i;
      copiar_campo(c.num_cartao, "3872165093");
      c.adesao = {3, 4, 2005};
      c.vencimento = {3, 4, 2007};
      // Installments to pay make this the one client that a search for debtors by day can find.
      if (i == 0) {
        c.pagar_meses.anexar(340.0f);
        c.pagar_meses.anexar(320.23f);
      }
      (void)registro.anexar(std::move(c));
    }
  }

  std::string atualizar(std::string script) {
    // The script outlives the call, since updated records may keep views into it. A deque does not
    // move its elements when it grows at the end, so earlier views stay good.
    scripts.emplace_back(std::move(script));
    Saida log;
    execucao run{m.amb(), scripts.back(), log, registro, lojas, pcf};
    (void)apoio::executar_bloco("Atualizar Cadastro", run);
    return log.texto();
  }

  std::vector<retrato> retratos() {
    std::vector<retrato> todos;
    // The copies follow the order of the registry, so that index i here is the client povoar()
    // added as number i.
    registro.para_cada([&](id_cliente, const clientes& c) { todos.emplace_back(c); });
    return todos;
  }

  apoio::mundo m;
  std::deque<Entrada> scripts;
  registro_clientes registro;
  registro_lojas lojas;
  lista_pcf pcf;
};

TEST_F(Atualizacao, PrimeiroComOCpfMudaOsOutrosNao) {
  struct caso {
    const char* nome;
    atualizacao dados;
    std::string_view mensagem;
    int muda;  // index of the client that changes, or -1
  };
  auto com = [](const char* cpf, auto mudar) {
    atualizacao a;
    a.cpf = cpf;
    mudar(a);
    return a;
  };
  auto nada = [](atualizacao&) {};
  // The twelve-character CPF shows the shift: the first eleven digits match Carlos, "9" becomes
  // the address, "Rua Nova 2" the telephone, "99999999" the e-mail, and "novo@exemplo" lands on
  // the income, which is no number. The last cases fix the order of the checks: numbers first,
  // then the search for the client, then the blank address.
  const std::vector<caso> casos = {
      {"primeiro cliente", com("11111111111", nada), msg_sucesso, 0},
      {"primeiro de dois com o cpf", com("22222222222", nada), msg_sucesso, 1},
      {"ultimo cliente", com("33333333333", nada), msg_sucesso, 3},
      {"cpf de ninguem", com("44444444444", nada), msg_inexistente, -1},
      {"cpf curto guarda o lf", com("1111111111", nada), msg_inexistente, -1},
      // The rest of a 12-character line is the address: every field shifts.
      {"cpf de doze caracteres", com("333333333339", nada), msg_dados, -1},
      {"endereco com espacos na frente",
       com("33333333333", [](atualizacao& a) { a.endereco = "  Rua Nova 2"; }), msg_sucesso, 3},
      {"renda negativa e dia fora do mes",
       com("33333333333",
           [](atualizacao& a) {
             // An update takes any number here: neither the sign of the income nor the range of
             // the day is a reason to refuse.
             a.renda = "-10";
             a.dia = "99";
           }),
       msg_sucesso, 3},
      {"endereco vazio", com("33333333333", [](atualizacao& a) { a.endereco = ""; }), msg_endereco,
       -1},
      {"endereco de espacos", com("22222222222", [](atualizacao& a) { a.endereco = " \t\v "; }),
       msg_endereco, -1},
      {"endereco vazio de cpf de ninguem",
       com("44444444444", [](atualizacao& a) { a.endereco = ""; }), msg_inexistente, -1},
      {"renda sem numero", com("33333333333", [](atualizacao& a) { a.renda = "muita"; }), msg_dados,
       -1},
      {"dia sem numero", com("33333333333", [](atualizacao& a) { a.dia = "+"; }), msg_dados, -1},
      {"dados invalidos antes da busca", com("44444444444", [](atualizacao& a) { a.dia = "x"; }),
       msg_dados, -1},
  };
  for (const caso& c : casos) {
    povoar();
    const std::vector<retrato> antes = retratos();
    EXPECT_EQ(atualizar(c.dados.bloco()), c.mensagem) << c.nome;
    const std::vector<retrato> depois = retratos();
    ASSERT_EQ(depois.size(), antes.size()) << c.nome;
    for (std::size_t i = 0; i < antes.size(); ++i) {
      // With muda at -1 no index matches, so all four clients must be unchanged. With muda at 1
      // the client at 2, who has the same CPF, must be unchanged too.
      if (static_cast<int>(i) != c.muda) {
        EXPECT_TRUE(depois[i] == antes[i]) << c.nome << ", cliente " << i;
        continue;
      }
      // Starts from the old state and replaces just the five fields of the block, so a change to
      // the name, card, dates, limit or installments shows up as a difference.
      retrato esperado = antes[i];
      esperado.endereco = c.dados.endereco;
      esperado.telefone = c.dados.telefone;
      esperado.email = c.dados.email;
      esperado.renda = std::stof(c.dados.renda);
      esperado.dia = std::stoi(c.dados.dia);
      // The limit stays the one derived before: it is not derived again.
      EXPECT_TRUE(depois[i] == esperado) << c.nome << ", cliente " << i;
    }
  }
}

TEST_F(Atualizacao, NovoDiaDeCobrancaValeNoMesmoDia) {
  atualizacao a;
  a.cpf = "11111111111";
  a.dia = "5";
  ASSERT_EQ(atualizar(a.bloco()), msg_sucesso);
  // Client 0 owes and was charged on day 10. The search by day must see the new day at once: found
  // under 5, gone from 10.
  EXPECT_EQ(registro.devedores_do_dia(5), std::vector<id_cliente>{0});
  EXPECT_TRUE(registro.devedores_do_dia(10).empty());
}

TEST_F(Atualizacao, RegistroVazio) {
  registro = registro_clientes();
  atualizacao a;
  a.cpf = "11111111111";
  EXPECT_EQ(atualizar(a.bloco()), msg_inexistente);
}

TEST_F(Atualizacao, LinhasLongasGuardamOComeco) {
  atualizacao a;
  a.cpf = "33333333333";
  // Each text is longer than its field keeps: 250 characters become 198, 19 become 18 and 99
  // become 98. The income and day checked below come out right only if the rest of each long line
  // is skipped.
  a.endereco = std::string(250, 'e');
  a.telefone = std::string(19, 't');
  a.email = std::string(99, 'm');
  ASSERT_EQ(atualizar(a.bloco()), msg_sucesso);
  const clientes& c = registro[3];
  EXPECT_EQ(c.endereco, std::string(198, 'e'));
  EXPECT_EQ(c.telefone, std::string(18, 't'));
  EXPECT_EQ(c.email, std::string(98, 'm'));
  EXPECT_EQ(c.renda_mensal, 5000.50f);
  EXPECT_EQ(c.dia_pagamento, 20);
}

TEST_F(Atualizacao, FimDoArquivoDentroDoBloco) {
  atualizacao a;
  a.cpf = "33333333333";
  const std::string bloco = a.bloco();
  // Taken once for all the cuts: the registry is not refilled between them, so a change made by
  // any cut would show in every later comparison.
  const std::vector<retrato> antes = retratos();
  // Cut after each of the first five lines.
  std::size_t fim_da_linha = 0;
  // The first script is empty. The line feed at 11 then moves the cut to 12, just after the CPF
  // line, and the last script holds five lines and lacks the day.
  for (int linhas = 0; linhas < 6; ++linhas) {
    EXPECT_EQ(atualizar(bloco.substr(0, fim_da_linha)), msg_fim) << linhas << " linhas";
    EXPECT_TRUE(retratos() == antes) << linhas << " linhas";
    fim_da_linha = bloco.find('\n', fim_da_linha) + 1;
  }
}

}  // namespace
}  // namespace crediario
