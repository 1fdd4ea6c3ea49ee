#include "driver/opcoes.hpp"

#include <array>
#include <cstdlib>
#include <optional>
#include <string_view>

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
    "  -n, --check    faz a execucao sem aplicar nada (nenhum arquivo muda): lista,\n"
    "                 uma por linha (arquivo:linha: mensagem), os achados, depois\n"
    "                 cada operacao que a execucao recusaria (arquivo:linha:\n"
    "                 recusada: ...); o resumo e a pagina (--report) sao os da\n"
    "                 execucao que aconteceria\n"
    "      --recover  so recupera o que uma execucao interrompida deixou (a desfaz,\n"
    "                 ou a conclui se ja confirmada) e termina, sem executar o\n"
    "                 roteiro; recusa, sem mudar nada, um diario que o diretorio\n"
    "                 contradiz (estado 3)\n"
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
    "                 nao para a saida de erro; um arquivo comum e esvaziado no\n"
    "                 inicio da execucao, um dispositivo ou FIFO recebe o resumo\n"
    "                 sem ser substituido; um nome relativo e do diretorio de\n"
    "                 onde o programa e chamado, antes de -C\n"
    "      --report=ARQUIVO\n"
    "                 no fim de toda execucao (recusada ou desfeita tambem), escreve\n"
    "                 em ARQUIVO uma pagina HTML, para abrir num navegador: a\n"
    "                 execucao, os totais, cada dia, as recusas e os achados\n"
    "                 (inteira por ARQUIVO.tmp e rename; um dispositivo ou FIFO a\n"
    "                 recebe sem ser substituido)\n"
    "  -q, --quiet    sem o resumo na saida de erro (--summary-file o escreve\n"
    "                 mesmo assim)\n"
    "  -h, --help     mostra esta ajuda e sai\n"
    "      --version  mostra a versao e sai\n"
    "\n"
    "A saida padrao leva so o console do sistema. Na saida de erro: o motivo de cada\n"
    "falha de arquivo, os achados do roteiro que a execucao encontra, o resumo no\n"
    "fim e, num terminal, uma linha de progresso.\n"
    "\n"
    "Opcoes curtas podem vir juntas (-nq); uma opcao longa pode ser abreviada\n"
    "enquanto nao for ambigua (--rep r.html); -- termina as opcoes.\n"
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

namespace {

// The long options. A name that is a prefix of only one of them stands for
// it (--summary-f for --summary-file); a name that is one exactly wins over the
// longer ones it starts (--summary).
struct opcao_longa {
  std::string_view nome;
  bool com_argumento;
  char curta;  // the short option it is the same as, or 0
};
constexpr std::array<opcao_longa, 9> longas = {{
    {"check", false, 'n'},
    {"recover", false, 0},
    {"strict", false, 0},
    {"quiet", false, 'q'},
    {"summary", true, 0},
    {"summary-file", true, 0},
    {"report", true, 0},
    {"help", false, 'h'},
    {"version", false, 0},
}};

// The long option that `nome` stands for, or nullptr with the candidates
// (none: unknown; two or more: ambiguous).
const opcao_longa* achar_longa(std::string_view nome, std::vector<const opcao_longa*>& candidatas) {
  candidatas.clear();
  if (nome.empty()) return nullptr;
  for (const opcao_longa& o : longas) {
    if (o.nome == nome) return &o;
    if (o.nome.starts_with(nome)) candidatas.push_back(&o);
  }
  return candidatas.size() == 1 ? candidatas.front() : nullptr;
}

}  // namespace

// getopt_long's conventions, and its messages in the program's words: short
// options combined (-nq), an option's argument joined or apart (-Cdir,
// -C dir, --summary=json, --summary json), a long option by any prefix that
// is not ambiguous, options only up to the first argument that is not one
// (as POSIX says), "--" ends the options.
opcoes ler_opcoes(const std::vector<std::string>& argumentos) {
  opcoes r;
  auto erro = [&](std::string texto) {
    r.o_que = opcoes::acao::erro;
    r.erro = std::move(texto);
    return r;
  };
  // The last --summary's format: the summary's file takes it, whatever -q
  // says of the standard error.
  std::optional<formato_resumo> formato_pedido;
  std::size_t i = 0;
  while (i < argumentos.size()) {
    const std::string& a = argumentos[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a.size() < 2 || a[0] != '-') break;
    ++i;
    // -n, -q, -h and their long names.
    auto letra = [&](char c) {
      if (c == 'h') r.o_que = opcoes::acao::ajuda;
      if (c == 'n') r.o_que = opcoes::acao::verificar;
      if (c == 'q') {
        r.resumo = formato_resumo::nenhum;
      }
    };
    if (a[1] != '-') {
      // Short options, one after another in the same argument; -C takes the
      // rest of it, or the next one.
      for (std::size_t j = 1; j < a.size(); ++j) {
        const char c = a[j];
        if (c == 'C') {
          if (j + 1 < a.size()) {
            r.diretorios.push_back(a.substr(j + 1));
          } else if (i < argumentos.size()) {
            r.diretorios.push_back(argumentos[i++]);
          } else {
            return erro("a opcao requer um argumento -- 'C'");
          }
          break;
        }
        if (c != 'n' && c != 'q' && c != 'h') {
          const auto byte = static_cast<unsigned char>(c);
          if (byte > ' ' && byte < 0x7f) return erro(std::string("opcao invalida -- '") + c + "'");
          // A byte that prints as nothing, or as part of a character: the
          // argument as typed.
          return erro("opcao invalida em '" + a + "'");
        }
        letra(c);
        if (r.o_que == opcoes::acao::ajuda) return r;
      }
      continue;
    }
    const std::size_t igual = a.find('=');
    const std::string_view nome = std::string_view(a).substr(2, igual - 2);
    std::vector<const opcao_longa*> candidatas;
    const opcao_longa* o = achar_longa(nome, candidatas);
    if (o == nullptr && candidatas.size() > 1) {
      std::string lista;
      for (const opcao_longa* c : candidatas) {
        lista += " '--";
        lista += c->nome;
        lista += "'";
      }
      return erro("a opcao '--" + std::string(nome) + "' e ambigua; possibilidades:" + lista);
    }
    if (o == nullptr) {
      return erro("opcao nao reconhecida '" + (nome.empty() ? a : a.substr(0, igual)) + "'");
    }
    const std::string nome_todo = "--" + std::string(o->nome);
    std::string argumento;
    if (!o->com_argumento && igual != std::string::npos) {
      return erro("a opcao '" + nome_todo + "' nao admite argumento");
    }
    if (o->com_argumento) {
      if (igual != std::string::npos) {
        argumento = a.substr(igual + 1);
      } else if (i < argumentos.size()) {
        argumento = argumentos[i++];
      } else {
        return erro("a opcao '" + nome_todo + "' requer um argumento");
      }
    }
    if (o->curta != 0) {
      letra(o->curta);
      if (r.o_que == opcoes::acao::ajuda) return r;
    } else if (o->nome == "version") {
      r.o_que = opcoes::acao::versao;
      return r;
    } else if (o->nome == "strict") {
      r.estrito = true;
    } else if (o->nome == "recover") {
      r.o_que = opcoes::acao::recuperar;
    } else if (o->nome == "summary-file") {
      r.arquivo_resumo = std::move(argumento);
      if (r.arquivo_resumo.empty()) return erro("--summary-file requer o nome de um arquivo");
    } else if (o->nome == "report") {
      r.relatorio = std::move(argumento);
      if (r.relatorio.empty()) return erro("--report requer o nome de um arquivo");
    } else if (o->nome == "summary") {
      if (argumento == "json") {
        r.resumo = formato_resumo::json;
      } else if (argumento == "text") {
        r.resumo = formato_resumo::texto;
      } else {
        return erro("formato de resumo desconhecido '" + argumento + "' (json ou text)");
      }
      formato_pedido = r.resumo;
    }
  }
  if (i < argumentos.size()) return erro("argumento inesperado '" + argumentos[i] + "'");
  // The summary's file is written whatever -q says (the standard error then
  // gets no summary anyway).
  if (!r.arquivo_resumo.empty()) r.resumo = formato_pedido.value_or(formato_resumo::json);
  return r;
}

std::string erro_do_ambiente() {
  const char* v = trabalhadores::variavel();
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
