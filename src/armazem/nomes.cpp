/*
 * Judges names by their text alone, without looking at the disk, and derives sibling names by
 * appending a suffix.
 */
#include "armazem/nomes.hpp"

#include "records/arquivos.hpp"

namespace crediario {

bool nome_simples(std::string_view nome) {
  // The explicit length 2 keeps the NUL in the searched set; a plain literal would end before it.
  return !nome.empty() && nome != "." && nome != ".." &&
         nome.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

bool nome_de_fatura(std::string_view nome) {
  // Size is tested first: on a shorter name the subtraction would wrap and substr would throw.
  if (!nome_simples(nome) || nome.size() < sufixo_fatura.size() ||
      nome.substr(nome.size() - sufixo_fatura.size()) != sufixo_fatura) {
    return false;
  }
  for (std::string_view proprio : arquivos_da_execucao) {
    if (nome == proprio) return false;
  }
  return true;
}

bool nome_de_mestre(std::string_view nome) {
  return nome == arquivo_clientes || nome == arquivo_lojas;
}

bool nome_do_log(std::string_view nome) {
  return nome == arquivo_saida;
}

std::string temporario_de(std::string_view alvo) {
  std::string t(alvo);
  // Appended unconditionally, any directory part kept: "d/a.tmp" gives "d/a.tmp.tmp".
  t += sufixo_temporario;
  return t;
}

std::string afastado_de(std::string_view fatura) {
  std::string t(fatura);
  t += sufixo_afastado;
  return t;
}

}  // namespace crediario
