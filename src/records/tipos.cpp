/*
 * Takes the next amount off a schedule by advancing an index, erasing consumed amounts only in
 * bulk.
 */
#include "records/tipos.hpp"

namespace crediario {

float agenda::consumir() {
  assert(!vazia());
  float valor = d_->meses[d_->cabeca++];
  if (d_->cabeca == d_->meses.size()) {
    // vazia() tests only the pointer, so the last amount must release the block.
    d_.reset();
  } else if (d_->cabeca >= 32 && 2 * d_->cabeca >= d_->meses.size()) {
    d_->meses.erase(d_->meses.begin(), d_->meses.begin() + static_cast<std::ptrdiff_t>(d_->cabeca));
    d_->cabeca = 0;
  }
  return valor;
}

}  // namespace crediario
