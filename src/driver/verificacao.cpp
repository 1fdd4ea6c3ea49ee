/*
 * Finds what would keep a run from starting or from saving, and lists it as findings with a file,
 * a line and a message. verificar_o_preparo looks at the lock and the journal, then opens the
 * files, then asks about the save at the end, gathering the findings in one verificacao object
 * whose list it moves out. The rest of the check is left to planejar_execucao: the code here calls
 * it, sorts the findings it put in the plan and writes them to the console, followed by the
 * refusals. Findings stay in the order found until ordenar_achados is called.
 */
#include "driver/verificacao.hpp"

#include <algorithm>
#include <unordered_map>

#include "armazem/nomes.hpp"
#include "driver/abertura.hpp"
#include "driver/dias_executados.hpp"
#include "driver/operacao.hpp"
#include "driver/operacoes.hpp"
#include "platform/entrada.hpp"
#include "platform/motivo.hpp"
#include "records/arquivos.hpp"
#include "records/regras.hpp"

namespace crediario {

namespace {

// Why a file operation failed, in words: the program's words for it, the
// run's and the check's.
std::string motivo(const Status& s) {
  return motivo_do_erro(s.erro, s.etapa);
}

// Why the save at the end could not replace a master file.
std::string motivo_da_gravacao(const Status& s, const char* nome) {
  // The step that failed decides what the words are about: the temporary file, the directory or
  // the master file itself. The result completes the sentence that olhar_gravacoes begins with
  // "nao podera ser regravado no fim: ".
  switch (s.etapa) {
    case Etapa::remover:
      return "o temporario " + temporario_de(nome) + " " + motivo(s);
    case Etapa::renomear:
      return "o diretorio nao deixa criar nem renomear arquivos (" + motivo(s) + ")";
    default:
      return s.erro == erros::nao_existe ? "e um link simbolico quebrado" : motivo(s);
  }
}

}  // namespace

namespace {

// The findings as the check gathers them, each file named as the caller
// reaches it.
struct verificacao {
  // Neither the environment nor the prefix's characters are owned, so both have to outlive this
  // object; the functions here keep it as a local.
  Ambiente& ambiente;
  std::string_view prefixo;
  std::vector<achado> achados;

  // Takes the bare file name: a path that already has the prefix would get it twice.
  void anotar(const std::string& arquivo, std::size_t linha, std::string mensagem,
              tipo_achado tipo = tipo_achado::preparo) {
    achados.push_back({std::string(prefixo) + arquivo, linha, std::move(mensagem), tipo});
  }
  // Drops the prefix's last character, taken to be the separator: "dados/" gives "dados", and an
  // empty prefix gives ".".
  std::string diretorio() const {
    return prefixo.empty() ? std::string(".") : std::string(prefixo.substr(0, prefixo.size() - 1));
  }
};

// A run in progress, and what an interrupted run left: seen without taking
// the lock, and without changing the journal.
estado_do_diretorio olhar_trava_e_diario(verificacao& v, bool olhar_trava) {
  estado_do_diretorio estado;
  v.ambiente.olhar_diretorio(estado, !olhar_trava);
  // Pushed straight into the list, because anotar would put the prefix before a directory that
  // already comes from it. The function goes on after this finding, so what is known of the
  // journal is still told.
  if (olhar_trava && estado.execucao_em_andamento) {
    v.achados.push_back({v.diretorio(), 0,
                         "outra execucao esta em andamento neste diretorio: uma execucao agora "
                         "seria recusada, e o que mais se diz aqui pode mudar enquanto ela "
                         "trabalha (seu diario e seu registro de resultados sao dela, e nao sao "
                         "olhados)"});
  }
  if (olhar_trava && !estado.trava_ilegivel.ok()) {
    v.achados.push_back({v.diretorio(), 0,
                         "nao se pode saber se outra execucao esta em andamento (a trava do "
                         "diretorio nao pode ser vista: " +
                             motivo(estado.trava_ilegivel) + ")"});
  }
  const resultado_recuperacao& a_fazer = estado.a_fazer;
  if (!estado.diario_ilegivel.ok()) {
    // One arm makes a temporary, so the result is a new string, which the const reference keeps
    // alive to the end of the block.
    const std::string& qual = estado.diario_ilegivel.arquivo.empty()
                                  ? std::string(nome_diario)
                                  : estado.diario_ilegivel.arquivo;
    v.anotar(qual, 0,
             "o diario de uma execucao interrompida nao pode ser lido: " +
                 motivo(estado.diario_ilegivel) +
                 "; a proxima execucao nao comeca enquanto for assim");
  }
  // Adds one finding at most. desfeita and concluida tell what the next run will do before its
  // script; danificada and contraditoria tell that it will not start.
  switch (a_fazer.feito) {
    case recuperacao::desfeita:
      v.anotar(a_fazer.diario, 0,
               "uma execucao anterior foi interrompida antes de confirmada: a proxima execucao "
               "a desfaz antes do seu roteiro");
      break;
    case recuperacao::concluida:
      v.anotar(a_fazer.diario, 0,
               "uma execucao anterior foi interrompida depois de confirmada: a proxima execucao "
               "a conclui antes do seu roteiro");
      break;
    case recuperacao::danificada:
      // The parenthesis holds the journal's own reason when causa is ok, and the words for the
      // failed file operation when it is not.
      v.anotar(a_fazer.diario, a_fazer.linha,
               "o diario nao pode ser lido como seu formato diz (" +
                   (a_fazer.causa.ok() ? a_fazer.motivo : motivo(a_fazer.causa)) +
                   "): a execucao nao comeca (veja o que aconteceu, e remova-o ou restaure-o)");
      break;
    case recuperacao::contraditoria:
      v.anotar(
          a_fazer.diario, 0,
          "a execucao nao comeca (estado 3): " + texto_da_contradicao(a_fazer.contra, v.prefixo));
      break;
    case recuperacao::nenhuma:
      break;
  }
  return estado;
}

// What the save at the end needs, for a master file the run can load.
void olhar_gravacoes(verificacao& v, bool clientes, bool lojas) {
  for (auto [arquivo, lido] : {std::pair{arquivo_clientes, clientes}, {arquivo_lojas, lojas}}) {
    if (!lido) continue;
    // Each file is asked about on its own, so a failure on the first does not hide one on the
    // second.
    if (const Status s = v.ambiente.verificar_gravacao(arquivo); !s.ok()) {
      v.anotar(arquivo, 0,
               "nao podera ser regravado no fim: " + motivo_da_gravacao(s, arquivo) +
                   "; a execucao e desfeita no fim (estado 1) e nenhum arquivo muda");
    }
  }
}

}  // namespace

preparo_verificado verificar_o_preparo(Ambiente& ambiente, std::string_view prefixo,
                                       bool olhar_trava) {
  verificacao v{ambiente, prefixo, {}};
  preparo_verificado p;
  p.estado = olhar_trava_e_diario(v, olhar_trava);
  // Each file the way the run opens it, in the run's order.
  p.abriu = abrir_arquivos(ambiente, p.aberta, [&](const arquivo_da_abertura& a, const Status& s) {
    v.anotar(a.nome, 0, achado_de_abertura(a, motivo(s)));
    // Each file reported here becomes a finding, but motivo keeps only the first that stops the
    // run: if two such files fail, the second is in achados alone. A failure that does not stop
    // the run leaves motivo as it was.
    if (a.impede && p.motivo.empty()) {
      p.motivo = std::string(prefixo) + a.nome + " nao pode ser aberto: " + motivo(s);
    }
  });
  // Has to come after the opening, which settles which master files were loaded.
  olhar_gravacoes(v, p.aberta.clientes.has_value(), p.aberta.lojas.has_value());
  p.achados = std::move(v.achados);
  return p;
}

std::vector<achado> verificar_gravacoes(Ambiente& ambiente, std::string_view prefixo, bool clientes,
                                        bool lojas) {
  verificacao v{ambiente, prefixo, {}};
  olhar_gravacoes(v, clientes, lojas);
  // The std::move is needed: a plain return does not move a member out of a local object, it
  // copies it.
  return std::move(v.achados);
}

std::string texto_da_contradicao(const contradicao& contra, std::string_view prefixo) {
  return "o diretorio contradiz o diario: " + std::string(prefixo) + contra.arquivo +
         " nao e o arquivo que a execucao interrompida deixou (o diario diz " + contra.esperado +
         "; ha " + contra.encontrado + "); nada foi mudado. O que fazer: " + contra.saida;
}

// The line feed is added after para_pessoas, so it is not part of the text that function rewrites.
std::string linha_de_achado(const achado& a, bool utf8) {
  return para_pessoas(a.arquivo + ":" + std::to_string(a.linha) + ": " + a.mensagem, utf8) + "\n";
}

// r.operacao has to be a position in the table operacoes() gives, as it is used directly as the
// index.
std::string linha_de_recusa(const std::string& roteiro, const recusa_prevista& r) {
  std::string linha = roteiro + ":" + std::to_string(r.linha) +
                      ": recusada: " + std::string(operacoes()[r.operacao].palavra) + ": ";
  // The result log's message on one line: "Compra nao realizada. / ERRO***...".
  bool primeira = true;
  // Joins the lines that are not empty. "A\n\nB\n" takes p through 0, 2 and 3 and gives "A / B".
  // When the last line has no line feed, lf becomes the size, and p = lf + 1 ends the loop.
  for (std::size_t p = 0; p < r.mensagem.size();) {
    std::size_t lf = r.mensagem.find('\n', p);
    if (lf == std::string_view::npos) lf = r.mensagem.size();
    if (lf > p) {
      if (!primeira) linha += " / ";
      linha.append(r.mensagem.substr(p, lf - p));
      primeira = false;
    }
    p = lf + 1;
  }
  if (!r.pista.empty()) linha += "; " + r.pista;
  return linha;
}

void ordenar_achados(std::vector<achado>& achados) {
  std::stable_sort(achados.begin(), achados.end(), [](const achado& a, const achado& b) {
    return a.arquivo != b.arquivo ? a.arquivo < b.arquivo : a.linha < b.linha;
  });
}

// Wants only the plan's findings: no summary format, no report data, and the status is dropped. No
// listing function is passed, so the sort is done here afterwards.
std::vector<achado> verificar_arquivos(Ambiente& ambiente, std::string_view prefixo) {
  execucao_planejada plano;
  (void)planejar_execucao(ambiente, prefixo, formato_resumo::nenhum, nullptr, plano, {});
  ordenar_achados(plano.achados);
  return std::move(plano.achados);
}

int executar_verificacao(Ambiente& ambiente, std::string_view prefixo, formato_resumo formato,
                         const std::string& relatorio) {
  execucao_planejada plano;
  // Report data is gathered only when a path was given; otherwise the planner gets a null pointer.
  std::optional<relatorio_execucao> dados;
  if (!relatorio.empty()) dados.emplace();
  const int status =
      planejar_execucao(ambiente, prefixo, formato, dados ? &*dados : nullptr, plano, [&] {
        // Runs when planejar_execucao calls it, and reads plano by reference, so the plan has to
        // be filled by then. The listing goes to the console as one string, the refusals in the
        // order the plan holds them.
        ordenar_achados(plano.achados);
        std::string saida;
        const bool utf8 = ambiente.texto_utf8();
        for (const achado& a : plano.achados) saida += linha_de_achado(a, utf8);
        const std::string roteiro = std::string(prefixo) + arquivo_entrada;
        for (const recusa_prevista& r : plano.recusas) {
          saida += para_pessoas(linha_de_recusa(roteiro, r), utf8) + "\n";
        }
        ambiente.console(saida);
      });
  // Done whatever the status, which is returned as the planner gave it: writing the page does not
  // change it.
  if (dados) escrever_o_relatorio(ambiente, relatorio, *dados);
  return status;
}

// Shares the ordinary run's entry point, open_arquivos; the final true is what asks for
// strictness.
int executar_estrito(Ambiente& ambiente, std::string_view prefixo, formato_resumo formato) {
  return open_arquivos(ambiente, prefixo, formato, true);
}

}  // namespace crediario
