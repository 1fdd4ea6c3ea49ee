// Findings: what a reading of one file met that a person would want to fix
// before a run, each at its line, and the helpers that word them. A message
// names the field, says what it found and what was expected, and the likely
// cause where there is one. Who collects the findings adds the file's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace crediario {

struct achado_de_leitura {
  std::size_t linha = 0;  // 1-based; 0 stands for the file as a whole
  std::string mensagem;
};

// A piece of a file as a message quotes it: between double quotes, the
// characters of well-formed UTF-8 as they are (but for the controls and the
// invisible ones), every other byte that is not printable ASCII written as
// \t, \r, \0 or \xNN, and at most `maximo` characters of it before "...".
// Who shows the message to a person passes it through para_pessoas.
std::string citar(std::string_view texto, std::size_t maximo = 40);

// A message for a person's screen: with `utf8` (a terminal or a stream
// whose locale's character set is UTF-8), well-formed UTF-8 as it is, but for
// the controls and the invisible characters; every other byte above ASCII
// as \xNN. ASCII is left as it is.
std::string para_pessoas(std::string_view texto, bool utf8);

// The length of the well-formed UTF-8 sequence of two bytes or more at
// texto[i] whose character shows (not a C1 control, nor one of the
// invisible characters that change how the text around them shows), or 0.
std::size_t utf8_visivel(std::string_view texto, std::size_t i);

// "a", "a e b", "a, b e c": names joined as a sentence lists them.
std::string juntar_nomes(const std::vector<std::string_view>& nomes);

// "1 dia", "3 dias": a count and its noun, singular for one.
std::string quantos(std::uint64_t n, std::string_view um, std::string_view varios);

// Line numbers of positions in one text, counted from the last position
// asked for, so that positions that mostly move forward cost their distance
// and not the whole text each time.
class contador_linhas {
 public:
  explicit contador_linhas(std::string_view texto) : texto_(texto) {}
  // Counting from `pos`, known to stand on line `linha`.
  contador_linhas(std::string_view texto, std::size_t pos, std::size_t linha)
      : texto_(texto), pos_(pos), linha_(linha) {}
  // The 1-based line of a position (the end of the text stands on the last
  // line, or on the one after a final line feed).
  std::size_t linha(std::size_t pos);

 private:
  std::string_view texto_;
  std::size_t pos_ = 0;
  std::size_t linha_ = 1;
};

// The line of text on which `pos` stands, from its start to its line feed
// (not included), and the part of it from `pos` on.
std::string_view linha_inteira(std::string_view texto, std::size_t pos);
std::string_view resto_da_linha(std::string_view texto, std::size_t pos);

}  // namespace crediario
