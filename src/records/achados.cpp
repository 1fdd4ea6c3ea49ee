/*
 * Builds the pieces of a finding's message (quoted text, lists, counts) and finds lines by byte
 * position, where a position past the end counts as the end.
 */
#include "records/achados.hpp"

#include <algorithm>
#include <cstdio>

namespace crediario {

// `maximo` counts bytes of the source before escaping, so 40 control bytes can quote as 160
// characters.
std::string citar(std::string_view texto, std::size_t maximo) {
  std::string r = "\"";
  const bool cortado = texto.size() > maximo;
  for (char ch : texto.substr(0, maximo)) {
    // Without the cast, a signed char such as 0xc3 would widen to a negative int and print as
    // ffffffc3.
    const auto c = static_cast<unsigned char>(ch);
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
        r += ch;
        break;
      default:
        if (c < 0x20 || c >= 0x7f) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          r += hex;
        } else {
          r += ch;
        }
    }
  }
  if (cortado) r += "...";
  r += '"';
  return r;
}

std::string juntar_nomes(const std::vector<std::string_view>& nomes) {
  std::string r;
  for (std::size_t i = 0; i < nomes.size(); ++i) {
    // With three names, i = 1 adds ", " and i = 2 adds " e "; an empty list gives an empty string.
    if (i > 0) r += i + 1 == nomes.size() ? " e " : ", ";
    r += nomes[i];
  }
  return r;
}

std::string quantos(std::uint64_t n, std::string_view um, std::string_view varios) {
  return std::to_string(n) + " " + std::string(n == 1 ? um : varios);
}

// Keeps `linha_` at one plus the line feeds before `pos_`, adding them going forward and
// subtracting them going back. In "a\nb\n", position 4 gives 3, then position 2 gives 2.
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
  // Searching from pos - 1 keeps a line feed at `pos` on the line it ends; at 0 the subtraction
  // would wrap and search the whole text.
  const std::size_t lf = pos == 0 ? std::string_view::npos : texto.rfind('\n', pos - 1);
  return resto_da_linha(texto, lf == std::string_view::npos ? 0 : lf + 1);
}

std::string_view resto_da_linha(std::string_view texto, std::size_t pos) {
  // Clamped because substr throws past the end.
  std::string_view resto = texto.substr(std::min(pos, texto.size()));
  return resto.substr(0, resto.find('\n'));
}

}  // namespace crediario
