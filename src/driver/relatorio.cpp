/*
 * Turns the record of one run, or of a checked run, into a single HTML page with its style and its
 * chart inside it. relatorio_em_html creates one pagina and hands it to the escrever_ functions in
 * the order of the page's sections; each appends to the same text, which tirar moves out at the
 * end. Markup goes in through operator<< untouched, while texts from the data must go through
 * texto, which escapes them. A run that did not begin gets only its reason, its findings and the
 * phase times; an undone run keeps its tables, labelled as undone.
 */
#include "driver/relatorio.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

#include "driver/operacoes.hpp"
#include "records/achados.hpp"
#include "records/regras.hpp"

namespace crediario {

namespace {

constexpr std::string_view substituto = "\xEF\xBF\xBD";  // U+FFFD

// Appends s as HTML text, whatever bytes it holds: the five special characters become entities,
// control characters other than tab and line feed become U+FFFD, a sequence that sequencia_utf8
// recognises is copied whole, and any other byte above 0x7F is taken as Latin-1. The result fits
// both element content and quoted attributes, since both kinds of quote are escaped.
void escrever_texto(std::string& saida, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // A run of printable ASCII that needs no escape goes in at once.
    std::size_t fim = i;
    while (fim < s.size()) {
      const auto c = static_cast<unsigned char>(s[fim]);
      if (c < 0x20 || c >= 0x7F || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') {
        break;
      }
      ++fim;
    }
    saida.append(s.substr(i, fim - i));
    i = fim;
    if (i == s.size()) break;
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      switch (b) {
        case '&':
          saida += "&amp;";
          break;
        case '<':
          saida += "&lt;";
          break;
        case '>':
          saida += "&gt;";
          break;
        case '"':
          saida += "&quot;";
          break;
        case '\'':
          saida += "&#39;";
          break;
        case '\t':
        case '\n':
          saida += static_cast<char>(b);
          break;
        // A carriage return lands here too, so a CR LF line end shows the mark before its line
        // break.
        default:  // the other C0 controls and DEL
          saida += substituto;
          break;
      }
      ++i;
      continue;
    }
    // Zero when no sequence starts at i; the byte is then handled alone.
    const std::size_t n = sequencia_utf8(s, i);
    // U+0080 to U+009F, the C1 controls: written in UTF-8 (C2 80 to C2 9F)
    // or, as Latin-1, a byte 80 to 9F alone.
    const bool c1 =
        n == 2 ? b == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0 : n == 0 && b < 0xA0;
    if (c1) {
      saida += substituto;
    } else if (n > 0) {
      saida.append(s.substr(i, n));
    } else {
      // A Latin-1 byte's value is its code point, so two bytes encode it: E9 becomes C3 (C0 | 03)
      // and A9 (80 | 29).
      saida += static_cast<char>(0xC0u | (b >> 6u));
      saida += static_cast<char>(0x80u | (b & 0x3Fu));
    }
    // A lone byte still moves on by one, or the loop would never end.
    i += n > 0 ? n : 1;
  }
}

// The page as it is written: markup as it stands, texts through
// escrever_texto, numbers as the program prints them.
class pagina {
 public:
  // Appends without escaping: only literals, numbers and texts built here without special
  // characters may come this way; what comes from the data goes through texto.
  pagina& operator<<(std::string_view marcacao) {
    html_.append(marcacao);
    return *this;
  }
  pagina& texto(std::string_view bytes) {
    escrever_texto(html_, bytes);
    return *this;
  }
  pagina& numero(std::uint64_t n) {
    char t[24];
    // to_chars writes no terminating zero, so the length comes from r.ptr; 24 bytes hold the 20
    // digits of the largest 64-bit value.
    const auto r = std::to_chars(t, t + sizeof t, n);
    html_.append(t, r.ptr);
    return *this;
  }
  // printf's rendering of `v`; "-" for a value that is not finite.
  pagina& formatado(double v, const char* formato) {
    if (!std::isfinite(v)) return *this << "-";
    char t[400];  // "%.2f" of the largest double: 309 digits and the cents
    const int n = std::snprintf(t, sizeof t, formato, v);
    // snprintf returns the length it wanted, not what it wrote; the min keeps the append inside
    // the buffer if a format ever asks for more.
    if (n > 0) html_.append(t, std::min(static_cast<std::size_t>(n), sizeof t - 1));
    return *this;
  }
  pagina& dinheiro(double v) { return *this << valor_na_pagina(v); }
  pagina& segundos(double v) { return formatado(v, "%.3f"); }
  // A coordinate of the chart, in its user units.
  pagina& coordenada(double v) { return formatado(std::isfinite(v) ? v : 0.0, "%.1f"); }

  // Moves the text out, so this must be the last call on the page.
  std::string tirar() { return std::move(html_); }

 private:
  std::string html_;
};

// A value that is not finite counts as zero where values are compared or drawn: a NaN would break
// the sort's ordering and the chart's minimum and maximum.
double finito(double v) {
  return std::isfinite(v) ? v : 0.0;
}

// The names returned here are CSS classes defined in estilo; renaming one means changing both. The
// three kinds of failure share one class, and a value outside the enumeration also falls through
// to it.
std::string_view classe_do_fim(fim_da_execucao f) {
  switch (f) {
    case fim_da_execucao::completa:
      return "completa";
    case fim_da_execucao::pendente:
      return "pendente";
    case fim_da_execucao::nao_comecou:
    case fim_da_execucao::interrompida:
    case fim_da_execucao::desfeita:
      break;
  }
  return "falha";
}

// What the result means for the files, after its word.
std::string_view sentido_do_fim(fim_da_execucao f) {
  switch (f) {
    case fim_da_execucao::completa:
      return "os arquivos da execucao estao gravados.";
    case fim_da_execucao::nao_comecou:
      return "a execucao foi recusada antes de comecar; nada foi alterado.";
    case fim_da_execucao::interrompida:
      return "a execucao foi interrompida (SIGTERM ou SIGINT) e tudo foi desfeito; nenhum arquivo "
             "foi alterado.";
    case fim_da_execucao::desfeita:
      return "um arquivo nao pode ser gravado e tudo foi desfeito; nenhum arquivo foi alterado.";
    case fim_da_execucao::pendente:
      return "a execucao deixou um estado a terminar: o proximo inicio a completa ou a desfaz.";
  }
  return "";
}

// The same, for the run a check planned.
std::string_view sentido_da_verificacao(fim_da_execucao f) {
  switch (f) {
    case fim_da_execucao::completa:
      return "a execucao seria completa.";
    case fim_da_execucao::nao_comecou:
      return "a execucao seria recusada antes de comecar.";
    default:
      return "a verificacao nao foi ate o fim.";
  }
}

// Seconds since the epoch as a UTC date and time, "2011-03-13 07:06:40 UTC",
// for the years 1 to 9999; the count itself otherwise.
std::string data_hora_utc(std::int64_t t) {
  constexpr std::int64_t primeiro = -62135596800;  // 0001-01-01 00:00:00
  constexpr std::int64_t ultimo = 253402300799;    // 9999-12-31 23:59:59
  if (t < primeiro || t > ultimo) return std::to_string(t) + " s desde 1970-01-01 UTC";
  using namespace std::chrono;
  const sys_seconds instante{seconds{t}};
  // floor rounds towards the past, so the time of day is never negative: -1 gives 1969-12-31 and
  // 23:59:59, where rounding towards zero would give 1970-01-01 less a second.
  const sys_days dia = floor<days>(instante);
  const year_month_day data{dia};
  const hh_mm_ss hora{instante - dia};
  char texto[48];
  std::snprintf(texto, sizeof texto, "%04d-%02u-%02u %02d:%02d:%02d UTC",
                static_cast<int>(data.year()), static_cast<unsigned>(data.month()),
                static_cast<unsigned>(data.day()), static_cast<int>(hora.hours().count()),
                static_cast<int>(hora.minutes().count()), static_cast<int>(hora.seconds().count()));
  return texto;
}

// At most `maximo` bytes of a text for a chart's label, not cut inside a
// UTF-8 sequence, with "..." when cut.
std::string rotulo_curto(std::string_view s, std::size_t maximo) {
  if (s.size() <= maximo) return std::string(s);
  // s[n] is the first byte left out; while it continues a sequence, the cut moves back. With
  // maximo 12 and a two-byte character at 11 and 12, n becomes 11 and the label ends before that
  // character.
  std::size_t n = maximo;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0u) == 0x80u) --n;
  return std::string(s.substr(0, n)) + "...";
}

// The page's style sheet, embedded so that the page needs no other file for it. The class names
// must match those the escrever_ functions and classe_do_fim write, and "atencao", which
// escrever_execucao picks by itself. The print rules open the folded details, so that paper shows
// the rows hidden on screen, and let the table heads repeat on each page.
constexpr std::string_view estilo = R"(
:root{color-scheme:light}
*{box-sizing:border-box}
html{-webkit-text-size-adjust:100%;text-size-adjust:100%}
body{margin:0 auto;max-width:80rem;padding:1rem;color:#1b1f24;background:#fff;
font:15px/1.45 system-ui,"Segoe UI",Roboto,"Liberation Sans","DejaVu Sans",Arial,sans-serif}
h1{font-size:1.6rem;margin:.2rem 0 .6rem}
h2{font-size:1.25rem;margin:1.8rem 0 .5rem;padding-bottom:.2rem;border-bottom:2px solid #d0d7de}
h3{font-size:1.05rem;margin:1.1rem 0 .3rem}
p{margin:.4rem 0}
.resultado{margin:.6rem 0 1rem;padding:.6rem .9rem;border-left:6px solid #57606a;background:#f6f8fa}
.resultado.completa{border-color:#1a7f37;background:#eef8f0}
.resultado.falha{border-color:#cf222e;background:#fdf0f0}
.resultado.pendente{border-color:#9a6700;background:#fff8e5}
.resultado.atencao{border-color:#bc4c00;background:#fff1e5}
.verificacao{margin:.6rem 0;padding:.6rem .9rem;border:2px dashed #0969da;background:#ddf4ff}
.aviso{padding:.5rem .8rem;border:1px solid #cf222e;background:#fff5f5;font-weight:600}
.rolagem{overflow-x:auto;max-width:100%;margin:.4rem 0 1rem}
.lado-a-lado{display:flex;flex-wrap:wrap;gap:0 2.5rem;align-items:flex-start}
table{border-collapse:collapse;font-size:.92rem}
table.dias{font-size:.85rem}
table.dias th,table.dias td{padding:.2rem .35rem}
table.dias thead tr+tr th{font-weight:400;font-size:.8rem}
caption{caption-side:top;text-align:left;font-weight:600;padding:.3rem 0;position:sticky;left:0;
max-width:calc(100vw - 2rem)}
th,td{border:1px solid #d0d7de;padding:.25rem .55rem;vertical-align:top}
thead th{background:#eef1f4;text-align:center;font-weight:600}
tbody th[scope=row]{text-align:left;font-weight:600;background:#f8f9fa}
td,th,caption,p,li,summary,h1,h2,h3{overflow-wrap:break-word;word-break:normal;hyphens:manual}
.num{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
.linhas{text-align:right;font-variant-numeric:tabular-nums}
.caminho{font-family:ui-monospace,"DejaVu Sans Mono","Liberation Mono",monospace;font-size:.88em}
ol.achados{margin:.2rem 0;padding-left:3.2rem;font:.85rem/1.4 ui-monospace,"DejaVu Sans Mono","Liberation Mono",monospace}
ol.achados li{white-space:pre-wrap}
.mensagem{font-weight:400}
.junto{white-space:nowrap}
details{margin:.2rem 0 .6rem}
summary{cursor:pointer;font-weight:600;color:#0a3069}
figure{margin:.4rem 0 1rem}
figcaption{font-weight:600;padding:.3rem 0}
svg.grafico{display:block;width:100%;max-width:960px;min-width:40rem;height:auto;background:#fff}
.grafico text{font:14px "Liberation Sans","DejaVu Sans",Arial,sans-serif;fill:#1b1f24}
.grafico .eixo{stroke:#1b1f24;stroke-width:1}
.grafico .grade{stroke:#d0d7de;stroke-width:1}
.grafico .compras{fill:#1f4e79}
.grafico .faturas{fill:#e8a33d;stroke:#7a4a00;stroke-width:.5}
.grafico .linha-compras{fill:none;stroke:#1f4e79;stroke-width:2}
.grafico .linha-faturas{fill:none;stroke:#b35c00;stroke-width:2;stroke-dasharray:6 3}
@media (max-width:30rem){
body{padding:.6rem}
table{font-size:.85rem}
th,td{padding:.2rem .3rem}
caption{max-width:calc(100vw - 1.2rem)}
}
@media print{
@page{size:A4;margin:12mm}
body{max-width:none;padding:0;font-size:9pt}
*{box-shadow:none!important;text-shadow:none!important}
.rolagem{overflow:visible}
.lado-a-lado{display:block}
table{width:100%;font-size:7.5pt;page-break-inside:auto}
thead{display:table-header-group}
tr,li{break-inside:avoid}
h2,h3,caption,figcaption{break-after:avoid}
th,td{padding:1px 3px}
table.dias{font-size:7pt}
table.dias thead tr+tr th{font-size:6pt}
table.dias th,table.dias td{padding:1px 2px}
svg.grafico{min-width:0;max-width:100%;break-inside:avoid}
details::details-content{content-visibility:visible;display:block}
summary{color:#000}
}
)";

// One row of a table of names and values.
void linha_valor(pagina& p, std::string_view nome, auto escrever_valor, bool numerico = true) {
  // nome goes in as markup, so callers pass literals; escrever_valor writes the cell's content
  // straight to p and escapes what needs it. numerico aligns the cell to the right and keeps it on
  // one line, so long texts pass false.
  p << "<tr><th scope=\"row\">" << nome << "</th><td" << (numerico ? " class=\"num\"" : "") << ">";
  escrever_valor();
  p << "</td></tr>\n";
}

std::uint64_t recusadas_de(const resumo_execucao& s) {
  std::uint64_t n = 0;
  for (const auto& c : s.operacoes) n += c.recusadas;
  return n;
}

std::uint64_t aceitas_de(const resumo_execucao& s) {
  std::uint64_t n = 0;
  for (const auto& c : s.operacoes) n += c.aceitas;
  return n;
}

// Whether the refusals are past the share of the operations that asks for
// attention.
bool recusas_demais(const resumo_execucao& s) {
  const std::uint64_t recusadas = recusadas_de(s);
  // With no operations at all both sides of the comparison below would be 0 and it would hold,
  // hence the separate test for a refusal.
  const std::uint64_t todas = recusadas + aceitas_de(s);
  // In whole numbers: a share of exactly the threshold is past it.
  return recusadas > 0 && recusadas * 100 >= recusas_que_pedem_atencao * todas;
}

// What a complete run had that asks for a person's attention, in words:
// "18 achados, 16 operacoes desconhecidas e 40 recusas (32% das
// operacoes)"; empty for a run that had none of it.
std::string o_que_pede_atencao(const resumo_execucao& s) {
  std::vector<std::string> partes;
  if (const std::uint64_t n = total_de_achados(s); n > 0) {
    partes.push_back(quantos(n, "achado", "achados"));
  }
  if (s.desconhecidas > 0) {
    partes.push_back(quantos(s.desconhecidas, "operacao desconhecida", "operacoes desconhecidas"));
  }
  if (recusas_demais(s)) {
    const std::uint64_t recusadas = recusadas_de(s);
    // Rounded down: 1 refusal in 3 operations gives 33. recusas_demais has already made sure that
    // the divisor is not 0.
    const std::uint64_t parte = recusadas * 100 / (recusadas + aceitas_de(s));
    partes.push_back(quantos(recusadas, "recusa", "recusas") + " (" + std::to_string(parte) +
                     "% das operacoes)");
  }
  // The views point into partes, which must not change until juntar_nomes has returned.
  std::vector<std::string_view> vistas(partes.begin(), partes.end());
  return juntar_nomes(vistas);
}

// The reason as the page gives it: the findings a --strict run stopped on
// are on this page, not only on the standard error.
std::string motivo_na_pagina(const std::string& motivo, bool achados_na_pagina) {
  constexpr std::string_view na_saida = ", na saida de erro";
  // The ending is replaced only when the page does list findings; a reason that ends in any other
  // way is kept as it is.
  if (achados_na_pagina && motivo.size() >= na_saida.size() &&
      motivo.compare(motivo.size() - na_saida.size(), na_saida.size(), na_saida) == 0) {
    return motivo.substr(0, motivo.size() - na_saida.size()) + ", listados abaixo";
  }
  return motivo;
}

// An argument as a shell takes it back: as it is when it holds only
// characters no shell reads otherwise, else between single quotes.
std::string argumento_para_o_shell(const std::string& a) {
  // An empty argument is not simple: unquoted it would vanish from the line, so it becomes a pair
  // of quotes.
  const bool simples = !a.empty() && a.find_first_not_of(
                                         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                         "0123456789_@%+=:,./-") == std::string::npos;
  if (simples) return a;
  std::string r = "'";
  for (const char c : a) {
    if (c == '\'') {
      // Nothing escapes a quote inside single quotes, so the text is closed, an escaped quote
      // added and the text opened again: it's gives 'it'\''s'.
      r += "'\\''";
    } else {
      r += c;
    }
  }
  return r + "'";
}

// An offset east of UTC as "UTC-03:00".
std::string deslocamento_em_texto(std::int64_t segundos) {
  // The sign is taken off before dividing, so hours and minutes come out positive: -10800 gives
  // 180 minutes and "UTC-03:00", 19800 gives 330 minutes and "UTC+05:30".
  const std::int64_t minutos = (segundos < 0 ? -segundos : segundos) / 60;
  char t[32];
  std::snprintf(t, sizeof t, "UTC%c%02lld:%02lld", segundos < 0 ? '-' : '+',
                static_cast<long long>(minutos / 60), static_cast<long long>(minutos % 60));
  return t;
}

// A path with a place to break its line after each '/', so that a long one
// breaks between its names, never inside one.
void escrever_caminho(pagina& p, std::string_view caminho) {
  std::size_t i = 0;
  while (i < caminho.size()) {
    const std::size_t barra = caminho.find('/', i);
    // The piece runs up to and including the slash, so the break falls after it; a slash that ends
    // the path gets none, since nothing follows.
    const std::size_t fim = barra == std::string_view::npos ? caminho.size() : barra + 1;
    p.texto(caminho.substr(i, fim - i));
    if (barra != std::string_view::npos && fim < caminho.size()) p << "<wbr>";
    i = fim;
  }
}

// A command line, its arguments as argumento_para_o_shell gives them: a
// line may break between them and after a '/' of a path, never inside an
// option's name ("--report=" stays whole).
void escrever_linha_de_comando(pagina& p, const std::vector<std::string>& argumentos) {
  for (std::size_t k = 0; k < argumentos.size(); ++k) {
    if (k > 0) p << " ";
    const std::string a = argumento_para_o_shell(argumentos[k]);
    // Without a slash, find gives npos and the min turns it into the whole length: the argument
    // stays in one piece and escrever_caminho gets an empty text. An argument such as
    // --report=/a/b.html keeps "--report=" together and may break after each slash.
    const std::size_t barra = std::min(a.find('/'), a.size());
    p << "<span class=\"junto\">";
    p.texto(std::string_view(a).substr(0, barra)) << "</span>";
    escrever_caminho(p, std::string_view(a).substr(barra));
  }
}

// Writes the notice of a check, the outcome in words, the warning for an undone run and the table
// of the run's data, in that order. Only a complete run can be marked for attention: for the
// others atencao stays empty and the paragraph's class comes from classe_do_fim.
void escrever_execucao(pagina& p, const relatorio_execucao& r) {
  const resumo_execucao& s = r.resumo;
  const std::string atencao =
      s.fim == fim_da_execucao::completa ? o_que_pede_atencao(s) : std::string();
  const std::string motivo = motivo_na_pagina(s.motivo, !r.achados.empty());
  p << "<section id=\"execucao\">\n<h2>A execucao</h2>\n";
  if (s.verificacao) {
    // The run that did not happen: said before anything else.
    p << "<p class=\"verificacao\"><strong>Verificacao (--check): nenhum arquivo foi "
         "alterado.</strong> Esta pagina mostra o que a execucao faria neste diretorio, com os "
         "mesmos arquivos: as mesmas regras, as mesmas recusas e faturas. Nada dela aconteceu; os "
         "numeros de cartao dos clientes cadastrados sao sorteados pela execucao.</p>\n";
  }
  p << "<p class=\"resultado " << (atencao.empty() ? classe_do_fim(s.fim) : "atencao")
    << "\"><strong>" << (s.verificacao ? "Resultado previsto: " : "Resultado: ")
    << palavra_do_fim(s.fim);
  if (!atencao.empty()) p << ", com " << atencao;
  p << "</strong> (estado de saida " << std::to_string(s.estado)
    << "): " << (s.verificacao ? sentido_da_verificacao(s.fim) : sentido_do_fim(s.fim));
  if (!motivo.empty()) {
    p << " Motivo: <span class=\"motivo\">";
    p.texto(motivo) << "</span>";
  }
  if (!atencao.empty()) {
    p << " Os detalhes estao abaixo.";
  }
  p << "</p>\n";
  if (desfeita(s)) {
    p << "<p class=\"aviso\">Os numeros deste relatorio sao o que a execucao fez antes de parar e "
         "que foi desfeito: nenhuma fatura foi emitida e nenhum arquivo foi gravado.</p>\n";
  }
  p << "<div class=\"rolagem\"><table id=\"tabela-execucao\">\n<caption>Dados da "
       "execucao</caption>\n"
       "<tbody>\n";
  linha_valor(
      p, "Diretorio",
      [&] {
        p << "<span class=\"caminho\">";
        escrever_caminho(p, r.diretorio);
        p << "</span>";
      },
      false);
  linha_valor(
      p, "Programa", [&] { p << "crediario " << CREDIARIO_VERSAO; }, false);
  if (!r.linha_de_comando.empty()) {
    linha_valor(
        p, "Linha de comando",
        [&] {
          p << "<span class=\"caminho\">";
          escrever_linha_de_comando(p, r.linha_de_comando);
          p << "</span>";
        },
        false);
  }
  linha_valor(
      p, "Inicio", [&] { p << data_hora_utc(r.inicio); }, false);
  linha_valor(
      p, "Fuso horario",
      [&] {
        p << "os horarios desta pagina sao UTC; o fuso da maquina e ";
        p.texto(r.fuso) << " (" << deslocamento_em_texto(r.deslocamento_do_fuso) << ")";
        const std::int64_t d = r.deslocamento_do_fuso;
        constexpr std::int64_t maior = std::numeric_limits<std::int64_t>::max();
        constexpr std::int64_t menor = std::numeric_limits<std::int64_t>::min();
        // The offset is added only when the sum fits in 64 bits: the limit is moved by d instead
        // of adding first, since a signed overflow is undefined.
        if ((d >= 0 && r.inicio <= maior - d) || (d < 0 && r.inicio >= menor - d)) {
          // data_hora_utc prints the shifted instant as if it were UTC, so its digits are the
          // local time and the suffix has to go: 1300000000 with -10800 shows 2011-03-13 04:06:40.
          std::string local = data_hora_utc(r.inicio + d);
          if (local.size() > 4 && local.compare(local.size() - 4, 4, " UTC") == 0) {
            local.resize(local.size() - 4);
            p << ", onde o inicio foi " << local;
          }
        }
      },
      false);
  linha_valor(p, "Duracao", [&] { p.segundos(s.segundos) << " s"; });
  linha_valor(
      p, "Resultado", [&] { p << palavra_do_fim(s.fim); }, false);
  linha_valor(p, "Estado de saida", [&] { p << std::to_string(s.estado); });
  if (!motivo.empty())
    linha_valor(
        p, "Motivo", [&] { p.texto(motivo); }, false);
  p << "</tbody>\n</table></div>\n</section>\n";
}

void escrever_totais(pagina& p, const resumo_execucao& s) {
  const bool desfeito = desfeita(s);
  const auto ops = operacoes();
  p << "<section id=\"totais\">\n<h2>" << (desfeito ? "O que foi desfeito" : "Totais") << "</h2>\n";
  p << "<div class=\"lado-a-lado\">\n<div class=\"rolagem\"><table id=\"tabela-operacoes\">\n"
       "<caption>Operacoes por tipo"
    << (desfeito ? " (desfeitas)" : "") << "</caption>\n"
    << "<thead><tr><th scope=\"col\">Operacao</th><th scope=\"col\">Aceitas</th>"
       "<th scope=\"col\">Recusadas</th></tr></thead>\n<tbody>\n";
  // Summed from the rows as they are written, then used for the table's foot and again in the
  // second table, so the figures agree with each other.
  std::uint64_t aceitas = 0;
  std::uint64_t recusadas = 0;
  // Names and counts are paired by position: s.operacoes must follow the order of operacoes(). The
  // double bound stops at the shorter of the two.
  for (std::size_t i = 0; i < ops.size() && i < s.operacoes.size(); ++i) {
    p << "<tr><th scope=\"row\">" << ops[i].palavra << "</th><td class=\"num\">";
    p.numero(s.operacoes[i].aceitas) << "</td><td class=\"num\">";
    p.numero(s.operacoes[i].recusadas) << "</td></tr>\n";
    aceitas += s.operacoes[i].aceitas;
    recusadas += s.operacoes[i].recusadas;
  }
  p << "</tbody>\n<tfoot><tr><th scope=\"row\">Total</th><td class=\"num\">";
  p.numero(aceitas) << "</td><td class=\"num\">";
  p.numero(recusadas) << "</td></tr></tfoot>\n</table></div>\n";

  const std::uint64_t achados = total_de_achados(s);
  p << "<div class=\"rolagem\"><table id=\"tabela-totais\">\n<caption>"
    << (desfeito ? "O que foi desfeito (nada disso foi emitido nem gravado)" : "Totais da execucao")
    << "</caption>\n<thead><tr><th scope=\"col\">Item</th><th scope=\"col\">"
    << (desfeito ? "Desfeito" : "Valor") << "</th></tr></thead>\n<tbody>\n";
  linha_valor(p, "Dias percorridos", [&] { p.numero(s.dias); });
  linha_valor(p, "Operacoes aceitas", [&] { p.numero(aceitas); });
  linha_valor(p, "Operacoes recusadas", [&] { p.numero(recusadas); });
  linha_valor(p, "Operacoes desconhecidas", [&] { p.numero(s.desconhecidas); });
  linha_valor(p, "Valor das compras aceitas", [&] { p.dinheiro(s.valor_compras); });
  linha_valor(p, "Faturas emitidas", [&] { p.numero(s.faturas_emitidas); });
  linha_valor(p, "Valor das faturas emitidas", [&] { p.dinheiro(s.valor_faturas); });
  linha_valor(p, "Faturas nao emitidas", [&] { p.numero(s.faturas_nao_emitidas); });
  linha_valor(p, "Arquivos nao gravados", [&] { p.numero(s.arquivos_nao_gravados); });
  linha_valor(p, "Dias ja no registro de resultados", [&] { p.numero(s.dias_ja_executados); });
  linha_valor(p, "Achados", [&] { p.numero(achados); });
  p << "</tbody>\n</table></div>\n</div>\n</section>\n";
}

// The accepted purchases per store, the largest value first.
void escrever_lojas(pagina& p, const relatorio_execucao& r) {
  p << "<section id=\"lojas\">\n<h2>Compras aceitas por loja"
    << (desfeita(r.resumo) ? " (desfeitas)" : "") << "</h2>\n";
  if (r.lojas.empty()) {
    p << "<p>Nenhuma compra foi aceita.</p>\n</section>\n";
    return;
  }
  // Sorting pointers leaves r untouched and copies no store; they hold as long as r.lojas does.
  std::vector<const loja_do_relatorio*> ordem;
  ordem.reserve(r.lojas.size());
  for (const auto& l : r.lojas) ordem.push_back(&l);
  // Stable, so stores with the same value keep the order they have in r. finito matters here: a
  // NaN compares false with everything, which would break the ordering that std::stable_sort
  // requires.
  std::stable_sort(ordem.begin(), ordem.end(), [](const auto* a, const auto* b) {
    return finito(a->valor) > finito(b->valor);
  });
  // The first 20 in view, the others folded under them (printed open).
  constexpr std::size_t visiveis = 20;
  // Writes the stores from de up to, but not including, ate, in a table of their own. With 23
  // stores it is called for 0 to 20 and for 20 to 23, and the fold says "Mais 3 lojas".
  const auto tabela = [&](std::string_view id, std::string_view legenda, std::size_t de,
                          std::size_t ate) {
    p << "<div class=\"rolagem\"><table id=\"" << id << "\">\n<caption>" << legenda
      << "</caption>\n<thead><tr><th scope=\"col\">Loja</th><th scope=\"col\">CNPJ</th>"
         "<th scope=\"col\">Compras</th><th scope=\"col\">Valor</th></tr></thead>\n<tbody>\n";
    for (std::size_t i = de; i < ate; ++i) {
      const loja_do_relatorio* l = ordem[i];
      p << "<tr><th scope=\"row\">";
      p.texto(l->nome) << "</th><td class=\"cnpj\">";
      // A punctuated CNPJ has a slash too, so the same function lets a narrow column break it
      // there.
      escrever_caminho(p, l->cnpj);
      p << "</td><td class=\"num\">";
      p.numero(l->compras) << "</td><td class=\"num\">";
      p.dinheiro(l->valor) << "</td></tr>\n";
    }
    p << "</tbody>\n</table></div>\n";
  };
  tabela("tabela-lojas", "As lojas pelo valor das compras aceitas, a maior primeiro", 0,
         std::min(ordem.size(), visiveis));
  if (ordem.size() > visiveis) {
    p << "<details><summary>Mais ";
    p.numero(ordem.size() - visiveis)
        << (ordem.size() - visiveis == 1 ? " loja" : " lojas") << "</summary>\n";
    tabela("tabela-lojas-mais", "As demais lojas, pelo valor das compras aceitas", visiveis,
           ordem.size());
    p << "</details>\n";
  }
  p << "</section>\n";
}

// The refusals' most frequent messages, the most frequent first.
void escrever_principais_recusas(pagina& p, const relatorio_execucao& r) {
  constexpr std::size_t maximo = 5;
  if (r.recusas.empty()) return;
  std::vector<const recusa_do_relatorio*> ordem;
  std::uint64_t todas = 0;
  for (const auto& g : r.recusas) {
    ordem.push_back(&g);
    // Counts all the groups before the list is cut to five, so a percentage is a share of all
    // refusals and the shown ones need not add up to 100.
    todas += g.quantas;
  }
  std::stable_sort(ordem.begin(), ordem.end(),
                   [](const auto* a, const auto* b) { return a->quantas > b->quantas; });
  if (ordem.size() > maximo) ordem.resize(maximo);
  p << "<section id=\"principais-recusas\">\n<h2>Principais motivos de recusa</h2>\n"
       "<div class=\"rolagem\"><table id=\"tabela-principais-recusas\">\n<caption>";
  // The caption tests r.recusas, not ordem, which has been cut by now. Its 5 is written out and
  // must follow maximo.
  p << (r.recusas.size() > maximo ? "Os 5 motivos de recusa mais frequentes"
                                  : "Os motivos de recusa, o mais frequente primeiro")
    << "</caption>\n<thead><tr><th scope=\"col\">Operacao: mensagem</th>"
       "<th scope=\"col\">Quantas</th><th scope=\"col\">Das recusas</th></tr></thead>\n"
       "<tbody>\n";
  for (const recusa_do_relatorio* g : ordem) {
    p << "<tr><th scope=\"row\">";
    p.texto(g->operacao) << ": <span class=\"mensagem\">";
    p.texto(g->mensagem) << "</span></th><td class=\"num\">";
    p.numero(g->quantas) << "</td><td class=\"num\">";
    // Rounded down: 2 of 3 refusals show as 66%.
    p << std::to_string(todas > 0 ? g->quantas * 100 / todas : 0) << "%</td></tr>\n";
  }
  p << "</tbody>\n</table></div>\n</section>\n";
}

// A scale for the chart's value axis: from `menor` to `maior` in steps of
// 1, 2 or 5 times a power of ten (at least a cent), zero included.
struct escala {
  // These defaults, 0 to 1 in five steps, are what escala_de returns when it has nothing it can
  // scale. In each scale it returns, maximo is greater than minimo; the chart divides by their
  // difference.
  double minimo = 0;
  double maximo = 1;
  double passo = 0.2;
  int marcas = 5;  // steps from minimo to maximo
};

// Aims at about five steps, then rounds the step up to 1, 2, 5 or 10 times a power of ten and
// moves both ends outwards to whole steps. From 0 to 870, bruto is 174, potencia 100 and q 1.74,
// so the step is 200 and the axis runs to 1000 in 5 steps. From -300 to 870, bruto is 234 and the
// step 500, and the axis runs from -500 to 1000 in 3 steps.
escala escala_de(double menor, double maior) {
  menor = std::min(menor, 0.0);
  maior = std::max(maior, 0.0);
  const double bruto = maior / 5 - menor / 5;  // never overflows
  // Written as a negation so that a NaN is caught too. A range of zero, as when no day has any
  // value, gets the default scale instead of reaching log10.
  if (!(bruto > 0) || !std::isfinite(bruto)) return {};
  const double potencia = std::pow(10.0, std::floor(std::log10(bruto)));
  const double q = bruto / potencia;
  double passo = potencia * (q <= 1 ? 1 : q <= 2 ? 2 : q <= 5 ? 5 : 10);
  // The labels have two decimals, so a step below 0.01 would print the same label on several
  // lines.
  passo = std::max(passo, 0.01);
  escala e;
  e.passo = passo;
  e.minimo = std::floor(menor / passo) * passo;
  e.maximo = std::ceil(maior / passo) * passo;
  const double marcas = std::round((e.maximo - e.minimo) / passo);
  // The clamp comes before the cast because converting a double too large for an int is undefined.
  e.marcas = std::isfinite(marcas) ? static_cast<int>(std::clamp(marcas, 1.0, 20.0)) : 5;
  // Rounding the ends outwards can carry huge values past the largest double, which would leave
  // the chart no usable range.
  if (!std::isfinite(e.maximo - e.minimo) || !(e.maximo > e.minimo)) return {};
  return e;
}

// The chart of the purchases' and the invoices' value per day: bars side by
// side while the days are few, two lines beyond; the date labels thinned to
// one every k days so that they never overlap. Its size is a constant frame
// plus a few elements per day.
void escrever_grafico(pagina& p, const std::vector<dia_do_relatorio>& dias, bool desfeito) {
  // The svg element below repeats 960 and 380 as literals, so a change to either constant has to
  // be made there too. The plot is what the margins leave: 380 - 56 - 64 is 260 units high.
  constexpr double largura = 960;
  constexpr double altura = 380;
  constexpr double topo = 56;
  constexpr double base = 64;  // below the plot: the dates and the axis' name
  constexpr double direita = 16;
  constexpr std::size_t maximo_de_barras = 62;
  // Starting from 0 keeps zero inside the range whatever the signs of the values; finito keeps a
  // NaN or an infinity from setting the scale.
  double menor = 0;
  double maior = 0;
  for (const auto& d : dias) {
    menor = std::min({menor, finito(d.valor_compras), finito(d.valor_faturas)});
    maior = std::max({maior, finito(d.valor_compras), finito(d.valor_faturas)});
  }
  const escala e = escala_de(menor, maior);
  // The left margin fits the longest value label (13 px text: about 7.5 px
  // a character).
  std::size_t maior_rotulo = 4;
  // Measures each label exactly as dinheiro will print it further down. With "1.000,00" as the
  // longest, 8 characters, the margin is 20 + 60 = 80; the clamp keeps it between 64 and 260.
  for (int k = 0; k <= e.marcas; ++k) {
    maior_rotulo = std::max(maior_rotulo, valor_na_pagina(e.minimo + k * e.passo).size());
  }
  const double esquerda = std::clamp(20.0 + 7.5 * static_cast<double>(maior_rotulo), 64.0, 260.0);
  const double largura_util = largura - esquerda - direita;
  const double altura_util = altura - topo - base;
  // SVG's y grows downwards, so the largest value sits at topo and the smallest at topo +
  // altura_util. On a scale from 0 to 1000, 250 falls at 56 + 260 * 750 / 1000 = 251.
  const auto y = [&](double v) {
    return topo + altura_util * (e.maximo - finito(v)) / (e.maximo - e.minimo);
  };
  const std::size_t n = dias.size();
  // n must not be 0 here: escrever_dias returns before calling when there is no day.
  const double fatia = largura_util / static_cast<double>(n);
  const auto centro = [&](std::size_t i) {
    return esquerda + fatia * (static_cast<double>(i) + 0.5);
  };
  // Labels about 96 units apart at most: one every `a_cada` days.
  const std::size_t cabem = std::max<std::size_t>(1, static_cast<std::size_t>(largura_util / 96));
  // Rounded up, so neighbouring labels are never closer than 96 units. With a left margin of 80
  // the plot is 864 wide and cabem is 9; 30 days give 38 / 9 = 4, one label every 4 days, 115.2
  // units apart.
  const std::size_t a_cada = (n + cabem - 1) / cabem;
  const bool barras = n <= maximo_de_barras;

  p << "<figure id=\"grafico\">\n<figcaption>Valor das compras aceitas e das faturas emitidas por "
       "dia"
    << (desfeito ? " (desfeitos)" : "") << "</figcaption>\n<div class=\"rolagem\">\n";
  p << "<svg class=\"grafico\" viewBox=\"0 0 960 380\" "
       "width=\"960\" height=\"380\" role=\"img\" aria-labelledby=\"grafico-titulo\">\n"
       "<title id=\"grafico-titulo\">Valor das compras aceitas e das faturas emitidas em cada um "
       "dos ";
  p.numero(n) << " dias</title>\n";
  // The legend, above the plot.
  p << "<g class=\"legenda\">";
  // The legend shows the shape the series will have, rectangles or lines, by the same flag as the
  // drawing below; its parts stand at fixed distances from the left margin.
  if (barras) {
    p << "<rect class=\"compras\" x=\"";
    p.coordenada(esquerda) << "\" y=\"14\" width=\"18\" height=\"12\"/>";
  } else {
    p << "<line class=\"linha-compras\" x1=\"";
    p.coordenada(esquerda) << "\" x2=\"";
    p.coordenada(esquerda + 22) << "\" y1=\"20\" y2=\"20\"/>";
  }
  p << "<text x=\"";
  p.coordenada(esquerda + 28) << "\" y=\"25\">Valor das compras aceitas</text>";
  if (barras) {
    p << "<rect class=\"faturas\" x=\"";
    p.coordenada(esquerda + 260) << "\" y=\"14\" width=\"18\" height=\"12\"/>";
  } else {
    p << "<line class=\"linha-faturas\" x1=\"";
    p.coordenada(esquerda + 260) << "\" x2=\"";
    p.coordenada(esquerda + 282) << "\" y1=\"20\" y2=\"20\"/>";
  }
  p << "<text x=\"";
  p.coordenada(esquerda + 288) << "\" y=\"25\">Valor das faturas emitidas</text></g>\n";
  // The value axis: grid lines and their labels.
  p << "<g class=\"eixo-y\">";
  // The bound is inclusive: e.marcas counts steps, so there is one more line than steps.
  // Multiplying by k each time avoids the error that repeated adding would build up.
  for (int k = 0; k <= e.marcas; ++k) {
    const double v = e.minimo + k * e.passo;
    p << "<line class=\"grade\" x1=\"";
    p.coordenada(esquerda) << "\" x2=\"";
    p.coordenada(largura - direita) << "\" y1=\"";
    p.coordenada(y(v)) << "\" y2=\"";
    p.coordenada(y(v)) << "\"/><text text-anchor=\"end\" x=\"";
    p.coordenada(esquerda - 6) << "\" y=\"";
    p.coordenada(y(v) + 4) << "\">";
    p.dinheiro(v) << "</text>";
  }
  p << "</g>\n";
  // The series.
  if (barras) {
    // A pair of bars takes 76% of a day's slice, leaving 12% free on each side; 48 stops them from
    // growing too wide when the days are few. The first bar ends at the centre of the slice and
    // the second begins there.
    const double largura_barra = std::min(fatia * 0.38, 48.0);
    const auto barra = [&](double x, double valor, std::string_view classe, std::string_view nome,
                           const std::string& data) {
      // a is the upper edge and b the lower, so the height is never negative, which SVG does not
      // allow: a positive value spans from itself down to zero, a negative one from zero down to
      // itself.
      const double a = y(std::max(finito(valor), 0.0));
      const double b = y(std::min(finito(valor), 0.0));
      p << "<rect class=\"" << classe << "\" x=\"";
      p.coordenada(x) << "\" y=\"";
      p.coordenada(a) << "\" width=\"";
      p.coordenada(largura_barra) << "\" height=\"";
      p.coordenada(b - a) << "\"><title>";
      // The hint shown over the bar prints the value itself: one that is not finite has a bar of
      // height 0 and the text "-".
      p.texto(data) << ": " << nome << " ";
      p.dinheiro(valor) << "</title></rect>";
    };
    p << "<g class=\"series\">";
    for (std::size_t i = 0; i < n; ++i) {
      barra(centro(i) - largura_barra, dias[i].valor_compras, "compras", "compras", dias[i].data);
      barra(centro(i), dias[i].valor_faturas, "faturas", "faturas", dias[i].data);
      p << "\n";
    }
    p << "</g>\n";
  } else {
    // The member pointer picks which of the two values the line follows, so both series share the
    // same x positions.
    const auto linha = [&](std::string_view classe, double dia_do_relatorio::*campo) {
      p << "<polyline class=\"" << classe << "\" points=\"";
      for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) p << " ";
        p.coordenada(centro(i)) << ",";
        p.coordenada(y(dias[i].*campo));
      }
      p << "\"/>\n";
    };
    linha("linha-compras", &dia_do_relatorio::valor_compras);
    linha("linha-faturas", &dia_do_relatorio::valor_faturas);
  }
  // The axes over the series, then the dates.
  p << "<line class=\"eixo\" x1=\"";
  p.coordenada(esquerda) << "\" x2=\"";
  p.coordenada(largura - direita) << "\" y1=\"";
  // Zero is part of the scale, so this axis lies inside the plot; with negative values it stands
  // above the bottom edge, where the dates stay.
  p.coordenada(y(0)) << "\" y2=\"";
  p.coordenada(y(0)) << "\"/><line class=\"eixo\" x1=\"";
  p.coordenada(esquerda) << "\" x2=\"";
  p.coordenada(esquerda) << "\" y1=\"";
  p.coordenada(topo) << "\" y2=\"";
  p.coordenada(topo + altura_util) << "\"/>\n<g class=\"eixo-x\">";
  // Starts at the first day, so that day has its label whatever a_cada is; the days skipped get no
  // tick either.
  for (std::size_t i = 0; i < n; i += a_cada) {
    p << "<line class=\"eixo\" x1=\"";
    p.coordenada(centro(i)) << "\" x2=\"";
    p.coordenada(centro(i)) << "\" y1=\"";
    p.coordenada(topo + altura_util) << "\" y2=\"";
    p.coordenada(topo + altura_util + 5) << "\"/><text text-anchor=\"middle\" x=\"";
    p.coordenada(centro(i)) << "\" y=\"";
    p.coordenada(topo + altura_util + 20) << "\">";
    p.texto(rotulo_curto(dias[i].data, 12)) << "</text>";
  }
  p << "</g>\n<text class=\"nome-eixo\" text-anchor=\"middle\" x=\"";
  p.coordenada(esquerda + largura_util / 2) << "\" y=\"";
  p.coordenada(altura - 12) << "\">dia do roteiro";
  if (a_cada > 1) {
    p << " (uma data a cada ";
    p.numero(a_cada) << " dias)";
  }
  p << "</text>\n</svg>\n</div>\n</figure>\n";
}

void escrever_dias(pagina& p, const relatorio_execucao& r) {
  const bool desfeito = desfeita(r.resumo);
  const auto ops = operacoes();
  p << "<section id=\"dias\">\n<h2>Os dias" << (desfeito ? " (desfeitos)" : "") << "</h2>\n";
  if (r.dias.empty()) {
    p << "<p>Nenhum dia do roteiro foi percorrido.</p>\n</section>\n";
    return;
  }
  escrever_grafico(p, r.dias, desfeito);
  p << "<div class=\"rolagem\"><table id=\"tabela-dias\" class=\"dias\">\n<caption>Um dia por "
       "linha, na ordem do "
       "roteiro"
    << (desfeito ? " (tudo desfeito)" : "") << "</caption>\n<colgroup><col></colgroup>";
  // The columns are one for the date, two for each operation and four for the values; the column
  // groups, the two head rows and the body must keep this count and order.
  for (std::size_t i = 0; i < ops.size(); ++i) p << "<colgroup span=\"2\"></colgroup>";
  p << "<colgroup span=\"4\"></colgroup>\n<thead>\n<tr><th scope=\"col\" rowspan=\"2\">Data</th>";
  for (const auto& op : ops) p << "<th scope=\"colgroup\" colspan=\"2\">" << op.palavra << "</th>";
  p << "<th scope=\"col\" rowspan=\"2\">Valor das compras aceitas</th>"
       "<th scope=\"col\" rowspan=\"2\">Faturas emitidas</th>"
       "<th scope=\"col\" rowspan=\"2\">Valor das faturas</th>"
       "<th scope=\"col\" rowspan=\"2\">Faturas nao emitidas</th></tr>\n<tr>";
  for (std::size_t i = 0; i < ops.size(); ++i) {
    p << "<th scope=\"col\">aceitas</th><th scope=\"col\">recusadas</th>";
  }
  p << "</tr>\n</thead>\n<tbody>\n";
  for (const auto& d : r.dias) {
    p << "<tr><th scope=\"row\">";
    p.texto(d.data) << "</th>";
    // Written without names: the counts line up with the head only if d.operacoes has an entry for
    // each operation, in the order of operacoes().
    for (const auto& c : d.operacoes) {
      p << "<td class=\"num\">";
      p.numero(c.aceitas) << "</td><td class=\"num\">";
      p.numero(c.recusadas) << "</td>";
    }
    p << "<td class=\"num\">";
    p.dinheiro(d.valor_compras) << "</td><td class=\"num\">";
    p.numero(d.faturas_emitidas) << "</td><td class=\"num\">";
    p.dinheiro(d.valor_faturas) << "</td><td class=\"num\">";
    p.numero(d.faturas_nao_emitidas) << "</td></tr>\n";
  }
  p << "</tbody>\n</table></div>\n</section>\n";
}

void escrever_recusas(pagina& p, const relatorio_execucao& r) {
  p << "<section id=\"recusas\">\n<h2>Operacoes recusadas</h2>\n";
  if (r.recusas.empty()) {
    p << "<p>Nenhuma operacao foi recusada.</p>\n</section>\n";
    return;
  }
  p << "<div class=\"rolagem\"><table id=\"tabela-recusas\">\n<caption>As recusas agrupadas pela "
       "operacao e pela mensagem do registro de resultados</caption>\n"
       "<thead><tr><th scope=\"col\">Operacao: mensagem</th>"
       "<th scope=\"col\">Quantas</th><th scope=\"col\">Primeiras linhas do roteiro</th></tr>"
       "</thead>\n<tbody>\n";
  for (const auto& g : r.recusas) {
    p << "<tr><th scope=\"row\">";
    p.texto(g.operacao) << ": <span class=\"mensagem\">";
    p.texto(g.mensagem) << "</span></th><td class=\"num\">";
    p.numero(g.quantas) << "</td><td class=\"linhas\">";
    for (std::size_t k = 0; k < g.primeiras_linhas.size(); ++k) {
      if (k > 0) p << ", ";
      p.numero(g.primeiras_linhas[k]);
    }
    // The dots mark that there were more refusals than lines kept: 7 refusals with 5 lines end in
    // ", ..."; without any line the dots stand alone.
    if (g.quantas > g.primeiras_linhas.size()) p << (g.primeiras_linhas.empty() ? "..." : ", ...");
    p << "</td></tr>\n";
  }
  p << "</tbody>\n</table></div>\n</section>\n";
}

void escrever_achado(pagina& p, const achado& a) {
  p << "<li>";
  p.texto(a.arquivo) << ":";
  p.numero(a.linha) << ": ";
  p.texto(a.mensagem) << "</li>\n";
}

void escrever_achados(pagina& p, const relatorio_execucao& r) {
  // The findings in buckets by kind (one bucket more for a kind this code
  // does not know), each in the order told.
  constexpr std::size_t visiveis = 20;  // a longer group folds the rest
  std::array<std::vector<const achado*>, tipos_de_achado + 1> grupos;
  for (const auto& a : r.achados) {
    // The min sends a kind beyond the known ones to the last bucket instead of past the end of the
    // array. The buckets hold pointers into r.achados, so no finding is copied.
    grupos[std::min(static_cast<std::size_t>(a.tipo), tipos_de_achado)].push_back(&a);
  }
  p << "<section id=\"achados\">\n<h2>Achados (";
  p.numero(r.achados.size()) << ")</h2>\n";
  if (r.achados.empty()) p << "<p>Nenhum achado.</p>\n";
  for (std::size_t k = 0; k < grupos.size(); ++k) {
    const auto& g = grupos[k];
    if (g.empty()) continue;
    const bool conhecido = k < tipos_de_achado;
    const auto tipo = static_cast<tipo_achado>(k);
    p << "<section class=\"tipo-de-achado\" id=\"achados-"
      << (conhecido ? chave_do_tipo(tipo) : "outros") << "\">\n<h3>"
      << (conhecido ? nome_do_tipo(tipo) : "outros") << " (";
    p.numero(g.size()) << ")</h3>\n<ol class=\"achados\">\n";
    for (std::size_t i = 0; i < g.size() && i < visiveis; ++i) escrever_achado(p, *g[i]);
    p << "</ol>\n";
    if (g.size() > visiveis) {
      p << "<details><summary>Mais ";
      p.numero(g.size() - visiveis) << (g.size() - visiveis == 1 ? " achado" : " achados")
                                    << " deste tipo</summary>\n<ol class=\"achados\" start=\"";
      // The folded list continues the numbering of the first: after 20 visible findings it starts
      // at 21.
      p.numero(visiveis + 1) << "\">\n";
      for (std::size_t i = visiveis; i < g.size(); ++i) escrever_achado(p, *g[i]);
      p << "</ol>\n</details>\n";
    }
    p << "</section>\n";
  }
  p << "</section>\n";
}

void escrever_fases(pagina& p, const resumo_execucao& s) {
  p << "<section id=\"fases\">\n<h2>Tempo por fase</h2>\n"
       "<div class=\"rolagem\"><table id=\"tabela-fases\">\n<caption>Onde o tempo da execucao "
       "foi gasto</caption>\n<thead><tr><th scope=\"col\">Fase</th><th scope=\"col\">Segundos</th>"
       "</tr></thead>\n<tbody>\n";
  linha_valor(p, "Leitura: trava, recuperacao e arquivos", [&] { p.segundos(s.segundos_leitura); });
  linha_valor(p, "Arquivos de fatura", [&] { p.segundos(s.segundos_faturas); });
  linha_valor(p, "Dias do roteiro", [&] { p.segundos(s.segundos_dias); });
  linha_valor(p, "Gravacao: mestres e registro de resultados",
              [&] { p.segundos(s.segundos_gravacao); });
  linha_valor(p, "Confirmacao", [&] { p.segundos(s.segundos_confirmacao); });
  linha_valor(p, "Execucao inteira", [&] { p.segundos(s.segundos); });
  p << "</tbody>\n</table></div>\n</section>\n";
}

}  // namespace

std::string valor_na_pagina(double v) {
  if (!std::isfinite(v)) return "-";
  char t[400];  // "%.2f" of the largest double: 309 digits and the cents
  const int n = std::snprintf(t, sizeof t, "%.2f", v);
  // front() below needs at least one character, so a failed or empty rendering leaves here.
  if (n <= 0) return "-";
  const std::string_view texto(t, std::min(static_cast<std::size_t>(n), sizeof t - 1));
  const bool negativo = texto.front() == '-';
  const std::size_t ponto = texto.find('.');
  // The sign is left out of the grouping, or -123 would become "-.123".
  const std::string_view inteiro = texto.substr(negativo ? 1 : 0, ponto - (negativo ? 1 : 0));
  std::string r = negativo ? "-" : "";
  // A dot goes before a digit when the digits from it to the end are a multiple of three:
  // 1234567.891 is first rendered as 1234567.89, its 7 whole digits get dots at i = 1 and 4, and
  // the result is "1.234.567,89".
  for (std::size_t i = 0; i < inteiro.size(); ++i) {
    if (i > 0 && (inteiro.size() - i) % 3 == 0) r += '.';
    r += inteiro[i];
  }
  if (ponto != std::string_view::npos) {
    r += ',';
    r += texto.substr(ponto + 1);
  }
  return r;
}

std::string texto_html(std::string_view bytes) {
  std::string saida;
  saida.reserve(bytes.size() + bytes.size() / 8);
  escrever_texto(saida, bytes);
  return saida;
}

std::string relatorio_em_html(const relatorio_execucao& r) {
  pagina p;
  p << "<!doctype html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n"
       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
       "<title>"
    << (r.resumo.verificacao ? "Verificacao (nada foi alterado), a execucao seria: "
                             : "Relatorio da execucao: ")
    << palavra_do_fim(r.resumo.fim);
  // The same words as in the result paragraph, so that the browser's tab already tells of a run
  // that asks for attention.
  if (r.resumo.fim == fim_da_execucao::completa) {
    if (const std::string a = o_que_pede_atencao(r.resumo); !a.empty()) p << ", com " << a;
  }
  p << " - ";
  p.texto(r.diretorio) << "</title>\n<style>" << estilo << "</style>\n</head>\n<body>\n"
                       << "<header><h1>"
                       << (r.resumo.verificacao
                               ? "Verificacao: o que a execucao faria (nenhum arquivo foi alterado)"
                               : "Relatorio da execucao")
                       << "</h1></header>\n<main>\n";
  escrever_execucao(p, r);
  if (r.resumo.fim == fim_da_execucao::nao_comecou) {
    // Nothing was done: the reason above, then what stopped it; no table of
    // what it never did.
    escrever_achados(p, r);
  } else {
    escrever_totais(p, r.resumo);
    escrever_principais_recusas(p, r);
    escrever_lojas(p, r);
    escrever_dias(p, r);
    escrever_recusas(p, r);
    escrever_achados(p, r);
  }
  // Outside the branch: a run that did not begin also shows where its time went.
  escrever_fases(p, r.resumo);
  p << "</main>\n</body>\n</html>\n";
  return p.tirar();
}

}  // namespace crediario
