// The digest that tells a file by its bytes: XXH64 (Yann Collet's 64-bit
// xxHash, seed 0), written here so that the build needs nothing but the
// compiler. It is what the journal keeps of every file it must find again
// after a crash: a copy of the directory (cp, tar, another file system, a
// backup restored) keeps a file's bytes, never its device and inode.
//
// A streaming state takes the bytes in pieces of any size and gives the
// digest of everything so far at any moment, without ending the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace crediario {

class digesto {
 public:
  void anexar(std::string_view bytes);
  // The digest of every byte given so far.
  std::uint64_t valor() const;
  std::uint64_t tamanho() const { return total_; }

 private:
  std::uint64_t v_[4] = {0x9E3779B185EBCA87ull + 0xC2B2AE3D27D4EB4Full, 0xC2B2AE3D27D4EB4Full, 0,
                         0 - 0x9E3779B185EBCA87ull};
  unsigned char resto_[32] = {};
  std::size_t no_resto_ = 0;
  std::uint64_t total_ = 0;
};

// The digest of `bytes` in one call.
std::uint64_t digesto_de(std::string_view bytes);

// 16 lowercase hex digits, and back (false for anything else).
std::string hexa16(std::uint64_t v);
bool ler_hexa16(std::string_view texto, std::uint64_t& v);

}  // namespace crediario
