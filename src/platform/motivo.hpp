// Why a call failed, in the program's Portuguese: the words every message
// for people uses for an errno value, in the run and in the check alike.
#pragma once

#include <string>

namespace crediario {

// "nao existe", "sem permissao", ...; an errno without words of its own is
// "erro N".
std::string motivo_do_erro(int erro);

}  // namespace crediario
