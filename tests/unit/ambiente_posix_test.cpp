// The environment's file operations other than the master files' save, over
// the kernel's calls in a real directory: whole reads (the limit, sparse
// files, memory that cannot be had), what each operation does to a
// directory and a FIFO (refused, never waited on), the result log's open and
// its undo, the statement files (nothing changes on disk before the pass; a
// failure at the pass fails the run, whose undo leaves every file as it was),
// statement files that are links or files of the run (refused, nothing
// written anywhere), the load's one pass over thousands of names, and a
// console that cannot be written.
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "apoio/chamadas_com_falha.hpp"
#include "apoio/disco.hpp"
#include "apoio/sanitizadores.hpp"
#include "armazem/ambiente.hpp"
#include "armazem/nomes.hpp"
#include "platform/chamadas.hpp"
#include "platform/processo.hpp"
#include "records/arquivos.hpp"

namespace crediario {
namespace {

namespace fs = std::filesystem;

using apoio::gravar;
using apoio::imagem;
using apoio::ler;
using apoio::retratar_como_esta;

// A run's environment in the working directory, over the calls given.
struct execucao {
  explicit execucao(Chamadas& c = chamadas_do_sistema(), unsigned threads = 1)
      : amb(c, processo, threads) {}
  // The lock and the journal, as a run has them before its first change.
  Status comecar() {
    Status s = amb.travar();
    if (s.ok()) s = amb.iniciar_transacao();
    return s;
  }
  ProcessoMemoria processo;
  Ambiente amb;
};

// The directory's image without the journal of the run in progress.
imagem sem_diario(imagem m) {
  m.erase(nome_diario);
  return m;
}

// What billing appends, with 440.00.
const std::string fatura_antes = "\nFATURA MENSAL\n10/03/2010\n\nValor Do Mes:";
const std::string fatura_depois = "\n";
const std::string fatura_440 = fatura_antes + "440.00" + fatura_depois;

Status faturar(Ambiente& a, const std::string& nome) {
  return a.anexar_fatura(nome, a.modelo_de_fatura(fatura_antes, fatura_depois), 440.0f);
}

// The load's pass over one name: its failure, if it told one.
Status pela_carga(Ambiente& a, const std::string& nome) {
  Status s = Status::sucesso();
  a.carregar_faturas({nome}, [&](const std::string&, const Status& f) { s = f; });
  return s;
}

// What a run does to a statement file, each as a Status of its name.
struct operacao {
  const char* nome;
  std::function<Status(Ambiente&, const std::string&)> fazer;
};

const std::vector<operacao>& operacoes_de_fatura() {
  static const std::vector<operacao> ops = {
      {"carregar_faturas", pela_carga},
      {"garantir_fatura", [](Ambiente& a, const std::string& n) { return a.garantir_fatura(n); }},
      {"criar_vazio", [](Ambiente& a, const std::string& n) { return a.criar_vazio(n); }},
      {"anexar_fatura", faturar},
  };
  return ops;
}

// A hang on a FIFO would stop the whole suite: the alarm ends the process
// instead, and the test fails.
class NaPasta : public ::testing::Test {
 protected:
  void SetUp() override { ::alarm(120); }
  void TearDown() override { ::alarm(0); }
  apoio::pasta_atual pasta{"ambiente"};
};

TEST_F(NaPasta, LerArquivoDaOConteudoInteiro) {
  std::string grande;
  for (int i = 0; grande.size() < 300'000; ++i) grande += std::to_string(i) + "\n";
  const std::vector<std::string> conteudos = {"", "a", std::string("com\0nulo\r\n", 10), grande};
  execucao e;
  for (const std::string& c : conteudos) {
    gravar("f.txt", c);
    std::string lido = "lixo";
    ASSERT_TRUE(e.amb.ler_arquivo("f.txt", lido).ok()) << c.size();
    EXPECT_EQ(lido, c) << c.size();
    EXPECT_TRUE(e.amb.testar_leitura("f.txt").ok()) << c.size();
  }
  std::string lido;
  Status s = e.amb.ler_arquivo("nao_existe.txt", lido);
  EXPECT_EQ(s.erro, ENOENT);
  EXPECT_EQ(s.etapa, Etapa::abrir);
  EXPECT_EQ(e.amb.testar_leitura("nao_existe.txt").erro, ENOENT);
}

// Every operation that opens a file by name refuses a directory and a FIFO
// (with or without a reader waiting), and neither the pass nor the undo
// touches it. Each operation gets an environment of its own, so that none
// answers from what an earlier one decided.
TEST_F(NaPasta, DiretorioEFifoSaoRecusadosSemEspera) {
  std::vector<operacao> operacoes = {
      {"ler_arquivo",
       [](Ambiente& a, const std::string& n) {
         std::string c;
         return a.ler_arquivo(n, c);
       }},
      {"testar_leitura", [](Ambiente& a, const std::string& n) { return a.testar_leitura(n); }},
      {"verificar_anexo", [](Ambiente& a, const std::string& n) { return a.verificar_anexo(n); }},
      {"abrir_anexo",
       [](Ambiente& a, const std::string& n) {
         std::unique_ptr<Anexo> anexo;
         Status s = a.abrir_anexo(n, anexo);
         EXPECT_TRUE(anexo == nullptr) << n;
         return s;
       }},
  };
  for (const operacao& op : operacoes_de_fatura()) operacoes.push_back(op);
  fs::create_directory("dir");
  gravar("dir/dentro", "x");
  ASSERT_EQ(::mkfifo("fifo", 0644), 0);
  auto tentar = [&](const operacao& op, const std::string& nome, const std::string& caso) {
    execucao e;
    ASSERT_TRUE(e.comecar().ok()) << caso;
    EXPECT_FALSE(op.fazer(e.amb, nome).ok()) << caso;
    EXPECT_TRUE(e.amb.faturas().descarregar().ok()) << caso;
    EXPECT_TRUE(e.amb.desfazer().ok()) << caso;
  };
  for (const operacao& op : operacoes) {
    tentar(op, "dir", std::string(op.nome) + ", diretorio");
    EXPECT_TRUE(fs::is_directory("dir")) << op.nome;
    EXPECT_EQ(ler("dir/dentro"), "x") << op.nome;
    tentar(op, "fifo", std::string(op.nome) + ", fifo");
    EXPECT_TRUE(fs::is_fifo("fifo")) << op.nome;
  }
  // With a reader holding the FIFO open, a write-only open would succeed:
  // the type check still refuses it.
  const int leitor = ::open("fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(leitor, 0);
  for (const operacao& op : operacoes) {
    tentar(op, "fifo", std::string(op.nome) + ", fifo com leitor");
  }
  char sobra[16];
  EXPECT_LE(::read(leitor, sobra, sizeof sobra), 0) << "nothing was written to the FIFO";
  ::close(leitor);
  EXPECT_EQ(pasta.nomes(), (std::set<std::string>{"dir", "fifo"}));
}

// The result log is opened at its end, or created; what the run appends is
// there after the commit, and the undo gives the log back its old bytes (or
// removes the log the run created).
TEST_F(NaPasta, AbrirAnexoCriaOuContinuaNoFimEODesfazerVoltaAoQueEra) {
  struct caso {
    const char* nome;
    std::optional<std::string> antes;  // the log before the run, if there was one
    bool confirmar;
  };
  const std::vector<caso> casos = {
      {"existente, confirmado", "antes\n", true},
      {"existente, desfeito", "antes\n", false},
      {"ausente, confirmado", std::nullopt, true},
      {"ausente, desfeito", std::nullopt, false},
  };
  for (const caso& c : casos) {
    for (const std::string& n : pasta.nomes()) fs::remove_all(n);
    if (c.antes) gravar(arquivo_saida, *c.antes);
    const imagem antes = retratar_como_esta(".");
    execucao e;
    ASSERT_TRUE(e.comecar().ok()) << c.nome;
    std::unique_ptr<Anexo> anexo;
    ASSERT_TRUE(e.amb.abrir_anexo(arquivo_saida, anexo).ok()) << c.nome;
    ASSERT_TRUE(anexo->escrever("um\n").ok()) << c.nome;
    ASSERT_TRUE(anexo->escrever("dois\n").ok()) << c.nome;
    ASSERT_TRUE(anexo->fechar().ok()) << c.nome;
    EXPECT_EQ(ler(arquivo_saida), c.antes.value_or("") + "um\ndois\n") << c.nome;
    if (c.confirmar) {
      bool confirmado = false;
      ASSERT_TRUE(e.amb.confirmar(confirmado).ok()) << c.nome;
      EXPECT_TRUE(confirmado) << c.nome;
      imagem depois = antes;
      depois[arquivo_saida] = c.antes.value_or("") + "um\ndois\n";
      EXPECT_EQ(retratar_como_esta("."), depois)
          << c.nome << ": not as the committed run leaves it";
    } else {
      ASSERT_TRUE(e.amb.desfazer().ok()) << c.nome;
      EXPECT_EQ(retratar_como_esta("."), antes) << c.nome << ": not as before the run";
    }
  }
}

// A name the run was creating that another program takes between the look
// and the exclusive open (here: just before the open) is told as what is
// there now, never as a dangling link that is not there.
TEST_F(NaPasta, NomeTomadoDuranteACriacaoDizOQueEstaLa) {
  class quem_toma : public ChamadasRepassadas {
   public:
    explicit quem_toma(std::function<void()> tomar)
        : ChamadasRepassadas(chamadas_do_sistema()), tomar_(std::move(tomar)) {}
    Aberto abrir(const char* caminho, unsigned como, unsigned permissoes) override {
      if ((como & abrir::exclusivo) != 0 && std::string(caminho) == arquivo_saida && tomar_) {
        tomar_();
        tomar_ = nullptr;
      }
      return ChamadasRepassadas::abrir(caminho, como, permissoes);
    }

   private:
    std::function<void()> tomar_;
  };
  struct caso {
    const char* nome;
    std::function<void()> tomar;
    std::string motivo;
  };
  const std::vector<caso> casos = {
      {"a regular file", [] { gravar(arquivo_saida, "de outro programa"); },
       "um arquivo comum, posto ali por outro programa, ocupa o nome"},
      {"a directory", [] { fs::create_directory(arquivo_saida); }, "um diretorio ocupa o nome"},
      {"a dangling link", [] { fs::create_symlink("nada", arquivo_saida); },
       "um link simbolico quebrado ocupa o nome"},
  };
  for (const caso& c : casos) {
    std::error_code ec;
    fs::remove_all(arquivo_saida, ec);
    fs::remove_all(nome_diario, ec);
    quem_toma chamadas(c.tomar);
    execucao e(chamadas);
    ASSERT_TRUE(e.comecar().ok()) << c.nome;
    std::unique_ptr<Anexo> log;
    const Status s = e.amb.abrir_anexo(arquivo_saida, log);
    EXPECT_EQ(s.erro, EEXIST) << c.nome;
    e.amb.relatar(s);
    EXPECT_EQ(e.processo.saida_diagnostico,
              std::string("crediario: ") + arquivo_saida + ": " + c.motivo + "\n")
        << c.nome;
    EXPECT_TRUE(e.amb.desfazer().ok()) << c.nome;
  }
}

// The log and its undo reach it by its own name: a symbolic link there is
// refused (ELOOP) by the check and by the open, wherever it leads, and its
// target is neither written nor created.
TEST_F(NaPasta, AnexoQueEUmLinkSimbolicoERecusado) {
  struct caso {
    const char* nome;
    std::optional<std::string> alvo;  // the target's bytes, when it exists
  };
  for (const caso& c :
       std::vector<caso>{{"link para um arquivo", "log real\n"}, {"link pendente", std::nullopt}}) {
    for (const std::string& n : pasta.nomes()) fs::remove_all(n);
    if (c.alvo) gravar("real.txt", *c.alvo);
    fs::create_symlink("real.txt", arquivo_saida);
    const imagem antes = retratar_como_esta(".");
    execucao e;
    ASSERT_TRUE(e.comecar().ok()) << c.nome;
    const Status v = e.amb.verificar_anexo(arquivo_saida);
    EXPECT_EQ(v.erro, ELOOP) << c.nome;
    EXPECT_EQ(v.etapa, Etapa::abrir) << c.nome;
    std::unique_ptr<Anexo> anexo;
    const Status s = e.amb.abrir_anexo(arquivo_saida, anexo);
    EXPECT_EQ(s.erro, ELOOP) << c.nome;
    EXPECT_EQ(s.etapa, Etapa::abrir) << c.nome;
    EXPECT_EQ(sem_diario(retratar_como_esta(".")), antes) << c.nome;
    ASSERT_TRUE(e.amb.desfazer().ok()) << c.nome;
    EXPECT_EQ(retratar_como_esta("."), antes) << c.nome;
  }
}

// What the run does to one statement file, and the file before the pass
// (as it was), after the commit, and after a pass that is then undone (as
// before the run: an empty file that the load created goes too).
TEST_F(NaPasta, FaturaSoMudaNoPasseEODesfazerAVoltaAoQueEra) {
  const std::string nome = "12345678901.txt";
  const std::string antiga = "\nFATURA MENSAL\n10/02/2010\n\nValor Do Mes:12.00\n";
  struct caso {
    const char* nome;
    std::optional<std::string> antes;
    std::vector<const char*> passos;  // names in operacoes_de_fatura()
    std::string confirmado;
    std::optional<std::string> desfeito;
  };
  const std::vector<caso> casos = {
      {"existente, carregada", antiga, {"carregar_faturas"}, antiga, antiga},
      {"existente, garantida", antiga, {"garantir_fatura"}, antiga, antiga},
      {"ausente, carregada", std::nullopt, {"carregar_faturas"}, "", std::nullopt},
      {"ausente, garantida", std::nullopt, {"garantir_fatura"}, "", std::nullopt},
      {"existente, faturada",
       antiga,
       {"carregar_faturas", "anexar_fatura", "anexar_fatura"},
       antiga + fatura_440 + fatura_440,
       antiga},
      {"ausente, faturada",
       std::nullopt,
       {"carregar_faturas", "anexar_fatura"},
       fatura_440,
       std::nullopt},
      {"existente, esvaziada", antiga, {"criar_vazio"}, "", antiga},
      {"vazia, esvaziada", "", {"criar_vazio"}, "", ""},
      {"ausente, criada no cadastro", std::nullopt, {"criar_vazio"}, "", std::nullopt},
      {"esvaziada, depois faturada", antiga, {"criar_vazio", "anexar_fatura"}, fatura_440, antiga},
      {"faturada, depois esvaziada", antiga, {"anexar_fatura", "criar_vazio"}, "", antiga},
  };
  auto fazer = [&](Ambiente& a, const caso& c) {
    for (const char* passo : c.passos) {
      for (const operacao& op : operacoes_de_fatura()) {
        if (std::string(op.nome) == passo) {
          EXPECT_TRUE(op.fazer(a, nome).ok()) << c.nome << ", " << passo;
        }
      }
    }
  };
  for (const caso& c : casos) {
    for (const bool confirmar : {true, false}) {
      const std::string rotulo = std::string(c.nome) + (confirmar ? ", confirmado" : ", desfeito");
      for (const std::string& n : pasta.nomes()) fs::remove_all(n);
      if (c.antes) {
        gravar(nome, *c.antes);
        ::chmod(nome.c_str(), 0640);
      }
      const imagem antes = retratar_como_esta(".");
      execucao e;
      ASSERT_TRUE(e.comecar().ok()) << rotulo;
      fazer(e.amb, c);
      EXPECT_EQ(sem_diario(retratar_como_esta(".")), antes)
          << rotulo << ": changed before the pass";
      imagem esperado = antes;
      if (confirmar) {
        bool confirmado = false;
        ASSERT_TRUE(e.amb.confirmar(confirmado).ok()) << rotulo;
        esperado[nome] = c.confirmado;
      } else {
        ASSERT_TRUE(e.amb.faturas().descarregar().ok()) << rotulo;
        EXPECT_EQ(ler(nome), c.confirmado) << rotulo << ": the pass";
        ASSERT_TRUE(e.amb.desfazer().ok()) << rotulo;
        if (c.desfeito) {
          esperado[nome] = *c.desfeito;
        } else {
          esperado.erase(nome);
        }
      }
      EXPECT_EQ(retratar_como_esta("."), esperado)
          << rotulo << apoio::diferencas(esperado, retratar_como_esta("."));
      struct stat st {};
      if (c.antes && ::stat(nome.c_str(), &st) == 0) {
        EXPECT_EQ(st.st_mode & 07777, 0640u) << rotulo << ": the old file's permission bits";
      }
    }
  }
}

// The calls of the pass, each made to fail by a test (see
// chamadas_com_falha), and the writes to one file cut short.
class chamadas_do_passe : public apoio::chamadas_com_falha {
 public:
  std::string metade_para;  // the file whose first write takes half, and the next fails

  Aberto abrir(const char* caminho, unsigned como, unsigned permissoes) override {
    const Aberto fd = chamadas_com_falha::abrir(caminho, como, permissoes);
    if (fd.ok() && !metade_para.empty() && caminho == metade_para) fd_metade_ = fd.valor;
    return fd;
  }
  Movidos escrever(int fd, const void* origem, std::size_t n) override {
    if (fd != fd_metade_ || fd < 0) return chamadas_com_falha::escrever(fd, origem, n);
    if (++escritas_metade_ == 1) return chamadas_com_falha::escrever(fd, origem, n / 2);
    if (falha("escrever")) return Erro{erro};
    return Erro{ENOSPC};
  }
  Feito fechar(int fd) override {
    if (fd == fd_metade_) fd_metade_ = -1;
    return chamadas_com_falha::fechar(fd);
  }

 private:
  int fd_metade_ = -1;
  int escritas_metade_ = 0;
};

// The first write of an invoice takes half of it, the next one fails: the
// pass fails with that reason and cuts the half off again at once, and the
// undo leaves the file with exactly its old bytes (or removes the file the
// pass created).
TEST_F(NaPasta, EscritaParcialDoPasseECortadaNoDesfazer) {
  struct caso {
    const char* nome;
    std::optional<std::string> antes;
  };
  const std::string nome = "12345678901.txt";
  for (const caso& c : std::vector<caso>{{"arquivo com faturas", "\nFATURA MENSAL\n"},
                                         {"arquivo vazio", ""},
                                         {"arquivo ausente", std::nullopt}}) {
    for (const std::string& n : pasta.nomes()) fs::remove_all(n);
    if (c.antes) gravar(nome, *c.antes);
    const imagem antes = retratar_como_esta(".");
    chamadas_do_passe chamadas;
    chamadas.metade_para = nome;
    execucao e(chamadas);
    ASSERT_TRUE(e.comecar().ok()) << c.nome;
    ASSERT_TRUE(faturar(e.amb, nome).ok()) << c.nome;
    bool confirmado = true;
    const Status s = e.amb.confirmar(confirmado);
    EXPECT_EQ(s.erro, ENOSPC) << c.nome;
    EXPECT_EQ(s.arquivo, nome) << c.nome;
    EXPECT_FALSE(confirmado) << c.nome;
    EXPECT_EQ(e.amb.falha_das_faturas().erro, ENOSPC) << c.nome;
    EXPECT_EQ(ler(nome), c.antes.value_or("")) << c.nome << ": the half written is cut off";
    ASSERT_TRUE(e.amb.desfazer().ok()) << c.nome;
    EXPECT_EQ(retratar_como_esta("."), antes) << c.nome << ": not as before the run";
  }
}

// A pass over three files (one appended to, one emptied by a registration
// and billed, one created with an invoice), with each of its calls made to
// fail in turn: the pass fails with that call's reason and is never
// committed, and the undo leaves the directory exactly as before the run.
// The one call whose failure the pass reads as an answer (the status call
// that looks for an old aside, where a failure reads as "none there") lets
// the pass go on; it must then be the whole pass, and the undo still takes
// it back.
TEST_F(NaPasta, FalhaEmCadaChamadaDoPasseDesfazAExecucaoInteira) {
  auto preparar = [&] {
    for (const std::string& n : pasta.nomes()) fs::remove_all(n);
    gravar("11111111111.txt", "antiga 1\n");
    gravar("22222222222.txt", "antiga 2\n");
    ::chmod("22222222222.txt", 0640);
    return retratar_como_esta(".");
  };
  auto fazer = [&](execucao& e) {
    e.amb.carregar_faturas({"11111111111.txt", "22222222222.txt", "33333333333.txt"},
                           [](const std::string& n, const Status&) { ADD_FAILURE() << n; });
    EXPECT_TRUE(faturar(e.amb, "11111111111.txt").ok());
    EXPECT_TRUE(e.amb.criar_vazio("22222222222.txt").ok());
    EXPECT_TRUE(faturar(e.amb, "22222222222.txt").ok());
    EXPECT_TRUE(faturar(e.amb, "33333333333.txt").ok());
  };
  std::vector<std::string> sequencia;
  imagem inteiro;  // the directory after the whole pass
  {
    preparar();
    chamadas_do_passe chamadas;
    execucao e(chamadas);
    ASSERT_TRUE(e.comecar().ok());
    fazer(e);
    chamadas.armado = true;
    ASSERT_TRUE(e.amb.faturas().descarregar().ok());
    chamadas.armado = false;
    sequencia = chamadas.feitas;
    inteiro = sem_diario(retratar_como_esta("."));
    EXPECT_EQ(inteiro["11111111111.txt"], "antiga 1\n" + fatura_440);
    EXPECT_EQ(inteiro["22222222222.txt"], fatura_440);
    EXPECT_EQ(inteiro["22222222222.txt.anterior"], "antiga 2\n");
    EXPECT_EQ(inteiro["33333333333.txt"], fatura_440);
    ASSERT_TRUE(e.amb.desfazer().ok());
  }
  for (const char* chamada : {"renomear", "abrir", "mudar_permissoes", "escrever", "fechar"}) {
    EXPECT_NE(std::find(sequencia.begin(), sequencia.end(), chamada), sequencia.end()) << chamada;
  }
  std::vector<std::string> seguiram;
  for (std::size_t i = 0; i < sequencia.size(); ++i) {
    const std::string caso = std::to_string(i) + ": " + sequencia[i];
    const imagem antes = preparar();
    chamadas_do_passe chamadas;
    chamadas.falhar_na = i;
    chamadas.erro = sequencia[i] == "escrever" ? ENOSPC : EIO;
    execucao e(chamadas);
    ASSERT_TRUE(e.comecar().ok()) << caso;
    fazer(e);
    chamadas.armado = true;
    const Status s = e.amb.faturas().descarregar();
    chamadas.armado = false;
    if (s.ok()) {
      seguiram.push_back(sequencia[i]);
      EXPECT_EQ(sem_diario(retratar_como_esta(".")), inteiro)
          << caso << ": the pass went on, but not whole";
    } else {
      EXPECT_EQ(s.erro, chamadas.erro) << caso;
      EXPECT_EQ(e.amb.falha_das_faturas().erro, chamadas.erro) << caso << ": kept for the run";
      bool confirmado = true;
      EXPECT_FALSE(e.amb.confirmar(confirmado).ok()) << caso << ": a failed pass is committed";
      EXPECT_FALSE(confirmado) << caso;
    }
    ASSERT_TRUE(e.amb.desfazer().ok()) << caso;
    EXPECT_EQ(retratar_como_esta("."), antes)
        << caso << ": not as before the run" << apoio::diferencas(antes, retratar_como_esta("."));
    struct stat st {};
    ASSERT_EQ(::stat("22222222222.txt", &st), 0) << caso;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << caso;
  }
  EXPECT_TRUE(seguiram.empty() || seguiram == std::vector<std::string>{"estado_link"})
      << seguiram.size() << " calls whose failure the pass went on after";
}

// A file of the run ("run.txt", or the run's own name for it) and how the
// environment came to know it; what the run keeps open stays alive in the
// execucao.
struct arquivo_da_execucao {
  const char* como;
  const char* nome;
  std::function<void(execucao&, std::unique_ptr<Anexo>&, std::unique_ptr<Gravacao>&)> conhecer;
};

const std::string conteudo_da_execucao = "11111111111\n22222222222\n";

const std::vector<arquivo_da_execucao>& arquivos_da_execucao_conhecidos() {
  static const std::vector<arquivo_da_execucao> arquivos = {
      {"lido", arquivo_pcf,
       [](execucao& e, auto&, auto&) {
         gravar(arquivo_pcf, conteudo_da_execucao);
         std::string c;
         ASSERT_TRUE(e.amb.ler_arquivo(arquivo_pcf, c).ok());
       }},
      {"testado", arquivo_ex_clientes,
       [](execucao& e, auto&, auto&) {
         gravar(arquivo_ex_clientes, conteudo_da_execucao);
         ASSERT_TRUE(e.amb.testar_leitura(arquivo_ex_clientes).ok());
       }},
      {"log existente", arquivo_saida,
       [](execucao& e, auto& anexo, auto&) {
         gravar(arquivo_saida, conteudo_da_execucao);
         ASSERT_TRUE(e.amb.abrir_anexo(arquivo_saida, anexo).ok());
       }},
      {"log criado", arquivo_saida,
       [](execucao& e, auto& anexo, auto&) {
         ASSERT_TRUE(e.amb.abrir_anexo(arquivo_saida, anexo).ok());
         ASSERT_TRUE(anexo->escrever(conteudo_da_execucao).ok());
       }},
      {"diario", nome_diario, [](execucao&, auto&, auto&) {}},
      {"temporario em escrita", "arquivo_clientes.txt.tmp",
       [](execucao& e, auto&, auto& gravacao) {
         ASSERT_TRUE(e.amb.iniciar_gravacao(arquivo_clientes, gravacao).ok());
         ASSERT_TRUE(gravacao->escrever(conteudo_da_execucao).ok());
       }},
      {"temporario concluido", "arquivo_clientes.txt.tmp",
       [](execucao& e, auto&, auto& gravacao) {
         ASSERT_TRUE(e.amb.iniciar_gravacao(arquivo_clientes, gravacao).ok());
         ASSERT_TRUE(gravacao->escrever(conteudo_da_execucao).ok());
         ASSERT_TRUE(gravacao->concluir().ok());
       }},
  };
  return arquivos;
}

// A statement file that is a symbolic or a hard link to a file of the run is
// refused by each operation at the open step (ELOOP, EBUSY), and the pass
// writes nothing anywhere: the file of the run keeps its bytes and the link
// stays a link.
TEST_F(NaPasta, FaturaQueELinkParaArquivoDaExecucaoERecusada) {
  const std::string fatura = "12345678901.txt";
  for (const arquivo_da_execucao& arq : arquivos_da_execucao_conhecidos()) {
    for (const bool fisico : {false, true}) {
      for (const operacao& op : operacoes_de_fatura()) {
        const std::string caso =
            std::string(arq.como) + (fisico ? ", link fisico, " : ", link simbolico, ") + op.nome;
        for (const std::string& n : pasta.nomes()) fs::remove_all(n);
        execucao e;
        ASSERT_TRUE(e.comecar().ok()) << caso;
        std::unique_ptr<Anexo> anexo;
        std::unique_ptr<Gravacao> gravacao;
        arq.conhecer(e, anexo, gravacao);
        if (anexo) {
          ASSERT_TRUE(anexo->fechar().ok()) << caso;  // the bytes are on disk
        }
        const std::string bytes = ler(arq.nome);
        if (fisico) {
          fs::create_hard_link(arq.nome, fatura);
        } else {
          fs::create_symlink(arq.nome, fatura);
        }
        const Status s = op.fazer(e.amb, fatura);
        EXPECT_EQ(s.erro, fisico ? EBUSY : ELOOP) << caso;
        EXPECT_EQ(s.etapa, Etapa::abrir) << caso;
        EXPECT_EQ(s.arquivo, fatura) << caso;
        EXPECT_TRUE(e.amb.faturas().descarregar().ok()) << caso;
        EXPECT_EQ(ler(arq.nome), bytes) << caso;
        EXPECT_EQ(fs::is_symlink(fatura), !fisico) << caso;
        EXPECT_TRUE(fs::equivalent(fatura, arq.nome)) << caso;
      }
    }
  }
}

// A symbolic link is refused wherever it leads: to a plain file beside it,
// to a file outside the folder (untouched), or nowhere (its target is never
// created, inside the folder or outside), through the commit.
TEST_F(NaPasta, FaturaQueELinkSimbolicoERecusadaAondeQuerQueAponte) {
  struct caso {
    const char* nome;
    std::function<std::string(const apoio::pasta_temporaria& fora)> alvo;
    std::optional<std::string> conteudo;  // of the target, when it exists
  };
  const std::vector<caso> casos = {
      {"arquivo comum ao lado", [](const auto&) { return std::string("outra.txt"); }, "antes\n"},
      {"arquivo fora da pasta", [](const auto& fora) { return fora / "alvo.txt"; }, "fora\n"},
      {"pendente dentro", [](const auto&) { return std::string("novo.txt"); }, std::nullopt},
      {"pendente fora", [](const auto& fora) { return fora / "novo.txt"; }, std::nullopt},
  };
  for (const caso& c : casos) {
    for (const operacao& op : operacoes_de_fatura()) {
      const std::string nome = std::string(c.nome) + ", " + op.nome;
      for (const std::string& n : pasta.nomes()) fs::remove_all(n);
      apoio::pasta_temporaria fora("ambiente_fora");
      const std::string alvo = c.alvo(fora);
      if (c.conteudo) gravar(alvo, *c.conteudo);
      fs::create_symlink(alvo, "12345678901.txt");
      const imagem antes = retratar_como_esta(".");
      execucao e;
      ASSERT_TRUE(e.comecar().ok()) << nome;
      const Status s = op.fazer(e.amb, "12345678901.txt");
      EXPECT_EQ(s.erro, ELOOP) << nome;
      EXPECT_EQ(s.etapa, Etapa::abrir) << nome;
      bool confirmado = false;
      ASSERT_TRUE(e.amb.confirmar(confirmado).ok()) << nome;
      if (c.conteudo) {
        EXPECT_EQ(ler(alvo), *c.conteudo) << nome;
      } else {
        EXPECT_FALSE(fs::exists(fs::symlink_status(alvo))) << nome;
      }
      EXPECT_EQ(retratar_como_esta("."), antes) << nome;
    }
  }
}

// A statement file with another hard link that is none of the run's files is
// a statement file like any other, while the run's files are known: billing
// appends to the file both names share; a registration gives the name a new
// file (with the old one's permission bits) and the other name keeps the
// old bytes.
TEST_F(NaPasta, OutroLinkFisicoQueNaoEDaExecucaoEEscritoComoAntes) {
  struct caso {
    const char* nome;
    std::function<Status(Ambiente&)> fazer;
    std::string fatura;  // both after the commit
    std::string copia;
  };
  const std::vector<caso> casos = {
      {"faturada", [](Ambiente& a) { return faturar(a, "12345678901.txt"); },
       "antes\n" + fatura_440, "antes\n" + fatura_440},
      {"esvaziada", [](Ambiente& a) { return a.criar_vazio("12345678901.txt"); }, "", "antes\n"},
      {"esvaziada e faturada",
       [](Ambiente& a) {
         Status s = a.criar_vazio("12345678901.txt");
         return s.ok() ? faturar(a, "12345678901.txt") : s;
       },
       fatura_440, "antes\n"},
  };
  for (const caso& c : casos) {
    for (const std::string& n : pasta.nomes()) fs::remove_all(n);
    gravar(arquivo_pcf, "11111111111\n");
    gravar("12345678901.txt", "antes\n");
    ::chmod("12345678901.txt", 0604);
    fs::create_hard_link("12345678901.txt", "copia.txt");
    execucao e;
    ASSERT_TRUE(e.comecar().ok()) << c.nome;
    std::string lido;
    ASSERT_TRUE(e.amb.ler_arquivo(arquivo_pcf, lido).ok()) << c.nome;
    ASSERT_TRUE(pela_carga(e.amb, "12345678901.txt").ok()) << c.nome;
    ASSERT_TRUE(c.fazer(e.amb).ok()) << c.nome;
    bool confirmado = false;
    ASSERT_TRUE(e.amb.confirmar(confirmado).ok()) << c.nome;
    EXPECT_EQ(ler("12345678901.txt"), c.fatura) << c.nome;
    EXPECT_EQ(ler("copia.txt"), c.copia) << c.nome;
    EXPECT_EQ(ler(arquivo_pcf), "11111111111\n") << c.nome;
    struct stat st {};
    ASSERT_EQ(::stat("12345678901.txt", &st), 0) << c.nome;
    EXPECT_EQ(st.st_mode & 07777, 0604u) << c.nome;
    EXPECT_EQ(pasta.nomes(), (std::set<std::string>{arquivo_pcf, "12345678901.txt", "copia.txt"}))
        << c.nome;
  }
}

// The fate decided when the run met the file no longer holds at the pass:
// every open checks again, the pass fails, the file of the run keeps its
// bytes, and the undo leaves what another program put there alone.
TEST_F(NaPasta, FaturaQueMudouDepoisDeDecididaFalhaNoPasse) {
  const std::string fatura = "12345678901.txt";
  struct caso {
    const char* nome;
    // Before the pass (the run has billed the file by then, or emptied it
    // for a registration).
    std::function<void(Ambiente&)> mudar;
    int erro;
    std::string depois;  // what is under the statement file's name after the undo
    bool cadastro = false;
    bool desfaz = true;  // false: the undo refuses, and changes nothing
  };
  auto trocar_por_link_fisico = [&](Ambiente&) {
    fs::remove(fatura);
    fs::create_hard_link(arquivo_pcf, fatura);
  };
  const std::vector<caso> casos = {
      {"trocada por um link simbolico para um arquivo da execucao",
       [&](Ambiente&) {
         fs::remove(fatura);
         fs::create_symlink(arquivo_pcf, fatura);
       },
       ELOOP, "<link> " + std::string(arquivo_pcf)},
      {"trocada por um link fisico para um arquivo da execucao", trocar_por_link_fisico, EBUSY,
       conteudo_da_execucao},
      {"trocada por um diretorio",
       [&](Ambiente&) {
         fs::remove(fatura);
         fs::create_directory(fatura);
       },
       EISDIR, "<diretorio>"},
      // After a registration's pass the name holds the run's own new file;
      // a second registration only cuts it, at an open without creation.
      {"trocada por um link fisico entre dois cadastros",
       [&](Ambiente& a) {
         ASSERT_TRUE(a.faturas().descarregar().ok());
         trocar_por_link_fisico(a);
         ASSERT_TRUE(a.criar_vazio(fatura).ok());
       },
       EBUSY, "antes\n", true},
      // The run's bytes there, and another program's after them: the undo
      // cannot take out the run's alone, and changes nothing.
      {"acrescida por outro programa entre dois passes",
       [&](Ambiente& a) {
         ASSERT_TRUE(a.faturas().descarregar().ok());
         gravar(fatura, ler(fatura) + "de outro programa\n");
         ASSERT_TRUE(faturar(a, fatura).ok());
       },
       ESTALE, "", false, false},
      // Replaced by a copy of itself (an editor's save, a restore): caught
      // before the next write, which never goes to the copy.
      {"trocada por uma copia de si mesma entre dois passes",
       [&](Ambiente& a) {
         ASSERT_TRUE(a.faturas().descarregar().ok());
         gravar("copia.tmp", ler(fatura));
         fs::rename("copia.tmp", fatura);
         ASSERT_TRUE(faturar(a, fatura).ok());
       },
       ESTALE, "antes\n"},
  };
  for (const caso& c : casos) {
    for (const std::string& n : pasta.nomes()) fs::remove_all(n);
    gravar(arquivo_pcf, conteudo_da_execucao);
    gravar(fatura, "antes\n");
    execucao e;
    ASSERT_TRUE(e.comecar().ok()) << c.nome;
    std::string lido;
    ASSERT_TRUE(e.amb.ler_arquivo(arquivo_pcf, lido).ok()) << c.nome;
    ASSERT_TRUE(pela_carga(e.amb, fatura).ok()) << c.nome;
    if (c.cadastro) {
      ASSERT_TRUE(e.amb.criar_vazio(fatura).ok()) << c.nome;
    } else {
      ASSERT_TRUE(faturar(e.amb, fatura).ok()) << c.nome;
    }
    c.mudar(e.amb);
    if (HasFatalFailure()) return;
    bool confirmado = true;
    const Status s = e.amb.confirmar(confirmado);
    EXPECT_EQ(s.erro, c.erro) << c.nome;
    EXPECT_EQ(s.arquivo, fatura) << c.nome;
    EXPECT_FALSE(confirmado) << c.nome;
    EXPECT_EQ(ler(arquivo_pcf), conteudo_da_execucao) << c.nome;
    if (!c.desfaz) {
      const imagem antes_do_desfazer = retratar_como_esta(".");
      const Status d = e.amb.desfazer();
      EXPECT_EQ(d.erro, ESTALE) << c.nome;
      EXPECT_EQ(d.arquivo, fatura) << c.nome;
      EXPECT_EQ(retratar_como_esta("."), antes_do_desfazer) << c.nome << ": nothing changed";
      continue;
    }
    ASSERT_TRUE(e.amb.desfazer().ok()) << c.nome;
    const imagem agora = retratar_como_esta(".");
    EXPECT_EQ(agora.count(fatura) ? agora.at(fatura) : "<ausente>", c.depois) << c.nome;
    EXPECT_EQ(ler(arquivo_pcf), conteudo_da_execucao) << c.nome;
    EXPECT_EQ(pasta.nomes(), (std::set<std::string>{arquivo_pcf, fatura})) << c.nome;
  }
}

// The system calls, with the machine's memory and the size fstat gives
// chosen by the test.
class chamadas_de_memoria : public ChamadasRepassadas {
 public:
  chamadas_de_memoria() : ChamadasRepassadas(chamadas_do_sistema()) {}
  std::uint64_t fisica = 0;
  std::optional<std::int64_t> tamanho_visto;  // as /proc files do: not the content's size
  std::uint64_t memoria_fisica() override { return fisica; }
  Feito estado(int fd, info_arquivo& info) override {
    const Feito r = ChamadasRepassadas::estado(fd, info);
    if (r.ok() && tamanho_visto) info.tamanho = *tamanho_visto;
    return r;
  }
};

TEST(LeituraLimitada, LimiteEOMenorDe4GiBEUmQuartoDaMemoria) {
  struct caso {
    std::uint64_t fisica;
    std::uint64_t limite;
  };
  const std::uint64_t gib = std::uint64_t{1} << 30;
  for (const caso& c : std::vector<caso>{
           {0, 4 * gib}, {2 * gib, gib / 2}, {16 * gib, 4 * gib}, {64 * gib, 4 * gib}}) {
    chamadas_de_memoria chamadas;
    chamadas.fisica = c.fisica;
    execucao e(chamadas);
    EXPECT_EQ(e.amb.limite_leitura(), c.limite) << c.fisica;
  }
}

// A file beyond the limit fails (EFBIG) whether fstat tells its size or not
// (then the read finds out, and stops at the limit); up to the limit it is
// read whole.
TEST_F(NaPasta, ArquivoAlemDoLimiteERecusado) {
  struct caso {
    std::size_t tamanho;
    std::optional<std::int64_t> visto;
    bool aceito;
  };
  const std::size_t limite = 16384;  // a quarter of 64 KiB
  const std::vector<caso> casos = {
      {limite, std::nullopt, true}, {limite + 1, std::nullopt, false}, {limite, 0, true},
      {limite + 1, 0, false},       {10 * limite, 100, false},         {limite - 1, 100, true},
  };
  for (const caso& c : casos) {
    const std::string nome = std::to_string(c.tamanho) + " bytes, fstat " +
                             (c.visto ? std::to_string(*c.visto) : std::string("verdadeiro"));
    std::string texto;
    for (std::size_t i = 0; texto.size() < c.tamanho; ++i) texto += static_cast<char>('a' + i % 26);
    gravar("f.txt", texto);
    chamadas_de_memoria chamadas;
    chamadas.fisica = 4 * limite;
    chamadas.tamanho_visto = c.visto;
    execucao e(chamadas);
    ASSERT_EQ(e.amb.limite_leitura(), limite);
    std::string lido;
    const Status s = e.amb.ler_arquivo("f.txt", lido);
    EXPECT_EQ(s.ok(), c.aceito) << nome;
    if (c.aceito) {
      EXPECT_EQ(lido, texto) << nome;
    } else {
      EXPECT_EQ(s.erro, EFBIG) << nome;
      EXPECT_EQ(s.arquivo, "f.txt") << nome;
    }
  }
}

// A sparse file of tens of gigabytes is refused at once, before any memory is
// taken for it.
TEST_F(NaPasta, ArquivoEsparsoDeDezenasDeGigabytes) {
  const int fd = ::open("grande.txt", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  const bool feito = ::ftruncate(fd, off_t{40} << 30) == 0;
  ::close(fd);
  if (!feito) GTEST_SKIP() << "this file system cannot make a sparse file of 40 GiB";
  execucao e;
  std::string lido;
  const Status s = e.amb.ler_arquivo("grande.txt", lido);
  EXPECT_EQ(s.erro, EFBIG);
  EXPECT_TRUE(lido.empty());
  EXPECT_TRUE(e.amb.testar_leitura("grande.txt").ok()) << "only reading it whole is refused";
}

// Memory that cannot be had for a file under the limit: ENOMEM, no exception.
// In a child process whose address space is capped; the sanitizers reserve
// far more address space than any cap would leave, so they skip this.
TEST_F(NaPasta, MemoriaQueNaoSePodeTerERecusada) {
#if CREDIARIO_SOB_SANITIZADOR
  GTEST_SKIP() << "the sanitizers need more address space than the cap leaves";
#else
  const int fd = ::open("grande.txt", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  const bool feito = ::ftruncate(fd, off_t{2} << 30) == 0;
  ::close(fd);
  if (!feito) GTEST_SKIP() << "this file system cannot make a sparse file of 2 GiB";
  const pid_t filho = ::fork();
  ASSERT_GE(filho, 0);
  if (filho == 0) {
    const struct rlimit teto = {std::uint64_t{1} << 30, std::uint64_t{1} << 30};
    if (::setrlimit(RLIMIT_AS, &teto) != 0) ::_exit(3);
    chamadas_de_memoria chamadas;
    chamadas.fisica = std::uint64_t{64} << 30;
    execucao e(chamadas);
    std::string lido;
    const Status s = e.amb.ler_arquivo("grande.txt", lido);
    ::_exit(s.ok() ? 1 : s.erro == ENOMEM ? 0 : 2);
  }
  int estado = 0;
  ASSERT_EQ(::waitpid(filho, &estado, 0), filho);
  ASSERT_TRUE(WIFEXITED(estado)) << "the child died of signal " << WTERMSIG(estado);
  EXPECT_EQ(WEXITSTATUS(estado), 0) << "1: read whole, 2: another error, 3: no cap";
#endif
}

// The load's pass over many names reads the directory once and changes
// nothing but the missing files, which it makes empty beside the run: the
// failures come in list order (a name given twice, twice), before every
// later text of the console, and every existing file keeps its bytes.
// An undo after that pass leaves the empty files (the next load would create
// them), and the next load finds every name there and refuses none.
TEST_F(NaPasta, CargaDasFaturasDecideDeUmaLeituraENadaMudaAteOPasse) {
  std::vector<std::string> nomes;
  nomes.reserve(20'001);
  for (int i = 0; i < 20'000; ++i) nomes.push_back("f" + std::to_string(i) + ".txt");
  // Half of the names are there already: they are tested, not created.
  for (int i = 10'000; i < 19'990; ++i) gravar("f" + std::to_string(i) + ".txt", "e\n");
  gravar("f3.txt", "tres\n");
  fs::create_directory("f5.txt");
  fs::create_symlink("f3.txt", "f7.txt");
  ASSERT_EQ(::mkfifo("f9.txt", 0644), 0);
  gravar(arquivo_pcf, "11111111111\n");
  fs::create_hard_link(arquivo_pcf, "f11.txt");
  nomes.push_back("f5.txt");  // the same name again, told again
  const std::vector<std::string> esperadas = {
      "f5.txt " + std::to_string(EISDIR), "f7.txt " + std::to_string(ELOOP),
      "f9.txt " + std::to_string(EINVAL), "f11.txt " + std::to_string(EBUSY),
      "f5.txt " + std::to_string(EISDIR)};
  const std::set<std::string> antes = pasta.nomes();
  {
    execucao e(chamadas_do_sistema(), 4);
    ASSERT_TRUE(e.comecar().ok());
    std::string lido;
    ASSERT_TRUE(e.amb.ler_arquivo(arquivo_pcf, lido).ok());
    std::vector<std::string> falhas;
    e.amb.console("antes\n");
    e.amb.carregar_faturas(nomes, [&](const std::string& nome, const Status& s) {
      falhas.push_back(nome + " " + std::to_string(s.erro));
      EXPECT_EQ(s.etapa, Etapa::abrir) << nome;
      e.amb.console("falhou " + nome + "\n");
    });
    e.amb.console("depois\n");
    EXPECT_EQ(falhas, esperadas);
    EXPECT_EQ(e.processo.saida_console,
              "antes\nfalhou f5.txt\nfalhou f7.txt\nfalhou f9.txt\nfalhou f11.txt\n"
              "falhou f5.txt\ndepois\n");
    // The missing files are made beside the run, empty; nothing else.
    e.amb.faturas().concluir_criacoes(false);
    const std::set<std::string> agora = pasta.nomes();
    for (const std::string& n : antes) EXPECT_EQ(agora.count(n), 1u) << n << " removed";
    for (const std::string& n : agora) {
      if (antes.count(n) == 0 && n != nome_diario) {
        EXPECT_EQ(ler(n), "") << n << ": made by the load, not empty";
      }
    }
    ASSERT_TRUE(faturar(e.amb, "f3.txt").ok());
    ASSERT_TRUE(e.amb.faturas().descarregar().ok());
    EXPECT_EQ(ler("f3.txt"), "tres\n" + fatura_440);
    std::size_t como_esperado = 0;
    for (int i = 0; i < 20'000; ++i) {
      if (i == 3 || i == 5 || i == 7 || i == 9 || i == 11) continue;
      const std::string n = "f" + std::to_string(i) + ".txt";
      const bool existia = i >= 10'000 && i < 19'990;
      como_esperado +=
          fs::is_regular_file(fs::symlink_status(n)) && ler(n) == (existia ? "e\n" : "");
    }
    EXPECT_EQ(como_esperado, 20'000u - 5);
    ASSERT_TRUE(e.amb.desfazer().ok());
  }
  EXPECT_EQ(ler("f3.txt"), "tres\n");
  // The run undid itself: the empty files its load made go too.
  EXPECT_EQ(pasta.nomes(), antes);
  {
    execucao e(chamadas_do_sistema(), 4);
    ASSERT_TRUE(e.comecar().ok());
    std::string lido;
    ASSERT_TRUE(e.amb.ler_arquivo(arquivo_pcf, lido).ok());
    std::vector<std::string> falhas;
    e.amb.carregar_faturas(nomes, [&](const std::string& nome, const Status& s) {
      falhas.push_back(nome + " " + std::to_string(s.erro));
    });
    EXPECT_EQ(falhas, esperadas) << "only the names that were refused before";
    ASSERT_TRUE(e.amb.faturas().descarregar().ok());
    EXPECT_EQ(pasta.nomes().size(), antes.size() + 10'010 - 5 + 1) << "created, and the journal";
    ASSERT_TRUE(e.amb.desfazer().ok());
  }
  EXPECT_EQ(pasta.nomes(), antes);
}

// A console stream that takes `aceitar` bytes, then fails every write as a
// pipe without reader does.
struct console_que_falha {
  std::size_t aceitar = 0;
  std::string recebido;
  int tentativas = 0;

  std::FILE* abrir() {
    cookie_io_functions_t f{};
    f.write = [](void* eu, const char* buf, std::size_t n) -> ssize_t {
      auto* c = static_cast<console_que_falha*>(eu);
      ++c->tentativas;
      if (c->recebido.size() + n > c->aceitar) {
        errno = EPIPE;
        return -1;
      }
      c->recebido.append(buf, n);
      return static_cast<ssize_t>(n);
    };
    std::FILE* arquivo = ::fopencookie(this, "w", f);
    std::setvbuf(arquivo, nullptr, _IONBF, 0);  // each text is one write
    return arquivo;
  }
};

// A console that cannot be written loses its text, every later text is still
// tried, and the standard error gets one line about it, however many writes
// fail; a console that works gets no line.
TEST(ConsoleQueFalha, TextoSePerdeEOErroPadraoRecebeUmaLinha) {
  struct caso {
    const char* nome;
    std::size_t aceitar;
    std::string recebido;
    bool avisado;
  };
  const std::vector<caso> casos = {
      {"funciona", 1000, "\n10/03/2010\n FIM DO EXPEDIENTE\n\nFIM DE OPERACOES\n", false},
      {"falha desde o inicio", 0, "", true},
      {"falha depois do primeiro texto", 12, "\n10/03/2010\n", true},
  };
  for (const caso& c : casos) {
    console_que_falha destino;
    destino.aceitar = c.aceitar;
    std::FILE* console = destino.abrir();
    ASSERT_NE(console, nullptr);
    ::testing::internal::CaptureStderr();
    {
      ProcessoPosix processo(console);
      Ambiente amb(chamadas_do_sistema(), processo, 1);
      amb.console("\n10/03/2010\n");
      amb.console(" FIM DO EXPEDIENTE\n");
      amb.diagnostico("crediario: depois\n");
      amb.console("\nFIM DE OPERACOES\n");
    }
    const std::string erro = ::testing::internal::GetCapturedStderr();
    std::fclose(console);
    EXPECT_EQ(destino.recebido, c.recebido) << c.nome;
    // Each text is tried (the stream may try a failed one again).
    EXPECT_GE(destino.tentativas, 3) << c.nome;
    const std::string aviso =
        "crediario: o console nao pode ser escrito (o leitor do pipe terminou): o texto do console "
        "se perde; a "
        "execucao segue e grava seus arquivos\n";
    EXPECT_EQ(erro, (c.avisado ? aviso : "") + "crediario: depois\n") << c.nome;
  }
}

}  // namespace
}  // namespace crediario
