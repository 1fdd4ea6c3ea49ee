// A directory tree as a copy of it has it (cp -a, cp -r, tar, another file
// system, a backup restored): the same names, bytes, bits and links, every
// inode numbered anew, on another device.
#pragma once

#include <memory>
#include <string>

#include "apoio/mundo.hpp"
#include "platform/sistema_memoria.hpp"

namespace crediario::apoio {

inline std::unique_ptr<SistemaMemoria> copiado(const SistemaMemoria& origem) {
  auto copia = std::make_unique<SistemaMemoria>();
  copia->definir_identidades(0x10203, 7919);
  const auto tudo = origem.ver("/");
  // Backwards, so that no file gets the number it had (the directories
  // first: each one's parent comes before it in the map's order).
  for (const auto& [nome, no] : tudo) {
    if (no.tipo == tipo_arquivo::diretorio) copia->criar_diretorio("/" + nome, no.bits);
  }
  for (auto it = tudo.rbegin(); it != tudo.rend(); ++it) {
    const std::string caminho = "/" + it->first;
    if (it->second.tipo == tipo_arquivo::regular) {
      copia->criar_arquivo(caminho, it->second.conteudo, it->second.bits);
    } else if (it->second.tipo == tipo_arquivo::link) {
      copia->criar_link(caminho, it->second.conteudo);
    }
  }
  (void)copia->mudar_diretorio(pasta_de_trabalho);
  return copia;
}

}  // namespace crediario::apoio
