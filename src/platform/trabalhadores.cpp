#include "platform/trabalhadores.hpp"

#include <linux/close_range.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CREDIARIO_TSAN_CLANG 1
#endif
#endif
#ifndef CREDIARIO_TSAN_CLANG
#define CREDIARIO_TSAN_CLANG 0
#endif

namespace crediario {

namespace {

// Below this many items a loop runs on the caller alone: waking threads
// costs more than the few system calls it would share.
constexpr std::size_t minimo_para_espalhar = 16;
// Indices are handed out a few at a time, so that threads rarely meet on
// the counter and a slow call holds back little.
constexpr std::size_t pedaco = 4;

}  // namespace

trabalhadores::~trabalhadores() {
  {
    std::lock_guard<std::mutex> trava(m_);
    parar_ = true;
  }
  acordar_.notify_all();
  for (std::thread& t : threads_) t.join();
}

unsigned trabalhadores::padrao(unsigned teto) {
  if (const char* v = std::getenv("CREDIARIO_TRABALHADORES")) {
    char* fim = nullptr;
    const long n = std::strtol(v, &fim, 10);
    if (fim != v && *fim == '\0' && n >= 1 && n <= 256) return static_cast<unsigned>(n);
  }
  const unsigned nucleos = std::thread::hardware_concurrency();
  if (nucleos == 0) return 1;
  return nucleos < teto ? nucleos : teto;
}

void trabalhadores::tomar_parte(std::size_t participante) {
  const std::function<void(std::size_t)>& f = *tarefa_;
  if (fixo_) {
    const std::size_t passo = ajudantes_ + 1;
    for (std::size_t i = participante; i < total_; i += passo) f(i);
    return;
  }
  for (;;) {
    const std::size_t inicio = proximo_.fetch_add(pedaco, std::memory_order_relaxed);
    if (inicio >= total_) return;
    const std::size_t fim = inicio + pedaco < total_ ? inicio + pedaco : total_;
    for (std::size_t i = inicio; i < fim; ++i) f(i);
  }
}

void trabalhadores::trabalhar(std::size_t indice) {
  // A table of descriptors of its own, without the copies of the process's
  // (they stay open in the caller's table): open and close take the
  // table's lock, and one table shared by every thread makes them wait on
  // each other. Where the kernel cannot, the table stays shared, which is
  // only slower.
  // ThreadSanitizer takes a descriptor's number for one object in the whole
  // process, so two threads' own descriptors with one number would look like
  // a race: under it the table stays shared.
#if !defined(__SANITIZE_THREAD__) && !CREDIARIO_TSAN_CLANG
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_UNSHARE) != 0) (void)::unshare(CLONE_FILES);
#endif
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
    if (participa) tomar_parte(indice + 1);
    {
      std::lock_guard<std::mutex> trava(m_);
      if (--ativos_ == 0) terminou_.notify_one();
    }
  }
}

void trabalhadores::para_cada(std::size_t n, const std::function<void(std::size_t)>& f,
                              unsigned maximo) {
  const unsigned threads = maximo == 0 || maximo > n_ ? n_ : maximo;
  if (threads == 1 || n < minimo_para_espalhar) {
    for (std::size_t i = 0; i < n; ++i) f(i);
    return;
  }
  espalhar(n, f, threads, false);
}

void trabalhadores::para_cada_fixo(std::size_t n, const std::function<void(std::size_t)>& f) {
  if (n_ == 1 || n < minimo_para_espalhar) {
    for (std::size_t i = 0; i < n; ++i) f(i);
    return;
  }
  espalhar(n, f, n_, true);
}

void trabalhadores::espalhar(std::size_t n, const std::function<void(std::size_t)>& f,
                             unsigned threads, bool fixo) {
  if (threads_.empty()) {
    threads_.reserve(n_ - 1);
    for (unsigned k = 1; k < n_; ++k) threads_.emplace_back([this, k] { trabalhar(k - 1); });
  }
  {
    std::lock_guard<std::mutex> trava(m_);
    tarefa_ = &f;
    total_ = n;
    fixo_ = fixo;
    proximo_.store(0, std::memory_order_relaxed);
    ativos_ = threads_.size();
    ajudantes_ = threads - 1;
    ++geracao_;
  }
  acordar_.notify_all();
  tomar_parte(0);
  std::unique_lock<std::mutex> trava(m_);
  terminou_.wait(trava, [&] { return ativos_ == 0; });
  tarefa_ = nullptr;
}

}  // namespace crediario
