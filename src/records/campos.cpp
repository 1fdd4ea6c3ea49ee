/*
 * Reads the fields of an operation block one at a time, leaving a record of each and gathering two
 * flags for the block: cut short by the end of the file, or holding an invalid value. A read by
 * declaration notes the declaration, then calls the read by kind, which opens a record, moves the
 * cursor and closes the record. When the reader was given recorded fields, each read hands back
 * the next one instead and the cursor stays put.
 */
#include "records/campos.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace crediario {

// Takes the next of the 16 slots and clears it. The pending declaration is used up here, so a
// later read by kind alone records none.
campo_lido& leitor_bloco::comecar(tipo_campo tipo, std::size_t room) {
  assert(n_ < maximo_de_campos);
  campo_lido& r = lidos_[n_++];
  r = campo_lido{};
  r.declaracao = declaracao_;
  declaracao_ = nullptr;
  r.tipo = tipo;
  r.room = room;
  r.inicio = r.inicio_valor = e_.posicao();
  return r;
}

const campo_lido& leitor_bloco::repetir(tipo_campo tipo) {
  assert(n_ < n_gravados_ && n_ < maximo_de_campos);
  const campo_lido& r = lidos_[n_] = gravados_[n_];
  ++n_;
  assert(r.tipo == tipo && r.declaracao == declaracao_);
  (void)tipo;
  declaracao_ = nullptr;
  if (r.resultado == Leitura::fim) estado_.cortado = true;
  // A non-finite decimal is recorded with the result ok, so its own mark has to be tested too for
  // the replay to set the same state.
  if (r.resultado == Leitura::sem_numero || r.nao_finito) estado_.invalido = true;
  return r;
}

template <class T, class Escanear>
T leitor_bloco::ler_numero(campo_lido& r, Escanear escanear) {
  // The scan skips the white space before the number: skipped first, so
  // that the record knows where the number stands.
  e_.pular_espacos();
  r.inicio_valor = e_.posicao();
  T valor{};
  // "%d\n" or "%f\n": the scan, then every white-space character after the
  // number.
  r.resultado = escanear(valor);
  r.fim_valor = e_.posicao();
  // This skip also crosses line feeds, so an empty text line right after a number is swallowed and
  // the next text field starts at the following visible character.
  if (r.resultado == Leitura::ok) e_.pular_espacos();
  r.fim = e_.posicao();
  if (r.resultado == Leitura::fim) estado_.cortado = true;
  if (r.resultado == Leitura::sem_numero) estado_.invalido = true;
  return r.resultado == Leitura::ok ? valor : T{};
}

std::string_view leitor_bloco::ler_texto(tipo_campo tipo, std::size_t room) {
  if (gravados_ != nullptr) return repetir(tipo).texto;
  campo_lido& r = comecar(tipo, room);
  const bool linha_inteira = tipo == tipo_campo::texto_cliente;
  // A client text takes its whole line, so what is cut off below is already consumed; the other
  // kinds leave the excess for the next read.
  auto linha = e_.ler_linha(linha_inteira ? std::numeric_limits<std::size_t>::max() : room);
  r.fim = r.fim_valor = e_.posicao();
  if (!linha) {
    estado_.cortado = true;
    r.resultado = Leitura::fim;
    return {};
  }
  std::string_view valor = *linha;
  switch (tipo) {
    case tipo_campo::texto_cliente:
      if (!valor.empty() && valor.back() == '\n') valor.remove_suffix(1);
      valor = valor.substr(0, std::min(valor.size(), maior_texto(room)));
      break;
    case tipo_campo::cpf:
      // With a room of 13, "12345678901" and its line feed are 12 characters and 11 are kept; ten
      // digits and a line feed make 11, so the line feed stays.
      valor = valor.substr(0, std::min(valor.size(), room - 2));
      break;
    default:
      // With a room of 50, a piece of 49 characters loses its last one even when that is not a
      // line feed.
      if (valor.back() == '\n' || valor.size() == room - 1) valor.remove_suffix(1);
      break;
  }
  r.texto = ate_nulo(valor);
  return r.texto;
}

std::string_view leitor_bloco::texto_cliente(std::size_t capacidade) {
  return ler_texto(tipo_campo::texto_cliente, capacidade);
}

std::string_view leitor_bloco::cpf(std::size_t room) {
  return ler_texto(tipo_campo::cpf, room);
}

std::string_view leitor_bloco::texto_loja(std::size_t room) {
  return ler_texto(tipo_campo::texto_loja, room);
}

int leitor_bloco::inteiro() {
  if (gravados_ != nullptr) return repetir(tipo_campo::inteiro).inteiro;
  campo_lido& r = comecar(tipo_campo::inteiro, 0);
  r.inteiro = ler_numero<int>(r, [&](int& v) { return e_.escanear_int(v); });
  return r.inteiro;
}

float leitor_bloco::decimal() {
  if (gravados_ != nullptr) return repetir(tipo_campo::decimal).decimal;
  campo_lido& r = comecar(tipo_campo::decimal, 0);
  float valor = ler_numero<float>(r, [&](float& v) { return e_.escanear_float(v); });
  if (r.resultado == Leitura::ok && !std::isfinite(valor)) {
    // Money is finite: an amount that cannot be one is refused as one that
    // does not read.
    r.nao_finito = true;
    estado_.invalido = true;
    valor = 0.0f;
  }
  r.decimal = valor;
  return r.decimal;
}

data_civil leitor_bloco::data() {
  if (gravados_ != nullptr) return repetir(tipo_campo::data).data;
  campo_lido& r = comecar(tipo_campo::data, 0);
  // The scan skips the white space before the number: skipped first, so
  // that the record knows where the number stands.
  e_.pular_espacos();
  r.inicio_valor = e_.posicao();
  data_civil d;
  const int n = e_.ler_data(d.dia, d.mes, d.ano);
  r.fim = r.fim_valor = e_.posicao();
  if (n == 3) {
    // The white space the read took after the year is not part of the date.
    std::string_view t = e_.texto();
    // For "01/02/2020" followed by two line feeds, read from offset 0, the cursor ends at 12 and
    // this walks the value's end back to 10.
    while (r.fim_valor > r.inicio_valor &&
           e_espaco(static_cast<unsigned char>(t[r.fim_valor - 1]))) {
      --r.fim_valor;
    }
  }
  r.resultado = n < 0 ? Leitura::fim : n < 3 ? Leitura::sem_numero : Leitura::ok;
  if (n < 0) estado_.cortado = true;
  if (n >= 0 && n < 3) estado_.invalido = true;
  // A partial date is dropped whole: with n at 2, the day and month already read are not returned.
  r.data = n == 3 ? d : data_civil{};
  return r.data;
}

std::string_view leitor_bloco::texto(const campo& c) {
  assert(!e_numero(c.tipo));
  declaracao_ = &c;
  return ler_texto(c.tipo, c.room);
}

int leitor_bloco::inteiro(const campo& c) {
  assert(c.tipo == tipo_campo::inteiro);
  declaracao_ = &c;
  return inteiro();
}

float leitor_bloco::decimal(const campo& c) {
  assert(c.tipo == tipo_campo::decimal);
  declaracao_ = &c;
  return decimal();
}

data_civil leitor_bloco::data(const campo& c) {
  assert(c.tipo == tipo_campo::data);
  declaracao_ = &c;
  return data();
}

}  // namespace crediario
