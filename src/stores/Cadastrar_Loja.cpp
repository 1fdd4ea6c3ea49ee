#include "stores/Cadastrar_Loja.hpp"

#include "records/campos.hpp"
#include "records/desfechos.hpp"

namespace crediario {

namespace {

using enum desfecho_loja;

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

pedido_cadastro_loja ler_cadastro_loja(leitor_bloco& bloco, std::span<const campo> campos) {
  return ler_pedido<lojas>(bloco, campos, ficha_loja);
}

resultado_operacao aplicar_cadastro_loja(const pedido_cadastro_loja& pedido, Saida& file_saida,
                                         registro_lojas& lojas_head) {
  const pedido_cadastro_loja& p = pedido;
  desfecho_loja d = cadastrada;
  if (p.leitura.cortado) {
    d = fim_no_meio;
  } else if (buscar_loja(lojas_head, p.dados.cnpj) == ja_existente) {
    d = ja_existente;
  } else if (so_espacos(p.dados.nome) && so_espacos(p.dados.cnpj)) {
    // A store of white space alone is written as blank lines, which the store
    // file's loader passes over when they end the file: it would be lost.
    d = em_branco;
  } else {
    lojas_head.anexar(p.dados);
  }
  return concluir(file_saida, mensagens, d, cadastrada);
}

resultado_operacao cadastrar_loja(leitor_bloco& bloco, std::span<const campo> campos,
                                  Saida& file_saida, registro_lojas& lojas_head) {
  return aplicar_cadastro_loja(ler_cadastro_loja(bloco, campos), file_saida, lojas_head);
}

}  // namespace crediario
