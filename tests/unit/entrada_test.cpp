// Entrada read side by side with the C library: every step of a case is done
// on an Entrada and on an fmemopen stream over the same bytes, and the two
// must agree on what was read, on the result and on the position after it.
#include "platform/entrada.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace crediario {
namespace {

using namespace std::string_literals;

// In a scanf format a line feed matches any run of white space, even an empty one, so the _nl
// steps move on past blank lines to the next visible character, while int_ and float_ stop right
// behind the number.
enum class Op {
  linha,      // fgets with a room of n
  int_nl,     // "%d\n"
  int_,       // "%d"
  float_nl,   // "%f\n"
  float_,     // "%f"
  data,       // "%d/%d/%d\n"
  sonda,      // "%s" probe
  caractere,  // fgetc
  voltar,     // fseek(-n, SEEK_CUR)
  rebobinar,  // rewind
};

// For linha, n is the room with the terminator counted, as in fgets; for voltar it is how many
// characters to go back. The other steps ignore it.
struct Passo {
  Op op;
  std::size_t n = 0;
};

// L(5) therefore reads at most four characters.
Passo L(std::size_t room) {
  return {Op::linha, room};
}
Passo B(std::size_t n) {
  return {Op::voltar, n};
}
const Passo D{Op::int_nl};
const Passo Di{Op::int_};
const Passo F{Op::float_nl};
const Passo Fi{Op::float_};
const Passo T{Op::data};
const Passo S{Op::sonda};
const Passo C{Op::caractere};
const Passo R{Op::rebobinar};

// The loop variable is unsigned char so that a byte such as 0xa0 is formatted as \xa0; a negative
// char would widen to a negative int and print as a long run of f digits.
std::string visivel(std::string_view s) {
  std::string r;
  for (unsigned char c : s) {
    if (c == '\n') {
      r += "\\n";
    } else if (c == '\r') {
      r += "\\r";
    } else if (c == '\t') {
      r += "\\t";
    } else if (c < 0x20 || c >= 0x7f) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02x", c);
      r += b;
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point at an
// Op added without a name.
std::string nome(const Passo& p) {
  switch (p.op) {
    case Op::linha:
      return "L" + std::to_string(p.n);
    case Op::int_nl:
      return "%d\\n";
    case Op::int_:
      return "%d";
    case Op::float_nl:
      return "%f\\n";
    case Op::float_:
      return "%f";
    case Op::data:
      return "%d/%d/%d\\n";
    case Op::sonda:
      return "%s";
    case Op::caractere:
      return "fgetc";
    case Op::voltar:
      return "back" + std::to_string(p.n);
    case Op::rebobinar:
      return "rewind";
  }
  return "?";
}

// Follows fscanf with a single conversion: 1 when it was stored, 0 when the text did not match,
// and -1, which is EOF in glibc, when the input ended first.
int como_scanf(Leitura r) {
  return r == Leitura::ok ? 1 : r == Leitura::sem_numero ? 0 : -1;
}

// Comparing representations tells -0 from 0 and lets two identical NaNs count as equal, which ==
// on floats would not do.
std::uint32_t bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// Entrada stores an int overflow saturated where the C library wraps the
// value strtol gave; `lido` is the text the scan took.
int saturado(const std::string& lido) {
  // strtol skips leading white space and stops at whatever follows the digits, so the text can be
  // passed as the scan took it. A number too big even for long comes back as LONG_MAX or LONG_MIN
  // and is then clamped like the others.
  long v = std::strtol(lido.c_str(), nullptr, 10);
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// A value at either end may be saturated or genuine, and the two cannot be told apart here, so
// callers treat both as possible overflows.
bool fora_do_int(int valor) {
  return valor == INT_MAX || valor == INT_MIN;
}

// The file as glibc would have to be given it to read like Entrada: every
// carriage return that stands right before a line feed taken out.
std::string sem_crlf(std::string_view s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The look-ahead is on the original text and there is a single pass: in "\r\r\n" the first
    // carriage return is followed by another one and stays, giving "\r\n".
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    r += s[i];
  }
  return r;
}

// Runs the steps on both readers; the first disagreement, or nothing.
std::optional<std::string> diferenca(const std::string& bytes, const std::vector<Passo>& passos) {
  // The stream reads straight from this string's buffer, so it must stay alive and unchanged until
  // fclose. Folding it first also makes ftell and posicao count the same characters.
  std::string copia = sem_crlf(bytes);
  Entrada e(bytes);
  if (e.texto() != copia) return "folded text is " + visivel(e.texto());
  FILE* f = fmemopen(copia.data(), copia.size(), "r");
  if (f == nullptr) return "fmemopen failed";
  std::optional<std::string> erro;
  // Only records the message; the step runs on to its end and the loop condition then stops the
  // case. A second call within the same step replaces the first message.
  auto falha = [&](std::size_t i, const std::string& o_que) {
    std::ostringstream s;
    s << "step " << i << " (" << nome(passos[i]) << "): " << o_que;
    erro = s.str();
  };
  for (std::size_t i = 0; i < passos.size() && !erro; ++i) {
    const Passo& p = passos[i];
    // Together with ftell after the read, this gives the exact stretch of text the C library
    // consumed.
    const long antes = std::ftell(f);
    std::string extra;
    switch (p.op) {
      case Op::linha: {
        std::vector<char> buf(p.n, '#');
        char* r = std::fgets(buf.data(), static_cast<int>(p.n), f);
        auto v = e.ler_linha(p.n);
        // The length comes from the stream position and not from strlen, because a line may hold
        // zero bytes: "a\0b\n" counts as 4 characters, where strlen would say 1.
        const std::size_t lidos = static_cast<std::size_t>(std::ftell(f) - antes);
        if ((r == nullptr) != !v) {
          falha(i, r ? "Entrada found the end" : "fgets found the end");
        } else if (v && *v != std::string_view(buf.data(), lidos)) {
          falha(i, "line \"" + visivel(*v) + "\" vs \"" + visivel({buf.data(), lidos}) + "\"");
        }
        break;
      }
      case Op::int_nl:
      case Op::int_: {
        const bool nl = p.op == Op::int_nl;
        // Both sides start from the same odd value, so a failed read has to leave its output
        // untouched on both to pass.
        int a = -777, b = -777;
        int ra = std::fscanf(f, nl ? "%d\n" : "%d", &a);
        int rb = como_scanf(nl ? e.ler_int(b) : e.escanear_int(b));
        int esperado = a;
        // On overflow the value from fscanf is not what Entrada stores, so the expected one is
        // computed again from the consumed text: "2147483648" gives INT_MAX.
        if (ra == 1) {
          esperado = saturado(copia.substr(static_cast<std::size_t>(antes),
                                           static_cast<std::size_t>(std::ftell(f) - antes)));
          // Checks the reference itself: away from the two ends of the range, the recomputed value
          // has to equal what fscanf stored.
          if (esperado != a && !fora_do_int(esperado)) falha(i, "reference value");
        }
        if (ra != rb || esperado != b) {
          falha(i, "return " + std::to_string(rb) + " value " + std::to_string(b) + " vs " +
                       std::to_string(ra) + " " + std::to_string(esperado));
        }
        break;
      }
      case Op::float_nl:
      case Op::float_: {
        const bool nl = p.op == Op::float_nl;
        float a = 1234.5f, b = 1234.5f;
        int ra = std::fscanf(f, nl ? "%f\n" : "%f", &a);
        int rb = como_scanf(nl ? e.ler_float(b) : e.escanear_float(b));
        if (ra != rb || bits(a) != bits(b)) {
          char t[96];
          // %a prints the float exactly in hexadecimal, so a difference in the last bit is visible
          // in the message.
          std::snprintf(t, sizeof t, "return %d value %a vs %d %a", rb, double(b), ra, double(a));
          falha(i, t);
        }
        break;
      }
      case Op::data: {
        int a[3] = {-7, -7, -7}, b[3] = {-7, -7, -7};
        // The result is the number of fields stored, or EOF, and ler_data has to return the same
        // number. Fields after the one that failed keep -7 on both sides.
        int ra = std::fscanf(f, "%d/%d/%d\n", &a[0], &a[1], &a[2]);
        int rb = e.ler_data(b[0], b[1], b[2]);
        bool iguais = ra == rb;
        // A field where Entrada holds INT_MAX or INT_MIN is accepted without comparison, since the
        // C library may have wrapped it.
        for (int k = 0; k < 3; ++k) iguais = iguais && (a[k] == b[k] || fora_do_int(b[k]));
        if (!iguais) {
          std::ostringstream s;
          s << "return " << rb << " " << b[0] << "/" << b[1] << "/" << b[2] << " vs " << ra << " "
            << a[0] << "/" << a[1] << "/" << a[2];
          falha(i, s.str());
        }
        break;
      }
      case Op::sonda: {
        // The star suppresses the assignment, so a word that was found returns 0, not 1; only EOF
        // means that nothing but white space was left.
        int ra = std::fscanf(f, "%*s");
        bool rb = e.sondar_palavra();
        if ((ra != EOF) != rb) falha(i, rb ? "Entrada found a word" : "Entrada found none");
        break;
      }
      case Op::caractere: {
        // fgetc gives the byte as an unsigned char or EOF, so 0xff must come back as 255 and not
        // be confused with the end.
        int a = std::fgetc(f);
        int b = e.ler_char();
        if (a != b) falha(i, std::to_string(b) + " vs " + std::to_string(a));
        break;
      }
      case Op::voltar: {
        // never before the start: there fseek fails where Entrada stops at 0
        const long n = std::min(static_cast<long>(p.n), antes);
        // A successful fseek also clears the end-of-file flag, so reading can resume after the end
        // was hit: on "ab", three reads and one step back make the next read give 'b'.
        if (std::fseek(f, -n, SEEK_CUR) != 0) falha(i, "fseek failed");
        e.voltar(static_cast<std::size_t>(n));
        break;
      }
      case Op::rebobinar:
        std::rewind(f);
        e.rebobinar();
        break;
    }
    // Checked after failed steps too, because a failed scan can still consume text: scanf pushes
    // back one character at most, so "%d" on "--5" keeps the first sign. With an error already
    // set, the check is skipped to keep that message.
    if (!erro && static_cast<long>(e.posicao()) != std::ftell(f)) {
      falha(i, "position " + std::to_string(e.posicao()) + " vs " + std::to_string(std::ftell(f)));
    }
  }
  std::fclose(f);
  return erro;
}

struct Caso {
  std::string bytes;
  std::vector<Passo> passos;
};

// For the bytes of "42" and a line feed read by D and C, this gives "42\n": %d\n fgetc.
std::string descrever(const Caso& c) {
  std::string s = "\"" + visivel(c.bytes) + "\":";
  for (const Passo& p : c.passos) s += " " + nome(p);
  return s;
}

void conferir(const std::vector<Caso>& casos) {
  for (const Caso& caso : casos) {
    auto d = diferenca(caso.bytes, caso.passos);
    // The message is built only when the expectation fails, so *d is never read from an empty
    // optional.
    EXPECT_FALSE(d) << descrever(caso) << " -> " << *d;
  }
}

// With a room of 2 each read takes one character, so "ab\n" needs three reads and the fourth finds
// the end.
TEST(Entrada, LinhasComoFgets) {
  conferir({
      {"", {L(10)}},
      {"abc\n", {L(100), L(100)}},
      {"abc", {L(100), L(100)}},
      {"\n\n", {L(5), L(5), L(5)}},
      // a line of exactly room - 1 characters leaves its line feed for the next read
      {"abcd\nx", {L(5), L(5), L(5)}},
      {"abcdefgh\n", {L(5), L(5), L(5)}},
      {"ab\n", {L(2), L(2), L(2), L(2)}},
      {"a\0b\nc"s, {L(10), L(10)}},
      {"12345678901\n12345678901\n", {L(13), L(13)}},
      {"123456789012\nx\n", {L(13), L(13), L(13)}},
      {"1234567890\n", {L(10), L(10)}},
      {"x\r\ny\r\n", {L(10), L(10)}},
      {"x\ry\r", {L(10), L(3), L(3)}},
      {"\xa0\x85\xff\n", {L(50)}},
  });
}

// The C or L after a number shows where the scan stopped: "0x1A" reads as 0 and leaves the x,
// "2500,00" leaves the comma. "\xa0" and "5" are separate literals because the hexadecimal escape
// would otherwise swallow the digit.
TEST(Entrada, InteirosComoFscanf) {
  conferir({
      {"", {D}},
      {" \n\t\v\f\r ", {D}},
      {"42", {D}},
      {"42\n", {D, C}},
      {"5\n   Nome Aqui\n", {D, L(100)}},
      {"7\n\n\n  \n8", {D, D}},
      {"  -12  \n\n x", {D, C}},
      {"+7\n", {D}},
      {"007\n", {D}},
      {"-0\n", {D}},
      {"0x1A\n", {D, C}},
      {"12abc\n", {D, L(100)}},
      {"2500,00\n", {D, C}},
      {"-", {D}},
      {"- 5", {D, D}},
      {"+x", {D, C}},
      {"--5", {D, C}},
      {"abc", {D, C}},
      {"\xa0"
       "5",
       {D, C}},
      {"2147483647\n", {D}},
      {"-2147483648\n", {D}},
      // "%d" leaves what follows the number
      {"42 \n", {Di, C}},
      {"  ", {Di}},
      {"x", {Di, C}},
  });
}

// The cases cover rounding (16777217 has no exact float and becomes 16777216), overflow to
// infinity, results too small for a normal float, and prefixes of numbers, inf and nan cut off at
// various points, where the amount consumed matters as much as the value.
TEST(Entrada, DecimaisComoFscanf) {
  conferir({
      {"", {F}},
      {"  \n", {F}},
      {"2500.00\n", {F}},
      {"2500,00\nx", {F, L(50)}},
      {"  .5\n", {F}},
      {"5.\n", {F}},
      {"-0\n", {F}},
      {"+3.25e2\n", {F}},
      {"1E3\n", {F}},
      {"0.1\n", {F}},
      {"16777217\n", {F}},
      // rounds straight to float: through double it would give 1.0
      {"1.000000059604644775390625000001\n", {F}},
      {"3.4028235e38\n", {F}},
      {"1e40\n", {F}},
      {"-1e40\n", {F}},
      {"1e-50\n", {F}},
      {"1e-40\n", {F}},
      // a dangling exponent is taken with the number
      {"1e", {F}},
      {"1e+", {F}},
      {"1ex", {Fi, C}},
      {"1.5e\n", {F}},
      {"1e+-3", {Fi, C}},
      {"1e5e", {Fi, C}},
      {"1.5.3", {Fi, C}},
      {"1e5.3", {Fi, C}},
      {"0x10\n", {F}},
      {"0X1.8P1\n", {F}},
      {"0x1p", {F}},
      {"0x1p-", {F}},
      {"-0x.8p1\n", {F}},
      {"0xg", {Fi, C}},
      {"0x", {F}},
      {"-0x", {F}},
      {"0xp1", {Fi, C}},
      {"0x.p1", {Fi, C}},
      {"0x.", {F}},
      {"0e5", {Fi, C}},
      {".", {F}},
      {".e5", {Fi, C}},
      {"-.", {F}},
      {"-", {F}},
      {"+", {F}},
      {"+-1", {Fi, C}},
      {"- 1", {Fi, C}},
      {"e5", {Fi, C}},
      {"abc", {Fi, C}},
      {"inf\n", {F}},
      {"-INF", {F}},
      {"infx", {Fi, C}},
      {"Infinity\n", {F}},
      {"infinit ", {Fi, C}},
      {"infinit", {F}},
      {"infi", {F}},
      {"inx", {Fi, C}},
      {"in", {F}},
      {"nan\n", {F}},
      {"-NaN\n", {F}},
      {"nan(1)", {Fi, C}},
      {"nax", {Fi, C}},
      {"n", {F}},
      {"+i", {F}},
  });
}

// "%d" skips white space before a number but the slash in the format does not, so "12/ 05/ 2020"
// is read whole while "12 /05/2020" stops after one field.
TEST(Entrada, DatasComoFscanf) {
  conferir({
      {"", {T}},
      {" \n ", {T}},
      {"05/03/2009\n-x", {T, C}},
      {"5/3/1980", {T}},
      {"10/04/1980\n\n  2500.00\n", {T, F}},
      {"12-05-2020\n", {T, C}},
      {"12/\n05/2020\n", {T}},
      {"12 /05/2020\n", {T, C}},
      {"12/ 05/ 2020\n", {T}},
      {"12/05/ x", {T, C}},
      {"12/05/\n", {T}},
      {"12/05", {T}},
      {"12/", {T}},
      {"12", {T}},
      {"/05/2020", {T, C}},
      {"-/05/2020", {T, C}},
      {"+1/-2/+3\n", {T}},
      {"1//3", {T, C}},
      {"1/2/3/4\n", {T, C}},
  });
}

// Steps back count characters of the folded text: "\r\n\r\n" holds just two, so B(2) from its end
// returns to the start.
TEST(Entrada, SondaCaractereVoltaERebobina) {
  conferir({
      {"", {S, C}},
      {"  \n\t\n", {S, C}},
      {" abc def", {S, C}},
      {"\xa0", {S}},
      {"\x85 x", {S, C}},
      {"a\0b c"s, {S, C}},
      {"ab", {C, C, C, B(1), C, C}},
      {"abc", {C, C, B(2), C, C, C, B(3), C}},
      {"x\n", {L(10), B(1), C, R, C}},
      {"12 34", {D, B(0), R, D, D, R, L(10)}},
      {"\r\n\r\n", {C, C, C, B(2), C}},
  });
}

// The expected texts are written out by hand, so folding is checked here without relying on
// sem_crlf.
TEST(Entrada, JuntaCrLfNumCaractereSo) {
  struct Dobra {
    std::string bruto, lido;
  };
  const std::vector<Dobra> casos = {
      {"", ""},           {"a\r\nb\r\n", "a\nb\n"}, {"\r\n\r\n", "\n\n"}, {"\r\r\n", "\r\n"},
      {"\r", "\r"},       {"a\rb", "a\rb"},         {"a\r", "a\r"},       {"\n\r", "\n\r"},
      {"\r\n\r", "\n\r"},
  };
  for (const Dobra& caso : casos) {
    Entrada e(caso.bruto);
    EXPECT_EQ(e.texto(), caso.lido) << visivel(caso.bruto);
  }
}

// Where Entrada is meant to differ from the C library.
TEST(Entrada, EstouroDeInteiroSaturaNaFaixa) {
  struct Estouro {
    std::string texto;
    int valor;
  };
  // 4294967296 would wrap to 0 in 32 bits, which tells saturation from wrapping. The last case is
  // INT_MAX behind leading zeros, so the length of the text alone must not count as overflow.
  const std::vector<Estouro> casos = {
      {"2147483648\n", INT_MAX},
      {"-2147483649\n", INT_MIN},
      {"4294967296\n", INT_MAX},
      {"99999999999999999999\n", INT_MAX},
      {"-99999999999999999999\n", INT_MIN},
      {"000000000000002147483647\n", INT_MAX},
  };
  for (const Estouro& caso : casos) {
    Entrada e(caso.texto);
    int v = 0;
    EXPECT_EQ(e.ler_int(v), Leitura::ok) << visivel(caso.texto);
    EXPECT_EQ(v, caso.valor) << visivel(caso.texto);
    EXPECT_TRUE(e.fim()) << visivel(caso.texto);
    int d = 0, m = 0, a = 0;
    // Drops the final line feed so that the number can stand as the middle field, as in
    // "1/2147483648/2000".
    Entrada data("1/" + caso.texto.substr(0, caso.texto.size() - 1) + "/2000\n");
    EXPECT_EQ(data.ler_data(d, m, a), 3) << visivel(caso.texto);
    EXPECT_EQ(m, caso.valor) << visivel(caso.texto);
  }
}

// Goes back 5 from position 1. It calls Entrada directly because diferenca caps the distance
// before calling voltar.
TEST(Entrada, VoltarNuncaPassaDoInicio) {
  Entrada e("abc");
  e.ler_char();
  e.voltar(5);
  EXPECT_EQ(e.posicao(), 0u);
  EXPECT_EQ(e.ler_char(), 'a');
}

// Short random texts from the characters numbers, words and lines are made
// of, each read by a random run of steps.
TEST(Entrada, IgualAGlibcEmTextosAleatorios) {
  const std::string alfabeto = "0123456789+-.eExXpPinfatyINFAN \t\n\v\f\r/ab,\xa0"s + '\0';
  // The fixed seed makes a failing case come up again on the next run with the same standard
  // library.
  std::mt19937 gerador(20240521);
  // The upper bound is included, so an index into a sequence needs its size minus one, as in
  // ate(5) for the six rooms.
  auto ate = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n)(gerador);
  };
  const std::size_t rooms[] = {2, 3, 4, 7, 13, 50};
  int falhas = 0;
  // Gives up after ten disagreements, so a broad breakage does not flood the log.
  for (int i = 0; i < 200000 && falhas < 10; ++i) {
    Caso caso;
    const std::size_t tamanho = ate(12);
    for (std::size_t k = 0; k < tamanho; ++k) {
      // weight the digits so that numbers of several digits are common
      caso.bytes +=
          ate(2) == 0 ? static_cast<char>('0' + ate(9)) : alfabeto[ate(alfabeto.size() - 1)];
    }
    const std::size_t n_passos = 1 + ate(3);
    for (std::size_t k = 0; k < n_passos; ++k) {
      // Ten equally likely outcomes; the default case is 9, the rewind.
      switch (ate(9)) {
        case 0:
          caso.passos.push_back(L(rooms[ate(5)]));
          break;
        case 1:
          caso.passos.push_back(D);
          break;
        case 2:
          caso.passos.push_back(Di);
          break;
        case 3:
          caso.passos.push_back(F);
          break;
        case 4:
          caso.passos.push_back(Fi);
          break;
        case 5:
          caso.passos.push_back(T);
          break;
        case 6:
          caso.passos.push_back(S);
          break;
        case 7:
          caso.passos.push_back(C);
          break;
        case 8:
          caso.passos.push_back(B(ate(4)));
          break;
        default:
          caso.passos.push_back(R);
          break;
      }
    }
    auto d = diferenca(caso.bytes, caso.passos);
    if (d) {
      ++falhas;
      ADD_FAILURE() << descrever(caso) << " -> " << *d;
    }
  }
}

}  // namespace
}  // namespace crediario
