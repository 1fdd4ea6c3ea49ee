// The real binary in a hostile directory and under hostile limits: a
// journal planted to act outside the working directory, a result log that
// is a link, master files that are links into another folder (a failed
// save, SIGTERM and SIGKILL at every step of their commit), a journal's name
// taken by something else, a file-size limit, a descriptor limit, and
// SIGHUP. A folder "fora" beside the working directory stands for the rest
// of the machine: whatever happens, it holds exactly what it held, but for
// the master files a link leads to.
//
// The states allowed, named in every assertion: BEFORE the run (nothing
// changed, "fora" included); ONE complete run; TWO complete runs (a killed
// run finished by the next); or, for a journal that is refused, the
// directory AS FOUND.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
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

using apoio::executar;
using apoio::fim_da_run;
using apoio::imagem;
using apoio::opcoes_run;

// A working directory "trabalho" and the folder "fora" beside it, both
// compared whole.
struct lugar {
  apoio::pasta_temporaria raiz{"hostil", apoio::base_das_pastas()};
  fs::path trabalho = raiz.caminho / "trabalho";
  fs::path fora = raiz.caminho / "fora";
  lugar() {
    fs::create_directory(trabalho);
    fs::create_directory(fora);
  }
  // The working directory and "fora", as one image.
  imagem retrato() const {
    imagem m;
    for (auto& [n, c] : apoio::retratar_como_esta(trabalho)) m["trabalho/" + n] = c;
    for (auto& [n, c] : apoio::retratar_como_esta(fora)) m["fora/" + n] = c;
    return m;
  }
  void recriar(const imagem& i) const {
    fs::remove_all(trabalho);
    fs::remove_all(fora);
    fs::create_directory(trabalho);
    fs::create_directory(fora);
    for (const auto& [nome, c] : i) {
      const fs::path p = raiz.caminho / nome;
      if (c == "<diretorio>") {
        fs::create_directories(p);
      } else if (c.rfind("<link> ", 0) == 0) {
        fs::create_symlink(c.substr(7), p);
      } else {
        fs::create_directories(p.parent_path());
        apoio::gravar(p, c);
      }
    }
  }
};

// A small workload: billing, registrations that create and empty statement
// files, stores, and the saves.
apoio::carga carga_pequena() {
  apoio::parametros_carga p;
  p.clientes = 30;
  p.ex_clientes = 4;
  p.dias = 8;
  p.operacoes = 20;
  return apoio::gerar_carga(p);
}

// The workload in "trabalho", and the outside files.
imagem estado_inicial(const apoio::carga& c) {
  imagem i;
  for (const auto& [n, conteudo] : c.arquivos) i["trabalho/" + n] = conteudo;
  i["fora/cortar.txt"] = "nao pode ser cortado\n";
  i["fora/apagar.txt"] = "nao pode ser apagado\n";
  i["fora/falso.txt"] = "nao pode ir para o lugar de outro\n";
  i["fora/alvo.txt"] = "nao pode ser substituido\n";
  i["fora/saida.txt"] = "um registro de saida de fora\n";
  return i;
}

std::string linha_com_crc(const std::string& texto) {
  char crc[16];
  std::snprintf(crc, sizeof crc, " %08x\n", crc32(texto));
  return texto + crc;
}
std::string lote(const std::vector<registro_diario>& rs) {
  std::string t;
  for (const registro_diario& r : rs) t += linha_do_registro(r);
  return t + linha_do_registro({static_cast<registro_diario::tipo>('E'),
                                static_cast<std::int64_t>(rs.size()),
                                {},
                                {}});
}

bool tem_pasta_temporaria() {
  return apoio::base_das_pastas() != fs::path();
}

class Hostil : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string_view(CREDIARIO_RELOGIO_PARADO).empty()) {
      GTEST_SKIP() << "no library to hold the clock still (it needs a C compiler)";
    }
    ASSERT_TRUE(tem_pasta_temporaria());
  }
  lugar l_;
};

// Whoever can write the directory can leave a journal naming files
// anywhere: cut, removed, renamed over. It is refused as damaged, with the
// line and the reason; nothing is applied; "fora" stays byte for byte;
// --check says the same.
TEST_F(Hostil, DiarioPlantadoNaoAgeForaDoDiretorio) {
  const apoio::carga c = carga_pequena();
  const std::string abs = l_.fora.string();
  using tipo = registro_diario::tipo;
  struct caso {
    const char* nome;
    const char* arquivo;  // the journal's name
    std::string texto;
  };
  const std::string v1 = linha_com_crc("crediario diario 1");
  const std::string v2 = linha_com_crc("crediario diario 2");
  const std::vector<registro_diario> mestres = {{tipo::antes, 1, "arquivo_clientes.txt", "1:1"},
                                                {tipo::antes, 1, "arquivo_lojas.txt", "1:1"}};
  const std::string ataque = lote({{tipo::fatura, 0, abs + "/cortar.txt", {}},
                                   {tipo::criado, 0, "../fora/apagar.txt", {}},
                                   {tipo::temporario, 0, abs + "/falso.txt", abs + "/alvo.txt"}});
  std::string comprometido = v2 + lote(mestres) + ataque;
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x", crc32(comprometido));
  comprometido +=
      lote({{tipo::confirmacao, static_cast<std::int64_t>(comprometido.size()), {}, crc}});
  const std::vector<caso> casos = {
      {"an older build's journal, not committed", nome_diario, v1 + ataque},
      {"an older build's journal, committed", nome_diario,
       v1 + ataque + lote({{tipo::confirmacao, 0, {}, {}}})},
      {"a journal not committed", nome_diario, v2 + lote(mestres) + ataque},
      {"a committed journal", nome_diario_confirmado, comprometido},
  };
  for (const caso& k : casos) {
    imagem i = estado_inicial(c);
    i[std::string("trabalho/") + k.arquivo] = k.texto;
    l_.recriar(i);
    const fim_da_run verificado = executar(l_.trabalho, {{}, {"--check"}, false, {}});
    EXPECT_EQ(verificado.status, 1) << k.nome << verificado;
    EXPECT_NE(verificado.console.find(std::string(k.arquivo) + ":"), std::string::npos)
        << k.nome << ": --check says nothing of the journal\n"
        << verificado;
    const fim_da_run f = executar(l_.trabalho);
    EXPECT_EQ(f.status, 1) << k.nome << f;
    EXPECT_EQ(f.console.rfind(msg_invalido, 0), 0u) << k.nome << f;
    EXPECT_NE(f.erro.find(k.arquivo), std::string::npos) << k.nome << ": no reason given\n" << f;
    EXPECT_TRUE(l_.retrato() == i) << k.nome << ": the state must be: AS FOUND, \"fora\" included"
                                   << apoio::diferencas(i, l_.retrato());
  }
}

// The result log a link (to a file outside, or dangling): refused before
// anything changes, with the reason, and --check says so; the file it
// points to stays byte for byte.
TEST_F(Hostil, LogQueELinkERecusadoAntesDeMudarQualquerCoisa) {
  const apoio::carga c = carga_pequena();
  for (const char* alvo : {"../fora/saida.txt", "../fora/nao_existe.txt"}) {
    imagem i = estado_inicial(c);
    i["trabalho/arquivo_saida.txt"] = std::string("<link> ") + alvo;
    l_.recriar(i);
    const fim_da_run verificado = executar(l_.trabalho, {{}, {"--check"}, false, {}});
    EXPECT_NE(verificado.console.find("arquivo_saida.txt:0:"), std::string::npos)
        << alvo << verificado;
    const fim_da_run f = executar(l_.trabalho);
    EXPECT_EQ(f.status, 1) << alvo << f;
    EXPECT_EQ(f.console, "***ERRO***\nArquivo de saida nao foi aberto!") << alvo;
    EXPECT_NE(f.erro.find("e um link simbolico"), std::string::npos) << alvo << f;
    EXPECT_TRUE(l_.retrato() == i)
        << alvo << ": the state must be: BEFORE the run" << apoio::diferencas(i, l_.retrato());
  }
}

// A journal's name taken by a directory, a FIFO or a socket: refused at once
// (never waiting on the FIFO), the reason on the standard error.
TEST_F(Hostil, NomeDoDiarioTomadoPorDiretorioFifoOuSocket) {
  const apoio::carga c = carga_pequena();
  struct caso {
    const char* nome;
    int (*fazer)(const fs::path&);
    const char* motivo;
  };
  const std::vector<caso> casos = {
      {"a directory", [](const fs::path& p) { return ::mkdir(p.c_str(), 0755); }, "e um diretorio"},
      {"a FIFO", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0644); },
       "nao e um arquivo comum"},
      {"a socket",
       [](const fs::path& p) {
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un a{};
         a.sun_family = AF_UNIX;
         std::snprintf(a.sun_path, sizeof a.sun_path, "%s", p.c_str());
         const int r = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
         ::close(s);
         return r;
       },
       "nao e um arquivo comum"},
  };
  for (const caso& k : casos) {
    l_.recriar(estado_inicial(c));
    ASSERT_EQ(k.fazer(l_.trabalho / nome_diario), 0) << k.nome << " " << std::strerror(errno);
    const imagem achado = l_.retrato();
    const fim_da_run f = apoio::esperar(apoio::iniciar(l_.trabalho), 60);
    EXPECT_EQ(f.status, 1) << k.nome << f;
    EXPECT_EQ(f.console, msg_invalido + "0") << k.nome;
    EXPECT_NE(f.erro.find(k.motivo), std::string::npos) << k.nome << f;
    EXPECT_TRUE(l_.retrato() == achado) << k.nome << ": the state must be: AS FOUND";
  }
}

// The master files links into "fora". Their saves write there (the links
// stay links), and the commit's renames and the recovery's reach the same
// files: a failed save, SIGTERM and SIGKILL at every step of the commit
// leave BEFORE, ONE or TWO complete runs, never a mix, and no start stays
// stuck.
class MestresQueSaoLinks : public Hostil {
 protected:
  void SetUp() override {
    Hostil::SetUp();
    if (IsSkipped()) return;
    inicial_ = estado_inicial(carga_);
    inicial_["fora/clientes.txt"] = inicial_["trabalho/arquivo_clientes.txt"];
    inicial_["fora/lojas.txt"] = inicial_["trabalho/arquivo_lojas.txt"];
    inicial_["trabalho/arquivo_clientes.txt"] = "<link> ../fora/clientes.txt";
    inicial_["trabalho/arquivo_lojas.txt"] = "<link> " + (l_.fora / "lojas.txt").string();
    l_.recriar(inicial_);
    const fim_da_run r1 = executar(l_.trabalho);
    ASSERT_EQ(r1.status, 0) << r1;
    uma_ = l_.retrato();
    ASSERT_EQ(uma_["trabalho/arquivo_clientes.txt"], "<link> ../fora/clientes.txt")
        << "the link stays a link";
    ASSERT_NE(uma_["fora/clientes.txt"], inicial_["fora/clientes.txt"]) << "saved where it leads";
    const fim_da_run r2 = executar(l_.trabalho);
    ASSERT_EQ(r2.status, 0) << r2;
    duas_ = l_.retrato();
  }

  // After a killed run, the next run: ONE or TWO complete runs.
  void conferir_depois_da_queda(const std::string& caso) {
    const fim_da_run proxima = executar(l_.trabalho);
    ASSERT_EQ(proxima.status, 0) << caso << ": the run after the kill, " << proxima;
    const imagem final = l_.retrato();
    if (proxima.console.starts_with(msg_desfeita_antes)) {
      EXPECT_TRUE(final == uma_) << caso << ": undone, the state must be: ONE complete run"
                                 << apoio::diferencas(uma_, final);
    } else if (proxima.console.starts_with(msg_concluida_antes)) {
      EXPECT_TRUE(final == duas_) << caso << ": finished, the state must be: TWO complete runs"
                                  << apoio::diferencas(duas_, final);
    } else {
      // No journal: killed before its transaction, or after it ended.
      EXPECT_TRUE(final == uma_ || final == duas_)
          << caso << ": the state must be: ONE or TWO complete runs"
          << apoio::diferencas(uma_, final);
    }
  }

  const apoio::carga carga_ = carga_pequena();
  imagem inicial_, uma_, duas_;
};

TEST_F(MestresQueSaoLinks, GravacaoQueFalhaDesfazTudo) {
  imagem i = inicial_;
  i["fora/lojas.txt.tmp"] = "<diretorio>";  // the save cannot remove it
  l_.recriar(i);
  const fim_da_run f = executar(l_.trabalho);
  EXPECT_EQ(f.status, 1) << f;
  EXPECT_TRUE(f.console.ends_with("***ERRO***\nArquivo de lojas nao foi gravado!" + msg_desfeita))
      << f;
  EXPECT_TRUE(l_.retrato() == i) << "the state must be: BEFORE the run"
                                 << apoio::diferencas(i, l_.retrato());
}

TEST_F(MestresQueSaoLinks, SigtermESigkillEmCadaPassoDaConfirmacao) {
  PRECISA_DE_STRACE();
  const std::vector<std::string> passos = {"fdatasync", "fsync",  "syncfs",
                                           "rename",    "unlink", "ftruncate"};
  for (const std::string& tipo : passos) {
    for (int n = 1; n <= 12; ++n) {
      for (const char* sinal : {"SIGKILL", "SIGTERM"}) {
        const std::string caso =
            std::string(sinal) + " at " + tipo + " number " + std::to_string(n);
        l_.recriar(inicial_);
        const fim_da_run f =
            executar(l_.trabalho, {apoio::sob_strace(tipo, n, sinal), {}, true, {}});
        if (!f.sinal && f.status == 0) {
          // Fewer calls of that kind than n: the run went through.
          EXPECT_TRUE(l_.retrato() == uma_) << caso << ": the state must be: ONE complete run";
          continue;
        }
        if (std::string(sinal) == "SIGTERM") {
          if (f.sinal) {
            // Before the run could catch it (a sanitizer's runtime makes
            // such calls before main): nothing of the run had begun.
            EXPECT_EQ(f.numero, SIGTERM) << caso << f;
            EXPECT_TRUE(l_.retrato() == inicial_)
                << caso << ": ended by the signal, the state must be: BEFORE the run";
          } else if (f.status == 1) {
            EXPECT_TRUE(f.console.ends_with(msg_interrompida)) << caso << f;
            EXPECT_TRUE(l_.retrato() == inicial_) << caso << ": the state must be: BEFORE the run"
                                                  << apoio::diferencas(inicial_, l_.retrato());
          } else {
            EXPECT_EQ(f.status, 0) << caso << f;
          }
          continue;
        }
        EXPECT_TRUE(f.sinal) << caso << f;
        conferir_depois_da_queda(caso);
      }
    }
  }
}

// A file-size limit (ulimit -f): a write beyond it fails (SIGXFSZ is
// ignored) and the run is undone: status 1, BEFORE the run, no signal.
TEST_F(Hostil, LimiteDeTamanhoDeArquivoDesfazAExecucao) {
  const apoio::carga c = carga_pequena();
  imagem i = estado_inicial(c);
  // A result log near the limit: the run's text goes beyond it.
  i["trabalho/arquivo_saida.txt"] = std::string(65000, 'x') + "\nFIM DE OPERACOES";
  l_.recriar(i);
  const fim_da_run f = executar(l_.trabalho, {{}, {}, false, {{RLIMIT_FSIZE, 64 * 1024}}});
  EXPECT_FALSE(f.sinal) << f;
  EXPECT_EQ(f.status, 1) << f;
  EXPECT_TRUE(f.console.ends_with(msg_desfeita)) << f;
  EXPECT_NE(f.erro.find("arquivo_saida.txt: " + apoio::mensagens::motivo(EFBIG)), std::string::npos)
      << f;
  EXPECT_TRUE(l_.retrato() == i) << "the state must be: BEFORE the run"
                                 << apoio::diferencas(i, l_.retrato());
}

// The sanitizers' runtime takes descriptors of its own: UBSan's check of a
// virtual call probes the object's memory through a pipe, and a pipe that
// EMFILE refuses is reported as a call on a wrong object. Under them the
// run is given that much more room.
#if defined(__SANITIZE_ADDRESS__)
constexpr rlim_t folga_do_sanitizador = 4;
#else
constexpr rlim_t folga_do_sanitizador = 0;
#endif

// A descriptor limit of 8 to 24 (ulimit -n): every invoice is still issued,
// and the directory is exactly as a run without the limit leaves it.
TEST_F(Hostil, PoucosDescritoresNaoDeixamFaturaSemEmitir) {
  apoio::parametros_carga p;
  p.clientes = 300;
  p.dias = 10;
  p.operacoes = 40;
  const apoio::carga c = apoio::gerar_carga(p);
  const imagem i = estado_inicial(c);
  l_.recriar(i);
  const fim_da_run livre = executar(l_.trabalho);
  ASSERT_EQ(livre.status, 0) << livre;
  const imagem esperado = l_.retrato();
  ASSERT_EQ(esperado.at("trabalho/arquivo_saida.txt").find("nao emitida"), std::string::npos);
  for (rlim_t n : {8, 16, 24}) {
    l_.recriar(i);
    const fim_da_run f =
        executar(l_.trabalho, {{}, {}, false, {{RLIMIT_NOFILE, n + folga_do_sanitizador}}});
    EXPECT_EQ(f.status, 0) << n << " descriptors: " << f;
    EXPECT_TRUE(l_.retrato() == esperado)
        << n << " descriptors: the state must be: ONE complete run, as without the limit"
        << apoio::diferencas(esperado, l_.retrato());
  }
}

// A terminal that closes (SIGHUP) asks the run to stop, as SIGTERM does:
// undone, status 1, BEFORE the run.
TEST_F(Hostil, SighupComoSigterm) {
  PRECISA_DE_STRACE();
  const apoio::carga c = carga_pequena();
  const imagem i = estado_inicial(c);
  // The first syncs are the journal's, once the lock is held, before the day
  // loop looks for a request to stop.
  for (int n : {1, 2}) {
    l_.recriar(i);
    const fim_da_run f =
        executar(l_.trabalho, {apoio::sob_strace("fdatasync", n, "SIGHUP"), {}, true, {}});
    EXPECT_FALSE(f.sinal) << "fdatasync " << n << ": " << f;
    EXPECT_EQ(f.status, 1) << "fdatasync " << n << ": " << f;
    EXPECT_TRUE(f.console.ends_with(msg_interrompida)) << "fdatasync " << n << ": " << f;
    EXPECT_TRUE(l_.retrato() == i) << "fdatasync " << n << ": the state must be: BEFORE the run";
  }
}

}  // namespace
}  // namespace crediario
