// Card numbers: the nine numbers by first digit, the same number within one
// clock second, and the seconds after one whose draw gives 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clients/Cadastrar_cliente.hpp"
#include "platform/ambiente_memoria.hpp"

namespace crediario {
namespace {

// Remembers every seed and counts the clock's readings.
class ambiente_semeado : public AmbienteMemoria {
 public:
  std::vector<unsigned> sementes;
  int leituras = 0;
  void semear(unsigned semente) override {
    sementes.push_back(semente);
    AmbienteMemoria::semear(semente);
  }
  std::int64_t agora() override {
    ++leituras;
    return relogio;
  }
};

std::string texto_do_cartao(const int num[10]) {
  std::string texto;
  for (int i = 0; i < 10; ++i) texto += std::to_string(num[i]);
  return texto;
}

TEST(GerarNumeroCartao, NoveNumerosPeloPrimeiroDigito) {
  struct caso {
    int primeiro;
    std::string numero;
  };
  const std::vector<caso> casos = {
      {1, "1650963073"}, {2, "2761014588"}, {3, "3872165093"}, {4, "4983216508"}, {5, "5094367013"},
      {6, "6105418528"}, {7, "7216569033"}, {8, "8327610548"}, {9, "9438761053"},
  };
  for (const caso& c : casos) {
    ambiente_semeado amb;
    // A draw whose last decimal digit is the wanted first digit.
    amb.gerador = [&](unsigned) { return 1000 * 37 + c.primeiro; };
    int num[10] = {};
    gerar_numero_cartao(amb, num);
    EXPECT_EQ(texto_do_cartao(num), c.numero) << "primeiro digito " << c.primeiro;
  }
}

TEST(GerarNumeroCartao, MesmoSegundoMesmoNumero) {
  ambiente_semeado amb;
  // A draw that depends on the seed only, in a scrambled way.
  amb.gerador = [](unsigned s) { return static_cast<int>((s * 2654435761u) >> 1); };
  amb.relogio = 1'300'000'004;
  int primeiro[10] = {}, segundo[10] = {};
  gerar_numero_cartao(amb, primeiro);
  gerar_numero_cartao(amb, segundo);
  EXPECT_EQ(texto_do_cartao(primeiro), texto_do_cartao(segundo));
  // Each call seeds before its draw, so the earlier draw leaves no trace.
  for (unsigned s : amb.sementes) EXPECT_EQ(s, 1'300'000'004u);
}

// A second whose draw gives 0 is followed by the seeds of the next seconds,
// in turn, until one gives a non-zero digit; the clock is read once and
// never waited for, so it stands still here.
TEST(GerarNumeroCartao, SegundosDeSorteioZeroSaoSeguidosPelosProximos) {
  struct caso {
    const char* nome;
    unsigned ruins;  // seconds from the clock's on whose draw ends in 0
    std::vector<unsigned> sementes;
  };
  const std::vector<caso> casos = {
      {"segundo atual bom", 0, {500}},
      {"um segundo ruim", 1, {500, 501}},
      {"dois seguidos", 2, {500, 501, 502}},
      {"muitos seguidos", 9, {500, 501, 502, 503, 504, 505, 506, 507, 508, 509}},
  };
  for (const caso& c : casos) {
    ambiente_semeado amb;
    amb.relogio = 500;
    amb.gerador = [&](unsigned s) { return s < 500 + c.ruins ? 30 : 47; };
    int num[10] = {};
    gerar_numero_cartao(amb, num);
    EXPECT_EQ(texto_do_cartao(num), "7216569033") << c.nome;
    EXPECT_EQ(amb.sementes, c.sementes) << c.nome;
    EXPECT_EQ(amb.leituras, 1) << c.nome;
    EXPECT_EQ(amb.relogio, 500) << c.nome;
  }
}

}  // namespace
}  // namespace crediario
