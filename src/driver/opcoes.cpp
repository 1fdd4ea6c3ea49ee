#include "driver/opcoes.hpp"

namespace crediario {

const char* const texto_ajuda =
    "Uso: crediario [OPCAO]...\n"
    "Processa o roteiro de operacoes do cartao de credito da loja no diretorio de\n"
    "trabalho: arquivo_entrada.txt (roteiro), arquivo_clientes.txt, arquivo_lojas.txt,\n"
    "arquivo_pcf.txt e arquivo_ex_clientes.txt; acrescenta o resultado a\n"
    "arquivo_saida.txt, emite as faturas em <cpf>.txt e regrava os arquivos de\n"
    "clientes e de lojas.\n"
    "\n"
    "  -n, --check    verifica tudo o que a execucao vai ler, abrir e regravar, com\n"
    "                 as regras da execucao, sem alterar nada, e lista, uma por linha\n"
    "                 (arquivo:linha: mensagem), o que impediria a execucao e as\n"
    "                 passagens que a leitura entende de outro modo que o provavel\n"
    "      --strict   recupera uma execucao interrompida e verifica antes de executar;\n"
    "                 com algum achado, lista-os na saida de erro e termina com\n"
    "                 estado 1 sem alterar mais nada\n"
    "  -C DIR         trabalha no diretorio DIR\n"
    "      --summary=json\n"
    "                 o resumo da execucao (na saida de erro) como um objeto JSON\n"
    "                 numa linha, para quem agenda o lote; sem esta opcao, uma linha\n"
    "                 por tipo, para ler\n"
    "  -q, --quiet    sem o resumo da execucao\n"
    "  -h, --help     mostra esta ajuda e sai\n"
    "      --version  mostra a versao e sai\n"
    "\n"
    "A saida padrao leva so o console do sistema. Na saida de erro: o motivo de cada\n"
    "falha de arquivo, os achados do roteiro que a execucao encontra, o resumo no\n"
    "fim e, num terminal, uma linha de progresso.\n"
    "\n"
    "Variavel de ambiente: CREDIARIO_TRABALHADORES=N, quantas threads fazem a E/S\n"
    "dos extratos (padrao: os nucleos, no maximo 8).\n"
    "\n"
    "Estado de saida:\n"
    "  0  a execucao terminou e seus arquivos estao no disco (--check: sem achados)\n"
    "  1  nada mudou: a execucao nao comecou, foi interrompida ou foi desfeita;\n"
    "     corrija a causa e execute de novo (--check: ha achados)\n"
    "  2  uso incorreto\n"
    "  3  a execucao parou num estado que a proxima execucao no diretorio conclui\n"
    "     ou desfaz\n";

const char* const texto_versao = "crediario " CREDIARIO_VERSAO "\n";

opcoes ler_opcoes(const std::vector<std::string>& argumentos) {
  opcoes r;
  auto erro = [&](std::string texto) {
    r.o_que = opcoes::acao::erro;
    r.erro = std::move(texto);
    return r;
  };
  for (std::size_t i = 0; i < argumentos.size(); ++i) {
    const std::string& a = argumentos[i];
    if (a == "--help" || a == "-h") {
      r.o_que = opcoes::acao::ajuda;
      return r;
    }
    if (a == "--version") {
      r.o_que = opcoes::acao::versao;
      return r;
    }
    if (a == "-n" || a == "--check") {
      r.o_que = opcoes::acao::verificar;
    } else if (a == "--strict") {
      r.estrito = true;
    } else if (a == "--quiet" || a == "-q") {
      r.resumo = formato_resumo::nenhum;
    } else if (a == "--summary=json") {
      r.resumo = formato_resumo::json;
    } else if (a == "--summary=text") {
      r.resumo = formato_resumo::texto;
    } else if (a.rfind("--summary=", 0) == 0) {
      return erro("formato de resumo desconhecido '" + a.substr(10) + "' (json ou text)");
    } else if (a == "-C") {
      if (i + 1 == argumentos.size()) return erro("a opcao requer um argumento -- 'C'");
      r.diretorios.push_back(argumentos[++i]);
    } else if (a.size() > 2 && a.compare(0, 2, "-C") == 0) {
      r.diretorios.push_back(a.substr(2));
    } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      return erro("opcao nao reconhecida '" + a + "'");
    } else if (a.size() > 1 && a[0] == '-') {
      return erro("opcao invalida -- '" + a.substr(1) + "'");
    } else {
      return erro("argumento inesperado '" + a + "'");
    }
  }
  return r;
}

std::string prefixo_dos_arquivos(const opcoes& op) {
  std::string prefixo;
  for (const std::string& dir : op.diretorios) {
    if (dir.empty() || dir == ".") continue;
    if (dir[0] == '/') prefixo.clear();
    prefixo += dir;
    if (prefixo.back() != '/') prefixo += '/';
  }
  return prefixo;
}

}  // namespace crediario
