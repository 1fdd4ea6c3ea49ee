/*
 * Loads the blocked CPFs, appending one entry per line until the input ends.
 */
#include "files/LE_pcf.hpp"

namespace crediario {

void insert_pcf(lista_pcf& lista, std::string_view CPF) {
  lista.anexar(CPF);
}

std::optional<falha_leitura> encadear_pcf(Entrada& file_pcf, lista_pcf& head_pcf) {
  constexpr std::size_t maior_cpf = maior_texto(capacidade_cpf);
  Entrada& e = file_pcf;
  e.rebobinar();
  while (!e.fim()) {
    auto cpf = ler_texto_mestre(e, maior_cpf, "CPF bloqueado");
    // Entries appended before the bad line stay in the list.
    if (cpf.falha) return cpf.falha;
    insert_pcf(head_pcf, cpf.valor);
  }
  return std::nullopt;
}

}  // namespace crediario
