// A small pool of worker threads for the statement files' I/O. The files are
// independent, so their system calls can run side by side; the callers only
// see a loop over indices that returns when every index is done, and keep
// their results in index order. Nothing above src/platform knows of threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace crediario {

class trabalhadores {
 public:
  // `n` threads in all, the caller's included (at least 1). The other
  // threads start with the first loop that is worth spreading.
  explicit trabalhadores(unsigned n) : n_(n < 1 ? 1 : n) {}
  ~trabalhadores();
  trabalhadores(const trabalhadores&) = delete;
  trabalhadores& operator=(const trabalhadores&) = delete;

  unsigned quantos() const { return n_; }

  // Calls f(i) once for every i in [0, n), on any of at most `maximo`
  // threads (all of them by default), and returns when all calls have
  // returned. f must not throw.
  void para_cada(std::size_t n, const std::function<void(std::size_t)>& f, unsigned maximo = 0);

  // Like para_cada, but f(i) always runs on the same thread for the same n:
  // thread k of the loop takes i = k, k + T, k + 2T, ... Each thread has its
  // own table of file descriptors (opens and closes on several threads
  // would otherwise all take the one table's lock), so a descriptor that
  // f(i) opens is valid in f(i) of the next loop of the same n, and nowhere
  // else.
  void para_cada_fixo(std::size_t n, const std::function<void(std::size_t)>& f);

  // The number of threads for this machine: the cores, at most `teto`, or
  // the positive integer in the environment variable CREDIARIO_TRABALHADORES.
  static unsigned padrao(unsigned teto);

 private:
  void trabalhar(std::size_t indice);
  void tomar_parte(std::size_t participante);
  void espalhar(std::size_t n, const std::function<void(std::size_t)>& f, unsigned threads,
                bool fixo);

  const unsigned n_;
  std::vector<std::thread> threads_;
  std::mutex m_;
  std::condition_variable acordar_;
  std::condition_variable terminou_;
  std::uint64_t geracao_ = 0;
  bool parar_ = false;
  const std::function<void(std::size_t)>* tarefa_ = nullptr;
  std::size_t total_ = 0;
  std::atomic<std::size_t> proximo_{0};
  bool fixo_ = false;          // the current loop hands out indices by thread
  std::size_t ativos_ = 0;     // threads still working on the current loop
  std::size_t ajudantes_ = 0;  // threads besides the caller that take part in it
};

}  // namespace crediario
