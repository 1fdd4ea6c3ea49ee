// The run report's page as text: what texto_html makes of every kind of
// byte, and the page of each handcrafted report read back from its markup
// (self-contained, every day's row, every finding, an undone or refused run
// said as such). The browser test renders the same reports in Chromium.
#include "driver/relatorio.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "apoio/relatorios.hpp"
#include "driver/operacoes.hpp"

namespace crediario {
namespace {

// Three outcomes are checked byte by byte. A well-formed UTF-8 sequence passes through; any other
// byte is taken alone as Latin-1 and written as UTF-8; a control character, whether C0, DEL or C1,
// becomes U+FFFD (EF BF BD), except tab and LF. So a lone C3 at the end turns into C3 83, while a
// lone 82 falls among the C1 controls and gives EF BF BD.
TEST(TextoHtml, CadaTipoDeByte) {
  struct caso {
    const char* nome;
    std::string bytes;
    std::string html;
  };
  // The control row passes its length, 7, because a std::string built from the bare literal would
  // end at the NUL after "a". Some expected texts are split into two adjacent literals so that a
  // letter such as "b" is not read as one more digit of the hexadecimal escape before it.
  const std::vector<caso> casos = {
      {"ascii", "Ana Paula Ribeiro 12345678909", "Ana Paula Ribeiro 12345678909"},
      {"vazio", "", ""},
      {"nome hostil", std::string(apoio::nome_hostil),
       "&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;x&quot;"},
      {"apostrofo", "d'Avila", "d&#39;Avila"},
      {"UTF-8 de 2, 3 e 4 bytes", "Jos\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "Jos\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"limites do UTF-8", "\xC2\xA0 \xED\x9F\xBF \xEE\x80\x80 \xF4\x8F\xBF\xBF",
       "\xC2\xA0 \xED\x9F\xBF \xEE\x80\x80 \xF4\x8F\xBF\xBF"},
      {"Latin-1 sozinho", "Jos\xE9", "Jos\xC3\xA9"},
      {"Latin-1 antes de ASCII", "Jo\xE3o", "Jo\xC3\xA3o"},
      {"Latin-1 de A0 a FF", "\xA0\xFF", "\xC2\xA0\xC3\xBF"},
      // A lead without its continuation: each byte as Latin-1 (82 and 9F,
      // as Latin-1, are C1 controls).
      {"sequencia truncada no fim", "Jo\xC3", "Jo\xC3\x83"},
      {"sequencia truncada antes de ASCII", "\xE2\x82x", "\xC3\xA2\xEF\xBF\xBDx"},
      {"4 bytes truncados", "\xF0\x9F\x98!", "\xC3\xB0\xEF\xBF\xBD\xEF\xBF\xBD!"},
      {"truncada com continuacao de A0 a BF", "\xE3\xA1 ", "\xC3\xA3\xC2\xA1 "},
      // Each byte of a sequence that is not well-formed stands alone; the
      // continuation bytes 80 to 9F are C1 controls as Latin-1.
      {"continuacao solta", "\x80\xBF", "\xEF\xBF\xBD\xC2\xBF"},
      {"sobrelonga C0 AF", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"sobrelonga E0 80 AF", "\xE0\x80\xAF", "\xC3\xA0\xEF\xBF\xBD\xC2\xAF"},
      {"sobrelonga F0 8F", "\xF0\x8F\xBF\xBF", "\xC3\xB0\xEF\xBF\xBD\xC2\xBF\xC2\xBF"},
      {"surrogate ED A0 80", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xEF\xBF\xBD"},
      {"alem de U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"F5 e FE", "\xF5\xFE", "\xC3\xB5\xC3\xBE"},
      {"tab e LF ficam", "a\tb\nc", "a\tb\nc"},
      {"controles C0, CR e DEL", std::string("a\0b\x01\r\x1B\x7F", 7),
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"controle C1 em UTF-8", "\xC2\x85x", "\xEF\xBF\xBDx"},
  };
  // The name of the row goes into the failure message because the bytes themselves may not be
  // printable.
  for (const auto& c : casos) {
    EXPECT_EQ(texto_html(c.bytes), c.html) << c.nome;
  }
}

// The argument is a copy, so the caller keeps the text in its own case. The lambda takes an
// unsigned char because std::tolower is undefined for a negative value, which the bytes of
// accented UTF-8 letters would be where char is signed.
std::string minusculas(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// --- reading the page back -------------------------------------------------

// A cell's text: tags dropped, the page's entities decoded.
std::string texto_de(std::string_view html) {
  std::string t;
  // The loop header does not advance i; each branch does it by the length of what it consumed: a
  // whole tag, a whole entity or one byte.
  for (std::size_t i = 0; i < html.size();) {
    if (html[i] == '<') {
      const std::size_t fim = html.find('>', i);
      // A "<" with no ">" after it drops the rest of the text instead of looping on the same
      // position.
      i = fim == std::string_view::npos ? html.size() : fim + 1;
      continue;
    }
    if (html[i] == '&') {
      // Decoding is a single pass: i moves past the entity and the decoded character goes only
      // into t, so "&amp;lt;" comes back as "&lt;" and not as "<". Text that was escaped twice
      // therefore still shows up as a difference.
      static const std::pair<std::string_view, char> entidades[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
      bool achou = false;
      for (const auto& [e, c] : entidades) {
        if (html.substr(i, e.size()) == e) {
          t += c;
          i += e.size();
          achou = true;
          break;
        }
      }
      // An ampersand that begins none of the five entities falls through and is copied as it
      // stands, which leaves an entity unknown to this table visible in the comparison.
      if (achou) continue;
    }
    t += html[i++];
  }
  return t;
}

// The rows of a table's <tbody>, each as its cells' texts.
std::vector<std::vector<std::string>> linhas(const std::string& html, std::string_view id) {
  std::vector<std::vector<std::string>> r;
  // The closing quote is part of the search, so "tabela-lojas" does not match the table
  // "tabela-lojas-mais".
  const std::size_t tabela = html.find("<table id=\"" + std::string(id) + "\"");
  // A missing table gives the same empty result as one without rows. Callers that need the table
  // compare the number of rows first.
  if (tabela == std::string::npos) return r;
  const std::size_t inicio = html.find("<tbody>", tabela);
  const std::size_t fim = html.find("</tbody>", inicio);
  if (inicio == std::string::npos || fim == std::string::npos) return r;
  // When no further row exists, find returns npos, the largest size_t, so the test against fim
  // ends the loop as well.
  for (std::size_t tr = html.find("<tr>", inicio); tr < fim; tr = html.find("<tr>", tr + 1)) {
    const std::size_t fim_tr = html.find("</tr>", tr);
    std::vector<std::string> celulas;
    // The scan starts after the four characters of "<tr>", which itself begins with "<t", and then
    // looks for both header and data cells, so a row's "th" counts as its first cell.
    for (std::size_t c = html.find("<t", tr + 4); c < fim_tr; c = html.find("<t", c + 1)) {
      // Other tags can begin with "<t" too; only those whose next letter is "h" or "d" open a
      // cell.
      if (html[c + 2] != 'h' && html[c + 2] != 'd') continue;
      const std::size_t abre = html.find('>', c) + 1;
      const std::size_t fecha = html.find("</t", abre);
      celulas.push_back(texto_de(std::string_view(html).substr(abre, fecha - abre)));
      // Resuming from the closing tag keeps whatever was inside the cell from being taken for
      // another cell.
      c = fecha;
    }
    r.push_back(celulas);
  }
  return r;
}

// The value of a row of a table of names and values.
std::string valor(const std::string& html, std::string_view id, std::string_view nome) {
  // Only rows of exactly two cells count, and the name is compared after its entities are decoded.
  // The first match wins.
  for (const auto& l : linhas(html, id)) {
    if (l.size() == 2 && l[0] == nome) return l[1];
  }
  // The marker names the label that was not found, so a renamed label fails with a readable
  // message. A test can also expect this very text to assert that a row is absent.
  return "(sem linha " + std::string(nome) + ")";
}

using apoio::dinheiro;

// Writes the seconds with three decimals, as the page's times are expected: 1.5 becomes "1.500".
// snprintf bounds the write to the buffer.
std::string segundos(double v) {
  char t[64];
  std::snprintf(t, sizeof t, "%.3f", v);
  return t;
}

// The names of every tag's attributes (the style sheet skipped).
std::vector<std::string> atributos(const std::string& html) {
  std::vector<std::string> r;
  for (std::size_t i = html.find('<'); i != std::string::npos; i = html.find('<', i + 1)) {
    // The style sheet is not markup, so the scan jumps to its closing tag and goes on from there.
    if (html.compare(i, 7, "<style>") == 0) {
      i = html.find("</style>", i);
      continue;
    }
    const std::size_t fim = html.find('>', i);
    // The first space or ">" ends the tag's name. In a tag without attributes that is the ">"
    // itself, k equals fim and the inner loop does not run. For <html lang="pt-BR"> the space
    // leads to the one name "lang".
    std::size_t k = html.find_first_of(" >", i);
    while (k < fim) {
      const std::size_t nome = html.find_first_not_of(' ', k);
      const std::size_t fim_nome = html.find_first_of("= >", nome);
      // Spaces just before the ">" leave no further name in this tag.
      if (nome >= fim) break;
      r.push_back(minusculas(html.substr(nome, fim_nome - nome)));
      k = fim_nome;
      // Steps over the value: the inner find reaches the opening quote, the outer one the closing
      // quote, and k ends just after it. Words inside a value are thus not taken for names. This
      // holds for values in double quotes that contain no raw ">", since fim is the first one
      // after the tag's start.
      if (html[k] == '=') k = html.find('"', html.find('"', k) + 1) + 1;
    }
    i = fim;
  }
  return r;
}

// --- every sample -----------------------------------------------------------

class PaginaDeCadaAmostra : public testing::TestWithParam<apoio::amostra_de_relatorio> {};

TEST_P(PaginaDeCadaAmostra, AutonomaSemScriptNemEndereco) {
  // Each sample builds its own report here; the checks below look at the finished page as one
  // string.
  const std::string html = relatorio_em_html(GetParam().fazer());
  // rfind with position 0 can match only at the very start, so this is a test for a prefix. The
  // character set has to be declared in the head before any text of the report appears.
  EXPECT_EQ(
      html.rfind("<!doctype html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">", 0),
      0u);
  EXPECT_NE(html.find("<title>Relatorio da execucao"), std::string::npos);
  EXPECT_NE(html.find("@media print"), std::string::npos);
  // HTML names are case-insensitive, so the page is lowered once and the forbidden pieces are
  // written in lower case.
  const std::string baixo = minusculas(html);
  // Nothing that runs and nothing that fetches: no element that loads, no
  // attribute that names a resource, no CSS that imports, no address.
  for (const std::string_view proibido :
       {"<script",    "<link",    "<img",   "<iframe",  "<object",     "<embed", "<audio",
        "<video",     "<source",  "<use",   "<image",   "<form",       " src=",  " href=",
        " srcset=",   " action=", " data=", " poster=", " style=",     "url(",   "@import",
        "@font-face", "http:",    "https:", "//",       "javascript:", "data:"}) {
    // The search covers the entire page, the sample's own texts included, not just the markup. A
    // sample whose message quoted an address, or a chart with a namespace address on its svg
    // element, would fail here too.
    EXPECT_EQ(baixo.find(proibido), std::string::npos) << GetParam().nome << ": " << proibido;
  }
  // Handlers are looked for among parsed attribute names, since a plain search for "on" would also
  // hit ordinary words in the text.
  for (const std::string& a : atributos(html)) {
    EXPECT_NE(a.rfind("on", 0), 0u) << GetParam().nome << ": an event handler, " << a;
  }
}

TEST_P(PaginaDeCadaAmostra, CadaDiaCadaRecusaCadaAchado) {
  const relatorio_execucao r = GetParam().fazer();
  const std::string html = relatorio_em_html(r);
  const auto dias = linhas(html, "tabela-dias");
  // The sizes are asserted before the loop, because a mismatch would let the index run past the
  // shorter list.
  ASSERT_EQ(dias.size(), r.dias.size());
  for (std::size_t i = 0; i < r.dias.size(); ++i) {
    // Row i must be day i, so this checks the order of the days along with their cells.
    EXPECT_EQ(dias[i], apoio::celulas_do_dia(r.dias[i], r.dias[i].data)) << "dia " << i;
  }
  const auto recusas = linhas(html, "tabela-recusas");
  ASSERT_EQ(recusas.size(), r.recusas.size());
  // Only the first two cells, the text and the count, are compared here. The expected text is the
  // raw one, since the rows come back with their entities decoded.
  for (std::size_t i = 0; i < r.recusas.size(); ++i) {
    EXPECT_EQ(recusas[i][0], r.recusas[i].operacao + ": " + r.recusas[i].mensagem);
    EXPECT_EQ(recusas[i][1], std::to_string(r.recusas[i].quantas));
  }
  // Every finding, as the standard error tells it, each kind's in the order
  // told, under its kind's heading.
  std::size_t depois = 0;
  // The values of the enumeration are walked from 0 up to tipos_de_achado, which makes their
  // numeric order the order in which the headings must appear on the page.
  for (std::size_t k = 0; k < tipos_de_achado; ++k) {
    const auto tipo = static_cast<tipo_achado>(k);
    const auto n = static_cast<std::size_t>(std::count_if(
        r.achados.begin(), r.achados.end(), [&](const achado& a) { return a.tipo == tipo; }));
    // A kind without findings is passed over; nothing is expected of the page for it.
    if (n == 0) continue;
    const std::string titulo =
        "<h3>" + std::string(nome_do_tipo(tipo)) + " (" + std::to_string(n) + ")</h3>";
    const std::size_t secao = html.find(titulo);
    ASSERT_NE(secao, std::string::npos) << titulo;
    // depois holds the position of the previous kind's heading, so a heading that comes too early
    // fails even though it exists.
    EXPECT_GT(secao, depois) << "the kinds in their order";
    depois = secao;
    std::size_t pos = secao;
    for (const auto& a : r.achados) {
      if (a.tipo != tipo) continue;
      const std::string li = "<li>" + texto_html(a.arquivo) + ":" + std::to_string(a.linha) + ": " +
                             texto_html(a.mensagem) + "</li>";
      // Each search starts from the item found before it, so an item printed ahead of its
      // predecessor is not found. Items inside a fold are matched as well, since they are still in
      // the markup.
      pos = html.find(li, pos);
      ASSERT_NE(pos, std::string::npos) << li;
    }
  }
  // The total is expected even for a report without findings, where the heading reads "Achados
  // (0)".
  EXPECT_NE(html.find("<h2>Achados (" + std::to_string(r.achados.size()) + ")</h2>"),
            std::string::npos);
}

TEST_P(PaginaDeCadaAmostra, TotaisDoResumo) {
  const relatorio_execucao r = GetParam().fazer();
  const std::string html = relatorio_em_html(r);
  // A run that did not begin ends this test early: the tables read further down would be absent
  // and each lookup would fail.
  if (r.resumo.fim == fim_da_execucao::nao_comecou) {
    // Nothing was done: no table of it (RelatorioHtml.RecusadaAntesDeComecar).
    for (const char* id : {"tabela-operacoes", "tabela-totais", "tabela-dias", "tabela-recusas",
                           "tabela-lojas", "tabela-principais-recusas"}) {
      EXPECT_EQ(html.find(std::string("<table id=\"") + id + "\""), std::string::npos) << id;
    }
    return;
  }
  const auto ops = linhas(html, "tabela-operacoes");
  // One row per entry of operacoes(), in that order, including operations whose counts are both
  // zero.
  ASSERT_EQ(ops.size(), operacoes().size());
  for (std::size_t i = 0; i < ops.size(); ++i) {
    EXPECT_EQ(ops[i], (std::vector<std::string>{std::string(operacoes()[i].palavra),
                                                std::to_string(r.resumo.operacoes[i].aceitas),
                                                std::to_string(r.resumo.operacoes[i].recusadas)}));
  }
  const resumo_execucao& s = r.resumo;
  // The labels are part of what is checked: a label changed on the page makes valor return its
  // "sem linha" marker instead of the number.
  EXPECT_EQ(valor(html, "tabela-totais", "Dias percorridos"), std::to_string(s.dias));
  EXPECT_EQ(valor(html, "tabela-totais", "Valor das compras aceitas"), dinheiro(s.valor_compras));
  EXPECT_EQ(valor(html, "tabela-totais", "Faturas emitidas"), std::to_string(s.faturas_emitidas));
  EXPECT_EQ(valor(html, "tabela-totais", "Valor das faturas emitidas"), dinheiro(s.valor_faturas));
  EXPECT_EQ(valor(html, "tabela-totais", "Faturas nao emitidas"),
            std::to_string(s.faturas_nao_emitidas));
  EXPECT_EQ(valor(html, "tabela-totais", "Arquivos nao gravados"),
            std::to_string(s.arquivos_nao_gravados));
  EXPECT_EQ(valor(html, "tabela-totais", "Dias ja no registro de resultados"),
            std::to_string(s.dias_ja_executados));
  EXPECT_EQ(valor(html, "tabela-execucao", "Estado de saida"), std::to_string(s.estado));
  // The text is fixed, so a sample that began must carry the start second 1300000000, the one
  // InicioEmUtc converts to this same date.
  EXPECT_EQ(valor(html, "tabela-execucao", "Inicio"), "2011-03-13 07:06:40 UTC");
  EXPECT_EQ(valor(html, "tabela-execucao", "Duracao"), segundos(s.segundos) + " s");
  EXPECT_EQ(valor(html, "tabela-fases", "Leitura: trava, recuperacao e arquivos"),
            segundos(s.segundos_leitura));
  EXPECT_EQ(valor(html, "tabela-fases", "Arquivos de fatura"), segundos(s.segundos_faturas));
  EXPECT_EQ(valor(html, "tabela-fases", "Dias do roteiro"), segundos(s.segundos_dias));
  EXPECT_EQ(valor(html, "tabela-fases", "Gravacao: mestres e registro de resultados"),
            segundos(s.segundos_gravacao));
  EXPECT_EQ(valor(html, "tabela-fases", "Confirmacao"), segundos(s.segundos_confirmacao));
  EXPECT_EQ(valor(html, "tabela-fases", "Execucao inteira"), segundos(s.segundos));
}

// Runs each TEST_P above once per sample. The sample's name becomes part of the test's name, so it
// must be unique and made of ASCII letters, digits or underscores, or gtest rejects the suite.
INSTANTIATE_TEST_SUITE_P(Amostras, PaginaDeCadaAmostra,
                         testing::ValuesIn(apoio::amostras_de_relatorio()),
                         [](const auto& info) { return std::string(info.param.nome); });

// --- how each end is told ---------------------------------------------------

TEST(RelatorioHtml, ResultadoEmPalavras) {
  struct caso {
    fim_da_execucao fim;
    int estado;
    std::string motivo;
    std::string palavra;  // the banner's words (the sample has a finding)
    bool desfeito;        // its numbers are what was undone
  };
  // Only a complete run adds its findings to the banner's word. Only the interrupted and the
  // undone runs present their numbers as undone; a pending one keeps them as totals, despite its
  // exit status of 3.
  const std::vector<caso> casos = {
      {fim_da_execucao::completa, 0, "", "completa, com 1 achado", false},
      {fim_da_execucao::nao_comecou, 1, "outra execucao em andamento neste diretorio",
       "nao comecou", false},
      {fim_da_execucao::interrompida, 1, "", "interrompida", true},
      {fim_da_execucao::desfeita, 1, "", "desfeita", true},
      {fim_da_execucao::pendente, 3, "o diario nao pode ser apagado", "pendente", false},
  };
  for (const auto& c : casos) {
    // Every row starts from the same sample and changes only the end, the status and the reason,
    // so any difference between the pages comes from those three fields.
    relatorio_execucao r = apoio::relatorio_desfeita();
    r.resumo.fim = c.fim;
    r.resumo.estado = c.estado;
    r.resumo.motivo = c.motivo;
    const std::string html = relatorio_em_html(r);
    // The table has the bare word of the end, while the banner below may append the number of
    // findings to it.
    EXPECT_EQ(valor(html, "tabela-execucao", "Resultado"), std::string(palavra_do_fim(c.fim)))
        << c.palavra;
    EXPECT_EQ(valor(html, "tabela-execucao", "Estado de saida"), std::to_string(c.estado));
    EXPECT_NE(html.find("<strong>Resultado: " + c.palavra + "</strong> (estado de saida " +
                        std::to_string(c.estado) + ")"),
              std::string::npos)
        << c.palavra;
    if (c.motivo.empty()) {
      // The search is case-sensitive: it rules out the label "Motivo" anywhere on the page but not
      // a lower-case "motivos" in a caption.
      EXPECT_EQ(html.find("Motivo"), std::string::npos) << c.palavra;
    } else {
      EXPECT_EQ(valor(html, "tabela-execucao", "Motivo"), c.motivo);
      EXPECT_NE(html.find("<span class=\"motivo\">" + c.motivo + "</span>"), std::string::npos);
    }
    // An undone run says, beside its numbers, that they were undone and
    // that nothing was issued.
    const bool aviso =
        html.find("nenhuma fatura foi emitida e nenhum arquivo foi gravado") != std::string::npos;
    // Compared as a boolean, so the notice must be there for an undone run and must be missing for
    // the others.
    EXPECT_EQ(aviso, c.desfeito) << c.palavra;
    EXPECT_EQ(html.find("<h2>O que foi desfeito</h2>") != std::string::npos, c.desfeito);
    EXPECT_EQ(html.find("<th scope=\"col\">Desfeito</th>") != std::string::npos, c.desfeito);
    EXPECT_EQ(html.find("<h2>Os dias (desfeitos)</h2>") != std::string::npos, c.desfeito);
    // A run that did not begin has neither heading, neither the totals nor what was undone.
    EXPECT_EQ(html.find("<h2>Totais</h2>") != std::string::npos,
              !c.desfeito && c.fim != fim_da_execucao::nao_comecou);
  }
}

// A complete run that had findings, unknown operations or refusals past the
// threshold (20 % of the operations) says so in its banner, in the warning
// colour; one that had none of it is the plain complete run, and a run that
// did not complete keeps its own colour whatever it had.
TEST(RelatorioHtml, FaixaDeResultadoMostraOQuePedeAtencao) {
  struct caso {
    const char* nome;
    fim_da_execucao fim;
    std::uint64_t achados, desconhecidas, aceitas, recusadas;
    std::string classe;
    std::string faixa;  // the banner's strong text
  };
  // The share of refusals is taken over accepted plus refused operations; unknown ones stay out.
  // In the row "tudo" 3 of 1 + 3 is 75%, although there is also one unknown operation. The limit
  // itself counts: 20 of 100 and 1 of 5 warn, while 19 of 100 and 1 of 6 (under 17%) do not.
  const std::vector<caso> casos = {
      {"limpa", fim_da_execucao::completa, 0, 0, 100, 19, "completa", "Resultado: completa"},
      {"um achado", fim_da_execucao::completa, 1, 0, 100, 0, "atencao",
       "Resultado: completa, com 1 achado"},
      {"achados e desconhecidas", fim_da_execucao::completa, 18, 16, 100, 0, "atencao",
       "Resultado: completa, com 18 achados e 16 operacoes desconhecidas"},
      {"recusas abaixo do limite", fim_da_execucao::completa, 0, 0, 81, 19, "completa",
       "Resultado: completa"},
      {"recusas no limite", fim_da_execucao::completa, 0, 0, 80, 20, "atencao",
       "Resultado: completa, com 20 recusas (20% das operacoes)"},
      {"uma de cinco", fim_da_execucao::completa, 0, 0, 4, 1, "atencao",
       "Resultado: completa, com 1 recusa (20% das operacoes)"},
      {"uma de seis", fim_da_execucao::completa, 0, 0, 5, 1, "completa", "Resultado: completa"},
      {"tudo", fim_da_execucao::completa, 2, 1, 1, 3, "atencao",
       "Resultado: completa, com 2 achados, 1 operacao desconhecida e 3 recusas (75% das "
       "operacoes)"},
      {"desfeita com achados", fim_da_execucao::desfeita, 5, 5, 0, 9, "falha",
       "Resultado: desfeita"},
  };
  for (const caso& c : casos) {
    relatorio_execucao r = apoio::relatorio_um_dia();
    r.resumo.fim = c.fim;
    // All five counters are cleared before one is set, otherwise the sample's own operations would
    // enter the percentage.
    r.resumo.operacoes = {};
    r.resumo.operacoes[3] = {c.aceitas, c.recusadas};
    r.resumo.desconhecidas = c.desconhecidas;
    // The case's findings all go into the first kind's counter. The banner must add up these
    // counters, since the list r.achados stays as the sample has it in every row.
    r.resumo.achados = {};
    r.resumo.achados[0] = c.achados;
    const std::string html = relatorio_em_html(r);
    EXPECT_NE(html.find("<p class=\"resultado " + c.classe + "\"><strong>" + c.faixa + "</strong>"),
              std::string::npos)
        << c.nome;
    // Both searches must give the same position: the title with this text has to be the first
    // title of the page, ahead of those inside the chart. The substr drops "Resultado: ", which
    // the title does not repeat.
    EXPECT_EQ(html.find("<title>Relatorio da execucao: " +
                        c.faixa.substr(std::string("Resultado: ").size()) + " - "),
              html.find("<title>"))
        << c.nome;
  }
}

// The run's own words at the top: the program's version, how it was called
// (as a shell takes it back) and the machine's time zone beside UTC.
TEST(RelatorioHtml, VersaoLinhaDeComandoEFuso) {
  relatorio_execucao r = apoio::relatorio_um_dia();
  // One argument for each quoting case: plain words stay bare, a space brings single quotes, an
  // inner quote is closed, escaped and reopened, and an empty argument shows as a pair of quotes
  // so that it does not vanish.
  r.linha_de_comando = {"/usr/bin/crediario", "-C", "loja 2", "--report=r.html", "it's", ""};
  r.fuso = "-03";
  // The offset is in seconds, negative west of Greenwich: 07:06:40 UTC less three hours gives the
  // 04:06:40 expected below.
  r.deslocamento_do_fuso = -3 * 3600;
  std::string html = relatorio_em_html(r);
  EXPECT_EQ(valor(html, "tabela-execucao", "Programa").rfind("crediario ", 0), 0u);
  // The version itself is not fixed here, only that some text follows the program's name, so a new
  // version does not break the test.
  EXPECT_GT(valor(html, "tabela-execucao", "Programa").size(), std::string("crediario ").size());
  EXPECT_EQ(valor(html, "tabela-execucao", "Linha de comando"),
            "/usr/bin/crediario -C 'loja 2' --report=r.html 'it'\\''s' ''");
  EXPECT_EQ(valor(html, "tabela-execucao", "Fuso horario"),
            "os horarios desta pagina sao UTC; o fuso da maquina e -03 (UTC-03:00), onde o "
            "inicio foi 2011-03-13 04:06:40");
  r.fuso = "IST";
  // A half-hour offset, 19800 seconds, shows that the minutes are kept: 07:06:40 becomes 12:36:40
  // and the label reads UTC+05:30.
  r.deslocamento_do_fuso = 5 * 3600 + 30 * 60;
  r.linha_de_comando.clear();
  html = relatorio_em_html(r);
  EXPECT_EQ(valor(html, "tabela-execucao", "Fuso horario"),
            "os horarios desta pagina sao UTC; o fuso da maquina e IST (UTC+05:30), onde o "
            "inicio foi 2011-03-13 12:36:40");
  // An empty command line leaves the row out; the expected text is the marker that valor returns
  // for a missing row.
  EXPECT_EQ(valor(html, "tabela-execucao", "Linha de comando"), "(sem linha Linha de comando)");
}

// Amounts grouped for reading the Brazilian way, on the page only.
TEST(RelatorioHtml, ValoresAgrupadosComoNoBrasil) {
  struct caso {
    double valor;
    std::string texto;
  };
  // Two decimals, a comma before them and a dot between thousands. The sign survives rounding, so
  // -0.001 reads "-0,00". Infinity and NaN have no amount to show and become a dash.
  const std::vector<caso> casos = {
      {0, "0,00"},
      {1.5, "1,50"},
      {999.99, "999,99"},
      {1000, "1.000,00"},
      {123456.78, "123.456,78"},
      {563736472.95, "563.736.472,95"},
      {-1234.5, "-1.234,50"},
      {-0.001, "-0,00"},
      {1e15, "1.000.000.000.000.000,00"},
      {std::numeric_limits<double>::infinity(), "-"},
      {std::numeric_limits<double>::quiet_NaN(), "-"},
  };
  for (const caso& c : casos) EXPECT_EQ(valor_na_pagina(c.valor), c.texto) << c.valor;
  relatorio_execucao r = apoio::relatorio_um_dia();
  r.resumo.valor_compras = 563736472.95;
  const std::string html = relatorio_em_html(r);
  EXPECT_EQ(valor(html, "tabela-totais", "Valor das compras aceitas"), "563.736.472,95");
}

// What a store's back office looks for first: the accepted purchases' count
// and value per store, the largest first, and the refusals' most frequent
// messages.
TEST(RelatorioHtml, ComprasPorLojaEPrincipaisRecusas) {
  const relatorio_execucao r = apoio::relatorio_exemplo();
  const std::string html = relatorio_em_html(r);
  EXPECT_EQ(linhas(html, "tabela-lojas"),
            (std::vector<std::vector<std::string>>{
                {"Magazine Central", "12.345.678/0001-90", "3", "1.170,00"},
                {"Calcados Sol", "34.567.890/0001-12", "2", "975,00"},
                {"Farmacia Boa Saude", "45.678.901/0001-23", "1", "241,00"}}));
  // Past 20 stores, the others fold under the first 20, still in order.
  relatorio_execucao muitas = apoio::relatorio_exemplo();
  muitas.lojas.clear();
  // The stores are pushed from the smallest value to the largest with equal counts, so the page
  // must reverse them: values 22 down to 3 fill the first table, and 2, 1 and 0 go to the fold.
  for (int k = 0; k < 23; ++k) {
    muitas.lojas.push_back(
        {std::to_string(k), "Loja " + std::to_string(k), 1, static_cast<double>(k)});
  }
  const std::string dobrada = relatorio_em_html(muitas);
  const auto primeiras = linhas(dobrada, "tabela-lojas");
  const auto demais = linhas(dobrada, "tabela-lojas-mais");
  ASSERT_EQ(primeiras.size(), 20u);
  ASSERT_EQ(demais.size(), 3u);
  EXPECT_EQ(primeiras[0][0], "Loja 22");
  EXPECT_EQ(primeiras[19][0], "Loja 3");
  EXPECT_EQ(demais[2][0], "Loja 0");
  EXPECT_NE(dobrada.find("<details><summary>Mais 3 lojas</summary>"), std::string::npos);
  // The sample with three stores must not produce the second table at all.
  EXPECT_EQ(html.find("tabela-lojas-mais"), std::string::npos);
  // Five of the six groups, by their count (ties in their first
  // appearance's order), with their share of the 12 refusals.
  EXPECT_EQ(
      linhas(html, "tabela-principais-recusas"),
      (std::vector<std::vector<std::string>>{
          {"Cadastrar Cliente: Cadastro nao realizado / ERRO***Cliente esta no PCF*", "3", "25%"},
          {"Compra: Compra nao realizada. / ERRO***Limite excedido", "3", "25%"},
          {"Cadastrar Cliente: Cadastro nao realizado / ERRO***Cliente ja existente*", "2", "16%"},
          {"Excluir Cliente: Exclusao nao realizada / ERRO***Cliente possui debito*", "2", "16%"},
          {"Cadastrar Loja: Cadastro de loja nao realizado / ERRO**Loja Ja existente**", "1",
           "8%"}}));
  // The shares above are cut, not rounded: 2 of 12 is 16.67% and reads 16%, 1 of 12 reads 8%.
  EXPECT_NE(html.find("<caption>Os 5 motivos de recusa mais frequentes</caption>"),
            std::string::npos);
  // Trouble first: the overview before the days.
  EXPECT_LT(html.find("id=\"principais-recusas\""), html.find("id=\"dias\""));
  // If the section on the left were missing, find would give npos, which is larger than any
  // position, and the comparison would fail.
  EXPECT_LT(html.find("id=\"lojas\""), html.find("id=\"dias\""));
  // No purchase, no refusal: said in words.
  const std::string vazio = relatorio_em_html(apoio::relatorio_um_dia());
  // The two empty cases differ: without purchases a sentence stands in for the table, while
  // without refusals their overview is left out entirely.
  EXPECT_NE(vazio.find("<p>Nenhuma compra foi aceita.</p>"), std::string::npos);
  EXPECT_EQ(vazio.find("id=\"principais-recusas\""), std::string::npos);
}

// A run refused before it began: its reason, then the findings that
// stopped it, on this page (never "na saida de erro"); no table of what it
// never did.
TEST(RelatorioHtml, RecusadaAntesDeComecar) {
  const std::string html = relatorio_em_html(apoio::relatorio_recusada());
  EXPECT_NE(html.find("<strong>Resultado: nao comecou</strong> (estado de saida 1): a execucao "
                      "foi recusada antes de comecar; nada foi alterado. Motivo: <span "
                      "class=\"motivo\">--strict: 3 achados, listados abaixo</span>"),
            std::string::npos);
  EXPECT_EQ(html.find("na saida de erro"), std::string::npos);
  EXPECT_EQ(valor(html, "tabela-execucao", "Motivo"), "--strict: 3 achados, listados abaixo");
  EXPECT_EQ(html.find("<svg"), std::string::npos);
  // "<h2>Os dias" and the stores' heading are left unclosed on purpose of matching by prefix, so
  // the variant with "(desfeitos)" is ruled out too.
  for (const char* nada : {"<h2>Totais</h2>", "<h2>Os dias", "<h2>Operacoes recusadas</h2>",
                           "Nenhum dia do roteiro", "<h2>Compras aceitas por loja"}) {
    EXPECT_EQ(html.find(nada), std::string::npos) << nada;
  }
  const std::size_t achados = html.find("<h2>Achados (3)</h2>");
  ASSERT_NE(achados, std::string::npos);
  // The findings come between the run's own data and the times of its phases, close to the reason
  // that refers to them as listed below.
  EXPECT_LT(html.find("id=\"execucao\""), achados);
  EXPECT_LT(achados, html.find("id=\"fases\""));
  // The same reason without findings on the page (a directory already
  // locked) is as the run gave it.
  relatorio_execucao r = apoio::relatorio_recusada();
  // With the findings removed there is nothing for the reason to point to, so the page must repeat
  // the given text unchanged.
  r.achados.clear();
  r.resumo.motivo = "outra execucao em andamento neste diretorio";
  EXPECT_EQ(valor(relatorio_em_html(r), "tabela-execucao", "Motivo"),
            "outra execucao em andamento neste diretorio");
}

TEST(RelatorioHtml, TextosHostisSaoTexto) {
  const std::string html = relatorio_em_html(apoio::relatorio_hostil());
  // The expected escapes are built with texto_html itself; the test TextoHtml.CadaTipoDeByte
  // compares its result for this same name with a text written by hand.
  const std::string escapado = texto_html(apoio::nome_hostil);
  // A path may break after each of its slashes, never inside a name.
  EXPECT_NE(html.find("<span class=\"caminho\">/<wbr>srv/<wbr>&lt;script&gt;alert(1)&lt;/"
                      "<wbr>script&gt; &amp; &quot;x&quot;/<wbr>Jos\xC3\xA9</span>"),
            std::string::npos);
  EXPECT_NE(html.find("<title>Relatorio da execucao: completa, com 28 achados e 13 recusas (76% "
                      "das operacoes) - /srv/" +
                      escapado),
            std::string::npos);
  EXPECT_NE(html.find("<th scope=\"row\">" + escapado + " Jo\xC3\xA3o</th>"), std::string::npos);
  // The raw name is expected because valor decodes the entities. The quote in the last argument
  // shows that shell quoting is applied before the HTML escaping.
  EXPECT_EQ(valor(html, "tabela-execucao", "Linha de comando"),
            "crediario -C '/srv/" + std::string(apoio::nome_hostil) + "' 'it'\\''s'");
  EXPECT_NE(html.find("ERRO***" + escapado + " esta no PCF*"), std::string::npos);
  // The date of a day is text in the table and in the chart's labels.
  EXPECT_NE(html.find("<th scope=\"row\">&lt;b&gt;11/03&lt;/b&gt;</th>"), std::string::npos);
  EXPECT_NE(html.find(">&lt;b&gt;11/03&lt;/b&gt;</text>"), std::string::npos);
  EXPECT_NE(html.find("<title>&lt;b&gt;11/03&lt;/b&gt;: compras 0,00</title>"), std::string::npos);
  // The day's date holds a "<b>" tag, so one raw occurrence anywhere would mean that some place
  // skipped the escaping.
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_NE(html.find("caractere de controle \xEF\xBF\xBD no nome"), std::string::npos);
}

TEST(RelatorioHtml, GrupoLongoDeAchadosDobradoSemPerderNenhum) {
  const relatorio_execucao r = apoio::relatorio_hostil();
  const std::string html = relatorio_em_html(r);
  const std::size_t secao = html.find("<h3>data do dia (25)</h3>");
  ASSERT_NE(secao, std::string::npos);
  const std::size_t dobra =
      html.find("<details><summary>Mais 5 achados deste tipo</summary>", secao);
  ASSERT_NE(dobra, std::string::npos);
  // The folded list starts at 21, so its numbering continues that of the 20 items above it.
  EXPECT_NE(html.find("<ol class=\"achados\" start=\"21\">", dobra), std::string::npos);
  // The 20 first before the fold, the other 5 in it.
  for (int k = 1; k <= 25; ++k) {
    // The closing tag in the search keeps "numero 1" from matching "numero 10" or "numero 19".
    const std::size_t pos = html.find("numero " + std::to_string(k) + "</li>", secao);
    ASSERT_NE(pos, std::string::npos) << k;
    // Checks both sides at once: items 1 to 20 must lie before the fold and 21 to 25 after its
    // start.
    EXPECT_EQ(pos > dobra, k > 20) << k;
  }
  // The short groups do not fold.
  EXPECT_EQ(html.find("<details>", dobra + 1), std::string::npos);
}

// The fold's edge: a group of 20 shows whole; one of 21 folds one.
TEST(RelatorioHtml, GrupoDeVinteNaoDobraDeVinteEUmDobraUm) {
  for (const std::size_t n : {std::size_t{20}, std::size_t{21}}) {
    relatorio_execucao r = apoio::relatorio_um_dia();
    // The sample's own findings are removed so that the group has exactly n items.
    r.achados.clear();
    for (std::size_t k = 0; k < n; ++k) {
      r.achados.push_back({"arquivo_entrada.txt", k + 1, "numero " + std::to_string(k + 1),
                           tipo_achado::data_do_dia});
    }
    const std::string html = relatorio_em_html(r);
    EXPECT_EQ(html.find("<details>") != std::string::npos, n == 21) << n;
    if (n == 21) {
      // A single folded item takes the singular, "1 achado", where the longer group says "5
      // achados".
      EXPECT_NE(html.find("<details><summary>Mais 1 achado deste tipo</summary>"),
                std::string::npos);
    }
  }
}

TEST(RelatorioHtml, DinheiroNaoFinitoEUmTraco) {
  relatorio_execucao r = apoio::relatorio_um_dia();
  r.resumo.valor_compras = std::numeric_limits<double>::infinity();
  r.resumo.valor_faturas = std::numeric_limits<double>::quiet_NaN();
  r.dias[0].valor_compras = -std::numeric_limits<double>::infinity();
  r.resumo.segundos = std::numeric_limits<double>::quiet_NaN();
  const std::string html = relatorio_em_html(r);
  EXPECT_EQ(valor(html, "tabela-totais", "Valor das compras aceitas"), "-");
  EXPECT_EQ(valor(html, "tabela-totais", "Valor das faturas emitidas"), "-");
  // The unit is still written after the dash.
  EXPECT_EQ(valor(html, "tabela-execucao", "Duracao"), "- s");
  // The cell at index 11 is the day's value of purchases, set to minus infinity above. at() throws
  // if the row is missing or shorter, where a plain index would read out of bounds.
  EXPECT_EQ(linhas(html, "tabela-dias").at(0).at(11), "-");
  const std::string baixo = minusculas(html);
  // The letters are searched for in the whole page, so a fixed word containing "inf" or "nan"
  // would fail this test as well.
  EXPECT_EQ(baixo.find("inf"), std::string::npos);
  EXPECT_EQ(baixo.find("nan"), std::string::npos);
}

TEST(RelatorioHtml, InicioEmUtc) {
  struct caso {
    std::int64_t segundos;
    std::string texto;
  };
  // The edges of the conversion: the epoch, a leap day in a year divisible by 400, a second before
  // 1970 and the last second of year 9999. One second later the year would need five digits, and
  // the page falls back to the raw count of seconds, as it does for the smallest 64-bit value.
  const std::vector<caso> casos = {
      {0, "1970-01-01 00:00:00 UTC"},
      {1300000000, "2011-03-13 07:06:40 UTC"},
      {951782400, "2000-02-29 00:00:00 UTC"},
      {-1, "1969-12-31 23:59:59 UTC"},
      {253402300799, "9999-12-31 23:59:59 UTC"},
      {253402300800, "253402300800 s desde 1970-01-01 UTC"},
      {std::numeric_limits<std::int64_t>::min(),
       std::to_string(std::numeric_limits<std::int64_t>::min()) + " s desde 1970-01-01 UTC"},
  };
  for (const auto& c : casos) {
    // Apart from its start the report is default-built, so this also requires the page to cope
    // with a report that has no days, findings or stores.
    relatorio_execucao r;
    r.inicio = c.segundos;
    EXPECT_EQ(valor(relatorio_em_html(r), "tabela-execucao", "Inicio"), c.texto);
  }
}

// --- the chart --------------------------------------------------------------

std::string grafico(const std::string& html) {
  const std::size_t inicio = html.find("<svg");
  const std::size_t fim = html.find("</svg>");
  // Without a chart the result is empty, which the caller asserts against before counting anything
  // in it.
  if (inicio == std::string::npos || fim == std::string::npos) return {};
  // The 6 is the length of "</svg>", which keeps the closing tag in the result.
  return html.substr(inicio, fim + 6 - inicio);
}

std::size_t quantos(const std::string& texto, std::string_view parte) {
  std::size_t n = 0;
  // The search moves on by one character, so overlapping matches would count. The pieces passed
  // here start with "<" and have no other "<", so they cannot overlap.
  for (std::size_t p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) ++n;
  return n;
}

TEST(RelatorioHtml, GraficoDeUmACentenasDeDias) {
  struct caso {
    std::size_t dias;
    std::size_t datas;  // the date labels shown
    bool barras;
    std::string nome_do_eixo;
  };
  // At most nine dates are shown: the step is the number of days divided by 9, rounded up. 10 days
  // give a step of 2 and 5 dates; 400 give 45 and 9 dates. Bars are drawn up to 62 days and lines
  // from 63 on, a change that the two neighbouring rows pin down.
  const std::vector<caso> casos = {
      {1, 1, true, "dia do roteiro</text>"},
      {5, 5, true, "dia do roteiro</text>"},
      {9, 9, true, "dia do roteiro</text>"},
      {10, 5, true, "dia do roteiro (uma data a cada 2 dias)</text>"},
      {62, 9, true, "dia do roteiro (uma data a cada 7 dias)</text>"},
      {63, 9, false, "dia do roteiro (uma data a cada 7 dias)</text>"},
      {400, 9, false, "dia do roteiro (uma data a cada 45 dias)</text>"},
      {5000, 9, false, "dia do roteiro (uma data a cada 556 dias)</text>"},
  };
  for (const auto& c : casos) {
    const relatorio_execucao r = apoio::relatorio_muitos_dias(c.dias);
    const std::string svg = grafico(relatorio_em_html(r));
    ASSERT_FALSE(svg.empty()) << c.dias;
    // The same frame whatever the days: readable in print, never larger.
    EXPECT_NE(svg.find("viewBox=\"0 0 960 380\" width=\"960\" height=\"380\""), std::string::npos);
    // This opening is counted as a date label, so any other text of the chart written with the
    // same opening would upset the count.
    EXPECT_EQ(quantos(svg, "<text text-anchor=\"middle\""), c.datas) << c.dias;
    EXPECT_NE(svg.find(c.nome_do_eixo), std::string::npos) << c.dias;
    EXPECT_NE(svg.find(">Valor das compras aceitas</text>"), std::string::npos);
    EXPECT_NE(svg.find(">Valor das faturas emitidas</text>"), std::string::npos);
    // The expected count is the days plus one: a chart of 5 days has 6 of these rectangles. With
    // lines there must be none.
    EXPECT_EQ(quantos(svg, "<rect class=\"compras\""), c.barras ? c.dias + 1 : 0) << c.dias;
    // Two lines, one for the purchases and one for the invoices, however many days there are.
    EXPECT_EQ(quantos(svg, "<polyline"), c.barras ? 0 : 2) << c.dias;
    // A few elements per day and nothing more: its size grows with the days
    // alone.
    EXPECT_LT(svg.size(), 4000 + 260 * c.dias) << c.dias;
  }
}

TEST(RelatorioHtml, GraficoEscalaDosValores) {
  struct caso {
    double compras, faturas;
    std::string maior_rotulo;  // the value axis' top label
  };
  // The top label covers the larger of the two values: 250 and 590 give 600,00. With nothing to
  // show the axis still reaches 1,00, which leaves a scale to divide by, and an infinite value is
  // left out, so the 40 beside it sets the top.
  const std::vector<caso> casos = {
      {0, 0, ">1,00</text>"},
      {250, 590, ">600,00</text>"},
      {0.01, 0, ">0,01</text>"},
      {1e15, 3, ">1.000.000.000.000.000,00</text>"},
      {std::numeric_limits<double>::infinity(), 40, ">40,00</text>"},
  };
  for (const auto& c : casos) {
    relatorio_execucao r = apoio::relatorio_um_dia();
    r.dias[0].valor_compras = c.compras;
    r.dias[0].valor_faturas = c.faturas;
    const std::string svg = grafico(relatorio_em_html(r));
    EXPECT_NE(svg.find(c.maior_rotulo), std::string::npos) << c.maior_rotulo << "\n" << svg;
    // Coordinates are checked along with labels: a scale computed from a non-finite value would
    // leave "nan" or "inf" in the attributes.
    EXPECT_EQ(minusculas(svg).find("nan"), std::string::npos);
    EXPECT_EQ(minusculas(svg).find("inf"), std::string::npos);
  }
}

}  // namespace
}  // namespace crediario
