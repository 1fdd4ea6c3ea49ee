// The digest that tells a file by its bytes: XXH64 with seed 0, checked
// against the reference vectors (as xxhsum -H1 prints them), around every
// length where the algorithm changes path (below and above 32 bytes, the
// 8- and 4-byte tails), and the same digest whatever pieces the bytes come in.
#include "armazem/digesto.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace crediario {
namespace {

TEST(Digesto, VetoresDeReferencia) {
  struct caso {
    std::string bytes;
    const char* esperado;
  };
  const std::vector<caso> casos = {
      {"", "ef46db3751d8e999"},
      {"a", "d24ec4f1a98c6e5b"},
      {"abc", "44bc2cf5ad770999"},
      {"The quick brown fox jumps over the lazy dog", "0b242d361fda71bc"},
      {"0123456789abcdefghijklmnopqrstuvwxyz", "69196c1b3af0bff9"},
      {std::string(31, 'x'), "60dd0d01083b99f0"},
      {std::string(32, 'x'), "e2df261fc2ec30eb"},
      {std::string(33, 'x'), "b3fa465f554208a6"},
      {std::string(64, 'x'), "a97161d5402f516e"},
      {std::string(100, 'x'), "92f0de5a88a3c094"},
  };
  for (const caso& c : casos) {
    EXPECT_EQ(hexa16(digesto_de(c.bytes)), c.esperado) << c.bytes.size() << " bytes";
  }
}

TEST(Digesto, EmPedacosDeQualquerTamanhoEOValorNoMeioDoCaminho) {
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>((i * 131 + 7) & 0xFF);
  const std::uint64_t inteiro = digesto_de(bytes);
  for (std::size_t pedaco : {1u, 3u, 31u, 32u, 33u, 1000u}) {
    digesto d;
    for (std::size_t i = 0; i < bytes.size(); i += pedaco) {
      d.anexar(std::string_view(bytes).substr(i, pedaco));
      // The value so far is the digest of the bytes so far, and asking for
      // it does not end the stream.
      const std::size_t ate = std::min(bytes.size(), i + pedaco);
      if (ate % 997 == 0) {
        EXPECT_EQ(d.valor(), digesto_de(bytes.substr(0, ate))) << ate;
      }
    }
    EXPECT_EQ(d.valor(), inteiro) << "pieces of " << pedaco;
    EXPECT_EQ(d.tamanho(), bytes.size());
  }
}

TEST(Digesto, TextoHexadecimal) {
  std::uint64_t v = 0;
  EXPECT_TRUE(ler_hexa16("0123456789abcdef", v));
  EXPECT_EQ(v, 0x0123456789abcdefull);
  EXPECT_EQ(hexa16(v), "0123456789abcdef");
  for (const char* mau : {"", "0123456789abcde", "0123456789abcdef0", "0123456789ABCDEF",
                          "0123456789abcdeg", "-123456789abcdef"}) {
    EXPECT_FALSE(ler_hexa16(mau, v)) << mau;
  }
}

}  // namespace
}  // namespace crediario
