// Entrada: an input file held in memory and read with the C library's text
// rules, exactly as fgets/fscanf/fgetc/fseek would read the same bytes on
// glibc in the C locale, but without any I/O and never reading outside the
// file. A carriage return directly before a line feed is dropped when the
// file is taken in, so CRLF files read as LF files.
//
// Number scans report what they found: a value, no number (a matching
// failure), or the end of the file before any character was taken (scanf's
// EOF). The value of a failed scan is left as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace crediario {

enum class Leitura { ok, sem_numero, fim };

class Entrada {
 public:
  Entrada() = default;
  explicit Entrada(std::string conteudo);
  // A cursor of its own at `pos` over the text of `dono`, which must outlive
  // it: several threads can read one file side by side, each with one.
  Entrada(const Entrada& dono, std::size_t pos);
  // A cursor over the bytes of `dono` from `inicio` to `fim` alone, as if
  // they were a file of their own (positions and lines counted from
  // `inicio`).
  Entrada(const Entrada& dono, std::size_t inicio, std::size_t fim);

  Entrada(const Entrada&) = delete;
  Entrada& operator=(const Entrada&) = delete;

  // fgets with a buffer of `room` bytes: at most room - 1 characters,
  // stopping after a line feed. The characters taken, or nothing at the end
  // of the file. Requires room >= 2.
  std::optional<std::string_view> ler_linha(std::size_t room);

  // fscanf "%d" and "%f": white space is skipped before the number only.
  Leitura escanear_int(int& valor);
  Leitura escanear_float(float& valor);
  // fscanf "%d\n", "%f\n": as above, then every white-space character that
  // follows a number is consumed too.
  Leitura ler_int(int& valor);
  Leitura ler_float(float& valor);
  // fscanf "%d/%d/%d\n": the number of integers converted (0 to 3), or -1 at
  // the end of the file before the first one. The trailing white space is
  // consumed only when all three were read.
  int ler_data(int& dia, int& mes, int& ano);
  // fscanf "%s" used as a probe: false when only white space is left.
  bool sondar_palavra();

  // fgetc: the next byte (0-255), or -1 at the end of the file.
  int ler_char() { return pos_ < texto_.size() ? static_cast<unsigned char>(texto_[pos_++]) : -1; }
  // Steps back over up to n characters (never before the start).
  void voltar(std::size_t n) { pos_ -= n < pos_ ? n : pos_; }
  void rebobinar() { pos_ = 0; }
  // Consumes every white-space character at the cursor (scanf's " ").
  void pular_espacos();

  bool fim() const { return pos_ >= texto_.size(); }
  std::size_t posicao() const { return pos_; }
  void posicionar(std::size_t pos) { pos_ = pos < texto_.size() ? pos : texto_.size(); }
  // The 1-based line on which a position stands.
  std::size_t linha_de(std::size_t pos) const;
  std::string_view texto() const { return texto_; }
  // Moves the cursor to the next of the characters in `marcas`, or to the
  // end; returns that character, consumed, or -1.
  int procurar(std::string_view marcas);

 private:
  std::string_view texto_;  // proprio_, or the other's text
  std::size_t pos_ = 0;
  std::string proprio_;  // the text, unless it is another Entrada's
};

// C-locale isspace: tab, line feed, vertical tab, form feed, carriage return, blank.
constexpr bool e_espaco(int c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Whether a text is empty or made only of white space (as e_espaco).
constexpr bool so_espacos(std::string_view texto) {
  for (char c : texto) {
    if (!e_espaco(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// A C string's view of bytes: everything before the first NUL.
std::string_view ate_nulo(std::string_view bytes);

}  // namespace crediario
