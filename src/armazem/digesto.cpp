/*
 * Computes a 64-bit digest of bytes that arrive in pieces, and turns such values into fixed-width
 * hex text and back. Input is consumed in stripes of 32 bytes, eight to each of four lanes, and
 * what does not fill a stripe waits in resto_ for the next call. Between calls fewer than 32 bytes
 * wait there, so the result depends on the bytes and their order, not on how they were split.
 */
#include "armazem/digesto.hpp"

#include <bit>
#include <cstring>

namespace crediario {

namespace {

constexpr std::uint64_t p1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t p2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t p3 = 0x165667B19E3779F9ull;
constexpr std::uint64_t p4 = 0x85EBCA77C2B2AE63ull;
constexpr std::uint64_t p5 = 0x27D4EB2F165667C5ull;

// r must be 1 to 63: with 0 the right shift would be by 64, which is undefined.
constexpr std::uint64_t girar(std::uint64_t x, int r) {
  return (x << r) | (x >> (64 - r));
}

// Little-endian loads, whatever the machine's order.
std::uint64_t ler64(const unsigned char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  } else {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
  }
}
// Widened to 64 bits so that the caller's product with p1 keeps its high half.
std::uint64_t ler32(const unsigned char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  } else {
    return static_cast<std::uint64_t>(p[0]) | static_cast<std::uint64_t>(p[1]) << 8 |
           static_cast<std::uint64_t>(p[2]) << 16 | static_cast<std::uint64_t>(p[3]) << 24;
  }
}

constexpr std::uint64_t rodada(std::uint64_t acc, std::uint64_t entrada) {
  return girar(acc + entrada * p2, 31) * p1;
}

constexpr std::uint64_t juntar(std::uint64_t acc, std::uint64_t v) {
  return (acc ^ rodada(0, v)) * p1 + p4;
}

// 32 bytes into the four lanes.
void faixa(std::uint64_t (&v)[4], const unsigned char* p) {
  v[0] = rodada(v[0], ler64(p));
  v[1] = rodada(v[1], ler64(p + 8));
  v[2] = rodada(v[2], ler64(p + 16));
  v[3] = rodada(v[3], ler64(p + 24));
}

}  // namespace

void digesto::anexar(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  total_ += n;
  // Held bytes come first in the stream, so they are completed before new stripes are read. With
  // 20 held and 50 given, 12 fill the stripe, 32 go straight from the input and 6 are held.
  if (no_resto_ > 0) {
    const std::size_t falta = 32 - no_resto_;
    const std::size_t toma = n < falta ? n : falta;
    std::memcpy(resto_ + no_resto_, p, toma);
    no_resto_ += toma;
    p += toma;
    n -= toma;
    if (no_resto_ < 32) return;
    faixa(v_, resto_);
    no_resto_ = 0;
  }
  std::uint64_t v[4] = {v_[0], v_[1], v_[2], v_[3]};
  for (; n >= 32; p += 32, n -= 32) faixa(v, p);
  for (int i = 0; i < 4; ++i) v_[i] = v[i];
  if (n > 0) {
    std::memcpy(resto_, p, n);
    no_resto_ = n;
  }
}

std::uint64_t digesto::valor() const {
  std::uint64_t h = 0;
  // Below 32 bytes no stripe has reached the lanes, which still have their starting values and are
  // left out.
  if (total_ >= 32) {
    h = girar(v_[0], 1) + girar(v_[1], 7) + girar(v_[2], 12) + girar(v_[3], 18);
    for (std::uint64_t v : v_) h = juntar(h, v);
  } else {
    h = p5;  // the seed, 0, plus p5
  }
  h += total_;
  const unsigned char* p = resto_;
  std::size_t n = no_resto_;
  // The tail is read in place, so more bytes can follow. 15 bytes go as one 8, one 4 and three
  // single ones.
  for (; n >= 8; p += 8, n -= 8) h = girar(h ^ rodada(0, ler64(p)), 27) * p1 + p4;
  if (n >= 4) {
    h = girar(h ^ (ler32(p) * p1), 23) * p2 + p3;
    p += 4;
    n -= 4;
  }
  for (; n > 0; ++p, --n) h = girar(h ^ (*p * p5), 11) * p1;
  h ^= h >> 33;
  h *= p2;
  h ^= h >> 29;
  h *= p3;
  h ^= h >> 32;
  return h;
}

std::uint64_t digesto_de(std::string_view bytes) {
  digesto d;
  d.anexar(bytes);
  return d.valor();
}

std::string hexa16(std::uint64_t v) {
  constexpr char hexa[] = "0123456789abcdef";
  std::string texto(16, '0');
  for (int i = 15; i >= 0; --i) {
    texto[static_cast<std::size_t>(i)] = hexa[v & 15];
    v >>= 4;
  }
  return texto;
}

// Uppercase is refused, so a value has a single accepted text. A bad digit leaves v partly filled;
// a wrong length leaves it untouched.
bool ler_hexa16(std::string_view texto, std::uint64_t& v) {
  if (texto.size() != 16) return false;
  v = 0;
  for (char c : texto) {
    int d = 0;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else {
      return false;
    }
    v = (v << 4) | static_cast<std::uint64_t>(d);
  }
  return true;
}

}  // namespace crediario
