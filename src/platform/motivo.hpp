// Why a call failed, in the program's Portuguese: the words every message
// for people uses for an errno value, in the run and in the check alike.
// The stage of the failing call picks the words where the same errno means
// different things (EFBIG on a read is the program's own size limit, on a
// write the file-size limit of the process).
#pragma once

#include <string>

#include "platform/status.hpp"

namespace crediario {

// "nao existe", "sem permissao", ...; an errno without words of its own is
// "erro N".
std::string motivo_do_erro(int erro, Etapa etapa = Etapa::nenhuma);

}  // namespace crediario
