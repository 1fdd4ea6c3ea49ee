// Saida: the result log as the operations see it. Text is collected in a
// buffer and handed to the open file in large pieces; the first failure is
// kept and reported by estado(). Without a file (tests) it keeps everything.
#pragma once

#include <string>
#include <string_view>

#include "platform/status.hpp"

namespace crediario {

// A file open for appending (the result log), kept open for the whole run.
class Anexo {
 public:
  virtual ~Anexo() = default;
  virtual Status escrever(std::string_view bytes) = 0;
  virtual Status fechar() = 0;
};

class Saida {
 public:
  explicit Saida(Anexo* anexo = nullptr) : anexo_(anexo) {}

  Saida& operator<<(std::string_view texto) {
    buffer_.append(texto);
    if (anexo_ != nullptr && buffer_.size() >= limite_) (void)descarregar();
    return *this;
  }
  // Hands the buffer to the file; returns the first failure seen so far.
  Status descarregar();
  Status estado() const { return estado_; }
  // Everything written since the last descarregar() (all of it without a file).
  const std::string& texto() const { return buffer_; }

 private:
  static constexpr std::size_t limite_ = 1 << 16;
  Anexo* anexo_;
  std::string buffer_;
  Status estado_ = Status::sucesso();
};

// printf's "%.2f" of a float widened to double.
std::string formatar_valor(float valor);
// printf's "%d".
std::string formatar_int(int valor);
// Appends printf's "%d/%d/%d" of a date.
void anexar_data(std::string& destino, int dia, int mes, int ano);

}  // namespace crediario
