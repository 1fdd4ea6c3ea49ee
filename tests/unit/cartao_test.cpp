// Card numbers: the nine numbers by first digit, the same number within one
// clock second, and the seconds after one whose draw gives 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "armazem/ambiente.hpp"
#include "clients/Cadastrar_cliente.hpp"
#include "platform/processo.hpp"
#include "platform/sistema_memoria.hpp"

namespace crediario {
namespace {

// A process in memory that remembers every seed and counts the clock's
// readings; the rest is ProcessoMemoria's.
class processo_semeado final : public Processo {
  ProcessoMemoria base_;

 public:
  std::vector<unsigned> sementes;
  int leituras = 0;
  std::int64_t relogio = 1'200'000'000;
  std::function<int(unsigned)>& gerador = base_.gerador;

  Feito escrever_console(std::string_view bytes) override { return base_.escrever_console(bytes); }
  void descarregar_console() override { base_.descarregar_console(); }
  void escrever_erro(std::string_view bytes) override { base_.escrever_erro(bytes); }
  bool console_e_terminal() override { return false; }
  bool erro_e_terminal() override { return false; }
  std::int64_t agora() override {
    ++leituras;
    return relogio;
  }
  double monotonico() override { return base_.monotonico(); }
  void semear(unsigned semente) override {
    sementes.push_back(semente);
    base_.semear(semente);
  }
  int sortear() override { return base_.sortear(); }
  void atender_sinais() override { base_.atender_sinais(); }
  bool interrompido() override { return base_.interrompido(); }
};

// The environment the card numbers are drawn from.
struct mundo_semeado {
  SistemaMemoria fs;
  processo_semeado processo;
  Ambiente amb{fs, processo, 1};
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
    mundo_semeado w;
    // A draw whose last decimal digit is the wanted first digit.
    w.processo.gerador = [&](unsigned) { return 1000 * 37 + c.primeiro; };
    int num[10] = {};
    gerar_numero_cartao(w.amb, num);
    EXPECT_EQ(texto_do_cartao(num), c.numero) << "primeiro digito " << c.primeiro;
  }
}

TEST(GerarNumeroCartao, MesmoSegundoMesmoNumero) {
  mundo_semeado w;
  // A draw that depends on the seed only, in a scrambled way.
  w.processo.gerador = [](unsigned s) { return static_cast<int>((s * 2654435761u) >> 1); };
  w.processo.relogio = 1'300'000'004;
  int primeiro[10] = {}, segundo[10] = {};
  gerar_numero_cartao(w.amb, primeiro);
  gerar_numero_cartao(w.amb, segundo);
  EXPECT_EQ(texto_do_cartao(primeiro), texto_do_cartao(segundo));
  // Each call seeds before its draw, so the earlier draw leaves no trace.
  EXPECT_EQ(w.processo.sementes, (std::vector<unsigned>{1'300'000'004u, 1'300'000'004u}));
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
    mundo_semeado w;
    w.processo.relogio = 500;
    w.processo.gerador = [&](unsigned s) { return s < 500 + c.ruins ? 30 : 47; };
    int num[10] = {};
    gerar_numero_cartao(w.amb, num);
    EXPECT_EQ(texto_do_cartao(num), "7216569033") << c.nome;
    EXPECT_EQ(w.processo.sementes, c.sementes) << c.nome;
    EXPECT_EQ(w.processo.leituras, 1) << c.nome;
    EXPECT_EQ(w.processo.relogio, 500) << c.nome;
  }
}

}  // namespace
}  // namespace crediario
