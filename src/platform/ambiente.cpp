/*
 * Turns a failed Status into one whole line for diagnostico(); a successful one writes nothing.
 */
#include "platform/ambiente.hpp"

#include <cstring>

namespace crediario {

void Ambiente::relatar(const Status& s) {
  if (s.ok()) return;
  std::string linha = "crediario: ";
  if (!s.arquivo.empty()) {
    if (s.arquivo == ".") {
      // The working directory itself.
      linha += prefixo_.empty() ? std::string(".") : prefixo_.substr(0, prefixo_.size() - 1);
    } else {
      // With prefix "dados/", "x.txt" becomes "dados/x.txt"; an absolute path stays as it is.
      if (s.arquivo[0] != '/') linha += prefixo_;
      linha += s.arquivo;
    }
    linha += ": ";
  }
  linha += std::strerror(s.erro);
  linha += '\n';
  diagnostico(linha);
}

}  // namespace crediario
