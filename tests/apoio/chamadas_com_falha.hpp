// The kernel's calls with one of them made to fail, for the tests that
// fail each call of a piece of work in turn on a real directory.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/chamadas.hpp"

namespace crediario::apoio {

// The kernel's calls, each recorded by its name while armed, with writes cut
// short to at most `maximo_escrita` bytes, and one chosen call made to fail.
// A failing close still closes the descriptor, as Linux does.
class chamadas_com_falha : public ChamadasRepassadas {
 public:
  chamadas_com_falha() : ChamadasRepassadas(chamadas_do_sistema()) {}

  bool armado = false;
  std::vector<std::string> feitas;
  std::optional<std::size_t> falhar_na;  // index into feitas
  int erro = EIO;
  std::size_t maximo_escrita = 600 * 1024;

  int abrir(const char* c, unsigned como, unsigned permissoes) override {
    return falha("abrir") ? -1 : ChamadasRepassadas::abrir(c, como, permissoes);
  }
  std::int64_t ler(int fd, void* destino, std::size_t n) override {
    return falha("ler") ? -1 : ChamadasRepassadas::ler(fd, destino, n);
  }
  std::int64_t escrever(int fd, const void* origem, std::size_t n) override {
    return falha("escrever")
               ? -1
               : ChamadasRepassadas::escrever(fd, origem, std::min(n, maximo_escrita));
  }
  int fechar(int fd) override {
    const bool f = falha("fechar");
    const int r = ChamadasRepassadas::fechar(fd);
    if (f) errno = erro;
    return f ? -1 : r;
  }
  int estado(int fd, info_arquivo& info) override {
    return falha("estado") ? -1 : ChamadasRepassadas::estado(fd, info);
  }
  int estado_caminho(const char* c, info_arquivo& info) override {
    return falha("estado_caminho") ? -1 : ChamadasRepassadas::estado_caminho(c, info);
  }
  int estado_link(const char* c, info_arquivo& info) override {
    return falha("estado_link") ? -1 : ChamadasRepassadas::estado_link(c, info);
  }
  int ler_link(const char* c, std::string& alvo) override {
    return falha("ler_link") ? -1 : ChamadasRepassadas::ler_link(c, alvo);
  }
  int acessar(const char* c, unsigned modo) override {
    return falha("acessar") ? -1 : ChamadasRepassadas::acessar(c, modo);
  }
  int truncar(int fd, std::int64_t t) override {
    return falha("truncar") ? -1 : ChamadasRepassadas::truncar(fd, t);
  }
  int mudar_permissoes(int fd, unsigned bits) override {
    return falha("mudar_permissoes") ? -1 : ChamadasRepassadas::mudar_permissoes(fd, bits);
  }
  int sincronizar(int fd) override {
    return falha("sincronizar") ? -1 : ChamadasRepassadas::sincronizar(fd);
  }
  int sincronizar_dados(int fd) override {
    return falha("sincronizar_dados") ? -1 : ChamadasRepassadas::sincronizar_dados(fd);
  }
  int sincronizar_sistema(int fd) override {
    return falha("sincronizar_sistema") ? -1 : ChamadasRepassadas::sincronizar_sistema(fd);
  }
  int renomear(const char* de, const char* para) override {
    return falha("renomear") ? -1 : ChamadasRepassadas::renomear(de, para);
  }
  int remover(const char* c) override {
    return falha("remover") ? -1 : ChamadasRepassadas::remover(c);
  }
  int ler_diretorio(int fd, const std::function<void(const entrada_diretorio&)>& v) override {
    return falha("ler_diretorio") ? -1 : ChamadasRepassadas::ler_diretorio(fd, v);
  }
  int travar(int fd, trava como) override {
    return falha("travar") ? -1 : ChamadasRepassadas::travar(fd, como);
  }

 protected:
  // Records the call `nome` while armed; true when it is the one to fail
  // (errno is then set).
  bool falha(const char* nome) {
    if (!armado) return false;
    feitas.emplace_back(nome);
    if (falhar_na && *falhar_na == feitas.size() - 1) {
      errno = erro;
      return true;
    }
    return false;
  }
};

}  // namespace crediario::apoio
