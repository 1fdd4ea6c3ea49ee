/*
 * Turns the command line into one opcoes value, and holds the texts and small checks that go with
 * it. ler_opcoes passes a copy of the arguments through getopt_long and stops at the first error,
 * --help or --version; nothing is printed or changed on disk here, since main acts on the result.
 * The -C directories are kept in order, for main to enter one by one and for prefixo_dos_arquivos
 * to join into the prefix of the files' names. Reading goes through getopt's global variables, so
 * two calls must not overlap.
 */
#include "driver/opcoes.hpp"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>

#include "platform/trabalhadores.hpp"

namespace crediario {

const char* const texto_ajuda =
    "Uso: crediario [OPCAO]...\n"
    "Processa o roteiro de operacoes do cartao de credito da loja no diretorio de\n"
    "trabalho: arquivo_entrada.txt (roteiro), arquivo_clientes.txt,\n"
    "arquivo_lojas.txt, arquivo_pcf.txt e arquivo_ex_clientes.txt; acrescenta o\n"
    "resultado a arquivo_saida.txt, emite as faturas em <cpf>.txt e regrava os\n"
    "arquivos de clientes e de lojas.\n"
    "\n"
    "  -n, --check    verifica tudo o que a execucao vai ler, abrir e regravar, com\n"
    "                 as regras da execucao, sem alterar nada, e lista, uma por linha\n"
    "                 (arquivo:linha: mensagem), o que impediria a execucao e as\n"
    "                 passagens que a leitura entende de outro modo que o provavel\n"
    "      --strict   recupera uma execucao interrompida e verifica antes de\n"
    "                 executar; com algum achado, lista-os na saida de erro e\n"
    "                 termina com estado 1 sem alterar mais nada\n"
    "  -C DIR         trabalha no diretorio DIR\n"
    "      --summary=FORMATO\n"
    "                 o resumo da execucao (na saida de erro): json, um objeto JSON\n"
    "                 numa linha, para quem agenda o lote; text (o padrao), uma\n"
    "                 linha por tipo, para ler\n"
    "      --summary-file=ARQUIVO\n"
    "                 o resumo vai para ARQUIVO (em JSON, salvo --summary=text) e\n"
    "                 nao para a saida de erro; ARQUIVO e esvaziado no inicio da\n"
    "                 execucao, e um nome relativo e do diretorio de onde o\n"
    "                 programa e chamado, antes de -C\n"
    "      --report=ARQUIVO\n"
    "                 no fim de toda execucao (recusada ou desfeita tambem), escreve\n"
    "                 em ARQUIVO uma pagina HTML, para abrir num navegador: a\n"
    "                 execucao, os totais, cada dia, as recusas e os achados\n"
    "  -q, --quiet    sem o resumo da execucao\n"
    "  -h, --help     mostra esta ajuda e sai\n"
    "      --version  mostra a versao e sai\n"
    "\n"
    "A saida padrao leva so o console do sistema. Na saida de erro: o motivo de cada\n"
    "falha de arquivo, os achados do roteiro que a execucao encontra, o resumo no\n"
    "fim e, num terminal, uma linha de progresso.\n"
    "\n"
    "Opcoes curtas podem vir juntas (-nq); -- termina as opcoes.\n"
    "\n"
    "Variavel de ambiente: CREDIARIO_TRABALHADORES=N, quantas threads fazem a E/S\n"
    "dos extratos, um inteiro de 1 a 256 (padrao: os nucleos, no maximo 8).\n"
    "\n"
    "Estado de saida:\n"
    "  0  a execucao terminou e seus arquivos estao no disco (--check: sem achados)\n"
    "  1  nada mudou: a execucao nao comecou, foi interrompida ou foi desfeita;\n"
    "     corrija a causa e execute de novo (--check: ha achados)\n"
    "  2  uso incorreto\n"
    "  3  a execucao parou num estado que a proxima execucao no diretorio conclui\n"
    "     ou desfaz\n";

// CREDIARIO_VERSAO has to be a macro that expands to a string literal, as it is joined to its
// neighbours at compile time.
const char* const texto_versao =
    "crediario " CREDIARIO_VERSAO
    "\n"
    "Copyright (C) 2026 os autores do crediario.\n"
    "Licenca MIT: veja o arquivo LICENSE distribuido com o programa.\n";

// getopt_long's conventions: short options combined (-nq), an option's
// argument joined or apart (-Cdir, -C dir, --summary=json, --summary json),
// "--" ends the options. Its own messages are off: the program words them.
opcoes ler_opcoes(const std::vector<std::string>& argumentos) {
  opcoes r;
  // Callers return its result at once, so the first error ends the reading; the options read
  // before it stay in the copy returned.
  auto erro = [&](std::string texto) {
    r.o_que = opcoes::acao::erro;
    r.erro = std::move(texto);
    return r;
  };
  // Options without a short letter are numbered from 256, above any character code, so that their
  // values cannot meet a short option's in the switch.
  enum : int {
    opcao_estrito = 256,
    opcao_resumo,
    opcao_arquivo_resumo,
    opcao_relatorio,
    opcao_versao
  };
  // With a null flag getopt_long returns the last field, so --check, --quiet and --help arrive as
  // 'n', 'q' and 'h' and share the short options' cases. The row of zeros ends the table.
  static const struct option longas[] = {
      {"check", no_argument, nullptr, 'n'},
      {"strict", no_argument, nullptr, opcao_estrito},
      {"quiet", no_argument, nullptr, 'q'},
      {"summary", required_argument, nullptr, opcao_resumo},
      {"summary-file", required_argument, nullptr, opcao_arquivo_resumo},
      {"report", required_argument, nullptr, opcao_relatorio},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, opcao_versao},
      {nullptr, 0, nullptr, 0},
  };
  // getopt_long wants an array of char*, which the const arguments cannot give. Every copy is in
  // place before its pointer is taken, as a later growth of `copias` could leave the pointers
  // dangling. Element 0 stands for the program's name, which getopt skips.
  std::vector<std::string> copias;
  copias.reserve(argumentos.size() + 1);
  copias.emplace_back("crediario");
  copias.insert(copias.end(), argumentos.begin(), argumentos.end());
  std::vector<char*> argv;
  argv.reserve(copias.size() + 1);
  for (std::string& a : copias) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copias.size());
  bool formato_dito = false;
  // "+": options stop at the first argument that is not one, as POSIX says;
  // ":": a missing argument is told apart from an unknown option.
  opterr = 0;
  optind = 0;  // glibc: start over, whatever an earlier call left
  for (;;) {
    int indice = -1;
    const int c = getopt_long(argc, argv.data(), "+:nqhC:", longas, &indice);
    if (c == -1) break;
    switch (c) {
      // Help and version answer at once, whatever follows: "--help --foo" shows the help, while
      // "--foo --help" is an error.
      case 'h':
        r.o_que = opcoes::acao::ajuda;
        return r;
      case opcao_versao:
        r.o_que = opcoes::acao::versao;
        return r;
      case 'n':
        r.o_que = opcoes::acao::verificar;
        break;
      case opcao_estrito:
        r.estrito = true;
        break;
      // Of -q and --summary the last one given wins: "-q --summary=json" ends with JSON.
      case 'q':
        r.resumo = formato_resumo::nenhum;
        formato_dito = true;
        break;
      case opcao_arquivo_resumo:
        r.arquivo_resumo = optarg;
        // "--summary-file=" passes an empty argument. It is refused because an empty name in the
        // result means that the option was not given.
        if (r.arquivo_resumo.empty()) return erro("--summary-file requer o nome de um arquivo");
        break;
      case opcao_relatorio:
        r.relatorio = optarg;
        if (r.relatorio.empty()) return erro("--report requer o nome de um arquivo");
        break;
      case opcao_resumo: {
        formato_dito = true;
        const std::string formato = optarg;
        if (formato == "json") {
          r.resumo = formato_resumo::json;
        } else if (formato == "text") {
          r.resumo = formato_resumo::texto;
        } else {
          return erro("formato de resumo desconhecido '" + formato + "' (json ou text)");
        }
        break;
      }
      case 'C':
        r.diretorios.emplace_back(optarg);
        break;
      // The argument just before optind is the one that lacks its value. A long option is quoted
      // whole; a short one may stand in a group, so only its letter is named: "-nC" at the end
      // reports 'C'.
      case ':': {
        const std::string a = argv[optind - 1];
        if (a.rfind("--", 0) == 0) return erro("a opcao '" + a + "' requer um argumento");
        return erro(std::string("a opcao requer um argumento -- '") + static_cast<char>(optopt) +
                    "'");
      }
      // An unknown short option leaves its letter in optopt. An unknown long one leaves 0 there,
      // so its name is taken from the argument, cut at "=": "--foo=1" is reported as "--foo".
      default: {
        if (optopt != 0)
          return erro(std::string("opcao invalida -- '") + static_cast<char>(optopt) + "'");
        const std::string a = argv[optind - 1];
        return erro("opcao nao reconhecida '" + a.substr(0, a.find('=')) + "'");
      }
    }
  }
  // The program takes no operands, so whatever is left where the options stopped is an error,
  // after "--" too.
  if (optind < argc) return erro("argumento inesperado '" + std::string(argv[optind]) + "'");
  // Settled after the loop, so that the order of the options does not matter: --summary-file alone
  // means JSON, while --summary=text or -q, before or after it, keeps its own choice.
  if (!r.arquivo_resumo.empty() && !formato_dito) r.resumo = formato_resumo::json;
  return r;
}

// An unset variable is no error. The range in the message is written by hand and must follow what
// do_ambiente accepts. main asks this only after help and version, which therefore work with a bad
// value as well.
std::string erro_do_ambiente() {
  const char* v = std::getenv("CREDIARIO_TRABALHADORES");
  if (v == nullptr || trabalhadores::do_ambiente(v)) return {};
  return std::string("CREDIARIO_TRABALHADORES='") + v + "': esperado um inteiro de 1 a 256";
}

// Joins the names as text, without looking at the disk, so ".." stays as written. For "a", "/x",
// "b/" the prefix goes "a/", then "/x/", then "/x/b/".
std::string prefixo_dos_arquivos(const opcoes& op) {
  std::string prefixo;
  for (const std::string& dir : op.diretorios) {
    // Skipping empty names also makes dir[0] and prefixo.back() below valid.
    if (dir.empty() || dir == ".") continue;
    if (dir[0] == '/') prefixo.clear();
    prefixo += dir;
    if (prefixo.back() != '/') prefixo += '/';
  }
  return prefixo;
}

}  // namespace crediario
