// What the parts of the in-memory file system share (see sistema_memoria.hpp):
// the limits Linux puts on paths, the permission bits a check asks for, and
// how a call fails. Internal to src/platform/sistema_memoria*.cpp.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/chamadas.hpp"

namespace crediario::memoria {

inline constexpr std::uint64_t numero_raiz = 1;
inline constexpr std::size_t max_links_seguidos = 40;  // as Linux: the 41st is ELOOP
inline constexpr std::size_t max_caminho = 4096;       // PATH_MAX, the NUL included
inline constexpr std::size_t max_nome = 255;           // NAME_MAX
inline constexpr unsigned bits_validos = 07777;

// Permission bits asked of the owner's three (r 4, w 2, x 1).
inline constexpr unsigned pode_ler = 4;
inline constexpr unsigned pode_escrever = 2;
inline constexpr unsigned pode_buscar = 1;

inline Erro falha(int erro) {
  return Erro{erro};
}

}  // namespace crediario::memoria
