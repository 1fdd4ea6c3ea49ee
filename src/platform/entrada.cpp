#include "platform/entrada.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace crediario {

namespace {

std::string sem_cr_antes_de_lf(std::string texto) {
  std::size_t primeiro = texto.find("\r\n");
  if (primeiro == std::string::npos) return texto;
  std::size_t destino = primeiro;
  for (std::size_t i = primeiro; i < texto.size(); ++i) {
    if (texto[i] == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') continue;
    texto[destino++] = texto[i];
  }
  texto.resize(destino);
  return texto;
}

bool e_digito(int c) {
  return c >= '0' && c <= '9';
}
bool e_hex(int c) {
  return e_digito(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int minuscula(int c) {
  return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

}  // namespace

std::string_view ate_nulo(std::string_view bytes) {
  auto nulo = bytes.find('\0');
  return nulo == std::string_view::npos ? bytes : bytes.substr(0, nulo);
}

Entrada::Entrada(std::string conteudo) : proprio_(sem_cr_antes_de_lf(std::move(conteudo))) {
  texto_ = proprio_;
}

Entrada::Entrada(const Entrada& dono, std::size_t pos) : texto_(dono.texto_) {
  posicionar(pos);
}

Entrada::Entrada(const Entrada& dono, std::size_t inicio, std::size_t fim) {
  inicio = std::min(inicio, dono.texto_.size());
  texto_ = dono.texto_.substr(inicio, fim < inicio ? 0 : fim - inicio);
}

std::optional<std::string_view> Entrada::ler_linha(std::size_t room) {
  if (pos_ >= texto_.size()) return std::nullopt;
  std::size_t maximo = std::min(room - 1, texto_.size() - pos_);
  const char* inicio = texto_.data() + pos_;
  const void* lf = std::memchr(inicio, '\n', maximo);
  std::size_t n = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - inicio) + 1 : maximo;
  pos_ += n;
  return std::string_view(inicio, n);
}

void Entrada::pular_espacos() {
  while (pos_ < texto_.size() && e_espaco(static_cast<unsigned char>(texto_[pos_]))) ++pos_;
}

int Entrada::procurar(std::string_view marcas) {
  while (pos_ < texto_.size()) {
    char c = texto_[pos_++];
    if (marcas.find(c) != std::string_view::npos) return static_cast<unsigned char>(c);
  }
  return -1;
}

std::size_t Entrada::linha_de(std::size_t pos) const {
  pos = std::min(pos, texto_.size());
  const auto ate = texto_.begin() + static_cast<std::ptrdiff_t>(pos);
  return 1 + static_cast<std::size_t>(std::count(texto_.begin(), ate, '\n'));
}

// glibc's %d: an optional sign, then decimal digits. A sign with no digit
// after it is a matching failure that leaves the sign consumed. The value is
// saturated to the int range (the C library would wrap it).
Leitura Entrada::escanear_int(int& valor) {
  pular_espacos();
  if (fim()) return Leitura::fim;
  bool negativo = false;
  int c = ler_char();
  if (c == '-' || c == '+') {
    negativo = c == '-';
    c = ler_char();
  }
  if (!e_digito(c)) {
    if (c >= 0) voltar(1);
    return Leitura::sem_numero;
  }
  std::int64_t v = 0;
  constexpr std::int64_t teto = static_cast<std::int64_t>(INT_MAX) + 1;
  while (e_digito(c)) {
    if (v < teto) v = v * 10 + (c - '0');
    c = ler_char();
  }
  if (c >= 0) voltar(1);
  if (negativo) v = -v;
  valor = static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
  return Leitura::ok;
}

// glibc's %f scanner: it takes the longest text that can begin a number
// (which may end in a dangling exponent mark, "1e" or "1e+"), then converts
// it with strtof; a word "inf", "infinity" or "nan" that breaks off consumes
// the character that broke it.
Leitura Entrada::escanear_float(float& valor) {
  pular_espacos();
  if (fim()) return Leitura::fim;
  const std::size_t inicio = pos_;
  int c = ler_char();
  bool sinal = false;
  if (c == '-' || c == '+') {
    sinal = true;
    c = ler_char();
    if (c < 0) return Leitura::sem_numero;
  }
  auto palavra = [&](std::string_view resto) {
    for (char esperado : resto) {
      int d = ler_char();
      if (d < 0 || minuscula(d) != esperado) return false;
    }
    return true;
  };
  bool convertivel = true;
  bool decimal_simples = false;  // digits, point and exponent only
  if (minuscula(c) == 'n') {
    convertivel = palavra("an");
  } else if (minuscula(c) == 'i') {
    convertivel = palavra("nf");
    if (convertivel) {
      int d = ler_char();
      if (minuscula(d) == 'i') {
        convertivel = palavra("nity");
      } else if (d >= 0) {
        voltar(1);
      }
    }
  } else {
    bool hexa = false, digito = false, ponto = false, expoente = false;
    int marca_expoente = 'e';
    if (c == '0') {
      c = ler_char();
      if (minuscula(c) == 'x') {
        // "0x" counts as no digit: "0xp1" has no exponent to take
        hexa = true;
        marca_expoente = 'p';
        c = ler_char();
      } else {
        digito = true;
      }
    }
    for (;; c = ler_char()) {
      if (c < 0) break;
      if (e_digito(c) || (!expoente && hexa && e_hex(c))) {
        digito = true;
      } else if (expoente && (c == '-' || c == '+') &&
                 minuscula(static_cast<unsigned char>(texto_[pos_ - 2])) == marca_expoente) {
        // the sign of an exponent, directly after its mark
      } else if (digito && !expoente && minuscula(c) == marca_expoente) {
        expoente = ponto = true;
      } else if (!ponto && c == '.') {
        ponto = true;
      } else {
        voltar(1);
        break;
      }
    }
    std::size_t tomados = pos_ - inicio;
    if (tomados == (sinal ? 1u : 0u) || (hexa && tomados == 2u + (sinal ? 1u : 0u))) {
      return Leitura::sem_numero;
    }
    decimal_simples = !hexa;
  }
  if (!convertivel) return Leitura::sem_numero;
  // The plain decimal forms are converted in place; from_chars rounds as
  // strtof does but takes no '+', no hex, and leaves out-of-range values alone.
  const char* primeiro = texto_.data() + inicio;
  const char* ultimo = texto_.data() + pos_;
  if (decimal_simples && *primeiro != '+') {
    float v = 0;
    auto [fim_numero, erro] = std::from_chars(primeiro, ultimo, v, std::chars_format::general);
    if (erro == std::errc() && fim_numero != primeiro) {
      valor = v;
      return Leitura::ok;
    }
  }
  std::string numero(primeiro, ultimo);
  char* fim_numero = nullptr;
  float v = std::strtof(numero.c_str(), &fim_numero);
  if (fim_numero == numero.c_str()) return Leitura::sem_numero;
  valor = v;
  return Leitura::ok;
}

Leitura Entrada::ler_int(int& valor) {
  Leitura r = escanear_int(valor);
  if (r == Leitura::ok) pular_espacos();
  return r;
}

Leitura Entrada::ler_float(float& valor) {
  Leitura r = escanear_float(valor);
  if (r == Leitura::ok) pular_espacos();
  return r;
}

int Entrada::ler_data(int& dia, int& mes, int& ano) {
  int* alvos[] = {&dia, &mes, &ano};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (fim() || texto_[pos_] != '/') return i;
      ++pos_;
    }
    Leitura r = escanear_int(*alvos[i]);
    if (r == Leitura::fim) return i == 0 ? -1 : i;
    if (r == Leitura::sem_numero) return i;
  }
  pular_espacos();
  return 3;
}

bool Entrada::sondar_palavra() {
  pular_espacos();
  if (fim()) return false;
  while (pos_ < texto_.size() && !e_espaco(static_cast<unsigned char>(texto_[pos_]))) ++pos_;
  return true;
}

}  // namespace crediario
