// A run as a transaction, over the in-memory file system with the real
// journal: the lock refused, what a start says after each outcome of the
// recovery of an interrupted run, SIGTERM/SIGINT at every operation
// boundary, an undo that fails, a run refused before it starts, journals
// planted to act outside the working directory, damage to a committed
// journal at every byte and bit, and --strict recovering first. The states
// a run may leave are named in each assertion: before the run (nothing
// changed), as a complete run leaves it, or as the start found it (a
// journal refused).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apoio/copia.hpp"
#include "apoio/mensagens.hpp"
#include "apoio/mundo.hpp"
#include "armazem/diario.hpp"
#include "driver/operacao.hpp"
#include "driver/verificacao.hpp"

namespace crediario {
namespace {

using namespace apoio::mensagens;

using apoio::mundo;

const std::string cliente_dia_5 =
    "Bruno Segundo\n44444444444\n10/4/1980\n2500.00\nRua Exemplo 100\n00000000\nnao informado\n"
    "300.00\n5\n1650963073\n5/3/2009\n5/3/2011\n";
const std::string cliente_dia_7 =
    "Ana Primeira\n99999999999\n10/4/1980\n2500.00\nRua Exemplo 100\n00000000\nnao informado\n"
    "300.00\n7\n1650963073\n5/3/2009\n5/3/2011\n";

// Two days with several operations each, a billing pass on both (invoices
// for statement files), a store registration, a registration that empties
// a former client's statement file, and a client whose statement file is
// missing: a complete run changes the log, both master files and statement
// files, and moves one aside.
void preparar_mundo(mundo& m) {
  m.criar("arquivo_entrada.txt",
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
  m.criar("arquivo_saida.txt", "\nFIM DE OPERACOES");
  m.criar("arquivo_lojas.txt", "Loja Centro\n12345678000100\n");
  m.criar("arquivo_ex_clientes.txt", "");
  m.criar("arquivo_pcf.txt", "");
  m.criar("arquivo_clientes.txt", cliente_dia_7 + cliente_dia_5);
  m.criar("99999999999.txt", "\nFATURA MENSAL\n07/02/2011\n");
  m.criar("11111111111.txt", "\nFATURA MENSAL\n07/01/2011\nde um ex-cliente\n");
  m.fs().sincronizar_tudo();
}

using retrato = std::map<std::string, std::string>;

// What a complete run from the prepared world leaves, and says; and two
// complete runs in a row.
struct run_completa {
  retrato antes;
  retrato depois;
  retrato duas_vezes;
  std::string console;
  std::string console_segunda;
  int verificacoes_de_parada = 0;  // how often the run asked whether to stop

  run_completa() {
    mundo m;
    preparar_mundo(m);
    antes = m.arquivos();
    m.processo().interromper = [this] {
      ++verificacoes_de_parada;
      return false;
    };
    EXPECT_EQ(open_arquivos(m.amb()), 0);
    depois = m.arquivos();
    console = m.console();
    m.nova_execucao();
    EXPECT_EQ(open_arquivos(m.amb()), 0);
    duas_vezes = m.arquivos();
    console_segunda = m.console();
    // The run changes every kind of file.
    EXPECT_NE(depois["44444444444.txt"].find("FATURA MENSAL\n05/03/2011"), std::string::npos);
    EXPECT_NE(depois["99999999999.txt"].find("FATURA MENSAL\n07/03/2011"), std::string::npos);
    EXPECT_EQ(depois["11111111111.txt"].find("ex-cliente"), std::string::npos);
    EXPECT_NE(depois["arquivo_lojas.txt"].find("Loja Nova"), std::string::npos);
    EXPECT_NE(depois["arquivo_clientes.txt"].find("Carla Terceira"), std::string::npos);
    EXPECT_NE(depois["arquivo_saida.txt"].find("Emitir Fatura Mensal"), std::string::npos);
    EXPECT_EQ(depois.count("crediario.diario") + depois.count("crediario.confirmado"), 0u);
  }
};

const run_completa& completa() {
  static const run_completa r;
  return r;
}

// The files a run left when it was killed just before the change that
// `antes_de` picks (the first one it accepts).
std::unique_ptr<SistemaMemoria> morta_antes_de(
    const std::function<bool(const chamada&)>& antes_de) {
  mundo m;
  preparar_mundo(m);
  std::unique_ptr<SistemaMemoria> deixado;
  SistemaMemoria& fs = m.fs();
  fs.antes_de_mudar = [&](const chamada& c) {
    if (!deixado && antes_de(c)) deixado = fs.apos_queda(queda::processo);
  };
  (void)open_arquivos(m.amb());
  fs.antes_de_mudar = nullptr;
  EXPECT_TRUE(deixado) << "the run never made the change it was to be killed at";
  return deixado;
}

bool renomeia_o_diario(const chamada& c) {
  return c.t == chamada::tipo::renomear && c.caminho == nome_diario;
}

// Killed before its commit (the journal's rename) or just after it.
std::unique_ptr<SistemaMemoria> morta_antes_da_confirmacao() {
  return morta_antes_de(renomeia_o_diario);
}
std::unique_ptr<SistemaMemoria> morta_depois_da_confirmacao() {
  bool renomeado = false;
  return morta_antes_de([renomeado](const chamada& c) mutable {
    if (renomeado) return true;
    renomeado = renomeia_o_diario(c);
    return false;
  });
}

TEST(Trava, OutraExecucaoNoDiretorioRecusaSemTocarEmNada) {
  mundo m;
  preparar_mundo(m);
  const int outra = m.fs().abrir(apoio::pasta_de_trabalho, abrir::leitura | abrir::diretorio).valor;
  ASSERT_EQ(m.fs().travar(outra, trava::exclusiva).valor, 0);
  const retrato antes = m.arquivos();
  const std::size_t mudancas = m.fs().mudancas();
  EXPECT_EQ(open_arquivos(m.amb()), 1);
  EXPECT_EQ(m.console(), msg_outra);
  EXPECT_EQ(m.arquivos(), antes) << "the state must be: before the run";
  EXPECT_EQ(m.fs().mudancas(), mudancas) << "nothing is changed";
  EXPECT_EQ(m.fs().contar("arquivo_entrada.txt").aberturas, 0u) << "nothing is opened";
  EXPECT_EQ(m.fs().contar(nome_diario).aberturas, 0u) << "not even the journal";
}

// The start finishes or undoes what an interrupted run left, says which,
// then runs its own script as usual.
TEST(Recuperacao, CadaDesfechoEDitoEAExecucaoSegue) {
  struct caso {
    const char* nome;
    std::function<std::unique_ptr<SistemaMemoria>()> deixado;
    std::string mensagem;
    const retrato* depois;       // what the start leaves
    const std::string* roteiro;  // what its own script says
  };
  const std::vector<caso> casos = {
      {"killed before its commit: undone", morta_antes_da_confirmacao, msg_desfeita_antes,
       &completa().depois, &completa().console},
      {"killed after its commit: finished", morta_depois_da_confirmacao, msg_concluida_antes,
       &completa().duas_vezes, &completa().console_segunda},
  };
  for (const caso& c : casos) {
    mundo m(c.deixado());
    EXPECT_EQ(open_arquivos(m.amb()), 0) << c.nome;
    EXPECT_EQ(m.console(), c.mensagem + *c.roteiro) << c.nome;
    EXPECT_EQ(m.arquivos(), *c.depois)
        << c.nome << ": the state must be: the interrupted run "
        << (c.depois == &completa().depois ? "undone" : "finished") << ", then a complete run";
  }
}

std::string cabecalho_do_diario() {
  const std::string texto = "crediario diario 2";
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x", crc32(texto));
  return texto + " " + crc + "\n";
}
std::string lote(const std::vector<registro_diario>& rs) {
  std::string t;
  for (const registro_diario& r : rs) t += linha_do_registro(r);
  return t + linha_do_registro({static_cast<registro_diario::tipo>('E'),
                                static_cast<std::int64_t>(rs.size()),
                                {},
                                {}});
}

// A journal that cannot be read as its format says is never applied, and
// the run does not start: the files are as the interrupted run left them,
// and the standard error says why. One that cannot be applied (a file that
// cannot be cut back) is left for the next start, which says so with
// status 3 and then finishes it.
TEST(Recuperacao, DiarioDanificadoOuQueNaoSeAplicaParaAExecucao) {
  {
    mundo m;
    preparar_mundo(m);
    m.criar(nome_diario, cabecalho_do_diario() + "lixo\n" +
                             lote({{registro_diario::tipo::saida, 3, "arquivo_saida.txt", {}}}));
    const retrato antes = m.arquivos();
    EXPECT_EQ(open_arquivos(m.amb()), 1);
    EXPECT_EQ(m.console(), msg_invalido + "2");
    EXPECT_NE(m.diagnostico().find("crediario.diario:2:"), std::string::npos) << m.diagnostico();
    EXPECT_EQ(m.arquivos(), antes) << "the state must be: as the start found it";
  }
  {
    mundo m(morta_antes_da_confirmacao());
    m.falhar(chamada::tipo::truncar, "", EIO);
    EXPECT_EQ(open_arquivos(m.amb()), 3);
    EXPECT_EQ(m.console(), msg_pendente);
    EXPECT_TRUE(m.existe(nome_diario)) << "the journal stays for the next start";
    m.nao_falhar();
    m.nova_execucao();
    EXPECT_EQ(open_arquivos(m.amb()), 0);
    EXPECT_EQ(m.console(), msg_desfeita_antes + completa().console);
    EXPECT_EQ(m.arquivos(), completa().depois)
        << "the state must be: the interrupted run undone, then a complete run";
  }
}

// A journal's name taken by something that is no journal: refused, with
// the reason on the standard error, nothing changed.
TEST(Recuperacao, NomeDoDiarioTomadoPorOutraCoisa) {
  struct caso {
    const char* nome;
    std::function<void(mundo&)> tomar;
    const char* motivo;
  };
  const std::vector<caso> casos = {
      {"a directory", [](mundo& m) { m.criar_diretorio(nome_diario); }, "e um diretorio"},
      {"a device", [](mundo& m) { m.fs().criar_especial(mundo::caminho(nome_diario)); },
       "nao e um arquivo comum"},
      {"a link", [](mundo& m) { m.criar_link(nome_diario, "arquivo_saida.txt"); },
       "e um link simbolico, que nao e seguido"},
      {"both names",
       [](mundo& m) {
         m.criar(nome_diario, "");
         m.criar(nome_diario_confirmado, "");
       },
       "dois diarios"},
  };
  for (const caso& c : casos) {
    mundo m;
    preparar_mundo(m);
    c.tomar(m);
    const retrato antes = m.arquivos();
    EXPECT_EQ(open_arquivos(m.amb()), 1) << c.nome;
    EXPECT_EQ(m.console(), msg_invalido + "0") << c.nome;
    EXPECT_NE(m.diagnostico().find(c.motivo), std::string::npos) << c.nome << m.diagnostico();
    EXPECT_EQ(m.arquivos(), antes) << c.nome << ": the state must be: as the start found it";
  }
}

// SIGTERM or SIGINT (a flag that stays raised once it is) at each check the
// run makes: between days, between operations, after the saves and before
// the commit. The run stops there, undoes itself and says so: the console
// is the complete run's up to that point and the message; the state is
// before the run.
TEST(Interrupcao, EmCadaFronteiraAExecucaoEDesfeita) {
  const int fronteiras = completa().verificacoes_de_parada;
  ASSERT_GE(fronteiras, 6) << "two days of operations, and the check before the commit";
  // With four threads the missing statement file is made beside the day
  // loop; the undo removes it again.
  for (unsigned threads : {1u, 4u})
    for (int k = 1; k <= fronteiras; ++k) {
      const std::string caso = "signal before check " + std::to_string(k) + " of " +
                               std::to_string(fronteiras) + ", " + std::to_string(threads) +
                               " threads";
      mundo m(threads);
      preparar_mundo(m);
      int vistas = 0;
      m.processo().interromper = [&] { return ++vistas >= k; };
      EXPECT_EQ(open_arquivos(m.amb()), 1) << caso;
      const std::string& console = m.console();
      ASSERT_GE(console.size(), msg_interrompida.size()) << caso;
      const std::size_t fim = console.size() - msg_interrompida.size();
      EXPECT_EQ(console.substr(fim), msg_interrompida) << caso;
      EXPECT_EQ(completa().console.compare(0, fim, console, 0, fim), 0)
          << caso << ": the console before the message is not the complete run's";
      EXPECT_EQ(m.arquivos(), completa().antes) << caso << ": the state must be: before the run";
    }
}

// An undo that cannot be done leaves the journal for the next start: status
// 3, and the console says the next run completes or undoes it; that start
// then undoes it. Likewise whatever made the run undo itself: a request to
// stop, a master file that cannot be saved, a commit that fails before the
// journal's rename, a statement file that cannot be written.
TEST(Desfazer, QueFalhaDeixaAExecucaoParaAProximaExecucao) {
  struct caso {
    const char* nome;
    chamada::tipo t;  // the call that fails first (none when it is a signal)
    const char* arquivo;
    bool interromper;
    std::string antes_da_pendencia;  // the console's last messages before the pending one
  };
  const std::vector<caso> casos = {
      {"interrupted", chamada::tipo::ler, "", true, ""},
      {"client file not saved", chamada::tipo::sincronizar, "arquivo_clientes.txt.tmp", false,
       "***ERRO***\nArquivo de clientes nao foi gravado!"},
      {"commit failed before the rename", chamada::tipo::renomear, nome_diario, false, ""},
      {"statement file not written", chamada::tipo::escrever, "99999999999.txt", false, ""},
  };
  for (const caso& c : casos) {
    for (bool desfazer_falha : {false, true}) {
      const std::string rotulo = std::string(c.nome) + (desfazer_falha ? ", undo fails" : "");
      mundo m;
      preparar_mundo(m);
      if (c.interromper) m.processo().interromper = [] { return true; };
      const std::string arquivo = c.arquivo;
      m.fs().falhar = [&](const chamada& ch) {
        if (!c.interromper && ch.t == c.t && ch.caminho == arquivo) return ENOSPC;
        // The undo's last step: the journal's removal.
        if (desfazer_falha && ch.t == chamada::tipo::remover && ch.caminho == nome_diario) {
          return EIO;
        }
        return 0;
      };
      const int status = open_arquivos(m.amb());
      const std::string& console = m.console();
      if (desfazer_falha) {
        EXPECT_EQ(status, 3) << rotulo;
        EXPECT_TRUE(console.ends_with(c.antes_da_pendencia + msg_pendente)) << rotulo << console;
        EXPECT_TRUE(m.existe(nome_diario)) << rotulo << ": the journal must stay";
        EXPECT_NE(m.diagnostico(), "") << rotulo << ": the reason goes to standard error";
        // The next start undoes what is left.
        m.nao_falhar();
        m.nova_execucao();
        resultado_recuperacao r;
        ASSERT_TRUE(m.amb().travar().ok()) << rotulo;
        ASSERT_TRUE(m.amb().recuperar(r).ok()) << rotulo;
        EXPECT_EQ(r.feito, recuperacao::desfeita) << rotulo;
      } else {
        EXPECT_EQ(status, 1) << rotulo;
        EXPECT_TRUE(console.ends_with(c.antes_da_pendencia +
                                      (c.interromper ? msg_interrompida : msg_desfeita)))
            << rotulo << console;
      }
      EXPECT_EQ(m.arquivos(), completa().antes) << rotulo << ": the state must be: before the run";
    }
  }
}

// A run refused before it starts (a file missing or that cannot be opened,
// a master file that does not read as its format says) changes nothing,
// and never even creates its journal.
TEST(Recusa, ExecucaoQueNaoComecaNaoAbreODiario) {
  struct caso {
    const char* nome;
    std::function<void(mundo&)> estragar;
  };
  const std::vector<caso> casos = {
      {"no script", [](mundo& a) { a.remover("arquivo_entrada.txt"); }},
      {"no client file", [](mundo& a) { a.remover("arquivo_clientes.txt"); }},
      {"log is a directory", [](mundo& a) { a.criar_diretorio("arquivo_saida.txt"); }},
      {"log is a link", [](mundo& a) { a.criar_link("arquivo_saida.txt", "/outro.txt"); }},
      {"client record cut short",
       [](mundo& a) { a.criar("arquivo_clientes.txt", "Cliente Cortado\n12345678901\n"); }},
      {"store without its CNPJ", [](mundo& a) { a.criar("arquivo_lojas.txt", "Loja Sem CNPJ\n"); }},
      {"blocked-CPF line too long",
       [](mundo& a) { a.criar("arquivo_pcf.txt", "123456789012345678901234567890\n"); }},
  };
  for (const caso& c : casos) {
    mundo m;
    preparar_mundo(m);
    c.estragar(m);
    const retrato antes = m.arquivos();
    const std::size_t mudancas = m.fs().mudancas();
    EXPECT_EQ(open_arquivos(m.amb()), 1) << c.nome;
    EXPECT_EQ(m.arquivos(), antes) << c.nome << ": the state must be: before the run";
    EXPECT_EQ(m.fs().mudancas(), mudancas) << c.nome << ": something was changed";
    EXPECT_EQ(m.fs().contar(nome_diario).aberturas, 0u) << c.nome;
  }
}

// Whoever can write the directory can leave a journal. One whose records
// name anything but the run's own files in it (another directory, a parent,
// a file of another kind) is damaged: nothing of it is applied, inside or
// outside the directory, the start refuses with the line and the reason,
// and --check says the same.
TEST(DiarioPlantado, QueNomeiaArquivosDeForaERecusadoSemTocarEmNada) {
  using tipo = registro_diario::tipo;
  const std::string id = texto_da_identidade({SistemaMemoria::dispositivo, 1});
  const std::vector<registro_diario> mestres = {{tipo::antes, 1, "arquivo_clientes.txt", id},
                                                {tipo::antes, 1, "arquivo_lojas.txt", id}};
  struct caso {
    const char* nome;
    registro_diario registro;
  };
  const std::vector<caso> casos = {
      {"cut an absolute path", {tipo::fatura, 0, "/fora/cortar.txt", {}}},
      {"cut through a parent", {tipo::fatura, 0, "../fora/cortar.txt", {}}},
      {"cut a run file", {tipo::fatura, 0, "arquivo_clientes.txt", {}}},
      {"cut the script as the log", {tipo::saida, 0, "arquivo_entrada.txt", {}}},
      {"remove outside", {tipo::criado, 0, "../fora/apagar.txt", {}}},
      {"remove a master", {tipo::criado, 0, "arquivo_lojas.txt", {}}},
      {"move back from outside", {tipo::afastado, 0, "12345678901.txt", "/fora/falso.txt"}},
      {"move over a run file", {tipo::afastado, 0, "arquivo_pcf.txt", "arquivo_pcf.txt.anterior"}},
      {"rename outside over outside", {tipo::temporario, 0, "/fora/falso.txt", "/fora/alvo.txt"}},
      {"rename over the script",
       {tipo::temporario, 0, "arquivo_entrada.txt.tmp", "arquivo_entrada.txt"}},
      {"a master that is no master", {tipo::antes, 0, "/fora/alvo.txt", id}},
      {"an empty name is no name", {tipo::fatura, 0, ".txt/x", {}}},
  };
  for (bool confirmado : {false, true}) {
    for (const caso& c : casos) {
      const std::string rotulo =
          std::string(c.nome) + (confirmado ? ", committed" : ", not committed");
      mundo m;
      preparar_mundo(m);
      m.fs().criar_diretorio("/fora");
      for (const char* n : {"cortar.txt", "apagar.txt", "falso.txt", "alvo.txt"}) {
        m.fs().criar_arquivo(std::string("/fora/") + n, std::string("fora: ") + n + "\n");
      }
      std::string texto = cabecalho_do_diario() + lote(mestres) + lote({c.registro});
      if (confirmado) {
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08x", crc32(texto));
        texto += lote({{tipo::confirmacao, static_cast<std::int64_t>(texto.size()), {}, crc}});
      }
      m.criar(confirmado ? nome_diario_confirmado : nome_diario, texto);
      const retrato antes = m.arquivos();
      const auto fora = m.fs().ver("/fora");
      const std::vector<achado> achados = verificar_arquivos(m.amb());
      bool visto = false;
      for (const achado& a : achados) visto = visto || a.arquivo.starts_with("crediario.");
      EXPECT_TRUE(visto) << rotulo << ": --check says nothing of the journal";
      m.nova_execucao();
      EXPECT_EQ(open_arquivos(m.amb()), 1) << rotulo;
      // The header, the masters' batch (three lines), then the record.
      EXPECT_EQ(m.console(), msg_invalido + "5") << rotulo;
      EXPECT_NE(m.diagnostico().find(confirmado ? "crediario.confirmado:" : "crediario.diario:"),
                std::string::npos)
          << rotulo << m.diagnostico();
      EXPECT_EQ(m.arquivos(), antes) << rotulo << ": the state must be: as the start found it";
      EXPECT_EQ(m.fs().ver("/fora"), fora) << rotulo << ": a file outside was touched";
    }
  }
}

// A committed journal damaged later (a byte cut off, a bit flipped, at any
// byte and bit), after each step of the commit: the start finishes the run,
// or refuses with nothing changed. It never undoes a committed run, so a
// master renamed already never meets statement files cut back: never a mix.
TEST(DiarioConfirmadoDanificado, EmCadaByteEBitNuncaUmaMistura) {
  // The states the commit passes through: the journal renamed, then each
  // change until its removal.
  std::vector<std::unique_ptr<SistemaMemoria>> passos;
  {
    mundo m;
    preparar_mundo(m);
    bool renomeado = false, removido = false;
    SistemaMemoria& fs = m.fs();
    fs.antes_de_mudar = [&](const chamada& c) {
      removido = removido || (c.t == chamada::tipo::remover && c.caminho == nome_diario_confirmado);
      if (renomeado && !removido) passos.push_back(fs.apos_queda(queda::processo));
      if (renomeia_o_diario(c)) renomeado = true;
    };
    ASSERT_EQ(open_arquivos(m.amb()), 0);
    fs.antes_de_mudar = nullptr;
  }
  ASSERT_GE(passos.size(), 3u) << "the renames of both masters and the syncs after the commit";
  for (std::size_t p = 0; p < passos.size(); ++p) {
    mundo base(passos[p]->copia());
    ASSERT_TRUE(base.existe(nome_diario_confirmado)) << "step " << p;
    const std::string diario = base.conteudo(nome_diario_confirmado);
    std::vector<std::pair<std::string, std::string>> danos;
    for (std::size_t corte = 0; corte < diario.size(); ++corte) {
      danos.emplace_back("cut at byte " + std::to_string(corte), diario.substr(0, corte));
    }
    for (std::size_t bit = 0; bit < diario.size() * 8; bit += 1) {
      std::string d = diario;
      d[bit / 8] = static_cast<char>(d[bit / 8] ^ (1 << (bit % 8)));
      danos.emplace_back("bit " + std::to_string(bit) + " flipped", d);
    }
    for (const auto& [dano, bytes] : danos) {
      const std::string caso = "commit step " + std::to_string(p) + ", " + dano;
      mundo m(passos[p]->copia());
      m.criar(nome_diario_confirmado, bytes);
      const retrato achado = m.arquivos();
      const int status = open_arquivos(m.amb());
      if (status == 1) {
        EXPECT_EQ(m.console().rfind(msg_invalido, 0), 0u) << caso << m.console();
        EXPECT_EQ(m.arquivos(), achado) << caso << ": refused, the state must be: as found";
      } else {
        EXPECT_EQ(status, 0) << caso << m.console();
        EXPECT_EQ(m.arquivos(), completa().duas_vezes)
            << caso << ": the state must be: the run finished, then a complete run";
      }
    }
  }
}

// The directory contradicts a journal that says the run was not committed
// (a master is already the file the commit renames): nothing is undone,
// the start refuses with status 3 and names the master.
TEST(DiarioContraditorio, MestreJaRenomeadoSemConfirmacaoERecusado) {
  bool renomeado = false;
  mundo m(morta_antes_de([&](const chamada& c) {
    // Killed after the commit renamed the client file.
    const bool ja = renomeado;
    renomeado = renomeado ||
                (c.t == chamada::tipo::renomear && c.destino.ends_with("arquivo_clientes.txt"));
    return ja;
  }));
  // The committed journal, renamed back as an older build would have left it.
  const std::string diario = m.conteudo(nome_diario_confirmado);
  m.remover(nome_diario_confirmado);
  m.criar(nome_diario, diario);
  const retrato achado = m.arquivos();
  EXPECT_EQ(open_arquivos(m.amb()), 3);
  EXPECT_EQ(m.console(), msg_invalido + "0");
  EXPECT_NE(m.diagnostico().find("arquivo_clientes.txt"), std::string::npos) << m.diagnostico();
  EXPECT_EQ(m.arquivos(), achado) << "the state must be: as the start found it";
}

// --strict recovers what an interrupted run left before it checks, as every
// start does: a crash does not leave a scheduler that uses it stuck.
TEST(Estrito, RecuperaAntesDeVerificar) {
  mundo m(morta_antes_da_confirmacao());
  EXPECT_EQ(executar_estrito(m.amb()), 0) << m.diagnostico();
  EXPECT_EQ(m.console(), msg_desfeita_antes + completa().console);
  EXPECT_EQ(m.arquivos(), completa().depois)
      << "the state must be: the interrupted run undone, then a complete run";
}

}  // namespace
}  // namespace crediario

namespace crediario {
namespace {

// Another program changes the working directory while a run holds its lock:
// the undo (within the run, or by the next start after a crash) touches only
// what the run itself wrote, and never gets stuck on what it finds instead.
TEST(ArquivoTrocadoDuranteAExecucao, ODesfazerSoTocaNoQueAExecucaoEscreveu) {
  struct caso {
    const char* nome;
    // After the run's first write of the statement files: what the other
    // program does to 12345678901.txt.
    std::function<void(mundo&)> trocar;
  };
  const std::vector<caso> casos = {
      {"replaced by a hard link to the blocked-CPF file",
       [](mundo& m) {
         m.remover("12345678901.txt");
         m.fs().criar_link_fisico(mundo::caminho("12345678901.txt"),
                                  mundo::caminho("arquivo_pcf.txt"));
       }},
      {"replaced by a symbolic link outside",
       [](mundo& m) {
         m.remover("12345678901.txt");
         m.criar_link("12345678901.txt", "/fora/alheio.txt");
       }},
      {"replaced by a directory",
       [](mundo& m) {
         m.remover("12345678901.txt");
         m.criar_diretorio("12345678901.txt");
       }},
  };
  for (const caso& c : casos) {
    for (bool queda : {false, true}) {
      const std::string rotulo = std::string(c.nome) + (queda ? ", then a crash" : "");
      mundo m;
      m.fs().criar_diretorio("/fora");
      m.fs().criar_arquivo("/fora/alheio.txt", "de outro programa\n");
      m.criar("arquivo_pcf.txt", "99999999999\n");
      m.criar("12345678901.txt", "fatura velha\n");
      Ambiente& amb = m.amb();
      ASSERT_TRUE(amb.travar().ok());
      std::string pcf;
      ASSERT_TRUE(amb.ler_arquivo("arquivo_pcf.txt", pcf).ok());
      // The journal names the masters as read, as a run's does.
      for (const char* mestre : {"arquivo_clientes.txt", "arquivo_lojas.txt"}) {
        std::string texto;
        m.criar(mestre, "");
        ASSERT_TRUE(amb.ler_arquivo(mestre, texto).ok());
      }
      ASSERT_TRUE(amb.iniciar_transacao().ok());
      const std::uint32_t modelo = amb.modelo_de_fatura("\nFATURA ", "\n");
      ASSERT_TRUE(amb.anexar_fatura("12345678901.txt", modelo, 1.0f).ok());
      ASSERT_TRUE(amb.faturas().descarregar().ok()) << rotulo;
      c.trocar(m);
      const auto fora = m.fs().ver("/fora");
      const auto trocado = m.arquivos();
      ASSERT_TRUE(amb.anexar_fatura("12345678901.txt", modelo, 2.0f).ok());
      EXPECT_FALSE(amb.faturas().descarregar().ok()) << rotulo << ": the pass wrote over it";
      if (queda) {
        mundo depois(m.fs().apos_queda(queda::processo));
        resultado_recuperacao r;
        ASSERT_TRUE(depois.amb().travar().ok()) << rotulo;
        EXPECT_TRUE(depois.amb().recuperar(r).ok()) << rotulo << ": the start is stuck";
        EXPECT_EQ(r.feito, recuperacao::desfeita) << rotulo;
        auto esperado = trocado;
        esperado.erase(nome_diario);
        EXPECT_EQ(depois.arquivos(), esperado) << rotulo
                                               << ": the state must be: as the other "
                                                  "program left it, the journal gone";
        EXPECT_EQ(depois.fs().ver("/fora"), fora) << rotulo;
        continue;
      }
      EXPECT_TRUE(amb.desfazer().ok()) << rotulo << ": the undo is stuck";
      auto esperado = trocado;
      esperado.erase(nome_diario);
      EXPECT_EQ(m.arquivos(), esperado)
          << rotulo << ": the state must be: as the other program left it, the journal gone";
      EXPECT_EQ(m.conteudo("arquivo_pcf.txt"), "99999999999\n") << rotulo;
      EXPECT_EQ(m.fs().ver("/fora"), fora) << rotulo;
    }
  }
}

// A missing statement file that another program creates before the run's
// write: the run fails (the file is not the run's), and its undo leaves
// that program's file.
TEST(ArquivoTrocadoDuranteAExecucao, ArquivoCriadoPorOutroProgramaFicaNoDesfazer) {
  mundo m;
  Ambiente& amb = m.amb();
  ASSERT_TRUE(amb.travar().ok());
  ASSERT_TRUE(amb.iniciar_transacao().ok());
  const std::uint32_t modelo = amb.modelo_de_fatura("\nFATURA ", "\n");
  ASSERT_TRUE(amb.anexar_fatura("12345678901.txt", modelo, 1.0f).ok());
  m.criar("12345678901.txt", "de outro programa\n");
  const Status s = amb.faturas().descarregar();
  EXPECT_EQ(s.erro, EEXIST);
  EXPECT_TRUE(amb.desfazer().ok());
  EXPECT_EQ(m.conteudo("12345678901.txt"), "de outro programa\n")
      << "the state must be: as the other program left it";
}

// A statement file that another program replaces by a copy of itself (an
// editor's save, a restore) after the run's first pass wrote to it: the
// next write is refused, and the undo, in the run or after a crash, and in a
// copy of the directory, takes the run's bytes out of the copy.
TEST(ArquivoTrocadoDuranteAExecucao, CopiaDeUmaFaturaJaEscritaNaoGuardaOQueAExecucaoEscreveu) {
  for (const bool queda_antes_do_desfazer : {false, true}) {
    mundo m;
    m.criar("12345678901.txt", "antes\n");
    Ambiente& amb = m.amb();
    ASSERT_TRUE(amb.travar().ok());
    ASSERT_TRUE(amb.iniciar_transacao().ok());
    const std::uint32_t modelo = amb.modelo_de_fatura("\nFATURA ", "\n");
    ASSERT_TRUE(amb.anexar_fatura("12345678901.txt", modelo, 1.0f).ok());
    ASSERT_TRUE(amb.faturas().descarregar().ok());
    const std::string escrito = m.conteudo("12345678901.txt");
    ASSERT_NE(escrito, "antes\n");
    // The copy takes the name under another inode.
    m.fs().criar_arquivo(mundo::caminho("copia.tmp"), escrito);
    ASSERT_EQ(m.fs().renomear("copia.tmp", "12345678901.txt").valor, 0);
    ASSERT_TRUE(amb.anexar_fatura("12345678901.txt", modelo, 2.0f).ok());
    const Status s = amb.faturas().descarregar();
    EXPECT_EQ(s.erro, ESTALE) << "a file replaced since the run wrote it is never written again";
    EXPECT_EQ(m.conteudo("12345678901.txt"), escrito);
    if (!queda_antes_do_desfazer) {
      ASSERT_TRUE(amb.desfazer().ok());
      EXPECT_EQ(m.conteudo("12345678901.txt"), "antes\n")
          << "the state must be: before the run (undone in the run)";
      continue;
    }
    for (const bool copiado : {false, true}) {
      mundo depois(copiado ? apoio::copiado(m.fs()) : m.fs().apos_queda(queda::processo));
      resultado_recuperacao r;
      ASSERT_TRUE(depois.amb().travar().ok());
      ASSERT_TRUE(depois.amb().recuperar(r).ok());
      EXPECT_EQ(r.feito, recuperacao::desfeita) << r.contra.arquivo << ": " << r.contra.encontrado;
      EXPECT_EQ(depois.conteudo("12345678901.txt"), "antes\n")
          << "the state must be: before the run (undone at the next start"
          << (copiado ? ", in a copy)" : ")");
    }
  }
}

// A run that undoes itself removes the empty statement files it made; one
// it cannot remove stays, and the standard error says how many and why.
TEST(DesfazerNaExecucao, ArquivosVaziosQueAExecucaoCriouSaoRemovidosOuDitos) {
  for (const bool remocao_falha : {false, true}) {
    mundo m;
    Ambiente& amb = m.amb();
    ASSERT_TRUE(amb.travar().ok());
    ASSERT_TRUE(amb.iniciar_transacao().ok());
    const std::vector<std::string> nomes = {"11111111111.txt", "22222222222.txt"};
    amb.carregar_faturas(nomes, [](const std::string& n, const Status&) { ADD_FAILURE() << n; });
    const std::uint32_t modelo = amb.modelo_de_fatura("\nFATURA ", "\n");
    ASSERT_TRUE(amb.anexar_fatura("33333333333.txt", modelo, 1.0f).ok());
    ASSERT_TRUE(amb.faturas().descarregar().ok());
    for (const std::string& n : nomes) ASSERT_EQ(m.conteudo(n), "") << n << ": made by the pass";
    if (remocao_falha) m.falhar(chamada::tipo::remover, "22222222222.txt", EIO);
    m.diagnostico().clear();
    ASSERT_TRUE(amb.desfazer().ok());
    m.nao_falhar();
    EXPECT_FALSE(m.fs().existe(mundo::caminho("11111111111.txt")));
    EXPECT_FALSE(m.fs().existe(mundo::caminho("33333333333.txt")));
    EXPECT_EQ(m.fs().existe(mundo::caminho("22222222222.txt")), remocao_falha);
    EXPECT_EQ(m.diagnostico(),
              remocao_falha ? "crediario: 1 arquivo de fatura vazio que a execucao criou ficou "
                              "(erro de entrada e saida no dispositivo)\n"
                            : "");
  }
}

}  // namespace
}  // namespace crediario
