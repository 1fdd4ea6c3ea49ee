// The run's report (--report FILE): one self-contained HTML page a person
// opens in a browser the next morning, a refused or undone run included. No
// network, no external file, no script: inline CSS, charts as inline SVG.
// It shows the run (directory, start, length, result and status in words),
// the totals, the accepted purchases per store, the most frequent refusals,
// one row per day of the script, a chart of the invoices' and purchases'
// value per day, the refusals grouped by their message, every finding
// grouped by kind, and the phases' seconds. Trouble comes first: a complete
// run with findings, unknown operations or many refusals says so in its
// banner, and a run refused before it began shows its reason and its
// findings, not tables of what it never did. Amounts are grouped for
// reading as Brazilians write them (563.736.472,95); the files keep theirs.
//
// Every text taken from the files is escaped. The page is UTF-8: bytes that
// form well-formed UTF-8 show as such; any other byte shows as the Latin-1
// character of its value (the files are 8-bit text, most often one or the
// other).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/resumo.hpp"

namespace crediario {

// One day of the script as the run went through it: the run's account.
using dia_do_relatorio = conta_do_dia;

// The refusals that share an operation and a message.
struct recusa_do_relatorio {
  std::string operacao;  // the keyword, "Compra"
  // The result log's message, its lines joined by " / ":
  // "Compra nao realizada. / ERRO***Dados invalidos".
  std::string mensagem;
  std::uint64_t quantas = 0;
  // The script lines of the first of them (their operation mark), at most
  // maximo_de_linhas.
  static constexpr std::size_t maximo_de_linhas = 10;
  std::vector<std::size_t> primeiras_linhas{};
};

// The purchases accepted at one store.
struct loja_do_relatorio {
  std::string cnpj;
  std::string nome;  // of the first store with that CNPJ, as the searches find it
  std::uint64_t compras = 0;
  double valor = 0;  // installments times their value, added up
};

struct relatorio_execucao {
  std::string diretorio;    // the working directory, as an absolute path when known
  std::int64_t inicio = 0;  // when the run began: seconds since the epoch (UTC)
  std::vector<std::string> linha_de_comando;  // argv, argv[0] first; empty when not known
  // The machine's time zone when the run began: its abbreviation ("-03")
  // and its offset east of UTC in seconds. The page's times are UTC.
  std::string fuso = "UTC";
  std::int64_t deslocamento_do_fuso = 0;
  // The totals, the result and status, why it did not begin, what was
  // undone, the phases: what the summary says.
  resumo_execucao resumo;
  std::vector<dia_do_relatorio> dias;        // in script order (an undone run: as far as it got)
  std::vector<recusa_do_relatorio> recusas;  // by first appearance
  std::vector<achado> achados;               // in the order they were told
  std::vector<loja_do_relatorio> lojas;      // by their first accepted purchase
};

// How many refusals, in percent of the operations, make a complete run one
// that asks for attention on the page (as any finding or unknown operation
// does).
inline constexpr std::uint64_t recusas_que_pedem_atencao = 20;

// The whole page.
std::string relatorio_em_html(const relatorio_execucao& r);

// An amount as the page shows it, grouped as Brazilians write it:
// "563.736.472,95", "-1.234,50", "0,00"; "-" for a value that is not finite.
// printf's "%.2f" of the value, its digits regrouped (the files keep
// "%.2f").
std::string valor_na_pagina(double v);

// A text from the files as HTML text: & < > " ' escaped, well-formed UTF-8
// kept, any other byte as the Latin-1 character of its value (U+0080 to
// U+00FF written in UTF-8), control characters but tab and line feed as
// U+FFFD.
std::string texto_html(std::string_view bytes);

}  // namespace crediario
