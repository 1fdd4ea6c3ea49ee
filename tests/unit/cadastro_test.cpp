// Client registration: the five rules in their order and at their edges, the
// fields of an accepted client, and every refusal that leaves nothing behind.
// Each registration runs inside a transaction and is followed by a pass of
// the statement files, so that what it leaves is on disk to be looked at.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apoio/mensagens.hpp"
#include "apoio/mundo.hpp"
#include "apoio/operacao.hpp"
#include "clients/Cadastrar_cliente.hpp"

namespace crediario {
namespace {

using namespace apoio::mensagens;

constexpr std::string_view msg_pcf = "\nCadastro nao realizado\nERRO***Cliente esta no PCF*\n";
constexpr std::string_view msg_existente =
    "\nCadastro nao realizado\nERRO***Cliente ja Existente*\n";
constexpr std::string_view msg_despesas =
    "\nCadastro nao realizado\nERRO***Despesas fixas em banco altas demais*\n";
// The age and income refusals say "Cadastro de Cliente" where the others say "Cadastro", and the
// income one ends in a full stop. The texts are compared byte for byte, so the differences must
// stay.
constexpr std::string_view msg_idade =
    "\nCadastro de Cliente nao realizado\nERRO***Individuo com idade menor de 18*\n";
constexpr std::string_view msg_renda =
    "\nCadastro de Cliente nao realizado\nERRO***Renda mensal baixa.\n";
constexpr std::string_view msg_sucesso = "\nCadastro de Cliente feito com sucesso.\n";
constexpr std::string_view msg_dados = "\nCadastro nao realizado\nERRO***Dados invalidos*\n";
constexpr std::string_view msg_nome = "\nCadastro nao realizado\nERRO***Nome em branco*\n";
constexpr std::string_view msg_endereco = "\nCadastro nao realizado\nERRO***Endereco em branco*\n";
constexpr std::string_view msg_cpf = "\nCadastro nao realizado\nERRO***CPF invalido*\n";
constexpr std::string_view msg_fatura =
    "\nCadastro nao realizado\nERRO***Arquivo de fatura nao foi criado*\n";

// The nine field lines of one applicant, each without its line feed.
struct candidato {
  // The defaults pass every rule on the fixture's date: 28 years old on 15/06/2008, an income
  // above 498, and expenses of 300 where 40% of 2500 allows 1000. A case therefore changes only
  // what it is about.
  std::string nome = "Maria da Silva";
  std::string cpf = "12345678901";
  std::string nascimento = "10/04/1980";
  std::string renda = "2500.00";
  std::string endereco = "Rua Exemplo 100";
  std::string telefone = "00000000";
  std::string email = "maria@exemplo";
  std::string despesas = "300.00";
  std::string dia = "5";

  // The order is the one the registration reads, and tables below use positions in it: 3 is the
  // income, 7 the expenses, 8 the payment day.
  std::vector<std::string> linhas() const {
    return {nome, cpf, nascimento, renda, endereco, telefone, email, despesas, dia};
  }
  std::string bloco() const {
    std::string texto;
    for (const std::string& l : linhas()) texto += l + "\n";
    return texto;
  }
};

// An applicant with the given income, expenses and birth date, registered
// on `dia_atual`, and what the log gets.
struct caso_de_regra {
  const char* renda;
  const char* despesas;
  const char* nascimento;
  datas dia_atual;
  std::string_view mensagem;
};

class Cadastro : public ::testing::Test {
 protected:
  void SetUp() override { reiniciar(); }

  // A fresh world for the next case of a table, its transaction started.
  void reiniciar() {
    // The registry goes before the scripts are cleared, since its texts point into them. The date
    // in hoje is not reset here, so a case that sets it keeps it until it is set again.
    registro = registro_clientes();
    bloqueados = lista_pcf();
    scripts.clear();
    sorteios = 0;
    // A new world replaces the old one with its files, its open transaction and its injected
    // failures, so a case must prepare its files and failures after this call.
    m = std::make_unique<apoio::mundo>();
    m->processo().relogio = 1'200'000'003;  // first card digit: 3
    // Counts the card numbers drawn; the draw is the seed, as by default.
    m->processo().gerador = [this](unsigned semente) {
      ++sorteios;
      // The mask drops the top bit, so the seed always fits a non-negative int.
      return static_cast<int>(semente & 0x7fffffff);
    };
    // The lock is taken before the transaction starts. ASSERT_TRUE needs a function that returns
    // void, which is why this setup is not part of a helper with a result.
    ASSERT_TRUE(m->amb().travar().ok());
    ASSERT_TRUE(m->amb().iniciar_transacao().ok());
  }

  // Runs one registration over `script`, then (with `passar`) the pass that
  // writes the statement files; returns what it wrote to the log.
  std::string cadastrar(std::string script, bool passar = true) {
    // The script stays in the deque for the rest of the case because the new record keeps views
    // into it.
    scripts.emplace_back(std::move(script));
    Saida log;
    execucao run{m->amb(), scripts.back(), log, registro, lojas, bloqueados};
    (void)apoio::executar_bloco("Cadastrar Cliente", run, hoje);
    // The pass is expected to succeed even after a refusal, when it should have nothing to report.
    // A test that wants the pass to fail gives false and runs it itself.
    if (passar) {
      const Status s = m->amb().faturas().descarregar();
      EXPECT_TRUE(s.ok()) << std::strerror(s.erro);
    }
    return log.texto();
  }
  std::string cadastrar(const candidato& c, bool passar = true) {
    return cadastrar(c.bloco(), passar);
  }

  // Each case in a fresh world: its message, and a record only when accepted.
  void conferir_regras(const std::vector<caso_de_regra>& casos) {
    for (const caso_de_regra& c : casos) {
      reiniciar();
      // Set for each case, as reiniciar() leaves the date of the case before.
      hoje = c.dia_atual;
      candidato dados;
      dados.renda = c.renda;
      dados.despesas = c.despesas;
      dados.nascimento = c.nascimento;
      const std::string quem = std::string(c.renda) + " " + c.despesas + " " + c.nascimento;
      EXPECT_EQ(cadastrar(dados), c.mensagem) << quem;
      EXPECT_EQ(registro.tamanho(), c.mensagem == msg_sucesso ? 1u : 0u) << quem;
    }
  }

  // A client already registered, with the given cpf.
  void ja_cliente(const char* cpf) {
    // Goes straight into the registry, past the rules, so it makes no statement file and draws no
    // card number; the checks for those still expect none.
    clientes c;
    c.nome = "Antigo";
    copiar_campo(c.cpf, cpf);
    (void)registro.anexar(std::move(c));
  }

  // Records are appended, so the newest has the highest index. The registry must not be empty, or
  // the subtraction wraps around.
  const clientes& ultimo() { return registro[static_cast<id_cliente>(registro.tamanho() - 1)]; }

  std::unique_ptr<apoio::mundo> m;
  int sorteios = 0;
  // Declared before registro and so destroyed after it: the records go before the texts they view.
  std::deque<Entrada> scripts;  // the registry's texts are views into them
  registro_clientes registro;
  registro_lojas lojas;
  lista_pcf bloqueados;
  datas hoje{15, 6, 2008, "15/06/2008\n"};
};

// Nothing of a refused applicant stays: no record, no statement file, no
// card number drawn.
#define EXPECT_NADA_MUDOU(antes, caso)                    \
  do {                                                    \
    EXPECT_EQ(registro.tamanho(), (antes)) << (caso);     \
    EXPECT_FALSE(m->existe("12345678901.txt")) << (caso); \
    EXPECT_EQ(sorteios, 0) << (caso);                     \
  } while (0)

TEST_F(Cadastro, RegrasNaOrdem) {
  struct caso {
    const char* nome;
    bool bloqueado;
    bool ja_e_cliente;
    candidato dados;
    std::string_view mensagem;
  };
  auto com = [](auto mudar) {
    candidato c;
    mudar(c);
    return c;
  };
  // Most cases break two rules at once, and the message tells which is tested first. Together they
  // give the order: blocked list, existing client, expenses, age, income, blank name, CPF.
  const std::vector<caso> casos = {
      {"bloqueado e ja cliente", true, true, candidato{}, msg_pcf},
      {"ja cliente com despesas altas", false, true, com([](candidato& c) { c.despesas = "5000"; }),
       msg_existente},
      {"menor de 18 com despesas altas", false, false, com([](candidato& c) {
         // Eight years old on the fixture's date, and 5000 is above 40% of 2500. The expenses must
         // be the reason given.
         c.nascimento = "1/1/2000";
         c.despesas = "5000";
       }),
       msg_despesas},
      {"menor de 18 com renda baixa", false, false, com([](candidato& c) {
         c.nascimento = "1/1/2000";
         c.renda = "100";
         // With an income of 100 the default expenses of 300 would be refused first, so they are
         // set to 0 to let the age rule be reached.
         c.despesas = "0";
       }),
       msg_idade},
      {"renda baixa e nome em branco", false, false, com([](candidato& c) {
         c.renda = "100";
         // Zero again, so that the expenses rule does not hide the income rule.
         c.despesas = "0";
         c.nome = "";
       }),
       msg_renda},
      {"nome em branco e cpf com barra", false, false, com([](candidato& c) {
         c.nome = " \t ";
         // Eleven characters, so the slash is inside a CPF of full length. The CPF becomes the
         // name of the statement file, where a slash would lead to another directory.
         c.cpf = "123/5678901";
       }),
       msg_nome},
      {"nome de outros espacos", false, false, com([](candidato& c) { c.nome = "\v\f\r"; }),
       msg_nome},
      {"cpf com barra", false, false, com([](candidato& c) { c.cpf = "../../x/y"; }), msg_cpf},
      {"cpf que nomeia um arquivo da execucao", false, false,
       com([](candidato& c) { c.cpf = "arquivo_pcf"; }), msg_cpf},
  };
  for (const caso& c : casos) {
    reiniciar();
    if (c.bloqueado) bloqueados.anexar("12345678901");
    if (c.ja_e_cliente) ja_cliente("12345678901");
    // Counted after the seeding above, so a client put there by ja_cliente() is part of the
    // expected number.
    const std::size_t antes = registro.tamanho();
    const auto arquivos = m->arquivos();
    EXPECT_EQ(cadastrar(c.dados), c.mensagem) << c.nome;
    EXPECT_NADA_MUDOU(antes, c.nome);
    EXPECT_EQ(m->arquivos(), arquivos) << c.nome;
  }
}

TEST_F(Cadastro, LimitesDasRegras) {
  using caso = caso_de_regra;
  const datas junho{15, 6, 2008, ""};
  // Expenses may reach 40% of the income, both cut to whole numbers: 400.99 counts as 400 and
  // passes with 1000, while 401 does not. For the age, 14/07/1990 has a smaller day than 15/06 but
  // a later month, so it is still 17; 31/12/1989 passes on the year alone.
  const std::vector<caso> casos = {
      {"498.00", "0", "10/04/1980", junho, msg_sucesso},
      {"497.99", "0", "10/04/1980", junho, msg_renda},
      {"1000", "400", "10/04/1980", junho, msg_sucesso},
      {"1000", "400.99", "10/04/1980", junho, msg_sucesso},
      {"1000", "401", "10/04/1980", junho, msg_despesas},
      // 1000.90 is tested as 1000: with the fraction 400.99 would be too high.
      {"1000.90", "400.99", "10/04/1980", junho, msg_sucesso},
      {"1000", "-50", "10/04/1980", junho, msg_sucesso},
      {"2500", "0", "15/06/1990", junho, msg_sucesso},
      {"2500", "0", "16/06/1990", junho, msg_idade},
      {"2500", "0", "14/07/1990", junho, msg_idade},
      {"2500", "0", "31/12/1989", junho, msg_sucesso},
      {"2500", "0", "01/01/1991", junho, msg_idade},
      // Plain numbers, no calendar: born on 29/02, 18 from 1 March.
      {"2500", "0", "29/02/1989", datas{28, 2, 2007, ""}, msg_idade},
      {"2500", "0", "29/02/1989", datas{1, 3, 2007, ""}, msg_sucesso},
  };
  conferir_regras(casos);
}

TEST_F(Cadastro, RegrasIsoladas) {
  using enum desfecho_cadastro;
  struct caso {
    desfecho_cadastro obtido;
    desfecho_cadastro esperado;
    const char* regra;
  };
  const datas d{15, 6, 2008, ""};
  // The rules are called directly with values a script can reach only by saturation. 2008 -
  // INT_MIN or 40% of INT_MAX worked out in int would overflow, so these cases fix the answer at
  // both ends of the range. An empty CPF counts as blocked even though the list is empty.
  const std::vector<caso> casos = {
      {verificar_credito(400, 1000), aceito, "credito no limite"},
      {verificar_credito(401, 1000), despesas_altas, "credito acima"},
      {verificar_credito(INT_MAX, INT_MAX), despesas_altas, "credito saturado"},
      {verificar_credito(INT_MIN, INT_MIN), aceito, "credito negativo"},
      {verificar_idade(d, 15, 6, 1990), aceito, "faz 18 hoje"},
      {verificar_idade(d, 16, 6, 1990), menor_de_18, "faz 18 amanha"},
      {verificar_idade(d, 1, 1, INT_MIN), aceito, "ano minimo"},
      {verificar_idade(d, 1, 1, INT_MAX), menor_de_18, "ano maximo"},
      {verificar_idade(datas{1, 1, INT_MIN, ""}, 1, 1, INT_MAX), menor_de_18, "diferenca minima"},
      {verificar_renda_mensal(498, salario_minimo), aceito, "renda no limiar"},
      {verificar_renda_mensal(497, salario_minimo), renda_baixa, "renda abaixo"},
      {verificar_renda_mensal(0, INT_MAX), renda_baixa, "salario saturado"},
      {buscar_cliente_pcf(bloqueados, ""), no_pcf, "pcf vazio bloqueia o cpf vazio"},
      {buscar_cliente_pcf(bloqueados, "12345678901"), aceito, "pcf sem o cpf"},
      {buscar_cliente(registro, "12345678901"), aceito, "registro sem o cpf"},
  };
  for (const caso& c : casos) EXPECT_EQ(c.obtido, c.esperado) << c.regra;
}

TEST_F(Cadastro, AceitoGuardaOsCamposEViraCabeca) {
  // A statement file left under the same CPF must not show its old lines to the new client.
  m->criar("12345678901.txt", "fatura de um cliente removido\n");
  // A leap day, to show that the expiry is the same day and month two years on: 29/2/2010,
  // although that year has no such day.
  hoje = datas{29, 2, 2008, "29/02/2008\n"};
  candidato c;
  c.renda = "1000.90";
  c.despesas = "0.50";
  c.dia = "31";
  ASSERT_EQ(cadastrar(c), msg_sucesso);

  ASSERT_EQ(registro.tamanho(), 1u);
  ASSERT_EQ(registro.primeiro(), 0u);
  const clientes& novo = registro[0];
  EXPECT_EQ(novo.nome, "Maria da Silva");
  EXPECT_STREQ(novo.cpf, "12345678901");
  EXPECT_EQ(novo.nascimento.dia, 10);
  EXPECT_EQ(novo.nascimento.mes, 4);
  EXPECT_EQ(novo.nascimento.ano, 1980);
  EXPECT_EQ(novo.renda_mensal, 1000.90f);
  EXPECT_EQ(novo.endereco, "Rua Exemplo 100");
  EXPECT_EQ(novo.telefone, "00000000");
  EXPECT_EQ(novo.email, "maria@exemplo");
  EXPECT_EQ(novo.despesas, 0.50f);
  EXPECT_EQ(novo.dia_pagamento, 31);
  EXPECT_EQ(novo.limite_credito, 600);  // 1000.40 * 6 / 10 = 600.24
  EXPECT_STREQ(novo.num_cartao, "3872165093");
  EXPECT_EQ(novo.adesao.dia, 29);
  EXPECT_EQ(novo.adesao.mes, 2);
  EXPECT_EQ(novo.adesao.ano, 2008);
  EXPECT_EQ(novo.vencimento.dia, 29);
  EXPECT_EQ(novo.vencimento.mes, 2);
  EXPECT_EQ(novo.vencimento.ano, 2010);
  EXPECT_TRUE(novo.pagar_meses.vazia());
  // Emptied: the old bytes wait aside until the commit, which drops them.
  ASSERT_TRUE(m->existe("12345678901.txt"));
  EXPECT_EQ(m->conteudo("12345678901.txt"), "");
  EXPECT_EQ(m->conteudo("12345678901.txt.anterior"), "fatura de um cliente removido\n");
  // The reader stands right at the end of the block: all nine lines were used and nothing past
  // them.
  EXPECT_EQ(scripts.back().posicao(), c.bloco().size());

  candidato outro;
  outro.cpf = "98765432100";
  ASSERT_EQ(cadastrar(outro), msg_sucesso);
  // The second client goes behind the first, so the head of the registry does not move.
  EXPECT_EQ(registro.primeiro(), 0u);
  EXPECT_STREQ(ultimo().cpf, "98765432100");
  EXPECT_EQ(m->conteudo("98765432100.txt"), "");

  // Starts as false, so that only the commit can make the check below pass.
  bool confirmado = false;
  ASSERT_TRUE(m->amb().confirmar(confirmado).ok());
  ASSERT_TRUE(confirmado);
  // The commit keeps the emptied statement and drops the copy set aside, after which the old lines
  // cannot be brought back.
  EXPECT_EQ(m->conteudo("12345678901.txt"), "");
  EXPECT_FALSE(m->existe("12345678901.txt.anterior"));
  EXPECT_TRUE(m->existe("98765432100.txt"));
}

TEST_F(Cadastro, LimiteComAsFracoes) {
  struct caso {
    const char* renda;
    const char* despesas;
    int limite;
  };
  // The limit uses the fractions that the rules cut off. In the first case whole numbers would
  // give 1000 * 6 / 10 = 600, while 999.75 gives 599.85 and so 599. Negative expenses raise it:
  // 1100 * 6 / 10 = 660. A result too large for an int stops at INT_MAX.
  const std::vector<caso> casos = {
      {"1000.50", "0.75", 599},    // 999.75 * 6 / 10 = 599.85
      {"1000.90", "0", 600},       // 600.54
      {"1000.90", "400.99", 359},  // 599.91 * 6 / 10 = 359.946
      {"1000", "-100", 660},      {"1e30", "0", INT_MAX}, {"1000", "-1e30", INT_MAX},
  };
  for (const caso& c : casos) {
    candidato dados;
    dados.renda = c.renda;
    dados.despesas = c.despesas;
    // All cases share one registry, so each needs a CPF of its own or it would be refused as an
    // existing client. The first gives "11000.500.75", cut to the eleven characters "11000.500.7";
    // shorter ones are filled with zeros.
    dados.cpf = std::string("1") + c.renda + c.despesas;
    dados.cpf.resize(11, '0');
    const std::string quem = std::string(c.renda) + " - " + c.despesas;
    ASSERT_EQ(cadastrar(dados), msg_sucesso) << quem;
    EXPECT_EQ(ultimo().limite_credito, c.limite) << quem;
  }
}

TEST_F(Cadastro, NumerosExtremosSemComportamentoIndefinido) {
  using caso = caso_de_regra;
  const datas junho{15, 6, 2008, ""};
  // Numbers that are finite but too large saturate instead of being refused. A birth year of
  // twenty nines becomes INT_MAX, a minor; the same with a minus sign becomes INT_MIN, an adult.
  // The day and month are not held to a calendar either, so 99999999999/-99999999999/1990 passes,
  // its month being well before June.
  const std::vector<caso> casos = {
      {"1e30", "1e30", "10/04/1980", junho, msg_despesas},
      // Money is finite: what is not is invalid data.
      {"inf", "inf", "10/04/1980", junho, msg_dados},
      {"nan", "0", "10/04/1980", junho, msg_dados},
      {"2500", "nan", "10/04/1980", junho, msg_dados},
      {"-inf", "-inf", "10/04/1980", junho, msg_dados},
      {"99999999999999999999", "0", "10/04/1980", junho, msg_sucesso},
      {"2500", "0", "10/04/-99999999999999999999", junho, msg_sucesso},
      {"2500", "0", "10/04/99999999999999999999", junho, msg_idade},
      {"2500", "0", "99999999999/-99999999999/1990", junho, msg_sucesso},
      {"2500", "0", "10/04/1980", datas{15, 6, INT_MAX, ""}, msg_sucesso},
      {"2500", "0", "10/04/1980", datas{15, 6, INT_MIN, ""}, msg_idade},
  };
  conferir_regras(casos);
  // The expiry year of the last accepted case saturates too.
  reiniciar();
  // Two years added to INT_MAX would overflow, so the expiry has to stay at INT_MAX.
  hoje = datas{15, 6, INT_MAX, ""};
  ASSERT_EQ(cadastrar(candidato{}), msg_sucesso);
  EXPECT_EQ(registro[0].vencimento.ano, INT_MAX);
}

TEST_F(Cadastro, DadosInvalidosDepoisDeLerOBlocoInteiro) {
  struct caso {
    const char* nome;
    int linha;  // 0-based field line replaced
    const char* texto;
    bool cortar_depois;  // the script ends right after that line
    std::string_view mensagem;
  };
  // Each slash of the birth date must come right after its number, so a space before it is refused
  // like a hyphen. In the last case the end of the script wins over the bad income, because a
  // wrong field does not stop the reading.
  const std::vector<caso> casos = {
      {"renda sem numero", 3, "abc", false, msg_dados},
      {"renda com sinal so", 3, "-", false, msg_dados},
      {"despesas sem numero", 7, "x", false, msg_dados},
      {"dia sem numero", 8, "quinto", false, msg_dados},
      {"nascimento com hifens", 2, "15-06-1990", false, msg_dados},
      {"nascimento com uma barra", 2, "15/06-1990", false, msg_dados},
      {"nascimento com espaco antes da barra", 2, "15 /06/1990", false, msg_dados},
      // The rest of the block is still read: the script ends inside it.
      {"renda sem numero e fim do arquivo", 3, "abc", true, msg_fim},
  };
  for (const caso& c : casos) {
    reiniciar();
    // Refused before any rule: the CPF is blocked as well.
    bloqueados.anexar("12345678901");
    std::vector<std::string> linhas = candidato{}.linhas();
    linhas[static_cast<std::size_t>(c.linha)] = c.texto;
    if (c.cortar_depois) linhas.resize(static_cast<std::size_t>(c.linha) + 1);
    std::string script;
    for (const std::string& l : linhas) script += l + "\n";
    EXPECT_EQ(cadastrar(script), c.mensagem) << c.nome;
    EXPECT_NADA_MUDOU(0u, c.nome);
  }
}

TEST_F(Cadastro, FimDoArquivoDentroDoBloco) {
  const std::vector<std::string> linhas = candidato{}.linhas();
  // Runs from an empty script to one of eight whole lines, the payment day missing. The world is
  // not renewed between the cuts, so anything a refusal left behind would also fail the later
  // ones.
  for (std::size_t lidas = 0; lidas < linhas.size(); ++lidas) {
    std::string script;
    for (std::size_t i = 0; i < lidas; ++i) script += linhas[i] + "\n";
    EXPECT_EQ(cadastrar(script), msg_fim) << lidas << " linhas";
    EXPECT_NADA_MUDOU(0u, std::to_string(lidas) + " linhas");
  }
  // The last line without its line feed is whole: the block is complete.
  std::string sem_lf = candidato{}.bloco();
  sem_lf.pop_back();
  EXPECT_EQ(cadastrar(sem_lf), msg_sucesso);
}

TEST_F(Cadastro, LinhaDeTextoLongaGuardaOComecoEDescartaOResto) {
  struct caso {
    int linha;
    std::size_t comprimento;
    std::size_t guardado;
  };
  // Each field is tried at its limit, one character over it and far over it: 98 for the name and
  // e-mail, 198 for the address, 18 for the telephone.
  const std::vector<caso> casos = {
      {0, 98, 98}, {0, 99, 98}, {0, 400, 98}, {4, 198, 198}, {4, 199, 198}, {4, 1000, 198},
      {5, 18, 18}, {5, 19, 18}, {5, 60, 18},  {6, 98, 98},   {6, 99, 98},   {6, 250, 98},
  };
  for (const caso& c : casos) {
    reiniciar();
    candidato dados;
    std::string longo;
    // The letters run from a to z and start again, so a text kept from the wrong place differs
    // from the expected one; a single repeated letter would not show it.
    for (std::size_t i = 0; i < c.comprimento; ++i) longo += static_cast<char>('a' + i % 26);
    std::string* campo = c.linha == 0   ? &dados.nome
                         : c.linha == 4 ? &dados.endereco
                         : c.linha == 5 ? &dados.telefone
                                        : &dados.email;
    // Copied before the long text is put in, so that it still holds the normal value of every
    // field.
    const candidato padrao = dados;
    *campo = longo;
    const std::string quem = std::to_string(c.linha) + ":" + std::to_string(c.comprimento);
    ASSERT_EQ(cadastrar(dados), msg_sucesso) << quem;
    const clientes& novo = registro[0];
    const std::string_view esperado = std::string_view(longo).substr(0, c.guardado);
    EXPECT_EQ(novo.nome, c.linha == 0 ? esperado : padrao.nome) << quem;
    EXPECT_STREQ(novo.cpf, "12345678901") << quem;
    EXPECT_EQ(novo.endereco, c.linha == 4 ? esperado : padrao.endereco) << quem;
    EXPECT_EQ(novo.telefone, c.linha == 5 ? esperado : padrao.telefone) << quem;
    EXPECT_EQ(novo.email, c.linha == 6 ? esperado : padrao.email) << quem;
    // The expenses and the day come after the long line. They are right only if its rest was
    // dropped and not read as the next field.
    EXPECT_EQ(novo.despesas, 300.0f) << quem;
    EXPECT_EQ(novo.dia_pagamento, 5) << quem;
  }
}

TEST_F(Cadastro, CpfCurtoGuardaOTextoAteOLf) {
  bloqueados.anexar("1234");
  candidato c;
  c.cpf = "1234";
  // With its line feed the CPF matches neither the blocked entry nor itself.
  ASSERT_EQ(cadastrar(c), msg_sucesso);
  // The same applicant is accepted twice: the search compares the CPF with its line feed, while
  // the stored one has none.
  ASSERT_EQ(cadastrar(c), msg_sucesso);
  EXPECT_EQ(registro.tamanho(), 2u);
  // The line feed is not stored, and the file name below does not have it either.
  EXPECT_STREQ(registro[0].cpf, "1234");
  EXPECT_TRUE(m->existe("1234.txt"));
}

TEST_F(Cadastro, EnderecoVazioPorNulo) {
  candidato c;
  // The length is given because a plain literal would end at the null. The line holds "Rua" after
  // it, yet the address counts as empty, since the text ends at the null.
  c.endereco = std::string("\0Rua", 4);
  EXPECT_EQ(cadastrar(c), msg_endereco);
  EXPECT_NADA_MUDOU(0u, "nulo no endereco");
}

// A statement file that cannot be had refuses the registration before
// anything changes: no record, and the directory as it was.
TEST_F(Cadastro, ArquivoDeFaturaNaoCriado) {
  struct caso {
    const char* nome;
    std::function<void(apoio::mundo&)> preparar;
    const char* relatado;  // the file the standard error names
    int erro;              // and its reason
  };
  const std::vector<caso> casos = {
      {"diretorio com o nome", [](apoio::mundo& w) { w.criar_diretorio("12345678901.txt"); },
       "12345678901.txt", EISDIR},
      {"link simbolico com o nome",
       [](apoio::mundo& w) {
         // The target exists and could be written, so the refusal is due to the link itself and
         // not to a missing file.
         w.criar("outro.txt", "");
         w.criar_link("12345678901.txt", "outro.txt");
       },
       "12345678901.txt", ELOOP},
      {"arquivo sem permissao de escrita",
       [](apoio::mundo& w) { w.criar("12345678901.txt", "antiga\n", 0444); }, "12345678901.txt",
       EACCES},
      {"pasta onde nao se cria",
       [](apoio::mundo& w) { w.fs().mudar_bits(apoio::pasta_de_trabalho, 0555); },
       "12345678901.txt", EACCES},
      {"anterior ja existe",
       [](apoio::mundo& w) {
         w.criar("12345678901.txt", "antiga\n");
         // The old statement would be set aside under this name. As it is taken, the registration
         // is refused and both files keep their bytes.
         w.criar("12345678901.txt.anterior", "de outra vez\n");
       },
       "12345678901.txt.anterior", EEXIST},
      {"link fisico a um arquivo da execucao",
       [](apoio::mundo& w) {
         w.criar("arquivo_clientes.txt", "");
         std::string lido;
         // The file is first read through the environment, which makes it one of the run's files.
         // The statement name is then linked to it, and emptying that statement would empty the
         // client file.
         ASSERT_TRUE(w.amb().ler_arquivo("arquivo_clientes.txt", lido).ok());
         w.fs().criar_link_fisico(apoio::mundo::caminho("12345678901.txt"),
                                  apoio::mundo::caminho("arquivo_clientes.txt"));
       },
       "12345678901.txt", EBUSY},
      {"estado do nome falha",
       [](apoio::mundo& w) { w.falhar(chamada::tipo::estado_link, "12345678901.txt", EIO); },
       "12345678901.txt", EIO},
  };
  for (const caso& c : casos) {
    reiniciar();
    // One other client is there from the start, so the size of 1 checked below means that the
    // applicant was not added.
    ja_cliente("99999999999");
    c.preparar(*m);
    // Listed after the preparation, so the files it made belong to the expected state.
    const auto arquivos = m->arquivos();
    EXPECT_EQ(cadastrar(candidato{}), msg_fatura) << c.nome;
    EXPECT_EQ(registro.tamanho(), 1u) << c.nome;
    EXPECT_EQ(buscar_cliente(registro, "12345678901"), desfecho_cadastro::aceito) << c.nome;
    // The injected failure is lifted before the directory is listed again for the comparison.
    m->nao_falhar();
    EXPECT_EQ(m->arquivos(), arquivos) << c.nome;
    // The whole text is compared: one line with the program, the file and the reason, and nothing
    // after it.
    EXPECT_EQ(m->diagnostico(), std::string("crediario: ") + c.relatado + ": " +
                                    apoio::mensagens::motivo(c.erro) + "\n")
        << c.nome;
  }
}

// A file that could be had but fails only when the pass creates it is no
// refusal: the registration stands, the pass fails, and the run can only be
// undone, which leaves nothing of it.
TEST_F(Cadastro, ArquivoQueFalhaNaPassagemFalhaAExecucao) {
  struct caso {
    const char* nome;
    chamada::tipo t;
    int erro;
  };
  const std::vector<caso> casos = {
      {"abrir sem espaco", chamada::tipo::abrir, ENOSPC},
      {"fechar com erro de E/S", chamada::tipo::fechar, EIO},
  };
  for (const caso& c : casos) {
    reiniciar();
    // The failure is set on the world that reiniciar() has just made; set earlier, it would be
    // lost with the old one.
    m->falhar(c.t, "12345678901.txt", c.erro);
    // The pass is left out here because cadastrar() expects it to succeed. The registration itself
    // does not meet the failure.
    EXPECT_EQ(cadastrar(candidato{}, false), msg_sucesso) << c.nome;
    EXPECT_EQ(registro.tamanho(), 1u) << c.nome;
    const Status s = m->amb().faturas().descarregar();
    EXPECT_FALSE(s.ok()) << c.nome;
    EXPECT_EQ(s.erro, c.erro) << c.nome;
    // The environment remembers the failure of the pass, and the commit below is refused although
    // nothing new goes wrong in between.
    EXPECT_EQ(m->amb().falha_das_faturas().erro, c.erro) << c.nome;
    // Starts as true, so that the check below proves that the refused commit set it to false.
    bool confirmado = true;
    EXPECT_FALSE(m->amb().confirmar(confirmado).ok()) << c.nome;
    EXPECT_FALSE(confirmado) << c.nome;
    // Lifted so that undoing meets no injected failure of its own.
    m->nao_falhar();
    ASSERT_TRUE(m->amb().desfazer().ok()) << c.nome;
    // The world began without files, so a complete undo leaves an empty directory, with no
    // statement and no copy set aside.
    EXPECT_EQ(m->arquivos(), (std::map<std::string, std::string>{})) << c.nome;
  }
}

}  // namespace
}  // namespace crediario
