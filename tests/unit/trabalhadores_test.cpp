// The worker pool of the statement files' I/O: every index is done exactly
// once whatever the number of threads and the cap of a loop, also when no
// thread can be started, and the environment variable sets the number of
// threads.
#include "platform/trabalhadores.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "apoio/sanitizadores.hpp"
#include "apoio/sem_threads.hpp"

namespace crediario {
namespace {

TEST(Trabalhadores, CadaIndiceUmaVezSoEmNoMaximoOsThreadsPedidos) {
  struct caso {
    unsigned threads;
    std::size_t n;
    unsigned maximo;
  };
  const std::vector<caso> casos = {
      {1, 1000, 0}, {8, 0, 0}, {8, 5, 0}, {8, 1000, 0}, {8, 1000, 2}, {4, 10007, 3}, {3, 64, 9},
  };
  for (const caso& c : casos) {
    const std::string nome = std::to_string(c.threads) + " threads, " + std::to_string(c.n) +
                             " items, at most " + std::to_string(c.maximo);
    trabalhadores t(c.threads);
    // Two loops in a row on the same pool: the second must not see the first.
    for (int volta = 0; volta < 2; ++volta) {
      std::vector<std::atomic<int>> vezes(c.n);
      std::mutex m;
      std::set<std::thread::id> vistos;
      t.para_cada(
          c.n,
          [&](std::size_t i) {
            ++vezes[i];
            std::lock_guard<std::mutex> trava(m);
            vistos.insert(std::this_thread::get_id());
          },
          c.maximo);
      for (std::size_t i = 0; i < c.n; ++i) ASSERT_EQ(vezes[i].load(), 1) << nome << ", item " << i;
      const unsigned teto = c.maximo == 0 || c.maximo > c.threads ? c.threads : c.maximo;
      EXPECT_LE(vistos.size(), teto) << nome;
    }
  }
}

// Where no thread can be started (here: an address space too small for
// their stacks), every loop still does every index, on the caller's thread,
// and the pool says so once.
TEST(Trabalhadores, SemThreadsOTrabalhoSegueNoChamador) {
#if CREDIARIO_SOB_SANITIZADOR
  GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#else
  const int estado = apoio::sem_lugar_para_threads([] {
    int avisos = 0;
    {
      trabalhadores t(8, [&](const std::string&) { ++avisos; });
      for (int volta = 0; volta < 2; ++volta) {
        std::vector<int> vezes(1000, 0);
        t.para_cada(vezes.size(), [&](std::size_t i) { ++vezes[i]; });
        for (int v : vezes) {
          if (v != 1) return 1;
        }
      }
    }
    return avisos == 1 ? 0 : 2;
  });
  ASSERT_NE(estado, -1) << "the child died of a signal";
  if (estado == 77) GTEST_SKIP() << "cannot limit the address space here";
  EXPECT_EQ(estado, 0) << "1: an index not done once; 2: not told exactly once";
#endif
}

// An exception out of one index (memory that cannot be had) stops the loop
// and comes out of para_cada on the caller, whichever thread threw it; the
// pool goes on working.
TEST(Trabalhadores, ExcecaoDeUmIndiceSaiNoChamador) {
  for (unsigned threads : {1U, 4U}) {
    trabalhadores t(threads);
    std::atomic<int> feitos{0};
    EXPECT_THROW(t.para_cada(1000,
                             [&](std::size_t i) {
                               if (i == 500) throw std::bad_alloc();
                               ++feitos;
                             }),
                 std::bad_alloc)
        << threads;
    EXPECT_LT(feitos.load(), 1000) << threads;
    std::vector<int> vezes(1000, 0);
    t.para_cada(vezes.size(), [&](std::size_t i) { ++vezes[i]; });
    for (int v : vezes) ASSERT_EQ(v, 1) << threads;
  }
}

TEST(Trabalhadores, VariavelDeAmbienteDizQuantos) {
  struct caso {
    const char* valor;  // nullptr: unset
    unsigned esperado;  // 0: the machine's own number, capped
  };
  const std::vector<caso> casos = {
      {"1", 1}, {"3", 3}, {"256", 256}, {"0", 0}, {"257", 0}, {"dois", 0}, {"4x", 0}, {nullptr, 0},
  };
  const unsigned da_maquina = [] {
    ::unsetenv("CREDIARIO_TRABALHADORES");
    return trabalhadores::padrao(8);
  }();
  EXPECT_GE(da_maquina, 1u);
  EXPECT_LE(da_maquina, 8u);
  for (const caso& c : casos) {
    if (c.valor != nullptr) {
      ::setenv("CREDIARIO_TRABALHADORES", c.valor, 1);
    } else {
      ::unsetenv("CREDIARIO_TRABALHADORES");
    }
    EXPECT_EQ(trabalhadores::padrao(8), c.esperado != 0 ? c.esperado : da_maquina)
        << (c.valor != nullptr ? c.valor : "unset");
  }
  ::unsetenv("CREDIARIO_TRABALHADORES");
}

}  // namespace
}  // namespace crediario
