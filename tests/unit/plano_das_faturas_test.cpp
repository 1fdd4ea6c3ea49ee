// The statement files' decisions, as tables, without a file system: what the
// load makes of a name from the directory's listing, what a pass does to a
// file, and the journal records each change needs, in order.
#include "armazem/plano_das_faturas.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace crediario {
namespace {

using tipo = registro_diario::tipo;

TEST(PlanoDasFaturas, ACargaDecidePelaListagem) {
  struct caso {
    const char* nome;
    vista_da_listagem v;
    decisao_da_carga decisao;
    int erro;  // when refused
  };
  const std::vector<caso> casos = {
      {"missing", {tipo_arquivo::desconhecido, false, false}, decisao_da_carga::criar, 0},
      {"a regular file", {tipo_arquivo::regular, true, false}, decisao_da_carga::testar, 0},
      {"one of the run's own files",
       {tipo_arquivo::regular, true, true},
       decisao_da_carga::recusar,
       EBUSY},
      {"a kind the listing does not tell",
       {tipo_arquivo::desconhecido, true, false},
       decisao_da_carga::testar,
       0},
      {"a link", {tipo_arquivo::link, true, false}, decisao_da_carga::recusar, ELOOP},
      {"a directory", {tipo_arquivo::diretorio, true, false}, decisao_da_carga::recusar, EISDIR},
      {"a device or a FIFO", {tipo_arquivo::outro, true, false}, decisao_da_carga::recusar, EINVAL},
  };
  for (const caso& c : casos) {
    EXPECT_EQ(decidir_na_carga(c.v), c.decisao) << c.nome;
    if (c.decisao == decisao_da_carga::recusar) {
      EXPECT_EQ(erro_da_carga(c.v), c.erro) << c.nome;
    }
  }
}

TEST(PlanoDasFaturas, OQueOPasseFazACadaArquivo) {
  struct caso {
    const char* nome;
    estado_da_fatura e;
    std::optional<acao_do_passe> acao;
  };
  const std::vector<caso> casos = {
      {"missing, billed", {true, false, false, false, true}, acao_do_passe::criar},
      {"missing, registered", {true, true, false, true, false}, acao_do_passe::criar},
      {"there, emptied by a registration", {false, true, false, true, false}, acao_do_passe::mover},
      {"the run's own new file, emptied again",
       {false, true, true, true, true},
       acao_do_passe::cortar},
      {"there, billed", {false, false, false, false, true}, acao_do_passe::anexar},
      {"made by the load, never billed", {false, false, false, false, false}, std::nullopt},
  };
  for (const caso& c : casos) EXPECT_EQ(acao_para(c.e), c.acao) << c.nome;
}

TEST(PlanoDasFaturas, OsRegistrosDeCadaMudancaNaOrdem) {
  const std::string nome = "12345678909.txt";
  const std::string conteudo = "58:0123456789abcdef";
  struct caso {
    const char* nome;
    mudanca_de_fatura m;
    std::vector<registro_diario> registros;
  };
  const std::vector<caso> casos = {
      {"appended to",
       {acao_do_passe::anexar, false, 310, 58},
       {{tipo::fatura, 310, nome, conteudo}}},
      {"created with invoices",
       {acao_do_passe::criar, false, 0, 58},
       {{tipo::criado, 0, nome, {}}, {tipo::fatura, 0, nome, conteudo}}},
      {"created for a registration, no invoice",
       {acao_do_passe::criar, true, 0, 0},
       {{tipo::criado, 0, nome, {}}}},
      {"created empty by the load's turn (it may stay)", {acao_do_passe::criar, false, 0, 0}, {}},
      {"moved aside and written again",
       {acao_do_passe::mover, true, 740, 58},
       {{tipo::afastado, 740, nome, nome + ".anterior"},
        {tipo::criado, 0, nome, {}},
        {tipo::fatura, 0, nome, conteudo}}},
      {"moved aside, nothing to write",
       {acao_do_passe::mover, true, 740, 0},
       {{tipo::afastado, 740, nome, nome + ".anterior"}, {tipo::criado, 0, nome, {}}}},
      {"the run's own file cut and written",
       {acao_do_passe::cortar, true, 0, 58},
       {{tipo::fatura, 0, nome, conteudo}}},
  };
  for (const caso& c : casos) {
    ASSERT_EQ(registros_de(c.m), c.registros.size()) << c.nome;
    for (std::size_t j = 0; j < c.registros.size(); ++j) {
      const registro_diario r = registro_de(c.m, j, nome, conteudo);
      const registro_diario& e = c.registros[j];
      EXPECT_TRUE(r.t == e.t && r.tamanho == e.tamanho && r.nome == e.nome && r.outro == e.outro)
          << c.nome << ", record " << j << ": " << static_cast<char>(r.t) << " " << r.tamanho << " "
          << r.outro;
    }
  }
}

}  // namespace
}  // namespace crediario
