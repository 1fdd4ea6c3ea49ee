// Money is finite: an amount that reads as infinite or not a number, or that
// a float cannot hold (1e39), is refused in every amount field of every
// operation and of the client master file, in the run and in the check; no
// file and no summary ever holds "inf" or "nan". Amounts beyond what a store
// card carries are a finding of the check, and the run takes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "apoio/mundo.hpp"
#include "driver/operacao.hpp"
#include "driver/verificacao.hpp"

namespace crediario {
namespace {

using apoio::mundo;

const std::string ana_no_mestre =
    "Ana\n12345678909\n14/2/1985\n4200.00\nRua A\n11 3256\nana@x\n900.00\n10\n3872165093\n"
    "10/1/2009\n10/1/2011\n";

// The master file with Ana's income or expenses replaced.
std::string mestre_com(int linha, const std::string& valor) {
  std::vector<std::string> linhas;
  std::string l;
  for (char c : ana_no_mestre) {
    if (c == '\n') {
      linhas.push_back(l);
      l.clear();
    } else {
      l += c;
    }
  }
  linhas[static_cast<std::size_t>(linha)] = valor;
  std::string r;
  for (const std::string& x : linhas) r += x + "\n";
  return r;
}

void preparar(mundo& m, const std::string& operacoes, const std::string& mestre = ana_no_mestre) {
  m.criar("arquivo_entrada.txt", "*05/03/2009\n" + operacoes + "^\n");
  m.criar("arquivo_lojas.txt", "Magazine\n12.345.678/0001-90\n");
  m.criar("arquivo_ex_clientes.txt", "");
  m.criar("arquivo_pcf.txt", "");
  m.criar("arquivo_clientes.txt", mestre);
}

std::string minusculas(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Where "inf" or "nan" stands as a word (as printf writes them) in a file the
// run wrote, the console or the summary.
std::string onde_ha_nao_finito(mundo& m, const std::set<std::string>& da_pessoa = {}) {
  static const std::regex palavra("(^|[^a-z])(inf|infinity|nan)($|[^a-z])");
  std::string onde;
  auto olhar = [&](const std::string& nome, const std::string& texto) {
    if (std::regex_search(minusculas(texto), palavra)) onde += " " + nome;
  };
  for (const auto& [nome, conteudo] : m.arquivos()) {
    if (nome != "arquivo_entrada.txt" && da_pessoa.count(nome) == 0) olhar(nome, conteudo);
  }
  olhar("console", m.console());
  // The summary is JSON: its keys hold no such word.
  olhar("resumo", m.diagnostico().substr(m.diagnostico().rfind('{')));
  return onde;
}

std::vector<std::string> achados(mundo& m) {
  std::vector<std::string> r;
  for (const achado& a : verificar_arquivos(m.amb(), {})) r.push_back(linha_de_achado(a));
  return r;
}

bool algum_contem(const std::vector<std::string>& linhas, const std::string& texto) {
  return std::any_of(linhas.begin(), linhas.end(),
                     [&](const std::string& l) { return l.find(texto) != std::string::npos; });
}

const std::string nao_finito = "nao e um valor finito (o registro guarda no maximo 3.4e38)";
const std::string implausivel = "acima de 1000000.00, mais do que um cartao de loja movimenta";

struct campo_de_valor {
  const char* nome;
  std::string (*operacao)(const std::string& valor);
  const char* recusa;  // the operation's refusal as the result log has it
};

const std::vector<campo_de_valor> campos = {
    {"Cadastrar Cliente: renda mensal",
     [](const std::string& v) {
       return "-Cadastrar Cliente\nBia\n98765432100\n10/04/1980\n" + v +
              "\nRua\nfone\nmail\n300\n5\n";
     },
     "\nCadastro nao realizado\nERRO***Dados invalidos*\n"},
    {"Cadastrar Cliente: despesas",
     [](const std::string& v) {
       return "-Cadastrar Cliente\nBia\n98765432100\n10/04/1980\n9000\nRua\nfone\nmail\n" + v +
              "\n5\n";
     },
     "\nCadastro nao realizado\nERRO***Dados invalidos*\n"},
    {"Atualizar Cadastro: renda mensal",
     [](const std::string& v) {
       return "-Atualizar Cadastro\n12345678909\nRua\nfone\nmail\n" + v + "\n5\n";
     },
     "ERRO***Dados invalidos"},
    {"Compra: valor da parcela",
     [](const std::string& v) {
       return "-Compra\n12345678909\n12.345.678/0001-90\n3\n" + v + "\n";
     },
     "\nCompra nao realizada.\nERRO***Dados invalidos\n"},
};

struct valor {
  const char* texto;
  bool finito;
  bool plausivel;
};

const std::vector<valor> valores = {
    {"inf", false, false},
    {"-inf", false, false},
    {"nan", false, false},
    {"1e308", false, false},
    {"1e39", false, false},
    {"3.4e38", true, false},
    {"-0.00", true, true},
    {"0x1p3", true, true},
    // Around one million, where a float holds the amounts up to 1000000.03
    // as one million itself.
    {"1000000.00", true, true},
    {"1000000.01", true, false},
    {"1000000.04", true, false},
    {"-1000000.04", true, false},
};

TEST(DinheiroFinito, EmCadaCampoDeValorDeCadaOperacao) {
  for (const campo_de_valor& c : campos) {
    for (const valor& v : valores) {
      const std::string quem = std::string(c.nome) + " = " + v.texto;
      mundo m;
      preparar(m, c.operacao(v.texto));
      const std::vector<std::string> vistos = achados(m);
      EXPECT_EQ(algum_contem(vistos, nao_finito), !v.finito) << quem;
      EXPECT_EQ(algum_contem(vistos, implausivel), v.finito && !v.plausivel) << quem;

      m.nova_execucao();
      EXPECT_EQ(open_arquivos(m.amb(), {}, formato_resumo::json), 0) << quem;
      const bool recusada = m.conteudo("arquivo_saida.txt").find(c.recusa) != std::string::npos;
      // Refused exactly when the amount is not finite.
      EXPECT_EQ(recusada, !v.finito) << quem << ":\n" << m.conteudo("arquivo_saida.txt");
      if (!v.finito) {
        EXPECT_NE(m.diagnostico().find(nao_finito), std::string::npos) << quem;
      }
      EXPECT_EQ(onde_ha_nao_finito(m), "") << quem;
    }
  }
}

// A master file whose income or expenses is not finite is refused at that
// line, by the run (nothing changes) and by the check.
TEST(DinheiroFinito, NoArquivoDeClientes) {
  struct campo_mestre {
    const char* nome;
    int linha;  // 0-based
  };
  for (const campo_mestre& c : {campo_mestre{"renda mensal", 3}, campo_mestre{"despesas", 7}}) {
    for (const valor& v : valores) {
      const std::string quem = std::string(c.nome) + " = " + v.texto;
      mundo m;
      preparar(m, "", mestre_com(c.linha, v.texto));
      const std::vector<std::string> vistos = achados(m);
      std::string achado = "arquivo_clientes.txt:" + std::to_string(c.linha + 1) + ": ";
      achado += c.nome;
      achado += ": ";
      achado += v.texto;
      achado += ", ";
      EXPECT_EQ(algum_contem(vistos, achado + nao_finito), !v.finito) << quem;
      EXPECT_EQ(algum_contem(vistos, achado + implausivel), v.finito && !v.plausivel) << quem;

      m.nova_execucao();
      const auto antes = m.arquivos();
      const int estado = open_arquivos(m.amb(), {}, formato_resumo::json);
      if (!v.finito) {
        EXPECT_EQ(estado, 1) << quem;
        EXPECT_NE(m.console().find("Arquivo de clientes invalido na linha " +
                                   std::to_string(c.linha + 1)),
                  std::string::npos)
            << quem << ": " << m.console();
        EXPECT_EQ(m.arquivos(), antes) << quem << ": not as BEFORE";
        // The file stays as its author wrote it, and nothing else holds it.
        EXPECT_EQ(onde_ha_nao_finito(m, {"arquivo_clientes.txt"}), "") << quem;
      } else {
        EXPECT_EQ(estado, 0) << quem;
        EXPECT_EQ(onde_ha_nao_finito(m), "") << quem;
      }
    }
  }
}

// Each amount is finite, their sum in a month is not: the purchase that
// would make it infinite is refused before anything changes. (The limit
// test passes a purchase with as many installments as the client has months
// to pay, or more.)
TEST(DinheiroFinito, UmaSomaDoMesQueNaoSeriaFinitaRecusaACompra) {
  mundo m;
  const std::string compra = "-Compra\n12345678909\n12.345.678/0001-90\n3\n3.4e38\n";
  preparar(m, compra + compra);
  EXPECT_EQ(open_arquivos(m.amb(), {}, formato_resumo::json), 0);
  const std::string log = m.conteudo("arquivo_saida.txt");
  const std::string recusa = "\nCompra nao realizada.\nERRO***Dados invalidos\n";
  // The first is made (it writes nothing), the second refused.
  EXPECT_NE(log.find(recusa), std::string::npos) << log;
  EXPECT_EQ(log.find("\nCompra", log.find(recusa) + 1), std::string::npos) << log;
  EXPECT_NE(m.diagnostico().find("\"Compra\":{\"aceitas\":1,\"recusadas\":1}"), std::string::npos)
      << m.diagnostico();
  EXPECT_EQ(onde_ha_nao_finito(m), "");
}

// A count of installments below one adds to no month: such a purchase is
// made (and writes nothing) whatever the months it does not touch hold.
TEST(DinheiroFinito, CompraSemParcelasNaoOlhaOsMesesQueNaoToca) {
  mundo m;
  const std::string compra = "-Compra\n12345678909\n12.345.678/0001-90\n3\n3.4e38\n";
  const std::string sem_parcelas = "-Compra\n12345678909\n12.345.678/0001-90\n-1\n3.4e38\n";
  preparar(m, compra + sem_parcelas);
  EXPECT_EQ(open_arquivos(m.amb(), {}, formato_resumo::json), 0);
  const std::string log = m.conteudo("arquivo_saida.txt");
  EXPECT_EQ(log.find("Compra nao realizada"), std::string::npos) << log;
  EXPECT_NE(m.diagnostico().find("\"Compra\":{\"aceitas\":2,\"recusadas\":0}"), std::string::npos)
      << m.diagnostico();
}

}  // namespace
}  // namespace crediario
