// Whole runs over the in-memory file system with one call of the seam made
// to fail: every call of a run in turn (the journal's writes and syncs, the
// statement files' pass, the saves, the sync before the commit, each rename
// after it), every call of an undo, every call of a recovery. After each the
// directory must be in an allowed state:
//
//   status 1: before the run (antes), empty statement files the load
//             creates aside (antes+);
//   status 3: the journal is left, and the next start (no failure) finishes
//             or undoes the run and runs its own script: then as one
//             complete run from the start (the failed run undone) or as two
//             (it was finished);
//   status 0: as one complete run, or the failure was a file the run could
//             do without (a statement file refused: its registration or
//             invoice not made, as the log says) and the standard error says
//             why.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "apoio/mensagens.hpp"
#include "apoio/mundo.hpp"
#include "armazem/nomes.hpp"
#include "driver/operacao.hpp"

namespace crediario {
namespace {

using namespace apoio::mensagens;

using apoio::mundo;
using retrato = std::map<std::string, std::string>;

const std::string cliente_ana =
    "Ana Primeira\n99999999999\n10/4/1980\n2500.00\nRua Exemplo 100\n00000000\nnao informado\n"
    "300.00\n7\n1650963073\n5/3/2009\n5/3/2011\n";
const std::string cliente_bruno =
    "Bruno Segundo\n44444444444\n10/4/1980\n2500.00\nRua Exemplo 100\n00000000\nnao informado\n"
    "300.00\n5\n1650963073\n5/3/2009\n5/3/2011\n";
const std::string cliente_davi =
    "Davi Quarto\n22222222222\n10/4/1980\n2500.00\nRua Exemplo 100\n00000000\nnao informado\n"
    "300.00\n5\n1650963073\n5/3/2009\n5/3/2011\n";
const std::string fatura_antiga =
    "\nFATURA MENSAL\n07/02/2011\n\nValor Do Mes:12.00\n\n\n\nTrivalto\n"
    "-------------------------------------------------------------------------------\n";

// Three days: billing passes on two statement files, then on one; a store
// registered; a registration of a new CPF and one of a CPF whose statement
// file still holds invoices (the file is emptied: its old bytes go aside
// until the commit); an update; a client whose statement file is missing.
// Every kind of journal record is written.
std::map<std::string, std::string> estado_inicial() {
  return {
      {"arquivo_entrada.txt",
       "*05/03/2011\n"
       "-Compra\n44444444444\n12345678000100\n2\n100.00\n"
       "-Compra\n22222222222\n12345678000100\n1\n1500.50\n"
       "-Cadastrar Loja\nLoja Nova\n98765432000100\n"
       "^\n"
       "*07/03/2011\n"
       "-Cadastrar Cliente\nCarla Terceira\n33333333333\n10/04/1980\n2500.00\nRua C\n1111\nc@x\n"
       "300.00\n7\n"
       "-Cadastrar Cliente\nEdu Quinto\n55555555555\n10/04/1980\n2500.00\nRua E\n5555\ne@x\n"
       "300.00\n5\n"
       "-Compra\n99999999999\n12345678000100\n1\n10.00\n"
       "^\n"
       "*05/04/2011\n"
       "-Atualizar Cadastro\n44444444444\nRua Nova 1\n2222\nb@x\n2800.00\n5\n"
       "^\n"},
      {"arquivo_saida.txt", "\nFIM DE OPERACOES"},
      {"arquivo_lojas.txt", "Loja Centro\n12345678000100\n"},
      {"arquivo_ex_clientes.txt", ""},
      {"arquivo_pcf.txt", ""},
      {"arquivo_clientes.txt", cliente_ana + cliente_bruno + cliente_davi},
      {"99999999999.txt", fatura_antiga},
      {"44444444444.txt", ""},
      {"33333333333.txt", fatura_antiga + fatura_antiga},
  };
}

void preparar(mundo& m) {
  for (const auto& [nome, conteudo] : estado_inicial()) m.criar(nome, conteudo);
  m.fs().sincronizar_tudo();
}

// One call the run made, as the failing test names it.
struct feita {
  chamada::tipo t;
  std::string caminho;
  std::string destino;
};

const char* nome_do_tipo(chamada::tipo t) {
  static const char* const nomes[] = {"abrir",
                                      "ler",
                                      "escrever",
                                      "fechar",
                                      "estado",
                                      "estado_caminho",
                                      "estado_link",
                                      "ler_link",
                                      "acessar",
                                      "truncar",
                                      "mudar_permissoes",
                                      "sincronizar",
                                      "sincronizar_dados",
                                      "sincronizar_sistema",
                                      "renomear",
                                      "remover",
                                      "travar",
                                      "ler_diretorio",
                                      "mudar_diretorio",
                                      "memoria_fisica",
                                      "descritores_livres"};
  return nomes[static_cast<int>(t)];
}

std::string rotulo(const std::vector<feita>& v, std::size_t i) {
  return "call " + std::to_string(i) + " (" + nome_do_tipo(v[i].t) + " " + v[i].caminho +
         (v[i].destino.empty() ? "" : " -> " + v[i].destino) + ") fails";
}

// Records every call of the seam, and makes those whose indices are in
// `falhar` fail (ENOSPC for a write, EIO for anything else).
void gravar_e_falhar(mundo& m, std::vector<feita>& feitas, const std::set<std::size_t>& falhar) {
  m.fs().falhar = [&feitas, falhar](const chamada& c) {
    feitas.push_back({c.t, c.caminho, c.destino});
    if (falhar.count(feitas.size() - 1) == 0) return 0;
    return c.t == chamada::tipo::escrever ? ENOSPC : EIO;
  };
}

struct resultado {
  int status = -1;
  std::string console;
  std::string diagnostico;
  std::vector<feita> feitas;
};

resultado executar(mundo& m, const std::set<std::size_t>& falhar = {}) {
  resultado r;
  m.nova_execucao();
  gravar_e_falhar(m, r.feitas, falhar);
  r.status = open_arquivos(m.amb());
  m.nao_falhar();
  r.console = m.console();
  r.diagnostico = m.diagnostico();
  return r;
}

std::size_t indice(const std::vector<feita>& v, chamada::tipo t, const std::string& caminho,
                   std::size_t desde = 0) {
  for (std::size_t i = desde; i < v.size(); ++i) {
    if (v[i].t == t && v[i].caminho == caminho) return i;
  }
  ADD_FAILURE() << "no call " << nome_do_tipo(t) << " " << caminho;
  return v.size();
}

class FalhaNaTransacao : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    mundo m;
    preparar(m);
    antes_ = new retrato(m.arquivos());
    const resultado r1 = executar(m);
    ASSERT_EQ(r1.status, 0) << r1.console;
    limpa_ = new std::vector<feita>(r1.feitas);
    uma_ = new retrato(m.arquivos());
    const resultado r2 = executar(m);
    ASSERT_EQ(r2.status, 0) << r2.console;
    duas_ = new retrato(m.arquivos());
  }
  static void TearDownTestSuite() {
    delete limpa_;
    delete antes_;
    delete uma_;
    delete duas_;
  }

  void SetUp() override {
    ASSERT_NE(limpa_, nullptr);
    // The workload must make every kind of change the journal covers.
    const retrato& a = *uma_;
    ASSERT_NE(a.at("44444444444.txt").find("05/04/2011"), std::string::npos);
    ASSERT_EQ(a.at("33333333333.txt").find("07/02/2011"), std::string::npos);
    ASSERT_EQ(a.count("55555555555.txt"), 1u);
    ASSERT_EQ(a.count("22222222222.txt"), 1u);
    ASSERT_NE(a.at("arquivo_lojas.txt").find("Loja Nova"), std::string::npos);
    ASSERT_NE(a, *duas_);
  }

  // Before the run, but for an empty statement file the load creates.
  static bool como_antes(retrato r) {
    if (r.count("22222222222.txt") != 0 && r["22222222222.txt"].empty()) {
      r.erase("22222222222.txt");
    }
    return r == *antes_;
  }

  // The commit's rename of the journal: made to fail, the run is undone.
  static std::size_t sincronizacao_total() {
    return indice(*limpa_, chamada::tipo::renomear, nome_diario);
  }

  // From the initial state with the calls `falhas` failing, then, while the
  // run left its journal (status 3), a start with no failure.
  void conferir(const std::set<std::size_t>& falhas, const std::string& caso) {
    mundo m;
    preparar(m);
    const resultado r = executar(m, falhas);
    const retrato depois = m.arquivos();
    if (r.status == 1) {
      EXPECT_TRUE(como_antes(depois)) << caso << ": status 1, the state must be: before the run\n"
                                      << r.console;
      return;
    }
    if (r.status == 0) {
      EXPECT_TRUE(depois == *uma_ || !r.diagnostico.empty())
          << caso << ": status 0, the state must be: as one complete run, or a file the run "
          << "did without (a statement file refused), with the reason on the standard error\n"
          << r.console;
      EXPECT_EQ(depois.count(nome_diario) + depois.count(nome_diario_confirmado), 0u) << caso;
      return;
    }
    ASSERT_EQ(r.status, 3) << caso << ": only 0, 1 or 3\n" << r.console;
    EXPECT_TRUE(r.console.ends_with(msg_pendente)) << caso << "\n" << r.console;
    const resultado s = executar(m);
    ASSERT_EQ(s.status, 0) << caso << ": the run after it\n" << s.console;
    const retrato final = m.arquivos();
    if (s.console.starts_with(msg_desfeita_antes)) {
      EXPECT_EQ(final, *uma_) << caso
                              << ": undone, then one run: the state must be: as one complete run";
    } else if (s.console.starts_with(msg_concluida_antes)) {
      EXPECT_EQ(final, *duas_)
          << caso << ": finished, then one run: the state must be: as two complete runs";
    } else {
      // The journal was gone already: the failed run had ended.
      EXPECT_TRUE(final == *uma_ || final == *duas_)
          << caso << ": the state must be: as one or two complete runs";
    }
  }

  static std::vector<feita>* limpa_;  // the calls of a run without failures
  static retrato* antes_;
  static retrato* uma_;   // after one complete run
  static retrato* duas_;  // after two
};

std::vector<feita>* FalhaNaTransacao::limpa_ = nullptr;
retrato* FalhaNaTransacao::antes_ = nullptr;
retrato* FalhaNaTransacao::uma_ = nullptr;
retrato* FalhaNaTransacao::duas_ = nullptr;

TEST_F(FalhaNaTransacao, CadaChamadaDaExecucao) {
  const std::vector<feita>& v = *limpa_;
  ASSERT_GE(v.size(), 40u);
  for (std::size_t i = 0; i < v.size(); ++i) conferir({i}, rotulo(v, i));
}

// The run undone because its commit (the journal's rename) failed, and each call
// of the undo made to fail in turn: the journal is left and the next start
// undoes the rest.
TEST_F(FalhaNaTransacao, CadaChamadaDoDesfazer) {
  mundo m;
  preparar(m);
  const resultado r = executar(m, {sincronizacao_total()});
  ASSERT_EQ(r.status, 1);
  int passos = 0;
  for (std::size_t i = sincronizacao_total() + 1; i < r.feitas.size(); ++i) {
    ++passos;
    conferir({sincronizacao_total(), i}, "undo after the commit failed: " + rotulo(r.feitas, i));
  }
  EXPECT_GE(passos, 8) << "truncations, removals, the aside put back, the syncs, the journal";
}

// A journal left by a run (uncommitted: an undo that could not remove it;
// committed: the first rename after the commit failed), and each call of
// the recovery at the next start made to fail in turn: the journal is left
// again, or the start goes on; the start after that finishes or undoes the
// first run.
TEST_F(FalhaNaTransacao, CadaChamadaDaRecuperacao) {
  std::size_t remocao_no_desfazer = 0;
  {
    mundo m;
    preparar(m);
    const resultado r = executar(m, {sincronizacao_total()});
    remocao_no_desfazer =
        indice(r.feitas, chamada::tipo::remover, nome_diario, sincronizacao_total());
  }
  struct caso {
    const char* nome;
    std::set<std::size_t> falhas;  // that left the journal
    bool confirmada;
  };
  const std::vector<feita>& v = *limpa_;
  const std::vector<caso> casos = {
      {"uncommitted", {sincronizacao_total(), remocao_no_desfazer}, false},
      {"committed", {indice(v, chamada::tipo::renomear, "arquivo_clientes.txt.tmp")}, true},
  };
  for (const caso& k : casos) {
    mundo base;
    preparar(base);
    ASSERT_EQ(executar(base, k.falhas).status, 3) << k.nome;
    const std::unique_ptr<SistemaMemoria> deixado = base.fs().apos_queda(queda::processo);
    ASSERT_TRUE(base.existe(k.confirmada ? nome_diario_confirmado : nome_diario)) << k.nome;
    // The recovery's calls: from the start to the first read of the script.
    std::vector<feita> da_recuperacao;
    {
      mundo m(deixado->copia());
      const resultado r = executar(m);
      ASSERT_EQ(r.status, 0) << k.nome;
      da_recuperacao = r.feitas;
    }
    const std::size_t fim = indice(da_recuperacao, chamada::tipo::abrir, "arquivo_entrada.txt");
    const retrato& esperado = k.confirmada ? *duas_ : *uma_;
    for (std::size_t i = 0; i < fim; ++i) {
      const std::string r = std::string(k.nome) + ", recovery: " + rotulo(da_recuperacao, i);
      mundo m(deixado->copia());
      const resultado rr = executar(m, {i});
      if (rr.status != 0) {
        EXPECT_TRUE(rr.status == 1 || rr.status == 3) << r << rr.console;
        const resultado s = executar(m);
        EXPECT_EQ(s.status, 0) << r << s.console;
      }
      EXPECT_EQ(m.arquivos(), esperado)
          << r << ": the state must be: as "
          << (k.confirmada ? "two complete runs" : "one complete run") << " from the start";
    }
  }
}

}  // namespace
}  // namespace crediario
