// The worker pool of the statement files' I/O: every index is done exactly
// once whatever the number of threads and the cap of a loop, and the
// environment variable sets the number of threads.
#include "platform/trabalhadores.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

// A loop by thread runs each index on the thread that ran it in the loop
// before, and a descriptor opened there is still open there, whatever loop
// of another kind ran in between: the billing opens in one loop and writes
// and closes in the next.
TEST(Trabalhadores, LacoFixoMesmoThreadEDescritorDeUmLacoAoOutro) {
  for (unsigned threads : {1U, 3U, 8U}) {
    trabalhadores t(threads);
    const std::size_t n = 200;
    std::vector<std::thread::id> quem(n);
    std::vector<int> fds(n, -1);
    t.para_cada_fixo(n, [&](std::size_t i) {
      quem[i] = std::this_thread::get_id();
      fds[i] = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    });
    t.para_cada(1000, [](std::size_t) {});
    std::vector<int> escritos(n, -1);
    std::vector<int> fechados(n, -1);
    std::vector<char> mesmo(n, 0);
    t.para_cada_fixo(n, [&](std::size_t i) {
      mesmo[i] = static_cast<char>(quem[i] == std::this_thread::get_id());
      escritos[i] = static_cast<int>(::write(fds[i], "x", 1));
      fechados[i] = ::close(fds[i]);
    });
    for (std::size_t i = 0; i < n; ++i) {
      SCOPED_TRACE(std::to_string(threads) + " threads, index " + std::to_string(i));
      EXPECT_GE(fds[i], 0);
      EXPECT_TRUE(mesmo[i]);
      EXPECT_EQ(escritos[i], 1);
      EXPECT_EQ(fechados[i], 0);
    }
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
