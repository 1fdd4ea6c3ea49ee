// Helpers for the tests that work on a real directory: a temporary folder
// removed at the end, and whole-file reads and writes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace crediario::apoio {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary directory, removed with all it
// holds when the object goes away.
struct pasta_temporaria {
  explicit pasta_temporaria(const std::string& prefixo = "crediario") {
    std::string modelo = (fs::temp_directory_path() / (prefixo + "_XXXXXX")).string();
    caminho = ::mkdtemp(modelo.data());
  }
  ~pasta_temporaria() {
    std::error_code ec;
    fs::remove_all(caminho, ec);
  }
  pasta_temporaria(const pasta_temporaria&) = delete;
  pasta_temporaria& operator=(const pasta_temporaria&) = delete;

  std::string operator/(const std::string& nome) const { return (caminho / nome).string(); }
  // The names in the folder (or in one of its subfolders).
  std::set<std::string> nomes(const std::string& sub = "") const {
    std::set<std::string> s;
    for (const auto& e : fs::directory_iterator(caminho / sub)) s.insert(e.path().filename());
    return s;
  }
  fs::path caminho;
};

inline std::string ler(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void gravar(const fs::path& p, const std::string& conteudo) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << conteudo;
}

}  // namespace crediario::apoio
