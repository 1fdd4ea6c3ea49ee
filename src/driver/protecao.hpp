// What stands between main and an exception: none ever leaves the program.
#pragma once

#include <functional>

#include "armazem/ambiente.hpp"

namespace crediario {

// Runs `corpo` and returns its exit status. An exception leaving it (memory
// that cannot be had, or anything unexpected) ends the run with status 1: the
// console gets "***ERRO***" and "Memoria insuficiente!" (or "Erro
// inesperado!"), the standard error says what it was. By then the run has
// taken back what it still could on the way out (a result log it created is
// removed again, an unfinished save leaves the old file whole).
int executar_protegido(Ambiente& ambiente, const std::function<int()>& corpo);

// Reports the exception being handled, as executar_protegido does. REQUIRES:
// called from within a catch handler.
void relatar_excecao(Ambiente& ambiente);

}  // namespace crediario
