// crediario: the batch run of a store credit card, in the working directory.
// main only prepares the process, reads the options and wires the real
// environment; no exception ever leaves it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "armazem/ambiente.hpp"
#include "driver/opcoes.hpp"
#include "driver/operacao.hpp"
#include "driver/protecao.hpp"
#include "driver/verificacao.hpp"
#include "platform/processo.hpp"

namespace {

int executar(crediario::Ambiente& ambiente, int argc, char** argv) {
  using crediario::opcoes;
  const opcoes op = crediario::ler_opcoes(std::vector<std::string>(argv + 1, argv + argc));
  switch (op.o_que) {
    case opcoes::acao::ajuda:
      ambiente.console(crediario::texto_ajuda);
      return 0;
    case opcoes::acao::versao:
      ambiente.console(crediario::texto_versao);
      return 0;
    case opcoes::acao::erro:
      ambiente.diagnostico("crediario: " + op.erro +
                           "\nExperimente 'crediario --help' para mais informacoes.\n");
      return 2;
    default:
      break;
  }
  for (const std::string& dir : op.diretorios) {
    if (crediario::Status s = ambiente.entrar(dir); !s.ok()) {
      ambiente.diagnostico("crediario: nao foi possivel entrar no diretorio '" + dir +
                           "': " + std::strerror(s.erro) + "\n");
      return 2;
    }
  }
  const std::string prefixo = crediario::prefixo_dos_arquivos(op);
  if (op.o_que == opcoes::acao::verificar) {
    return crediario::executar_verificacao(ambiente, prefixo);
  }
  if (op.estrito) return crediario::executar_estrito(ambiente, prefixo, op.resumo);
  return crediario::open_arquivos(ambiente, prefixo, op.resumo);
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
  return crediario::executar_protegido(ambiente, [&] { return executar(ambiente, argc, argv); });
}
