#include "stores/Cadastrar_Loja.hpp"

#include "records/campos.hpp"

namespace crediario {

int buscar_loja(const registro_lojas& head_lojas, std::string_view CNPJ) {
  return head_lojas.contem(CNPJ) ? 1 : 2;
}

void insert_lojas2(registro_lojas& lista, std::string_view NOME, std::string_view CNPJ) {
  lista.anexar(lojas{NOME, CNPJ});
}

void cadastrar_loja(Entrada& file_entrada, Saida& file_saida, registro_lojas& lojas_head) {
  leitor_bloco bloco(file_entrada);
  const std::string_view NOME = bloco.texto_loja();
  const std::string_view CNPJ = bloco.texto_loja();
  if (bloco.cortado()) {
    file_saida << msg_fim_no_meio_da_operacao;
    return;
  }
  if (buscar_loja(lojas_head, CNPJ) == 1) {
    file_saida << "\nCadastro de loja nao realizado\nERRO**Loja Ja existente**\n";
    return;
  }
  // A store of white space alone is written as blank lines, which the store
  // file's loader passes over when they end the file: it would be lost.
  if (so_espacos(NOME) && so_espacos(CNPJ)) {
    file_saida << "\nCadastro de loja nao realizado\nERRO**Loja em branco**\n";
    return;
  }
  insert_lojas2(lojas_head, NOME, CNPJ);
  file_saida << "\nCadastro de Loja Efetuado com Sucesso\n";
}

}  // namespace crediario
