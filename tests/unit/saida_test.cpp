#include "platform/saida.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

namespace crediario {
namespace {

std::string pela_biblioteca(float v) {
  char texto[64];
  std::snprintf(texto, sizeof texto, "%.2f", static_cast<double>(v));
  return texto;
}

TEST(FormatarValor, CasosConhecidos) {
  struct caso {
    float valor;
    const char* texto;
  };
  const caso casos[] = {
      {440.0f, "440.00"},     {420.23f, "420.23"},    {320.23f, "320.23"},  {1500.50f, "1500.50"},
      {0.125f, "0.12"},       {0.375f, "0.38"},       {-0.001f, "-0.00"},   {-0.0f, "-0.00"},
      {1234.567f, "1234.57"}, {1666.666f, "1666.67"}, {-120.3f, "-120.30"}, {1e-30f, "0.00"},
  };
  for (const caso& c : casos) EXPECT_EQ(formatar_valor(c.valor), c.texto) << c.texto;
}

// Every float that can be printed exactly as the C library prints it: random
// bit patterns over the whole range, and every float between 0 and 2^20 in
// steps that cover each exponent.
TEST(FormatarValor, IgualAoSnprintf) {
  std::mt19937 gerador(20261222);
  for (int i = 0; i < 300'000; ++i) {
    std::uint32_t bits = gerador();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    ASSERT_EQ(formatar_valor(v), pela_biblioteca(v)) << bits;
  }
  for (std::uint32_t bits = 0; bits < 0x49800000u; bits += 1009) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    ASSERT_EQ(formatar_valor(v), pela_biblioteca(v)) << bits;
  }
}

TEST(FormatarValor, InfinitoENaN) {
  EXPECT_EQ(formatar_valor(INFINITY), "inf");
  EXPECT_EQ(formatar_valor(-INFINITY), "-inf");
  EXPECT_EQ(formatar_valor(NAN), pela_biblioteca(NAN));
}

}  // namespace
}  // namespace crediario
