// A run as a transaction, over the in-memory environment: the lock refused,
// what the start says after each outcome of the recovery of an interrupted
// run, SIGTERM/SIGINT at every operation boundary, an undo that fails, and
// that a run refused before it starts never opens its journal. The states a
// run may leave are named in each assertion: before the run (nothing
// changed), or as a complete run leaves it.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver/operacao.hpp"
#include "platform/ambiente_memoria.hpp"

namespace crediario {
namespace {

using Op = AmbienteMemoria::Operacao;

const std::string msg_outra = "***ERRO***\nOutra execucao em andamento neste diretorio!";
const std::string msg_desfeita_antes = "***ERRO***\nExecucao anterior interrompida foi desfeita";
const std::string msg_concluida_antes = "***ERRO***\nExecucao anterior interrompida foi concluida";
const std::string msg_interrompida =
    "***ERRO***\nExecucao interrompida: nenhum arquivo foi alterado";
const std::string msg_desfeita = "***ERRO***\nExecucao desfeita: nenhum arquivo foi alterado";
const std::string msg_pendente =
    "***ERRO***\nExecucao incompleta: a proxima execucao neste diretorio vai conclui-la ou "
    "desfaze-la";

const std::string cliente_dia_5 =
    "Bruno Segundo\n44444444444\n10/4/1980\n2500.00\nRua Exemplo 100\n00000000\nnao informado\n"
    "300.00\n5\n1650963073\n5/3/2009\n5/3/2011\n";
const std::string cliente_dia_7 =
    "Ana Primeira\n99999999999\n10/4/1980\n2500.00\nRua Exemplo 100\n00000000\nnao informado\n"
    "300.00\n7\n1650963073\n5/3/2009\n5/3/2011\n";

// Two days with several operations each, a billing pass on both (invoices
// appended to statement files), a store registration and a registration:
// a complete run changes the log, both master files and statement files.
void preparar_mundo(AmbienteMemoria& amb) {
  amb.criar("arquivo_entrada.txt",
            "*05/03/2011\n"
            "-Compra\n44444444444\n12345678000100\n2\n100.00\n"
            "-Cadastrar Loja\nLoja Nova\n98765432000100\n"
            "-Compra\n99999999999\n12345678000100\n1\n10.00\n"
            "^\n"
            "*07/03/2011\n"
            "-Cadastrar Cliente\nCarla Terceira\n11111111111\n10/04/1980\n2500.00\nRua C\n"
            "1111\nc@x\n300.00\n7\n"
            "-Atualizar Cadastro\n44444444444\nRua Nova 1\n2222\nb@x\n2800.00\n5\n"
            "^\n");
  amb.criar("arquivo_saida.txt", "\nFIM DE OPERACOES");
  amb.criar("arquivo_lojas.txt", "Loja Centro\n12345678000100\n");
  amb.criar("arquivo_ex_clientes.txt", "");
  amb.criar("arquivo_pcf.txt", "");
  amb.criar("arquivo_clientes.txt", cliente_dia_7 + cliente_dia_5);
  amb.criar("99999999999.txt", "\nFATURA MENSAL\n07/02/2011\n");
}

using retrato = std::map<std::string, std::string>;

retrato retratar(const AmbienteMemoria& amb) {
  retrato r;
  for (const auto& [nome, arquivo] : amb.arquivos) {
    r[nome] = arquivo.diretorio ? std::string("<diretorio>") : arquivo.conteudo;
  }
  return r;
}

// What a complete run from the prepared world leaves, and says.
struct run_completa {
  retrato depois;
  std::string console;
  int verificacoes_de_parada = 0;  // how often the run asked whether to stop

  run_completa() {
    AmbienteMemoria amb;
    preparar_mundo(amb);
    amb.interromper = [this] {
      ++verificacoes_de_parada;
      return false;
    };
    EXPECT_EQ(open_arquivos(amb), 0);
    EXPECT_EQ(amb.confirmacoes, 1);
    depois = retratar(amb);
    console = amb.saida_console;
    // The run changes every kind of file.
    EXPECT_NE(depois["44444444444.txt"].find("FATURA MENSAL\n05/03/2011"), std::string::npos);
    EXPECT_NE(depois["99999999999.txt"].find("FATURA MENSAL\n07/03/2011"), std::string::npos);
    EXPECT_EQ(depois.count("11111111111.txt"), 1u);
    EXPECT_NE(depois["arquivo_lojas.txt"].find("Loja Nova"), std::string::npos);
    EXPECT_NE(depois["arquivo_clientes.txt"].find("Carla Terceira"), std::string::npos);
    EXPECT_NE(depois["arquivo_saida.txt"].find("Emitir Fatura Mensal"), std::string::npos);
  }
};

const run_completa& completa() {
  static const run_completa r;
  return r;
}

TEST(Trava, OutraExecucaoNoDiretorioRecusaSemTocarEmNada) {
  AmbienteMemoria amb;
  preparar_mundo(amb);
  amb.outra_execucao = true;
  std::vector<Op> pedidas;
  amb.falha = [&](Op op, const std::string&) {
    pedidas.push_back(op);
    return Status::sucesso();
  };
  const retrato antes = retratar(amb);
  EXPECT_EQ(open_arquivos(amb), 1);
  EXPECT_EQ(amb.saida_console, msg_outra);
  EXPECT_EQ(retratar(amb), antes) << "the state must be: before the run";
  EXPECT_TRUE(pedidas.empty()) << "nothing is opened, not even the journal";
  EXPECT_FALSE(amb.transacao_aberta);
}

// The start finishes or undoes what an interrupted run left, says which,
// then runs its own script as usual.
TEST(Recuperacao, CadaDesfechoEDitoEARunSegue) {
  struct caso {
    const char* nome;
    recuperacao achado;
    std::string mensagem;
  };
  const std::vector<caso> casos = {
      {"no journal", recuperacao::nenhuma, ""},
      {"undone", recuperacao::desfeita, msg_desfeita_antes},
      {"finished", recuperacao::concluida, msg_concluida_antes},
  };
  for (const caso& c : casos) {
    AmbienteMemoria amb;
    preparar_mundo(amb);
    amb.a_recuperar = c.achado;
    EXPECT_EQ(open_arquivos(amb), 0) << c.nome;
    EXPECT_EQ(amb.saida_console, c.mensagem + completa().console) << c.nome;
    EXPECT_EQ(retratar(amb), completa().depois)
        << c.nome << ": the state must be: as a complete run leaves it";
  }
}

// A journal that cannot be read as its format says is never applied, and
// the run does not start: the files are as the interrupted run left them.
// One that cannot be applied (a file that cannot be cut back) is left for
// the next start, which says so with status 3.
TEST(Recuperacao, DiarioDanificadoOuQueNaoSeAplicaParaARun) {
  struct caso {
    const char* nome;
    recuperacao achado;
    Status falha;
    int status;
    std::string console;
  };
  const std::vector<caso> casos = {
      {"damaged at line 7", recuperacao::danificada, Status::sucesso(), 1,
       "***ERRO***\nDiario da execucao anterior invalido na linha 7"},
      {"cannot be applied", recuperacao::nenhuma,
       Status::falha(Etapa::escrever, EIO, "12345678901.txt"), 3, msg_pendente},
  };
  for (const caso& c : casos) {
    AmbienteMemoria amb;
    preparar_mundo(amb);
    amb.a_recuperar = c.achado;
    amb.linha_danificada = 7;
    amb.falha_ao_recuperar = c.falha;
    std::vector<Op> pedidas;
    amb.falha = [&](Op op, const std::string&) {
      pedidas.push_back(op);
      return Status::sucesso();
    };
    const retrato antes = retratar(amb);
    EXPECT_EQ(open_arquivos(amb), c.status) << c.nome;
    EXPECT_EQ(amb.saida_console, c.console) << c.nome;
    EXPECT_EQ(retratar(amb), antes) << c.nome << ": the state must be: before the run";
    EXPECT_TRUE(pedidas.empty()) << c.nome << ": the run read or opened something";
  }
}

// SIGTERM or SIGINT (a flag that stays raised once it is) at each check the
// run makes: between days, between operations, after the saves and before
// the commit. The run stops there, undoes itself and says so: the console
// is the complete run's up to that point and the message; the state is
// before the run.
TEST(Interrupcao, EmCadaFronteiraARunEDesfeita) {
  const int fronteiras = completa().verificacoes_de_parada;
  ASSERT_GE(fronteiras, 6) << "two days of operations, and the check before the commit";
  for (int k = 1; k <= fronteiras; ++k) {
    const std::string caso =
        "signal before check " + std::to_string(k) + " of " + std::to_string(fronteiras);
    AmbienteMemoria amb;
    preparar_mundo(amb);
    int vistas = 0;
    amb.interromper = [&] { return ++vistas >= k; };
    const retrato antes = retratar(amb);
    EXPECT_EQ(open_arquivos(amb), 1) << caso;
    const std::string& console = amb.saida_console;
    ASSERT_GE(console.size(), msg_interrompida.size()) << caso;
    const std::size_t fim = console.size() - msg_interrompida.size();
    EXPECT_EQ(console.substr(fim), msg_interrompida) << caso;
    EXPECT_EQ(completa().console.compare(0, fim, console, 0, fim), 0)
        << caso << ": the console before the message is not the complete run's";
    EXPECT_EQ(retratar(amb), antes) << caso << ": the state must be: before the run";
    EXPECT_EQ(amb.desfeitas, 1) << caso;
    EXPECT_EQ(amb.confirmacoes, 0) << caso;
  }
}

// An undo that cannot be done leaves the journal (the transaction open, in
// this environment) for the next start: status 3, and the console says the
// next run completes or undoes it. Likewise whatever made the run undo
// itself: a request to stop, a master file that cannot be saved, a commit
// that fails before its record.
TEST(Desfazer, QueFalhaDeixaARunParaAProximaExecucao) {
  struct caso {
    const char* nome;
    Op causa;  // the operation that fails first; interromper when it is a signal
    bool interromper;
    std::string antes_da_pendencia;  // the console's last messages before the pending one
  };
  const std::vector<caso> casos = {
      {"interrupted", Op::ler, true, ""},
      {"client file not saved", Op::concluir_gravacao, false,
       "***ERRO***\nArquivo de clientes nao foi gravado!"},
      {"commit failed before its record", Op::confirmar, false, ""},
  };
  for (const caso& c : casos) {
    for (bool desfazer_falha : {false, true}) {
      const std::string rotulo = std::string(c.nome) + (desfazer_falha ? ", undo fails" : "");
      AmbienteMemoria amb;
      preparar_mundo(amb);
      if (c.interromper) amb.interromper = [] { return true; };
      amb.falha = [&](Op op, const std::string& nome) {
        if (!c.interromper && op == c.causa && nome != "arquivo_lojas.txt") {
          return Status::falha(Etapa::escrever, ENOSPC);
        }
        if (desfazer_falha && op == Op::desfazer) return Status::falha(Etapa::escrever, EIO);
        return Status::sucesso();
      };
      const retrato antes = retratar(amb);
      const int status = open_arquivos(amb);
      const std::string& console = amb.saida_console;
      if (desfazer_falha) {
        EXPECT_EQ(status, 3) << rotulo;
        EXPECT_TRUE(console.ends_with(c.antes_da_pendencia + msg_pendente)) << rotulo << console;
        EXPECT_TRUE(amb.transacao_aberta) << rotulo << ": the journal must stay";
        EXPECT_NE(amb.saida_diagnostico, "") << rotulo << ": the reason goes to standard error";
      } else {
        EXPECT_EQ(status, 1) << rotulo;
        EXPECT_TRUE(console.ends_with(c.antes_da_pendencia +
                                      (c.interromper ? msg_interrompida : msg_desfeita)))
            << rotulo << console;
        EXPECT_EQ(retratar(amb), antes) << rotulo << ": the state must be: before the run";
      }
      EXPECT_EQ(amb.confirmacoes, 0) << rotulo;
    }
  }
}

// A run refused before it starts (a file missing or that cannot be opened,
// a master file that does not read as its format says) changes nothing,
// and never even opens its journal.
TEST(Recusa, RunQueNaoComecaNaoAbreODiario) {
  struct caso {
    const char* nome;
    std::function<void(AmbienteMemoria&)> estragar;
  };
  const std::vector<caso> casos = {
      {"no script", [](AmbienteMemoria& a) { a.arquivos.erase("arquivo_entrada.txt"); }},
      {"no client file", [](AmbienteMemoria& a) { a.arquivos.erase("arquivo_clientes.txt"); }},
      {"log is a directory", [](AmbienteMemoria& a) { a.criar_diretorio("arquivo_saida.txt"); }},
      {"client record cut short",
       [](AmbienteMemoria& a) {
         a.criar("arquivo_clientes.txt", "Cliente Cortado\n12345678901\n");
       }},
      {"store without its CNPJ",
       [](AmbienteMemoria& a) { a.criar("arquivo_lojas.txt", "Loja Sem CNPJ\n"); }},
      {"blocked-CPF line too long",
       [](AmbienteMemoria& a) { a.criar("arquivo_pcf.txt", "123456789012345678901234567890\n"); }},
  };
  for (const caso& c : casos) {
    AmbienteMemoria amb;
    preparar_mundo(amb);
    c.estragar(amb);
    std::vector<Op> pedidas;
    amb.falha = [&](Op op, const std::string&) {
      pedidas.push_back(op);
      return Status::sucesso();
    };
    const retrato antes = retratar(amb);
    EXPECT_EQ(open_arquivos(amb), 1) << c.nome;
    EXPECT_EQ(retratar(amb), antes) << c.nome << ": the state must be: before the run";
    for (Op op : pedidas) {
      EXPECT_TRUE(op == Op::ler || op == Op::testar || op == Op::verificar_anexo)
          << c.nome << ": operation " << static_cast<int>(op) << " before the run could start";
    }
    EXPECT_FALSE(amb.transacao_aberta) << c.nome;
  }
}

}  // namespace
}  // namespace crediario
