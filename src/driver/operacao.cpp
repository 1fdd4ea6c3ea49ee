#include "driver/operacao.hpp"

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "credit/Pagamento.hpp"
#include "driver/abertura.hpp"
#include "driver/dias_executados.hpp"
#include "driver/ensaio.hpp"
#include "driver/leitura_roteiro.hpp"
#include "driver/operacoes.hpp"
#include "driver/percurso.hpp"
#include "driver/protecao.hpp"
#include "driver/resumo.hpp"
#include "driver/verificacao.hpp"
#include "files/Imprimir_em_arquivos.hpp"
#include "files/LE_lojas.hpp"
#include "files/LE_pcf.hpp"
#include "files/Le_clientes.hpp"
#include "platform/motivo.hpp"
#include "records/achados.hpp"
#include "records/arquivos.hpp"

namespace crediario {

namespace {

// The run's own console messages for its transaction.
constexpr std::string_view msg_outra_execucao =
    "***ERRO***\nOutra execucao em andamento neste diretorio!";
constexpr std::string_view msg_diretorio = "***ERRO***\nDiretorio de trabalho nao foi aberto!";
constexpr std::string_view msg_anterior_desfeita =
    "***ERRO***\nExecucao anterior interrompida foi desfeita";
constexpr std::string_view msg_anterior_concluida =
    "***ERRO***\nExecucao anterior interrompida foi concluida";
constexpr std::string_view msg_diario_nao_criado = "***ERRO***\nDiario da execucao nao foi criado!";
constexpr std::string_view msg_interrompida =
    "***ERRO***\nExecucao interrompida: nenhum arquivo foi alterado";
constexpr std::string_view msg_desfeita =
    "***ERRO***\nExecucao desfeita: nenhum arquivo foi alterado";
constexpr std::string_view msg_pendente =
    "***ERRO***\nExecucao incompleta: a proxima execucao neste diretorio vai conclui-la ou "
    "desfaze-la";

// Exit statuses.
constexpr int status_completa = 0;
constexpr int status_nada_mudou = 1;
constexpr int status_pendente = 3;

// Undoes the run and says so (nothing more to say when the run had not
// begun); the exit status.
int desfazer_execucao(Ambiente& amb, std::string_view mensagem, resumo_execucao& resumo,
                      fim_da_execucao motivo) {
  if (Status s = amb.desfazer(); !s.ok()) {
    amb.relatar(s);
    amb.console(msg_pendente);
    resumo.fim = fim_da_execucao::pendente;
    return status_pendente;
  }
  amb.console(mensagem);
  resumo.fim = motivo;
  return status_nada_mudou;
}

// What the walk of the script finds, applied: the day's header, each block
// through its row, the end-of-day lines and the billing pass. It stops at a
// request to stop between two operations (or two days), and after a write
// of the statement files that failed.
class percurso_da_execucao : public destino_do_roteiro {
 public:
  explicit percurso_da_execucao(execucao& run) : run_(run) {
    // For the progress line: the days of a tidy script, whose day marks
    // stand at the start of a line.
    const std::string_view texto = run.file_entrada.texto();
    dias_ = !texto.empty() && texto[0] == '*';
    for (std::size_t i = texto.find("\n*"); i != std::string_view::npos;
         i = texto.find("\n*", i + 1)) {
      ++dias_;
    }
  }

  bool parar() override { return run_.ambiente.interrompido(); }
  void dia(const datas& data) override {
    // Counted once the day is found: the walk's look past the last day
    // finds none.
    ++dia_;
    run_.ambiente.progresso("dia", dia_, dia_ > dias_ ? dia_ : dias_);
    run_.console("\n");
    run_.console(data.data_toda);
    run_.console("\n");
    run_.file_saida << "\n" << data.data_toda << "\n";
    if (run_.resumo != nullptr) {
      run_.resumo->por_dia.push_back({std::string(data.texto_do_dia())});
    }
  }
  void bloco(const operacao& op, std::size_t marca, leitor_bloco& bloco,
             const datas& data) override {
    (void)get_operacao(run_, op, bloco, data, marca);
  }
  void desconhecida(std::string_view) override {
    if (run_.resumo != nullptr) ++run_.resumo->desconhecidas;
  }
  bool fim_do_dia(const datas& data) override {
    run_.console(" FIM DO EXPEDIENTE\n");
    run_.file_saida << "\nFIM DO EXPEDIENTE\n";
    const resultado_cobranca c =
        verificar_data(data, run_.head_clientes, run_.file_saida, run_.porta());
    if (run_.resumo != nullptr && !run_.resumo->por_dia.empty()) {
      conta_do_dia& d = run_.resumo->por_dia.back();
      d.faturas_emitidas += c.emitidas;
      d.faturas_nao_emitidas += c.nao_emitidas;
      d.valor_faturas += c.valor;
    }
    // A write of the statement files made early (their memory budget) that
    // failed: the run cannot be made real.
    return run_.ambiente.falha_das_faturas().ok();
  }
  void fim_do_roteiro() override {
    run_.console("\nFIM DE OPERACOES\n");
    run_.file_saida << "\nFIM DE OPERACOES";
  }

 private:
  execucao& run_;
  std::size_t dias_ = 0;
  std::size_t dia_ = 0;
};

// Writes both master files to their temporaries and the rest of the result
// log, then commits: all of it becomes real at once, or the run is undone.
// The exit status of the run.
int gravar_no_fim(execucao& run, std::unique_ptr<Anexo>& log, resumo_execucao& resumo) {
  Ambiente& amb = run.ambiente;
  amb.progresso("gravando os arquivos mestres e o registro de resultados");
  const double inicio_gravacao = amb.segundos_monotonicos();
  std::string_view falhou;
  Status s = imprimir_clientes(amb, run.head_clientes);
  if (!s.ok()) falhou = "***ERRO***\nArquivo de clientes nao foi gravado!";
  if (s.ok()) {
    s = imprimir_lojas(amb, run.lojas_head);
    if (!s.ok()) falhou = "***ERRO***\nArquivo de lojas nao foi gravado!";
  }
  if (s.ok()) {
    s = run.file_saida.descarregar();
    if (s.ok()) s = log->fechar();
    log.reset();
    if (!s.ok()) falhou = "***ERRO***\nArquivo de saida nao foi gravado!";
  }
  if (!s.ok()) {
    amb.relatar(s);
    amb.console(falhou);
    ++resumo.arquivos_nao_gravados;
    return desfazer_execucao(amb, msg_desfeita, resumo, fim_da_execucao::desfeita);
  }
  // The last moment a request to stop undoes the run; past the commit the
  // run finishes.
  if (amb.interrompido()) {
    return desfazer_execucao(amb, msg_interrompida, resumo, fim_da_execucao::interrompida);
  }
  bool confirmado = false;
  const double inicio = amb.segundos_monotonicos();
  resumo.segundos_gravacao = inicio - inicio_gravacao;
  Status c = amb.confirmar(confirmado);
  resumo.segundos_confirmacao = amb.segundos_monotonicos() - inicio;
  if (!c.ok()) {
    amb.relatar(c);
    if (!amb.falha_das_faturas().ok()) ++resumo.arquivos_nao_gravados;
    if (confirmado) {
      amb.console(msg_pendente);
      resumo.fim = fim_da_execucao::pendente;
      return status_pendente;
    }
    return desfazer_execucao(amb, msg_desfeita, resumo, fim_da_execucao::desfeita);
  }
  resumo.fim = fim_da_execucao::completa;
  return status_completa;
}

std::string linha_invalida(const char* qual, std::size_t linha) {
  std::string msg = "***ERRO***\nArquivo de ";
  msg += qual;
  msg += " invalido na linha ";
  msg += std::to_string(linha);
  return msg;
}

// A statement file that cannot be had, as the check (and --strict) say it.
std::string achado_de_fatura(Ambiente& amb, const Status& s) {
  return "o arquivo de fatura nao pode ser aberto (" + amb.motivo(s) +
         "): a execucao diz \"Arquivo de fatura nao foi aberto\" e nao emite as faturas deste "
         "cliente";
}

// The script walked as the run walks it, each block read by its row and
// nothing applied.
class so_leitura : public destino_do_roteiro {
 public:
  void bloco(const operacao& op, std::size_t, leitor_bloco& bloco, const datas&) override {
    op.ler(op, bloco);
  }
};

}  // namespace

// The result log's message as one line: "Compra nao realizada. / ERRO***...".
std::string mensagem_em_uma_linha(std::string_view texto) {
  std::string linha;
  std::size_t p = 0;
  while (p < texto.size()) {
    std::size_t lf = texto.find('\n', p);
    if (lf == std::string_view::npos) lf = texto.size();
    if (lf > p) {
      if (!linha.empty()) linha += " / ";
      linha.append(texto.substr(p, lf - p));
    }
    p = lf + 1;
  }
  return linha;
}

void get_data(Entrada& file_entrada, datas& data) {
  Entrada& e = file_entrada;
  data = datas{};
  e.pular_espacos();
  const std::size_t inicio = e.posicao();
  (void)e.escanear_int(data.dia);
  e.ler_char();
  (void)e.escanear_int(data.mes);
  e.ler_char();
  (void)e.escanear_int(data.ano);
  e.posicionar(inicio);
  auto texto = e.ler_linha(sizeof data.data_toda);
  copiar_campo(data.data_toda, texto ? *texto : std::string_view());
}

namespace {

void anotar_no_relatorio(execucao& run, const operacao& op, std::size_t k,
                         const resultado_operacao& r, std::size_t marca) {
  coleta_do_relatorio& c = *run.relatorio;
  if (r.aceita && !r.loja.empty()) {
    auto grupo = c.grupo_da_loja.find(r.loja);
    if (grupo == c.grupo_da_loja.end()) {
      // The store's name: the first store with the CNPJ, as the search
      // finds it; the stores registered since the last look are indexed.
      const auto& lojas = run.lojas_head.itens();
      for (; c.lojas_vistas < lojas.size(); ++c.lojas_vistas) {
        c.nome_da_loja.emplace(lojas[c.lojas_vistas].cnpj, lojas[c.lojas_vistas].nome);
      }
      const auto nome = c.nome_da_loja.find(r.loja);
      grupo = c.grupo_da_loja.emplace(r.loja, c.dados.lojas.size()).first;
      c.dados.lojas.push_back({std::string(r.loja), nome != c.nome_da_loja.end()
                                                        ? std::string(nome->second)
                                                        : std::string()});
    }
    loja_do_relatorio& loja = c.dados.lojas[grupo->second];
    ++loja.compras;
    loja.valor += r.valor;
  }
  if (r.aceita) return;
  auto it = c.recusa_por_mensagem.find({k, r.mensagem});
  if (it == c.recusa_por_mensagem.end()) {
    it = c.recusa_por_mensagem.emplace(std::pair{k, r.mensagem}, c.dados.recusas.size()).first;
    c.dados.recusas.push_back({std::string(op.palavra), mensagem_em_uma_linha(r.mensagem)});
  }
  recusa_do_relatorio& grupo = c.dados.recusas[it->second];
  ++grupo.quantas;
  if (grupo.primeiras_linhas.size() < recusa_do_relatorio::maximo_de_linhas) {
    if (!c.linhas) c.linhas.emplace(run.file_entrada.texto());
    grupo.primeiras_linhas.push_back(c.linhas->linha(marca));
  }
}

}  // namespace

resultado_operacao get_operacao(execucao& run, const operacao& op, leitor_bloco& bloco,
                                const datas& data_atual, std::size_t marca) {
  const auto k = static_cast<std::size_t>(&op - operacoes().data());
  const resultado_operacao r = op.executar(op, bloco, run, data_atual);
  if (run.resumo != nullptr) {
    if (!run.resumo->por_dia.empty() && k < run.resumo->operacoes.size()) {
      conta_do_dia& d = run.resumo->por_dia.back();
      ++(r.aceita ? d.operacoes[k].aceitas : d.operacoes[k].recusadas);
      d.valor_compras += r.valor;
    }
  }
  if (run.relatorio != nullptr) anotar_no_relatorio(run, op, k, r, marca);
  static const operacao* const cadastro = achar_operacao("Cadastrar Cliente");
  if (run.ensaio != nullptr && r.aceita && &op == cadastro) {
    for (const campo_lido& l : bloco.lidos()) {
      if (l.declaracao != nullptr && l.declaracao->tipo == tipo_campo::cpf) {
        run.ensaio->cadastros.emplace_back(l.texto.substr(0, l.texto.find('\n')));
        break;
      }
    }
  }
  if (run.ensaio != nullptr && !r.aceita) {
    ensaio_da_execucao& e = *run.ensaio;
    if (!e.linhas) e.linhas.emplace(run.file_entrada.texto());
    e.recusas.push_back(
        {e.linhas->linha(marca), k, r.mensagem,
         e.pistas.pista(r.mensagem, bloco.lidos(), run.head_clientes, run.lojas_head)});
  }
  return r;
}

namespace {

// The run as it goes from phase to phase: what each phase leaves for the
// next. A phase that ends the run gives its exit status.
struct andamento {
  andamento(Ambiente& ambiente, resumo_execucao& r, bool e, coleta_do_relatorio* c,
            ensaio_da_execucao* en = nullptr)
      : amb(ambiente),
        resumo(r),
        estrito(e),
        relatorio(c),
        ensaio(en),
        prefixo(ambiente.prefixo()) {}
  Ambiente& amb;
  resumo_execucao& resumo;
  const bool estrito;
  coleta_do_relatorio* const relatorio;
  // A run that is only planned (--check): nothing is applied, and what the
  // run would tell is listed instead.
  ensaio_da_execucao* const ensaio;
  const std::string& prefixo;
  // Open and load. The registries hold views into the master files' text,
  // kept here for the whole run.
  std::optional<Entrada> roteiro;
  std::optional<Entrada> clientes;
  std::optional<Entrada> lojas;
  std::optional<Entrada> pcf;
  bool log_existe = false;
  registro_clientes head_clientes;
  registro_lojas lojas_head;
  lista_pcf head_pcf;
  std::unique_ptr<Anexo> log;
  // What the start did with what an interrupted run left.
  recuperacao recuperado = recuperacao::nenhuma;
  // The findings kept to be said together (the check's list; --strict's
  // before anything changes), in the order found; a run tells each instead.
  std::vector<achado> achados;
  bool retendo() const { return ensaio != nullptr || (estrito && !estrito_verificado); }
  // --strict: its findings have been looked for, and there were none.
  bool estrito_verificado = false;

  // A finding kept for the report (and kept to be said together); `dizer`
  // also counts it for the summary and, in a run, tells it on the standard
  // error.
  void anotar(achado a) {
    if (retendo()) achados.push_back(a);
    if (relatorio != nullptr) relatorio->dados.achados.push_back(std::move(a));
  }
  void dizer(achado a) {
    if (!retendo()) amb.diagnostico("crediario: " + linha_de_achado(a, amb.texto_utf8()));
    ++resumo.achados[static_cast<std::size_t>(a.tipo)];
    anotar(std::move(a));
  }
};
using fim_da_fase = std::optional<int>;

// The three registries loaded from the texts that were opened, in the run's
// order. What a loader accepts though a person would fix it is a finding.
// The first master file that cannot be read as its format says is returned
// (a run's summary gives it as its reason, not as a finding); a run loads
// nothing after it and tells it, the check and --strict (`todos`) load the
// others too and count each failure as a finding.
struct falha_de_mestre {
  const char* arquivo;
  falha_leitura falha;
};
std::optional<falha_de_mestre> carregar_mestres(andamento& a, bool todos) {
  std::optional<falha_de_mestre> primeira;
  auto carregar = [&](const char* arquivo, std::optional<Entrada>& e, auto encadear) {
    if (!e || (primeira && !todos)) return;
    std::vector<achado_de_leitura> notas;
    const std::optional<falha_leitura> falha = encadear(*e, notas);
    for (achado_de_leitura& n : notas) {
      a.dizer({a.prefixo + arquivo, n.linha, std::move(n.mensagem), tipo_achado::mestre});
    }
    if (!falha) return;
    if (todos) a.dizer({a.prefixo + arquivo, falha->linha, falha->mensagem, tipo_achado::mestre});
    if (!primeira) primeira = falha_de_mestre{arquivo, *falha};
  };
  carregar(arquivo_clientes, a.clientes,
           [&](Entrada& e, auto& notas) { return encadear_clientes(e, a.head_clientes, &notas); });
  carregar(arquivo_lojas, a.lojas,
           [&](Entrada& e, auto& notas) { return encadear_lojas(e, a.lojas_head, &notas); });
  carregar(arquivo_pcf, a.pcf,
           [&](Entrada& e, auto& notas) { return encadear_pcf(e, a.head_pcf, &notas); });
  return primeira;
}

// One run at a time in a directory: the lock is taken before anything is
// opened and goes with the process. Then what an interrupted run left is
// finished or undone before anything else is read.
fim_da_fase travar_e_recuperar(andamento& a) {
  Ambiente& amb = a.amb;
  resumo_execucao& resumo = a.resumo;
  if (Status s = amb.travar(); !s.ok()) {
    if (s.erro == erros::bloquearia) {
      amb.console(msg_outra_execucao);
      resumo.motivo = "outra execucao em andamento neste diretorio";
    } else {
      amb.relatar(s);
      amb.console(msg_diretorio);
      resumo.motivo =
          "o diretorio de trabalho nao pode ser travado: " + motivo_do_erro(s.erro, s.etapa);
    }
    return status_nada_mudou;
  }
  resultado_recuperacao anterior;
  if (Status s = amb.recuperar(anterior); !s.ok()) {
    amb.relatar(s);
    amb.console(msg_pendente);
    resumo.fim = fim_da_execucao::pendente;
    resumo.motivo = "a execucao interrompida anterior nao pode ser concluida nem desfeita: " +
                    motivo_do_erro(s.erro, s.etapa);
    return status_pendente;
  }
  a.recuperado = anterior.feito;
  switch (anterior.feito) {
    case recuperacao::danificada:
      if (!anterior.causa.ok()) {
        amb.relatar(anterior.causa);
      } else {
        amb.diagnostico("crediario: " + a.prefixo + anterior.diario + ":" +
                        std::to_string(anterior.linha) + ": " + anterior.motivo + "\n");
      }
      amb.console("***ERRO***\nDiario da execucao anterior invalido na linha " +
                  std::to_string(anterior.linha));
      resumo.motivo =
          "o diario da execucao anterior e invalido (linha " + std::to_string(anterior.linha) + ")";
      return status_nada_mudou;
    case recuperacao::contraditoria:
      // The directory shows what the journal cannot tell from the run's:
      // applying it could only make a mix. Nothing is changed.
      amb.diagnostico("crediario: " + a.prefixo + anterior.diario + ": " +
                      texto_da_contradicao(anterior.contra, a.prefixo) + "\n");
      amb.console("***ERRO***\nDiario da execucao anterior invalido na linha 0");
      resumo.fim = fim_da_execucao::pendente;
      resumo.motivo = "o diretorio contradiz o diario da execucao anterior";
      return status_pendente;
    case recuperacao::desfeita:
      amb.console(msg_anterior_desfeita);
      break;
    case recuperacao::concluida:
      amb.console(msg_anterior_concluida);
      break;
    case recuperacao::nenhuma:
      break;
  }
  return std::nullopt;
}

// The script walked as the run walks it, each block read by its row and
// nothing applied, for its findings (what the reading finds never depends on
// what the rules decide): where the run cannot begin, or before it begins.
void ler_o_roteiro_sem_aplicar(andamento& a) {
  if (!a.roteiro) return;
  Entrada& roteiro = *a.roteiro;
  const std::string nome_roteiro = a.prefixo + arquivo_entrada;
  leitura_roteiro leitura(roteiro,
                          [&](tipo_achado tipo, std::size_t linha, const std::string& mensagem) {
                            a.dizer({nome_roteiro, linha, mensagem, tipo});
                          });
  so_leitura percurso;
  (void)percorrer_roteiro(roteiro, leitura, percurso);
  roteiro.posicionar(0);
}

// The script's days already standing as day headers in the result log, as
// one finding at the first of them, and counted (`log_ate`: the log's length
// once an interrupted run that the next start undoes is taken out of it, or
// -1; `depois`: what the run adds to it).
void dizer_dias_ja_executados(andamento& a, std::int64_t log_ate, std::string_view depois = {}) {
  if (!a.log_existe || !a.roteiro) return;
  const auto ja = procurar_dias_ja_executados(a.amb, a.roteiro->texto(), log_ate);
  if (!ja) return;
  a.dizer({a.prefixo + arquivo_entrada, a.roteiro->linha_de(ja->pos_no_roteiro),
           achado_de_dias_ja_executados(*ja, a.prefixo) + std::string(depois),
           tipo_achado::dia_ja_executado});
  a.resumo.dias_ja_executados = ja->quantos;
}

// --strict: the findings kept so far, if any, said together (sorted by file
// and line) and the run stopped before anything changes.
fim_da_fase parar_se_estrito(andamento& a) {
  if (!a.estrito || a.achados.empty()) return std::nullopt;
  ordenar_achados(a.achados);
  std::string erro;
  for (const achado& x : a.achados) erro += "crediario: " + linha_de_achado(x, a.amb.texto_utf8());
  a.amb.diagnostico(erro);
  a.resumo.motivo =
      "--strict: " + quantos(a.achados.size(), "achado", "achados") + ", na saida de erro";
  return status_nada_mudou;
}

// The six files opened (nothing changes if a required one fails) and the
// three registries loaded (a master file that cannot be read as its format
// says stops the run before anything changes).
fim_da_fase abrir_e_carregar(andamento& a) {
  Ambiente& amb = a.amb;
  amb.progresso("lendo os arquivos");
  abertura aberta;
  const bool abriu =
      abrir_arquivos(amb, aberta, [&](const arquivo_da_abertura& arq, const Status& s) {
        if (a.estrito) {
          // --strict: every file that cannot be opened is a finding, and
          // the run does not begin.
          a.dizer({a.prefixo + arq.nome, 0,
                   achado_de_abertura(arq, motivo_do_erro(s.erro, s.etapa)), tipo_achado::preparo});
          return;
        }
        if (arq.modo == modo_de_abertura::anexar && s.erro == erros::link) {
          // The log and its undo reach it by its own name, never through a link.
          amb.diagnostico("crediario: " + a.prefixo + arq.nome +
                          ": e um link simbolico, que a execucao nao segue: ponha ali o proprio "
                          "arquivo\n");
        } else {
          amb.relatar(s);
        }
        amb.console(arq.erro);
        if (arq.impede && a.resumo.motivo.empty()) {
          a.resumo.motivo =
              a.prefixo + arq.nome + " nao pode ser aberto: " + motivo_do_erro(s.erro, s.etapa);
        }
      });
  if (a.estrito && !a.achados.empty()) {
    // What could be read is still looked at, as the check looks at it.
    if (aberta.clientes) a.clientes.emplace(std::move(*aberta.clientes));
    if (aberta.lojas) a.lojas.emplace(std::move(*aberta.lojas));
    if (aberta.pcf) a.pcf.emplace(std::move(*aberta.pcf));
    (void)carregar_mestres(a, true);
    if (aberta.entrada) a.roteiro.emplace(std::move(*aberta.entrada));
    ler_o_roteiro_sem_aplicar(a);
    return parar_se_estrito(a);
  }
  if (!abriu) return status_nada_mudou;

  // The directory's names are read beside the load: the statement files'
  // pass then only matches them.
  amb.faturas().listar_ao_lado();
  a.roteiro.emplace(std::move(*aberta.entrada));
  a.log_existe = aberta.log;
  a.clientes.emplace(std::move(*aberta.clientes));
  a.lojas.emplace(std::move(*aberta.lojas));
  a.pcf.emplace(std::move(*aberta.pcf));
  const std::optional<falha_de_mestre> falha = carregar_mestres(a, a.estrito);
  if (!falha) return std::nullopt;
  if (a.estrito) {
    ler_o_roteiro_sem_aplicar(a);
    return parar_se_estrito(a);
  }
  amb.console(linha_invalida(falha->arquivo == arquivo_clientes ? "clientes"
                             : falha->arquivo == arquivo_lojas  ? "lojas"
                                                                : "PCF",
                             falha->falha.linha));
  const achado x{a.prefixo + falha->arquivo, falha->falha.linha, falha->falha.mensagem,
                 tipo_achado::mestre};
  amb.diagnostico("crediario: " + linha_de_achado(x, amb.texto_utf8()));
  a.anotar(x);
  a.resumo.motivo =
      a.prefixo + falha->arquivo + " invalido na linha " + std::to_string(falha->falha.linha);
  return status_nada_mudou;
}

// From here on every change can be undone until the commit: the journal,
// the result log opened for the run's appends, and the load's pass over the
// statement files. A script run a second time is said before its first day,
// and counted; the run goes on as it always does (with --strict the check
// has just looked, and such days would have stopped the run).
fim_da_fase comecar_a_transacao(andamento& a) {
  Ambiente& amb = a.amb;
  resumo_execucao& resumo = a.resumo;
  if (!a.estrito) {
    dizer_dias_ja_executados(
        a, -1, " A execucao segue e os executa de novo (--strict nao os executaria).");
  }
  if (Status s = amb.iniciar_transacao(); !s.ok()) {
    amb.relatar(s);
    amb.console(msg_diario_nao_criado);
    resumo.motivo = "o diario da execucao nao pode ser criado: " + motivo_do_erro(s.erro, s.etapa);
    return status_nada_mudou;
  }
  if (Status s = amb.abrir_anexo(arquivo_saida, a.log); !s.ok()) {
    amb.relatar(s);
    amb.console(abertura_de(arquivo_saida).erro);
    resumo.motivo =
        a.prefixo + arquivo_saida + " nao pode ser aberto: " + motivo_do_erro(s.erro, s.etapa);
    return desfazer_execucao(amb, {}, resumo, fim_da_execucao::nao_comecou);
  }
  // The load's creations of the missing statement files, now that
  // the run can undo them.
  amb.faturas().criar_as_que_faltam();
  return std::nullopt;
}

// The load's pass over the statement files, before the transaction: each
// file's fate decided from the directory (nothing created yet). A file that
// cannot be had gets its console message, in registry order (--strict: it is
// a finding).
fim_da_fase decidir_faturas_da_carga(andamento& a) {
  Ambiente& amb = a.amb;
  amb.progresso("carregando " + std::to_string(a.head_clientes.tamanho()) + " clientes");
  const double inicio_faturas = amb.segundos_monotonicos();
  a.resumo.segundos_leitura = inicio_faturas - a.resumo.inicio;
  amb.faturas().adiar_criacoes();
  amb.carregar_faturas(
      a.head_clientes.tamanho(),
      [&a](const std::function<void(std::string_view)>& cada) {
        a.head_clientes.para_cada([&](id_cliente, const clientes& c) { cada(nome_fatura(c)); });
      },
      [&a, &amb](const std::string& nome, const Status& s) {
        if (a.retendo()) {
          a.dizer({a.prefixo + nome, 0, achado_de_fatura(amb, s), tipo_achado::preparo});
          return;
        }
        amb.relatar(s);
        amb.console("***ERRO***\nArquivo de fatura nao foi aberto: " + nome);
      });
  a.resumo.segundos_faturas = amb.segundos_monotonicos() - inicio_faturas;
  return std::nullopt;
}

// --strict, once everything is read and before anything changes: what the
// check finds besides what the reading found, on the directory the recovery
// left: the saves at the end, the script walked as the run walks it (each
// block read by its row, nothing applied: what the reading finds never
// depends on what the rules decide), its days against the log's. Any
// finding stops the run.
fim_da_fase verificar_se_estrito(andamento& a) {
  if (!a.estrito) return std::nullopt;
  for (achado& x :
       verificar_gravacoes(a.amb, a.prefixo, a.clientes.has_value(), a.lojas.has_value())) {
    a.dizer(std::move(x));
  }
  ler_o_roteiro_sem_aplicar(a);
  dizer_dias_ja_executados(a, -1);
  if (const fim_da_fase fim = parar_se_estrito(a)) return fim;
  // None: from here on the run tells its findings as it goes.
  a.estrito_verificado = true;
  return std::nullopt;
}

// A result log that keeps nothing: the check's.
class log_descartado : public Anexo {
 public:
  Status escrever(std::string_view) override { return Status::sucesso(); }
  Status fechar() override { return Status::sucesso(); }
};

// The check's end of the run: the master files made as the save makes them,
// and dropped; nothing else.
int planejar_o_fim(execucao& run, andamento& a) {
  porta_das_regras& porta = run.porta();
  const double inicio = a.amb.segundos_monotonicos();
  if (Status s = imprimir_clientes(porta, run.head_clientes); !s.ok()) return status_nada_mudou;
  if (Status s = imprimir_lojas(porta, run.lojas_head); !s.ok()) return status_nada_mudou;
  a.resumo.segundos_gravacao = a.amb.segundos_monotonicos() - inicio;
  a.resumo.fim = fim_da_execucao::completa;
  return a.achados.empty() ? status_completa : status_nada_mudou;
}

// The days, then the commit: the script walked block by block (each day's
// billing at its end), then the saves and the commit, or the undo. The
// check walks the same days with the same rules, and stops before the
// saves.
fim_da_fase os_dias_e_a_confirmacao(andamento& a) {
  Ambiente& amb = a.amb;
  resumo_execucao& resumo = a.resumo;
  // The script's walk runs ahead of the day loop, on a thread of its own.
  const std::string nome_roteiro = a.prefixo + arquivo_entrada;
  ritmo_adiante ritmo;
  ritmo.modo = amb.roteiro_antes() ? ritmo_adiante::como::inteiro_antes
               : amb.threads() > 1 ? ritmo_adiante::como::ao_lado
                                   : ritmo_adiante::como::no_lugar;
  percurso_adiante roteiro(
      *a.roteiro,
      [&](tipo_achado tipo, std::size_t linha, std::string mensagem) {
        a.dizer({nome_roteiro, linha, std::move(mensagem), tipo});
      },
      ritmo);
  roteiro.comecar();
  const double inicio_dias = amb.segundos_monotonicos();
  // Two fixed installments on the first client of the client file, every run.
  if (id_cliente primeiro = a.head_clientes.primeiro(); primeiro != nenhum_cliente) {
    a.head_clientes[primeiro].pagar_meses.anexar(340.00f);
    a.head_clientes[primeiro].pagar_meses.anexar(320.23f);
    a.head_clientes.atualizar_cobranca(primeiro);
  }
  Entrada& file_entrada = *a.roteiro;
  log_descartado nada;
  Saida file_saida(a.ensaio != nullptr ? &nada : a.log.get());
  execucao run{amb,        file_entrada, file_saida,  a.head_clientes, a.lojas_head,
               a.head_pcf, &resumo,      a.relatorio, a.ensaio};
  percurso_da_execucao percurso(run);
  const bool ate_o_fim = roteiro.percorrer(percurso);
  resumo.segundos_dias = amb.segundos_monotonicos() - inicio_dias;
  if (a.ensaio != nullptr) {
    if (!ate_o_fim) {
      resumo.fim = fim_da_execucao::interrompida;
      return status_nada_mudou;
    }
    return planejar_o_fim(run, a);
  }
  if (!ate_o_fim) {
    a.log.reset();
    if (const Status& f = amb.falha_das_faturas(); !f.ok()) {
      amb.relatar(f);
      ++resumo.arquivos_nao_gravados;
      return desfazer_execucao(amb, msg_desfeita, resumo, fim_da_execucao::desfeita);
    }
    return desfazer_execucao(amb, msg_interrompida, resumo, fim_da_execucao::interrompida);
  }
  return gravar_no_fim(run, a.log, resumo);
}

// The run's phases, in order; the account (the summary, the report) is made
// by the caller from what they counted.
int executar_run(Ambiente& amb, resumo_execucao& resumo, bool estrito,
                 coleta_do_relatorio* relatorio) {
  andamento a(amb, resumo, estrito, relatorio);
  for (fim_da_fase (*fase)(andamento&) :
       {travar_e_recuperar, abrir_e_carregar, decidir_faturas_da_carga, verificar_se_estrito,
        comecar_a_transacao, os_dias_e_a_confirmacao}) {
    if (const fim_da_fase fim = fase(a)) return *fim;
  }
  return status_completa;
}

// --- The check: the same phases, nothing applied.

// In place of the lock and the recovery: what the run would find (the
// lock, an interrupted run's journal), the six files opened as the run
// opens them, the saves looked at. A file that keeps the run from starting
// ends the plan there.
fim_da_fase olhar_e_abrir(andamento& a) {
  a.amb.progresso("lendo os arquivos");
  preparo_verificado p = verificar_o_preparo(a.amb, a.prefixo);
  for (achado& x : p.achados) a.dizer(std::move(x));
  // A run in progress is changing the files: what it leaves is not known
  // yet, and nothing more is said.
  if (p.estado.execucao_em_andamento) {
    a.resumo.motivo = "outra execucao em andamento neste diretorio";
    return status_nada_mudou;
  }
  if (p.aberta.entrada) a.roteiro.emplace(std::move(*p.aberta.entrada));
  if (p.aberta.clientes) a.clientes.emplace(std::move(*p.aberta.clientes));
  if (p.aberta.lojas) a.lojas.emplace(std::move(*p.aberta.lojas));
  if (p.aberta.pcf) a.pcf.emplace(std::move(*p.aberta.pcf));
  a.log_existe = p.aberta.log;
  // An interrupted run that the next start undoes takes its days out of the
  // log first.
  const resultado_recuperacao& a_fazer = p.estado.a_fazer;
  dizer_dias_ja_executados(
      a, a_fazer.feito == recuperacao::desfeita ? a_fazer.tamanho_do_log : std::int64_t{-1});
  if (!p.abriu) {
    a.resumo.motivo = p.motivo;
    // The files that could be read are still looked at.
    (void)carregar_mestres(a, true);
    ler_o_roteiro_sem_aplicar(a);
    return status_nada_mudou;
  }
  return std::nullopt;
}

// The three registries, every master file looked at; then the statement
// files' fates decided as the run's load decides them (nothing created): a
// file that cannot be had is a finding, as its client's invoices would be
// refused.
fim_da_fase carregar_e_planejar(andamento& a) {
  Ambiente& amb = a.amb;
  amb.faturas().listar_ao_lado();
  if (const std::optional<falha_de_mestre> falha = carregar_mestres(a, true)) {
    a.resumo.motivo =
        a.prefixo + falha->arquivo + " invalido na linha " + std::to_string(falha->falha.linha);
    ler_o_roteiro_sem_aplicar(a);
    return status_nada_mudou;
  }
  return decidir_faturas_da_carga(a);
}

int planejar_run(Ambiente& amb, resumo_execucao& resumo, coleta_do_relatorio* relatorio,
                 ensaio_da_execucao& ensaio, std::vector<achado>& achados) {
  andamento a(amb, resumo, false, relatorio, &ensaio);
  int status = status_completa;
  for (fim_da_fase (*fase)(andamento&) :
       {olhar_e_abrir, carregar_e_planejar, os_dias_e_a_confirmacao}) {
    if (const fim_da_fase fim = fase(a)) {
      status = *fim;
      break;
    }
  }
  achados = std::move(a.achados);
  // A run that would not start: its findings make the status.
  if (resumo.fim != fim_da_execucao::completa) status = status_nada_mudou;
  return status;
}

}  // namespace

int executar_recuperacao(Ambiente& ambiente, std::string_view prefixo) {
  ambiente.definir_prefixo(std::string(prefixo));
  resumo_execucao resumo;
  andamento a(ambiente, resumo, false, nullptr);
  int status = status_completa;
  try {
    if (const fim_da_fase fim = travar_e_recuperar(a)) status = *fim;
  } catch (...) {
    relatar_excecao(ambiente);
    return status_nada_mudou;
  }
  if (status != status_completa) {
    ambiente.diagnostico("crediario: nada foi recuperado: " + resumo.motivo + "\n");
  } else if (a.recuperado == recuperacao::nenhuma) {
    ambiente.diagnostico(
        "crediario: nenhuma execucao interrompida a recuperar em " +
        (prefixo.empty() ? std::string(".") : std::string(prefixo.substr(0, prefixo.size() - 1))) +
        "\n");
  }
  return status;
}

namespace {

// A run or its plan (with `plano`), its account made: the summary in
// `formato` (after `antes_do_resumo`, which a plan uses to list what it
// found), the report's rows into `relatorio`.
int executar_ou_planejar(Ambiente& ambiente, std::string_view prefixo, formato_resumo formato,
                         bool estrito, relatorio_execucao* relatorio, execucao_planejada* plano,
                         const std::function<void()>& antes_do_resumo) {
  ambiente.definir_prefixo(std::string(prefixo));
  resumo_execucao resumo;
  resumo.inicio = ambiente.segundos_monotonicos();
  resumo.verificacao = plano != nullptr;
  const double inicio = resumo.inicio;
  std::optional<coleta_do_relatorio> coleta;
  if (relatorio != nullptr) {
    coleta.emplace();
    coleta->dados.diretorio = ambiente.diretorio_de_trabalho();
    coleta->dados.inicio = ambiente.agora();
    coleta->dados.linha_de_comando = ambiente.linha_de_comando();
    fuso_horario f = ambiente.fuso(coleta->dados.inicio);
    coleta->dados.fuso = std::move(f.nome);
    coleta->dados.deslocamento_do_fuso = f.deslocamento;
  }
  int status = status_nada_mudou;
  try {
    if (plano != nullptr) {
      porta_do_ensaio porta(ambiente);
      ensaio_da_execucao ensaio{porta, {}, {}, {}, {}};
      status = planejar_run(ambiente, resumo, coleta ? &*coleta : nullptr, ensaio, plano->achados);
      plano->recusas = std::move(ensaio.recusas);
      plano->cadastros = std::move(ensaio.cadastros);
      resumo.cadastros = plano->cadastros;
      resumo.faturas_a_criar = ambiente.faturas().a_criar();
    } else {
      status = executar_run(ambiente, resumo, estrito, coleta ? &*coleta : nullptr);
    }
  } catch (...) {
    // An exception (memory that cannot be had) stops the run where it is:
    // it is reported, and everything the journal covers is undone.
    ambiente.progresso({});
    relatar_excecao(ambiente);
    resumo.fim = fim_da_execucao::desfeita;
    status = status_nada_mudou;
    if (plano == nullptr) {
      if (Status s = ambiente.desfazer(); !s.ok()) {
        ambiente.relatar(s);
        ambiente.console(msg_pendente);
        resumo.fim = fim_da_execucao::pendente;
        status = status_pendente;
      }
    }
  }
  ambiente.progresso({});
  contabilizar(resumo);
  resumo.estado = status;
  resumo.segundos = ambiente.segundos_monotonicos() - inicio;
  if (antes_do_resumo) antes_do_resumo();
  if (formato == formato_resumo::texto) {
    ambiente.resumo(para_pessoas(resumo_em_texto(resumo), ambiente.texto_utf8()));
  }
  if (formato == formato_resumo::json) ambiente.resumo(resumo_em_json(resumo));
  if (coleta) {
    // The page's days are the summary's own account.
    coleta->dados.dias = resumo.por_dia;
    coleta->dados.resumo = resumo;
    *relatorio = std::move(coleta->dados);
  }
  return status;
}

}  // namespace

int executar_execucao(Ambiente& ambiente, std::string_view prefixo, formato_resumo formato,
                      bool estrito, relatorio_execucao* relatorio) {
  return executar_ou_planejar(ambiente, prefixo, formato, estrito, relatorio, nullptr, {});
}

int planejar_execucao(Ambiente& ambiente, std::string_view prefixo, formato_resumo formato,
                      relatorio_execucao* relatorio, execucao_planejada& plano,
                      const std::function<void()>& antes_do_resumo) {
  return executar_ou_planejar(ambiente, prefixo, formato, false, relatorio, &plano,
                              antes_do_resumo);
}

void escrever_o_relatorio(Ambiente& ambiente, const std::string& relatorio,
                          const relatorio_execucao& dados) {
  // The page is for people: one that cannot be written is told, and the
  // run's status stays what the run came to.
  try {
    const std::string pagina = relatorio_em_html(dados);
    if (Status s = ambiente.escrever_relatorio(relatorio, pagina); !s.ok()) {
      ambiente.diagnostico(
          "crediario: o relatorio nao pode ser escrito em " + relatorio + ": " +
          (s.erro == erros::ja_existe ? "seu temporario " + s.arquivo + ": " : "") +
          ambiente.motivo(s) + "\n");
    }
  } catch (const std::bad_alloc&) {
    ambiente.diagnostico("crediario: o relatorio nao pode ser escrito em " + relatorio +
                         ": memoria insuficiente\n");
  }
}

int open_arquivos(Ambiente& ambiente, std::string_view prefixo, formato_resumo formato,
                  bool estrito, const std::string& relatorio) {
  if (relatorio.empty()) return executar_execucao(ambiente, prefixo, formato, estrito, nullptr);
  relatorio_execucao dados;
  const int status = executar_execucao(ambiente, prefixo, formato, estrito, &dados);
  escrever_o_relatorio(ambiente, relatorio, dados);
  return status;
}

}  // namespace crediario
