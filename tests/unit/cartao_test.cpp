// Card numbers: the nine numbers by first digit, the same number within one
// clock second, and the wait for the next second when a draw gives 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clients/Cadastrar_cliente.hpp"
#include "platform/ambiente_memoria.hpp"

namespace crediario {
namespace {

// Remembers the clock at every seeding, to show that no second is seeded
// twice (a second that drew 0 is never drawn again: the wait is a sleep).
// Its clock also moves on by itself after many readings within one second,
// so that a loop polling the clock ends and shows up here instead of hanging.
class ambiente_semeado : public AmbienteMemoria {
 public:
  std::vector<std::int64_t> segundos_semeados;
  std::vector<unsigned> sementes;
  void semear(unsigned semente) override {
    segundos_semeados.push_back(relogio);
    sementes.push_back(semente);
    AmbienteMemoria::semear(semente);
  }
  std::int64_t agora() override {
    if (++leituras_ > 1000) {
      ++relogio;
      leituras_ = 0;
    }
    return relogio;
  }
  void esperar_proximo_segundo() override {
    leituras_ = 0;
    AmbienteMemoria::esperar_proximo_segundo();
  }

 private:
  int leituras_ = 0;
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
    EXPECT_EQ(amb.esperas, 0) << "primeiro digito " << c.primeiro;
  }
}

TEST(GerarNumeroCartao, SementeEhOSegundoDoRelogio) {
  ambiente_semeado amb;
  amb.relogio = 1'234'567'891;
  amb.gerador = [](unsigned s) { return static_cast<int>(s % 1000); };
  int num[10] = {};
  gerar_numero_cartao(amb, num);
  ASSERT_EQ(amb.sementes.size(), 1u);
  EXPECT_EQ(amb.sementes[0], 1'234'567'891u);
  EXPECT_EQ(num[0], 1);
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

TEST(GerarNumeroCartao, SorteioZeroEsperaOProximoSegundoSemGirar) {
  ambiente_semeado amb;
  amb.relogio = 500;
  // Seconds 500 and 501 draw a multiple of 10; 502 draws one ending in 7.
  amb.gerador = [](unsigned s) { return s < 502 ? 30 : 47; };
  int num[10] = {};
  gerar_numero_cartao(amb, num);
  EXPECT_EQ(texto_do_cartao(num), "7216569033");
  EXPECT_EQ(amb.esperas, 2);
  // One seeding per second: each draw of 0 was followed by a wait, never by
  // another draw in the same second.
  EXPECT_EQ(amb.segundos_semeados, (std::vector<std::int64_t>{500, 501, 502}));
}

}  // namespace
}  // namespace crediario
