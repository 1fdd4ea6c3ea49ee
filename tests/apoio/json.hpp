// A small JSON reader for the tests: the summary file the binary writes and
// what the browser test's probe reports. A number keeps its text as written
// ("2206.23"), so that a test compares it with the page's text exactly.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace crediario::apoio {

// One node of the parsed tree, which owns its text and children. `t` tells which of the other
// fields mean something.
struct valor_json {
  enum class tipo { nulo, logico, numero, texto, lista, objeto };
  tipo t = tipo::nulo;
  bool logico = false;
  std::string texto;  // a string's value, or a number as written
  std::vector<valor_json> itens;
  std::vector<std::string> chaves;  // an object's keys, beside its values in itens

  // The member `chave` of an object; a null value for anything else.
  const valor_json& operator[](std::string_view chave) const {
    // Static, so the reference outlives the call and lookups can be chained: v["a"]["b"] gives a
    // null value when "a" is missing. With a repeated key the first one wins.
    static const valor_json nada;
    for (std::size_t i = 0; i < chaves.size(); ++i) {
      if (chaves[i] == chave) return itens[i];
    }
    return nada;
  }
  // Works on an object too, giving its values in the order written; past the end it gives the null
  // value.
  const valor_json& operator[](std::size_t i) const {
    static const valor_json nada;
    return i < itens.size() ? itens[i] : nada;
  }
  // False both for a missing member and for one written as null.
  bool existe() const { return t != tipo::nulo; }
  // Converted only on request; `texto` keeps the digits as written. Text that does not start with
  // a number gives 0.
  double numero() const { return std::strtod(texto.c_str(), nullptr); }
};

// Recursive descent over one text: the methods share the position `i_` and move it forward only.
// The first error throws, so no partial tree comes out.
class leitor_json {
 public:
  explicit leitor_json(std::string_view texto) : s_(texto) {}

  valor_json ler() {
    valor_json v = valor();
    brancos();
    if (i_ != s_.size()) falha("text after the value");
    return v;
  }

 private:
  [[noreturn]] void falha(const std::string& o_que) const {
    throw std::runtime_error("JSON: " + o_que + " at byte " + std::to_string(i_));
  }
  void brancos() {
    while (i_ < s_.size() &&
           (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) {
      ++i_;
    }
  }
  // Skips white space even when `c` is not there, then consumes `c` only on a match.
  bool ver(char c) {
    brancos();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  void esperar(char c) {
    if (!ver(c)) falha(std::string("expected '") + c + "'");
  }
  // Unlike ver, skips no white space. substr clips at the end of the text, so a word cut short
  // there compares unequal.
  bool palavra(std::string_view p) {
    if (s_.substr(i_, p.size()) != p) return false;
    i_ += p.size();
    return true;
  }

  // Appends the code point `c` as one to four bytes, six bits in each byte after the first: 0xE9
  // becomes C3 A9.
  static void utf8(std::string& r, std::uint32_t c) {
    if (c < 0x80) {
      r += static_cast<char>(c);
    } else if (c < 0x800) {
      r += static_cast<char>(0xC0 | (c >> 6));
      r += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      r += static_cast<char>(0xE0 | (c >> 12));
      r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      r += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      r += static_cast<char>(0xF0 | (c >> 18));
      r += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      r += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  std::uint32_t quatro_hex() {
    // Checked once here, so the loop below can index four characters freely.
    if (i_ + 4 > s_.size()) falha("short \\u escape");
    std::uint32_t c = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = s_[i_++];
      c <<= 4;
      if (h >= '0' && h <= '9') {
        c |= static_cast<std::uint32_t>(h - '0');
      } else if (h >= 'a' && h <= 'f') {
        c |= static_cast<std::uint32_t>(h - 'a' + 10);
      } else if (h >= 'A' && h <= 'F') {
        c |= static_cast<std::uint32_t>(h - 'A' + 10);
      } else {
        falha("bad \\u escape");
      }
    }
    return c;
  }

  // After the opening quote it reads `s_` directly, not through ver, which would drop spaces that
  // belong to the string.
  std::string cadeia() {
    esperar('"');
    std::string r;
    while (true) {
      if (i_ >= s_.size()) falha("unterminated string");
      const char c = s_[i_++];
      if (c == '"') return r;
      if (c != '\\') {
        r += c;
        continue;
      }
      if (i_ >= s_.size()) falha("unterminated escape");
      const char e = s_[i_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          r += e;
          break;
        case 'b':
          r += '\b';
          break;
        case 'f':
          r += '\f';
          break;
        case 'n':
          r += '\n';
          break;
        case 'r':
          r += '\r';
          break;
        case 't':
          r += '\t';
          break;
        case 'u': {
          std::uint32_t c1 = quatro_hex();
          if (c1 >= 0xD800 && c1 <= 0xDBFF && palavra("\\u")) {
            const std::uint32_t c2 = quatro_hex();
            c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
          }
          utf8(r, c1);
          break;
        }
        default:
          falha("bad escape");
      }
    }
  }

  // Chooses the kind by the first character, which is only looked at here, since cadeia and the
  // number scan need to read it themselves.
  valor_json valor() {
    brancos();
    if (i_ >= s_.size()) falha("expected a value");
    valor_json v;
    const char c = s_[i_];
    if (c == '{') {
      ++i_;
      v.t = valor_json::tipo::objeto;
      if (ver('}')) return v;
      do {
        brancos();
        // Key and value are pushed in the same turn, so `chaves` and `itens` keep matching
        // indexes, which the lookup by key relies on.
        v.chaves.push_back(cadeia());
        esperar(':');
        v.itens.push_back(valor());
      } while (ver(','));
      esperar('}');
    } else if (c == '[') {
      ++i_;
      v.t = valor_json::tipo::lista;
      if (ver(']')) return v;
      do {
        // After a comma another value is required, so "[1,]" fails: valor meets the ']' and finds
        // no number there.
        v.itens.push_back(valor());
      } while (ver(','));
      esperar(']');
    } else if (c == '"') {
      v.t = valor_json::tipo::texto;
      v.texto = cadeia();
    } else if (palavra("true")) {
      v.t = valor_json::tipo::logico;
      v.logico = true;
    } else if (palavra("false")) {
      v.t = valor_json::tipo::logico;
    } else if (palavra("null")) {
      v.t = valor_json::tipo::nulo;
    } else {
      const std::size_t inicio = i_;
      while (i_ < s_.size() &&
             (std::string_view("+-.eE0123456789").find(s_[i_]) != std::string_view::npos)) {
        ++i_;
      }
      // Nothing consumed means that no kind of value starts here; without this check an empty
      // number would be returned.
      if (i_ == inicio) falha("expected a value");
      v.t = valor_json::tipo::numero;
      v.texto = std::string(s_.substr(inicio, i_ - inicio));
    }
    return v;
  }

  // A view, so the text must outlive the reader; the tree holds copies and does not need it
  // afterwards.
  std::string_view s_;
  std::size_t i_ = 0;
};

inline valor_json ler_json(std::string_view texto) {
  return leitor_json(texto).ler();
}

}  // namespace crediario::apoio
