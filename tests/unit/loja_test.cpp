// "Cadastrar Loja": a store is new when no registered store has its CNPJ,
// compared as text; the name plays no part. Lines of 49 characters or more
// are cut by the store line rule.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "apoio/mundo.hpp"
#include "apoio/operacao.hpp"
#include "platform/entrada.hpp"
#include "platform/saida.hpp"
#include "records/estruturas.hpp"
#include "stores/Cadastrar_Loja.hpp"

namespace crediario {
namespace {

constexpr std::string_view msg_sucesso = "\nCadastro de Loja Efetuado com Sucesso\n";
constexpr std::string_view msg_repetida =
    "\nCadastro de loja nao realizado\nERRO**Loja Ja existente**\n";
constexpr std::string_view msg_em_branco =
    "\nCadastro de loja nao realizado\nERRO**Loja em branco**\n";

class CadastroDeLoja : public ::testing::Test {
 protected:
  // Runs one "Cadastrar Loja" block; returns its message. The script stays
  // alive: the registered store's fields are views into it.
  std::string cadastrar(const std::string& bloco) {
    scripts_.push_back(std::make_unique<Entrada>(bloco));
    Saida saida;
    execucao run{m_.amb(), *scripts_.back(), saida, clientes_, lojas_, pcf_};
    (void)apoio::executar_bloco("Cadastrar Loja", run);
    return saida.texto();
  }
  std::string resto() const {
    const Entrada& e = *scripts_.back();
    return std::string(e.texto().substr(e.posicao()));
  }
  std::vector<std::pair<std::string, std::string>> registradas() const {
    std::vector<std::pair<std::string, std::string>> v;
    for (const lojas& l : lojas_.itens()) v.emplace_back(l.nome, l.cnpj);
    return v;
  }

  apoio::mundo m_;
  std::vector<std::unique_ptr<Entrada>> scripts_;
  registro_clientes clientes_;
  registro_lojas lojas_;
  lista_pcf pcf_;
};

using Lojas = std::vector<std::pair<std::string, std::string>>;

TEST_F(CadastroDeLoja, PrimeiraLojaDeUmRegistroVazioECadastrada) {
  EXPECT_EQ(cadastrar("Loja Centro\n12.345.678/0001-00\n-Compra\n"), msg_sucesso);
  EXPECT_EQ(registradas(), (Lojas{{"Loja Centro", "12.345.678/0001-00"}}));
  EXPECT_EQ(resto(), "-Compra\n");
  EXPECT_EQ(buscar_loja(lojas_, "12.345.678/0001-00"), desfecho_loja::ja_existente);
  EXPECT_EQ(buscar_loja(lojas_, "12345678000100"), desfecho_loja::nova);
}

TEST_F(CadastroDeLoja, SoOCnpjComoTextoDecideSeALojaENova) {
  lojas_.anexar(lojas{"Loja Carregada", "12345678000100"});
  struct caso {
    const char* nome;
    const char* cnpj;
    std::string_view mensagem;
  };
  const std::vector<caso> casos = {
      {"Outro Nome", "12345678000100", msg_repetida},  // loaded from the store file
      {"Loja Carregada", "98765432000199", msg_sucesso},
      {"Loja Nova", "98765432000199", msg_repetida},  // registered just before
      {"Loja Carregada", "12.345.678/0001-00", msg_sucesso},
      {"Loja Carregada", "12345678000100 ", msg_sucesso},
      {"Loja Carregada", " 12345678000100", msg_sucesso},
      {"Loja Letras", "ABC123", msg_sucesso},
      {"Loja Letras", "abc123", msg_sucesso},
      {"Loja Letras", "abc123", msg_repetida},
      // Blank lines alone at the end of the store file are passed over.
      {"", "", msg_em_branco},
      {" ", "\t", msg_em_branco},
      {"Sem CNPJ", "", msg_sucesso},
      {"", "", msg_repetida},
  };
  for (const caso& c : casos) {
    EXPECT_EQ(cadastrar(std::string(c.nome) + "\n" + c.cnpj + "\n"), c.mensagem)
        << c.nome << " / " << c.cnpj;
  }
  EXPECT_EQ(registradas(), (Lojas{
                               {"Loja Carregada", "12345678000100"},
                               {"Loja Carregada", "98765432000199"},
                               {"Loja Carregada", "12.345.678/0001-00"},
                               {"Loja Carregada", "12345678000100 "},
                               {"Loja Carregada", " 12345678000100"},
                               {"Loja Letras", "ABC123"},
                               {"Loja Letras", "abc123"},
                               {"Sem CNPJ", ""},
                           }));
}

TEST_F(CadastroDeLoja, LinhasLongasGuardamQuarentaEOitoCaracteresEDeixamOResto) {
  const std::string n48(48, 'N');
  const std::string c48(48, 'C');
  struct caso {
    std::string bloco;
    std::string nome;
    std::string cnpj;
    std::string resto;
  };
  const std::vector<caso> casos = {
      {n48 + "\n" + c48 + "\n", n48, c48, ""},
      // The 49th character is lost and the line feed is read as the CNPJ.
      {n48 + "X\n" + "11\n", n48, "", "11\n"},
      {n48 + "XYZ\n" + "11\n", n48, "YZ", "11\n"},
      {"Loja\n" + c48 + "-9\n", "Loja", c48, "9\n"},
  };
  for (const caso& c : casos) {
    lojas_ = registro_lojas{};
    EXPECT_EQ(cadastrar(c.bloco), msg_sucesso) << c.bloco;
    EXPECT_EQ(registradas(), (Lojas{{c.nome, c.cnpj}})) << c.bloco;
    EXPECT_EQ(resto(), c.resto) << c.bloco;
  }
}

}  // namespace
}  // namespace crediario
