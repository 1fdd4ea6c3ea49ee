// The field lines of an operation block, read one after the other from a
// script by leitor_bloco: what each kind keeps, where the next field starts,
// and when a block is cut short or holds a value its kind cannot carry.
#include "records/campos.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace crediario {
namespace {

using namespace std::string_literals;

// Picks which leitor_bloco call reads the next field. nome, endereco and telefone share one call
// and differ only in the size passed to it; ler holds that mapping, so a new kind needs a case
// there.
enum class Campo { nome, endereco, telefone, cpf, loja, inteiro, decimal, data };

// The value read, as text: text fields as they are, numbers with two
// decimals, dates as d/m/a.
std::string ler(leitor_bloco& bloco, Campo campo) {
  switch (campo) {
    case Campo::nome:
      // The size passed is two more than the longest value kept: 100 keeps 98 characters, as 200
      // keeps 198 and 20 keeps 18.
      return std::string(bloco.texto_cliente(100));
    case Campo::endereco:
      return std::string(bloco.texto_cliente(200));
    case Campo::telefone:
      return std::string(bloco.texto_cliente(20));
    case Campo::cpf:
      return std::string(bloco.cpf());
    case Campo::loja:
      return std::string(bloco.texto_loja());
    case Campo::inteiro:
      return std::to_string(bloco.inteiro());
    case Campo::decimal: {
      char t[64];
      // Two fixed decimals let the cases compare text instead of floating-point numbers; a read
      // that fails shows as 0.00.
      std::snprintf(t, sizeof t, "%.2f", static_cast<double>(bloco.decimal()));
      return t;
    }
    case Campo::data: {
      data_civil d = bloco.data();
      // Printed without padding, so 10/04/1980 is expected as 10/4/1980.
      return std::to_string(d.dia) + "/" + std::to_string(d.mes) + "/" + std::to_string(d.ano);
    }
  }
  // Reached only by a value outside the enum. With no default above, a compiler can warn when a
  // new Campo has no case.
  return "?";
}

// One row of a table. The rows are filled by position, and the defaults let a row stop after
// valores when the block reads clean to its end.
struct Caso {
  const char* nome;
  // A script with a NUL inside needs the s suffix on its literal; a plain literal would end at the
  // NUL.
  std::string script;
  std::vector<Campo> campos;
  // One entry for each of campos, even for fields read past the end of the script, since ler
  // returns a value every time.
  std::vector<std::string> valores;
  // Expected when a field finds no text left to read. A last field that lacks only its line feed
  // does not count.
  bool cortado = false;
  // Stays set once a field fails, even if later fields read well.
  bool invalido = false;
  std::string resto = "";  // the text left after the last field
};

// Runs each row on its own input and reader, so no position or flag carries over. The flags are
// checked once, after the last field, and speak for the whole block. EXPECT lets the remaining
// rows run after a mismatch.
void conferir(const std::vector<Caso>& casos) {
  for (const Caso& caso : casos) {
    Entrada e(caso.script);
    leitor_bloco bloco(e);
    std::vector<std::string> valores;
    // Order matters: each read starts where the one before it stopped.
    for (Campo c : caso.campos) valores.push_back(ler(bloco, c));
    EXPECT_EQ(valores, caso.valores) << caso.nome;
    EXPECT_EQ(bloco.cortado(), caso.cortado) << caso.nome;
    EXPECT_EQ(bloco.invalido(), caso.invalido) << caso.nome;
    // substr accepts a position equal to the length and gives an empty string, which is the
    // default resto.
    EXPECT_EQ(e.texto().substr(e.posicao()), caso.resto) << caso.nome;
  }
}

std::string n_de(std::size_t n, char c = 'a') {
  // The parentheses matter: braces would choose the constructor that takes a list of characters.
  return std::string(n, c);
}

// These fields consume their whole line whatever its length, so an overlong value or a NUL never
// shifts the next field. A carriage return is dropped only as part of the line ending.
TEST(LeitorBloco, LinhasDeTextoDoCliente) {
  using enum Campo;
  conferir({
      {"name and its line", "Fulano de Tal\nx", {nome}, {"Fulano de Tal"}, false, false, "x"},
      {"empty line is an empty value", "\nx\n", {nome, nome}, {"", "x"}},
      {"blanks kept where no number came before", "  a b  \n", {nome}, {"  a b  "}},
      {"last line without its line feed", "Fulano", {nome}, {"Fulano"}},
      {"longest name", n_de(98) + "\nx\n", {nome, telefone}, {n_de(98), "x"}},
      {"longer name: rest of its line dropped",
       n_de(99, 'b') + "\nx\n",
       {nome, telefone},
       {n_de(98, 'b'), "x"}},
      {"much longer name", n_de(150, 'c') + "zz\nx\n", {nome, telefone}, {n_de(98, 'c'), "x"}},
      {"longest address", n_de(198) + "\n", {endereco}, {n_de(198)}},
      {"longer address", n_de(250) + "\n1\n", {endereco, telefone}, {n_de(198), "1"}},
      {"longest phone", n_de(18, '9') + "\n", {telefone}, {n_de(18, '9')}},
      {"longer phone", n_de(19, '9') + "\nmail\n", {telefone, nome}, {n_de(18, '9'), "mail"}},
      {"long line without line feed at the end", n_de(30, '9'), {telefone}, {n_de(18, '9')}},
      {"value ends at a NUL", "ab\0cd\nx\n"s, {nome, nome}, {"ab", "x"}},
      {"carriage return before the line feed", "Rua A\r\nx\r\n", {endereco, nome}, {"Rua A", "x"}},
      {"lone carriage return is text", "Rua\rA\n", {endereco}, {"Rua\rA"}},
      {"bytes taken as they are", "Jos\xe9\n", {nome}, {"Jos\xe9"}},
  });
}

// A cpf read takes up to twelve characters and keeps eleven. After eleven digits the twelfth is
// the line feed, which is dropped; a shorter line ends sooner and keeps its line feed in the
// value. With 12345678901234 the second 2 is lost and 34 is left for the next field.
TEST(LeitorBloco, LinhasDeCpf) {
  using enum Campo;
  conferir({
      {"eleven digits", "12345678901\nx\n", {cpf}, {"12345678901"}, false, false, "x\n"},
      {"shorter line keeps its line feed", "123\nx\n", {cpf, nome}, {"123\n", "x"}},
      {"empty line is the line feed alone", "\nx\n", {cpf}, {"\n"}, false, false, "x\n"},
      {"twelve characters: the next read is empty",
       "123456789012\nx\n",
       {cpf, nome},
       {
           "12345678901",
           "",
       },
       false,
       false,
       "x\n"},
      {"longer line: its rest is the next field",
       "12345678901234\nx\n",
       {cpf, nome},
       {"12345678901", "34"},
       false,
       false,
       "x\n"},
      {"last line without its line feed", "1234567890", {cpf}, {"1234567890"}},
      {"ten digits and the line feed", "1234567890\n", {cpf}, {"1234567890\n"}},
      {"value ends at a NUL",
       "123\0"
       "5678901\n"s,
       {cpf},
       {"123"}},
      {"carriage return before the line feed", "12345678901\r\n", {cpf}, {"12345678901"}},
  });
}

// A store read takes up to 49 characters and keeps 48, dropping the line feed if it comes among
// them. Unlike client text, it does not skip the rest of a long line: after 48 characters and XYZ,
// X is lost and YZ is read next.
TEST(LeitorBloco, LinhasDeTextoDaLoja) {
  using enum Campo;
  conferir({
      {"name and cnpj",
       "Loja Centro\n12345678000100\n",
       {loja, loja},
       {"Loja Centro", "12345678000100"}},
      {"empty line", "\n\n", {loja, loja}, {"", ""}},
      {"blanks kept", "  Loja  \n", {loja}, {"  Loja  "}},
      {"longest name", n_de(48) + "\nx\n", {loja, loja}, {n_de(48), "x"}},
      {"49 characters: the 49th is lost and the next read is empty",
       n_de(49) + "\nx\n",
       {loja, loja},
       {n_de(48), ""},
       false,
       false,
       "x\n"},
      {"longer: the rest of the line is the next field",
       n_de(48) + "XYZ\nx\n",
       {loja, loja},
       {n_de(48), "YZ"},
       false,
       false,
       "x\n"},
      {"last line without its line feed keeps all", "Loja", {loja}, {"Loja"}},
      {"49 characters without a line feed at the end", n_de(49), {loja}, {n_de(48)}},
      {"value ends at a NUL", "Lo\0ja\n"s, {loja}, {"Lo"}},
  });
}

// A number skips blanks and line breaks on both sides, so a text field after it loses its leading
// blanks. A failed read stops at the character that did not fit: abc stays whole, while a lone
// sign is consumed. In 10/04/ the search for the year crosses the line feed and stops at x.
TEST(LeitorBloco, Numeros) {
  using enum Campo;
  conferir({
      {"integer", "5\n", {inteiro}, {"5"}},
      {"integer swallows the blanks and lines after it",
       "  -12  \n\n   Rua\n",
       {inteiro, endereco},
       {"-12", "Rua"}},
      {"decimal", "2500.00\n", {decimal}, {"2500.00"}},
      {"decimal comma: the rest is the next field",
       "2500,00\n",
       {decimal, nome},
       {"2500.00", ",00"}},
      {"date", "10/04/1980\n2500\n", {data, decimal}, {"10/4/1980", "2500.00"}},
      {"date with leading zeros and signs", "+05/-03/0002009\n", {data}, {"5/-3/2009"}},
      {"last number without its line feed", "7", {inteiro}, {"7"}},
      {"last date without its line feed", "1/2/2003", {data}, {"1/2/2003"}},
      {"no number", "abc\n", {inteiro}, {"0"}, false, true, "abc\n"},
      {"a sign alone", "-\n", {decimal}, {"0.00"}, false, true, "\n"},
      {"a sign at the end of the file", "-", {inteiro}, {"0"}, false, true},
      {"date without its slashes", "10-04-1980\n", {data}, {"0/0/0"}, false, true, "-04-1980\n"},
      {"date with one slash", "10/04\n", {data}, {"0/0/0"}, false, true, "\n"},
      {"date whose year is missing", "10/04/\nx", {data}, {"0/0/0"}, false, true, "x"},
      {"blank before a slash", "10 /04/1980\n", {data}, {"0/0/0"}, false, true, " /04/1980\n"},
      {"a failed field does not stop the next",
       "x\n5\n",
       {decimal, nome, inteiro},
       {"0.00", "x", "5"},
       false,
       true},
  });
}

// Running out of text sets cortado and not invalido, and yields an empty or zero value. Blanks
// alone count as no text for a number or date.
TEST(LeitorBloco, FimDoArquivoNoMeioDoBloco) {
  using enum Campo;
  conferir({
      {"text line at the end", "", {nome}, {""}, true},
      {"cpf line at the end", "", {cpf}, {""}, true},
      {"store line at the end", "", {loja}, {""}, true},
      {"integer after blanks only", " \n \n", {inteiro}, {"0"}, true},
      {"decimal at the end", "", {decimal}, {"0.00"}, true},
      {"date at the end", "\n", {data}, {"0/0/0"}, true},
      {"block cut after its second field",
       "Loja\n123\n",
       {loja, loja, inteiro, decimal},
       {"Loja", "123", "0", "0.00"},
       true},
      {"last field complete without its line feed",
       "Loja\n123\n3\n150",
       {loja, loja, inteiro, decimal},
       {"Loja", "123", "3", "150.00"}},
      {"name line only", "Fulano\n", {nome, cpf}, {"Fulano", ""}, true},
      {"a number swallows the blank lines to the end",
       "12345678901\n2\n\n\n",
       {cpf, inteiro, nome},
       {"12345678901", "2", ""},
       true},
  });
}

// A whole registration block, with a name too long for its field: every
// later field still comes from its own line.
TEST(LeitorBloco, BlocoDeCadastroComNomeLongo) {
  using enum Campo;
  // The amount before the address swallows its two leading blanks, and the final 5 swallows its
  // line feed but stops at the dash, leaving the next operation's mark unread.
  conferir({{"registration",
             n_de(120, 'N') + "\n12345678901\n10/04/1980\n2500.00\n  Rua Exemplo 100\n" +
                 n_de(25, '0') + "\nnao informado\n300.00\n5\n-Compra\n",
             {nome, cpf, data, decimal, endereco, telefone, nome, decimal, inteiro},
             {n_de(98, 'N'), "12345678901", "10/4/1980", "2500.00", "Rua Exemplo 100",
              n_de(18, '0'), "nao informado", "300.00", "5"},
             false,
             false,
             "-Compra\n"}});
}

}  // namespace
}  // namespace crediario
