// Crash safety of the master-file save: a child process saves a large client
// file over an old one in a scratch directory and is killed with SIGKILL at
// a chosen point (at the k-th system call of the save, or after a delay).
// Afterwards the file must hold either its old bytes or its new bytes, whole,
// and the next save must work and leave no temporary behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "apoio/disco.hpp"
#include "files/Imprimir_em_arquivos.hpp"
#include "platform/ambiente_posix.hpp"
#include "platform/chamadas.hpp"
#include "records/estruturas.hpp"

namespace crediario {
namespace {

namespace fs = std::filesystem;

constexpr const char* mestre = "arquivo_clientes.txt";
constexpr const char* temporario = "arquivo_clientes.txt.tmp";

// Where, around the k-th system call of the save, the child is killed.
enum class ponto { antes_da_chamada, depois_da_chamada, no_meio_da_escrita };

// Kills the process at its k-th call (k = 0: never).
class chamadas_fatais : public Chamadas {
 public:
  chamadas_fatais(int k, ponto p) : k_(k), ponto_(p) {}

  int abrir(const char* c, int flags, mode_t modo) override {
    return chamar([&] { return Chamadas::abrir(c, flags, modo); });
  }
  ssize_t escrever(int fd, const void* origem, std::size_t n) override {
    if (ponto_ == ponto::no_meio_da_escrita && ++vistas_ == k_) {
      // Half of the bytes reach the file, then the process dies.
      (void)Chamadas::escrever(fd, origem, n / 2);
      morrer();
    }
    return chamar([&] { return Chamadas::escrever(fd, origem, n); });
  }
  int sincronizar(int fd) override {
    return chamar([&] { return Chamadas::sincronizar(fd); });
  }
  int fechar(int fd) override {
    return chamar([&] { return Chamadas::fechar(fd); });
  }
  int renomear(const char* de, const char* para) override {
    return chamar([&] { return Chamadas::renomear(de, para); });
  }
  int remover(const char* c) override {
    return chamar([&] { return Chamadas::remover(c); });
  }
  int estado(int fd, struct stat* st) override {
    return chamar([&] { return Chamadas::estado(fd, st); });
  }
  int estado_caminho(const char* c, struct stat* st) override {
    return chamar([&] { return Chamadas::estado_caminho(c, st); });
  }
  int estado_link(const char* c, struct stat* st) override {
    return chamar([&] { return Chamadas::estado_link(c, st); });
  }
  int truncar(int fd, off_t t) override {
    return chamar([&] { return Chamadas::truncar(fd, t); });
  }
  int mudar_modo(int fd, mode_t m) override {
    return chamar([&] { return Chamadas::mudar_modo(fd, m); });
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

using apoio::gravar;
using apoio::ler;

// How a child that ran a save ended.
struct fim_do_filho {
  bool morto = false;  // killed by SIGKILL
  int status = -1;     // exit status otherwise: 0 when the save succeeded
};

fim_do_filho esperar(pid_t pid) {
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  fim_do_filho f;
  if (WIFSIGNALED(st)) {
    f.morto = WTERMSIG(st) == SIGKILL;
  } else if (WIFEXITED(st)) {
    f.status = WEXITSTATUS(st);
  }
  return f;
}

// Starts a child that saves `c` in `dir` through `chamadas`.
pid_t iniciar_salvamento(const fs::path& dir, carteira& c, Chamadas& chamadas) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int status;
    {
      AmbientePosix amb(chamadas);
      status = imprimir_clientes(amb, c.clientes_).ok() ? 0 : 3;
    }
    _exit(status);
  }
  return pid;
}

fim_do_filho salvar(const fs::path& dir, carteira& c, Chamadas& chamadas) {
  return esperar(iniciar_salvamento(dir, c, chamadas));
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

  void SetUp() override {
    std::string modelo = (fs::temp_directory_path() / "queda.XXXXXX").string();
    ASSERT_NE(mkdtemp(modelo.data()), nullptr);
    dir_ = modelo;
    fs::create_directory(dir_ / "referencia");
    Chamadas& sistema = chamadas_do_sistema();
    ASSERT_EQ(salvar(dir_ / "referencia", *antiga_, sistema).status, 0);
    antigo_ = ler(dir_ / "referencia" / mestre);
    const auto inicio = std::chrono::steady_clock::now();
    ASSERT_EQ(salvar(dir_ / "referencia", *nova_, sistema).status, 0);
    duracao_ = std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - inicio)
                   .count();
    novo_ = ler(dir_ / "referencia" / mestre);
    ASSERT_GT(antigo_.size(), 2u << 20) << "the file must take several writes";
    ASSERT_NE(antigo_, novo_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Puts the old file back (or removes it), keeping any leftover temporary.
  void preparar(bool com_arquivo_antigo) {
    if (com_arquivo_antigo) {
      gravar(dir_ / mestre, antigo_);
    } else {
      fs::remove(dir_ / mestre);
    }
  }

  // After a killed save: old or new bytes, whole; then a save that must work.
  void conferir_depois_da_queda(bool com_arquivo_antigo, const std::string& caso) {
    const fs::path alvo = dir_ / mestre;
    if (!com_arquivo_antigo && !fs::exists(alvo)) {
      // Killed before the rename of a first save: no file yet is the old state.
    } else {
      ASSERT_TRUE(fs::exists(alvo)) << caso;
      const std::string agora = ler(alvo);
      const bool inteiro = agora == (com_arquivo_antigo ? antigo_ : novo_) || agora == novo_;
      ASSERT_TRUE(inteiro) << caso << ": the file holds " << agora.size()
                           << " bytes that are neither the old nor the new content";
    }
    ASSERT_EQ(salvar(dir_, *nova_, chamadas_do_sistema()).status, 0) << caso;
    EXPECT_EQ(ler(alvo), novo_) << caso;
    EXPECT_FALSE(fs::exists(dir_ / temporario)) << caso;
  }

  static carteira* antiga_;
  static carteira* nova_;
  fs::path dir_;
  std::string antigo_;
  std::string novo_;
  long duracao_ = 0;  // microseconds a whole save took here, to spread the kills over
};

carteira* Queda::antiga_ = nullptr;
carteira* Queda::nova_ = nullptr;

TEST_F(Queda, EmCadaChamadaDoSalvamentoOArquivoFicaInteiro) {
  struct caso_t {
    const char* nome;
    ponto onde;
    bool com_arquivo_antigo;
  };
  const caso_t casos[] = {
      {"killed before the call, replacing a file", ponto::antes_da_chamada, true},
      {"killed after the call, replacing a file", ponto::depois_da_chamada, true},
      {"killed in the middle of a write, replacing a file", ponto::no_meio_da_escrita, true},
      {"killed before the call, first save", ponto::antes_da_chamada, false},
      {"killed after the call, first save", ponto::depois_da_chamada, false},
  };
  for (const caso_t& caso : casos) {
    int quedas = 0;
    for (int k = 1;; ++k) {
      const std::string rotulo = std::string(caso.nome) + ", call " + std::to_string(k);
      preparar(caso.com_arquivo_antigo);
      chamadas_fatais fatais(k, caso.onde);
      fim_do_filho f = salvar(dir_, *nova_, fatais);
      if (!f.morto) {
        // The save ended before its k-th call: every point has been tried.
        ASSERT_EQ(f.status, 0) << rotulo;
        EXPECT_EQ(ler(dir_ / mestre), novo_) << rotulo;
        break;
      }
      ++quedas;
      conferir_depois_da_queda(caso.com_arquivo_antigo, rotulo);
      if (HasFatalFailure()) return;
      ASSERT_LT(k, 1000) << caso.nome << ": the save never ends";
    }
    EXPECT_GE(quedas, 2) << caso.nome;
  }
}

TEST_F(Queda, MortoAposUmTempoQualquerOArquivoFicaInteiro) {
  // Delays from nothing to past the end of a save; when the child had
  // already finished, the kill finds nothing and the file is the new one.
  constexpr int pontos = 24;
  for (int i = 0; i <= pontos; ++i) {
    const long atraso = duracao_ * 5 / 4 * i / pontos;
    const std::string rotulo = "killed after " + std::to_string(atraso) + " microseconds";
    preparar(true);
    pid_t pid = iniciar_salvamento(dir_, *nova_, chamadas_do_sistema());
    if (atraso > 0) usleep(static_cast<useconds_t>(atraso));
    kill(pid, SIGKILL);
    fim_do_filho f = esperar(pid);
    if (!f.morto) {
      ASSERT_EQ(f.status, 0) << rotulo;
    }
    conferir_depois_da_queda(true, rotulo);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace crediario
