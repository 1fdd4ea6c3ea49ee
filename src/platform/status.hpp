// Status of an operation on the environment (files, console): success, or the
// errno of the failing call together with the step that failed and the file
// it concerned. Rule refusals of the operations are not Status values: they
// are messages in the result log.
#pragma once

#include <cerrno>
#include <string>

namespace crediario {

enum class Etapa { nenhuma, abrir, ler, escrever, sincronizar, fechar, renomear, remover, travar };

struct [[nodiscard]] Status {
  int erro = 0;  // errno of the failing call; 0 when everything succeeded
  Etapa etapa = Etapa::nenhuma;
  std::string arquivo;  // the file the failure concerns, when there is one

  bool ok() const { return erro == 0; }
  static Status sucesso() { return {}; }
  static Status falha(Etapa etapa, int erro, std::string arquivo = {}) {
    return {erro != 0 ? erro : EIO, etapa, std::move(arquivo)};
  }
  // The same failure, naming `nome` when it names no file yet.
  Status sobre(const std::string& nome) && {
    if (!ok() && arquivo.empty()) arquivo = nome;
    return std::move(*this);
  }
};

}  // namespace crediario
