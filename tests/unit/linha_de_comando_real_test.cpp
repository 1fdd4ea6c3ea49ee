// The real binary's command line where only a whole process shows it: the
// summary's file (--summary-file), and --help and --version that cannot be
// written. A folder "raiz" holds the working directory "trabalho"; the
// states allowed, named in every assertion: BEFORE the run (the working
// directory exactly as it was) or AFTER one complete run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apoio/binario.hpp"
#include "apoio/carga.hpp"
#include "apoio/disco.hpp"

namespace crediario {
namespace {

namespace fs = std::filesystem;

using apoio::executar;
using apoio::fim_da_run;
using apoio::imagem;
using apoio::opcoes_run;

opcoes_run com(std::vector<std::string> argumentos, std::vector<std::string> antes = {}) {
  opcoes_run o;
  o.antes = std::move(antes);
  o.argumentos = std::move(argumentos);
  return o;
}

struct lugar {
  apoio::pasta_temporaria raiz{"linha", apoio::base_das_pastas()};
  fs::path trabalho = raiz.caminho / "trabalho";
  imagem antes = apoio::gerar_carga({20, 2, 3, 5, 7}).arquivos;
  lugar() {
    fs::create_directory(trabalho);
    apoio::recriar(trabalho, antes);
  }
  // A run started in raiz itself keeps its console and stderr beside it.
  ~lugar() {
    std::error_code ec;
    fs::remove(raiz.caminho.string() + ".console", ec);
    fs::remove(raiz.caminho.string() + ".erro", ec);
  }
  lugar(const lugar&) = delete;
  lugar& operator=(const lugar&) = delete;
  imagem agora() const { return apoio::retratar_como_esta(trabalho); }
};

// The working directory after one complete run of the same files, run
// without the summary's file.
imagem depois_de_uma_run() {
  lugar l;
  const fim_da_run f = executar(l.trabalho, com({"-q"}));
  EXPECT_EQ(f.status, 0) << f;
  return l.agora();
}

bool e_o_json_de_uma_run_completa(const std::string& texto) {
  return texto.rfind("{\"resultado\":\"completa\",\"estado\":0,", 0) == 0 && texto.size() > 2 &&
         texto.substr(texto.size() - 2) == "}\n" && texto.find('\n') == texto.size() - 1;
}

TEST(ArquivoDoResumo, RecebeOJsonEnquantoASaidaDeErroFicaSemResumo) {
  const imagem depois = depois_de_uma_run();
  struct caso {
    std::string nome;
    std::vector<std::string> argumentos;  // run from "trabalho"
    std::string arquivo;                  // where the summary is, below raiz
    bool json;
  };
  const std::vector<caso> casos = {
      {"relative name", {"--summary-file", "resumo.json"}, "trabalho/resumo.json", true},
      {"joined with =", {"--summary-file=../resumo.json"}, "resumo.json", true},
      {"text asked for", {"--summary-file", "../r.txt", "--summary=text"}, "r.txt", false},
      {"text asked before", {"--summary=text", "--summary-file", "../r.txt"}, "r.txt", false},
  };
  for (const caso& c : casos) {
    lugar l;
    // An older, longer summary in its place is replaced whole.
    apoio::gravar(l.raiz.caminho / c.arquivo, std::string(5000, 'x'));
    const fim_da_run f = executar(l.trabalho, com(c.argumentos));
    EXPECT_EQ(f.status, 0) << c.nome << ": " << f;
    EXPECT_EQ(f.erro, "") << c.nome << ": the summary went to the standard error too";
    const std::string resumo = apoio::ler(l.raiz.caminho / c.arquivo);
    if (c.json) {
      EXPECT_TRUE(e_o_json_de_uma_run_completa(resumo)) << c.nome << ": " << resumo;
    } else {
      EXPECT_EQ(resumo.rfind("crediario: ", 0), 0U) << c.nome << ": " << resumo;
    }
    imagem feito = l.agora();
    feito.erase("resumo.json");
    EXPECT_EQ(feito, depois) << c.nome << ": not AFTER one run" << apoio::diferencas(depois, feito);
  }
}

// A relative name is the caller's, not the -C directory's.
TEST(ArquivoDoResumo, NomeRelativoEDeOndeOProgramaEChamado) {
  lugar l;
  const fim_da_run f =
      executar(l.raiz.caminho, com({"-C", "trabalho", "--summary-file", "resumo.json"}));
  EXPECT_EQ(f.status, 0) << f;
  EXPECT_TRUE(e_o_json_de_uma_run_completa(apoio::ler(l.raiz.caminho / "resumo.json")));
  EXPECT_FALSE(fs::exists(l.trabalho / "resumo.json"));
}

// A summary's file or a report that is one of the run's own files (by name,
// through a link, or through a hard link), or a name the run gives in its
// working directory (a statement file's, the journal's), would destroy one
// of them: the run does not start, and the directory is exactly as BEFORE.
TEST(ArquivoDoResumo, UmArquivoDaExecucaoERecusadoSemNadaAlterar) {
  struct caso {
    std::string nome;
    std::string arquivo;
    void (*preparar)(const fs::path& trabalho);
  };
  const std::vector<caso> casos = {
      {"the result log", "arquivo_saida.txt", nullptr},
      {"the script", "arquivo_entrada.txt", nullptr},
      {"a master file", "arquivo_clientes.txt", nullptr},
      {"a master file's temporary", "arquivo_lojas.txt.tmp", nullptr},
      {"the journal", "crediario.diario", nullptr},
      {"a statement file's name", "99999999999.txt", nullptr},
      {"an existing statement file", apoio::cpf_cliente(3) + ".txt", nullptr},
      {"a link to the store file", "resumo",
       [](const fs::path& t) { fs::create_symlink("arquivo_lojas.txt", t / "resumo"); }},
      {"a hard link to the former clients", "resumo",
       [](const fs::path& t) {
         fs::create_hard_link(t / "arquivo_ex_clientes.txt", t / "resumo");
       }},
  };
  for (const char* opcao : {"--summary-file", "--report"}) {
    const std::string o_que =
        opcao == std::string("--report") ? "o relatorio" : "o arquivo do resumo";
    for (const caso& c : casos) {
      lugar l;
      if (c.preparar != nullptr) c.preparar(l.trabalho);
      const imagem antes = l.agora();
      const fim_da_run f = executar(l.trabalho, com({opcao, c.arquivo}));
      EXPECT_EQ(f.status, 2) << opcao << " " << c.nome << ": " << f;
      EXPECT_EQ(f.console, "") << c.nome;
      EXPECT_EQ(f.erro, "crediario: " + o_que + " '" + c.arquivo +
                            "' e um dos arquivos da execucao; nada foi alterado\n")
          << opcao << " " << c.nome;
      EXPECT_EQ(l.agora(), antes) << opcao << " " << c.nome << ": not BEFORE"
                                  << apoio::diferencas(antes, l.agora());
    }
  }
}

// The report: written at the end, beside the caller (a relative name is
// the caller's, not -C's), whole; one that cannot be written is told and
// the run is AFTER one complete run all the same; --check writes none.
TEST(Relatorio, EscritoNoFimSemMudarAExecucao) {
  const imagem depois = depois_de_uma_run();
  {
    lugar l;
    const fim_da_run f =
        executar(l.raiz.caminho, com({"-q", "-C", "trabalho", "--report", "r.html"}));
    EXPECT_EQ(f.status, 0) << f;
    EXPECT_EQ(f.erro, "");
    EXPECT_EQ(apoio::ler(l.raiz.caminho / "r.html").rfind("<!doctype html>", 0), 0U);
    EXPECT_FALSE(fs::exists(l.raiz.caminho / "r.html.tmp"));
    EXPECT_EQ(l.agora(), depois) << "not AFTER one run" << apoio::diferencas(depois, l.agora());
  }
  {
    lugar l;
    const fim_da_run f = executar(l.trabalho, com({"-q", "--report", "../nada/r.html"}));
    EXPECT_EQ(f.status, 0) << f;
    EXPECT_EQ(f.erro, "crediario: o relatorio nao pode ser escrito em " +
                          (l.trabalho / "../nada/r.html").string() + ": nao existe\n");
    EXPECT_EQ(l.agora(), depois) << "not AFTER one run" << apoio::diferencas(depois, l.agora());
  }
  {
    lugar l;
    const fim_da_run f = executar(l.trabalho, com({"--check", "--report", "../r.html"}));
    EXPECT_FALSE(fs::exists(l.raiz.caminho / "r.html")) << f;
  }
}

// A summary's file whose last component is a symbolic link is not followed.
TEST(ArquivoDoResumo, LinkSimbolicoNaoESeguido) {
  lugar l;
  apoio::gravar(l.raiz.caminho / "outro.json", "de outro programa");
  fs::create_symlink("outro.json", l.raiz.caminho / "resumo.json");
  const fim_da_run f = executar(l.trabalho, com({"--summary-file", "../resumo.json"}));
  EXPECT_EQ(f.status, 1) << f;
  EXPECT_EQ(apoio::ler(l.raiz.caminho / "outro.json"), "de outro programa");
  EXPECT_EQ(l.agora(), l.antes) << "not BEFORE";
}

// A summary's file that cannot be opened stops the run before it starts
// (BEFORE); --check never touches it, and --quiet, which is about the
// standard error, does not keep it from being written.
TEST(ArquivoDoResumo, QueNaoAbreOuNaoEUsado) {
  {
    lugar l;
    const fim_da_run f = executar(l.trabalho, com({"--summary-file", "nada/resumo.json"}));
    EXPECT_EQ(f.status, 1) << f;
    EXPECT_EQ(f.erro,
              "crediario: o arquivo do resumo 'nada/resumo.json' nao pode ser aberto: nao existe; "
              "nada foi alterado\n");
    EXPECT_EQ(l.agora(), l.antes) << "not BEFORE";
  }
  {
    lugar l;
    const fim_da_run f = executar(l.trabalho, com({"--summary-file", "."}));
    EXPECT_EQ(f.status, 1) << f;
    EXPECT_NE(f.erro.find("e um diretorio"), std::string::npos) << f;
    EXPECT_EQ(l.agora(), l.antes) << "not BEFORE";
  }
  for (const bool havia : {false, true}) {
    lugar l;
    if (havia) apoio::gravar(l.trabalho / "resumo.json", "de ontem\n");
    const fim_da_run f = executar(l.trabalho, com({"--check", "--summary-file", "resumo.json"}));
    if (havia) {
      EXPECT_EQ(apoio::ler(l.trabalho / "resumo.json"), "de ontem\n") << f;
    } else {
      EXPECT_FALSE(fs::exists(l.trabalho / "resumo.json")) << f;
    }
  }
  const imagem depois = depois_de_uma_run();
  for (const std::vector<std::string>& argumentos :
       {std::vector<std::string>{"-q", "--summary-file", "../resumo.json"},
        std::vector<std::string>{"--summary-file", "../resumo.json", "--quiet"}}) {
    lugar l;
    apoio::gravar(l.raiz.caminho / "resumo.json", "de ontem\n");
    const fim_da_run f = executar(l.trabalho, com(argumentos));
    EXPECT_EQ(f.status, 0) << argumentos[0] << ": " << f;
    EXPECT_EQ(f.erro, "") << argumentos[0];
    const std::string resumo = apoio::ler(l.raiz.caminho / "resumo.json");
    EXPECT_TRUE(e_o_json_de_uma_run_completa(resumo)) << argumentos[0] << ": " << resumo;
    EXPECT_EQ(l.agora(), depois) << argumentos[0] << ": not AFTER one run";
  }
}

// The summary's file is emptied when the run starts: a run that never gets
// to its summary (killed at its first sync) leaves it empty, never holding
// the summary of another run.
TEST(ArquivoDoResumo, EsvaziadoQuandoARunComeca) {
  PRECISA_DE_STRACE();
  lugar l;
  apoio::gravar(l.raiz.caminho / "resumo.json", "{\"resultado\":\"completa\"}\n");
  const fim_da_run f = executar(l.trabalho, com({"--summary-file", "../resumo.json"},
                                                apoio::sob_strace("fdatasync", 1, "SIGKILL")));
  EXPECT_TRUE(f.sinal) << f;
  EXPECT_EQ(apoio::ler(l.raiz.caminho / "resumo.json"), "");
}

// --help and --version whose standard output cannot be written fail with
// the reason, and say nothing of a run.
TEST(TextoDoPrograma, SemOndeEscreverFalhaComOMotivo) {
  for (const char* opcao : {"--help", "--version"}) {
    lugar l;
    const fim_da_run f =
        executar(l.trabalho, com({opcao}, {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full"}));
    EXPECT_EQ(f.status, 1) << opcao << ": " << f;
    EXPECT_NE(f.erro.find("nao pode ser escrita"), std::string::npos) << opcao << ": " << f;
    EXPECT_EQ(f.erro.find("execucao"), std::string::npos) << opcao << ": " << f;
    EXPECT_EQ(l.agora(), l.antes) << opcao << ": not BEFORE";
  }
}

}  // namespace
}  // namespace crediario
