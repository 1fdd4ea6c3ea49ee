// crediario: the batch run of a store credit card, in the working directory.
// main only prepares the process, reads the options and wires the real
// environment; no exception ever leaves it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "armazem/ambiente.hpp"
#include "armazem/nomes.hpp"
#include "driver/opcoes.hpp"
#include "driver/operacao.hpp"
#include "driver/protecao.hpp"
#include "driver/verificacao.hpp"
#include "platform/motivo.hpp"
#include "platform/processo.hpp"

namespace {

// --help and --version: their text on the standard output, and a failure to
// write it is the command's failure (status 1, the reason), with no word of a
// run.
int escrever_texto(crediario::Processo& processo, const char* texto, const char* o_que) {
  (void)processo.escrever_console(texto);
  processo.descarregar_console();
  if (const int erro = processo.falha_do_console(); erro != 0) {
    processo.escrever_erro(std::string("crediario: ") + o_que + " nao pode ser escrita: " +
                           crediario::motivo_do_erro(erro, crediario::Etapa::escrever) + "\n");
    return 1;
  }
  return 0;
}

int executar(crediario::Processo& processo, crediario::Ambiente& ambiente, int argc, char** argv) {
  using crediario::opcoes;
  const opcoes op = crediario::ler_opcoes(std::vector<std::string>(argv + 1, argv + argc));
  switch (op.o_que) {
    case opcoes::acao::ajuda:
      return escrever_texto(processo, crediario::texto_ajuda, "a ajuda");
    case opcoes::acao::versao:
      return escrever_texto(processo, crediario::texto_versao, "a versao");
    case opcoes::acao::erro:
      ambiente.diagnostico("crediario: " + op.erro +
                           "\nExperimente 'crediario --help' para mais informacoes.\n");
      return 2;
    default:
      break;
  }
  if (const std::string erro = crediario::erro_do_ambiente(); !erro.empty()) {
    ambiente.diagnostico("crediario: " + erro + "\n");
    return 2;
  }
  // The summary's file and the report are named from where the program was
  // called; a run and a check write them (they are no file of the run).
  struct arquivo_para_pessoas {
    const char* nome;  // in the messages
    std::string caminho;
    std::string absoluto;
  };
  const bool executa = op.o_que == opcoes::acao::executar || op.o_que == opcoes::acao::verificar;
  arquivo_para_pessoas resumo{"o arquivo do resumo", {}, {}};
  arquivo_para_pessoas relatorio{"o relatorio", {}, {}};
  if (executa) resumo.caminho = op.arquivo_resumo;  // -q or not: it is no standard error
  if (executa) relatorio.caminho = op.relatorio;
  for (arquivo_para_pessoas* a : {&resumo, &relatorio}) {
    if (a->caminho.empty()) continue;
    if (crediario::Status s = ambiente.caminho_absoluto(a->caminho, a->absoluto); !s.ok()) {
      ambiente.diagnostico(std::string("crediario: ") + a->nome + " '" + a->caminho +
                           "' nao pode ser localizado: " +
                           crediario::motivo_do_erro(s.erro, s.etapa) + "; nada foi alterado\n");
      return 1;
    }
  }
  for (const std::string& dir : op.diretorios) {
    if (crediario::Status s = ambiente.entrar(dir); !s.ok()) {
      ambiente.diagnostico("crediario: nao foi possivel entrar no diretorio '" + dir +
                           "': " + crediario::motivo_do_erro(s.erro, s.etapa) + "\n");
      return 2;
    }
  }
  // Two outputs in one file would lose one of them: a usage error, as is an
  // output that is one of the run's files or the standard output.
  const std::string temporario =
      relatorio.absoluto.empty() ? std::string() : crediario::temporario_de(relatorio.absoluto);
  if (!resumo.absoluto.empty() && !relatorio.absoluto.empty()) {
    const bool mesmo = ambiente.mesmo_arquivo(resumo.absoluto, relatorio.absoluto);
    if (mesmo || ambiente.mesmo_arquivo(resumo.absoluto, temporario)) {
      ambiente.diagnostico("crediario: o arquivo do resumo '" + resumo.caminho + "' e " +
                           (mesmo ? "o relatorio" : "o temporario do relatorio") + " '" +
                           relatorio.caminho + (mesmo ? "" : ".tmp") +
                           "': o resumo se perderia; nada foi alterado\n");
      return 2;
    }
  }
  for (const arquivo_para_pessoas* a : {&resumo, &relatorio}) {
    if (a->absoluto.empty()) continue;
    std::string qual = a->caminho;
    if (ambiente.e_a_saida_padrao(a->absoluto)) {
      ambiente.diagnostico(std::string("crediario: ") + a->nome + " '" + a->caminho +
                           "' e a saida padrao, que leva so o console; nada foi alterado\n");
      return 2;
    }
    bool da_execucao = ambiente.e_da_execucao(a->absoluto);
    if (!da_execucao && a == &relatorio && ambiente.e_da_execucao(temporario)) {
      da_execucao = true;
      qual += ".tmp";
    }
    if (da_execucao) {
      ambiente.diagnostico(std::string("crediario: ") + a->nome + " '" + qual +
                           "' e um dos arquivos da execucao; nada foi alterado\n");
      return 2;
    }
  }
  // The report first: its look changes nothing, the summary's open empties
  // the file.
  if (!relatorio.absoluto.empty()) {
    if (crediario::Status s = ambiente.preparar_relatorio(relatorio.absoluto); !s.ok()) {
      const bool do_temporario = s.arquivo == temporario;
      ambiente.diagnostico(
          "crediario: o relatorio '" + relatorio.caminho + "' nao pode ser escrito: " +
          (do_temporario ? "seu temporario '" + relatorio.caminho + ".tmp': " : "") +
          ambiente.motivo(s) + "; nada foi alterado\n");
      return 1;
    }
  }
  if (!resumo.absoluto.empty()) {
    if (crediario::Status s = ambiente.abrir_resumo(resumo.absoluto); !s.ok()) {
      ambiente.diagnostico("crediario: o arquivo do resumo '" + resumo.caminho +
                           "' nao pode ser aberto: " + ambiente.motivo(s) +
                           "; nada foi alterado\n");
      return 1;
    }
  }
  const std::string prefixo = crediario::prefixo_dos_arquivos(op);
  if (op.o_que == opcoes::acao::verificar) {
    return crediario::executar_verificacao(ambiente, prefixo, op.resumo, relatorio.absoluto);
  }
  if (op.o_que == opcoes::acao::recuperar)
    return crediario::executar_recuperacao(ambiente, prefixo);
  return crediario::open_arquivos(ambiente, prefixo, op.resumo, op.estrito, relatorio.absoluto);
}

}  // namespace

int main(int argc, char** argv) {
  if (!crediario::preparar_processo()) {
    std::fputs("crediario: /dev/null nao pode ser aberto no lugar de um descritor padrao fechado\n",
               stderr);
    return 1;
  }
  crediario::ProcessoPosix processo;
  crediario::Ambiente ambiente(crediario::chamadas_do_sistema(), processo);
  return crediario::executar_protegido(ambiente,
                                       [&] { return executar(processo, ambiente, argc, argv); });
}
