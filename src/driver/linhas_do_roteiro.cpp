/*
 * Reads the script's layout from its text alone, keeping no state: positions are byte offsets, and
 * the text's size stands for "no such line". marca_de_linha decides what a mark is; the two
 * searches below step from line start to line start and ask it at each line's first character that
 * is no blank or tab.
 */
#include "driver/linhas_do_roteiro.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/entrada.hpp"
#include "records/achados.hpp"

namespace crediario {

namespace {

bool digito(char c) {
  return c >= '0' && c <= '9';
}

std::size_t primeiro_nao_branco(std::string_view t, std::size_t p) {
  while (p < t.size() && (t[p] == ' ' || t[p] == '\t')) ++p;
  return p;
}

}  // namespace

bool marca_de_linha(std::string_view t, std::size_t pos) {
  if (pos >= t.size()) return false;
  for (std::size_t i = pos; i > 0 && t[i - 1] != '\n'; --i) {
    if (t[i - 1] != ' ' && t[i - 1] != '\t') return false;
  }
  const char c = t[pos];
  if (c == '^' || c == '*') return true;
  if (c != '-') return false;
  // The first check keeps pos + 1 within the text, so a "-" that ends the script gives an empty
  // `resto`, and counts as a mark.
  std::string resto(t.substr(pos + 1, 3));
  for (char& ch : resto) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (resto == "inf" || resto == "nan") return false;
  return resto.empty() || (!digito(resto[0]) && resto[0] != '.' && resto[0] != ',');
}

std::size_t apos_linha(std::string_view t, std::size_t pos) {
  const std::size_t lf = t.find('\n', std::min(pos, t.size()));
  return lf == std::string_view::npos ? t.size() : lf + 1;
}

std::size_t proxima_marca(std::string_view t, std::size_t desde) {
  for (std::size_t p = desde; p < t.size(); p = apos_linha(t, p)) {
    const std::size_t q = primeiro_nao_branco(t, p);
    if (marca_de_linha(t, q)) return q;
  }
  return t.size();
}

std::size_t linhas_do_bloco(std::string_view t, std::size_t marca) {
  std::size_t linhas = 0;
  std::size_t brancas = 0;
  for (std::size_t p = apos_linha(t, marca); p < t.size(); p = apos_linha(t, p)) {
    if (marca_de_linha(t, primeiro_nao_branco(t, p))) break;
    ++linhas;
    // Any filled line resets the count, so only blank lines at the end are taken off: "a", "",
    // "b", "" gives 4 - 1 = 3.
    brancas = so_espacos(resto_da_linha(t, p)) ? brancas + 1 : 0;
  }
  return linhas - brancas;
}

}  // namespace crediario
