#include "driver/protecao.hpp"

#include <exception>
#include <new>
#include <string>

namespace crediario {

namespace {

constexpr const char* fim_do_relato = ": a execucao parou com estado 1\n";

// The line naming an exception; building it may itself lack memory.
void relatar(Ambiente& ambiente, const char* o_que) {
  try {
    ambiente.diagnostico(std::string("crediario: erro inesperado: ") + o_que + fim_do_relato);
  } catch (...) {
    ambiente.diagnostico("crediario: erro inesperado: a execucao parou com estado 1\n");
  }
}

}  // namespace

// A lack of memory is reported with literals alone: it needs none.
void relatar_excecao(Ambiente& ambiente) {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    ambiente.console("***ERRO***\nMemoria insuficiente!");
    ambiente.diagnostico("crediario: memoria insuficiente: a execucao parou com estado 1\n");
  } catch (const std::exception& e) {
    ambiente.console("***ERRO***\nErro inesperado!");
    relatar(ambiente, e.what());
  } catch (...) {
    ambiente.console("***ERRO***\nErro inesperado!");
    relatar(ambiente, "excecao desconhecida");
  }
}

int executar_protegido(Ambiente& ambiente, const std::function<int()>& corpo) {
  try {
    return corpo();
  } catch (...) {
    relatar_excecao(ambiente);
  }
  return 1;
}

}  // namespace crediario
