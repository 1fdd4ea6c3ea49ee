#include "files/leitura_mestre.hpp"

#include <limits>

namespace crediario {

falha_leitura falha_em(const Entrada& e, std::size_t pos) {
  std::string_view texto = e.texto();
  std::size_t linha = e.linha_de(pos);
  // At the end of a file whose last line has no line feed, the read that
  // failed was looking for the line after that one.
  if (pos >= texto.size() && !texto.empty() && texto.back() != '\n') ++linha;
  return falha_leitura{linha};
}

lido<std::string_view> ler_texto_mestre(Entrada& e, std::size_t maior) {
  const std::size_t inicio = e.posicao();
  auto linha = e.ler_linha(std::numeric_limits<std::size_t>::max());
  if (!linha) return {{}, falha_em(e, inicio)};
  std::string_view valor = *linha;
  if (!valor.empty() && valor.back() == '\n') valor.remove_suffix(1);
  if (valor.size() > maior) return {{}, falha_em(e, inicio)};
  return {ate_nulo(valor), std::nullopt};
}

namespace {

template <class T, class Ler>
lido<T> ler_numero(Entrada& e, Ler ler) {
  e.pular_espacos();
  const std::size_t inicio = e.posicao();
  T valor{};
  if (ler(valor) != Leitura::ok) return {{}, falha_em(e, inicio)};
  return {valor, std::nullopt};
}

}  // namespace

lido<float> ler_float_mestre(Entrada& e) {
  return ler_numero<float>(e, [&](float& v) { return e.ler_float(v); });
}

lido<int> ler_int_mestre(Entrada& e) {
  return ler_numero<int>(e, [&](int& v) { return e.ler_int(v); });
}

lido<data_civil> ler_data_mestre(Entrada& e) {
  return ler_numero<data_civil>(e, [&](data_civil& d) {
    return e.ler_data(d.dia, d.mes, d.ano) == 3 ? Leitura::ok : Leitura::sem_numero;
  });
}

}  // namespace crediario
