#include "driver/verificacao.hpp"

#include <algorithm>
#include <unordered_map>

#include "armazem/nomes.hpp"
#include "driver/abertura.hpp"
#include "driver/dias_executados.hpp"
#include "driver/leitura_roteiro.hpp"
#include "driver/operacao.hpp"
#include "driver/operacoes.hpp"
#include "driver/percurso.hpp"
#include "files/LE_lojas.hpp"
#include "files/LE_pcf.hpp"
#include "files/Le_clientes.hpp"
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
  switch (s.etapa) {
    case Etapa::remover:
      return "o temporario " + temporario_de(nome) + " " + motivo(s);
    case Etapa::renomear:
      return "o diretorio nao deixa criar nem renomear arquivos (" + motivo(s) + ")";
    default:
      return s.erro == erros::nao_existe ? "e um link simbolico quebrado" : motivo(s);
  }
}

// The script walked as the run walks it, each block read by its row and
// nothing applied.
class percurso_da_verificacao : public destino_do_roteiro {
 public:
  void bloco(const operacao& op, std::size_t, leitor_bloco& bloco, const datas&) override {
    op.ler(op, bloco);
  }
};

}  // namespace

namespace {

// The findings as the check gathers them, each file named as the caller
// reaches it.
struct verificacao {
  Ambiente& ambiente;
  std::string_view prefixo;
  std::vector<achado> achados;

  void anotar(const std::string& arquivo, std::size_t linha, std::string mensagem,
              tipo_achado tipo = tipo_achado::preparo) {
    achados.push_back({std::string(prefixo) + arquivo, linha, std::move(mensagem), tipo});
  }
  std::string diretorio() const {
    return prefixo.empty() ? std::string(".") : std::string(prefixo.substr(0, prefixo.size() - 1));
  }
};

// A run in progress, and what an interrupted run left: seen without taking
// the lock, and without changing the journal.
estado_do_diretorio olhar_trava_e_diario(verificacao& v, bool olhar_trava) {
  estado_do_diretorio estado;
  v.ambiente.olhar_diretorio(estado, !olhar_trava);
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
    const std::string& qual = estado.diario_ilegivel.arquivo.empty()
                                  ? std::string(nome_diario)
                                  : estado.diario_ilegivel.arquivo;
    v.anotar(qual, 0,
             "o diario de uma execucao interrompida nao pode ser lido: " +
                 motivo(estado.diario_ilegivel) +
                 "; a proxima execucao nao comeca enquanto for assim");
  }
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
void olhar_gravacoes(verificacao& v, const abertura& aberta) {
  for (auto [arquivo, lido] : {std::pair{arquivo_clientes, aberta.clientes.has_value()},
                               {arquivo_lojas, aberta.lojas.has_value()}}) {
    if (!lido) continue;
    if (const Status s = v.ambiente.verificar_gravacao(arquivo); !s.ok()) {
      v.anotar(arquivo, 0,
               "nao podera ser regravado no fim: " + motivo_da_gravacao(s, arquivo) +
                   "; a execucao e desfeita no fim (estado 1) e nenhum arquivo muda");
    }
  }
}

// The script walked as the run walks it, and its days against the log's. A
// missing log is created by the run: it holds no day yet; an interrupted run
// that the next start undoes takes its days out first; the log of a run in
// progress is being written, and is not read.
void olhar_roteiro(verificacao& v, abertura& aberta, const estado_do_diretorio& estado) {
  if (!aberta.entrada) return;
  const resultado_recuperacao& a_fazer = estado.a_fazer;
  const std::int64_t log_ate =
      a_fazer.feito == recuperacao::desfeita ? a_fazer.tamanho_do_log : std::int64_t{-1};
  Entrada roteiro(std::move(*aberta.entrada));
  leitura_roteiro leitura(roteiro, leitura_roteiro::modo::verificacao,
                          [&](tipo_achado tipo, std::size_t linha, std::string mensagem) {
                            v.anotar(arquivo_entrada, linha, std::move(mensagem), tipo);
                          });
  percurso_da_verificacao percurso;
  (void)percorrer_roteiro(roteiro, leitura, percurso);
  if (auto ja = aberta.log && !estado.execucao_em_andamento
                    ? procurar_dias_ja_executados(v.ambiente, roteiro.texto(), log_ate)
                    : std::nullopt) {
    v.anotar(arquivo_entrada, roteiro.linha_de(ja->pos_no_roteiro),
             achado_de_dias_ja_executados(*ja, v.prefixo), tipo_achado::dia_ja_executado);
  }
}

// The master files through the run's own loaders, which note what they
// accept though a person would fix it.
void olhar_mestres(verificacao& v, abertura& aberta) {
  auto mestre = [&](const char* arquivo, std::optional<std::string>& conteudo, auto carregar) {
    if (!conteudo) return;
    Entrada e(std::move(*conteudo));
    std::vector<achado_de_leitura> notas;
    if (auto falha = carregar(e, notas)) notas.push_back({falha->linha, falha->mensagem});
    for (achado_de_leitura& n : notas) {
      v.anotar(arquivo, n.linha, std::move(n.mensagem), tipo_achado::mestre);
    }
  };
  mestre(arquivo_clientes, aberta.clientes, [](Entrada& e, auto& notas) {
    registro_clientes r;
    return encadear_clientes(e, r, &notas);
  });
  mestre(arquivo_lojas, aberta.lojas, [](Entrada& e, auto& notas) {
    registro_lojas r;
    return encadear_lojas(e, r, &notas);
  });
  mestre(arquivo_pcf, aberta.pcf, [](Entrada& e, auto&) {
    lista_pcf r;
    return encadear_pcf(e, r);
  });
}

}  // namespace

std::vector<achado> verificar_arquivos(Ambiente& ambiente, std::string_view prefixo,
                                       bool olhar_trava) {
  verificacao v{ambiente, prefixo, {}};
  const estado_do_diretorio estado = olhar_trava_e_diario(v, olhar_trava);
  // Each file the way the run opens it, in the run's order.
  abertura aberta;
  (void)abrir_arquivos(ambiente, aberta, [&](const arquivo_da_abertura& a, const Status& s) {
    v.anotar(a.nome, 0, achado_de_abertura(a, motivo(s)));
  });
  olhar_gravacoes(v, aberta);
  olhar_roteiro(v, aberta, estado);
  olhar_mestres(v, aberta);
  std::stable_sort(v.achados.begin(), v.achados.end(), [](const achado& a, const achado& b) {
    return a.arquivo != b.arquivo ? a.arquivo < b.arquivo : a.linha < b.linha;
  });
  return std::move(v.achados);
}

std::string texto_da_contradicao(const contradicao& contra, std::string_view prefixo) {
  return "o diretorio contradiz o diario: " + std::string(prefixo) + contra.arquivo +
         " nao e o arquivo que a execucao interrompida deixou (o diario diz " + contra.esperado +
         "; ha " + contra.encontrado + "); nada foi mudado. O que fazer: " + contra.saida;
}

std::string linha_de_achado(const achado& a, bool utf8) {
  return para_pessoas(a.arquivo + ":" + std::to_string(a.linha) + ": " + a.mensagem, utf8) + "\n";
}

int executar_verificacao(Ambiente& ambiente, std::string_view prefixo) {
  const std::vector<achado> achados = verificar_arquivos(ambiente, prefixo);
  std::string saida;
  const bool utf8 = ambiente.texto_utf8();
  for (const achado& a : achados) saida += linha_de_achado(a, utf8);
  ambiente.console(saida);
  return achados.empty() ? 0 : 1;
}

int executar_estrito(Ambiente& ambiente, std::string_view prefixo, formato_resumo formato) {
  return open_arquivos(ambiente, prefixo, formato, true);
}

}  // namespace crediario
