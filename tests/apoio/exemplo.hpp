// The shipped example's working directory (examples/loja), file by file,
// for the tests that run it in memory. A test target that includes this
// defines CREDIARIO_FONTE, the source tree.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "apoio/disco.hpp"
#include "apoio/mundo.hpp"

namespace crediario::apoio {

inline std::map<std::string, std::string> arquivos_do_exemplo() {
  std::map<std::string, std::string> arquivos;
  const std::filesystem::path pasta = std::filesystem::path(CREDIARIO_FONTE) / "examples" / "loja";
  for (const auto& e : std::filesystem::directory_iterator(pasta)) {
    arquivos[e.path().filename().string()] = ler(e.path());
  }
  return arquivos;
}

inline void carregar_exemplo(mundo& m) {
  for (const auto& [nome, conteudo] : arquivos_do_exemplo()) m.criar(nome, conteudo);
}

}  // namespace crediario::apoio
