// Rules of the system that are not records: the conversions every rule
// shares, the credit limit, the statement file a cpf names, and what counts
// as a date of the calendar.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/tipos.hpp"

namespace crediario {

// A double converted to int: truncated toward zero and saturated to the int
// range; NaN gives 0.
int saturar_int(double valor);

// The credit limit: (renda_mensal - despesas) * 6 / 10 in double precision,
// truncated toward zero.
int limite_credito_de(float renda_mensal, float despesas);

// The name of a client's statement file: its whole cpf followed by ".txt".
std::string nome_fatura(const clientes& cliente);

// Whether a cpf can name a statement file: the file must stay in the working
// directory and must not be one of the run's own files ("arquivo_pcf" is the
// one whose name fits in a cpf).
bool cpf_nomeia_fatura(std::string_view cpf);

// Whether a text is `n` decimal digits and nothing else (a CPF as a person
// writes it is 11).
bool digitos(std::string_view texto, std::size_t n);

// Whether a text is a date written dd/mm/aaaa: the form of a day's date in
// the script, and so of the day headers of the result log.
bool forma_de_data(std::string_view texto);

// Whether day/month/year is a day of the Gregorian calendar (year 1 on).
bool data_existe(int dia, int mes, int ano);

// The length of the well-formed UTF-8 sequence that begins at texto[i] (1
// for ASCII), or 0 when none begins there (a continuation byte, a lead
// without its bytes, an overlong form, a surrogate, beyond U+10FFFF).
std::size_t sequencia_utf8(std::string_view texto, std::size_t i);

// Whether keeping the first `n` bytes of `texto` cuts a UTF-8 character:
// the bytes around the cut are one well-formed multi-byte sequence that
// begins before it and ends after it. Texts in other 8-bit encodings (Latin
// 1) never look like that.
bool parte_utf8(std::string_view texto, std::size_t n);

// Money is always finite: an amount that reads as infinite or not a number,
// or beyond what a float holds (1e39), is refused as a value that does not
// read as an amount. Beyond maior_valor_plausivel (one million) an amount is
// more than a store card carries, and a float no longer holds its cents
// (exact up to 167772.16): the check and the run's report say so, and the
// run takes it as it is.
inline constexpr float maior_valor_plausivel = 1000000.0f;
// `valor` as read from the text `numero`: a float holds one million and the
// amounts up to 1000000.03 alike, so at one million the text decides.
bool valor_plausivel(float valor, std::string_view numero);
// "acima de 1000000.00, mais do que um cartao de loja movimenta".
std::string acima_do_plausivel();
// "nao e um valor finito (...)": how a finding words a non-finite amount.
std::string valor_nao_finito();
// A number's text for a finding: at most 40 characters, then "...".
std::string numero_abreviado(std::string_view numero);
// A finding about an amount: "<campo>: <its text, abbreviated>, <motivo>".
std::string nota_de_valor(std::string_view campo, std::string_view numero, std::string_view motivo);

// How an amount's text was most likely meant when it is written with a
// decimal comma or with thousands separators ("2500,00", "1.000,50",
// "1.000", "1,000.50"): the same amount as the files write amounts, with a
// decimal point, no separator and at least two decimals ("1000.50"), and
// whether the text had thousands separators. Nothing for a text that looks
// like neither ("1.5", "150.00", "abc"). White space at its end is ignored.
struct escrita_com_ponto {
  std::string texto;
  bool milhar = false;
};
std::optional<escrita_com_ponto> escrita_provavel(std::string_view numero);
// "; escreva 1000.50 se for esse o valor", for a finding about an amount
// written as escrita_provavel sees it; empty otherwise.
std::string dica_de_escrita(std::string_view numero);
// A finding about an amount that read whole though its point most likely
// separates thousands: "<campo>: \"1.000\" e lido 1.00 (o ponto e o
// decimal); escreva 1000.00 se for esse o valor".
std::string nota_de_separador(std::string_view campo, std::string_view numero, float valor);

// Whether a billing day can ever be billed: the billing pass compares it
// with the day of the month, 1 to 31.
constexpr bool dia_de_cobranca(int dia) {
  return dia >= 1 && dia <= 31;
}

}  // namespace crediario
