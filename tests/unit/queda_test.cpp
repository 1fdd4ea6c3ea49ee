// Crash safety of a run's save of the client file and its commit, on a real
// directory: a child process takes the lock, recovers, reads the client
// file, starts its journal, saves a large client file over the old one and
// commits, and is killed with SIGKILL at a chosen point (before or after its
// k-th system call, in the middle of its k-th write, or after a delay).
// Then a new environment's travar() and recuperar() must leave one of the
// two allowed states, named in every assertion:
//
//   ANTES   the old client file whole, and nothing else (the run undone, or
//           killed before its journal);
//   DEPOIS  the new client file whole, and nothing else (the run finished).
//
// The recovery's account agrees with the state (ANTES: nothing to do, or
// undone; DEPOIS: nothing to do, or finished), a second recovery finds
// nothing, and the next run saves and commits as if nothing had happened.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "apoio/disco.hpp"
#include "armazem/ambiente.hpp"
#include "files/Imprimir_em_arquivos.hpp"
#include "platform/chamadas.hpp"
#include "platform/processo.hpp"
#include "records/arquivos.hpp"
#include "records/estruturas.hpp"

namespace crediario {
namespace {

namespace fs = std::filesystem;

using apoio::gravar;
using apoio::ler;

const std::string mestre = arquivo_clientes;

// Where, around the k-th system call of the run, the child is killed.
enum class ponto { antes_da_chamada, depois_da_chamada, no_meio_da_escrita };

// Kills the process at its k-th call (k = 0: never); in the middle of a
// write, only writes are counted.
class chamadas_fatais : public ChamadasRepassadas {
 public:
  chamadas_fatais(int k, ponto p) : ChamadasRepassadas(chamadas_do_sistema()), k_(k), ponto_(p) {}

  Aberto abrir(const char* c, unsigned como, unsigned permissoes) override {
    return chamar([&] { return ChamadasRepassadas::abrir(c, como, permissoes); });
  }
  Movidos ler(int fd, void* destino, std::size_t n) override {
    return chamar([&] { return ChamadasRepassadas::ler(fd, destino, n); });
  }
  Movidos escrever(int fd, const void* origem, std::size_t n) override {
    if (ponto_ == ponto::no_meio_da_escrita && ++vistas_ == k_) {
      // Half of the bytes reach the file, then the process dies.
      (void)ChamadasRepassadas::escrever(fd, origem, n / 2);
      morrer();
    }
    return chamar([&] { return ChamadasRepassadas::escrever(fd, origem, n); });
  }
  Feito fechar(int fd) override {
    return chamar([&] { return ChamadasRepassadas::fechar(fd); });
  }
  Feito estado(int fd, info_arquivo& info) override {
    return chamar([&] { return ChamadasRepassadas::estado(fd, info); });
  }
  Feito estado_caminho(const char* c, info_arquivo& info) override {
    return chamar([&] { return ChamadasRepassadas::estado_caminho(c, info); });
  }
  Feito estado_link(const char* c, info_arquivo& info) override {
    return chamar([&] { return ChamadasRepassadas::estado_link(c, info); });
  }
  Feito ler_link(const char* c, std::string& alvo) override {
    return chamar([&] { return ChamadasRepassadas::ler_link(c, alvo); });
  }
  Feito acessar(const char* c, unsigned modo) override {
    return chamar([&] { return ChamadasRepassadas::acessar(c, modo); });
  }
  Feito truncar(int fd, std::int64_t t) override {
    return chamar([&] { return ChamadasRepassadas::truncar(fd, t); });
  }
  Feito mudar_permissoes(int fd, unsigned bits) override {
    return chamar([&] { return ChamadasRepassadas::mudar_permissoes(fd, bits); });
  }
  Feito sincronizar(int fd) override {
    return chamar([&] { return ChamadasRepassadas::sincronizar(fd); });
  }
  Feito sincronizar_dados(int fd) override {
    return chamar([&] { return ChamadasRepassadas::sincronizar_dados(fd); });
  }
  Feito sincronizar_sistema(int fd) override {
    return chamar([&] { return ChamadasRepassadas::sincronizar_sistema(fd); });
  }
  Feito renomear(const char* de, const char* para) override {
    return chamar([&] { return ChamadasRepassadas::renomear(de, para); });
  }
  Feito remover(const char* c) override {
    return chamar([&] { return ChamadasRepassadas::remover(c); });
  }
  Feito travar(int fd, trava como) override {
    return chamar([&] { return ChamadasRepassadas::travar(fd, como); });
  }
  Feito ler_diretorio(int fd, const std::function<void(const entrada_diretorio&)>& v) override {
    return chamar([&] { return ChamadasRepassadas::ler_diretorio(fd, v); });
  }

 private:
  [[noreturn]] static void morrer() {
    ::raise(SIGKILL);
    std::abort();
  }
  template <class F>
  auto chamar(F f) -> decltype(f()) {
    if (ponto_ == ponto::no_meio_da_escrita) return f();
    const bool agora = ++vistas_ == k_;
    if (agora && ponto_ == ponto::antes_da_chamada) morrer();
    auto r = f();
    if (agora) morrer();
    return r;
  }

  int k_;
  ponto ponto_;
  int vistas_ = 0;
};

// A registry of many clients whose texts depend on `versao`, so that the old
// and the new file differ everywhere.
struct carteira {
  std::deque<std::string> textos;
  registro_clientes clientes_;

  carteira(int quantos, int versao) {
    auto guardar = [&](std::string t) -> std::string_view { return textos.emplace_back(t); };
    for (int i = 0; i < quantos; ++i) {
      clientes c;
      const std::string n = std::to_string(i) + "-" + std::to_string(versao);
      c.nome = guardar("Cliente de teste numero " + n);
      const std::string cpf = std::to_string(10000000000LL + i * 7 + versao);
      copiar_campo(c.cpf, cpf);
      c.nascimento = {1 + i % 28, 1 + i % 12, 1950 + i % 50};
      c.renda_mensal = 1000.0f + static_cast<float>(i % 5000) + static_cast<float>(versao);
      c.endereco = guardar("Rua das Amostras " + n + ", apartamento " + std::to_string(i % 300));
      c.telefone = guardar(std::to_string(30000000 + i));
      c.email = guardar("cliente" + n + "@exemplo.com.br");
      c.despesas = static_cast<float>(i % 300) + 0.25f;
      c.dia_pagamento = 1 + (i + versao) % 28;
      copiar_campo(c.num_cartao, "1650963073");
      c.adesao = {5, 3, 2009};
      c.vencimento = {5, 3, 2011};
      clientes_.anexar(std::move(c));
    }
  }
};

// The run's steps that touch the client file, as a run takes them: the
// lock, the recovery, the read of the master, the journal, the save, the
// commit. 0 when the run committed.
int salvar_na_execucao(Chamadas& chamadas, carteira& c) {
  ProcessoMemoria processo;
  Ambiente amb(chamadas, processo, 1);
  if (!amb.travar().ok()) return 2;
  resultado_recuperacao r;
  if (!amb.recuperar(r).ok() || r.feito != recuperacao::nenhuma) return 2;
  std::string lido;
  if (fs::exists(mestre) && !amb.ler_arquivo(mestre, lido).ok()) return 2;
  if (!amb.iniciar_transacao().ok()) return 2;
  bool confirmado = false;
  Status s = imprimir_clientes(amb, c.clientes_);
  if (s.ok()) s = amb.confirmar(confirmado);
  if (!s.ok() && !confirmado) (void)amb.desfazer();
  return s.ok() ? 0 : 3;
}

// How a child that ran a save ended.
struct fim_do_filho {
  bool morto = false;  // killed by SIGKILL
  int status = -1;     // exit status otherwise: 0 when the run committed
};

fim_do_filho esperar(pid_t pid) {
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  fim_do_filho f;
  if (WIFSIGNALED(st)) {
    f.morto = WTERMSIG(st) == SIGKILL;
  } else if (WIFEXITED(st)) {
    f.status = WEXITSTATUS(st);
  }
  return f;
}

// Starts a child that runs the save of `c` in the working directory through
// `chamadas`.
pid_t iniciar_salvamento(carteira& c, Chamadas& chamadas) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(salvar_na_execucao(chamadas, c));
  return pid;
}

fim_do_filho salvar(carteira& c, Chamadas& chamadas) {
  return esperar(iniciar_salvamento(c, chamadas));
}

std::set<std::string> nomes_aqui() {
  std::set<std::string> s;
  for (const auto& e : fs::directory_iterator(".")) s.insert(e.path().filename());
  return s;
}

class Queda : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    antiga_ = new carteira(15000, 1);
    nova_ = new carteira(15000, 2);
  }
  static void TearDownTestSuite() {
    delete antiga_;
    delete nova_;
  }

  // The old and the new file's bytes, from two runs in a folder of their
  // own, and how long the second took here.
  void SetUp() override {
    apoio::pasta_atual referencia("queda_referencia");
    ASSERT_EQ(salvar_na_execucao(chamadas_do_sistema(), *antiga_), 0);
    antigo_ = ler(mestre);
    const auto inicio = std::chrono::steady_clock::now();
    ASSERT_EQ(salvar_na_execucao(chamadas_do_sistema(), *nova_), 0);
    duracao_ = std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - inicio)
                   .count();
    novo_ = ler(mestre);
    ASSERT_GT(antigo_.size(), 2u << 20) << "the file must take several writes";
    ASSERT_TRUE(antigo_ != novo_);
  }

  // The directory before the run: the old file, and nothing else.
  void preparar() {
    for (const std::string& n : nomes_aqui()) fs::remove_all(n);
    gravar(mestre, antigo_);
  }

  // After a killed run: the next start's recovery, then one of the two
  // allowed states (added to `vistos`), then a whole run that must work.
  void conferir_depois_da_queda(const std::string& caso, std::set<std::string>* vistos = nullptr) {
    resultado_recuperacao r;
    {
      ProcessoMemoria processo;
      Ambiente amb(chamadas_do_sistema(), processo, 1);
      ASSERT_TRUE(amb.travar().ok()) << caso;
      const Status s = amb.recuperar(r);
      ASSERT_TRUE(s.ok()) << caso << ": the recovery failed (" << s.erro << ") on " << s.arquivo;
    }
    const std::string agora = ler(mestre);
    const bool antes = agora == antigo_, depois = agora == novo_;
    ASSERT_TRUE(antes || depois) << caso << ": ANTES or DEPOIS expected, the file holds "
                                 << agora.size() << " bytes that are neither";
    const char* estado = antes ? "ANTES" : "DEPOIS";
    if (vistos != nullptr) vistos->insert(estado);
    EXPECT_EQ(nomes_aqui(), std::set<std::string>{mestre})
        << caso << ": " << estado << " expected, with nothing beside the file";
    if (antes) {
      EXPECT_TRUE(r.feito == recuperacao::nenhuma || r.feito == recuperacao::desfeita)
          << caso << ": ANTES, and the recovery did " << static_cast<int>(r.feito);
    } else {
      EXPECT_TRUE(r.feito == recuperacao::nenhuma || r.feito == recuperacao::concluida)
          << caso << ": DEPOIS, and the recovery did " << static_cast<int>(r.feito);
    }
    {
      ProcessoMemoria processo;
      Ambiente amb(chamadas_do_sistema(), processo, 1);
      ASSERT_TRUE(amb.travar().ok()) << caso;
      resultado_recuperacao outra;
      ASSERT_TRUE(amb.recuperar(outra).ok()) << caso;
      EXPECT_EQ(outra.feito, recuperacao::nenhuma) << caso << ": " << estado << ", recovered twice";
    }
    const fim_do_filho f = salvar(*nova_, chamadas_do_sistema());
    ASSERT_EQ(f.status, 0) << caso << ": the next run, from " << estado;
    EXPECT_TRUE(ler(mestre) == novo_) << caso << ": DEPOIS expected after the next run";
    EXPECT_EQ(nomes_aqui(), std::set<std::string>{mestre}) << caso << ": DEPOIS expected";
  }

  static carteira* antiga_;
  static carteira* nova_;
  apoio::pasta_atual pasta_{"queda"};
  std::string antigo_;
  std::string novo_;
  long duracao_ = 0;  // microseconds a whole run's save took here, to spread the kills over
};

carteira* Queda::antiga_ = nullptr;
carteira* Queda::nova_ = nullptr;

TEST_F(Queda, EmCadaChamadaDaExecucaoOArquivoFicaInteiro) {
  struct caso_t {
    const char* nome;
    ponto onde;
    // The states the kills must reach: past the commit no write is made.
    std::set<std::string> estados;
  };
  const caso_t casos[] = {
      {"killed before the call", ponto::antes_da_chamada, {"ANTES", "DEPOIS"}},
      {"killed after the call", ponto::depois_da_chamada, {"ANTES", "DEPOIS"}},
      {"killed in the middle of a write", ponto::no_meio_da_escrita, {"ANTES"}},
  };
  for (const caso_t& caso : casos) {
    int quedas = 0;
    std::set<std::string> vistos;
    for (int k = 1;; ++k) {
      const std::string rotulo = std::string(caso.nome) + ", call " + std::to_string(k);
      preparar();
      chamadas_fatais fatais(k, caso.onde);
      const fim_do_filho f = salvar(*nova_, fatais);
      if (!f.morto) {
        // The run ended before its k-th call: every point has been tried.
        ASSERT_EQ(f.status, 0) << rotulo;
        EXPECT_TRUE(ler(mestre) == novo_) << rotulo << ": DEPOIS expected";
        EXPECT_EQ(nomes_aqui(), std::set<std::string>{mestre}) << rotulo << ": DEPOIS expected";
        break;
      }
      ++quedas;
      conferir_depois_da_queda(rotulo, &vistos);
      if (HasFatalFailure()) return;
      ASSERT_LT(k, 1000) << caso.nome << ": the run never ends";
    }
    EXPECT_GE(quedas, 3) << caso.nome;
    EXPECT_EQ(vistos, caso.estados) << caso.nome << ": the states the kills left";
  }
}

TEST_F(Queda, MortoAposUmTempoQualquerOArquivoFicaInteiro) {
  // Delays from nothing to past the end of a run's save; when the child had
  // already finished, the kill finds nothing and the file is the new one.
  constexpr int pontos = 24;
  for (int i = 0; i <= pontos; ++i) {
    const long atraso = duracao_ * 5 / 4 * i / pontos;
    const std::string rotulo = "killed after " + std::to_string(atraso) + " microseconds";
    preparar();
    const pid_t pid = iniciar_salvamento(*nova_, chamadas_do_sistema());
    if (atraso > 0) ::usleep(static_cast<useconds_t>(atraso));
    ::kill(pid, SIGKILL);
    const fim_do_filho f = esperar(pid);
    if (!f.morto) {
      ASSERT_EQ(f.status, 0) << rotulo;
    }
    conferir_depois_da_queda(rotulo);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace crediario
