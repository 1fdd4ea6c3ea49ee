// What the process sets up before it opens any file.
#pragma once

#include "platform/chamadas.hpp"

namespace crediario {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no file of the run is ever given one of those numbers (with the
// standard output closed, the result log would otherwise receive the
// console), and ignores SIGPIPE, so that a console whose reader has gone is a
// write that fails, not the end of the run. False when a closed descriptor
// cannot be given /dev/null: nothing may be opened then.
bool preparar_processo(Chamadas& chamadas = chamadas_do_sistema());

}  // namespace crediario
