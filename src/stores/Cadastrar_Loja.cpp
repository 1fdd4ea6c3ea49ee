#include "stores/Cadastrar_Loja.hpp"

#include "records/campos.hpp"
#include "records/desfechos.hpp"

namespace crediario {

namespace {

using enum desfecho_loja;

// `nova` has no row: it is an answer of the search alone, and aplicar_cadastro_loja never looks up
// a message for it.
constexpr mensagem_do_desfecho<desfecho_loja> mensagens[] = {
    {fim_no_meio, msg_fim_no_meio_da_operacao},
    {ja_existente, "\nCadastro de loja nao realizado\nERRO**Loja Ja existente**\n"},
    {em_branco, "\nCadastro de loja nao realizado\nERRO**Loja em branco**\n"},
    {cadastrada, "\nCadastro de Loja Efetuado com Sucesso\n"},
};

}  // namespace

desfecho_loja buscar_loja(const registro_lojas& head_lojas, std::string_view CNPJ) {
  return head_lojas.contem(CNPJ) ? ja_existente : nova;
}

resultado_operacao aplicar_cadastro_loja(const pedido<lojas>& pedido,
                                         alcance_da_operacao& alcance) {
  registro_lojas& lojas_head = alcance.lojas_head;
  desfecho_loja d = cadastrada;
  if (pedido.leitura.cortado) {
    d = fim_no_meio;
  } else if (buscar_loja(lojas_head, pedido.dados.cnpj) == ja_existente) {
    d = ja_existente;
  } else if (so_espacos(pedido.dados.nome) && so_espacos(pedido.dados.cnpj)) {
    // A store of white space alone is written as blank lines, which the store
    // file's loader passes over when they end the file: it would be lost.
    d = em_branco;
  } else {
    lojas_head.anexar(pedido.dados);
  }
  return concluir(alcance.file_saida, mensagens, d, cadastrada);
}

}  // namespace crediario
