// A small pool of worker threads for the statement files' I/O and for the
// load of a large client file. The files are independent, so their system
// calls can run side by side; the callers only see a loop over indices that
// returns when every index is done, and keep their results in index order.
// The run has one, and the client file's load one of its own for the time of
// the load; nothing outlives them: the destructor ends and joins every
// thread. Each worker has a descriptor table of its own: a task must close
// what it opens.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace crediario {

class trabalhadores {
 public:
  // `n` threads in all, the caller's included (at least 1). The other
  // threads start with the first loop that is worth spreading; where one
  // cannot be started, the loops run on those that could (the caller's
  // alone, at worst) and `ao_faltar` is told once, with the reason.
  explicit trabalhadores(unsigned n, std::function<void(const std::string&)> ao_faltar = nullptr)
      : n_(n < 1 ? 1 : n), ao_faltar_(std::move(ao_faltar)) {}
  ~trabalhadores();
  trabalhadores(const trabalhadores&) = delete;
  trabalhadores& operator=(const trabalhadores&) = delete;

  unsigned quantos() const { return n_; }

  // Calls f(i) once for every i in [0, n), on any of at most `maximo`
  // threads (all of them by default), and returns when all calls have
  // returned. An exception out of f stops the loop handing out indices; the
  // first one is thrown again here, on the caller, once no thread is in f.
  void para_cada(std::size_t n, const std::function<void(std::size_t)>& f, unsigned maximo = 0);

  // Runs f on a thread of the pool's own while the caller goes on (one such
  // job at a time); esperar_ao_lado() returns once f has returned, and
  // throws again what f threw. With one thread in all, or where the thread
  // cannot be started, f runs here and now. The destructor waits for it.
  void ao_lado(std::function<void()> f);
  void esperar_ao_lado();

  // The number of threads for this machine: the cores, at most `teto`, or
  // the positive integer in the environment variable CREDIARIO_TRABALHADORES.
  static unsigned padrao(unsigned teto);
  // The most threads the run's default takes (the statement files' writes,
  // the client file's load and save gain little beyond it), and the run's
  // number: padrao(teto_da_execucao).
  static constexpr unsigned teto_da_execucao = 8;
  static unsigned da_execucao() { return padrao(teto_da_execucao); }
  // The number CREDIARIO_TRABALHADORES gives (`valor`, its text): a whole
  // integer from 1 to 256, or none.
  static std::optional<unsigned> do_ambiente(const char* valor);
  // The variable's text (null when it is not set), read in this one place.
  static const char* variavel();

 private:
  void trabalhar(std::size_t indice);
  void tomar_parte();
  void iniciar_threads();

  const unsigned n_;
  std::function<void(const std::string&)> ao_faltar_;
  bool iniciados_ = false;
  std::vector<std::thread> threads_;
  std::mutex m_;
  std::condition_variable acordar_;
  std::condition_variable terminou_;
  std::uint64_t geracao_ = 0;
  bool parar_ = false;
  const std::function<void(std::size_t)>* tarefa_ = nullptr;
  std::size_t total_ = 0;
  std::atomic<std::size_t> proximo_{0};
  std::exception_ptr excecao_;  // the first exception out of the current loop's f
  std::thread ao_lado_;
  std::exception_ptr excecao_ao_lado_;
  std::size_t ativos_ = 0;     // threads still working on the current loop
  std::size_t ajudantes_ = 0;  // threads besides the caller that take part in it
};

}  // namespace crediario
