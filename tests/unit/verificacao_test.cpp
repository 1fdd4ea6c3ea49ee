// The check mode over the in-memory file system: every finding it makes, in
// the script, in the master files, in what an interrupted run left and in the
// pre-flight of what the run opens and saves, each word for word; that one
// fault gives one finding; that the check changes nothing; and --strict,
// which recovers first and runs only after a clean check.
#include "driver/verificacao.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apoio/mensagens.hpp"
#include "apoio/mundo.hpp"
#include "armazem/diario.hpp"
#include "credit/Compra.hpp"
#include "driver/operacao.hpp"
#include "files/Le_clientes.hpp"
#include "platform/entrada.hpp"
#include "platform/saida.hpp"

namespace crediario {
namespace {

using namespace apoio::mensagens;

using apoio::mundo;

// The findings as the console shows them, without their line feeds; the
// check must change nothing at all on the file system.
std::vector<std::string> verificar(mundo& m, std::string_view prefixo = {}) {
  // Both the contents and the file system's own count of changes are taken before the check runs.
  // Comparing contents alone would miss a change that was undone again before the check returned.
  const auto antes = m.arquivos();
  const std::size_t mudancas = m.fs().mudancas();
  std::vector<std::string> linhas;
  // The findings keep the order in which verificar_arquivos gives them, and the callers compare
  // whole vectors. A finding too many, one missing, or two in the wrong order therefore fails a
  // case just as a wrong word does.
  for (const achado& a : verificar_arquivos(m.amb(), prefixo)) {
    std::string l = linha_de_achado(a);
    // linha_de_achado ends its text with a line feed, which is dropped here so that the tables
    // below can hold bare messages. The text must not be empty, since pop_back on an empty string
    // is undefined.
    l.pop_back();
    linhas.push_back(l);
  }
  // These expectations are not fatal: when one fails, the findings are still returned and the
  // caller's comparison still runs. A failure here does not print the name of the case, but the
  // caller's own message does if its findings differ too.
  EXPECT_EQ(m.arquivos(), antes);
  EXPECT_EQ(m.fs().mudancas(), mudancas);
  return linhas;
}

// One script and the full list of what the check must say about it; an empty list means the script
// must give no finding at all. The other test file has a caso with other members, and the two do
// not clash because each stands in an unnamed namespace.
struct caso {
  const char* nome;
  std::string script;
  std::vector<std::string> achados;
};

// Runs each script in a mundo of its own, so no file or finding of one case reaches the next. The
// comparison is of the whole list, which is how the tables prove that one fault gives one finding:
// a second message caused by the same fault would make the vectors differ.
void conferir_roteiros(const std::vector<caso>& casos) {
  for (const caso& c : casos) {
    mundo m;
    m.preparar_execucao(c.script);
    EXPECT_EQ(verificar(m), c.achados) << c.nome;
  }
}

// The tail of the message for a name that resembles no operation. The check must list the
// operations in exactly this order and with these commas, because the text is joined into the
// expected messages below and compared word for word.
const std::string lista_de_operacoes =
    "esperada Cadastrar Cliente, Cadastrar Loja, Atualizar Cadastro, Compra e Excluir Cliente";

TEST(VerificacaoDoRoteiro, MarcasDatasETextoForaDeBloco) {
  conferir_roteiros({
      {"um roteiro arrumado nao tem achados",
       "*05/03/2009\n-Cadastrar Loja\nLoja\n111\n-Excluir Cliente\n12345678901\n^\n"
       "*06/03/2009\n^\n",
       {}},
      {"texto entre os dias, um achado por trecho",
       "antes\nmais\n*05/03/2009\n^ fim\n\ndepois\n",
       {"arquivo_entrada.txt:1: texto fora de bloco: \"antes\" (linhas 1 a 2), esperado um dia "
        "(*dd/mm/aaaa); o texto e pulado",
        "arquivo_entrada.txt:4: texto fora de bloco: \"fim\" (linhas 4 a 6), esperado um dia "
        "(*dd/mm/aaaa); o texto e pulado"}},
      {"texto num dia",
       "*05/03/2009\ncomentario\n-Excluir Cliente\n12345678901\n^\n",
       {"arquivo_entrada.txt:2: texto fora de bloco: \"comentario\", esperada uma operacao (-) ou "
        "o fim do dia (^); o texto e pulado"}},
      {"marca de dia num dia: sua data nao e outro achado",
       "*05/03/2009\n*06/03/2009\n^\n",
       {"arquivo_entrada.txt:2: marca de dia \"*06/03/2009\" dentro do dia 05/03/2009: falta o ^ "
        "de fim de dia antes dela; a data e pulada e as operacoes seguintes ficam no dia "
        "05/03/2009"}},
      {"data fora da forma: o resto da sua linha nao e outro achado",
       "*5/3/2009\n^\n*05/03/2009 x\n^\n",
       {"arquivo_entrada.txt:1: data do dia: \"5/3/2009\", esperada dd/mm/aaaa sozinha na linha",
        "arquivo_entrada.txt:3: data do dia: \"05/03/2009 x\", esperada dd/mm/aaaa sozinha na "
        "linha"}},
      {"data que nao existe, que volta, que repete",
       "*05/03/2009\n^\n*31/02/2015\n^\n*04/03/2009\n^\n*04/03/2009\n^\n",
       {"arquivo_entrada.txt:3: data do dia: 31/02/2015 nao existe no calendario",
        "arquivo_entrada.txt:5: data do dia: 04/03/2009 vem antes do dia anterior do roteiro "
        "(linha 1)",
        "arquivo_entrada.txt:7: data do dia: 04/03/2009 repete o dia anterior do roteiro (linha "
        "5): as faturas desse dia sao emitidas de novo"}},
      {"marca de ordem de bytes: o dia depois dela e lido",
       "\xef\xbb\xbf*05/03/2009\n^\n*05/03/2009\n^\n",
       {"arquivo_entrada.txt:1: marca de ordem de bytes (BOM) UTF-8 no inicio do arquivo: a "
        "leitura pula seus 3 bytes e segue com o que vem depois",
        "arquivo_entrada.txt:3: data do dia: 05/03/2009 repete o dia anterior do roteiro (linha "
        "1): as faturas desse dia sao emitidas de novo"}},
      {"marca de ordem de bytes e texto depois dela, dois achados",
       "\xef\xbb\xbfnota\n*05/03/2009\n^\n",
       {"arquivo_entrada.txt:1: marca de ordem de bytes (BOM) UTF-8 no inicio do arquivo: a "
        "leitura pula seus 3 bytes e segue com o que vem depois",
        "arquivo_entrada.txt:1: texto fora de bloco: \"nota\", esperado um dia (*dd/mm/aaaa); o "
        "texto e pulado"}},
      {"29 de fevereiro so em ano bissexto",
       "*29/02/2008\n^\n*29/02/2009\n^\n",
       {"arquivo_entrada.txt:3: data do dia: 29/02/2009 nao existe no calendario"}},
      {"o roteiro termina num dia",
       "*05/03/2009\n-Excluir Cliente\n12345678901\n",
       {"arquivo_entrada.txt:4: o roteiro termina dentro do dia 05/03/2009: falta o ^ de fim de "
        "dia (o dia e encerrado assim mesmo)"}},
  });
}

// An operation name is compared as the whole text after the dash, so a change of case or a
// trailing blank makes it unknown. The check then says how it differs from the near name, in case,
// in blanks or in both. A name near to none, the empty one included, gets the list of operations
// instead.
TEST(VerificacaoDoRoteiro, NomesDeOperacao) {
  conferir_roteiros({
      {"quase palavras-chave e nomes sem par",
       "*05/03/2009\n-compra\n-Compra \n-CADASTRAR  loja\n-Pagar\n12345678901\n-\n^\n",
       {"arquivo_entrada.txt:2: operacao desconhecida \"compra\": difere de \"Compra\" nas "
        "maiusculas/minusculas; o bloco e pulado",
        "arquivo_entrada.txt:3: operacao desconhecida \"Compra \": difere de \"Compra\" nos "
        "brancos; o bloco e pulado",
        "arquivo_entrada.txt:4: operacao desconhecida \"CADASTRAR  loja\": difere de \"Cadastrar "
        "Loja\" nas maiusculas/minusculas e nos brancos; o bloco e pulado",
        "arquivo_entrada.txt:5: operacao desconhecida \"Pagar\", " + lista_de_operacoes +
            "; o bloco e pulado",
        "arquivo_entrada.txt:7: operacao desconhecida \"\", " + lista_de_operacoes +
            "; o bloco e pulado"}},
      // The run reads on where the unknown name leaves it: the dash of a
      // phone number or of a negative number in the lines below is read as
      // one more operation mark, and each is one more unknown operation,
      // which the check says as the run counts it.
      {"as linhas de um bloco desconhecido e seus tracos",
       "*05/03/2009\n-Pagar Fatura\n1111-2222\n-50\nx\n-Excluir Cliente\n12345678901\n^\n",
       {"arquivo_entrada.txt:2: operacao desconhecida \"Pagar Fatura\", " + lista_de_operacoes +
            "; o bloco e pulado",
        "arquivo_entrada.txt:3: o \"-\" de \"1111-2222\", no meio de uma linha, e lido como marca "
        "de operacao: \"2222\" e mais uma operacao desconhecida",
        "arquivo_entrada.txt:4: o \"-\" de \"-50\", no meio de uma linha, e lido como marca de "
        "operacao: \"50\" e mais uma operacao desconhecida"}},
  });
}

// Blocks with too few or too many lines. The check does not compare each field with the line it
// was meant for; it follows what the run would read and reports the block once, at its operation
// mark, with the field that ended up on a line that is not its own.
TEST(VerificacaoDoRoteiro, BlocosDeOutraForma) {
  // What follows a short block depends on the kind of field that meets the mark. A number cannot
  // be read from "^" or from "*06/03/2009", so the operation is refused and the mark is still
  // there to act, which is why the second mark gets a finding of its own. A text field takes the
  // whole line, mark included: after "-Excluir Cliente" the "^" becomes the CPF and the day runs
  // on to the next "^".
  conferir_roteiros({
      // One missing phone line: one finding, at the block; the run then
      // reads the next registration from its name line on, and the dashes
      // of its long phone are operation marks.
      {"uma linha a menos e um achado so",
       "*05/03/2009\n-Cadastrar Cliente\nAna Lima\n12345678901\n10/04/1980\n2500.00\nRua Um 100\n"
       "ana.lima@exemplo.com.br.xx\n300.00\n5\n-Cadastrar Cliente\nBruno Reis\n98765432100\n"
       "11/05/1979\n3000.00\nRua Dois 200\n1111-2222-3333-4444-5555\nbruno@exemplo.com\n200.00\n"
       "6\n^\n",
       {"arquivo_entrada.txt:2: Cadastrar Cliente: falta uma linha no bloco (o bloco tem 8 linhas "
        "de campo e Cadastrar Cliente le 9): dia de pagamento le a linha 11, \"-Cadastrar "
        "Cliente\", que comeca a operacao seguinte: a operacao e recusada (Dados invalidos) e a "
        "operacao seguinte nao e feita",
        "arquivo_entrada.txt:17: o \"-\" de \"1111-2222-3333-4444-5555\", no meio de uma linha, e "
        "lido como marca de operacao: \"2222-3333-4444-5555\" e mais uma operacao "
        "desconhecida"}},
      {"a linha do fim do dia lida por um numero e por um texto",
       "*05/03/2009\n-Compra\n12345678901\n111\n3\n^\n*06/03/2009\n-Excluir Cliente\n^\n",
       {"arquivo_entrada.txt:2: Compra: falta uma linha no bloco (o bloco tem 3 linhas de campo e "
        "Compra le 4): valor da parcela le a linha 6, \"^\", que e o fim do dia: a operacao e "
        "recusada (Dados invalidos)",
        "arquivo_entrada.txt:8: Excluir Cliente: falta uma linha no bloco (o bloco tem 0 linhas de "
        "campo e Excluir Cliente le 1): CPF le a linha 9, \"^\", que e o fim do dia: o dia segue "
        "ate o proximo ^"}},
      {"duas linhas a menos e a marca de outro dia",
       "*05/03/2009\n-Compra\n12345678901\n111\n*06/03/2009\n^\n",
       {"arquivo_entrada.txt:2: Compra: faltam 2 linhas no bloco (o bloco tem 2 linhas de campo e "
        "Compra le 4): numero de parcelas le a linha 5, \"*06/03/2009\", que comeca outro dia: a "
        "operacao e recusada (Dados invalidos)",
        "arquivo_entrada.txt:5: marca de dia \"*06/03/2009\" dentro do dia 05/03/2009: falta o ^ "
        "de fim de dia antes dela; a data e pulada e as operacoes seguintes ficam no dia "
        "05/03/2009"}},
      {"a marca de outro dia lida por um texto",
       "*05/03/2009\n-Excluir Cliente\n*06/03/2009\n^\n",
       {"arquivo_entrada.txt:2: Excluir Cliente: falta uma linha no bloco (o bloco tem 0 linhas de "
        "campo e Excluir Cliente le 1): CPF le a linha 3, \"*06/03/2009\", que comeca outro dia: a "
        "data e pulada e as operacoes dela ficam neste dia"}},
      // Text right below the last field belongs to the block; after a blank
      // line it is text outside blocks.
      {"linha a mais",
       "*05/03/2009\n-Excluir Cliente\n12345678901\nxyz\n-Excluir Cliente\n12345678901\n\n"
       "comentario\n^\n",
       {"arquivo_entrada.txt:2: Excluir Cliente: sobra texto depois de CPF, o ultimo campo do "
        "bloco: a linha 4, \"xyz\", e pulada (o bloco tem 2 linhas de campo e Excluir Cliente le "
        "1)",
        "arquivo_entrada.txt:8: texto fora de bloco: \"comentario\", esperada uma operacao (-) ou "
        "o fim do dia (^); o texto e pulado"}},
      {"uma linha a mais no meio desloca o resto: um achado so",
       "*05/03/2009\n-Compra\n12345678901\nLoja X\n111\n3\n150.00\n^\n",
       {"arquivo_entrada.txt:2: Compra: sobra texto depois de valor da parcela, o ultimo campo do "
        "bloco: a linha 7, \"150.00\", e pulada (o bloco tem 5 linhas de campo e Compra le 4)"}},
      {"o roteiro termina num bloco",
       "*05/03/2009\n-Compra\n12345678901\n",
       {"arquivo_entrada.txt:2: Compra: o roteiro termina dentro do bloco, sem CNPJ, numero de "
        "parcelas e valor da parcela: a operacao nao e feita"}},
      {"endereco vazio depois de um numero",
       "*05/03/2009\n-Cadastrar Cliente\nAna\n12345678901\n10/04/1980\n2500.00\n\nfone\nmail\n"
       "300\n5\n^\n",
       {"arquivo_entrada.txt:7: endereco: linha vazia, que a leitura pula depois de um numero: "
        "endereco, telefone, e-mail, despesas e dia de pagamento sao lidos cada um uma linha "
        "abaixo"}},
  });
}

// Single field lines, with two ways of being too long. The client's texts, such as nome (98 bytes)
// and telefone (18), are cut and the rest of the line is dropped. The shop's name, the CNPJ and
// the CPF lose one byte at the cut and leave the rest of the line to be read by the next field, or
// to stand as extra text after the block.
TEST(VerificacaoDoRoteiro, LinhasDeCampo) {
  // The name is 51 bytes against a limit of 48: the first 48 are kept, the 49th, the last x, is
  // lost, and "yz" is what the CNPJ reads. The two letters differ from the x so that the expected
  // message shows exactly where the cut falls.
  const std::string loja51 = std::string(49, 'x') + "yz";
  // One byte over the limit, so after the lost byte nothing is left but the line's end. The next
  // read then meets an empty line, or, where the script ends right there without a line feed,
  // nothing at all; the two endings have different messages.
  const std::string loja49 = std::string(49, 'y');
  // 82 characters in UTF-8, 100 bytes: "é" is two bytes, and the 98th byte
  // is the first half of one. In Latin 1 the same cut splits nothing.
  std::string nome_utf8 = std::string(63, 'a');
  // Each pass adds one two-byte character after the 63 plain ones, so the first takes bytes 64 and
  // 65 and the eighteenth takes bytes 98 and 99. That last one is the one the limit of 98 splits;
  // another count of passes or of leading letters could move the cut between two characters.
  for (int i = 0; i < 18; ++i) nome_utf8 += "\xc3\xa9";
  nome_utf8 += 'a';
  // Also 100 bytes, so that it differs from the name above in its encoding and not in its length.
  // The cut falls after the first of the three single-byte characters, and the expected message is
  // the same without its remark on UTF-8.
  std::string nome_latin1 = std::string(97, 'a') + "\xe9\xe9\xe9";
  // 47 bytes and a three-byte character: the read takes 49 bytes, the cut
  // keeps 48, the euro sign's first byte, and the last byte goes to the CNPJ.
  const std::string loja_utf8 = std::string(47, 'l') + "\xe2\x82\xac";
  const std::string cadastro = "-Cadastrar Cliente\n";
  // The first line feed ends the name that is put before this text. The eight values after it are
  // ones the check accepts, so the findings in that case come from the names alone.
  const std::string resto_cadastro = "\n12345678901\n10/04/1980\n2500\nRua\nfone\nmail\n300\n5\n";
  // A CPF of "123.456.789-01" is read as its first 11 bytes, "123.456.789"; the dash is the lost
  // twelfth byte and "01" is left over. A number stops at the first character that cannot belong
  // to it: "1.5" as a count of instalments gives 1 and leaves ".5" for the amount, and "2500,00"
  // gives 2500 and leaves ",00" for the day. In both cases the shifted fields that follow add no
  // second finding.
  conferir_roteiros({
      {"cortes em bytes que partem um caractere UTF-8",
       "*05/03/2009\n" + cadastro + nome_utf8 + resto_cadastro + cadastro + nome_latin1 +
           resto_cadastro + "-Cadastrar Loja\n" + loja_utf8 + "\n111\n^\n",
       {"arquivo_entrada.txt:3: nome: 100 bytes, no maximo 98; o resto da linha e descartado (o "
        "corte parte um caractere UTF-8 ao meio: o texto que fica nao e UTF-8 valido)",
        "arquivo_entrada.txt:13: nome: 100 bytes, no maximo 98; o resto da linha e descartado",
        "arquivo_entrada.txt:23: nome da loja: 50 bytes, no maximo 48: o 49o byte se perde (o "
        "corte parte um caractere UTF-8 ao meio: o texto que fica nao e UTF-8 valido) e o resto "
        "\"\\xac\" e lido como CNPJ"}},
      {"texto de cliente alem do limite",
       "*05/03/2009\n-Atualizar Cadastro\n12345678901\nRua\n1234567890123456789\nmail\n100\n5\n"
       "^\n",
       {"arquivo_entrada.txt:5: telefone: 19 bytes, no maximo 18; o resto da linha e "
        "descartado"}},
      {"cpfs",
       "*05/03/2009\n-Excluir Cliente\n1234567890\n-Excluir Cliente\n123.456.789-01\n"
       "-Excluir Cliente\n123456789012\n-Excluir Cliente\n1234567890a\n^\n",
       {"arquivo_entrada.txt:3: CPF: \"1234567890\", esperados 11 digitos",
        "arquivo_entrada.txt:5: CPF: \"123.456.789-01\", esperados 11 digitos: o 12o byte se "
        "perde e o resto \"01\" sobra depois do bloco",
        "arquivo_entrada.txt:7: CPF: \"123456789012\", esperados 11 digitos: o 12o byte se "
        "perde e uma linha vazia sobra depois do bloco",
        "arquivo_entrada.txt:9: CPF: \"1234567890a\", esperados 11 digitos"}},
      {"linhas de loja",
       "*05/03/2009\n-Cadastrar Loja\n" + loja51 + "\n111\n-Cadastrar Loja\nL\n" + loja49 +
           "\n-Cadastrar Loja\nL\n" + loja49,
       {"arquivo_entrada.txt:3: nome da loja: 51 bytes, no maximo 48: o 49o byte se "
        "perde e o resto \"yz\" e lido como CNPJ",
        "arquivo_entrada.txt:7: CNPJ: 49 bytes, no maximo 48: o 49o byte se perde e uma "
        "linha vazia sobra depois do bloco",
        "arquivo_entrada.txt:10: CNPJ: 49 bytes, no maximo 48; o ultimo se perde",
        "arquivo_entrada.txt:10: o roteiro termina dentro do dia 05/03/2009: falta o ^ de fim de "
        "dia (o dia e encerrado assim mesmo)"}},
      {"linhas de numero sem numero",
       "*05/03/2009\n-Compra\n12345678901\n111\ntres\n150\n-Atualizar Cadastro\n12345678901\nRua\n"
       "fone\nmail\nmuita\n5\n-Cadastrar Cliente\nAna\n12345678901\n10-04-1980\n2500\nRua\nfone\n"
       "mail\n300\n5\n^\n",
       {"arquivo_entrada.txt:5: numero de parcelas: \"tres\", esperado um numero inteiro (a "
        "operacao e recusada: Dados invalidos)",
        "arquivo_entrada.txt:12: renda mensal: \"muita\", esperado um numero (a operacao e "
        "recusada: Dados invalidos)",
        "arquivo_entrada.txt:17: data de nascimento: \"10-04-1980\", esperada uma data d/m/aaaa (a "
        "operacao e recusada: Dados invalidos)"}},
      {"numero lido de outro modo do que mostra",
       "*05/03/2009\n-Compra\n12345678901\n111\n1.5\n150.00\n-Atualizar Cadastro\n12345678901\n"
       "Rua\nfone\nmail\n2500,00\n5\n-Atualizar Cadastro\n12345678901\nRua\nfone\nmail\n2500\n"
       "5 dias\n-Cadastrar Cliente\nAna\n12345678901\n10/04/1980 x\n2500\nRua\nfone\nmail\n300\n"
       "5\n^\n",
       {"arquivo_entrada.txt:5: numero de parcelas: \"1.5\", esperado um numero inteiro: e lido 1 "
        "e o resto \".5\" e lido como valor da parcela",
        "arquivo_entrada.txt:12: renda mensal: \"2500,00\", esperado um numero com ponto decimal: "
        "e lido 2500.00 e o resto \",00\" e lido como dia de pagamento; escreva 2500.00 se for "
        "esse o valor",
        "arquivo_entrada.txt:20: dia de pagamento: \"5 dias\", esperado so um numero na linha: e "
        "lido 5 e o resto \"dias\" sobra depois do bloco",
        "arquivo_entrada.txt:24: data de nascimento: \"10/04/1980 x\", esperada so a data d/m/aaaa "
        "na linha: e lido 10/04/1980 e o resto \"x\" e lido como renda mensal"}},
      {"valores que a operacao toma sem que signifiquem o provavel",
       "*05/03/2009\n-Compra\n12345678901\n111\n0\n150\n-Compra\n12345678901\n111\n3\n-5.50\n"
       "-Atualizar Cadastro\n12345678901\nRua\nfone\nmail\n100\n32\n-Cadastrar Cliente\nAna\n"
       "12345678901\n31/02/1980\n2500\nRua\nfone\nmail\n300\n0\n^\n",
       {"arquivo_entrada.txt:5: numero de parcelas: 0, esperado mais que zero",
        "arquivo_entrada.txt:11: valor da parcela: -5.50, esperado mais que zero",
        "arquivo_entrada.txt:18: dia de pagamento: 32, esperado de 1 a 31: a fatura nunca e "
        "emitida",
        "arquivo_entrada.txt:22: data de nascimento: 31/02/1980 nao existe no calendario",
        "arquivo_entrada.txt:28: dia de pagamento: 0, esperado de 1 a 31: a fatura nunca e "
        "emitida"}},
  });
}

// The first finding whose text holds `parte`, or nothing.
std::string achado_com(const std::vector<std::string>& achados, std::string_view parte) {
  for (const std::string& a : achados) {
    if (a.find(parte) != std::string::npos) return a;
  }
  // The empty string stands for no match. A search in it would simply find nothing, so a caller
  // has to test for it first to tell a missing finding from one with the wrong text.
  return {};
}

struct caso_valor {
  const char* texto;    // the amount's line
  const char* lido;     // the value the run takes, as the files write it
  const char* escreva;  // the amount as it was most likely meant; null: no hint
};

// Amounts as a Brazilian writes them, and others: the finding says the value
// the run takes, and that is the value the purchase's own reading gives (the
// run's reader, not a second one); the hint, where the text looks written
// with a decimal comma or thousands separators.
TEST(VerificacaoDoRoteiro, ValorDeUmaParcelaComoAExecucaoOLe) {
  // Reading stops at a comma or at a second point, so "1.000,50" is taken as 1.000 and written
  // 1.00. "99.999.999" is taken as 99.999, which two decimals round to 100.00. The hint takes the
  // separators as thousands and decimal marks instead: "1,000.50" gives 1000.50, although its
  // comma comes first. Words after the amount, as in "7,25 reais", leave no hint.
  const std::vector<caso_valor> casos = {{"1.000,50", "1.00", "1000.50"},
                                         {"2500,00", "2500.00", "2500.00"},
                                         {"1,000.50", "1.00", "1000.50"},
                                         {"1.000.000,00", "1.00", "1000000.00"},
                                         {"1.000", "1.00", "1000.00"},
                                         {"-3,5", "-3.00", "-3.50"},
                                         {"12,5 ", "12.00", "12.50"},
                                         {"7,25 reais", "7.00", nullptr},
                                         {"99.999.999", "100.00", "99999999.00"}};
  for (const caso_valor& c : casos) {
    const std::string roteiro =
        "*05/03/2009\n-Compra\n12345678901\n111\n2\n" + std::string(c.texto) + "\n^\n";
    // The run's own reading of the block.
    Entrada e(roteiro);
    // The 8 is the length of "-Compra\n", so the reader starts at the block's first field, the
    // CPF, as it would once the operation's name has been read. A change to the script's text must
    // keep that mark: with no match, npos plus 8 wraps round to 7 and the reading would start
    // inside the date.
    e.posicionar(roteiro.find("-Compra\n") + 8);
    leitor_bloco bloco(e);
    // This is the purchase's own reading and owes nothing to the check, which makes it fit to
    // judge the value that the check reports. It takes the four fields in order, so a wrong start
    // would show up as a wrong amount.
    const auto pedido = adm_compra.ler(bloco);
    mundo m;
    m.preparar_execucao(roteiro);
    const std::string a = achado_com(verificar(m), "valor da parcela");
    // Fatal, since the lines below look for pieces of text inside the finding, and without one the
    // absence of a hint would seem to be confirmed. It ends the whole test, so the amounts after
    // this one are not tried.
    ASSERT_FALSE(a.empty()) << c.texto;
    // rfind with position 0 can match at the very start and nowhere else, so this asks whether the
    // finding begins with the file, line and field, without searching the rest of the text.
    EXPECT_EQ(a.rfind("arquivo_entrada.txt:6: valor da parcela: ", 0), 0u) << a;
    // Two steps tie three values together: the reader's amount must be the one in the table, and
    // the finding must quote the reader's amount. If the run came to read amounts differently, the
    // first would fail; if the check went its own way, the second would.
    EXPECT_EQ(formatar_valor(pedido.dados.valor_parcelas), c.lido) << c.texto;
    EXPECT_NE(a.find(" e lido " + formatar_valor(pedido.dados.valor_parcelas)), std::string::npos)
        << a;
    // The whole phrase is looked for, from the semicolon to "se for esse o valor", so an amount
    // with further digits after the expected ones does not pass for it.
    if (c.escreva != nullptr) {
      EXPECT_NE(a.find("; escreva " + std::string(c.escreva) + " se for esse o valor"),
                std::string::npos)
          << a;
    } else {
      EXPECT_EQ(a.find("escreva"), std::string::npos) << a;
    }
  }
  // A point and two decimals is how an amount is written: nothing to say.
  for (const char* bom : {"150.50", "150.5", "0.125", "1500"}) {
    // Compared with an empty list, not searched for the amount's field, so a finding about any
    // other part of the script would fail here too. "0.125" has three decimals and still gives no
    // note, unlike "1.000" above.
    mundo m;
    m.preparar_execucao("*05/03/2009\n-Compra\n12345678901\n111\n2\n" + std::string(bom) + "\n^\n");
    EXPECT_EQ(verificar(m), std::vector<std::string>{}) << bom;
  }
}

// The script's days already standing as day headers in the result log: one
// finding, at the first of them.
TEST(VerificacaoDoRoteiro, DiasJaNoRegistroDeResultados) {
  const std::string script = "*05/03/2009\n^\n*06/03/2009\n^\n*07/03/2009\n^\n";
  struct caso_log {
    const char* nome;
    std::string log;
    std::vector<std::string> achados;
  };
  const std::vector<caso_log> casos = {
      {"outro roteiro", "\n01/02/2009\n\n\nFIM DO EXPEDIENTE\n\nFIM DE OPERACOES", {}},
      {"dois dias deste",
       "\n05/03/2009\n\n\nFIM DO EXPEDIENTE\n\nFIM DE OPERACOES\n06/03/2009\n\n\nFIM DO "
       "EXPEDIENTE\n\nFIM DE OPERACOES",
       {"arquivo_entrada.txt:1: dia 05/03/2009 ja esta em arquivo_saida.txt (linha 2), assim como "
        "mais 1 dia deste roteiro: o roteiro, ou parte dele, ja foi executado?"}},
      {"so o ultimo",
       "\n07/03/2009\n\n\nFIM DO EXPEDIENTE\n\nFIM DE OPERACOES",
       {"arquivo_entrada.txt:5: dia 07/03/2009 ja esta em arquivo_saida.txt (linha 2): o roteiro, "
        "ou parte dele, ja foi executado?"}},
      {"uma data no meio de uma linha nao e cabecalho",
       "\nEmitir Fatura Mensal: 05/03/2009 11111111111\n",
       {}},
  };
  // The log is written after preparar_execucao, so it belongs to the directory that the check
  // reads and not to anything the check itself did.
  for (const caso_log& c : casos) {
    mundo m;
    m.preparar_execucao(script);
    m.criar(arquivo_saida, c.log);
    EXPECT_EQ(verificar(m), c.achados) << c.nome;
  }
}

// One master file replaced by conteudo while the others stay as preparar_execucao left them, so
// the findings can be put down to that file.
struct caso_mestre {
  const char* nome;
  const char* arquivo;
  std::string conteudo;
  std::vector<std::string> achados;
};

// A client record of twelve lines, with the lines given replaced.
std::string registro(std::map<int, std::string> trocas = {}) {
  const char* linhas[] = {"Ana",  "12345678901", "1/1/1980", "2000.00",    "Rua",      "1111",
                          "mail", "0.00",        "5",        "1234567890", "1/1/2009", "1/1/2011"};
  std::string r;
  for (int i = 0; i < 12; ++i) {
    auto it = trocas.find(i + 1);
    // The value "<fim>" is not written; it ends the record before that line. With {6, "<fim>"}
    // five lines are left, and the load misses the sixth. Keys above it have no effect.
    if (it != trocas.end() && it->second == "<fim>") break;
    // The replacement is added as a std::string and keeps its full length, so a line that starts
    // with a NUL byte, as one case below needs, is written whole and not cut to nothing.
    r += (it != trocas.end() ? it->second : linhas[i]) + "\n";
  }
  return r;
}

// Ends the findings for which the load refuses the file. A finding on a master file without this
// ending is about something the load accepts and the run goes on with, so adding or dropping it in
// a table changes what the case claims.
const std::string recusa = "; o arquivo e recusado e a execucao nao comeca";

TEST(VerificacaoDosMestres, CadaMotivoDeRecusaEOQueACargaAceita) {
  const std::vector<caso_mestre> casos = {
      {"numero ausente",
       arquivo_clientes,
       registro({{4, "muita"}}),
       {"arquivo_clientes.txt:4: renda mensal: \"muita\", esperado um numero (falta ou sobra uma "
        "linha acima?)" +
        recusa}},
      {"data sem barras",
       arquivo_clientes,
       registro({{3, "1-1-1980"}}),
       {"arquivo_clientes.txt:3: data de nascimento: \"1-1-1980\", esperada uma data d/m/aaaa "
        "(falta ou sobra uma linha acima?)" +
        recusa}},
      // The e-mail where the phone belongs: the phone line is missing.
      {"telefone faltando",
       arquivo_clientes,
       "Ana\n12345678901\n1/1/1980\n2000.00\nRua\nana.lima@exemplo.com.br.x\n0.00\n5\n"
       "1234567890\n1/1/2009\n1/1/2011\n",
       {"arquivo_clientes.txt:6: telefone: 25 bytes, no maximo 18 (falta uma linha acima?)" +
        recusa}},
      {"registro cortado",
       arquivo_clientes,
       registro({{6, "<fim>"}}),
       {"arquivo_clientes.txt:6: telefone: o arquivo termina antes desta linha" + recusa}},
      {"registro cortado num numero",
       arquivo_clientes,
       registro({{8, "<fim>"}}),
       {"arquivo_clientes.txt:8: despesas: o arquivo termina antes desta linha" + recusa}},
      {"cpf com barra",
       arquivo_clientes,
       registro({{2, "123/5678901"}}),
       {"arquivo_clientes.txt:2: CPF: \"123/5678901\" nao pode nomear um extrato (tem / ou e o "
        "nome de um arquivo da execucao)" +
        recusa}},
      {"endereco que comeca com NUL",
       arquivo_clientes,
       registro({{5, std::string("\0Rua", 4)}}),
       {"arquivo_clientes.txt:5: endereco: comeca com um byte NUL e seria regravado como linha "
        "vazia" +
        recusa}},
      {"loja longa",
       arquivo_lojas,
       "Loja\n111\n" + std::string(49, 'x') + "\n222\n",
       {"arquivo_lojas.txt:3: nome da loja: 49 bytes, no maximo 48" + recusa}},
      {"loja sem cnpj",
       arquivo_lojas,
       "Loja\n111\nOutra\n",
       {"arquivo_lojas.txt:4: CNPJ: o arquivo termina antes desta linha" + recusa}},
      {"cpf bloqueado longo",
       arquivo_pcf,
       "11111111111\n123456789012\n",
       {"arquivo_pcf.txt:2: CPF bloqueado: 12 bytes, no maximo 11" + recusa}},
      {"o que a carga aceita mas nao significa o provavel",
       arquivo_clientes,
       registro({{2, "1234567890"}, {3, "31/2/1980"}, {9, "0"}}) +
           registro({{2, "22222222222"}, {9, "32"}}) + registro({{2, "22222222222"}}),
       {"arquivo_clientes.txt:2: CPF: \"1234567890\", esperados 11 digitos",
        "arquivo_clientes.txt:3: data de nascimento: 31/2/1980 nao existe no calendario",
        "arquivo_clientes.txt:9: dia de pagamento: 0, esperado de 1 a 31: a fatura nunca e "
        "emitida",
        "arquivo_clientes.txt:21: dia de pagamento: 32, esperado de 1 a 31: a fatura nunca e "
        "emitida",
        "arquivo_clientes.txt:26: CPF: \"22222222222\" ja esta na linha 14: as buscas param no "
        "primeiro, e este so e achado se aquele for excluido"}},
      {"cnpj repetido",
       arquivo_lojas,
       "Loja\n111\nOutra\n111\n",
       {"arquivo_lojas.txt:4: CNPJ: \"111\" ja esta na linha 2: as buscas param na primeira, e "
        "esta nunca e achada"}},
  };
  // The empty script gives no finding of its own, so the lists hold just what the replaced file
  // causes. The file is put in place after preparar_execucao, which would otherwise decide its
  // contents.
  for (const caso_mestre& c : casos) {
    mundo m;
    m.preparar_execucao("");
    m.criar(c.arquivo, c.conteudo);
    EXPECT_EQ(verificar(m), c.achados) << c.nome;
  }
}

// The same in the client file: the load's own value in the finding, at the
// line of the field whose text the load took otherwise, and the failure that
// the moved lines then meet said after it, at its own line.
TEST(VerificacaoDosMestres, ValorComoACargaOLeNaLinhaDoCampo) {
  const std::vector<caso_mestre> casos = {
      {"renda com separador de milhar e virgula: o telefone le o endereco",
       arquivo_clientes,
       registro({{4, "3.100,00"}, {5, "Rua Augusta 1500, apto 32, Sao Paulo SP"}}),
       {"arquivo_clientes.txt:4: renda mensal: \"3.100,00\", esperado um numero com ponto "
        "decimal e sem separador de milhar: e lido 3.10 e o resto \",00\" e lido como endereco, e "
        "cada campo depois dele a linha acima da sua; escreva 3100.00 se for esse o valor; por "
        "isso, na linha 5, telefone: 39 bytes, no maximo 18" +
        recusa}},
      {"despesas com virgula: o dia de pagamento le o resto",
       arquivo_clientes,
       registro({{8, "900,00"}}),
       {"arquivo_clientes.txt:8: despesas: \"900,00\", esperado um numero com ponto decimal: e "
        "lido 900.00 e o resto \",00\" e lido como dia de pagamento, e cada campo depois dele a "
        "linha acima da sua; escreva 900.00 se for esse o valor; por isso, na linha 8, dia de "
        "pagamento: \",00\", esperado um numero inteiro" +
        recusa}},
      {"dia com texto depois, e o registro uma linha curto",
       arquivo_clientes,
       registro({{9, "5 10"}, {10, "<fim>"}}),
       {"arquivo_clientes.txt:9: dia de pagamento: \"5 10\", esperado so um numero na linha: e "
        "lido 5 e o resto \"10\" e lido como numero do cartao, e cada campo depois dele a linha "
        "acima da sua; por isso, na linha 10, data de adesao: o arquivo termina antes desta "
        "linha" +
        recusa}},
      {"cartao na linha do dia: o arquivo carrega, com o achado",
       arquivo_clientes,
       "Ana\n12345678901\n1/1/1980\n2000.00\nRua\n1111\nmail\n0.00\n5 1234567890\n1/1/2009\n"
       "1/1/2011\n",
       {"arquivo_clientes.txt:9: dia de pagamento: \"5 1234567890\", esperado so um numero na "
        "linha: e lido 5 e o resto \"1234567890\" e lido como numero do cartao, e cada campo "
        "depois dele a linha acima da sua"}},
      {"renda com ponto de milhar, lida inteira",
       arquivo_clientes,
       registro({{4, "3.100"}}),
       {"arquivo_clientes.txt:4: renda mensal: \"3.100\" e lido 3.10 (o ponto e o decimal); "
        "escreva 3100.00 se for esse o valor"}},
  };
  for (const caso_mestre& c : casos) {
    mundo m;
    m.preparar_execucao("");
    m.criar(c.arquivo, c.conteudo);
    EXPECT_EQ(verificar(m), c.achados) << c.nome;
  }
  // The value in the finding is the one the load takes.
  Entrada e(registro({{4, "3.100"}}));
  // The load is run here directly on the same record, so that the 3.10 in the last case's message
  // is held against what the load stores and not just against the table. The result of
  // encadear_clientes is false when the text was taken without failure, and that is settled before
  // the first record is looked at.
  registro_clientes r;
  ASSERT_FALSE(encadear_clientes(e, r));
  EXPECT_EQ(formatar_valor(r[r.primeiro()].renda_mensal), "3.10");
}

// The step in preparar is applied to a directory that is otherwise ready for a run, so each case
// shows one thing in the way, except for the last ones that combine several on purpose.
struct caso_preparo {
  const char* nome;
  std::function<void(mundo&)> preparar;
  std::vector<std::string> achados;
};

// Another run's hold on the directory's lock, as a second process would take
// it: a descriptor of its own on the directory.
void travar_como_outra_execucao(mundo& m) {
  // The descriptor is left open on purpose: the lock lasts as long as it does, and the check has
  // to run while it is held. Taking it on a descriptor of its own is what makes the hold count as
  // someone else's for the code under test.
  const int fd = m.fs().abrir(apoio::pasta_de_trabalho, abrir::leitura | abrir::diretorio).valor;
  // A fatal failure leaves this function alone and not the test that called it; the caller would
  // go on without the lock and fail on the missing finding instead.
  ASSERT_GE(fd, 0);
  ASSERT_EQ(m.fs().travar(fd, trava::exclusiva).valor, 0);
}

// Every condition that stops the run from starting or from saving, with the
// reason, as the run would meet it.
TEST(VerificacaoDoPreparo, CadaCondicaoQueImpedeAExecucaoOuOSalvamento) {
  auto sem = [](const char* nome) { return [nome](mundo& m) { m.remover(nome); }; };
  auto diretorio = [](const char* nome) { return [nome](mundo& m) { m.criar_diretorio(nome); }; };
  // The endings tell two outcomes apart. A file that cannot be read or a log that cannot be opened
  // stops the run before it does anything, while a master that cannot be saved is met at the end,
  // and the run's work is undone. A missing arquivo_ex_clientes.txt gets neither, as the run warns
  // and goes on.
  const std::string nao_comeca = "; a execucao nao comeca";
  const std::string nao_salva = "; a execucao e desfeita no fim (estado 1) e nenhum arquivo muda";
  const std::string diario_invalido =
      ": a execucao nao comeca (veja o que aconteceu, e remova-o ou restaure-o)";
  // The empty script and the ready directory give no finding themselves. Where another run holds
  // the lock, its journal and log are not looked at, since both may be changing; where the lock
  // cannot be seen at all, the finding says so and claims nothing about another run.
  const std::vector<caso_preparo> casos = {
      {"sem roteiro",
       sem(arquivo_entrada),
       {"arquivo_entrada.txt:0: nao pode ser lido: nao existe" + nao_comeca}},
      {"roteiro que e um diretorio",
       diretorio(arquivo_entrada),
       {"arquivo_entrada.txt:0: nao pode ser lido: e um diretorio" + nao_comeca}},
      {"sem lojas",
       sem(arquivo_lojas),
       {"arquivo_lojas.txt:0: nao pode ser lido: nao existe" + nao_comeca}},
      {"sem pcf",
       sem(arquivo_pcf),
       {"arquivo_pcf.txt:0: nao pode ser lido: nao existe" + nao_comeca}},
      // A master file that cannot be read is not also one that cannot be saved.
      {"clientes que e um diretorio",
       diretorio(arquivo_clientes),
       {"arquivo_clientes.txt:0: nao pode ser lido: e um diretorio" + nao_comeca}},
      {"clientes sem permissao",
       [](mundo& m) { m.criar(arquivo_clientes, "", 0000); },
       {"arquivo_clientes.txt:0: nao pode ser lido: sem permissao" + nao_comeca}},
      // A link read as the run reads it: its target is missing.
      {"clientes que e um link simbolico quebrado",
       [](mundo& m) {
         // The name has to be free before the link can take it. The link's target is never made,
         // so the file is listed in the directory and still reported as missing.
         m.remover(arquivo_clientes);
         m.criar_link(arquivo_clientes, "sumiu.txt");
       },
       {"arquivo_clientes.txt:0: nao pode ser lido: nao existe" + nao_comeca}},
      {"registro de resultados que e um diretorio",
       diretorio(arquivo_saida),
       {"arquivo_saida.txt:0: nao pode ser aberto para acrescentar: e um diretorio" + nao_comeca}},
      {"registro de resultados que nao abre para escrita",
       [](mundo& m) { m.criar(arquivo_saida, "", 0444); },
       {"arquivo_saida.txt:0: nao pode ser aberto para acrescentar: sem permissao" + nao_comeca}},
      // The log and its undo reach it by its own name, never through a link.
      {"registro de resultados que e um link simbolico",
       [](mundo& m) {
         // The target exists and can be written, so the refusal can come from the link alone and
         // not from what lies behind it.
         m.criar("outro_log.txt", "");
         m.criar_link(arquivo_saida, "outro_log.txt");
       },
       {"arquivo_saida.txt:0: nao pode ser aberto para acrescentar: e um link simbolico, que nao "
        "e seguido (ou ha links demais no caminho)" +
        nao_comeca}},
      {"sem ex-clientes",
       sem(arquivo_ex_clientes),
       {"arquivo_ex_clientes.txt:0: nao pode ser aberto para leitura: nao existe; a execucao "
        "avisa e segue"}},
      {"ex-clientes que e um diretorio",
       diretorio(arquivo_ex_clientes),
       {"arquivo_ex_clientes.txt:0: nao pode ser aberto para leitura: e um diretorio; a execucao "
        "avisa e segue"}},
      {"temporario de clientes que e um diretorio",
       diretorio("arquivo_clientes.txt.tmp"),
       {"arquivo_clientes.txt:0: nao podera ser regravado no fim: o temporario "
        "arquivo_clientes.txt.tmp e um diretorio" +
        nao_salva}},
      {"temporario de lojas que e um diretorio",
       diretorio("arquivo_lojas.txt.tmp"),
       {"arquivo_lojas.txt:0: nao podera ser regravado no fim: o temporario "
        "arquivo_lojas.txt.tmp e um diretorio" +
        nao_salva}},
      // The save writes its temporary beside the file the link leads to.
      {"diretorio do arquivo de lojas que nao deixa criar",
       [](mundo& m) {
         // The order matters: the file is put into the directory while that still accepts new
         // names, and 0555 is set afterwards. The master itself stays readable through the link,
         // so the finding is about saving it and not about reading it.
         m.criar_diretorio("dados");
         m.criar("dados/arquivo_lojas.txt", "");
         m.fs().mudar_bits(mundo::caminho("dados"), 0555);
         m.remover(arquivo_lojas);
         m.criar_link(arquivo_lojas, "dados/arquivo_lojas.txt");
       },
       {"arquivo_lojas.txt:0: nao podera ser regravado no fim: o diretorio nao deixa criar nem "
        "renomear arquivos (sem permissao)" +
        nao_salva}},
      {"sistema de arquivos so de leitura",
       [](mundo& m) {
         // The log is made while the file system can still be written. The masters are readable as
         // before, so they are reported for the save at the end, and the log for its opening at
         // the start; each has the ending that fits its moment.
         m.criar(arquivo_saida, "");
         m.fs().definir_somente_leitura(true);
       },
       {"arquivo_clientes.txt:0: nao podera ser regravado no fim: o diretorio nao deixa criar nem "
        "renomear arquivos (o sistema de arquivos e so de leitura)" +
            nao_salva,
        "arquivo_lojas.txt:0: nao podera ser regravado no fim: o diretorio nao deixa criar nem "
        "renomear arquivos (o sistema de arquivos e so de leitura)" +
            nao_salva,
        "arquivo_saida.txt:0: nao pode ser aberto para acrescentar: o sistema de arquivos e so de "
        "leitura" +
            nao_comeca}},
      // The lock and the journal: seen, never taken or changed.
      {"outra execucao em andamento",
       travar_como_outra_execucao,
       {".:0: outra execucao esta em andamento neste diretorio: uma execucao agora seria "
        "recusada, e o que mais se diz aqui pode mudar enquanto ela trabalha (seu diario e seu "
        "registro de resultados sao dela, e nao sao olhados)"}},
      {"trava que nao pode ser vista",
       [](mundo& m) { m.falhar(chamada::tipo::travar, "", EIO); },
       {".:0: nao se pode saber se outra execucao esta em andamento (a trava do diretorio nao pode "
        "ser vista: erro de entrada e saida no dispositivo)"}},
      // A line whose check sum holds where the header belongs.
      {"diario danificado",
       [](mundo& m) {
         m.criar("crediario.diario",
                 linha_do_registro({registro_diario::tipo::saida, 0, "arquivo_saida.txt", {}}));
       },
       {"crediario.diario:1: o diario nao pode ser lido como seu formato diz (cabecalho "
        "desconhecido)" +
        diario_invalido}},
      {"diario que e um diretorio",
       diretorio("crediario.diario"),
       {"crediario.diario:0: o diario nao pode ser lido como seu formato diz (e um diretorio)" +
        diario_invalido}},
      {"diario sem permissao de leitura",
       [](mundo& m) { m.criar("crediario.diario", "", 0000); },
       {"crediario.diario:0: o diario de uma execucao interrompida nao pode ser lido: sem "
        "permissao; a proxima execucao nao comeca enquanto for assim"}},
      {"varios, em ordem de arquivo",
       [](mundo& m) {
         // Empties the directory and then puts a directory where the log belongs, so that all six
         // files have something to report at once. The list expected is in order of file name, not
         // in the order in which a run would meet the problems.
         for (const auto& [nome, conteudo] : m.arquivos()) m.remover(nome);
         m.criar_diretorio(arquivo_saida);
       },
       {"arquivo_clientes.txt:0: nao pode ser lido: nao existe" + nao_comeca,
        "arquivo_entrada.txt:0: nao pode ser lido: nao existe" + nao_comeca,
        "arquivo_ex_clientes.txt:0: nao pode ser aberto para leitura: nao existe; a execucao "
        "avisa e segue",
        "arquivo_lojas.txt:0: nao pode ser lido: nao existe" + nao_comeca,
        "arquivo_pcf.txt:0: nao pode ser lido: nao existe" + nao_comeca,
        "arquivo_saida.txt:0: nao pode ser aberto para acrescentar: e um diretorio" + nao_comeca}},
  };
  for (const caso_preparo& c : casos) {
    mundo m;
    m.preparar_execucao("");
    c.preparar(m);
    EXPECT_EQ(verificar(m), c.achados) << c.nome;
  }
}

// The files a run leaves when its process is killed just before the first
// change `parar` picks. The run's script is empty: it creates the result log
// and saves both master files, and writes no day into the log.
std::unique_ptr<SistemaMemoria> deixado_por_queda(
    const std::function<bool(const chamada&)>& parar) {
  mundo m;
  m.preparar_execucao("");
  // Stays null if `parar` picks no change, so callers test the result before using it; a null here
  // means the run never reached the point that the case is about.
  std::unique_ptr<SistemaMemoria> deixado;
  // The hook is called before a change is made, so the copy lacks the change that matched. Just
  // the first match is kept: the run is not stopped and goes on to its end in m, and later matches
  // must not replace the copy.
  m.fs().antes_de_mudar = [&](const chamada& c) {
    if (!deixado && parar(c)) deixado = m.fs().apos_queda(queda::processo);
  };
  (void)open_arquivos(m.amb());
  // The hook refers to deixado and parar by reference. It is taken off before they go out of
  // scope, so nothing m still does can call into them.
  m.fs().antes_de_mudar = nullptr;
  return deixado;
}

// The commit is the rename of the journal; after it, the temporaries are
// renamed over their masters.
bool antes_da_confirmacao(const chamada& c) {
  // Matches on the old name, the journal's, so the copy still has crediario.diario and the
  // temporaries, and the interrupted run counts as not confirmed.
  return c.t == chamada::tipo::renomear && c.caminho == "crediario.diario";
}
bool depois_da_confirmacao(const chamada& c) {
  // Matches on the new name, since what is renamed here is the temporary. By then the journal
  // already has its second name, which is why the finding for this state stands at
  // crediario.confirmado.
  return c.t == chamada::tipo::renomear && c.destino == arquivo_clientes;
}

// What a run interrupted by a crash left, as the check sees it: one finding,
// at the journal, and nothing changed (the next start recovers, not the
// check).
TEST(VerificacaoDoPreparo, DiarioDeExecucaoInterrompida) {
  // The same two crash points with and without later damage. The check reads the journal to say
  // what the next start would do, undo, conclude or refuse, and it does none of it; `verificar`
  // fails the case if anything changed.
  struct caso_diario {
    const char* nome;
    std::function<bool(const chamada&)> parar;
    std::function<void(mundo&)> depois;  // what happened to the files since
    std::vector<std::string> achados;
  };
  const std::vector<caso_diario> casos = {
      {"antes da confirmacao",
       antes_da_confirmacao,
       [](mundo&) {},
       {"crediario.diario:0: uma execucao anterior foi interrompida antes de confirmada: a "
        "proxima execucao a desfaz antes do seu roteiro"}},
      {"depois da confirmacao",
       depois_da_confirmacao,
       [](mundo&) {},
       {"crediario.confirmado:0: uma execucao anterior foi interrompida depois de confirmada: a "
        "proxima execucao a conclui antes do seu roteiro"}},
      // Someone put another file in place of a master the run read.
      {"diretorio que contradiz o diario",
       antes_da_confirmacao,
       [](mundo& m) { m.criar(arquivo_clientes, "outro\n"); },
       {"arquivo_clientes.txt:2: CPF: o arquivo termina antes desta linha; o arquivo e recusado e "
        "a execucao nao comeca",
        "crediario.diario:0: a execucao nao comeca (estado 3): o diretorio contradiz o diario: "
        "arquivo_clientes.txt nao e o arquivo que a execucao interrompida deixou (o diario diz 0 "
        "bytes, digesto ef46db3751d8e999; ha 6 bytes); nada foi mudado. O que fazer: ponha em "
        "arquivo_clientes.txt o arquivo de antes da execucao (da copia de seguranca tirada antes "
        "dela) e comece de novo: a execucao interrompida e desfeita"}},
      // A digit of line 2 changed: its check sum fails, and whole batches
      // follow it, which no crash leaves.
      {"linha danificada no meio",
       antes_da_confirmacao,
       [](mundo& m) {
         std::string diario = m.conteudo("crediario.diario");
         // The line starts just after the first line feed, and the character changed is its third.
         // Flipping the lowest bit of a decimal digit gives another digit, '6' becomes '7', so the
         // journal keeps its length and its line breaks and nothing but the check sum gives the
         // damage away.
         const std::size_t linha2 = diario.find('\n') + 1;
         diario[linha2 + 2] ^= 1;
         m.criar("crediario.diario", diario);
       },
       {"crediario.diario:2: o diario nao pode ser lido como seu formato diz (linha danificada "
        "antes de um lote inteiro): a execucao nao comeca (veja o que aconteceu, e remova-o ou "
        "restaure-o)"}},
  };
  for (const caso_diario& c : casos) {
    // A fresh copy is made for each case, since the mundo below takes it over and `depois` may
    // damage it. The fatal test comes before the move because a null file system cannot be
    // checked.
    std::unique_ptr<SistemaMemoria> deixado = deixado_por_queda(c.parar);
    ASSERT_TRUE(deixado) << c.nome;
    mundo m(std::move(deixado));
    c.depois(m);
    EXPECT_EQ(verificar(m), c.achados) << c.nome;
  }
}

// Under -C DIR every finding names its file as the caller reaches it.
TEST(Verificacao, ArquivosComOPrefixoDoDiretorio) {
  mundo m;
  m.preparar_execucao("x\n*05/03/2009\n^\n");
  m.criar(arquivo_saida, "\n05/03/2009\n");
  m.remover(arquivo_pcf);
  EXPECT_EQ(verificar(m, "loja/"),
            (std::vector<std::string>{
                "loja/arquivo_entrada.txt:1: texto fora de bloco: \"x\", esperado um dia "
                "(*dd/mm/aaaa); o texto e pulado",
                "loja/arquivo_entrada.txt:2: dia 05/03/2009 ja esta em loja/arquivo_saida.txt "
                "(linha 2): o roteiro, ou parte dele, ja foi executado?",
                "loja/arquivo_pcf.txt:0: nao pode ser lido: nao existe; a execucao nao comeca"}));
}

// The plain check writes its findings on the console and leaves the standard error empty; its
// status is 0 without findings and 1 with them. Scripts that call it can rely on silence meaning
// that nothing was found.
TEST(Verificacao, ConsoleEEstado) {
  mundo limpo;
  limpo.preparar_execucao("*05/03/2009\n^\n");
  EXPECT_EQ(executar_verificacao(limpo.amb()), 0);
  EXPECT_EQ(limpo.console(), "");

  mundo sujo;
  sujo.preparar_execucao("x\n");
  EXPECT_EQ(executar_verificacao(sujo.amb()), 1);
  EXPECT_EQ(sujo.console(),
            "arquivo_entrada.txt:1: texto fora de bloco: \"x\", esperado um dia (*dd/mm/aaaa); o "
            "texto e pulado\n");
  EXPECT_EQ(sujo.diagnostico(), "");
}

// --strict: with a finding, the findings on the standard error, status 1, and
// nothing changed (no result log created); with none, the run as usual.
TEST(Estrito, SoExecutaComAVerificacaoLimpa) {
  mundo sujo;
  sujo.preparar_execucao("*05/03/2009\n-Cadastrar Loja\nLoja\n111\n-compra\n^\n");
  const auto antes = sujo.arquivos();
  const std::size_t mudancas = sujo.fs().mudancas();
  EXPECT_EQ(executar_estrito(sujo.amb(), "d/"), 1);
  EXPECT_EQ(sujo.arquivos(), antes);
  EXPECT_EQ(sujo.fs().mudancas(), mudancas);
  EXPECT_EQ(sujo.console(), "");
  // Here the findings go to the standard error, each with "crediario: " before it, and not to the
  // console as in the plain check. The prefix "d/" comes after that word, as part of the file's
  // name.
  EXPECT_EQ(sujo.diagnostico(),
            "crediario: d/arquivo_entrada.txt:5: operacao desconhecida \"compra\": difere de "
            "\"Compra\" nas maiusculas/minusculas; o bloco e pulado\n");

  // The run's own lock is no finding.
  mundo limpo;
  limpo.preparar_execucao("*05/03/2009\n-Cadastrar Loja\nLoja\n111\n^\n");
  // A clean script is run in full: the console has the day's text and the shop is in its master
  // file. The status is the run's own.
  EXPECT_EQ(executar_estrito(limpo.amb()), 0);
  EXPECT_EQ(limpo.console(), "\n05/03/2009\n\n FIM DO EXPEDIENTE\n\nFIM DE OPERACOES\n");
  EXPECT_EQ(limpo.conteudo(arquivo_lojas), "Loja\n111\n");
  EXPECT_EQ(limpo.diagnostico(), "");
}

// --strict stops exactly where the check has a finding (refusals are no
// finding): the check's status and --strict's refusal agree, and a refused
// --strict changed nothing, its findings the check's.
TEST(Estrito, ParaOndeAVerificacaoTemAchados) {
  // The second operation removes a client who is not in the file, so the run refuses it. That is a
  // refusal and not a finding, and the first case shows that it does not keep strict mode from
  // running.
  const std::string dia =
      "*05/03/2009\n-Cadastrar Loja\nLoja\n111\n-Excluir Cliente\n99999999999\n^\n";
  struct caso_estrito {
    const char* nome;
    std::function<void(mundo&)> preparar;
    bool achados;
  };
  // Each case with findings has a different source: the script, the blocked list, a file named
  // after a client's CPF, a note on a master file and the result log. The income "1.000" is loaded
  // without failure, so a mere note is enough to stop strict mode.
  const std::vector<caso_estrito> casos = {
      {"limpo, com uma recusa", [](mundo&) {}, false},
      {"operacao desconhecida",
       [](mundo& m) { m.criar(arquivo_entrada, "*05/03/2009\n-compra\n^\n"); }, true},
      {"CPF bloqueado curto", [](mundo& m) { m.criar(arquivo_pcf, "123\n"); }, true},
      {"arquivo de fatura que e um diretorio",
       [](mundo& m) {
         // The client has to be in the master file, as it is his CPF that names the file in the
         // way. Without him nothing in the directory would connect 12345678901.txt with the run.
         m.criar(arquivo_clientes, registro());
         m.criar_diretorio("12345678901.txt");
       },
       true},
      {"nota do arquivo de clientes",
       [](mundo& m) {
         m.criar(arquivo_clientes, registro({{4, "1.000"}}));
       },
       true},
      {"dias ja executados",
       [](mundo& m) { m.criar(arquivo_saida, "\n05/03/2009\n\nFIM DO EXPEDIENTE\n"); }, true},
  };
  for (const caso_estrito& c : casos) {
    mundo m;
    m.preparar_execucao(dia);
    c.preparar(m);
    // The prepared files are settled and a new start is begun, so neither the check nor strict
    // mode sees the preparation as work of its own. The same is done again between the two, which
    // run one after the other on the same directory.
    m.fs().sincronizar_tudo();
    m.nova_execucao();
    std::vector<std::string> da_verificacao;
    for (const achado& a : verificar_arquivos(m.amb()))
      da_verificacao.push_back("crediario: " + linha_de_achado(a));
    // Checks the table itself first: if the check did not have findings where the case says so,
    // the comparison of strict mode below would prove nothing about the two agreeing.
    EXPECT_EQ(da_verificacao.empty(), !c.achados) << c.nome;
    m.nova_execucao();
    const auto antes = m.arquivos();
    const int status = executar_estrito(m.amb());
    if (c.achados) {
      EXPECT_EQ(status, 1) << c.nome;
      EXPECT_EQ(m.arquivos(), antes) << c.nome << ": a refused --strict changed a file";
      std::string esperado;
      // The lines already end in a line feed, so joining them gives the complete text of the
      // standard error. Order and wording must both be the check's, and nothing else may be
      // printed.
      for (const std::string& l : da_verificacao) esperado += l;
      EXPECT_EQ(m.diagnostico(), esperado) << c.nome;
    } else {
      // The standard error is added to the failure's message, since an unexpected finding would be
      // the likely reason for a status other than 0 here.
      EXPECT_EQ(status, 0) << c.nome << m.diagnostico();
    }
  }
}

// --strict takes the lock and recovers what an interrupted run left before
// it checks: the check sees the directory as the recovery left it, and a
// journal that cannot be applied stops the run as it stops any run.
TEST(Estrito, RecuperaAntesDeVerificar) {
  // The day is one that gives no finding, so after a successful recovery strict mode must go on to
  // run it. The console then shows the recovery's message first and the day's text after it, which
  // is the order the two happened in.
  const std::string script = "*05/03/2009\n-Cadastrar Loja\nLoja\n111\n^\n";
  const std::string dia = "\n05/03/2009\n\n FIM DO EXPEDIENTE\n\nFIM DE OPERACOES\n";
  struct caso_estrito {
    const char* nome;
    std::function<std::unique_ptr<SistemaMemoria>()> deixado;
    int status;
    std::string console;
  };
  // The third case leaves no journal but a held lock, and it ends with status 1 and its message
  // before any recovery or check. The copy of the file system has to carry the lock with it,
  // because the world in which it was taken is gone when the lambda returns.
  const std::vector<caso_estrito> casos = {
      {"desfaz a execucao interrompida e executa",
       [] { return deixado_por_queda(antes_da_confirmacao); }, 0, msg_desfeita_antes + dia},
      {"conclui a execucao confirmada e executa",
       [] { return deixado_por_queda(depois_da_confirmacao); }, 0, msg_concluida_antes + dia},
      {"outra execucao em andamento",
       [] {
         mundo m;
         m.preparar_execucao("");
         travar_como_outra_execucao(m);
         return m.fs().copia();
       },
       1, msg_outra},
  };
  for (const caso_estrito& c : casos) {
    std::unique_ptr<SistemaMemoria> deixado = c.deixado();
    ASSERT_TRUE(deixado) << c.nome;
    mundo m(std::move(deixado));
    // The interrupted runs had an empty script; this one replaces it. The recovery still succeeds,
    // so a script that was exchanged after the crash does not count as a directory that
    // contradicts the journal.
    m.criar(arquivo_entrada, script);
    EXPECT_EQ(executar_estrito(m.amb()), c.status) << c.nome;
    EXPECT_EQ(m.console(), c.console) << c.nome;
    EXPECT_EQ(m.diagnostico(), "") << c.nome;
    // Neither name of the journal may be left over. After a recovery and a completed run both are
    // gone, and a start refused for the lock must not have made one.
    EXPECT_FALSE(m.existe("crediario.diario")) << c.nome;
    EXPECT_FALSE(m.existe("crediario.confirmado")) << c.nome;
  }

  // A damaged journal: the recovery stops the run; the check is not reached.
  mundo m;
  // The script has a stray line on purpose, which the check would report. The standard error below
  // holds the journal's line and nothing about the script, and that is the proof that the check
  // did not run.
  m.preparar_execucao("x\n");
  m.criar("crediario.diario",
          linha_do_registro({registro_diario::tipo::saida, 0, "arquivo_saida.txt", {}}));
  // Taken after the damaged journal is in place, so the comparison at the end also says that the
  // journal itself was left as it was, neither removed nor rewritten.
  const auto antes = m.arquivos();
  EXPECT_EQ(executar_estrito(m.amb()), 1);
  EXPECT_EQ(m.console(), msg_invalido + "1");
  EXPECT_EQ(m.diagnostico(), "crediario: crediario.diario:1: cabecalho desconhecido\n");
  EXPECT_EQ(m.arquivos(), antes);
}

}  // namespace
}  // namespace crediario
