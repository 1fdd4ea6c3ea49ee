// Status of an operation on the environment (files, console): success, or the
// errno of the failing call together with the step that failed. Rule refusals
// of the operations are not Status values: they are messages in the result log.
#pragma once

#include <cerrno>

namespace crediario {

enum class Etapa { nenhuma, abrir, ler, escrever, sincronizar, fechar, renomear, remover };

struct [[nodiscard]] Status {
  int erro = 0;  // errno of the failing call; 0 when everything succeeded
  Etapa etapa = Etapa::nenhuma;

  bool ok() const { return erro == 0; }
  static Status sucesso() { return {}; }
  static Status falha(Etapa etapa, int erro) { return {erro != 0 ? erro : EIO, etapa}; }
};

}  // namespace crediario
