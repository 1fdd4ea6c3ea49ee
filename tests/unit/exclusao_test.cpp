// Client removal: the first client with the CPF decides; one that owes stays;
// the registry's order and head follow a removal.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "apoio/mensagens.hpp"
#include "apoio/mundo.hpp"
#include "apoio/operacao.hpp"
#include "clients/Cadastrar_cliente.hpp"
#include "clients/Excluir_cliente.hpp"

namespace crediario {
namespace {

using namespace apoio::mensagens;

// The tests compare the whole log of a block with these texts, so each newline and asterisk
// counts.
constexpr std::string_view msg_removido = "\nExclusao realizada com Sucesso**\n";
constexpr std::string_view msg_dividas =
    "\nExclusao nao realizada\nERRO***Cliente Possui Dividas Pendentes\n";
constexpr std::string_view msg_inexistente =
    "\nExclusao nao realizada\nERRO**Cliente nao existente**\n";

// One row of a starting registry; deve tells whether povoar gives the client an installment to
// pay.
struct cliente_de_teste {
  const char* cpf;
  const char* nome;
  bool deve;
};

// Holds the registries and the file world that the blocks of one test share. GoogleTest builds a
// new fixture for each test, so nothing passes from one test to the next.
class Exclusao : public ::testing::Test {
 protected:
  // Starts over with a new registry filled in the order of the rows, which is the order that
  // decides between repeated CPFs. The stores, the blocked list and the files in m stay as they
  // were.
  void povoar(const std::vector<cliente_de_teste>& quem) {
    registro = registro_clientes();
    scripts.clear();
    for (const cliente_de_teste& q : quem) {
      clientes c;
      c.nome = q.nome;
      copiar_campo(c.cpf, q.cpf);
      // One pending installment is enough to make a client owe; without it the schedule stays
      // empty.
      if (q.deve) c.pagar_meses.anexar(10.0f);
      (void)registro.anexar(std::move(c));
    }
  }

  // Runs one block of `palavra` over `script` on `hoje`; what it wrote to the
  // log.
  std::string executar(const char* palavra, std::string script, const datas& hoje = {}) {
    // Appending to a deque leaves the earlier entries where they are, so a reference to one holds
    // until povoar clears them.
    scripts.emplace_back(std::move(script));
    // A new log for each block: the text returned is that of this block alone, while the registry
    // keeps what earlier blocks did.
    Saida log;
    execucao run{m.amb(), scripts.back(), log, registro, lojas, bloqueados};
    (void)apoio::executar_bloco(palavra, run, hoje);
    return log.texto();
  }
  // The script holds only what follows the operation's name, here the CPF line.
  std::string excluir(std::string script) { return executar("Excluir Cliente", std::move(script)); }

  // The names of the registry in order, from its head.
  std::vector<std::string> nomes() {
    std::vector<std::string> v;
    registro.para_cada([&](id_cliente, const clientes& c) { v.emplace_back(c.nome); });
    return v;
  }

  apoio::mundo m;
  std::deque<Entrada> scripts;
  registro_clientes registro;
  registro_lojas lojas;
  lista_pcf bloqueados;
};

TEST_F(Exclusao, PrimeiroComOCpfDecide) {
  using nomes_t = std::vector<std::string>;
  const std::vector<cliente_de_teste> tres = {{"11111111111", "Ana", false},
                                              {"22222222222", "Bruno", false},
                                              {"33333333333", "Carlos", false}};
  // linha goes in without its newline, which the loop adds; restam is the registry expected
  // afterwards, head first.
  struct caso {
    const char* nome;
    std::vector<cliente_de_teste> clientes;
    const char* linha;
    std::string_view mensagem;
    nomes_t restam;
  };
  // The CPF is eleven characters. Ten digits match nobody, as the newline takes the eleventh
  // place, while of 111111111119 the first eleven are kept and remove Ana. With a repeated CPF the
  // later client is not consulted, whether it owes or not.
  const std::vector<caso> casos = {
      {"primeiro cliente", tres, "11111111111", msg_removido, {"Bruno", "Carlos"}},
      {"cliente do meio", tres, "22222222222", msg_removido, {"Ana", "Carlos"}},
      {"ultimo cliente", tres, "33333333333", msg_removido, {"Ana", "Bruno"}},
      {"unico cliente", {{"11111111111", "Ana", false}}, "11111111111", msg_removido, {}},
      {"registro vazio", {}, "11111111111", msg_inexistente, {}},
      {"cpf de ninguem", tres, "44444444444", msg_inexistente, {"Ana", "Bruno", "Carlos"}},
      {"cpf curto guarda o lf", tres, "1111111111", msg_inexistente, {"Ana", "Bruno", "Carlos"}},
      {"cpf longo perde o resto", tres, "111111111119", msg_removido, {"Bruno", "Carlos"}},
      {"primeiro deve",
       {{"11111111111", "Ana", true}, {"22222222222", "Bruno", false}},
       "11111111111",
       msg_dividas,
       {"Ana", "Bruno"}},
      {"duplicado: o primeiro deve, o segundo nao",
       {{"11111111111", "Ana", false},
        {"22222222222", "Bruno", true},
        {"22222222222", "Bruna", false}},
       "22222222222",
       msg_dividas,
       {"Ana", "Bruno", "Bruna"}},
      {"duplicado: o primeiro nao deve",
       {{"22222222222", "Bruno", false}, {"22222222222", "Bruna", true}},
       "22222222222",
       msg_removido,
       {"Bruna"}},
  };
  for (const caso& c : casos) {
    povoar(c.clientes);
    EXPECT_EQ(excluir(std::string(c.linha) + "\n"), c.mensagem) << c.nome;
    EXPECT_EQ(nomes(), c.restam) << c.nome;
    // An emptied registry has no head, and front() on an empty list would be undefined.
    if (c.restam.empty()) {
      EXPECT_EQ(registro.primeiro(), nenhum_cliente) << c.nome;
    } else {
      EXPECT_EQ(registro[registro.primeiro()].nome, c.restam.front()) << c.nome;
    }
  }
}

TEST_F(Exclusao, DuplicadoRemovidoDeixaOSeguinteComoPrimeiro) {
  povoar({{"22222222222", "Bruno", false},
          {"11111111111", "Ana", false},
          {"22222222222", "Bruna", true}});
  ASSERT_EQ(excluir("22222222222\n"), msg_removido);
  // Now the second one with the CPF is the first, and it owes.
  EXPECT_EQ(excluir("22222222222\n"), msg_dividas);
  EXPECT_EQ(nomes(), (std::vector<std::string>{"Ana", "Bruna"}));
}

TEST_F(Exclusao, RemovidoNaoEhMaisEncontrado) {
  povoar({{"11111111111", "Ana", false}, {"22222222222", "Bruno", false}});
  ASSERT_EQ(excluir("11111111111\n"), msg_removido);
  EXPECT_EQ(excluir("11111111111\n"), msg_inexistente);
  // The lookup called directly, with no script, agrees with the message in the log.
  EXPECT_EQ(buscar_cliente2(registro, "11111111111"), desfecho_exclusao::inexistente);
}

// With no CPF line to read, the block reports the end of the file and removes nobody.
TEST_F(Exclusao, FimDoArquivoNoLugarDoCpf) {
  povoar({{"11111111111", "Ana", false}});
  EXPECT_EQ(excluir(""), msg_fim);
  EXPECT_EQ(nomes(), std::vector<std::string>{"Ana"});
}

// Removal leaves the client's invoice file alone; it is the new registration with the same CPF
// that empties it. The lock and the transaction come first, and the empty file is checked after
// the commit.
TEST_F(Exclusao, NovoCadastroDepoisDaRemocaoEsvaziaAFaturaEViraCabeca) {
  m.processo().relogio = 1'200'000'004;
  m.criar("11111111111.txt", "\nFATURA MENSAL\n01/01/2009\n");
  ASSERT_TRUE(m.amb().travar().ok());
  ASSERT_TRUE(m.amb().iniciar_transacao().ok());
  povoar({{"11111111111", "Ana", false}});
  ASSERT_EQ(excluir("11111111111\n"), msg_removido);
  // Flushes the invoices before looking, so that a write left pending by the removal would show in
  // the file.
  ASSERT_TRUE(m.amb().faturas().descarregar().ok());
  EXPECT_EQ(m.conteudo("11111111111.txt"), "\nFATURA MENSAL\n01/01/2009\n");

  EXPECT_EQ(
      executar("Cadastrar Cliente", "Ana Nova\n11111111111\n1/1/1980\n2000\nRua 1\n1\na@b\n0\n5\n",
               datas{7, 4, 2009, ""}),
      "\nCadastro de Cliente feito com sucesso.\n");
  ASSERT_NE(registro.primeiro(), nenhum_cliente);
  EXPECT_EQ(registro[registro.primeiro()].nome, "Ana Nova");
  // Starts false, so the true checked below can only come from confirmar.
  bool confirmado = false;
  ASSERT_TRUE(m.amb().confirmar(confirmado).ok());
  ASSERT_TRUE(confirmado);
  EXPECT_EQ(m.conteudo("11111111111.txt"), "");
}

}  // namespace
}  // namespace crediario
