// The load's pass over the statement files, for AmbientePosix. Creations in
// one directory take its lock one after another, so a million of them cost
// tens of seconds whatever the number of threads, and the tests of a million
// existing files cost seconds on cold caches; the run waits for neither:
// after one read of the directory's names, one thread creates the missing
// files in registry order and a few test the existing ones while the day
// loop goes on. A file the run is about to touch and that is not there yet
// is created first by the run itself (whichever thread takes a name creates
// it; the other waits for it, a matter of microseconds).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/status.hpp"

namespace crediario {

// The distinct names of a list, found by name without walking it: open
// addressing over indices into the list.
class indice_de_nomes {
 public:
  explicit indice_de_nomes(const std::vector<std::string>& nomes);
  // The first index holding `nome`, or -1.
  std::int64_t achar(std::string_view nome) const;
  // The first index of the name at `i`.
  std::size_t primeiro(std::size_t i) const { return primeiro_[i]; }

 private:
  std::uint32_t& vaga(std::string_view nome);
  const std::vector<std::string>& nomes_;
  std::vector<std::uint32_t> vagas_;  // index + 1; 0 is an empty place
  std::vector<std::uint32_t> primeiro_;
};

// A name the read of the directory found, with what it said of it.
struct fatura_a_testar {
  std::uint32_t indice;  // a first index
  unsigned char tipo;    // a d_type
  ino_t inode;
};

struct criacao_de_faturas {
  // The state of each name (by its first index): nothing left to do, to be
  // created, or being created by the thread that took it.
  enum estado : unsigned char { nada = 0, a_criar = 1, tomado = 2 };
  // The errno of a creation that found the name already there (made
  // meanwhile): the run then checks it as any existing file.
  static constexpr int ja_existia = -1;

  explicit criacao_de_faturas(std::vector<std::string> n)
      : nomes(std::move(n)),
        indice(nomes),
        erros(nomes.size(), 0),
        estados(new std::atomic<unsigned char>[nomes.empty() ? 1 : nomes.size()]) {
    for (std::size_t i = 0; i < nomes.size(); ++i) estados[i].store(nada);
  }

  // Takes name `i` (a first index) for the caller: true when the caller is
  // to create it; false when nothing is left to do, once a creation by
  // another thread has ended.
  bool tomar(std::size_t i) {
    unsigned char esperado = a_criar;
    if (estados[i].compare_exchange_strong(esperado, tomado, std::memory_order_acq_rel)) {
      return true;
    }
    while (estados[i].load(std::memory_order_acquire) == tomado) std::this_thread::yield();
    return false;
  }
  // Ends a creation taken with tomar(): `erro` is its errno, 0 when made.
  void feito(std::size_t i, int erro) {
    erros[i] = erro;
    estados[i].store(nada, std::memory_order_release);
  }

  std::vector<std::string> nomes;
  indice_de_nomes indice;
  std::vector<int> erros;                     // by first index: errno, 0 for a file that is there
  dev_t dispositivo = 0;                      // the directory's
  std::vector<fatura_a_testar> testar;        // the names there, in order
  std::vector<std::uint32_t> criar;           // the first indices to create, in order
  std::atomic<std::size_t> proximo_teste{0};  // the next place in `testar` to take
  std::unique_ptr<std::atomic<unsigned char>[]> estados;
  std::function<void(const std::string&, const Status&)> ao_falhar;
  // The console's and the standard error's texts of the run while the
  // creations and tests go on (true: standard error), written after their
  // failures.
  std::vector<std::pair<bool, std::string>> adiados;
  std::atomic<unsigned> ativos{0};  // threads still at work
  // Set when the run is undone: the names not reached yet are left alone
  // (the next run creates them).
  std::atomic<bool> parar{false};
  std::thread thread;                   // the creations
  std::vector<std::thread> testadores;  // the tests
};

}  // namespace crediario
