#include "platform/trabalhadores.hpp"

#include <linux/close_range.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "platform/motivo.hpp"

namespace crediario {

namespace {

// Below this many items a loop runs on the caller alone: waking threads
// costs more than the few system calls it would share.
constexpr std::size_t minimo_para_espalhar = 16;
// Indices are handed out a few at a time, so that threads rarely meet on
// the counter and a slow call holds back little.
constexpr std::size_t pedaco = 4;

// A table of descriptors of its own for the calling thread, without the
// copies of the process's (they stay open in the caller's table): open and
// close take the table's lock, and one table shared by every thread makes
// them wait on each other (measured: 13% of a run's samples in that lock
// when eight threads write the statement files). Where the kernel cannot,
// the table stays shared, which is only slower. A descriptor a task opens is
// closed by the same task.
void descritores_proprios() {
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_UNSHARE) != 0) (void)::unshare(CLONE_FILES);
}

}  // namespace

trabalhadores::~trabalhadores() {
  if (ao_lado_.joinable()) ao_lado_.join();
  {
    std::lock_guard<std::mutex> trava(m_);
    parar_ = true;
  }
  acordar_.notify_all();
  for (std::thread& t : threads_) t.join();
}

std::optional<unsigned> trabalhadores::do_ambiente(const char* valor) {
  if (valor == nullptr) return std::nullopt;
  char* fim = nullptr;
  errno = 0;
  const long n = std::strtol(valor, &fim, 10);
  if (fim == valor || *fim != '\0' || errno != 0 || n < 1 || n > 256) return std::nullopt;
  return static_cast<unsigned>(n);
}

const char* trabalhadores::variavel() {
  return std::getenv("CREDIARIO_TRABALHADORES");
}

unsigned trabalhadores::padrao(unsigned teto) {
  if (const auto n = do_ambiente(variavel())) return *n;
  const unsigned nucleos = std::thread::hardware_concurrency();
  if (nucleos == 0) return 1;
  return nucleos < teto ? nucleos : teto;
}

void trabalhadores::tomar_parte() {
  const std::function<void(std::size_t)>& f = *tarefa_;
  try {
    for (;;) {
      const std::size_t inicio = proximo_.fetch_add(pedaco, std::memory_order_relaxed);
      if (inicio >= total_) return;
      const std::size_t fim = inicio + pedaco < total_ ? inicio + pedaco : total_;
      for (std::size_t i = inicio; i < fim; ++i) f(i);
    }
  } catch (...) {
    // No more indices for anyone; the caller throws it again.
    proximo_.store(total_, std::memory_order_relaxed);
    std::lock_guard<std::mutex> trava(m_);
    if (!excecao_) excecao_ = std::current_exception();
  }
}

void trabalhadores::trabalhar(std::size_t indice) {
  descritores_proprios();
  std::uint64_t vista = 0;
  for (;;) {
    bool participa = false;
    {
      std::unique_lock<std::mutex> trava(m_);
      acordar_.wait(trava, [&] { return parar_ || geracao_ != vista; });
      if (parar_) return;
      vista = geracao_;
      participa = indice < ajudantes_;
    }
    if (participa) tomar_parte();
    {
      std::lock_guard<std::mutex> trava(m_);
      if (--ativos_ == 0) terminou_.notify_one();
    }
  }
}

void trabalhadores::iniciar_threads() {
  iniciados_ = true;
  threads_.reserve(n_ - 1);
  for (unsigned k = 1; k < n_; ++k) {
    try {
      threads_.emplace_back([this, k] { trabalhar(k - 1); });
    } catch (const std::system_error& e) {
      if (ao_faltar_) ao_faltar_(motivo_do_erro(e.code().value()));
      return;
    }
  }
}

void trabalhadores::ao_lado(std::function<void()> f) {
  esperar_ao_lado();
  auto correr = [this, f = std::move(f)] {
    try {
      f();
    } catch (...) {
      excecao_ao_lado_ = std::current_exception();
    }
  };
  if (n_ > 1) {
    try {
      ao_lado_ = std::thread([correr] {
        descritores_proprios();
        correr();
      });
      return;
    } catch (const std::system_error& e) {
      if (ao_faltar_) ao_faltar_(motivo_do_erro(e.code().value()));
    }
  }
  correr();
}

void trabalhadores::esperar_ao_lado() {
  if (ao_lado_.joinable()) ao_lado_.join();
  if (std::exception_ptr e = std::exchange(excecao_ao_lado_, nullptr)) std::rethrow_exception(e);
}

void trabalhadores::para_cada(std::size_t n, const std::function<void(std::size_t)>& f,
                              unsigned maximo) {
  unsigned threads = maximo == 0 || maximo > n_ ? n_ : maximo;
  if (threads > 1 && n >= minimo_para_espalhar && !iniciados_) iniciar_threads();
  if (threads > threads_.size() + 1) threads = static_cast<unsigned>(threads_.size() + 1);
  if (threads == 1 || n < minimo_para_espalhar) {
    for (std::size_t i = 0; i < n; ++i) f(i);
    return;
  }
  {
    std::lock_guard<std::mutex> trava(m_);
    tarefa_ = &f;
    total_ = n;
    proximo_.store(0, std::memory_order_relaxed);
    excecao_ = nullptr;
    ativos_ = threads_.size();
    ajudantes_ = threads - 1;
    ++geracao_;
  }
  acordar_.notify_all();
  tomar_parte();
  std::unique_lock<std::mutex> trava(m_);
  terminou_.wait(trava, [&] { return ativos_ == 0; });
  tarefa_ = nullptr;
  if (std::exception_ptr e = std::exchange(excecao_, nullptr)) std::rethrow_exception(e);
}

}  // namespace crediario
