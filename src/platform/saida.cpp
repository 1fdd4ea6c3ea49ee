#include "platform/saida.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace crediario {

Status Saida::descarregar() {
  if (anexo_ != nullptr && !buffer_.empty()) {
    if (estado_.ok()) estado_ = anexo_->escrever(buffer_);
    buffer_.clear();
  }
  return estado_;
}

// printf rounds the exact binary value of the float to two decimals, ties to
// even. A float is m * 2^e with m below 2^24, so below 2^50 the exact product
// by 100 fits in 64 bits and the rounding can be done on integers; larger
// values, infinities and NaN go to snprintf.
std::string formatar_valor(float valor) {
  const float absoluto = std::fabs(valor);
  if (!(absoluto < 1e15f)) {
    char texto[64];
    int n = std::snprintf(texto, sizeof texto, "%.2f", static_cast<double>(valor));
    return std::string(texto, n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  int expoente = 0;
  const float fracao = std::frexp(absoluto, &expoente);  // absoluto = fracao * 2^expoente
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fracao, 24));
  expoente -= 24;  // absoluto = mantissa * 2^expoente
  std::uint64_t centavos = 0;
  if (expoente >= 0) {
    centavos = (mantissa * 100) << expoente;
  } else if (expoente > -48) {
    const int k = -expoente;
    const std::uint64_t produto = mantissa * 100;
    const std::uint64_t resto = produto & ((std::uint64_t{1} << k) - 1);
    const std::uint64_t metade = std::uint64_t{1} << (k - 1);
    centavos = produto >> k;
    if (resto > metade || (resto == metade && (centavos & 1) != 0)) ++centavos;
  }
  char texto[32];
  char* fim = texto + sizeof texto;
  char* p = fim;
  *--p = static_cast<char>('0' + centavos % 10);
  *--p = static_cast<char>('0' + centavos / 10 % 10);
  *--p = '.';
  std::uint64_t inteiro = centavos / 100;
  do {
    *--p = static_cast<char>('0' + inteiro % 10);
    inteiro /= 10;
  } while (inteiro != 0);
  if (std::signbit(valor)) *--p = '-';
  return std::string(p, fim);
}

std::string formatar_int(int valor) {
  char texto[16];
  auto r = std::to_chars(texto, texto + sizeof texto, valor);
  return std::string(texto, r.ptr);
}

void anexar_data(std::string& destino, int dia, int mes, int ano) {
  destino += formatar_int(dia);
  destino += '/';
  destino += formatar_int(mes);
  destino += '/';
  destino += formatar_int(ano);
}

}  // namespace crediario
