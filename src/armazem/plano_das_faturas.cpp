#include "armazem/plano_das_faturas.hpp"

#include "armazem/basico.hpp"
#include "armazem/nomes.hpp"

namespace crediario {

decisao_da_carga decidir_na_carga(const vista_da_listagem& v) {
  if (!v.vista) return decisao_da_carga::criar;
  if (v.tipo == tipo_arquivo::regular) {
    return v.propria ? decisao_da_carga::recusar : decisao_da_carga::testar;
  }
  return v.tipo == tipo_arquivo::desconhecido ? decisao_da_carga::testar
                                              : decisao_da_carga::recusar;
}

int erro_da_carga(const vista_da_listagem& v) {
  // A hard link to one of the run's files: writing it would write that file.
  return v.tipo == tipo_arquivo::regular ? erros::ocupado : erro_do_tipo(v.tipo);
}

std::optional<acao_do_passe> acao_para(const estado_da_fatura& e) {
  if (e.a_criar) return acao_do_passe::criar;
  if (e.esvaziar) return e.afastado ? acao_do_passe::cortar : acao_do_passe::mover;
  if (e.com_faturas) return acao_do_passe::anexar;
  return std::nullopt;
}

std::size_t registros_de(const mudanca_de_fatura& m) {
  const std::size_t escrita = m.bytes > 0 ? 1 : 0;
  switch (m.acao) {
    case acao_do_passe::criar:
      return m.registrada || escrita != 0 ? 1 + escrita : 0;
    case acao_do_passe::mover:
      return 2 + escrita;
    case acao_do_passe::anexar:
    case acao_do_passe::cortar:
      return escrita;
  }
  return 0;
}

registro_diario registro_de(const mudanca_de_fatura& m, std::size_t j, const std::string& nome,
                            const std::string& conteudo) {
  if (m.bytes > 0 && j + 1 == registros_de(m)) {
    return {registro_diario::tipo::fatura, m.acao == acao_do_passe::anexar ? m.tamanho : 0, nome,
            conteudo};
  }
  if (m.acao == acao_do_passe::mover && j == 0) {
    return {registro_diario::tipo::afastado, m.tamanho, nome, afastado_de(nome)};
  }
  return {registro_diario::tipo::criado, 0, nome, {}};
}

}  // namespace crediario
