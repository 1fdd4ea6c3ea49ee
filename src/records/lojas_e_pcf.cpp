/*
 * Appends to a list and its key set together; a repeated key stays twice in the list, once in the
 * set.
 */
#include "records/lojas_e_pcf.hpp"

namespace crediario {

void registro_lojas::anexar(lojas loja) {
  itens_.push_back(loja);
  por_cnpj_.insert(loja.cnpj);
}

void lista_pcf::anexar(std::string_view cpf) {
  itens_.push_back(pcf{cpf});
  cpfs_.insert(cpf);
}

}  // namespace crediario
