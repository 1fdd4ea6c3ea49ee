/*
 * Free functions that keep no state between calls: numeric conversion, UTF-8 checks, wording of
 * findings about amounts, and tests on cpfs and dates. The amount hints build on one another:
 * escrita_provavel reinterprets the text, dica_de_escrita turns the result into a suggestion, and
 * nota_de_separador adds that to its note. parte_utf8 likewise relies on sequencia_utf8 to
 * recognise a character around a cut.
 */
#include "records/regras.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/saida.hpp"
#include "records/achados.hpp"
#include "records/arquivos.hpp"

namespace crediario {

int saturar_int(double valor) {
  // NaN fails both range tests below and would reach the cast, whose result is undefined for it.
  if (valor != valor) return 0;
  if (valor >= 2147483647.0) return INT32_MAX;
  if (valor <= -2147483648.0) return INT32_MIN;
  return static_cast<int>(valor);
}

std::size_t sequencia_utf8(std::string_view texto, std::size_t i) {
  if (i >= texto.size()) return 0;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(texto[k]); };
  const unsigned char lider = byte(i);
  if (lider < 0x80u) return 1;
  // The second byte's range depends on the lead (no overlong form, no
  // surrogate, nothing past U+10FFFF); the others are 80..BF.
  std::size_t tamanho = 0;
  unsigned char de = 0x80u, ate = 0xBFu;
  // C0 and C1 are left out because they could only begin overlong forms.
  if (lider >= 0xC2u && lider <= 0xDFu) {
    tamanho = 2;
  } else if (lider >= 0xE0u && lider <= 0xEFu) {
    tamanho = 3;
    // E0 A0 80 is U+0800, the first character that needs three bytes.
    if (lider == 0xE0u) de = 0xA0u;
    // ED 9F BF is U+D7FF, the last one before the surrogates.
    if (lider == 0xEDu) ate = 0x9Fu;
  } else if (lider >= 0xF0u && lider <= 0xF4u) {
    tamanho = 4;
    // F0 90 80 80 is U+10000, and F4 8F BF BF below is U+10FFFF.
    if (lider == 0xF0u) de = 0x90u;
    if (lider == 0xF4u) ate = 0x8Fu;
  } else {
    return 0;
  }
  // The length test comes first, so the second byte is read only when it exists.
  if (i + tamanho > texto.size() || byte(i + 1) < de || byte(i + 1) > ate) return 0;
  for (std::size_t k = i + 2; k < i + tamanho; ++k) {
    if ((byte(k) & 0xC0u) != 0x80u) return 0;
  }
  return tamanho;
}

bool parte_utf8(std::string_view texto, std::size_t n) {
  if (n == 0 || n >= texto.size()) return false;
  // A sequence that begins at most three bytes before the cut and ends
  // after it.
  for (std::size_t inicio = n - 1;; --inicio) {
    // The nearest multi-byte sequence going back decides. For C3 A9 cut at n = 1, inicio is 0 and
    // 0 + 2 > 1, so the cut splits it; a sequence that ends exactly at n gives false.
    if (const std::size_t t = sequencia_utf8(texto, inicio); t > 1) return inicio + t > n;
    // Testing for 0 before the decrement keeps the unsigned index from wrapping.
    if (inicio == 0 || n - inicio >= 3) return false;
  }
}

bool valor_plausivel(float valor, std::string_view numero) {
  // NaN and infinity also take this return and give false.
  if (std::fabs(valor) != maior_valor_plausivel) return std::fabs(valor) < maior_valor_plausivel;
  const std::string texto(numero);
  // "1000000.02" is stored as the float 1000000 but reads here as a larger double, so it is
  // refused. The copy gives strtod its terminator.
  return std::fabs(std::strtod(texto.c_str(), nullptr)) <= maior_valor_plausivel;
}

std::string acima_do_plausivel() {
  char limite[32];
  std::snprintf(limite, sizeof limite, "%.2f", static_cast<double>(maior_valor_plausivel));
  return "acima de " + std::string(limite) + ", mais do que um cartao de loja movimenta";
}

std::string valor_nao_finito() {
  return "nao e um valor finito (o registro guarda no maximo 3.4e38)";
}

std::string numero_abreviado(std::string_view numero) {
  constexpr std::size_t maior = 40;
  if (numero.size() <= maior) return std::string(numero);
  return std::string(numero.substr(0, maior)) + "...";
}

std::string nota_de_valor(std::string_view campo, std::string_view numero,
                          std::string_view motivo) {
  std::string nota(campo);
  nota += ": ";
  nota += numero_abreviado(numero);
  nota += ", ";
  nota += motivo;
  return nota;
}

// Splits the text into digit groups, decides which separator is the decimal one, then joins the
// groups again. "1.000,50" gives the groups 1, 000 and 50 with a decimal comma, so two groups are
// thousands and the result is "1000.50". "1.5" has no decimal separator by these rules and its
// second group is not three digits, so it gives nothing.
std::optional<escrita_com_ponto> escrita_provavel(std::string_view numero) {
  auto espaco = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!numero.empty() && espaco(numero.back())) numero.remove_suffix(1);
  std::string sinal;
  if (!numero.empty() && (numero[0] == '-' || numero[0] == '+')) {
    if (numero[0] == '-') sinal = "-";
    numero.remove_prefix(1);
  }
  // Groups of digits and the separators between them; anything else, or an
  // empty group, is not an amount written another way.
  std::vector<std::string_view> grupos;
  std::string separadores;
  std::size_t inicio = 0;
  // The step at i == size closes the last group, as a separator would; an empty text or a trailing
  // separator fails there as an empty group.
  for (std::size_t i = 0; i <= numero.size(); ++i) {
    if (i < numero.size() && numero[i] >= '0' && numero[i] <= '9') continue;
    if (i < numero.size() && numero[i] != '.' && numero[i] != ',') return std::nullopt;
    if (i == inicio) return std::nullopt;
    grupos.push_back(numero.substr(inicio, i - inicio));
    if (i < numero.size()) separadores += numero[i];
    inicio = i + 1;
  }
  if (separadores.empty()) return std::nullopt;
  const bool virgula = separadores.find(',') != std::string::npos;
  const bool ponto = separadores.find('.') != std::string::npos;
  // The decimal separator is the last one when both are there, the comma
  // when it is there alone once; dots alone, and commas more than once,
  // separate thousands only.
  char decimal = 0;
  if (virgula && ponto) {
    decimal = separadores.back();
    // The decimal separator may occur once only: "1,000.000,50" is rejected.
    if (std::count(separadores.begin(), separadores.end(), decimal) != 1) return std::nullopt;
  } else if (virgula && separadores.size() == 1) {
    decimal = ',';
  }
  const std::size_t de_milhar = decimal != 0 ? grupos.size() - 1 : grupos.size();
  if (de_milhar > 1) {
    // Thousands: a first group of one to three digits that is not a
    // leading zero, then groups of three.
    if (grupos[0].size() > 3 || (grupos[0][0] == '0')) return std::nullopt;
    for (std::size_t g = 1; g < de_milhar; ++g) {
      if (grupos[g].size() != 3) return std::nullopt;
    }
  }
  escrita_com_ponto r;
  r.milhar = de_milhar > 1;
  r.texto = sinal;
  for (std::size_t g = 0; g < de_milhar; ++g) r.texto += grupos[g];
  r.texto += '.';
  r.texto += decimal != 0 ? std::string(grupos.back()) : std::string("00");
  // "2500,5" becomes "2500.50".
  if (decimal != 0 && grupos.back().size() == 1) r.texto += '0';
  return r;
}

std::string dica_de_escrita(std::string_view numero) {
  const auto provavel = escrita_provavel(numero);
  return provavel ? "; escreva " + provavel->texto + " se for esse o valor" : std::string();
}

std::string nota_de_separador(std::string_view campo, std::string_view numero, float valor) {
  return std::string(campo) + ": " + citar(numero) + " e lido " + formatar_valor(valor) +
         " (o ponto e o decimal)" + dica_de_escrita(numero);
}

int limite_credito_de(float renda_mensal, float despesas) {
  // 2000.50 less 1000 gives 600.3, so 600. Expenses above income give a negative limit, as nothing
  // clamps it at zero.
  return saturar_int((static_cast<double>(renda_mensal) - static_cast<double>(despesas)) * 6 / 10);
}

bool cpf_nomeia_fatura(std::string_view cpf) {
  if (cpf.find('/') != std::string_view::npos) return false;
  for (std::string_view nome : arquivos_da_execucao) {
    // Each listed name must be at least as long as the suffix, since removing more than a view
    // holds is undefined.
    nome.remove_suffix(sufixo_fatura.size());
    if (cpf == nome) return false;
  }
  return true;
}

std::string nome_fatura(const clientes& cliente) {
  std::string nome(cliente.chave());
  nome += sufixo_fatura;
  return nome;
}

bool digitos(std::string_view texto, std::size_t n) {
  return texto.size() == n &&
         std::all_of(texto.begin(), texto.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Checks the form only: 99/99/9999 passes, and data_existe is what rejects it. The size test
// guards the fixed positions read after it.
bool forma_de_data(std::string_view texto) {
  const std::string_view d = texto;
  return d.size() == 10 && digitos(d.substr(0, 2), 2) && d[2] == '/' &&
         digitos(d.substr(3, 2), 2) && d[5] == '/' && digitos(d.substr(6), 4);
}

bool data_existe(int dia, int mes, int ano) {
  // The month is checked before it indexes the table below.
  if (ano < 1 || mes < 1 || mes > 12 || dia < 1) return false;
  constexpr int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000 is a leap year and 1900 is not, so 29/02/1900 is refused.
  const bool bissexto = (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
  return dia <= dias[mes - 1] + (mes == 2 && bissexto ? 1 : 0);
}

}  // namespace crediario
