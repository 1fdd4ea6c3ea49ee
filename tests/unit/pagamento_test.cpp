// The billing pass: the invoice block and its result-log line, which clients
// a day bills and in what order, and what happens when a statement file
// cannot be had or fails when it is written. The invoices are kept in memory
// and written by the pass of the statement files: each billing here is
// followed by one, inside the run's transaction.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apoio/mensagens.hpp"
#include "apoio/mundo.hpp"
#include "credit/Pagamento.hpp"
#include "driver/operacao.hpp"
#include "platform/saida.hpp"
#include "records/estruturas.hpp"

namespace crediario {
namespace {

using namespace apoio::mensagens;

const std::string tracos(79, '-');

using apoio::mundo;

std::string fatura(std::string_view data, std::string_view valor) {
  return "\nFATURA MENSAL\n" + std::string(data) + "\n\nValor Do Mes:" + std::string(valor) +
         "\n\n\n\nTrivalto\n" + tracos + "\n";
}

class Pagamento : public ::testing::Test {
 protected:
  void SetUp() override { reiniciar(); }

  // A fresh world and registry for the next case of a table.
  void reiniciar() {
    clientes_ = registro_clientes{};
    m_ = std::make_unique<mundo>();
    comecar();
  }
  // The transaction, as a run starts it before its first day.
  void comecar() {
    ASSERT_TRUE(m_->amb().travar().ok());
    ASSERT_TRUE(m_->amb().iniciar_transacao().ok());
  }
  // Commits this run and starts the next one over the same files.
  void proxima_execucao() {
    bool confirmado = false;
    ASSERT_TRUE(m_->amb().confirmar(confirmado).ok());
    ASSERT_TRUE(confirmado);
    m_->nova_execucao();
    comecar();
  }

  id_cliente cliente(std::string_view nome, std::string_view cpf, int dia,
                     const std::vector<float>& meses) {
    clientes c;
    c.nome = nome;
    copiar_campo(c.cpf, cpf);
    c.dia_pagamento = dia;
    const id_cliente id = clientes_.anexar(std::move(c));
    for (float m : meses) clientes_[id].pagar_meses.anexar(m);
    clientes_.atualizar_cobranca(id);
    return id;
  }

  // One billing pass for the date dd/mm/yyyy, then the pass that writes the
  // statement files; returns what it wrote to the result log.
  std::string faturar(std::string_view data) {
    datas d;
    d.dia = std::stoi(std::string(data.substr(0, 2)));
    d.mes = std::stoi(std::string(data.substr(3, 2)));
    d.ano = std::stoi(std::string(data.substr(6, 4)));
    copiar_campo(d.data_toda, std::string(data) + "\n");
    Saida saida;
    verificar_data(d, clientes_, saida, m_->amb());
    const Status s = m_->amb().faturas().descarregar();
    EXPECT_TRUE(s.ok()) << data << ": " << std::strerror(s.erro);
    return saida.texto();
  }

  std::vector<float> meses(id_cliente id) const {
    std::vector<float> v;
    const agenda& a = clientes_[id].pagar_meses;
    for (std::size_t k = 0; k < a.tamanho(); ++k) v.push_back(a[k]);
    return v;
  }

  std::unique_ptr<mundo> m_;
  registro_clientes clientes_;
};

TEST_F(Pagamento, FaturaDoExemploAnexadaByteAByte) {
  const id_cliente id = cliente("Cliente Exemplo", "12345678901", 10, {440.00f, 420.23f});
  m_->criar("12345678901.txt", "invoices of earlier runs\n");

  EXPECT_EQ(faturar("10/03/2010"), "\nEmitir Fatura Mensal: Cliente Exemplo 12345678901\n");
  const std::string primeira = fatura("10/03/2010", "440.00");
  EXPECT_EQ(m_->conteudo("12345678901.txt"), "invoices of earlier runs\n" + primeira);
  EXPECT_EQ(meses(id), std::vector<float>{420.23f});

  EXPECT_EQ(faturar("10/04/2010"), "\nEmitir Fatura Mensal: Cliente Exemplo 12345678901\n");
  const std::string segunda = fatura("10/04/2010", "420.23");
  EXPECT_EQ(m_->conteudo("12345678901.txt"), "invoices of earlier runs\n" + primeira + segunda);
  EXPECT_TRUE(clientes_[id].pagar_meses.vazia());

  // Paid off: skipped until a new purchase.
  EXPECT_EQ(faturar("10/05/2010"), "");
  EXPECT_EQ(m_->conteudo("12345678901.txt"), "invoices of earlier runs\n" + primeira + segunda);
}

TEST_F(Pagamento, ClientesDoDiaCobradosNaOrdemDoRegistro) {
  cliente("Cliente C", "33333333333", 5, {10.00f});
  const id_cliente outro_dia = cliente("Cliente B", "11111111111", 6, {20.00f});
  cliente("Cliente Sem Divida", "22222222222", 5, {});
  cliente("Cliente A", "00000000000", 5, {30.00f, 31.00f});

  EXPECT_EQ(faturar("05/03/2010"),
            "\nEmitir Fatura Mensal: Cliente C 33333333333\n"
            "\nEmitir Fatura Mensal: Cliente A 00000000000\n");
  EXPECT_NE(m_->conteudo("33333333333.txt").find("Valor Do Mes:10.00\n"), std::string::npos);
  EXPECT_NE(m_->conteudo("00000000000.txt").find("Valor Do Mes:30.00\n"), std::string::npos);
  EXPECT_FALSE(m_->existe("11111111111.txt"));
  EXPECT_FALSE(m_->existe("22222222222.txt"));
  EXPECT_EQ(meses(outro_dia), std::vector<float>{20.00f});
}

TEST_F(Pagamento, SoODiaDoMesEComparado) {
  const id_cliente id = cliente("Cliente", "12345678901", 10, {1, 2, 3, 4, 5, 6});
  struct caso {
    const char* data;
    const char* valor;  // the invoice issued, or none
  };
  const std::vector<caso> casos = {
      {"10/03/2010", "1.00"}, {"11/03/2010", nullptr}, {"10/03/2010", "2.00"},
      {"10/12/1999", "3.00"}, {"01/10/2010", nullptr}, {"10/10/2010", "4.00"},
  };
  std::string esperado;
  for (const caso& c : casos) {
    const std::string log = faturar(c.data);
    if (c.valor == nullptr) {
      EXPECT_EQ(log, "") << c.data;
      continue;
    }
    EXPECT_EQ(log, "\nEmitir Fatura Mensal: Cliente 12345678901\n") << c.data;
    esperado += fatura(c.data, c.valor);
    EXPECT_EQ(m_->conteudo("12345678901.txt"), esperado) << c.data;
  }
  EXPECT_EQ(meses(id), (std::vector<float>{5, 6}));
}

// A statement file that cannot be had refuses its client's invoice: the
// installment stays owed, the file stays as it was, the reason goes to the
// standard error, and the pass goes on. The file keeps the fate the run
// found when it first met it: mended meanwhile, it is billed from the next
// run on.
TEST_F(Pagamento, FaturaQueNaoSePodeTerGuardaAParcelaEAPassagemSegue) {
  const std::string nome = "11111111111.txt";
  struct caso {
    const char* nome;
    std::function<void(mundo&)> estragar;
    // Undoes what criar() cannot; the file is then made again, "antes\n".
    std::function<void(mundo&)> consertar;
    int erro;
  };
  auto nada = [](mundo&) {};
  const std::vector<caso> casos = {
      {"sem permissao de escrita", [&](mundo& w) { w.fs().mudar_bits(mundo::caminho(nome), 0444); },
       [&](mundo& w) { w.fs().mudar_bits(mundo::caminho(nome), 0644); }, EACCES},
      {"link simbolico",
       [&](mundo& w) {
         w.criar("outro.txt", "do link\n");
         w.remover(nome);
         w.criar_link(nome, "outro.txt");
       },
       nada, ELOOP},
      {"diretorio",
       [&](mundo& w) {
         w.remover(nome);
         w.criar_diretorio(nome);
       },
       [&](mundo& w) {
         ASSERT_EQ(
             w.fs().renomear(mundo::caminho(nome).c_str(), mundo::caminho("pasta").c_str()).valor,
             0);
       },
       EISDIR},
      {"ausente numa pasta onde nao se cria",
       [&](mundo& w) {
         w.remover(nome);
         w.fs().mudar_bits(apoio::pasta_de_trabalho, 0555);
       },
       [](mundo& w) { w.fs().mudar_bits(apoio::pasta_de_trabalho, 0755); }, EACCES},
      {"link fisico a um arquivo da execucao",
       [&](mundo& w) {
         w.remover(nome);
         w.criar("arquivo_clientes.txt", "");
         std::string lido;
         ASSERT_TRUE(w.amb().ler_arquivo("arquivo_clientes.txt", lido).ok());
         w.fs().criar_link_fisico(mundo::caminho(nome), mundo::caminho("arquivo_clientes.txt"));
       },
       nada, EBUSY},
      {"o estado do nome falha", [&](mundo& w) { w.falhar(chamada::tipo::estado_link, nome, EIO); },
       [](mundo& w) { w.nao_falhar(); }, EIO},
  };
  const std::string recusada =
      "\nFatura Mensal nao emitida: Cliente Um 11111111111\nERRO***Arquivo de fatura nao foi "
      "aberto\n";
  for (const caso& c : casos) {
    reiniciar();
    const id_cliente falha = cliente("Cliente Um", "11111111111", 10, {50.00f, 60.00f});
    const id_cliente segue = cliente("Cliente Dois", "22222222222", 10, {70.00f});
    m_->criar(nome, "antes\n");
    m_->criar("22222222222.txt", "");
    c.estragar(*m_);
    // The directory but for the file that is billed and the journal: nothing
    // is written there, nor through a link to another file.
    auto o_resto = [&] {
      auto a = m_->arquivos();
      a.erase("22222222222.txt");
      a.erase("crediario.diario");
      return a;
    };
    const auto como_estava = o_resto();

    EXPECT_EQ(faturar("10/03/2010"),
              recusada + "\nEmitir Fatura Mensal: Cliente Dois 22222222222\n")
        << c.nome;
    EXPECT_EQ(o_resto(), como_estava) << c.nome;
    EXPECT_EQ(m_->diagnostico(),
              "crediario: " + nome + ": " + apoio::mensagens::motivo(c.erro) + "\n")
        << c.nome;
    EXPECT_EQ(meses(falha), (std::vector<float>{50.00f, 60.00f})) << c.nome;
    EXPECT_TRUE(clientes_[segue].pagar_meses.vazia()) << c.nome;
    EXPECT_EQ(m_->conteudo("22222222222.txt"), fatura("10/03/2010", "70.00")) << c.nome;

    // Mended, the file can be had again: not in this run, in the next.
    c.consertar(*m_);
    m_->criar(nome, "antes\n");
    EXPECT_EQ(faturar("10/04/2010"), recusada) << c.nome;
    EXPECT_EQ(m_->conteudo(nome), "antes\n") << c.nome;
    proxima_execucao();
    EXPECT_EQ(faturar("10/05/2010"), "\nEmitir Fatura Mensal: Cliente Um 11111111111\n") << c.nome;
    EXPECT_EQ(m_->conteudo(nome), "antes\n" + fatura("10/05/2010", "50.00")) << c.nome;
    EXPECT_EQ(meses(falha), std::vector<float>{60.00f}) << c.nome;
  }
}

TEST_F(Pagamento, ValoresComDuasCasasDecimais) {
  struct caso {
    float valor;
    const char* linha;
  };
  const std::vector<caso> casos = {
      {1500.50f, "Valor Do Mes:1500.50\n"},
      {99999.99f, "Valor Do Mes:99999.99\n"},
      {0.1f, "Valor Do Mes:0.10\n"},
      {-40.0f, "Valor Do Mes:-40.00\n"},
      {1234567.0f, "Valor Do Mes:1234567.00\n"},
  };
  for (const caso& c : casos) {
    reiniciar();
    cliente("Cliente", "12345678901", 10, {c.valor});
    ASSERT_NE(faturar("10/03/2010"), "") << c.linha;
    EXPECT_NE(m_->conteudo("12345678901.txt").find(c.linha), std::string::npos) << c.linha;
  }
}

// Whole runs: billing comes after the day's operations.
std::string registro_arquivo(std::string_view nome, std::string_view cpf, int dia) {
  return std::string(nome) + "\n" + std::string(cpf) +
         "\n10/4/1980\n2500.00\nRua Exemplo 100\n00000000\nnao informado\n300.00\n" +
         std::to_string(dia) + "\n1650963073\n5/3/2009\n5/3/2011\n";
}

// The master files of a run with one purchase and no other operation.
void preparar_execucao(mundo& amb, const std::string& clientes, const std::string& script) {
  amb.criar("arquivo_clientes.txt", clientes);
  amb.criar("arquivo_lojas.txt", "Loja Centro\n12345678000100\n");
  amb.criar("arquivo_pcf.txt", "");
  amb.criar("arquivo_ex_clientes.txt", "");
  amb.criar("arquivo_entrada.txt", script);
}

TEST(PagamentoNaExecucao, CompraNoDiaDeCobrancaECobradaNaMesmaNoiteAteQuitada) {
  mundo amb;
  amb.criar("arquivo_clientes.txt", registro_arquivo("Primeiro", "11111111111", 28) +
                                        registro_arquivo("Segundo", "22222222222", 10));
  amb.criar("arquivo_lojas.txt", "Loja Centro\n12345678000100\n");
  amb.criar("arquivo_pcf.txt", "");
  amb.criar("arquivo_ex_clientes.txt", "");
  const std::string compra = "-Compra\n22222222222\n12345678000100\n3\n50.00\n";
  const std::string excluir = "-Excluir Cliente\n22222222222\n";
  amb.criar("arquivo_entrada.txt", "*10/03/2010\n" + compra + "^\n*10/04/2010\n^\n*09/05/2010\n" +
                                       excluir + "^\n*10/05/2010\n^\n*10/06/2010\n" + excluir +
                                       "^\n");
  ASSERT_EQ(open_arquivos(amb.amb()), 0);

  const std::string emitir = "\nEmitir Fatura Mensal: Segundo 22222222222\n";
  const std::string fim = "\nFIM DO EXPEDIENTE\n";
  EXPECT_EQ(amb.conteudo("arquivo_saida.txt"),
            "\n10/03/2010\n\n" + fim + emitir + "\n10/04/2010\n\n" + fim + emitir +
                "\n09/05/2010\n\n\nExclusao nao realizada\nERRO***Cliente Possui Dividas "
                "Pendentes\n" +
                fim + "\n10/05/2010\n\n" + fim + emitir + "\n10/06/2010\n\n" +
                "\nExclusao realizada com Sucesso**\n" + fim + "\nFIM DE OPERACOES");
  std::string faturas;
  for (const char* data : {"10/03/2010", "10/04/2010", "10/05/2010"}) {
    faturas += fatura(data, "50.00");
  }
  EXPECT_EQ(amb.conteudo("22222222222.txt"), faturas);
  EXPECT_EQ(amb.conteudo("arquivo_clientes.txt"), registro_arquivo("Primeiro", "11111111111", 28));
}

// A statement file that could be had but fails once, when the pass writes
// it, issues no refusal: the run, whose result log already says the invoice
// was issued, cannot be made real and is undone, every file as it was but
// for the missing statement file that the load created empty.
TEST(PagamentoNaExecucao, FaturaQueFalhaNaPassagemDesfazAExecucao) {
  struct caso {
    const char* nome;
    chamada::tipo t;
    int erro;
  };
  const std::vector<caso> casos = {
      {"abrir", chamada::tipo::abrir, EIO},
      {"escrever sem espaco", chamada::tipo::escrever, ENOSPC},
      {"fechar", chamada::tipo::fechar, EIO},
  };
  for (const caso& c : casos) {
    mundo amb;
    preparar_execucao(amb,
                      registro_arquivo("Primeiro", "11111111111", 28) +
                          registro_arquivo("Segundo", "22222222222", 10),
                      "*10/03/2010\n-Compra\n22222222222\n12345678000100\n3\n50.00\n^\n");
    amb.criar("arquivo_saida.txt", "\nFIM DE OPERACOES");
    amb.criar("22222222222.txt", "antes\n");
    auto esperado = amb.arquivos();
    esperado["11111111111.txt"] = "";
    // The first such call on the file is the pass's; the undo's go through.
    amb.fs().falhar = [&c, vezes = 0](const chamada& ch) mutable {
      return ch.t == c.t && ch.caminho == "22222222222.txt" && vezes++ == 0 ? c.erro : 0;
    };
    EXPECT_EQ(open_arquivos(amb.amb()), 1) << c.nome;
    amb.nao_falhar();
    EXPECT_EQ(amb.console(),
              "\n10/03/2010\n\n FIM DO EXPEDIENTE\n\nFIM DE OPERACOES\n" + msg_desfeita)
        << c.nome;
    EXPECT_NE(amb.diagnostico().find(
                  "crediario: 22222222222.txt: " + apoio::mensagens::motivo(c.erro) + "\n"),
              std::string::npos)
        << c.nome << ": " << amb.diagnostico();
    EXPECT_EQ(amb.arquivos(), esperado) << c.nome;
  }
}

}  // namespace
}  // namespace crediario
