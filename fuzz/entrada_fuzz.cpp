// Fuzz target for the text cursor Entrada. The input is a small program of
// reads followed by the bytes of a file: the program runs on an Entrada over
// those bytes and, in step, on glibc's own fmemopen stream over the same
// (CRLF-folded) bytes, and every result and every position must agree.
//
// Input layout: byte 0 gives the program's length p (mod 64), bytes 1..p
// are the program (one or two bytes an instruction), the rest is the file.
//
// Where the two are known to part, only the rest is compared: an integer
// that does not fit an int is saturated by Entrada and wrapped by glibc, so a
// saturated value is not compared (its position still is); a hexadecimal
// float with no digit after its "0x" is not compared at all.
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/entrada.hpp"

namespace {

using crediario::Entrada;
using crediario::Leitura;

std::string_view texto_atual;  // the file being compared, for the report

[[noreturn]] void divergencia(const char* o_que, long posicao) {
  std::fprintf(stderr,
               "Entrada and glibc disagree: %s (at offset %ld), the bytes from there:", o_que,
               posicao);
  std::string_view resto = texto_atual.substr(std::min<std::size_t>(posicao, texto_atual.size()));
  for (std::size_t i = 0; i < resto.size() && i < 24; ++i) {
    std::fprintf(stderr, " %02x", static_cast<unsigned char>(resto[i]));
  }
  std::fprintf(stderr, "\n");
  std::abort();
}

void exigir(bool condicao, const char* o_que, long posicao) {
  if (!condicao) divergencia(o_que, posicao);
}

int codigo(Leitura r) {
  switch (r) {
    case Leitura::ok:
      return 1;
    case Leitura::sem_numero:
      return 0;
    case Leitura::fim:
      return EOF;
  }
  return -2;
}

bool saturado(int v) {
  return v == INT_MAX || v == INT_MIN;
}

bool e_hexa(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// A hexadecimal float with no digit after its "0x" ("0xp1", "0x.p"): glibc
// refuses the exponent mark there and Entrada takes it, so the two part.
bool hexa_sem_digitos(std::string_view t, std::size_t pos) {
  while (pos < t.size() && crediario::e_espaco(static_cast<unsigned char>(t[pos]))) ++pos;
  if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) ++pos;
  if (t.substr(pos, 2) != "0x" && t.substr(pos, 2) != "0X") return false;
  pos += 2;
  if (pos < t.size() && t[pos] == '.') ++pos;
  return pos >= t.size() || !e_hexa(t[pos]);
}

bool mesmos_bits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

enum Instrucao : std::uint8_t {
  linha,          // fgets(buf, room, f)
  int_simples,    // "%d"
  float_simples,  // "%f"
  int_linha,      // "%d\n"
  float_linha,    // "%f\n"
  data,           // "%d/%d/%d\n"
  sonda,          // "%*s"
  caractere,      // fgetc
  voltar,         // fseek(-n, SEEK_CUR), never before the start
  rebobinar,      // rewind
  espacos,        // " "
  procurar,       // fgetc until one of the marks
  total_de_instrucoes
};

// Runs the program on both readers; the cursor and the stream must stand at
// the same offset after every instruction.
void comparar(const std::uint8_t* programa, std::size_t p, Entrada& e, std::FILE* f) {
  for (std::size_t i = 0; i < p; ++i) {
    const std::uint8_t b = programa[i];
    const std::uint8_t parametro = i + 1 < p ? programa[i + 1] : 0;
    const long antes = std::ftell(f);
    exigir(antes == static_cast<long>(e.posicao()), "position before an instruction", antes);
    switch (static_cast<Instrucao>(b % total_de_instrucoes)) {
      case linha: {
        ++i;
        // Rooms from 2 up to well past the longest line any reader uses.
        const std::size_t room = 2 + static_cast<std::size_t>(parametro);
        std::vector<char> buf(room + 1, '\x7f');
        char* r = std::fgets(buf.data(), static_cast<int>(room), f);
        auto lida = e.ler_linha(room);
        exigir((r != nullptr) == lida.has_value(), "fgets end of file", antes);
        if (lida) {
          const std::size_t n = static_cast<std::size_t>(std::ftell(f) - antes);
          exigir(n == lida->size(), "fgets length", antes);
          exigir(std::memcmp(buf.data(), lida->data(), n) == 0, "fgets bytes", antes);
          exigir(n <= room - 1, "fgets room", antes);
        }
        break;
      }
      case int_simples:
      case int_linha: {
        const bool com_lf = b % total_de_instrucoes == int_linha;
        int a = 12345, v = 12345;
        int r = std::fscanf(f, com_lf ? "%d\n" : "%d", &a);
        Leitura l = com_lf ? e.ler_int(v) : e.escanear_int(v);
        exigir(r == codigo(l), "%d result", antes);
        if (r == 1 && !saturado(v)) exigir(a == v, "%d value", antes);
        if (r != 1) exigir(v == 12345, "%d changed the value of a failed scan", antes);
        break;
      }
      case float_simples:
      case float_linha: {
        const bool com_lf = b % total_de_instrucoes == float_linha;
        float a = 7.5f, v = 7.5f;
        if (hexa_sem_digitos(e.texto(), e.posicao())) {
          // Not compared: the stream is set where the cursor stopped.
          (void)(com_lf ? e.ler_float(v) : e.escanear_float(v));
          std::fseek(f, static_cast<long>(e.posicao()), SEEK_SET);
          break;
        }
        int r = std::fscanf(f, com_lf ? "%f\n" : "%f", &a);
        Leitura l = com_lf ? e.ler_float(v) : e.escanear_float(v);
        if (r != codigo(l)) std::fprintf(stderr, "glibc %d, Entrada %d\n", r, codigo(l));
        exigir(r == codigo(l), "%f result", antes);
        if (r == 1) exigir(mesmos_bits(a, v), "%f value", antes);
        if (r != 1) exigir(mesmos_bits(v, 7.5f), "%f changed the value of a failed scan", antes);
        break;
      }
      case data: {
        int a[3] = {1, 2, 3}, v[3] = {1, 2, 3};
        int r = std::fscanf(f, "%d/%d/%d\n", &a[0], &a[1], &a[2]);
        int l = e.ler_data(v[0], v[1], v[2]);
        exigir(r == l, "date result", antes);
        for (int k = 0; k < 3; ++k) {
          if (!saturado(v[k])) exigir(a[k] == v[k], "date value", antes);
        }
        break;
      }
      case sonda: {
        int r = std::fscanf(f, "%*s");
        exigir((r != EOF) == e.sondar_palavra(), "%s probe", antes);
        break;
      }
      case caractere:
        exigir(std::fgetc(f) == e.ler_char(), "fgetc", antes);
        break;
      case voltar: {
        ++i;
        const long n = std::min<long>(parametro % 24, antes);
        std::fseek(f, -n, SEEK_CUR);
        e.voltar(static_cast<std::size_t>(n));
        break;
      }
      case rebobinar:
        std::rewind(f);
        e.rebobinar();
        break;
      case espacos:
        (void)std::fscanf(f, " ");
        e.pular_espacos();
        break;
      case procurar: {
        int c;
        do c = std::fgetc(f);
        while (c != EOF && c != '-' && c != '^');
        exigir(c == e.procurar("-^"), "search for a mark", antes);
        break;
      }
      case total_de_instrucoes:
        break;
    }
    const long depois = std::ftell(f);
    exigir(depois == static_cast<long>(e.posicao()), "position after an instruction", antes);
    exigir(e.posicao() <= e.texto().size(), "cursor beyond the end", antes);
  }
}

// Without a stream to compare with (an empty file), every read must still
// stay inside the file and report the end.
void sem_comparacao(const std::uint8_t* programa, std::size_t p, Entrada& e) {
  for (std::size_t i = 0; i < p; ++i) {
    int v = 0;
    float x = 0;
    switch (programa[i] % total_de_instrucoes) {
      case linha:
        exigir(!e.ler_linha(2 + programa[i] % 64), "a line read from an empty file", 0);
        break;
      case int_linha:
        exigir(e.ler_int(v) == Leitura::fim, "a number read from an empty file", 0);
        break;
      case float_linha:
        exigir(e.ler_float(x) == Leitura::fim, "a number read from an empty file", 0);
        break;
      case data:
        exigir(e.ler_data(v, v, v) == -1, "a date read from an empty file", 0);
        break;
      default:
        exigir(e.ler_char() == -1 && !e.sondar_palavra(), "a character of an empty file", 0);
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  if (tamanho == 0) return 0;
  const std::size_t p = std::min<std::size_t>(dados[0] % 64, tamanho - 1);
  const std::uint8_t* programa = dados + 1;
  std::string arquivo(reinterpret_cast<const char*>(dados + 1 + p), tamanho - 1 - p);

  Entrada e(arquivo);
  texto_atual = e.texto();
  // The folding of CRLF is Entrada's own; glibc gets the bytes as folded.
  if (e.texto().empty()) {
    sem_comparacao(programa, p, e);
    return 0;
  }
  std::string copia(e.texto());
  std::FILE* f = fmemopen(copia.data(), copia.size(), "r");
  if (f == nullptr) return 0;
  comparar(programa, p, e, f);
  std::fclose(f);
  return 0;
}
