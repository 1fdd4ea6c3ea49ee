/*
 * Turns bytes read from a file into text fit for a message, and finds the line a byte position
 * stands on. The two escaping walks, citar and para_pessoas, hand bytes from 0x80 up to
 * utf8_visivel; a length above 0 copies the whole sequence, while 0 escapes one byte and resumes
 * at the next. Only contador_linhas keeps state between calls.
 */
#include "records/achados.hpp"

#include <algorithm>
#include <cstdio>

#include "records/regras.hpp"

namespace crediario {

namespace {

// The code point of the well-formed UTF-8 sequence of `n` bytes at texto[i].
char32_t ponto_de_codigo(std::string_view texto, std::size_t i, std::size_t n) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(texto[i + k]); };
  if (n == 1) return byte(0);
  // The lead byte keeps 5, 4 or 3 payload bits for lengths 2, 3 and 4, and each later byte adds 6.
  // C2 85 gives 0x02 << 6 | 0x05 = 0x85, a C1 control.
  char32_t c = byte(0) & (n == 2 ? 0x1Fu : n == 3 ? 0x0Fu : 0x07u);
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (byte(k) & 0x3Fu);
  return c;
}

// Characters that are not seen as such: the C1 controls, and the invisible
// ones that change how the text around them shows (zero widths, the bidi
// embeddings, overrides and isolates, the line and paragraph separators, the
// byte order mark).
bool invisivel(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

void escapar(std::string& r, unsigned char c) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02x", c);
  r += hex;
}

}  // namespace

std::size_t utf8_visivel(std::string_view texto, std::size_t i) {
  const std::size_t n = sequencia_utf8(texto, i);
  // The length test comes first, so nothing is decoded when there is no sequence of two bytes or
  // more.
  if (n < 2 || invisivel(ponto_de_codigo(texto, i, n))) return 0;
  return n;
}

std::string citar(std::string_view texto, std::size_t maximo) {
  std::string r = "\"";
  std::size_t caracteres = 0;
  std::size_t i = 0;
  // The limit counts characters taken from the source, not bytes written: \x1b counts as one.
  for (; i < texto.size() && caracteres < maximo; ++caracteres) {
    const auto c = static_cast<unsigned char>(texto[i]);
    if (const std::size_t n = c >= 0x80 ? utf8_visivel(texto, i) : 0; n > 0) {
      r.append(texto.substr(i, n));
      i += n;
      continue;
    }
    ++i;
    switch (c) {
      case '\t':
        r += "\\t";
        break;
      case '\r':
        r += "\\r";
        break;
      case '\0':
        r += "\\0";
        break;
      case '"':
      case '\\':
        r += '\\';
        r += static_cast<char>(c);
        break;
      default:
        // A line feed lands here too and becomes \x0a, so a quote stays on one line.
        if (c < 0x20 || c >= 0x7f) {
          escapar(r, c);
        } else {
          r += static_cast<char>(c);
        }
    }
  }
  // A text of exactly `maximo` characters is used up and gets no dots.
  if (i < texto.size()) r += "...";
  r += '"';
  return r;
}

std::string para_pessoas(std::string_view texto, bool utf8) {
  std::string r;
  r.reserve(texto.size());
  for (std::size_t i = 0; i < texto.size();) {
    const auto c = static_cast<unsigned char>(texto[i]);
    if (c < 0x80) {
      r += static_cast<char>(c);
      ++i;
    } else if (const std::size_t n = utf8 ? utf8_visivel(texto, i) : 0; n > 0) {
      r.append(texto.substr(i, n));
      i += n;
    } else {
      escapar(r, c);
      ++i;
    }
  }
  return r;
}

std::string juntar_nomes(const std::vector<std::string_view>& nomes) {
  std::string r;
  for (std::size_t i = 0; i < nomes.size(); ++i) {
    if (i > 0) r += i + 1 == nomes.size() ? " e " : ", ";
    r += nomes[i];
  }
  return r;
}

std::string quantos(std::uint64_t n, std::string_view um, std::string_view varios) {
  return std::to_string(n) + " " + std::string(n == 1 ? um : varios);
}

std::size_t contador_linhas::linha(std::size_t pos) {
  pos = std::min(pos, texto_.size());
  const auto inicio = texto_.begin();
  if (pos >= pos_) {
    linha_ += static_cast<std::size_t>(std::count(inicio + static_cast<std::ptrdiff_t>(pos_),
                                                  inicio + static_cast<std::ptrdiff_t>(pos), '\n'));
  } else {
    linha_ -=
        static_cast<std::size_t>(std::count(inicio + static_cast<std::ptrdiff_t>(pos),
                                            inicio + static_cast<std::ptrdiff_t>(pos_), '\n'));
  }
  pos_ = pos;
  return linha_;
}

std::string_view linha_inteira(std::string_view texto, std::size_t pos) {
  pos = std::min(pos, texto.size());
  // The search starts before `pos`, so a position on a line feed finds its own line; at 0, pos - 1
  // would wrap and search the whole text.
  const std::size_t lf = pos == 0 ? std::string_view::npos : texto.rfind('\n', pos - 1);
  return resto_da_linha(texto, lf == std::string_view::npos ? 0 : lf + 1);
}

std::string_view resto_da_linha(std::string_view texto, std::size_t pos) {
  std::string_view resto = texto.substr(std::min(pos, texto.size()));
  return resto.substr(0, resto.find('\n'));
}

}  // namespace crediario
