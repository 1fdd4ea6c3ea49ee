#include "records/campos.hpp"

#include <algorithm>
#include <limits>

namespace crediario {

std::string_view leitor_bloco::texto_cliente(std::size_t capacidade) {
  auto linha = e_.ler_linha(std::numeric_limits<std::size_t>::max());
  if (!linha) {
    cortado_ = true;
    return {};
  }
  std::string_view valor = *linha;
  if (!valor.empty() && valor.back() == '\n') valor.remove_suffix(1);
  return ate_nulo(valor.substr(0, std::min(valor.size(), capacidade - 2)));
}

std::string_view leitor_bloco::cpf() {
  auto linha = e_.ler_linha(13);
  if (!linha) {
    cortado_ = true;
    return {};
  }
  return ate_nulo(linha->substr(0, std::min<std::size_t>(linha->size(), 11)));
}

std::string_view leitor_bloco::texto_loja() {
  constexpr std::size_t room = 50;
  auto linha = e_.ler_linha(room);
  if (!linha) {
    cortado_ = true;
    return {};
  }
  std::string_view valor = *linha;
  if (valor.back() == '\n' || valor.size() == room - 1) valor.remove_suffix(1);
  return ate_nulo(valor);
}

int leitor_bloco::inteiro() {
  int valor = 0;
  Leitura r = e_.ler_int(valor);
  if (r == Leitura::fim) cortado_ = true;
  if (r == Leitura::sem_numero) invalido_ = true;
  return r == Leitura::ok ? valor : 0;
}

float leitor_bloco::decimal() {
  float valor = 0;
  Leitura r = e_.ler_float(valor);
  if (r == Leitura::fim) cortado_ = true;
  if (r == Leitura::sem_numero) invalido_ = true;
  return r == Leitura::ok ? valor : 0.0f;
}

data_civil leitor_bloco::data() {
  data_civil d;
  int n = e_.ler_data(d.dia, d.mes, d.ano);
  if (n < 0) cortado_ = true;
  if (n >= 0 && n < 3) invalido_ = true;
  return n == 3 ? d : data_civil{};
}

}  // namespace crediario
