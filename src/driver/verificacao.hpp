// The check mode (crediario --check): reads the five input files with the
// run's own reading rules, changes nothing, and lists every place where those
// rules take the text differently from what its author most likely meant, as
// "arquivo:linha: mensagem" lines (line 0 stands for the file as a whole).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/ambiente.hpp"

namespace crediario {

struct achado {
  std::string arquivo;
  std::size_t linha;
  std::string mensagem;
};

// Every finding, the script's first, then the master files' in load order.
std::vector<achado> verificar_arquivos(Ambiente& ambiente);

// Writes the findings to the console; 0 when there is none, 1 otherwise.
int executar_verificacao(Ambiente& ambiente);

}  // namespace crediario
