// Helpers for the tests that work on a real directory: a temporary folder
// removed at the end, whole-file reads and writes, and a directory's whole
// content (an image) to compare states of a working directory.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace crediario::apoio {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary directory, removed with all it
// holds when the object goes away.
struct pasta_temporaria {
  explicit pasta_temporaria(const std::string& prefixo = "crediario",
                            const fs::path& base = fs::temp_directory_path()) {
    std::string modelo = (base / (prefixo + "_XXXXXX")).string();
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

// A fresh folder that is the process's working directory while the object
// lives (a run works in its working directory, by plain names); the
// directory before is entered again however the test ends, before the
// folder is removed.
struct pasta_atual : pasta_temporaria {
  explicit pasta_atual(const std::string& prefixo = "crediario")
      : pasta_temporaria(prefixo), antes(fs::current_path()) {
    fs::current_path(caminho);
  }
  ~pasta_atual() {
    std::error_code ec;
    fs::current_path(antes, ec);
  }
  fs::path antes;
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

// Every entry below a folder by its relative path: a file's bytes, a
// directory as "<diretorio>", a link as "<link> " and its target.
using imagem = std::map<std::string, std::string>;

inline imagem retratar(const fs::path& dir) {
  imagem m;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string nome = fs::relative(it->path(), dir).string();
    if (it->is_symlink()) {
      m[nome] = "<link> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      m[nome] = "<diretorio>";
    } else {
      m[nome] = ler(it->path());
    }
  }
  return m;
}

// As retratar, looking at every entry as it is: each named by its own path
// below `dir` (a link by its name, never by where it leads: fs::relative
// would resolve it), and a file that is neither regular, a directory nor a
// link as "<outro>", never opened (opening a FIFO could wait forever).
inline imagem retratar_como_esta(const fs::path& dir) {
  imagem m;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string nome = it->path().lexically_relative(dir).string();
    if (it->is_symlink()) {
      m[nome] = "<link> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      m[nome] = "<diretorio>";
    } else if (it->is_regular_file()) {
      m[nome] = ler(it->path());
    } else {
      m[nome] = "<outro>";
    }
  }
  return m;
}

// Makes `dir` hold exactly `img` (files and directories).
inline void recriar(const fs::path& dir, const imagem& img) {
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
  for (const auto& [nome, conteudo] : img) {
    if (conteudo == "<diretorio>") {
      fs::create_directories(dir / nome);
    } else if (conteudo.rfind("<link> ", 0) == 0) {
      fs::create_symlink(conteudo.substr(7), dir / nome);
    } else {
      gravar(dir / nome, conteudo);
    }
  }
}

// What differs between two images, for a failure message: at most a few
// names, each with how it differs.
inline std::string diferencas(const imagem& esperado, const imagem& real) {
  std::string d;
  int n = 0;
  auto nota = [&](const std::string& texto) {
    if (++n <= 8) d += "\n  " + texto;
  };
  for (const auto& [nome, c] : esperado) {
    auto it = real.find(nome);
    if (it == real.end()) {
      nota(nome + ": missing");
    } else if (it->second != c) {
      nota(nome + ": " + std::to_string(it->second.size()) + " bytes, expected " +
           std::to_string(c.size()));
    }
  }
  for (const auto& [nome, c] : real) {
    if (esperado.count(nome) == 0)
      nota(nome + ": not expected (" + std::to_string(c.size()) + " bytes)");
  }
  if (n > 8) d += "\n  ... " + std::to_string(n - 8) + " more";
  return d;
}

}  // namespace crediario::apoio
