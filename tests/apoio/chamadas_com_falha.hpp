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

  Aberto abrir(const char* c, unsigned como, unsigned permissoes) override {
    return falha("abrir") ? Erro{erro} : ChamadasRepassadas::abrir(c, como, permissoes);
  }
  Movidos ler(int fd, void* destino, std::size_t n) override {
    return falha("ler") ? Erro{erro} : ChamadasRepassadas::ler(fd, destino, n);
  }
  Movidos escrever(int fd, const void* origem, std::size_t n) override {
    if (falha("escrever")) return Erro{erro};
    return ChamadasRepassadas::escrever(fd, origem, std::min(n, maximo_escrita));
  }
  Feito fechar(int fd) override {
    const bool f = falha("fechar");
    const Feito r = ChamadasRepassadas::fechar(fd);
    if (f) return Erro{erro};
    return r;
  }
  Feito estado(int fd, info_arquivo& info) override {
    return falha("estado") ? Erro{erro} : ChamadasRepassadas::estado(fd, info);
  }
  Feito estado_caminho(const char* c, info_arquivo& info) override {
    return falha("estado_caminho") ? Erro{erro} : ChamadasRepassadas::estado_caminho(c, info);
  }
  Feito estado_link(const char* c, info_arquivo& info) override {
    return falha("estado_link") ? Erro{erro} : ChamadasRepassadas::estado_link(c, info);
  }
  Feito ler_link(const char* c, std::string& alvo) override {
    return falha("ler_link") ? Erro{erro} : ChamadasRepassadas::ler_link(c, alvo);
  }
  Feito acessar(const char* c, unsigned modo) override {
    return falha("acessar") ? Erro{erro} : ChamadasRepassadas::acessar(c, modo);
  }
  Feito truncar(int fd, std::int64_t t) override {
    return falha("truncar") ? Erro{erro} : ChamadasRepassadas::truncar(fd, t);
  }
  Feito mudar_permissoes(int fd, unsigned bits) override {
    return falha("mudar_permissoes") ? Erro{erro} : ChamadasRepassadas::mudar_permissoes(fd, bits);
  }
  Feito sincronizar(int fd) override {
    return falha("sincronizar") ? Erro{erro} : ChamadasRepassadas::sincronizar(fd);
  }
  Feito sincronizar_dados(int fd) override {
    return falha("sincronizar_dados") ? Erro{erro} : ChamadasRepassadas::sincronizar_dados(fd);
  }
  Feito sincronizar_sistema(int fd) override {
    return falha("sincronizar_sistema") ? Erro{erro} : ChamadasRepassadas::sincronizar_sistema(fd);
  }
  Feito renomear(const char* de, const char* para) override {
    return falha("renomear") ? Erro{erro} : ChamadasRepassadas::renomear(de, para);
  }
  Feito remover(const char* c) override {
    return falha("remover") ? Erro{erro} : ChamadasRepassadas::remover(c);
  }
  Feito ler_diretorio(int fd, const std::function<void(const entrada_diretorio&)>& v) override {
    return falha("ler_diretorio") ? Erro{erro} : ChamadasRepassadas::ler_diretorio(fd, v);
  }
  Feito travar(int fd, trava como) override {
    return falha("travar") ? Erro{erro} : ChamadasRepassadas::travar(fd, como);
  }

 protected:
  // Records the call `nome` while armed; true when it is the one to fail
  // (with `erro`).
  bool falha(const char* nome) {
    if (!armado) return false;
    feitas.emplace_back(nome);
    return falhar_na && *falhar_na == feitas.size() - 1;
  }
};

}  // namespace crediario::apoio
