// Storage whose elements never move: blocks of fixed size. Growing it never
// copies what it holds, so it never needs twice its room.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace crediario {

template <class T, std::size_t Bloco = 4096>
class armazem {
 public:
  T& operator[](std::size_t i) { return blocos_[i / Bloco][i % Bloco]; }
  const T& operator[](std::size_t i) const { return blocos_[i / Bloco][i % Bloco]; }
  std::size_t size() const { return n_; }
  // n default values at the end; `espalhar(k, f)` must call f(i) for every
  // i below k, on any threads (each new block is made, and its pages first
  // touched, by one of those calls).
  template <class Espalhar>
  void aumentar(std::size_t n, Espalhar&& espalhar) {
    const std::size_t total = n_ + n;
    const std::size_t antes = blocos_.size();
    const std::size_t depois = (total + Bloco - 1) / Bloco;
    if (depois > antes) {
      blocos_.resize(depois);
      espalhar(depois - antes,
               [&](std::size_t k) { blocos_[antes + k] = std::make_unique<T[]>(Bloco); });
    }
    n_ = total;
  }
  T& push_back(T valor) {
    if (n_ % Bloco == 0) blocos_.push_back(std::make_unique<T[]>(Bloco));
    T& novo = (*this)[n_++];
    novo = std::move(valor);
    return novo;
  }

 private:
  std::vector<std::unique_ptr<T[]>> blocos_;
  std::size_t n_ = 0;
};

}  // namespace crediario
