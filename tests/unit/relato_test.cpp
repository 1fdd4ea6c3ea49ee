// What a run tells on the standard error about what it passes over in the
// script, as it happens, over the in-memory file system: each finding once,
// at the line that causes it, the console left to the system's own texts;
// and why a run that cannot begin (a master refused, a result log that is a
// link, a journal that cannot be read) stops, said there too.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "apoio/exemplo.hpp"
#include "apoio/mensagens.hpp"
#include "apoio/mundo.hpp"
#include "armazem/diario.hpp"
#include "driver/operacao.hpp"

namespace crediario {
namespace {

using namespace apoio::mensagens;

using apoio::mundo;

struct caso {
  const char* nome;
  std::string script;
  std::string diagnostico;
};

TEST(RelatoDaExecucao, CadaPassagemUmaVezNaSaidaDeErro) {
  const std::vector<caso> casos = {
      {"roteiro arrumado: nada", "*05/03/2009\n-Cadastrar Loja\nLoja\n111\n^\n", ""},
      {"nomes de operacao que a execucao pula",
       "*05/03/2009\n-compra\n12345678901\n111\n3\n150.00\n- Compra\n12345678901\n111\n3\n"
       "150.00\n^\n",
       "crediario: arquivo_entrada.txt:2: operacao desconhecida \"compra\": difere de \"Compra\" "
       "nas maiusculas/minusculas; o bloco e pulado\n"
       "crediario: arquivo_entrada.txt:7: operacao desconhecida \" Compra\": difere de \"Compra\" "
       "nos brancos; o bloco e pulado\n"},
      // The run goes on where its reading stands: the swallowed block's
      // lines are not said again, but the dash of its phone is read as an
      // operation mark, and that unknown operation, which the summary
      // counts, is said; the next operation that begins a line is said.
      {"bloco curto que engole o seguinte",
       "*05/03/2009\n-Cadastrar Cliente\nAna Lima\n12345678901\n10/04/1980\n2500.00\nRua Um\n"
       "ana@exemplo\n300.00\n5\n-Cadastrar Cliente\nBruno Reis\n98765432100\n11/05/1979\n3000.00\n"
       "Rua Dois\n1111-2222\nbruno@exemplo\n200.00\n6\n-compra\n^\n",
       "crediario: arquivo_entrada.txt:2: Cadastrar Cliente: falta uma linha no bloco (o bloco tem "
       "8 linhas de campo e Cadastrar Cliente le 9): dia de pagamento le a linha 11, "
       "\"-Cadastrar Cliente\", que comeca a operacao seguinte: a operacao e recusada (Dados "
       "invalidos) e a operacao seguinte nao e feita\n"
       "crediario: arquivo_entrada.txt:17: o \"-\" de \"1111-2222\", no meio de uma linha, e lido "
       "como marca de operacao: \"2222\" e mais uma operacao desconhecida\n"
       "crediario: arquivo_entrada.txt:21: operacao desconhecida \"compra\": difere de \"Compra\" "
       "nas maiusculas/minusculas; o bloco e pulado\n"},
      {"falta o fim do dia: dois dias viram um",
       "*05/03/2009\n-Cadastrar Loja\nLoja\n111\n*06/03/2009\n^\n",
       "crediario: arquivo_entrada.txt:5: marca de dia \"*06/03/2009\" dentro do dia 05/03/2009: "
       "falta o ^ de fim de dia antes dela; a data e pulada e as operacoes seguintes ficam no dia "
       "05/03/2009\n"},
      // A byte-order mark is said as what it is; the day after it runs.
      {"marca de ordem de bytes", "\xef\xbb\xbf*05/03/2009\n-Cadastrar Loja\nLoja\n111\n^\n",
       "crediario: arquivo_entrada.txt:1: marca de ordem de bytes (BOM) UTF-8 no inicio do "
       "arquivo: a leitura pula seus 3 bytes e segue com o que vem depois\n"},
      // The text passed over is quoted up to the mark that ends it.
      {"texto antes da marca na mesma linha", "nota *05/03/2009\n^\n",
       "crediario: arquivo_entrada.txt:1: texto fora de bloco: \"nota \", esperado um dia "
       "(*dd/mm/aaaa); o texto e pulado\n"},
      {"texto entre os dias e o roteiro que termina num dia", "nota\n*05/03/2009\n",
       "crediario: arquivo_entrada.txt:1: texto fora de bloco: \"nota\", esperado um dia "
       "(*dd/mm/aaaa); o texto e pulado\n"
       "crediario: arquivo_entrada.txt:3: o roteiro termina dentro do dia 05/03/2009: falta o ^ "
       "de fim de dia (o dia e encerrado assim mesmo)\n"},
      // Said once: not again as the end of the script inside the day.
      {"o roteiro termina num bloco", "*05/03/2009\n-Compra\n12345678901\n",
       "crediario: arquivo_entrada.txt:2: Compra: o roteiro termina dentro do bloco, sem CNPJ, "
       "numero de parcelas e valor da parcela: a operacao nao e feita\n"},
      // The rest of the misread block is not said again.
      {"valores e datas", "*05/03/2009\n-Compra\n12345678901\n111\n1.5\n150\n^\n*04/03/2009\n^\n",
       "crediario: arquivo_entrada.txt:5: numero de parcelas: \"1.5\", esperado um numero "
       "inteiro: e lido 1 e o resto \".5\" e lido como valor da parcela\n"
       "crediario: arquivo_entrada.txt:8: data do dia: 04/03/2009 vem antes do dia anterior do "
       "roteiro (linha 1)\n"},
  };
  for (const caso& c : casos) {
    mundo m;
    m.preparar_execucao(c.script);
    EXPECT_EQ(open_arquivos(m.amb()), 0) << c.nome;
    EXPECT_EQ(m.diagnostico(), c.diagnostico) << c.nome;
    EXPECT_EQ(m.console().find("crediario:"), std::string::npos) << c.nome;
  }
}

TEST(RelatoDaExecucao, ArquivosComOPrefixoDoDiretorio) {
  mundo m;
  m.preparar_execucao("*05/03/2009\n-compra\n^\n");
  EXPECT_EQ(open_arquivos(m.amb(), "../dados/"), 0);
  EXPECT_EQ(m.diagnostico(),
            "crediario: ../dados/arquivo_entrada.txt:2: operacao desconhecida \"compra\": difere "
            "de \"Compra\" nas maiusculas/minusculas; o bloco e pulado\n");
}

// The console keeps the system's message; the standard error says why.
TEST(RelatoDaExecucao, MestreRecusadoDizOCampoNaSaidaDeErro) {
  mundo m;
  m.preparar_execucao("*05/03/2009\n^\n");
  m.criar("arquivo_clientes.txt",
          "Ana\n12345678901\n1/1/1980\n2000.00\nRua\nana.lima@exemplo.com.br.x\n0.00\n5\n"
          "1234567890\n1/1/2009\n1/1/2011\n");
  EXPECT_EQ(open_arquivos(m.amb(), "d/"), 1);
  EXPECT_EQ(m.console(), "***ERRO***\nArquivo de clientes invalido na linha 6");
  EXPECT_EQ(m.diagnostico(),
            "crediario: d/arquivo_clientes.txt:6: telefone: 25 bytes, no maximo 18 (falta uma "
            "linha acima?); o arquivo e recusado e a execucao nao comeca\n");
}

// What the run will not take as it stands stops it before anything changes:
// the console has the system's message, the standard error says why.
TEST(RelatoDaExecucao, RecusaAntesDeComecarDizPorQueNaSaidaDeErro) {
  struct caso_recusa {
    const char* nome;
    std::function<void(mundo&)> preparar;
    std::string console;
    std::string diagnostico;
  };
  const std::vector<caso_recusa> casos = {
      {"registro de resultados que e um link",
       [](mundo& m) {
         m.criar("outro_log.txt", "\nFIM DE OPERACOES");
         m.criar_link("arquivo_saida.txt", "outro_log.txt");
       },
       erro_saida,
       "crediario: d/arquivo_saida.txt: e um link simbolico, que a execucao nao segue: ponha ali "
       "o proprio arquivo\n"},
      {"diario que nao se le como seu formato diz",
       [](mundo& m) {
         // A line whose check sum holds where the header belongs.
         m.criar("crediario.diario",
                 linha_do_registro({registro_diario::tipo::saida, 0, "arquivo_saida.txt", {}}));
       },
       msg_invalido + "1", "crediario: d/crediario.diario:1: cabecalho desconhecido\n"},
      {"diario que e um diretorio", [](mundo& m) { m.criar_diretorio("crediario.diario"); },
       msg_invalido + "0",
       "crediario: d/crediario.diario: " + apoio::mensagens::motivo(EISDIR) + "\n"},
  };
  for (const caso_recusa& c : casos) {
    mundo m;
    m.preparar_execucao("*05/03/2009\n-Cadastrar Loja\nLoja\n111\n^\n");
    c.preparar(m);
    const auto antes = m.arquivos();
    EXPECT_EQ(open_arquivos(m.amb(), "d/"), 1) << c.nome;
    EXPECT_EQ(m.console(), c.console) << c.nome;
    EXPECT_EQ(m.diagnostico(), c.diagnostico) << c.nome;
    EXPECT_EQ(m.arquivos(), antes) << c.nome;
  }
}

// The frames of the progress line that a terminal showed, one after
// another (a frame drawn again below a console text counted once).
std::vector<std::string> quadros_do_progresso(const std::string& erro) {
  std::vector<std::string> quadros;
  std::size_t p = 0;
  while ((p = erro.find("\rcrediario: ", p)) != std::string::npos) {
    p += 12;
    const std::size_t fim = erro.find("\033[K", p);
    const std::string quadro = erro.substr(p, fim - p);
    if (quadros.empty() || quadros.back() != quadro) quadros.push_back(quadro);
    p = fim;
  }
  return quadros;
}

// On a terminal every phase is drawn when it begins, and the last step of a
// phase; each frame has the phase's count and percentage and the time since
// the start; the commit has its own phases (the statement files
// written of how many, the sync, the journal), the last of them the last
// frame before the line is erased. Not a byte of it without a terminal.
TEST(RelatoDaExecucao, ProgressoMostraCadaFaseEOFimDeCada) {
  mundo m;
  carregar_exemplo(m);
  m.processo().terminal = true;
  // The clock moves 0.2 s at every check for a signal (between two
  // operations).
  m.processo().interromper = [&m] {
    m.processo().relogio_monotonico += 0.2;
    return false;
  };
  ASSERT_EQ(executar_execucao(m.amb(), {}, formato_resumo::nenhum, false, nullptr), 0);
  const std::string& erro = m.processo().saida_diagnostico;
  const std::vector<std::string> quadros = quadros_do_progresso(erro);
  ASSERT_FALSE(quadros.empty()) << erro;
  // The phases, in order, each at least once.
  const std::vector<std::string> fases = {"lendo os arquivos",
                                          "carregando ",
                                          "dia 1 de 5 (20%)",
                                          "dia 5 de 5 (100%)",
                                          "gravando os arquivos mestres e o registro de resultados",
                                          "confirmando: extratos ",
                                          "confirmando: sincronizando o disco",
                                          "confirmando: o diario"};
  std::size_t k = 0;
  for (const std::string& q : quadros) {
    if (k < fases.size() && q.rfind(fases[k], 0) == 0) ++k;
  }
  std::string todos;
  for (const std::string& q : quadros) todos += q + "\n";
  EXPECT_EQ(k, fases.size()) << "missing from the frames: " << fases[std::min(k, fases.size() - 1)]
                             << "\n"
                             << todos;
  EXPECT_EQ(quadros.back().rfind("confirmando: o diario, 0:", 0), 0U) << todos;
  // The commit's count ends at its total.
  bool extratos_ao_fim = false;
  for (const std::string& q : quadros) {
    if (q.rfind("confirmando: extratos ", 0) == 0 && q.find("(100%)") != std::string::npos) {
      extratos_ao_fim = true;
    }
    // Every frame ends with the time since the start.
    const std::size_t virgula = q.rfind(", ");
    ASSERT_NE(virgula, std::string::npos) << q;
    EXPECT_NE(q.find(':', virgula), std::string::npos) << q;
  }
  EXPECT_TRUE(extratos_ao_fim) << todos;
  // Erased at the end.
  EXPECT_EQ(erro.substr(erro.size() - 4), "\r\033[K") << erro;

  // A run stopped midway: its undo is its last phase.
  mundo parada;
  carregar_exemplo(parada);
  parada.processo().terminal = true;
  parada.processo().interromper = [n = 0]() mutable { return ++n > 12; };
  ASSERT_EQ(executar_execucao(parada.amb(), {}, formato_resumo::nenhum, false, nullptr), 1);
  const std::vector<std::string> da_parada =
      quadros_do_progresso(parada.processo().saida_diagnostico);
  ASSERT_FALSE(da_parada.empty());
  EXPECT_EQ(da_parada.back(), "desfazendo a execucao, 0:00");

  mundo sem;
  carregar_exemplo(sem);
  ASSERT_EQ(executar_execucao(sem.amb(), {}, formato_resumo::nenhum, false, nullptr), 0);
  EXPECT_EQ(sem.processo().saida_diagnostico.find('\r'), std::string::npos);
}

// The throttle drops only a phase's middle steps that come within 0.2 s of
// the last frame; a new phase and a phase's last step are drawn at once;
// the time since the start is m:ss, h:mm:ss from an hour on.
TEST(RelatoDaExecucao, ProgressoSoOmiteOsPassosDoMeio) {
  mundo m;
  m.processo().terminal = true;
  double& relogio = m.processo().relogio_monotonico;
  struct passo {
    double depois;  // seconds after the step before
    std::string fase;
    std::size_t feito, total;
  };
  const std::vector<passo> passos = {
      {0.0, "dia", 1, 10},    {0.1, "dia", 2, 10},         {0.15, "dia", 3, 10},
      {0.01, "dia", 4, 10},   {0.01, "dia", 10, 10},       {0.01, "gravando", 0, 0},
      {65, "gravando", 0, 0}, {0.01, "confirmando", 1, 3}, {3600, "confirmando", 2, 3},
  };
  for (const passo& p : passos) {
    relogio += p.depois;
    m.amb().progresso(p.fase, p.feito, p.total);
  }
  m.amb().progresso({});
  const std::vector<std::string> esperados = {
      "dia 1 de 10 (10%), 0:00",
      "dia 3 de 10 (30%), 0:00",
      "dia 10 de 10 (100%), 0:00",
      "gravando, 0:00",
      "gravando, 1:05",
      "confirmando 1 de 3 (33%), 1:05",
      "confirmando 2 de 3 (66%), 1:01:05",
  };
  const std::string& erro = m.processo().saida_diagnostico;
  EXPECT_EQ(quadros_do_progresso(erro), esperados) << erro;
  EXPECT_EQ(erro.substr(erro.size() - 4), "\r\033[K") << erro;
}

}  // namespace
}  // namespace crediario
