// Whole runs of AmbientePosix in a real directory with one system call made
// to fail, through the Chamadas seam: every write and sync of the journal,
// the syncfs before the commit, each rename of the commit, each step of an
// undo and of a recovery. After each the directory must be in an allowed
// state: before the run (status 1); or, where the run stopped with its
// journal left (status 3), the next run (no fault) finishes or undoes it and
// then runs its own script: the directory is then as one complete run from
// the start leaves it (the stopped run undone) or as two complete runs (the
// stopped run finished).
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "apoio/disco.hpp"
#include "driver/operacao.hpp"
#include "platform/ambiente_posix.hpp"
#include "platform/diario.hpp"

namespace crediario {
namespace {

namespace fs = std::filesystem;

using apoio::imagem;

const std::string msg_desfeita_antes = "***ERRO***\nExecucao anterior interrompida foi desfeita";
const std::string msg_concluida_antes = "***ERRO***\nExecucao anterior interrompida foi concluida";
const std::string msg_pendente =
    "***ERRO***\nExecucao incompleta: a proxima execucao neste diretorio vai conclui-la ou "
    "desfaze-la";

// One call the run made: its kind and the file it concerned (a descriptor's
// file by the name it was opened with; "de -> para" for a rename).
struct chamada {
  std::string tipo;
  std::string alvo;
};

// The kernel's calls, recorded in order; the calls whose indices are in
// `falhar` fail (EIO, or ENOSPC for a write). A failing close still closes.
class chamadas_registradas : public Chamadas {
 public:
  std::vector<chamada> feitas;
  std::set<std::size_t> falhar;

  int abrir(const char* caminho, int flags, mode_t modo) override {
    if (falha("abrir", caminho)) return -1;
    const int fd = Chamadas::abrir(caminho, flags, modo);
    if (fd >= 0) abertos_[fd] = caminho;
    return fd;
  }
  ssize_t ler(int fd, void* destino, std::size_t n) override {
    return falha("ler", nome(fd)) ? -1 : Chamadas::ler(fd, destino, n);
  }
  ssize_t escrever(int fd, const void* origem, std::size_t n) override {
    return falha("escrever", nome(fd), ENOSPC) ? -1 : Chamadas::escrever(fd, origem, n);
  }
  int sincronizar(int fd) override {
    return falha("sincronizar", nome(fd)) ? -1 : Chamadas::sincronizar(fd);
  }
  int fechar(int fd) override {
    const bool f = falha("fechar", nome(fd));
    abertos_.erase(fd);
    const int r = Chamadas::fechar(fd);
    if (f) errno = EIO;
    return f ? -1 : r;
  }
  int renomear(const char* de, const char* para) override {
    return falha("renomear", std::string(de) + " -> " + para) ? -1 : Chamadas::renomear(de, para);
  }
  int remover(const char* caminho) override {
    return falha("remover", caminho) ? -1 : Chamadas::remover(caminho);
  }
  int estado(int fd, struct stat* st) override {
    return falha("estado", nome(fd)) ? -1 : Chamadas::estado(fd, st);
  }
  int estado_caminho(const char* caminho, struct stat* st) override {
    return falha("estado_caminho", caminho) ? -1 : Chamadas::estado_caminho(caminho, st);
  }
  int estado_link(const char* caminho, struct stat* st) override {
    return falha("estado_link", caminho) ? -1 : Chamadas::estado_link(caminho, st);
  }
  int truncar(int fd, off_t tamanho) override {
    return falha("truncar", nome(fd)) ? -1 : Chamadas::truncar(fd, tamanho);
  }
  int mudar_modo(int fd, mode_t modo) override {
    return falha("mudar_modo", nome(fd)) ? -1 : Chamadas::mudar_modo(fd, modo);
  }
  int sincronizar_dados(int fd) override {
    return falha("sincronizar_dados", nome(fd)) ? -1 : Chamadas::sincronizar_dados(fd);
  }
  int sincronizar_sistema(int fd) override {
    return falha("sincronizar_sistema", nome(fd)) ? -1 : Chamadas::sincronizar_sistema(fd);
  }
  int travar(int fd, int operacao) override {
    return falha("travar", nome(fd)) ? -1 : Chamadas::travar(fd, operacao);
  }
  int acessar(const char* caminho, int modo) override {
    return falha("acessar", caminho) ? -1 : Chamadas::acessar(caminho, modo);
  }
  ssize_t ler_diretorio(int fd, void* destino, std::size_t n) override {
    return falha("ler_diretorio", nome(fd)) ? -1 : Chamadas::ler_diretorio(fd, destino, n);
  }

 private:
  std::string nome(int fd) const {
    auto it = abertos_.find(fd);
    return it == abertos_.end() ? "?" : it->second;
  }
  bool falha(const char* tipo, std::string alvo, int erro = EIO) {
    feitas.push_back({tipo, std::move(alvo)});
    if (falhar.count(feitas.size() - 1) == 0) return false;
    errno = erro;
    return true;
  }
  std::map<int, std::string> abertos_;
};

// The real environment with the clock held, so that the card numbers of the
// registrations are the same in every run.
class ambiente_de_relogio_fixo : public AmbientePosix {
 public:
  ambiente_de_relogio_fixo(Chamadas& c, std::FILE* console) : AmbientePosix(c, console, 1) {}
  std::int64_t agora() override { return 1'300'000'000; }
};

struct resultado {
  int status = -1;
  std::string console;
};

// One run in `pasta` through `chamadas`.
resultado executar(const fs::path& pasta, Chamadas& chamadas) {
  const fs::path de_volta = fs::current_path();
  fs::current_path(pasta);
  char* texto = nullptr;
  std::size_t tamanho = 0;
  std::FILE* console = ::open_memstream(&texto, &tamanho);
  resultado r;
  {
    ambiente_de_relogio_fixo amb(chamadas, console);
    r.status = open_arquivos(amb);
  }
  std::fclose(console);
  r.console.assign(texto, tamanho);
  std::free(texto);
  fs::current_path(de_volta);
  return r;
}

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
// until the commit); an update. Every kind of journal record is written.
imagem estado_inicial() {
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
      {"22222222222.txt", ""},
      {"33333333333.txt", fatura_antiga + fatura_antiga},
  };
}

class FalhaNaTransacao : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    apoio::pasta_temporaria p("falhas");
    apoio::recriar(p.caminho, estado_inicial());
    chamadas_registradas c;
    const resultado r1 = executar(p.caminho, c);
    ASSERT_EQ(r1.status, 0) << r1.console;
    limpa_ = new std::vector<chamada>(c.feitas);
    uma_ = new imagem(apoio::retratar(p.caminho));
    const resultado r2 = executar(p.caminho, chamadas_do_sistema());
    ASSERT_EQ(r2.status, 0) << r2.console;
    duas_ = new imagem(apoio::retratar(p.caminho));
  }
  static void TearDownTestSuite() {
    delete limpa_;
    delete uma_;
    delete duas_;
  }

  void SetUp() override {
    ASSERT_NE(limpa_, nullptr);
    // The workload must make every kind of change the journal covers.
    const imagem& a = *uma_;
    ASSERT_NE(a.at("44444444444.txt").find("05/04/2011"), std::string::npos);
    ASSERT_EQ(a.at("33333333333.txt").find("07/02/2011"), std::string::npos);
    ASSERT_EQ(a.count("55555555555.txt"), 1u);
    ASSERT_NE(a.at("arquivo_lojas.txt").find("Loja Nova"), std::string::npos);
    ASSERT_NE(a, *duas_);
  }

  // Whether a directory is as before the run. Empty statement files that
  // the run's registrations created may remain (the next load would create
  // them anyway).
  static bool como_antes(imagem depois) {
    for (const char* vazio : {"55555555555.txt"}) {
      if (depois.count(vazio) != 0 && depois[vazio].empty()) depois.erase(vazio);
    }
    return depois == estado_inicial();
  }

  // The index in the clean run of the first call of `tipo` on `alvo` at or
  // after `desde`.
  static std::size_t indice(const std::vector<chamada>& v, const std::string& tipo,
                            const std::string& alvo, std::size_t desde = 0) {
    for (std::size_t i = desde; i < v.size(); ++i) {
      if (v[i].tipo == tipo && v[i].alvo == alvo) return i;
    }
    ADD_FAILURE() << "no call " << tipo << " " << alvo;
    return v.size();
  }
  // The syncfs before the commit, and the commit batch's sync after it.
  static std::size_t syncfs() { return indice(*limpa_, "sincronizar_sistema", "."); }
  static std::size_t commit() {
    return indice(*limpa_, "sincronizar_dados", nome_diario, syncfs());
  }

  // Runs from the initial state with the calls `falhas` failing, then,
  // while the run left its journal (status 3), a clean run; checks that the
  // directory ends in one of the allowed states. `confirmada`: whether the
  // failure comes after the commit record (the run must then end with
  // status 3 and be finished by the next start) or before it (undone, at
  // once or by the next start).
  void conferir(const std::set<std::size_t>& falhas, const std::string& caso,
                std::optional<bool> confirmada, std::optional<int> status = std::nullopt) {
    apoio::pasta_temporaria p("falhas");
    apoio::recriar(p.caminho, estado_inicial());
    chamadas_registradas c;
    c.falhar = falhas;
    const resultado r = executar(p.caminho, c);
    const imagem depois = apoio::retratar(p.caminho);
    if (confirmada == std::optional<bool>(true)) status = 3;
    if (status.has_value()) {
      EXPECT_EQ(r.status, *status) << caso << "\n" << r.console;
    }
    if (r.status == 1) {
      EXPECT_TRUE(como_antes(depois)) << caso << ": status 1, the state must be: before the run"
                                      << apoio::diferencas(estado_inicial(), depois);
      return;
    }
    ASSERT_EQ(r.status, 3) << caso << ": only 1 or 3 after a failure\n" << r.console;
    EXPECT_TRUE(r.console.ends_with(msg_pendente)) << caso << "\n" << r.console;
    const resultado s = executar(p.caminho, chamadas_do_sistema());
    ASSERT_EQ(s.status, 0) << caso << ": the run after it\n" << s.console;
    const imagem final = apoio::retratar(p.caminho);
    bool desfeita = s.console.starts_with(msg_desfeita_antes);
    if (depois.count(nome_diario) == 0) {
      // The journal is gone, its removal not made durable: the run was
      // undone or complete already, and the next start finds nothing.
      EXPECT_FALSE(desfeita || s.console.starts_with(msg_concluida_antes)) << caso << s.console;
      desfeita = como_antes(depois);
      EXPECT_TRUE(desfeita || depois == *uma_)
          << caso << ": no journal left, the state must be: before the run, or as a complete run"
          << apoio::diferencas(*uma_, depois);
    } else {
      EXPECT_TRUE(desfeita || s.console.starts_with(msg_concluida_antes)) << caso << s.console;
    }
    if (desfeita) {
      EXPECT_NE(confirmada, std::optional<bool>(true)) << caso << ": a committed run was undone";
      EXPECT_EQ(final, *uma_) << caso
                              << ": undone, then one run: the state must be: as one complete run "
                                 "from the start leaves it"
                              << apoio::diferencas(*uma_, final);
    } else {
      EXPECT_NE(confirmada, std::optional<bool>(false)) << caso << ": an uncommitted run was kept";
      EXPECT_EQ(final, *duas_) << caso
                               << ": finished, then one run: the state must be: as two complete "
                                  "runs from the start leave it"
                               << apoio::diferencas(*duas_, final);
    }
  }

  static std::vector<chamada>* limpa_;  // the calls of a run without failures
  static imagem* uma_;                  // after one complete run
  static imagem* duas_;                 // after two
};

std::vector<chamada>* FalhaNaTransacao::limpa_ = nullptr;
imagem* FalhaNaTransacao::uma_ = nullptr;
imagem* FalhaNaTransacao::duas_ = nullptr;

std::string rotulo(const std::vector<chamada>& v, std::size_t i) {
  return "call " + std::to_string(i) + " (" + v[i].tipo + " " + v[i].alvo + ") fails";
}

// Every call on the journal (its creation, each batch's write and sync, its
// removal) and every sync of the directory: up to the commit record's sync
// the run is undone (before the run); after it, the journal stays and the
// next start finishes the run.
TEST_F(FalhaNaTransacao, CadaEscritaESincronizacaoDoDiario) {
  const std::vector<chamada>& v = *limpa_;
  int vistas = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const bool do_diario =
        v[i].alvo == nome_diario && (v[i].tipo == "abrir" || v[i].tipo == "escrever" ||
                                     v[i].tipo == "sincronizar_dados" || v[i].tipo == "remover");
    const bool do_diretorio = v[i].tipo == "sincronizar" && v[i].alvo == ".";
    if (!do_diario && !do_diretorio) continue;
    ++vistas;
    conferir({i}, rotulo(v, i), i > commit(), 1);
  }
  EXPECT_GE(vistas, 10) << "the journal: created, synced, a batch per change, the commit, removed";
}

TEST_F(FalhaNaTransacao, SyncfsAntesDaConfirmacao) {
  conferir({syncfs()}, rotulo(*limpa_, syncfs()), false, 1);
}

// Each rename of the commit, each directory sync and removal after it.
TEST_F(FalhaNaTransacao, CadaPassoDepoisDaConfirmacao) {
  const std::vector<chamada>& v = *limpa_;
  int renomeacoes = 0;
  for (std::size_t i = commit() + 1; i < v.size(); ++i) {
    if (v[i].tipo != "renomear" && v[i].tipo != "remover" && v[i].tipo != "sincronizar") continue;
    renomeacoes += v[i].tipo == "renomear";
    conferir({i}, rotulo(v, i), true);
  }
  EXPECT_EQ(renomeacoes, 2) << "the client file and the store file";
}

// The commit batch's sync fails and the journal cannot be cut back: the
// commit record may be on disk or not, and only the journal can tell. Then
// a step of the undo fails too. Whatever the next start reads in the
// journal, it must find the files as the run left them to match: all of
// the run (finished) or none of it (undone), never an undo begun under a
// commit record.
TEST_F(FalhaNaTransacao, ConfirmacaoQueTalvezEstejaNoDisco) {
  std::set<std::size_t> falhas = {commit()};
  {
    apoio::pasta_temporaria p("falhas");
    apoio::recriar(p.caminho, estado_inicial());
    chamadas_registradas c;
    c.falhar = falhas;
    (void)executar(p.caminho, c);
    const std::size_t corte = indice(c.feitas, "truncar", nome_diario, commit());
    falhas.insert(corte);
    for (std::size_t i = corte + 1; i < c.feitas.size(); ++i) {
      if (c.feitas[i].tipo == "truncar") {
        falhas.insert(i);
        break;
      }
    }
    ASSERT_EQ(falhas.size(), 3u);
  }
  conferir(falhas, "commit sync, the journal's cut and a truncation of the undo fail", std::nullopt,
           3);
}

// The run undone because its syncfs failed, and each call of the undo made
// to fail in turn: the journal is left and the next start undoes the rest.
TEST_F(FalhaNaTransacao, CadaPassoDoDesfazer) {
  apoio::pasta_temporaria p("falhas");
  apoio::recriar(p.caminho, estado_inicial());
  chamadas_registradas c;
  c.falhar = {syncfs()};
  ASSERT_EQ(executar(p.caminho, c).status, 1);
  const std::vector<chamada> v = c.feitas;
  int passos = 0;
  for (std::size_t i = syncfs() + 1; i < v.size(); ++i) {
    if (v[i].tipo == "fechar") continue;
    ++passos;
    conferir({syncfs(), i}, "undo after the syncfs failed: " + rotulo(v, i), false);
  }
  EXPECT_GE(passos, 8) << "truncations, removals, the aside put back, the syncfs, the journal";
}

// A journal left by a run (uncommitted: an undo that could not remove it;
// committed: a rename of the commit that failed), and each call of the
// recovery at the next start made to fail in turn: the journal is left
// again, and the start after that finishes or undoes the first run.
TEST_F(FalhaNaTransacao, CadaPassoDaRecuperacao) {
  struct caso {
    const char* nome;
    std::set<std::size_t> falhas;  // that left the journal
    bool confirmada;
  };
  const std::vector<chamada>& v = *limpa_;
  std::size_t remocao_no_desfazer = 0;
  {
    apoio::pasta_temporaria p("falhas");
    apoio::recriar(p.caminho, estado_inicial());
    chamadas_registradas c;
    c.falhar = {syncfs()};
    ASSERT_EQ(executar(p.caminho, c).status, 1);
    remocao_no_desfazer = indice(c.feitas, "remover", nome_diario, syncfs());
  }
  const std::vector<caso> casos = {
      {"uncommitted", {syncfs(), remocao_no_desfazer}, false},
      {"committed",
       {indice(v, "renomear", "arquivo_clientes.txt.tmp -> arquivo_clientes.txt")},
       true},
  };
  for (const caso& k : casos) {
    apoio::pasta_temporaria p("falhas");
    apoio::recriar(p.caminho, estado_inicial());
    chamadas_registradas c;
    c.falhar = k.falhas;
    ASSERT_EQ(executar(p.caminho, c).status, 3) << k.nome;
    const imagem deixado = apoio::retratar(p.caminho);
    ASSERT_EQ(deixado.count(nome_diario), 1u) << k.nome;
    // The recovery's calls: from the start to the first read of the script.
    chamadas_registradas limpa;
    ASSERT_EQ(executar(p.caminho, limpa).status, 0) << k.nome;
    const std::size_t fim = indice(limpa.feitas, "abrir", "arquivo_entrada.txt");
    for (std::size_t i = 0; i < fim; ++i) {
      if (limpa.feitas[i].tipo == "fechar") continue;
      const std::string r = std::string(k.nome) + ", recovery: " + rotulo(limpa.feitas, i);
      apoio::recriar(p.caminho, deixado);
      chamadas_registradas c2;
      c2.falhar = {i};
      const resultado rr = executar(p.caminho, c2);
      if (rr.status == 0) {
        // The failure did not matter: the recovery went through.
        EXPECT_EQ(apoio::retratar(p.caminho), k.confirmada ? *duas_ : *uma_) << r;
        continue;
      }
      EXPECT_EQ(rr.status, i == 0 || limpa.feitas[i].tipo == "travar" ? 1 : 3) << r << rr.console;
      const resultado s = executar(p.caminho, chamadas_do_sistema());
      EXPECT_EQ(s.status, 0) << r << s.console;
      const imagem final = apoio::retratar(p.caminho);
      EXPECT_EQ(final, k.confirmada ? *duas_ : *uma_)
          << r << ": the state must be: as "
          << (k.confirmada ? "two complete runs" : "one complete run") << " from the start"
          << apoio::diferencas(k.confirmada ? *duas_ : *uma_, final);
    }
  }
}

}  // namespace
}  // namespace crediario
