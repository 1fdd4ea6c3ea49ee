// Crash safety of a whole run, on the real binary and real files: a second
// run while one runs; SIGKILL at many moments of one run (spread over its
// measured time, and at the k-th system call of each kind through strace:
// the load, the day loop's billing batches, each step of the save and the
// commit), each followed by a run of the same binary; SIGTERM likewise; a
// journal left before and after its commit record; a registration that
// empties a statement file holding invoices, killed around its move aside.
//
// The states allowed, named in every assertion: after the killed run and
// the next one, the directory is as ONE complete run from the start leaves
// it (the killed run undone) or as TWO complete runs leave it (the killed
// run finished); a run that stops on SIGTERM leaves it as BEFORE the run (or,
// past its commit, as one complete run). Directories are compared whole,
// byte for byte, with the wall clock held (a preloaded time()) so that card
// numbers repeat. Empty statement files that an undone run's registrations
// created may remain (the next load would create them anyway).
//
// CREDIARIO_QUEDAS=N takes N kill points of each kind instead of the
// default few. Tests needing strace skip where it is missing or cannot
// trace here.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apoio/binario.hpp"
#include "apoio/carga.hpp"
#include "apoio/disco.hpp"
#include "apoio/mensagens.hpp"
#include "armazem/diario.hpp"
#include "armazem/nomes.hpp"

namespace crediario {
namespace {

using namespace apoio::mensagens;

namespace fs = std::filesystem;

using apoio::base_das_pastas;
using apoio::esperar;
using apoio::executar;
using apoio::fim_da_run;
using apoio::imagem;
using apoio::iniciar;
using apoio::run_iniciada;
using apoio::sob_strace;
using apoio::strace;

// The system calls the strace kills are placed at: everything a run does to
// its files (the C library may rename and unlink through the *at calls). A
// signal injected at a call comes before the call is made; "just after" a
// call is just before the next one.
const std::vector<std::string> chamadas_rastreadas = {
    "openat", "write",    "close",     "fdatasync", "fsync",    "syncfs",
    "rename", "renameat", "renameat2", "unlink",    "unlinkat", "ftruncate"};
// Each step of the journal, the save and the commit: a kill before and
// after every one of these.
const std::set<std::string> passos = {"fdatasync", "fsync",  "syncfs",   "rename",   "renameat",
                                      "renameat2", "unlink", "unlinkat", "ftruncate"};

int pontos_por_tipo() {
  const char* n = std::getenv("CREDIARIO_QUEDAS");
  return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 4;
}

// Counts of "FATURA MENSAL" in a text, and the invoices the result log says
// were issued, by CPF.
std::size_t faturas_em(const std::string& texto) {
  std::size_t n = 0;
  for (std::size_t p = 0; (p = texto.find("\nFATURA MENSAL\n", p)) != std::string::npos; ++p) ++n;
  return n;
}
std::map<std::string, std::size_t> emitidas_no_log(const std::string& log) {
  std::map<std::string, std::size_t> m;
  const std::string marca = "\nEmitir Fatura Mensal: ";
  for (std::size_t p = 0; (p = log.find(marca, p)) != std::string::npos;) {
    const std::size_t fim = log.find('\n', p + 1);
    const std::string linha = log.substr(p + 1, fim - p - 1);
    ++m[linha.substr(linha.rfind(' ') + 1)];
    p = fim;
  }
  return m;
}

// One call of a traced run: its kind, its ordinal among the calls of that
// kind (strace's count for an injection), and strace's line.
struct chamada_rastreada {
  std::string tipo;
  int ordem;
  std::string linha;
};

class QuedaDaExecucao : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::string_view(CREDIARIO_RELOGIO_PARADO).empty()) return;
    carga_ = new apoio::carga(apoio::gerar_carga({}));
    raiz_ = new apoio::pasta_temporaria("crash", base_das_pastas());
    const fs::path t = raiz_->caminho / "referencia";
    fs::create_directory(t);
    apoio::recriar(t, carga_->arquivos);
    const auto inicio = std::chrono::steady_clock::now();
    const fim_da_run r1 = executar(t);
    duracao_ = std::chrono::steady_clock::now() - inicio;
    ASSERT_EQ(r1.status, 0) << r1;
    uma_ = new imagem(apoio::retratar(t));
    const fim_da_run r2 = executar(t);
    ASSERT_EQ(r2.status, 0) << r2;
    duas_ = new imagem(apoio::retratar(t));
    console_uma_ = new std::string(r1.console);
    console_duas_ = new std::string(r2.console);
    if (!strace()) return;
    // The calls of a run as strace sees them, one thread doing the
    // statement files' I/O so that the order is the same in every run.
    apoio::recriar(t, carga_->arquivos);
    const fs::path rastro = raiz_->caminho / "rastro";
    const std::string conjunto = "trace=" + [] {
      std::string s;
      for (const std::string& c : chamadas_rastreadas) s += (s.empty() ? "" : ",") + c;
      return s;
    }();
    const fim_da_run r3 =
        executar(t, {{*strace(), "-f", "-qq", "-o", rastro, "-e", conjunto}, {}, true, {}});
    ASSERT_EQ(r3.status, 0) << r3;
    ASSERT_EQ(apoio::retratar(t), *uma_) << "a traced run does not leave what a run leaves";
    chamadas_ = new std::vector<chamada_rastreada>;
    std::map<std::string, int> vistas;
    std::istringstream linhas(apoio::ler(rastro));
    for (std::string l; std::getline(linhas, l);) {
      const std::size_t inicio = l.find_first_not_of("0123456789 ");
      const std::size_t parentese = l.find('(', inicio);
      if (inicio == std::string::npos || parentese == std::string::npos) continue;
      const std::string tipo = l.substr(inicio, parentese - inicio);
      if (std::find(chamadas_rastreadas.begin(), chamadas_rastreadas.end(), tipo) ==
          chamadas_rastreadas.end()) {
        continue;
      }
      chamadas_->push_back({tipo, ++vistas[tipo], l.substr(inicio)});
    }
  }
  static void TearDownTestSuite() {
    delete chamadas_;
    delete console_uma_;
    delete console_duas_;
    delete carga_;
    delete uma_;
    delete duas_;
    delete raiz_;
  }

  void SetUp() override {
    if (std::string_view(CREDIARIO_RELOGIO_PARADO).empty()) {
      GTEST_SKIP() << "no library to hold the clock still (it needs a C compiler)";
    }
    ASSERT_NE(duas_, nullptr);
    trabalho_ = raiz_->caminho / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directory(trabalho_);
  }
  void TearDown() override { fs::remove_all(trabalho_); }

  static const imagem& antes() { return carga_->arquivos; }

  // BEFORE the run, allowing the empty statement files its registrations
  // created.
  static bool como_antes(imagem i) {
    for (const std::string& n : carga_->criados_por_cadastro) {
      if (i.count(n) != 0 && i[n].empty() && antes().count(n) == 0) i.erase(n);
    }
    return i == antes();
  }

  // What a directory after complete runs must hold besides its exact bytes:
  // nothing of a transaction left, each statement file holding exactly the
  // invoices the result log says were issued (the files a registration
  // emptied aside), and every client with its statement file.
  static std::string incoerencias(const imagem& i) {
    std::string r;
    for (const auto& [nome, c] : i) {
      if (nome == nome_diario || nome == nome_diario_confirmado || nome.ends_with(".tmp") ||
          nome.ends_with(sufixo_afastado)) {
        r += "\n  left behind: " + nome;
      }
    }
    const auto emitidas = emitidas_no_log(i.at("arquivo_saida.txt"));
    for (const auto& [nome, c] : i) {
      if (nome.size() != 15 || !nome.ends_with(".txt") ||
          carga_->esvaziados_por_cadastro.count(nome) != 0) {
        continue;
      }
      const std::string cpf = nome.substr(0, 11);
      const std::size_t antigas = antes().count(nome) ? faturas_em(antes().at(nome)) : 0;
      const std::size_t log = emitidas.count(cpf) ? emitidas.at(cpf) : 0;
      if (faturas_em(c) != antigas + log) {
        r += "\n  " + nome + ": " + std::to_string(faturas_em(c)) + " invoices, the log says " +
             std::to_string(log) + " issued after " + std::to_string(antigas);
      }
    }
    std::istringstream clientes(i.at("arquivo_clientes.txt"));
    std::string linha;
    for (int n = 0; std::getline(clientes, linha); ++n) {
      if (n % 12 == 1 && i.count(linha + ".txt") == 0) r += "\n  no statement file: " + linha;
    }
    return r;
  }

  // The run started from BEFORE and killed with SIGKILL just before the
  // traced run's i-th call; `caso` says where.
  fim_da_run morto_na_chamada(std::size_t i, std::string& caso) {
    const chamada_rastreada& c = (*chamadas_)[i];
    caso = "SIGKILL before call " + std::to_string(i) + " of " + std::to_string(chamadas_->size()) +
           ": " + c.linha;
    apoio::recriar(trabalho_, antes());
    fim_da_run f = executar(trabalho_, {sob_strace(c.tipo, c.ordem, "SIGKILL"), {}, true, {}});
    EXPECT_TRUE(f.sinal && f.numero == SIGKILL) << caso << ": the run was not killed there, " << f;
    return f;
  }

  // After a killed run: the next run, and the directory in one allowed
  // state, consistent with what the next run said it found.
  void conferir_depois_da_queda(const fim_da_run& morto, const std::string& caso) {
    conferir_depois_da_queda_em(trabalho_, morto, caso);
  }
  void conferir_depois_da_queda_em(const fs::path& pasta, const fim_da_run& morto,
                                   const std::string& caso) {
    const imagem deixado = apoio::retratar(pasta);
    const fim_da_run proxima = executar(pasta);
    ASSERT_EQ(proxima.status, 0) << caso << ": the run after the kill\n" << proxima;
    const imagem final = apoio::retratar(pasta);
    bool desfeita;
    if (proxima.console.starts_with(msg_desfeita_antes)) {
      desfeita = true;
    } else if (proxima.console.starts_with(msg_concluida_antes)) {
      desfeita = false;
    } else {
      // No journal found: the killed run had not begun its transaction, or
      // had ended it.
      EXPECT_EQ(deixado.count(nome_diario) + deixado.count(nome_diario_confirmado), 0u) << caso;
      desfeita = como_antes(deixado);
      if (!desfeita) {
        EXPECT_TRUE(deixado == *uma_)
            << caso << ": no journal left, the state must be: BEFORE the run or ONE complete run"
            << apoio::diferencas(*uma_, deixado);
      }
    }
    const imagem& esperado = desfeita ? *uma_ : *duas_;
    EXPECT_TRUE(final == esperado) << caso << " (" << morto << "): the state must be: "
                                   << (desfeita ? "ONE complete run (the killed run undone)"
                                                : "TWO complete runs (the killed run finished)")
                                   << apoio::diferencas(esperado, final);
    EXPECT_EQ(incoerencias(final), "") << caso;
  }

  static apoio::carga* carga_;
  static apoio::pasta_temporaria* raiz_;
  static imagem* uma_;   // ONE complete run from the start
  static imagem* duas_;  // TWO
  static std::chrono::steady_clock::duration duracao_;
  static std::string* console_uma_;                  // what ONE complete run says
  static std::string* console_duas_;                 // what the run after it says
  static std::vector<chamada_rastreada>* chamadas_;  // of a traced complete run
  fs::path trabalho_;
};

apoio::carga* QuedaDaExecucao::carga_ = nullptr;
apoio::pasta_temporaria* QuedaDaExecucao::raiz_ = nullptr;
imagem* QuedaDaExecucao::uma_ = nullptr;
imagem* QuedaDaExecucao::duas_ = nullptr;
std::chrono::steady_clock::duration QuedaDaExecucao::duracao_{};
std::string* QuedaDaExecucao::console_uma_ = nullptr;
std::string* QuedaDaExecucao::console_duas_ = nullptr;
std::vector<chamada_rastreada>* QuedaDaExecucao::chamadas_ = nullptr;

TEST_F(QuedaDaExecucao, AsReferenciasSaoCoerentes) {
  EXPECT_EQ(incoerencias(*uma_), "") << "ONE complete run";
  EXPECT_EQ(incoerencias(*duas_), "") << "TWO complete runs";
  EXPECT_FALSE(carga_->esvaziados_por_cadastro.empty());
  for (const std::string& n : carga_->esvaziados_por_cadastro) {
    EXPECT_EQ(uma_->at(n).find("/02/2010"), std::string::npos) << n << " was not emptied";
  }
  EXPECT_GT(emitidas_no_log(uma_->at("arquivo_saida.txt")).size(), 10u);
}

// SIGKILL after delays spread from nothing to past the end of a run.
TEST_F(QuedaDaExecucao, SigkillEmMomentosEspalhadosPeloTempoDaExecucao) {
  const int pontos = 3 * pontos_por_tipo();
  for (int i = 0; i <= pontos; ++i) {
    const auto atraso = duracao_ * 11 / 10 * i / pontos;
    const std::string caso =
        "SIGKILL after " +
        std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(atraso).count()) +
        " us";
    apoio::recriar(trabalho_, antes());
    const run_iniciada r = iniciar(trabalho_);
    std::this_thread::sleep_for(atraso);
    ::kill(r.pid, SIGKILL);
    const fim_da_run f = esperar(r);
    if (!f.sinal) {
      EXPECT_EQ(f.status, 0) << caso << f;
    }
    conferir_depois_da_queda(f, caso);
  }
}

// Indices into the traced run's calls, spread evenly: `n` of them.
std::vector<std::size_t> espalhados(std::size_t total, int n) {
  std::set<std::size_t> s;
  for (int i = 0; i < n && total > 0; ++i) s.insert(total * static_cast<std::size_t>(i) / n);
  return {s.begin(), s.end()};
}

// SIGKILL at the k-th system call of a kind: calls spread over the whole
// run (the load, the day loop's appends, the saves), and just before and
// just after every step of the journal, the save and the commit (each
// fdatasync, fsync, syncfs, rename, unlink, ftruncate; sampled where there
// are many).
TEST_F(QuedaDaExecucao, SigkillAntesEDepoisDeCadaPassoDaExecucao) {
  PRECISA_DE_STRACE();
  ASSERT_NE(chamadas_, nullptr);
  const std::vector<chamada_rastreada>& v = *chamadas_;
  std::set<std::size_t> pontos;
  for (std::size_t i : espalhados(v.size(), 3 * pontos_por_tipo())) pontos.insert(i);
  for (const std::string& tipo : passos) {
    std::vector<std::size_t> deste;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i].tipo == tipo) deste.push_back(i);
    }
    for (std::size_t k : espalhados(deste.size(), pontos_por_tipo())) {
      pontos.insert(deste[k]);
      if (deste[k] + 1 < v.size()) pontos.insert(deste[k] + 1);
    }
  }
  // The commit and what follows it, every call.
  std::size_t syncfs = 0;
  while (syncfs < v.size() && v[syncfs].tipo != "syncfs") ++syncfs;
  ASSERT_LT(syncfs, v.size()) << "a run syncs its file system before its commit";
  for (std::size_t i = syncfs; i < v.size(); ++i) pontos.insert(i);

  for (std::size_t i : pontos) {
    std::string caso;
    const fim_da_run f = morto_na_chamada(i, caso);
    conferir_depois_da_queda(f, caso);
  }
}

// What a kill left, found elsewhere: the directory copied by the usual
// tools (cp -a, cp -r, a tar round trip) and to another file system (a
// tmpfs), every file under another inode, and on another device. The start
// there recovers exactly as in place: ONE complete run or TWO.
TEST_F(QuedaDaExecucao, SigkillEODiretorioCopiadoParaOutroLugar) {
  PRECISA_DE_STRACE();
  ASSERT_NE(chamadas_, nullptr);
  const std::vector<chamada_rastreada>& v = *chamadas_;
  // The save and the commit, where the journal holds the most: every step
  // from the first sync of the statement files on, and a few points before.
  std::set<std::size_t> pontos;
  for (std::size_t i : espalhados(v.size(), pontos_por_tipo())) pontos.insert(i);
  std::size_t syncfs = 0;
  while (syncfs < v.size() && v[syncfs].tipo != "syncfs") ++syncfs;
  ASSERT_LT(syncfs, v.size());
  for (std::size_t i = syncfs > 8 ? syncfs - 8 : 0; i < v.size(); ++i) {
    if (passos.count(v[i].tipo) != 0 || i >= syncfs) pontos.insert(i);
  }
  const fs::path shm = "/dev/shm";
  const bool com_tmpfs = fs::is_directory(shm) && ::access(shm.c_str(), W_OK) == 0;
  apoio::pasta_temporaria outro_sistema("crash-shm", com_tmpfs ? shm : raiz_->caminho);
  auto aspas = [](const fs::path& p) { return "'" + p.string() + "'"; };
  // Each copy: its name, where it goes, and the command that makes it from
  // the killed run's directory.
  struct copia {
    const char* nome;
    fs::path destino;
    std::string comando;
  };
  const fs::path aqui = raiz_->caminho / "copia";
  const fs::path la = outro_sistema.caminho / "copia";
  const std::vector<copia> copias = {
      {"cp -a", aqui, "cp -a " + aspas(trabalho_) + " " + aspas(aqui)},
      {"cp -r", aqui, "cp -r " + aspas(trabalho_) + " " + aspas(aqui)},
      {"tar", aqui,
       "mkdir " + aspas(aqui) + " && tar -C " + aspas(trabalho_) + " -cf - . | tar -C " +
           aspas(aqui) + " -xf -"},
      {"cp -a to a tmpfs", la, "cp -a " + aspas(trabalho_) + " " + aspas(la)},
  };
  for (std::size_t i : pontos) {
    std::string caso;
    const fim_da_run f = morto_na_chamada(i, caso);
    if (HasFailure()) return;
    for (const copia& k : copias) {
      fs::remove_all(k.destino);
      ASSERT_EQ(std::system(k.comando.c_str()), 0) << k.nome;
      conferir_depois_da_queda_em(k.destino, f, caso + ", then " + k.nome);
      fs::remove_all(k.destino);
    }
  }
}

// --recover: what a kill left, undone (or finished) and nothing more; a
// second time, nothing to do; a journal the directory contradicts, refused
// with nothing changed, and recovered once the named file is put back.
TEST_F(QuedaDaExecucao, RecuperarSoDesfazOuConcluiENadaMais) {
  PRECISA_DE_STRACE();
  ASSERT_NE(chamadas_, nullptr);
  const std::vector<chamada_rastreada>& v = *chamadas_;
  // A kill at the first sync of the statement files' batch: the journal
  // holds the masters as read, and the run has written its log.
  std::size_t k = 0;
  while (k < v.size() && v[k].tipo != "syncfs") ++k;
  ASSERT_LT(k, v.size());
  for (const bool contradito : {false, true}) {
    const std::string caso = std::string("SIGKILL at ") + v[k].linha +
                             (contradito ? ", the client file changed since" : "");
    apoio::recriar(trabalho_, antes());
    const fim_da_run f =
        executar(trabalho_, {sob_strace(v[k].tipo, v[k].ordem, "SIGKILL"), {}, true, {}});
    ASSERT_TRUE(f.sinal && f.numero == SIGKILL) << caso << f;
    ASSERT_TRUE(fs::exists(trabalho_ / nome_diario)) << caso;
    if (contradito) {
      const std::string antigo = apoio::ler(trabalho_ / "arquivo_clientes.txt");
      apoio::gravar(trabalho_ / "arquivo_clientes.txt", antigo + "\n");
      const imagem deixado = apoio::retratar(trabalho_);
      const fim_da_run r = executar(trabalho_, {{}, {"--recover"}, true, {}});
      EXPECT_EQ(r.status, 3) << caso << r;
      EXPECT_NE(r.erro.find("arquivo_clientes.txt nao e o arquivo que a execucao interrompida "
                            "deixou"),
                std::string::npos)
          << caso << r;
      EXPECT_TRUE(apoio::retratar(trabalho_) == deixado) << caso << ": nothing changed";
      // The way out: the file put back as it was before the run.
      apoio::gravar(trabalho_ / "arquivo_clientes.txt", antigo);
    }
    const fim_da_run r = executar(trabalho_, {{}, {"--recover"}, true, {}});
    EXPECT_EQ(r.status, 0) << caso << r;
    EXPECT_EQ(r.console, msg_desfeita_antes) << caso << r;
    const imagem depois = apoio::retratar(trabalho_);
    EXPECT_TRUE(como_antes(depois))
        << caso << ": the state must be: BEFORE the run" << apoio::diferencas(antes(), depois);
    const fim_da_run de_novo = executar(trabalho_, {{}, {"--recover"}, true, {}});
    EXPECT_EQ(de_novo.status, 0) << caso << de_novo;
    EXPECT_EQ(de_novo.console, "") << caso;
    EXPECT_NE(de_novo.erro.find("nenhuma execucao interrompida a recuperar"), std::string::npos)
        << caso << de_novo;
    EXPECT_TRUE(apoio::retratar(trabalho_) == depois) << caso << ": nothing more changed";
  }
}

// A registration of a former client whose statement file holds invoices:
// the file goes aside and an empty one takes its place; the old bytes are
// never lost before the commit (under the file's name or aside), and the
// next start puts them back or removes them with the whole run.
TEST_F(QuedaDaExecucao, CadastroQueEsvaziaUmaFaturaMortoAntesEDepoisDaConfirmacao) {
  PRECISA_DE_STRACE();
  ASSERT_NE(chamadas_, nullptr);
  const std::vector<chamada_rastreada>& v = *chamadas_;
  // The first and the last move aside (renames, in the day loop) and
  // removal of an aside (unlinks, after the commit): a kill just before
  // each, and just after.
  std::vector<std::size_t> deles;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i].linha.find(sufixo_afastado) != std::string::npos) deles.push_back(i);
  }
  std::set<std::size_t> pontos;
  for (const char* tipo : {"rename", "unlink"}) {
    std::vector<std::size_t> deste;
    for (std::size_t i : deles) {
      if (v[i].tipo.starts_with(tipo)) deste.push_back(i);
    }
    ASSERT_GE(deste.size(), 2u) << tipo << " of an aside";
    for (std::size_t i : {deste.front(), deste.back()}) {
      pontos.insert(i);
      if (i + 1 < v.size()) pontos.insert(i + 1);
    }
  }
  for (std::size_t i : pontos) {
    const chamada_rastreada& c = v[i];
    const std::string caso = "SIGKILL before call " + std::to_string(i) + ": " + c.linha;
    apoio::recriar(trabalho_, antes());
    const fim_da_run f =
        executar(trabalho_, {sob_strace(c.tipo, c.ordem, "SIGKILL"), {}, true, {}});
    EXPECT_TRUE(f.sinal && f.numero == SIGKILL) << caso << f;
    const imagem deixado = apoio::retratar(trabalho_);
    // Before the commit (the journal not renamed yet).
    if (deixado.count(nome_diario) != 0) {
      for (const std::string& n : carga_->esvaziados_por_cadastro) {
        const std::string aside = n + std::string(sufixo_afastado);
        const bool guardado = (deixado.count(n) && deixado.at(n).starts_with(antes().at(n))) ||
                              (deixado.count(aside) && deixado.at(aside) == antes().at(n));
        EXPECT_TRUE(guardado) << caso << ": " << n
                              << " lost its invoices before the commit (neither there nor aside)";
      }
    }
    conferir_depois_da_queda(f, caso);
  }
}

// What a run that stopped on SIGTERM left: BEFORE the run when it said it
// was interrupted (status 1) or was ended before it could catch the signal;
// ONE complete run when the signal came past its commit (status 0).
void conferir_sigterm(const fim_da_run& f, const imagem& deixado, const std::string& caso,
                      bool (*como_antes)(imagem), const imagem& uma, const imagem& antes) {
  if (f.sinal) {
    EXPECT_EQ(f.numero, SIGTERM) << caso << f;
    EXPECT_TRUE(como_antes(deixado)) << caso << ": ended by the signal, the state must be: BEFORE";
  } else if (f.status == 1) {
    EXPECT_TRUE(f.console.ends_with(msg_interrompida)) << caso << f;
    // Undone by the run itself: nothing of it stays, not even an empty file.
    EXPECT_TRUE(deixado == antes) << caso << ": interrupted, the state must be: exactly BEFORE"
                                  << apoio::diferencas(antes, deixado);
  } else {
    EXPECT_EQ(f.status, 0) << caso << f;
    EXPECT_TRUE(deixado == uma) << caso
                                << ": finished past its commit, the state must be: ONE complete run"
                                << apoio::diferencas(uma, deixado);
  }
}

TEST_F(QuedaDaExecucao, SigtermEmMomentosEspalhadosPeloTempoDaExecucao) {
  const int pontos = 2 * pontos_por_tipo();
  for (int i = 0; i <= pontos; ++i) {
    const auto atraso = duracao_ * 11 / 10 * i / pontos;
    const std::string caso =
        "SIGTERM after " +
        std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(atraso).count()) +
        " us";
    apoio::recriar(trabalho_, antes());
    const run_iniciada r = iniciar(trabalho_);
    std::this_thread::sleep_for(atraso);
    ::kill(r.pid, SIGTERM);
    const fim_da_run f = esperar(r);
    conferir_sigterm(f, apoio::retratar(trabalho_), caso, como_antes, *uma_, antes());
  }
}

// SIGTERM at every step of the journal, the save and the commit (sampled
// where there are many): before the commit the run stops at the next
// operation boundary and undoes itself; once past it, it finishes.
TEST_F(QuedaDaExecucao, SigtermEmCadaPassoDaExecucao) {
  PRECISA_DE_STRACE();
  ASSERT_NE(chamadas_, nullptr);
  const std::vector<chamada_rastreada>& v = *chamadas_;
  std::set<std::size_t> pontos;
  for (const std::string& tipo : passos) {
    std::vector<std::size_t> deste;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i].tipo == tipo) deste.push_back(i);
    }
    for (std::size_t k : espalhados(deste.size(), pontos_por_tipo())) pontos.insert(deste[k]);
  }
  for (std::size_t i : pontos) {
    const chamada_rastreada& c = v[i];
    const std::string caso = "SIGTERM at call " + std::to_string(i) + ": " + c.linha;
    apoio::recriar(trabalho_, antes());
    const fim_da_run f =
        executar(trabalho_, {sob_strace(c.tipo, c.ordem, "SIGTERM"), {}, true, {}});
    conferir_sigterm(f, apoio::retratar(trabalho_), caso, como_antes, *uma_, antes());
  }
}

// A second run while the directory's lock is held, as a run holds it: it
// is refused at once, and changes nothing, not even a journal. --check
// takes no lock: it ends and changes nothing either. The lock goes with its
// holder.
TEST_F(QuedaDaExecucao, DiretorioTravadoRecusaOutraExecucaoNaHora) {
  apoio::recriar(trabalho_, antes());
  const int fd = ::open(trabalho_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const fim_da_run f = esperar(iniciar(trabalho_), 60);
  EXPECT_EQ(f.status, 1) << f;
  EXPECT_EQ(f.console, msg_outra);
  EXPECT_TRUE(apoio::retratar(trabalho_) == antes()) << "the state must be: BEFORE the run";
  const fim_da_run g = esperar(iniciar(trabalho_, {{}, {"--check"}, false, {}}), 60);
  EXPECT_TRUE(!g.sinal && g.status == 1) << g;
  EXPECT_NE(g.console.find(".:0: outra execucao esta em andamento neste diretorio"),
            std::string::npos)
      << g;
  EXPECT_TRUE(apoio::retratar(trabalho_) == antes()) << "--check changed the directory";
  ::close(fd);
  const fim_da_run h = executar(trabalho_);
  EXPECT_EQ(h.status, 0) << h;
  EXPECT_TRUE(apoio::retratar(trabalho_) == *uma_) << "the state must be: ONE complete run";
}

// A journal's text as an older build wrote it (its first format: the
// commit is its C record), which a start still reads.
std::string diario_de(const std::vector<std::vector<registro_diario>>& lotes) {
  std::string t = "crediario diario 1";
  char crc[16];
  std::snprintf(crc, sizeof crc, " %08x\n", crc32(t));
  t += crc;
  for (const auto& lote : lotes) {
    for (const registro_diario& r : lote) t += linha_do_registro(r);
    t += linha_do_registro(
        {static_cast<registro_diario::tipo>('E'), static_cast<std::int64_t>(lote.size()), {}, {}});
  }
  return t;
}

// A journal a crash left before its commit record, written by hand as an
// older build writes it: the
// result log and statement files grown, a registration's file moved aside
// and replaced, a file created, both saves' temporaries written. The next
// start undoes it all, says so, and runs its own script.
TEST_F(QuedaDaExecucao, DiarioDeixadoAntesDaConfirmacaoEDesfeitoNaProximaExecucao) {
  imagem i = antes();
  std::vector<registro_diario> lote = {
      {registro_diario::tipo::saida,
       static_cast<std::int64_t>(antes().at("arquivo_saida.txt").size()),
       "arquivo_saida.txt",
       {}}};
  i["arquivo_saida.txt"] += "\n01/01/2011\n\nEmitir Fatura Mensal: de uma run que nao houve\n";
  int n = 0;
  for (const auto& [nome, c] : antes()) {
    if (nome.size() != 15 || !nome_de_fatura(nome) || ++n % 7 != 0) continue;
    lote.push_back({registro_diario::tipo::fatura, static_cast<std::int64_t>(c.size()), nome, {}});
    i[nome] += apoio::fatura_antiga(1);
  }
  const std::string esvaziado = *carga_->esvaziados_por_cadastro.begin();
  i[esvaziado + std::string(sufixo_afastado)] = antes().at(esvaziado);
  i[esvaziado] = apoio::fatura_antiga(3);
  const std::string criado = *carga_->criados_por_cadastro.begin();
  i[criado] = apoio::fatura_antiga(4);
  i["arquivo_clientes.txt.tmp"] = "clientes pela metade\n";
  i["arquivo_lojas.txt.tmp"] = uma_->at("arquivo_lojas.txt");
  i[nome_diario] = diario_de(
      {lote,
       {{registro_diario::tipo::afastado, 0, esvaziado, esvaziado + std::string(sufixo_afastado)}},
       {{registro_diario::tipo::fatura, 0, criado, {}}},
       {{registro_diario::tipo::temporario, 0, "arquivo_clientes.txt.tmp", "arquivo_clientes.txt"},
        {registro_diario::tipo::temporario, 0, "arquivo_lojas.txt.tmp", "arquivo_lojas.txt"}}});
  ASSERT_GT(lote.size(), 10u);
  apoio::recriar(trabalho_, i);
  const fim_da_run f = executar(trabalho_);
  EXPECT_EQ(f.status, 0) << f;
  EXPECT_EQ(f.console, msg_desfeita_antes + *console_uma_) << "undone, then its own script";
  const imagem final = apoio::retratar(trabalho_);
  EXPECT_TRUE(final == *uma_) << "the state must be: ONE complete run (the interrupted run undone)"
                              << apoio::diferencas(*uma_, final);
}

// A journal (as an older build writes it) a crash left after its commit
// record: the statement files and
// the log as the run made them, the master files still in their
// temporaries, the emptied files' old bytes still aside. The next start
// finishes it, says so, and runs its own script.
TEST_F(QuedaDaExecucao, DiarioDeixadoDepoisDaConfirmacaoEConcluidoNaProximaExecucao) {
  imagem i = *uma_;
  std::vector<registro_diario> lote = {
      {registro_diario::tipo::saida,
       static_cast<std::int64_t>(antes().at("arquivo_saida.txt").size()),
       "arquivo_saida.txt",
       {}}};
  for (const auto& [nome, c] : antes()) {
    if (nome.size() == 15 && nome_de_fatura(nome)) {
      lote.push_back(
          {registro_diario::tipo::fatura, static_cast<std::int64_t>(c.size()), nome, {}});
    }
  }
  for (const std::string& n : carga_->esvaziados_por_cadastro) {
    lote.push_back({registro_diario::tipo::afastado, 0, n, n + std::string(sufixo_afastado)});
    i[n + std::string(sufixo_afastado)] = antes().at(n);
  }
  for (const char* mestre : {"arquivo_clientes.txt", "arquivo_lojas.txt"}) {
    lote.push_back({registro_diario::tipo::temporario, 0, std::string(mestre) + ".tmp", mestre});
    i[std::string(mestre) + ".tmp"] = uma_->at(mestre);
    i[mestre] = antes().at(mestre);
  }
  // The commit's first rename had been made.
  i["arquivo_clientes.txt"] = i["arquivo_clientes.txt.tmp"];
  i.erase("arquivo_clientes.txt.tmp");
  i[nome_diario] = diario_de({lote, {{registro_diario::tipo::confirmacao, 0, {}, {}}}});
  apoio::recriar(trabalho_, i);
  const fim_da_run f = executar(trabalho_);
  EXPECT_EQ(f.status, 0) << f;
  EXPECT_EQ(f.console, msg_concluida_antes + *console_duas_) << "finished, then its own script";
  const imagem final = apoio::retratar(trabalho_);
  EXPECT_TRUE(final == *duas_)
      << "the state must be: TWO complete runs (the interrupted one finished)"
      << apoio::diferencas(*duas_, final);
}

// A journal that does not read as its format says is never applied: the
// run does not start, and the directory stays as the crash left it, the
// journal with it.
TEST_F(QuedaDaExecucao, DiarioDanificadoRecusaAExecucaoSemMudarNada) {
  imagem i = antes();
  i["arquivo_clientes.txt.tmp"] = "clientes pela metade\n";
  std::string d = diario_de({{{registro_diario::tipo::saida, 16, "arquivo_saida.txt", {}}},
                             {{registro_diario::tipo::temporario, 0, "arquivo_clientes.txt.tmp",
                               "arquivo_clientes.txt"}}});
  d[d.find("T 0")] = 'X';  // line 4: its CRC no longer checks, and a whole batch follows
  d += diario_de({{{registro_diario::tipo::fatura, 0, "x.txt", {}}}}).substr(28);
  i[nome_diario] = d;
  apoio::recriar(trabalho_, i);
  const fim_da_run f = executar(trabalho_);
  EXPECT_EQ(f.status, 1) << f;
  EXPECT_EQ(f.console, msg_invalido + "4");
  EXPECT_TRUE(apoio::retratar(trabalho_) == i) << "the state must be: as the crash left it";
}

// A second run started while a long run is in its day loop (caught there
// and held with SIGSTOP, so that nothing depends on timing): refused at
// once, nothing changed; the first run then completes as if alone.
TEST(DuasExecucoes, SegundaExecucaoDuranteOLacoDosDiasERecusadaEAVerificacaoSoDizQueHaUma) {
  const apoio::carga carga = apoio::gerar_carga({3000, 20, 120, 100, 2});
  apoio::pasta_temporaria raiz("duas", base_das_pastas());
  const fs::path referencia = raiz.caminho / "referencia", trabalho = raiz.caminho / "trabalho";
  fs::create_directory(referencia);
  fs::create_directory(trabalho);
  apoio::recriar(referencia, carga.arquivos);
  ASSERT_EQ(executar(referencia).status, 0);
  const imagem uma = apoio::retratar(referencia);

  apoio::recriar(trabalho, carga.arquivos);
  const auto log_antes = carga.arquivos.at("arquivo_saida.txt").size();
  const run_iniciada primeira = iniciar(trabalho);
  // In the day loop: the journal open and the result log growing (it is
  // written in pieces of 64 KiB), no save begun.
  bool no_laco = false;
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < limite) {
    std::error_code ec;
    if (fs::exists(trabalho / nome_diario, ec) &&
        fs::file_size(trabalho / "arquivo_saida.txt", ec) > log_antes) {
      ::kill(primeira.pid, SIGSTOP);
      no_laco = true;
      break;
    }
    if (::waitpid(primeira.pid, nullptr, WNOHANG) == primeira.pid) break;
  }
  ASSERT_TRUE(no_laco) << "the first run could not be caught in its day loop";
  EXPECT_FALSE(fs::exists(trabalho / "arquivo_clientes.txt.tmp"))
      << "caught in its saves, not in its day loop";
  const imagem durante = apoio::retratar(trabalho);
  const fim_da_run segunda = esperar(iniciar(trabalho), 60);
  EXPECT_EQ(segunda.status, 1) << segunda;
  EXPECT_EQ(segunda.console, msg_outra);
  EXPECT_TRUE(apoio::retratar(trabalho) == durante) << "the second run changed something";
  // --check beside it says that a run is in progress, and nothing of that
  // run's journal (it is no interrupted run's) nor of the log it is writing.
  const fim_da_run verificacao = esperar(iniciar(trabalho, {{}, {"--check"}, true, {}}), 60);
  EXPECT_EQ(verificacao.status, 1) << verificacao;
  EXPECT_EQ(verificacao.console,
            ".:0: outra execucao esta em andamento neste diretorio: uma execucao agora seria "
            "recusada, e o que mais se diz aqui pode mudar enquanto ela trabalha (seu diario e "
            "seu registro de resultados sao dela, e nao sao olhados)\n")
      << verificacao;
  EXPECT_TRUE(apoio::retratar(trabalho) == durante) << "the check changed something";
  ::kill(primeira.pid, SIGCONT);
  const fim_da_run f = esperar(primeira);
  EXPECT_EQ(f.status, 0) << f;
  const imagem final = apoio::retratar(trabalho);
  EXPECT_TRUE(final == uma) << "the state must be: ONE complete run"
                            << apoio::diferencas(uma, final);
}

}  // namespace
}  // namespace crediario
