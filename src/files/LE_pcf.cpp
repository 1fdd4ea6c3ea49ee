/*
 * Reads the blocked-CPF file from its start, one text a pass, appending each to the list until the
 * file ends or a read fails.
 */
#include "files/LE_pcf.hpp"

namespace crediario {

void insert_pcf(lista_pcf& lista, std::string_view CPF) {
  lista.anexar(CPF);
}

std::optional<falha_leitura> encadear_pcf(Entrada& file_pcf, lista_pcf& head_pcf,
                                          std::vector<achado_de_leitura>* achados) {
  constexpr std::size_t maior_cpf = maior_texto(capacidade_cpf);
  Entrada& e = file_pcf;
  e.rebobinar();
  while (!e.fim()) {
    // Taken before the read moves the position, so that a note gives the line the entry starts on.
    const std::size_t inicio = e.posicao();
    auto cpf = ler_texto_mestre(e, maior_cpf, "CPF bloqueado");
    // The entries appended before the failure stay in the list.
    if (cpf.falha) return cpf.falha;
    if (achados != nullptr && !cpf.valor.empty() && cpf.valor.size() < maior_cpf) {
      achados->push_back(
          {e.linha_de(inicio),
           "CPF bloqueado " + citar(cpf.valor) + " tem " +
               quantos(cpf.valor.size(), "caractere", "caracteres") +
               ": o CPF de um cadastro com menos de 11 guarda seu fim de linha, entao "
               "nenhum e igual a este, e ele nao bloqueia ninguem (esperado: os 11 digitos "
               "do CPF)"});
    }
    // An entry with a note is appended all the same.
    insert_pcf(head_pcf, cpf.valor);
  }
  return std::nullopt;
}

}  // namespace crediario
