// The master-file loaders and writers: what a file loads into, what the
// writers make of it once the run commits, and which files are refused, with
// the line reported; and the statement file a client's CPF names.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "apoio/mundo.hpp"
#include "files/Imprimir_em_arquivos.hpp"
#include "files/LE_lojas.hpp"
#include "files/LE_pcf.hpp"
#include "files/Le_clientes.hpp"
#include "platform/saida.hpp"
#include "records/fichas.hpp"

namespace crediario {
namespace {

using apoio::mundo;

using linhas = std::vector<std::string>;

// Every line followed by a line feed.
std::string texto_de(const linhas& l) {
  // Reproduces the master files' layout, one value per line and each line closed by a line feed,
  // so that the line number of a value is its index in the list plus one.
  std::string t;
  for (const std::string& s : l) t += s + "\n";
  return t;
}

// Drops one final line feed and no more, giving a file whose last line is not closed. Empty text
// is returned as it came, since back() on an empty string is undefined.
std::string sem_ultimo_lf(std::string t) {
  if (!t.empty() && t.back() == '\n') t.pop_back();
  return t;
}

// The twelve lines of a client record, in the order the loader reads them. The tests address them
// by index: 0 is the name, 1 the CPF, 2 the birth date, 3 the income, 4 the address, 5 the phone,
// 6 the e-mail, 7 the expenses, 8 the payment day, 9 the card, 10 and 11 the two dates. Inserting
// a line would shift every index and every expected line number in the tables below.
linhas ana() {
  return {"Ana Souza", "12345678901", "5/3/1980", "2000.00",    "Rua das Flores 10", "3333-4444",
          "ana@x.com", "350.50",      "10",       "1234567890", "1/2/2020",          "1/2/2022"};
}

// A second record whose expenses exceed its income, so that its derived limit is negative. Placed
// after ana() its lines are numbered from 13 to 24.
linhas bia() {
  return {"Bia Lima",  "98765432100", "7/8/1990", "800.00",     "Av. Central 5", "9999-0000",
          "bia@y.com", "1000.50",     "25",       "0987654321", "3/4/2021",      "3/4/2023"};
}

// Takes the list by value and returns the changed copy, so calls nest to change several lines:
// com(com(ana(), 3, "2e3"), 7, "+350.5") changes income and expenses. The index starts at 0 and is
// not checked, so it must be below the list's size.
linhas com(linhas l, std::size_t indice, std::string valor) {
  l[indice] = std::move(valor);
  return l;
}

// Joins records into one file's lines. The first list is a copy, so neither argument's source
// changes, and mais(ana(), ana()) gives the same record twice.
linhas mais(linhas a, const linhas& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string data_de(const data_civil& d) {
  std::string s;
  anexar_data(s, d.dia, d.mes, d.ano);
  return s;
}

// A client in one line: its fields separated by '|', the limit last.
std::string resumo(const clientes& c) {
  // Goes through the same fields as the file's lines, but from the loaded record, with amounts and
  // dates formatted anew. A difference in spelling that loads to the same value, such as
  // 05/03/1980 for 5/3/1980, therefore gives the same summary.
  std::string s;
  auto campo = [&](std::string_view t) {
    s.append(t);
    s += '|';
  };
  campo(c.nome);
  campo(c.chave());
  campo(data_de(c.nascimento));
  campo(formatar_valor(c.renda_mensal));
  campo(c.endereco);
  campo(c.telefone);
  campo(c.email);
  campo(formatar_valor(c.despesas));
  campo(formatar_int(c.dia_pagamento));
  campo(c.num_cartao);
  campo(data_de(c.adesao));
  campo(data_de(c.vencimento));
  // The limit has no line in the file, so it is added here to let the loading tests check the
  // derived value too. It carries no closing '|'.
  return s + formatar_int(c.limite_credito);
}

// The limit fits six tenths of income less expenses, cut to a whole number: (2000.00 - 350.50) *
// 0.6 = 989.7, which gives 989.
const std::string resumo_ana =
    "Ana Souza|12345678901|5/3/1980|2000.00|Rua das Flores 10|3333-4444|ana@x.com|350.50|10|"
    "1234567890|1/2/2020|1/2/2022|989";
// Here (800.00 - 1000.50) * 0.6 = -120.3 gives -120: the cut goes toward zero, not down to -121.
const std::string resumo_bia =
    "Bia Lima|98765432100|7/8/1990|800.00|Av. Central 5|9999-0000|bia@y.com|1000.50|25|"
    "0987654321|3/4/2021|3/4/2023|-120";

// Saves as a run does: the directory's lock, the journal, what `gravar`
// writes, the commit. The first failure is returned; a save that failed is
// undone.
Status salvar(mundo& m, const std::function<Status(Ambiente&)>& gravar) {
  // The order matters: the lock comes before the journal, and the journal before the first write,
  // so that there is something to undo from. A failure in either of the first two steps returns at
  // once, before `gravar` has run.
  Ambiente& amb = m.amb();
  if (Status s = amb.travar(); !s.ok()) return s;
  if (Status s = amb.iniciar_transacao(); !s.ok()) return s;
  Status s = gravar(amb);
  // Set by the commit itself, because a commit can report a failure after the point where the new
  // files already count. Undoing then would take back a save that stands, so the undo below runs
  // only while this is false.
  bool confirmado = false;
  if (s.ok()) s = amb.confirmar(confirmado);
  // The undo's own status is dropped on purpose: the caller gets the failure that caused it, not
  // one that came later.
  if (!s.ok() && !confirmado) (void)amb.desfazer();
  return s;
}

// A client file loaded; the text stays alive as long as the registry that
// holds views into it.
struct clientes_carregados {
  // The load runs in the constructor and its outcome is kept in `falha`, so a test can look at a
  // refused file without the constructor having to fail.
  explicit clientes_carregados(std::string texto)
      : arquivo(std::make_unique<Entrada>(std::move(texto))),
        falha(encadear_clientes(*arquivo, registro)) {}

  std::vector<std::string> resumos() {
    std::vector<std::string> v;
    // Goes by para_cada and not by index, so the summaries come in the registry's own order.
    registro.para_cada([&](id_cliente, const clientes& c) { v.push_back(resumo(c)); });
    return v;
  }
  std::string gravado() {
    // Each call saves into a new world with no earlier client file, so what comes back can only be
    // what this save wrote. EXPECT is used since the function returns a value, and a fatal ASSERT
    // works only in functions returning void.
    mundo m;
    EXPECT_TRUE(salvar(m, [&](Ambiente& amb) { return imprimir_clientes(amb, registro); }).ok());
    return m.conteudo("arquivo_clientes.txt");
  }

  // Held by pointer so that the text keeps its address even if this struct is moved. Declared
  // before the registry, it is also destroyed after it.
  std::unique_ptr<Entrada> arquivo;
  registro_clientes registro;
  // Must stay the last member: members are initialized in declaration order, and the call that
  // fills this one uses both the text and the registry. Empty means that the file was accepted.
  std::optional<falha_leitura> falha;
};

std::string repetido(char c, std::size_t n) {
  return std::string(n, c);
}

TEST(ClientesCarregados, ArquivosAceitos) {
  struct caso {
    const char* nome;
    std::string texto;
    std::vector<std::string> esperado;
  };
  // The longest texts a client file may hold. The table of refused files uses one character more
  // for each: 99, 199, 19 and 99.
  const std::string nome98 = repetido('n', 98), endereco198 = repetido('e', 198),
                    telefone18 = repetido('9', 18), email98 = repetido('m', 98);
  // Each case pairs a file with the summaries it must load into. A file of blanks only holds no
  // record, and a blank tail after the last record is ignored. A repeated CPF is not merged or
  // refused here. An empty text line is a value where the line before it is also text, as with the
  // phone and the e-mail, which follow the address.
  const std::vector<caso> casos = {
      {"vazio", "", {}},
      {"so brancos e quebras", "\n \t\n\n", {}},
      {"um registro", texto_de(ana()), {resumo_ana}},
      {"sem o ultimo lf", sem_ultimo_lf(texto_de(ana())), {resumo_ana}},
      {"linhas em branco depois do ultimo", texto_de(ana()) + "\n\n \t \n\n", {resumo_ana}},
      {"dois registros em ordem", texto_de(mais(ana(), bia())), {resumo_ana, resumo_bia}},
      {"crlf",
       "Ana Souza\r\n12345678901\r\n5/3/1980\r\n2000.00\r\nRua das Flores 10\r\n"
       "3333-4444\r\nana@x.com\r\n350.50\r\n10\r\n1234567890\r\n1/2/2020\r\n1/2/2022\r\n",
       {resumo_ana}},
      {"datas com zeros a esquerda",
       texto_de(com(com(com(ana(), 2, "05/03/1980"), 10, "01/02/2020"), 11, "001/02/02022")),
       {resumo_ana}},
      {"numeros em qualquer forma decimal",
       texto_de(com(com(ana(), 3, "2e3"), 7, "+350.5")),
       {resumo_ana}},
      {"cpf repetido carrega os dois",
       texto_de(mais(ana(), com(bia(), 1, "12345678901"))),
       {resumo_ana,
        "Bia Lima|12345678901|7/8/1990|800.00|Av. Central 5|9999-0000|bia@y.com|1000.50|25|"
        "0987654321|3/4/2021|3/4/2023|-120"}},
      {"textos vazios depois de textos",
       texto_de(com(com(ana(), 5, ""), 6, "")),
       {"Ana Souza|12345678901|5/3/1980|2000.00|Rua das Flores 10|||350.50|10|1234567890|"
        "1/2/2020|1/2/2022|989"}},
      {"primeiro nome e cpf vazios",
       texto_de(com(com(ana(), 0, ""), 1, "")),
       {"||5/3/1980|2000.00|Rua das Flores 10|3333-4444|ana@x.com|350.50|10|1234567890|"
        "1/2/2020|1/2/2022|989"}},
      // Leading blanks are swallowed by the number read before endereco,
      // num_cartao and every nome but the first; other lines keep theirs.
      {"brancos iniciais",
       texto_de(
           mais(com(com(com(com(ana(), 0, "  Ana"), 4, " \t Rua"), 5, "  33"), 9, "   1234567890"),
                com(bia(), 0, "\t  Bia"))),
       {"  Ana|12345678901|5/3/1980|2000.00|Rua|  33|ana@x.com|350.50|10|1234567890|"
        "1/2/2020|1/2/2022|989",
        "Bia|98765432100|7/8/1990|800.00|Av. Central 5|9999-0000|bia@y.com|1000.50|25|"
        "0987654321|3/4/2021|3/4/2023|-120"}},
      {"textos no maximo",
       texto_de(com(com(com(com(ana(), 0, nome98), 4, endereco198), 5, telefone18), 6, email98)),
       {nome98 + "|12345678901|5/3/1980|2000.00|" + endereco198 + "|" + telefone18 + "|" + email98 +
        "|350.50|10|1234567890|1/2/2020|1/2/2022|989"}},
      {"segundo nome no maximo depois dos brancos",
       texto_de(mais(ana(), com(bia(), 0, "   " + nome98))),
       {resumo_ana, nome98 + "|98765432100|7/8/1990|800.00|Av. Central 5|9999-0000|bia@y.com|"
                             "1000.50|25|0987654321|3/4/2021|3/4/2023|-120"}},
      {"cartao mais curto",
       texto_de(com(ana(), 9, "12345")),
       {"Ana Souza|12345678901|5/3/1980|2000.00|Rua das Flores 10|3333-4444|ana@x.com|350.50|"
        "10|12345|1/2/2020|1/2/2022|989"}},
  };
  for (const caso& c : casos) {
    clientes_carregados carga(c.texto);
    // The message reads the failure's line only when the expectation fails, since gtest evaluates
    // what is streamed only then. That is what makes it valid to dereference an optional that is
    // normally empty here.
    EXPECT_FALSE(carga.falha) << c.nome << ": linha " << carga.falha->linha;
    EXPECT_EQ(carga.resumos(), c.esperado) << c.nome;
  }
}

TEST(ClientesCarregados, ArquivosRecusadosDizemALinha) {
  struct caso {
    std::string nome;
    std::string texto;
    std::size_t linha;
  };
  std::vector<caso> casos = {
      {"renda sem numero", texto_de(com(ana(), 3, "abc")), 4},
      {"renda so com sinal", texto_de(com(ana(), 3, "-")), 4},
      {"despesas sem numero", texto_de(com(ana(), 7, "R$ 10")), 8},
      {"dia sem numero", texto_de(com(ana(), 8, "dez")), 9},
      // An empty number line is white space: the scan goes on to the next line.
      {"nascimento vazio", texto_de(com(ana(), 2, "")), 4},
      {"nascimento com tracos", texto_de(com(ana(), 2, "05-03-1980")), 3},
      {"nascimento com uma barra", texto_de(com(ana(), 2, "5/3")), 3},
      {"adesao com pontos", texto_de(com(ana(), 10, "1.2.2020")), 11},
      {"vencimento com uma barra no fim do arquivo", texto_de(com(ana(), 11, "1/2")), 12},
      {"nome longo", texto_de(com(ana(), 0, repetido('n', 99))), 1},
      {"cpf longo", texto_de(com(ana(), 1, "123456789012")), 2},
      {"endereco longo", texto_de(com(ana(), 4, repetido('e', 199))), 5},
      {"telefone longo", texto_de(com(ana(), 5, repetido('9', 19))), 6},
      {"email longo", texto_de(com(ana(), 6, repetido('m', 99))), 7},
      {"cartao longo", texto_de(com(ana(), 9, "12345678901")), 10},
      {"cartao colado na data", texto_de(com(ana(), 9, "12345678901/2/2020")), 10},
      {"segundo nome longo", texto_de(mais(ana(), com(bia(), 0, repetido('n', 99)))), 13},
      {"cpf com barra", texto_de(com(ana(), 1, "123/4567890")), 2},
      // A value that begins with a NUL is empty, and after a number line an
      // empty line cannot be written back.
      {"endereco que comeca com nulo", texto_de(com(ana(), 4, std::string("\0Rua", 4))), 5},
      {"cartao que comeca com nulo",
       texto_de(com(ana(), 9,
                    std::string("\0"
                                "123",
                                4))),
       10},
      {"segundo nome que comeca com nulo",
       texto_de(mais(ana(), com(bia(), 0, std::string("\0Bia", 4)))), 13},
      {"cpf que nomeia um arquivo da execucao", texto_de(com(ana(), 1, "arquivo_pcf")), 2},
      {"cpf que sai do diretorio", texto_de(com(ana(), 1, "../../etc/x")), 2},
      {"segundo cpf com barra", texto_de(mais(ana(), com(bia(), 1, "/tmp/x"))), 14},
      {"caractere depois do ultimo registro", texto_de(ana()) + "x\n", 14},
      {"segundo registro cortado", texto_de(ana()) + texto_de({"Bia", "987", "7/8/1990"}), 16},
  };
  // A record cut short after each of its lines, with and without the last
  // line feed: the read of the missing line fails.
  const linhas inteiro = ana();
  for (std::size_t k = 1; k < inteiro.size(); ++k) {
    linhas parte(inteiro.begin(), inteiro.begin() + static_cast<std::ptrdiff_t>(k));
    casos.push_back({"cortado depois da linha " + std::to_string(k), texto_de(parte), k + 1});
    // The line reported is the same with the last line feed and without it: an unclosed last line
    // still counts as a full line.
    casos.push_back({"cortado sem lf depois da linha " + std::to_string(k),
                     sem_ultimo_lf(texto_de(parte)), k + 1});
  }
  for (const caso& c : casos) {
    clientes_carregados carga(c.texto);
    // Fatal, because the next line dereferences the failure. A file wrongly accepted stops the
    // test here.
    ASSERT_TRUE(carga.falha) << c.nome;
    EXPECT_EQ(carga.falha->linha, c.linha) << c.nome;
  }
}

TEST(ClientesCarregados, LimiteDerivadoEmDuplaPrecisaoTruncadoESaturado) {
  struct caso {
    const char* renda;
    const char* despesas;
    int limite;
  };
  // The expected values fit six tenths of income less expenses, worked in double. For 1000.10 and
  // 0.10 the nearest floats differ by about 999.99998, which gives 599.99998 and so 599;
  // subtracting in float would round to 1000 and give 600. 1e12 gives 6e11, beyond an int, and is
  // held at INT_MAX, with INT_MIN on the other side. -0.5 gives -0.3, cut to 0.
  const std::vector<caso> casos = {
      {"2000.00", "350.50", 989}, {"800.00", "1000.50", -120}, {"1000.10", "0.10", 599},
      {"1666.666", "0", 999},     {"1666.67", "0", 1000},      {"1e12", "0", INT_MAX},
      {"0", "1e12", INT_MIN},     {"3.4e38", "0", INT_MAX},    {"-0.5", "0", 0},
  };
  for (const caso& c : casos) {
    clientes_carregados carga(texto_de(com(com(ana(), 3, c.renda), 7, c.despesas)));
    ASSERT_FALSE(carga.falha) << c.renda;
    // Ids count from 0 in loading order, so the only record of the file has id 0.
    EXPECT_EQ(carga.registro[0].limite_credito, c.limite) << c.renda << " - " << c.despesas;
  }
}

TEST(ClientesCarregados, CarregaSemAgendaMesmoQueAGravacaoTivesse) {
  clientes_carregados carga(texto_de(mais(ana(), bia())));
  // Instalments are put straight into the loaded records, as the file has no line for them. The
  // text saved must then equal the text loaded, which shows that the writer leaves the schedule
  // out.
  carga.registro[0].pagar_meses.anexar(340.00f);
  carga.registro[0].pagar_meses.anexar(320.23f);
  carga.registro[1].pagar_meses.anexar(99.99f);
  const std::string gravado = carga.gravado();
  EXPECT_EQ(gravado, texto_de(mais(ana(), bia())));

  clientes_carregados de_novo(gravado);
  // The saved text is loaded again to show that a schedule is not rebuilt from anything the file
  // holds.
  de_novo.registro.para_cada(
      [&](id_cliente id, const clientes& c) { EXPECT_TRUE(c.pagar_meses.vazia()) << id; });
}

TEST(ClientesGravados, NormalizaOQueOArquivoTraziaEOResultadoEPontoFixo) {
  struct caso {
    const char* nome;
    std::string entrada;
    std::string gravado;
  };
  // Pairs what was loaded with the text a save must make of it. Amounts get two decimals, so
  // 1234.567 becomes 1234.57 and 0.004 becomes 0.00. Numbers of a date lose zeros and a plus sign
  // but keep a minus: +01/-02/02022 becomes 1/-2/2022, as no calendar check is made on loading.
  // Leading blanks stay in the first name and are lost in the address, the card and the second
  // name, where the number read before them takes them.
  const std::vector<caso> casos = {
      {"valores arredondados a dois decimais", texto_de(com(com(ana(), 3, "1234.567"), 7, "0.004")),
       texto_de(com(com(ana(), 3, "1234.57"), 7, "0.00"))},
      {"datas sem zeros a esquerda",
       texto_de(com(com(com(ana(), 2, "05/03/1980"), 10, "01/02/2020"), 11, "+01/-02/02022")),
       texto_de(com(com(com(ana(), 2, "5/3/1980"), 10, "1/2/2020"), 11, "1/-2/2022"))},
      {"dia em qualquer forma", texto_de(com(ana(), 8, "+007")), texto_de(com(ana(), 8, "7"))},
      {"brancos perdidos onde a leitura os engole",
       texto_de(mais(com(com(com(ana(), 0, " Ana"), 4, "  Rua"), 9, " 123"),
                     com(com(bia(), 0, "  Bia"), 6, "  bia@y.com"))),
       texto_de(mais(com(com(com(ana(), 0, " Ana"), 4, "Rua"), 9, "123"),
                     com(com(bia(), 0, "Bia"), 6, "  bia@y.com")))},
      {"texto e argumento, nunca formato", texto_de(com(ana(), 0, "100% %s %d %n")),
       texto_de(com(ana(), 0, "100% %s %d %n"))},
      {"cpf repetido gravado duas vezes", texto_de(mais(ana(), ana())),
       texto_de(mais(ana(), ana()))},
      {"sem registro", "\n\n", ""},
      {"sem o ultimo lf", sem_ultimo_lf(texto_de(ana())), texto_de(ana())},
  };
  for (const caso& c : casos) {
    clientes_carregados carga(c.entrada);
    ASSERT_FALSE(carga.falha) << c.nome;
    const std::string gravado = carga.gravado();
    EXPECT_EQ(gravado, c.gravado) << c.nome;
    // Loads the normalized text and saves it once more. Equality here means one save is enough to
    // settle a file, so repeated runs do not keep changing it.
    clientes_carregados releitura(gravado);
    EXPECT_EQ(releitura.gravado(), gravado) << c.nome;
  }
}

TEST(ClientesGravados, LimiteRederivadoDoValorArredondado) {
  // The amount is kept in memory as read: 1666.666 * 0.6 = 999.9996, cut to 999.
  clientes_carregados primeira(texto_de(com(com(ana(), 3, "1666.666"), 7, "0")));
  EXPECT_EQ(primeira.registro[0].limite_credito, 999);
  const std::string gravado = primeira.gravado();
  EXPECT_EQ(gravado, texto_de(com(com(ana(), 3, "1666.67"), 7, "0.00")));
  clientes_carregados segunda(gravado);
  // The file now says 1666.67, and 1666.67 * 0.6 = 1000.002 gives 1000. A limit can thus move by
  // one across a save and a load, because it is worked out on each load from the rounded income
  // and not stored.
  EXPECT_EQ(segunda.registro[0].limite_credito, 1000);
}

// The values of a record, field by field as the record's description lists
// them, each as "name=value" with nothing lost: texts quoted, amounts in
// hexadecimal (a sign and every bit of the float), dates by their numbers.
template <class R, std::size_t N>
std::vector<std::string> campos_do_registro(const campo_de<R> (&ficha)[N], const R& r) {
  std::vector<std::string> v;
  // Follows the description's order, so entry k of the result belongs to field k of the
  // description. The tests rely on this when they look up lidos[k].
  for (const campo_de<R>& f : ficha) {
    // The callback is generic: it receives the member with its own type, and the branches below
    // are chosen at compile time. A new kind of field that is neither float, int nor date must
    // convert to a string_view, or this stops compiling.
    com_membro(f, r, [&](const campo_de<R>&, const auto& valor) {
      using T = std::remove_cvref_t<decltype(valor)>;
      std::string s = std::string(f.declaracao.nome) + "=";
      if constexpr (std::is_same_v<T, float>) {
        char hex[64];
        // A float widens to double without loss, so two amounts print alike only if they are the
        // same float. It also tells -0 from 0, which a comparison with == would not.
        std::snprintf(hex, sizeof hex, "%a", static_cast<double>(valor));
        s += hex;
      } else if constexpr (std::is_same_v<T, int>) {
        s += std::to_string(valor);
      } else if constexpr (std::is_same_v<T, data_civil>) {
        // Written from the raw numbers and not through anexar_data, so that the check does not
        // lean on the formatting the writer's output is being tested for.
        s += std::to_string(valor.dia) + "/" + std::to_string(valor.mes) + "/" +
             std::to_string(valor.ano);
      } else {
        // The quotes make an empty text and blanks at either end visible in a failure message.
        s += "\"" + std::string(std::string_view(valor)) + "\"";
      }
      v.push_back(std::move(s));
    });
  }
  return v;
}

// The lines a field of a master file's record may hold at the limits of its
// kind: the longest text, an empty one where the line can be empty (not
// after a number line, whose read swallows a blank line), blanks and format
// characters kept; zero of either sign, the cents, the largest amounts a
// float holds; the extremes of an int, in a day and in each number of a date.
template <class R>
std::vector<std::string> limites_do_campo(const campo_de<R>& f, bool pode_ser_vazio) {
  switch (f.declaracao.tipo) {
    case tipo_campo::decimal:
      // Some of these have no exact float: 16777217 is 2^24 + 1 and loads as 16777216. They are
      // valid inputs all the same, since the test compares the values of the first load with those
      // of the second, not with this text.
      return {"0.00",       "-0.00",       "0.01",   "-0.01",  "999999.99",
              "1000000.01", "16777217.00", "3.4e38", "-3.4e38"};
    case tipo_campo::inteiro:
      return {"2147483647", "-2147483648", "0", "1", "31"};
    case tipo_campo::data:
      // Extremes of int in every position, and dates such as 0/0/0 that no calendar has: the
      // loader must take them and the writer give them back.
      return {"2147483647/2147483647/2147483647", "-2147483648/-2147483648/-2147483648",
              "29/2/2000", "0/0/0"};
    // Kept apart from the other texts because the loader refuses a CPF that could not serve as a
    // file name, such as one with a slash. The empty value needs no condition, as the CPF's line
    // follows the name, which is text.
    case tipo_campo::cpf:
      // A CPF names its statement file: digits only.
      return {std::string(f.maior_no_arquivo, '7'), "1", ""};
    default: {
      // The first value is exactly as long as the field allows. The second mixes a tab, a format
      // sequence, a backslash, a quote and a final blank, which must come back untouched.
      std::vector<std::string> v = {std::string(f.maior_no_arquivo, 'x'), "a\t%d\\\" ", "1"};
      if (pode_ser_vazio) v.emplace_back();
      return v;
    }
  }
}

// Load, write, load: every field of the client record at its limits, in the
// first record of a file and in a later one, reads back as it was loaded,
// and the second write is the first one again.
TEST(ClientesGravados, CadaCampoNosLimitesVoltaComoFoiCarregado) {
  for (std::size_t k = 0; k < std::size(ficha_cliente); ++k) {
    const campo_de<clientes>& f = ficha_cliente[k];
    for (const bool segundo : {false, true}) {
      // The field on the line just before this one. For the first field that is the last field of
      // the previous record, so the index wraps round to the end.
      const std::size_t antes = k > 0 ? k - 1 : std::size(ficha_cliente) - 1;
      // The first line of the file has nothing before it, so an empty name is tried there but not
      // in a second record, where the date closing the first would swallow it. The address, k = 4,
      // follows the income and is not tried empty in either position.
      const bool apos_numero = (k > 0 || segundo) && e_numero(ficha_cliente[antes].declaracao.tipo);
      for (const std::string& valor : limites_do_campo(f, !apos_numero)) {
        const std::string caso = std::string(f.declaracao.nome) + " = \"" + valor + "\"" +
                                 (segundo ? " no segundo registro" : "");
        linhas registro = com(ana(), k, valor);
        // In the second position the record under test follows bia(), so its id is 1 and not 0.
        clientes_carregados primeira(texto_de(segundo ? mais(bia(), registro) : registro));
        ASSERT_FALSE(primeira.falha) << caso << ": " << primeira.falha->mensagem;
        const id_cliente id = segundo ? 1 : 0;
        const std::vector<std::string> lidos =
            campos_do_registro(ficha_cliente, primeira.registro[id]);
        // Only texts can be compared with the line as given. A number may be spelled in several
        // ways, and campos_do_registro shows its value and not its spelling, so for numbers the
        // check is the second load.
        if (!e_numero(f.declaracao.tipo)) {
          EXPECT_EQ(lidos[k], std::string(f.declaracao.nome) + "=\"" + valor + "\"") << caso;
        }
        const std::string gravado = primeira.gravado();
        clientes_carregados segunda(gravado);
        ASSERT_FALSE(segunda.falha) << caso << ": " << segunda.falha->mensagem;
        EXPECT_EQ(campos_do_registro(ficha_cliente, segunda.registro[id]), lidos) << caso;
        // Compared on its own because the limit is derived and has no line among the record's
        // fields.
        EXPECT_EQ(segunda.registro[id].limite_credito, primeira.registro[id].limite_credito)
            << caso;
        EXPECT_EQ(segunda.gravado(), gravado) << caso;
      }
    }
  }
}

TEST(ClientesGravados, RegistroSemClientesVivosDaArquivoVazio) {
  clientes_carregados carga(texto_de(ana()));
  // The registry has held a client and now has no live one, which is a different state from a
  // registry that was always empty.
  carga.registro.remover(carga.registro.buscar("12345678901"));
  mundo m;
  // An older file with content is put in place first, so an empty result shows that it was
  // replaced and not merely left uncreated.
  m.criar("arquivo_clientes.txt", texto_de(ana()));
  ASSERT_TRUE(
      salvar(m, [&](Ambiente& amb) { return imprimir_clientes(amb, carga.registro); }).ok());
  EXPECT_TRUE(m.existe("arquivo_clientes.txt"));
  EXPECT_EQ(m.conteudo("arquivo_clientes.txt"), "");
}

// A call on a save's temporary that fails (its creation, its write, its
// sync, its close): the failure reaches the caller, the temporary is gone,
// the old file stays whole, and the undo leaves the directory as it was.
TEST(ClientesGravados, FalhaDaGravacaoChegaAoChamadorEOArquivoFica) {
  struct caso_falha {
    const char* nome;
    chamada::tipo tipo;
  };
  const caso_falha casos[] = {
      {"criacao", chamada::tipo::abrir},
      {"escrita", chamada::tipo::escrever},
      {"sincronizacao", chamada::tipo::sincronizar},
      {"fechamento", chamada::tipo::fechar},
  };
  for (const auto& [caso, tipo] : casos) {
    clientes_carregados carga(texto_de(mais(ana(), bia())));
    mundo m;
    m.criar("arquivo_clientes.txt", "antigo\n");
    m.criar("arquivo_lojas.txt", "antiga\n");
    // Taken before the lock and the journal, so the comparison at the end also covers whatever
    // those two might leave in the directory.
    const auto antes = m.arquivos();
    // The steps are taken by hand and not through salvar, which would undo at once: the test has
    // to look at the directory between the failed save and the undo.
    ASSERT_TRUE(m.amb().travar().ok()) << caso;
    ASSERT_TRUE(m.amb().iniciar_transacao().ok()) << caso;
    // Only calls on a temporary fail, by the ending of its name, so the old files and the journal
    // work as usual and the failure can be traced to the save. Zero lets a call go ahead. The kind
    // is copied into the closure.
    m.fs().falhar = [tipo = tipo](const chamada& c) {
      return c.t == tipo && c.caminho.ends_with(".tmp") ? ENOSPC : 0;
    };
    registro_lojas lojas_head;
    lojas_head.anexar(lojas{"Loja", "1"});
    EXPECT_FALSE(imprimir_clientes(m.amb(), carga.registro).ok()) << caso;
    // Tried in the same transaction after the clients' save has failed, so each writer is shown to
    // report its own failure.
    EXPECT_FALSE(imprimir_lojas(m.amb(), lojas_head).ok()) << caso;
    EXPECT_EQ(m.conteudo("arquivo_clientes.txt"), "antigo\n") << caso;
    EXPECT_EQ(m.conteudo("arquivo_lojas.txt"), "antiga\n") << caso;
    // Checked before the undo: the writer removes its temporary itself and does not leave that to
    // the rollback.
    EXPECT_FALSE(m.existe("arquivo_clientes.txt.tmp")) << caso;
    EXPECT_FALSE(m.existe("arquivo_lojas.txt.tmp")) << caso;
    // The fault is lifted first, so that the undo is judged on a working file system.
    m.nao_falhar();
    EXPECT_TRUE(m.amb().desfazer().ok()) << caso;
    EXPECT_EQ(m.arquivos(), antes) << caso;
  }
}

// A large registry formatted on threads, a window of pieces at a time and
// the pieces written in order: whatever the threads and the pieces' size,
// the file is the one a thread writes record after record (the live
// clients, in registry order, every removed one left out, a piece of
// removed clients alone included). A write that fails reaches the caller
// and the save is undone as any other.
TEST(ClientesGravados, EmPedacosSobreThreadsOsMesmosBytes) {
  constexpr int n = 12000;  // more than 2 MB of text: several writes of the temporary
  std::string texto, esperado;
  std::vector<std::string> removidos;
  for (int i = 0; i < n; ++i) {
    // Adding the index to an eleven-digit base gives every client a different CPF of eleven
    // digits, the longest the loader takes.
    const std::string cpf = std::to_string(10000000000LL + i);
    const std::string registro =
        texto_de(com(com(ana(), 1, cpf), 0, "Cliente " + std::to_string(i)));
    texto += registro;
    // Removes clients at both ends, every fifth one, and the hundred from 4000 to 4099. With 7 ids
    // a piece that block covers whole pieces, such as 4004 to 4010, which then have no text to
    // write.
    if (i < 3 || i % 5 == 0 || (i >= 4000 && i < 4100) || i == n - 1) {
      removidos.push_back(cpf);
    } else {
      esperado += registro;
    }
  }
  clientes_carregados carga(texto);
  ASSERT_FALSE(carga.falha);
  for (const std::string& cpf : removidos) carga.registro.remover(carga.registro.buscar(cpf));
  // One thread and several, each with four sizes: a piece for each client, a size that does not
  // divide the total, a larger one, and one above the number of clients, which leaves a single
  // piece.
  for (const unsigned threads : {1u, 3u}) {
    for (const std::size_t por_pedaco :
         {std::size_t{1}, std::size_t{7}, std::size_t{1024}, std::size_t{100000}}) {
      trabalhadores pool(threads);
      mundo m;
      ASSERT_TRUE(salvar(m, [&](Ambiente& amb) {
                    return imprimir_clientes_em_pedacos(amb, carga.registro, pool, por_pedaco);
                  }).ok());
      // Compares inside EXPECT_TRUE so that a difference does not print two whole files.
      EXPECT_TRUE(m.conteudo("arquivo_clientes.txt") == esperado)
          << threads << " threads, " << por_pedaco << " ids a piece";
    }
  }

  trabalhadores pool(3);
  mundo m;
  m.criar("arquivo_clientes.txt", "antigo\n");
  const auto antes = m.arquivos();
  int escritas = 0;
  // The counter goes up only for a write to a temporary, as the two tests before it cut the
  // condition short for other calls. The first such write succeeds and the second fails, so the
  // failure comes when part of the file is already out.
  m.fs().falhar = [&](const chamada& c) {
    return c.t == chamada::tipo::escrever && c.caminho.ends_with(".tmp") && ++escritas == 2 ? ENOSPC
                                                                                            : 0;
  };
  EXPECT_FALSE(salvar(m, [&](Ambiente& amb) {
                 return imprimir_clientes_em_pedacos(amb, carga.registro, pool, 64);
               }).ok());
  // Exactly two shows both that the fault was reached and that no further write was tried after
  // it, although other pieces were still to come.
  EXPECT_EQ(escritas, 2);
  EXPECT_EQ(m.arquivos(), antes);

  // With no client there is no piece to format, yet the commit must still leave an existing, empty
  // file.
  registro_clientes vazio;
  mundo m2;
  ASSERT_TRUE(salvar(m2, [&](Ambiente& amb) {
                return imprimir_clientes_em_pedacos(amb, vazio, pool, 4);
              }).ok());
  EXPECT_EQ(m2.conteudo("arquivo_clientes.txt"), "");
}

// A client's statement file is named by the CPF. Met by itself it is only
// looked at: an existing file keeps every byte, a missing one is created,
// empty, when the run commits, and nothing is there before.
TEST(ClientesCarregados, ArquivoDeFaturaComONomeDoCpf) {
  // Two clients with the same CPF name the same statement file, so the file is asked for twice in
  // one run and must be accepted both times.
  clientes_carregados carga(texto_de(mais(ana(), com(bia(), 1, "12345678901"))));
  clientes_carregados outra(texto_de(bia()));
  mundo m;
  m.criar("12345678901.txt", "\nFATURA MENSAL\nantiga\n");
  ASSERT_TRUE(salvar(m, [&](Ambiente& amb) {
                carga.registro.para_cada([&](id_cliente, const clientes& c) {
                  EXPECT_TRUE(arquivo_cliente(amb, c).ok());
                });
                EXPECT_TRUE(arquivo_cliente(amb, outra.registro[0]).ok());
                // Looked at inside the save, before salvar commits: accepting the client must not
                // yet have created the file.
                EXPECT_FALSE(m.existe("98765432100.txt"));
                return Status::sucesso();
              }).ok());
  // The whole directory is compared, so a journal or temporary left behind by the commit would
  // show as an extra entry.
  EXPECT_EQ(m.arquivos(), (std::map<std::string, std::string>{
                              {"12345678901.txt", "\nFATURA MENSAL\nantiga\n"},
                              {"98765432100.txt", ""},
                          }));
}

// A statement file that cannot be had is refused with the reason, and
// nothing changes.
TEST(ClientesCarregados, ArquivoDeFaturaQueNaoSePodeTerERecusado) {
  struct caso {
    const char* nome;
    std::function<void(mundo&)> preparar;
    int erro;
  };
  // Each case sets the directory up so that the statement file cannot be opened for writing or
  // created, with the errno that must reach the caller. In the case of the directory without write
  // permission the file does not exist: the refusal comes when the client is met, not later at the
  // commit.
  const std::vector<caso> casos = {
      {"diretorio", [](mundo& m) { m.criar_diretorio("12345678901.txt"); }, EISDIR},
      {"link simbolico",
       [](mundo& m) {
         m.criar("outro.txt", "outro\n");
         m.criar_link("12345678901.txt", "outro.txt");
       },
       ELOOP},
      {"sem permissao de escrita", [](mundo& m) { m.criar("12345678901.txt", "antiga\n", 0444); },
       EACCES},
      {"diretorio que nao deixa criar", [](mundo& m) { m.fs().mudar_bits("/trabalho", 0555); },
       EACCES},
      // Writing it would write the script the run read.
      {"link fisico para um arquivo da execucao",
       [](mundo& m) {
         std::string lido;
         // The script is read through the environment before the link is made, so that it counts
         // as a file of this run. The link gives the same file a second name, which comparing
         // names alone would not reveal.
         ASSERT_TRUE(m.amb().ler_arquivo("arquivo_entrada.txt", lido).ok());
         m.fs().criar_link_fisico("/trabalho/12345678901.txt", "/trabalho/arquivo_entrada.txt");
       },
       EBUSY},
  };
  clientes_carregados carga(texto_de(ana()));
  for (const caso& c : casos) {
    mundo m;
    m.criar("arquivo_entrada.txt", "*05/03/2009\n^\n");
    c.preparar(m);
    // Taken after the case's preparation, so that only what arquivo_cliente does can make a
    // difference.
    const auto antes = m.arquivos();
    // The count of changes catches what the snapshot cannot, such as a file created and removed
    // again within the call.
    const std::size_t mudancas = m.fs().mudancas();
    // Called without salvar, so no undo can hide a change made by the refused call.
    const Status s = arquivo_cliente(m.amb(), carga.registro[0]);
    EXPECT_FALSE(s.ok()) << c.nome;
    EXPECT_EQ(s.erro, c.erro) << c.nome;
    EXPECT_EQ(s.arquivo, "12345678901.txt") << c.nome;
    EXPECT_EQ(m.arquivos(), antes) << c.nome;
    EXPECT_EQ(m.fs().mudancas(), mudancas) << c.nome;
  }
}

// A store file loaded, with the text kept alive for the views.
struct lojas_carregadas {
  // Loads in the constructor as clientes_carregados does, with the same dependence on member
  // order: the text, then the registry, then the outcome, whose initializer uses both.
  explicit lojas_carregadas(std::string texto)
      : arquivo(std::make_unique<Entrada>(std::move(texto))),
        falha(encadear_lojas(*arquivo, registro)) {}
  std::vector<std::string> resumos() const {
    std::vector<std::string> v;
    for (const lojas& l : registro.itens())
      v.push_back(std::string(l.nome) + "|" + std::string(l.cnpj));
    return v;
  }
  std::string gravado() {
    mundo m;
    EXPECT_TRUE(salvar(m, [&](Ambiente& amb) { return imprimir_lojas(amb, registro); }).ok());
    return m.conteudo("arquivo_lojas.txt");
  }

  std::unique_ptr<Entrada> arquivo;
  registro_lojas registro;
  std::optional<falha_leitura> falha;
};

TEST(LojasCarregadas, ArquivosAceitos) {
  struct caso {
    const char* nome;
    std::string texto;
    std::vector<std::string> esperado;
  };
  const std::string nome48 = repetido('l', 48), cnpj48 = repetido('1', 48);
  // Lines are taken in pairs, name and CNPJ, and an empty line counts as a value while anything
  // but blanks is still to come. So in the shifted case the empty line becomes a name and "Loja B"
  // its CNPJ, and "222" becomes a name with an empty CNPJ. A tail of blanks after a full pair ends
  // the list instead.
  const std::vector<caso> casos = {
      {"vazio", "", {}},
      {"so quebras de linha", "\n\n\n\n", {}},
      {"so brancos", "  \n\t\n", {}},
      {"duas lojas", "Loja A\n111\nLoja B\n222\n", {"Loja A|111", "Loja B|222"}},
      {"brancos mantidos", "  Loja A \n\t111\n", {"  Loja A |\t111"}},
      {"nome vazio", "\n111\n", {"|111"}},
      {"cnpj vazio", "Loja A\n\n", {"Loja A|"}},
      {"sem o ultimo lf", "Loja A\n111", {"Loja A|111"}},
      {"cauda branca depois do ultimo registro", "Loja A\n111\n\n  \n\t\n", {"Loja A|111"}},
      {"linha vazia no meio desloca os pares",
       "Loja A\n111\n\nLoja B\n222\n\n",
       {"Loja A|111", "|Loja B", "222|"}},
      {"cnpj repetido carrega os dois", "A\n111\nB\n111\n", {"A|111", "B|111"}},
      {"textos no maximo", nome48 + "\n" + cnpj48 + "\n", {nome48 + "|" + cnpj48}},
      {"crlf", "Loja A\r\n111\r\n", {"Loja A|111"}},
  };
  for (const caso& c : casos) {
    lojas_carregadas carga(c.texto);
    EXPECT_FALSE(carga.falha) << c.nome << ": linha " << carga.falha->linha;
    EXPECT_EQ(carga.resumos(), c.esperado) << c.nome;
  }
}

TEST(LojasCarregadas, ArquivosRecusadosDizemALinha) {
  struct caso {
    const char* nome;
    std::string texto;
    std::size_t linha;
  };
  const std::vector<caso> casos = {
      {"nome sem cnpj", "Loja A\n", 2},
      {"nome sem cnpj e sem lf", "Loja A", 2},
      {"terceira loja sem cnpj", "A\n1\nB\n2\nC\n", 6},
      {"caractere depois do ultimo registro", "A\n1\n\n\nx", 6},
      {"nome longo", repetido('l', 49) + "\n111\n", 1},
      {"cnpj longo", "Loja A\n" + repetido('1', 49) + "\n", 2},
      {"segundo nome longo", "A\n1\n" + repetido('l', 60) + "\n2\n", 3},
  };
  for (const caso& c : casos) {
    lojas_carregadas carga(c.texto);
    ASSERT_TRUE(carga.falha) << c.nome;
    EXPECT_EQ(carga.falha->linha, c.linha) << c.nome;
  }
}

// Load, write, load: each field of the store record at its limits, in the
// first store of a file and in a later one.
TEST(LojasGravadas, CadaCampoNosLimitesVoltaComoFoiCarregado) {
  for (std::size_t k = 0; k < std::size(ficha_loja); ++k) {
    const campo_de<lojas>& f = ficha_loja[k];
    for (const bool segundo : {false, true}) {
      // An empty value is allowed in either field, since a store has no number line that could
      // swallow it.
      for (const std::string& valor : limites_do_campo(f, true)) {
        const std::string caso = std::string(f.declaracao.nome) + " = \"" + valor + "\"" +
                                 (segundo ? " na segunda loja" : "");
        const linhas loja = com({"Loja A", "111"}, k, valor);
        lojas_carregadas primeira(texto_de(segundo ? mais({"Loja B", "222"}, loja) : loja));
        ASSERT_FALSE(primeira.falha) << caso << ": " << primeira.falha->mensagem;
        const std::size_t i = segundo ? 1 : 0;
        // Fatal, because the lines below index the list. An empty value must not make the record
        // vanish or shift the pairs.
        ASSERT_EQ(primeira.registro.itens().size(), i + 1) << caso;
        const std::vector<std::string> lidos =
            campos_do_registro(ficha_loja, primeira.registro.itens()[i]);
        // No test of the field's kind is needed here, unlike for the clients: both fields are text
        // and must come back letter for letter.
        EXPECT_EQ(lidos[k], std::string(f.declaracao.nome) + "=\"" + valor + "\"") << caso;
        const std::string gravado = primeira.gravado();
        lojas_carregadas segunda(gravado);
        ASSERT_FALSE(segunda.falha) << caso << ": " << segunda.falha->mensagem;
        ASSERT_EQ(segunda.registro.itens().size(), i + 1) << caso;
        EXPECT_EQ(campos_do_registro(ficha_loja, segunda.registro.itens()[i]), lidos) << caso;
        EXPECT_EQ(segunda.gravado(), gravado) << caso;
      }
    }
  }
}

TEST(LojasGravadas, VoltamIguaisComBrancosEVazios) {
  struct caso {
    const char* nome;
    std::vector<lojas> lojas_;
    std::string gravado;
  };
  // These stores are built in memory and not loaded, so the writer is tested on its own before its
  // output is read back.
  const std::vector<caso> casos = {
      {"nenhuma", {}, ""},
      {"em ordem, brancos mantidos",
       {{"Loja A", "111"}, {"  Loja B\t", " 222 "}},
       "Loja A\n111\n  Loja B\t\n 222 \n"},
      {"nome vazio", {{"", "111"}, {"Loja B", "222"}}, "\n111\nLoja B\n222\n"},
      {"cnpj repetido", {{"A", "1"}, {"B", "1"}}, "A\n1\nB\n1\n"},
      {"texto e argumento", {{"50% %s", "%d"}}, "50% %s\n%d\n"},
  };
  for (const caso& c : casos) {
    registro_lojas registro;
    for (const lojas& l : c.lojas_) registro.anexar(l);
    mundo m;
    ASSERT_TRUE(salvar(m, [&](Ambiente& amb) { return imprimir_lojas(amb, registro); }).ok())
        << c.nome;
    // Asked apart from the content, because with no stores the file must exist and be empty.
    ASSERT_TRUE(m.existe("arquivo_lojas.txt")) << c.nome;
    EXPECT_EQ(m.conteudo("arquivo_lojas.txt"), c.gravado) << c.nome;
    // Text of blanks only loads as no store, so there is nothing to compare after a reload. In
    // this table that skips the case with no stores.
    if (c.gravado.find_first_not_of(" \t\n") == std::string::npos) continue;
    lojas_carregadas releitura(c.gravado);
    ASSERT_FALSE(releitura.falha) << c.nome;
    ASSERT_EQ(releitura.registro.itens().size(), c.lojas_.size()) << c.nome;
    for (std::size_t i = 0; i < c.lojas_.size(); ++i) {
      EXPECT_EQ(releitura.registro.itens()[i].nome, c.lojas_[i].nome) << c.nome;
      EXPECT_EQ(releitura.registro.itens()[i].cnpj, c.lojas_[i].cnpj) << c.nome;
    }
  }
}

TEST(PcfCarregado, UmaEntradaPorLinhaDepoisDaVazia) {
  struct caso {
    const char* nome;
    std::string texto;
    std::vector<std::string> esperado;
  };
  // The list starts with an empty entry whatever the file holds, so n lines give n + 1 entries and
  // an empty file gives one. Unlike in the other files, an empty line is an entry of its own and
  // blanks are kept.
  const std::vector<caso> casos = {
      {"vazio", "", {""}},
      {"tres linhas", "111\n222\n333\n", {"", "111", "222", "333"}},
      {"linha vazia e brancos como estao", "111\n\n 22 \n", {"", "111", "", " 22 "}},
      {"sem o ultimo lf", "111\n222", {"", "111", "222"}},
      {"onze caracteres", "12345678901\n", {"", "12345678901"}},
      {"repetido", "111\n111\n", {"", "111", "111"}},
      {"crlf", "111\r\n222\r\n", {"", "111", "222"}},
  };
  for (const caso& c : casos) {
    // Declared before the list and alive until the end of the pass, so the text outlasts the
    // entries made from it.
    Entrada arquivo(c.texto);
    lista_pcf lista;
    auto falha = encadear_pcf(arquivo, lista);
    EXPECT_FALSE(falha) << c.nome;
    std::vector<std::string> obtido;
    for (const pcf& p : lista.itens()) obtido.emplace_back(p.cpf_pcf);
    EXPECT_EQ(obtido, c.esperado) << c.nome;
  }
}

TEST(PcfCarregado, LinhaLongaRecusaOArquivo) {
  struct caso {
    const char* nome;
    std::string texto;
    std::size_t linha;
  };
  const std::vector<caso> casos = {
      {"primeira linha", "123456789012\n", 1},
      {"terceira linha sem lf", "111\n222\n123456789012", 3},
      {"brancos contam", "111\n 12345678901\n", 2},
  };
  for (const caso& c : casos) {
    Entrada arquivo(c.texto);
    lista_pcf lista;
    auto falha = encadear_pcf(arquivo, lista);
    ASSERT_TRUE(falha) << c.nome;
    EXPECT_EQ(falha->linha, c.linha) << c.nome;
  }
}

}  // namespace
}  // namespace crediario
