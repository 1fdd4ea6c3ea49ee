#include "platform/saida.hpp"

#include <charconv>
#include <cstdio>

namespace crediario {

Status Saida::descarregar() {
  if (anexo_ != nullptr && !buffer_.empty()) {
    if (estado_.ok()) estado_ = anexo_->escrever(buffer_);
    buffer_.clear();
  }
  return estado_;
}

std::string formatar_valor(float valor) {
  char texto[64];
  int n = std::snprintf(texto, sizeof texto, "%.2f", static_cast<double>(valor));
  return std::string(texto, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::string formatar_int(int valor) {
  char texto[16];
  auto r = std::to_chars(texto, texto + sizeof texto, valor);
  return std::string(texto, r.ptr);
}

void anexar_data(std::string& destino, int dia, int mes, int ano) {
  destino += formatar_int(dia);
  destino += '/';
  destino += formatar_int(mes);
  destino += '/';
  destino += formatar_int(ano);
}

}  // namespace crediario
