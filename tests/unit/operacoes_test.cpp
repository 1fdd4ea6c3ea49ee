// The dispatch table is the one declaration of each operation: a row's field
// lines drive both the run's reading and the check's, so that a capacity
// changed in a row changes what the run keeps and what the check finds.
#include "driver/operacoes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apoio/mundo.hpp"
#include "clients/Cadastrar_cliente.hpp"
#include "driver/leitura_roteiro.hpp"
#include "driver/operacao.hpp"

namespace crediario {
namespace {

const std::string bloco_de_cadastro =
    "Ana Lima\n12345678901\n10/04/1980\n2500.00\nRua Um 100\n1234567890123456789012345\n"
    "ana@exemplo\n300.00\n5\n";

// The phone the run stores from the block, read through `op`. The statement
// file it asks for is never written: no pass is made.
std::string telefone_cadastrado(const operacao& op) {
  apoio::mundo m;
  Entrada script{std::string(bloco_de_cadastro)};
  Saida log;
  registro_clientes clientes;
  registro_lojas lojas;
  lista_pcf pcf;
  execucao run{m.amb(), script, log, clientes, lojas, pcf};
  leitor_bloco bloco(script);
  op.executar(op, bloco, run, datas{5, 3, 2009, "05/03/2009\n"});
  EXPECT_EQ(log.texto(), "\nCadastro de Cliente feito com sucesso.\n");
  return clientes.primeiro() == nenhum_cliente ? "" : std::string(clientes[0].telefone);
}

// What the check finds in the block, read through `op`.
std::vector<std::string> achados_do_bloco(const operacao& op) {
  Entrada script("-" + std::string(op.palavra) + "\n" + bloco_de_cadastro);
  std::vector<std::string> achados;
  leitura_roteiro leitura(script, [&](tipo_achado, std::size_t linha, std::string mensagem) {
    achados.push_back(std::to_string(linha) + ": " + mensagem);
  });
  EXPECT_EQ(script.ler_char(), '-');
  const nome_de_operacao lido = ler_operacao(script);
  EXPECT_EQ(lido.op, achar_operacao(op.palavra));
  leitor_bloco bloco(script);
  op.ler(op, bloco);
  EXPECT_FALSE(bloco.cortado());
  leitura.bloco(op, 0, bloco);
  return achados;
}

TEST(Operacoes, UmaCapacidadeMudadaNaDeclaracaoMudaAExecucaoEAVerificacao) {
  const operacao* original = achar_operacao("Cadastrar Cliente");
  ASSERT_NE(original, nullptr);
  const std::size_t telefone = indice_de(linhas_cadastrar_cliente, cliente_telefone);
  ASSERT_EQ(original->campos[telefone].nome, "telefone");
  EXPECT_EQ(telefone_cadastrado(*original), "123456789012345678");
  EXPECT_EQ(achados_do_bloco(*original),
            (std::vector<std::string>{
                "7: telefone: 25 bytes, no maximo 18; o resto da linha e descartado"}));

  std::vector<campo> campos(original->campos.begin(), original->campos.end());
  campos[telefone].room = 30;
  operacao copia = *original;
  copia.campos = campos;
  EXPECT_EQ(telefone_cadastrado(copia), "1234567890123456789012345");
  EXPECT_EQ(achados_do_bloco(copia), std::vector<std::string>{});

  campos[telefone].room = 10;
  EXPECT_EQ(telefone_cadastrado(copia), "12345678");
  EXPECT_EQ(achados_do_bloco(copia),
            (std::vector<std::string>{
                "7: telefone: 25 bytes, no maximo 8; o resto da linha e descartado"}));
}

TEST(Operacoes, CadaPalavraChaveAchaSuaLinha) {
  for (const operacao& op : operacoes()) {
    EXPECT_EQ(achar_operacao(op.palavra), &op) << op.palavra;
    EXPECT_FALSE(op.campos.empty()) << op.palavra;
  }
  EXPECT_EQ(achar_operacao("Compra "), nullptr);
  EXPECT_EQ(achar_operacao("compra"), nullptr);
  Entrada nome("Compra\r\n12345678901\n");
  const nome_de_operacao lido = ler_operacao(nome);
  EXPECT_EQ(lido.nome, "Compra");
  EXPECT_EQ(lido.op, achar_operacao("Compra"));
  EXPECT_EQ(nome.texto().substr(nome.posicao()), "12345678901\n");
}

}  // namespace
}  // namespace crediario
