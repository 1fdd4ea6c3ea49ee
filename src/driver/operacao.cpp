#include "driver/operacao.hpp"

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "credit/Pagamento.hpp"
#include "driver/leitura_roteiro.hpp"
#include "driver/operacoes.hpp"
#include "driver/protecao.hpp"
#include "driver/resumo.hpp"
#include "driver/verificacao.hpp"
#include "files/Imprimir_em_arquivos.hpp"
#include "files/LE_lojas.hpp"
#include "files/LE_pcf.hpp"
#include "files/Le_clientes.hpp"
#include "records/arquivos.hpp"

namespace crediario {

namespace {

struct arquivo_de_entrada {
  const char* nome;
  const char* erro_abertura;
};

constexpr arquivo_de_entrada entrada_txt{arquivo_entrada,
                                         "***ERRO***\nArquivo de entrada nao foi aberto!"};
constexpr arquivo_de_entrada saida_txt{arquivo_saida,
                                       "***ERRO***\nArquivo de saida nao foi aberto!"};
constexpr arquivo_de_entrada lojas_txt{arquivo_lojas,
                                       "***ERRO***\nArquivo de lojas nao foi aberto!"};
constexpr arquivo_de_entrada ex_clientes_txt{arquivo_ex_clientes,
                                             "***ERRO***\nArquivo de ex-clientes nao foi aberto!"};
constexpr arquivo_de_entrada pcf_txt{arquivo_pcf, "***ERRO***\nArquivo de PCF nao foi aberto!"};
constexpr arquivo_de_entrada clientes_txt{arquivo_clientes,
                                          "***ERRO***\nArquivo de clientes nao foi aberto!"};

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

// The script's search for the next of `marcas`, noting what it passes over
// when the run has a roteiro.
int procurar_marca(execucao& run, std::string_view marcas) {
  return run.roteiro != nullptr ? run.roteiro->procurar(marcas) : run.file_entrada.procurar(marcas);
}

// The day loop, from the start of the script to its end. False when a
// request to stop came in between two operations (or two days), or a write
// of the statement files failed.
bool percorrer_roteiro(execucao& run) {
  Entrada& e = run.file_entrada;
  e.rebobinar();
  // For the progress line: the days of a tidy script, whose day marks stand
  // at the start of a line.
  const std::string_view texto = e.texto();
  std::size_t dias = !texto.empty() && texto[0] == '*';
  for (std::size_t i = texto.find("\n*"); i != std::string_view::npos;
       i = texto.find("\n*", i + 1)) {
    ++dias;
  }
  std::size_t dia = 0;
  int retorno = 2;
  while (retorno == 2) {
    if (run.ambiente.interrompido()) return false;
    ++dia;
    run.ambiente.progresso("dia " + std::to_string(dia) + " de " +
                           std::to_string(dia > dias ? dia : dias));
    if (procurar_marca(run, "*") < 0) {
      run.ambiente.console("\nFIM DE OPERACOES\n");
      run.file_saida << "\nFIM DE OPERACOES";
      return true;
    }
    const std::size_t apos_marca = e.posicao();
    datas data_temp;
    get_data(e, data_temp);
    if (run.roteiro != nullptr) run.roteiro->dia(apos_marca, data_temp);
    run.ambiente.console("\n");
    run.ambiente.console(data_temp.data_toda);
    run.ambiente.console("\n");
    run.file_saida << "\n" << data_temp.data_toda << "\n";
    if (run.resumo != nullptr) ++run.resumo->dias;
    do {
      if (run.ambiente.interrompido()) return false;
      retorno = get_operacao(run, data_temp);
    } while (retorno == 1);
    const resultado_cobranca c =
        verificar_data(data_temp, run.head_clientes, run.file_saida, run.ambiente);
    if (run.resumo != nullptr) {
      run.resumo->faturas_emitidas += c.emitidas;
      run.resumo->faturas_nao_emitidas += c.nao_emitidas;
      run.resumo->valor_faturas += c.valor;
    }
    // A write of the statement files made early (their memory budget) that
    // failed: the run cannot be made real.
    if (!run.ambiente.falha_das_faturas().ok()) return false;
  }
  return true;
}

// Writes both master files to their temporaries and the rest of the result
// log, then commits: all of it becomes real at once, or the run is undone.
// The exit status of the run.
int gravar_no_fim(execucao& run, std::unique_ptr<Anexo>& log, resumo_execucao& resumo) {
  Ambiente& amb = run.ambiente;
  amb.progresso("gravando");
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

// The load's pass over the statement files: a file that cannot be had gets
// its console message, in registry order.
void garantir_faturas_da_carga(Ambiente& amb, registro_clientes& head_clientes) {
  std::vector<std::string> nomes;
  nomes.reserve(head_clientes.tamanho());
  head_clientes.para_cada([&](id_cliente, const clientes& c) { nomes.push_back(nome_fatura(c)); });
  amb.carregar_faturas(nomes, [&amb](const std::string& nome, const Status& s) {
    amb.relatar(s);
    amb.console("***ERRO***\nArquivo de fatura nao foi aberto: " + nome);
  });
}

std::string linha_invalida(const char* qual, std::size_t linha) {
  std::string msg = "***ERRO***\nArquivo de ";
  msg += qual;
  msg += " invalido na linha ";
  msg += std::to_string(linha);
  return msg;
}

}  // namespace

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

int get_operacao(execucao& run, const datas& data_atual) {
  Entrada& e = run.file_entrada;
  const int marca = procurar_marca(run, "-^");
  if (marca == '-') {
    const std::size_t inicio = e.posicao() - 1;
    const nome_de_operacao lido = ler_operacao(e);
    if (lido.op != nullptr) {
      leitor_bloco bloco(e);
      const resultado_operacao r = lido.op->executar(*lido.op, bloco, run, data_atual);
      if (run.roteiro != nullptr) (void)run.roteiro->bloco(*lido.op, inicio, bloco);
      if (run.resumo != nullptr) {
        const auto k = static_cast<std::size_t>(lido.op - operacoes().data());
        if (k < run.resumo->operacoes.size()) {
          ++(r.aceita ? run.resumo->operacoes[k].aceitas : run.resumo->operacoes[k].recusadas);
        }
        run.resumo->valor_compras += r.valor;
      }
    } else {
      if (run.roteiro != nullptr) run.roteiro->operacao_desconhecida(inicio, lido.nome);
      if (run.resumo != nullptr) ++run.resumo->desconhecidas;
    }
    return 1;
  }
  // The end-of-day mark, or the end of the script inside the day.
  if (marca < 0 && run.roteiro != nullptr) run.roteiro->fim_no_dia();
  run.ambiente.console(" FIM DO EXPEDIENTE\n");
  run.file_saida << "\nFIM DO EXPEDIENTE\n";
  return 2;
}

namespace {

int executar_run(Ambiente& amb, resumo_execucao& resumo, bool estrito) {
  const std::string& prefixo = amb.prefixo();
  // One run at a time in a directory: the lock is taken before anything is
  // opened and goes with the process.
  if (Status s = amb.travar(); !s.ok()) {
    if (s.erro == EWOULDBLOCK) {
      amb.console(msg_outra_execucao);
    } else {
      amb.relatar(s);
      amb.console(msg_diretorio);
    }
    return status_nada_mudou;
  }
  // What an interrupted run left is finished or undone before anything else
  // is read.
  resultado_recuperacao anterior;
  if (Status s = amb.recuperar(anterior); !s.ok()) {
    amb.relatar(s);
    amb.console(msg_pendente);
    return status_pendente;
  }
  switch (anterior.feito) {
    case recuperacao::danificada:
      if (!anterior.causa.ok()) {
        amb.relatar(anterior.causa);
      } else {
        amb.diagnostico("crediario: " + prefixo + anterior.diario + ":" +
                        std::to_string(anterior.linha) + ": " + anterior.motivo + "\n");
      }
      amb.console("***ERRO***\nDiario da execucao anterior invalido na linha " +
                  std::to_string(anterior.linha));
      return status_nada_mudou;
    case recuperacao::contraditoria:
      // The directory shows a step the journal does not hold: applying it
      // could only make a mix. Nothing is changed; a person must look.
      amb.diagnostico("crediario: " + prefixo + anterior.diario +
                      ": o diretorio contradiz o diario: " + prefixo + anterior.contradiz +
                      " nao e o arquivo que a execucao interrompida deixou; nada foi mudado\n");
      amb.console("***ERRO***\nDiario da execucao anterior invalido na linha 0");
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
  if (estrito) {
    // --strict: the check's findings, on what the recovery left, stop the
    // run before anything else changes.
    const std::vector<achado> achados = verificar_arquivos(amb, prefixo, false);
    if (!achados.empty()) {
      std::string erro;
      for (const achado& a : achados) erro += "crediario: " + linha_de_achado(a);
      amb.diagnostico(erro);
      resumo.recusada_pelo_estrito = true;
      return status_nada_mudou;
    }
  }

  bool falhou = false;
  auto ler = [&](const arquivo_de_entrada& arq, std::string& texto) {
    if (Status s = amb.ler_arquivo(arq.nome, texto); !s.ok()) {
      amb.relatar(s);
      amb.console(arq.erro_abertura);
      falhou = true;
    }
  };

  amb.progresso("lendo os arquivos");
  std::string texto_entrada, texto_lojas, texto_pcf, texto_clientes;
  ler(entrada_txt, texto_entrada);
  if (Status s = amb.verificar_anexo(saida_txt.nome); !s.ok()) {
    if (s.erro == ELOOP) {
      // The log and its undo reach it by its own name, never through a link.
      amb.diagnostico("crediario: " + prefixo + saida_txt.nome +
                      ": e um link simbolico, que a execucao nao segue: ponha ali o proprio "
                      "arquivo\n");
    } else {
      amb.relatar(s);
    }
    amb.console(saida_txt.erro_abertura);
    falhou = true;
  }
  ler(lojas_txt, texto_lojas);
  // Never read or written: it only has to be there.
  if (Status s = amb.testar_leitura(ex_clientes_txt.nome); !s.ok()) {
    amb.relatar(s);
    amb.console(ex_clientes_txt.erro_abertura);
  }
  ler(pcf_txt, texto_pcf);
  ler(clientes_txt, texto_clientes);
  if (falhou) return status_nada_mudou;

  Entrada file_entrada(std::move(texto_entrada));
  Entrada file_clientes(std::move(texto_clientes));
  Entrada file_lojas(std::move(texto_lojas));
  Entrada file_pcf(std::move(texto_pcf));
  registro_clientes head_clientes;
  registro_lojas lojas_head;
  lista_pcf head_pcf;
  std::optional<std::string> invalido;
  const char* arquivo_invalido = nullptr;
  std::optional<falha_leitura> falha;
  if ((falha = encadear_clientes(file_clientes, head_clientes))) {
    invalido = linha_invalida("clientes", falha->linha);
    arquivo_invalido = arquivo_clientes;
  } else if ((falha = encadear_lojas(file_lojas, lojas_head))) {
    invalido = linha_invalida("lojas", falha->linha);
    arquivo_invalido = arquivo_lojas;
  } else if ((falha = encadear_pcf(file_pcf, head_pcf))) {
    invalido = linha_invalida("PCF", falha->linha);
    arquivo_invalido = arquivo_pcf;
  }
  if (invalido) {
    amb.console(*invalido);
    amb.diagnostico("crediario: " + prefixo + arquivo_invalido + ":" +
                    std::to_string(falha->linha) + ": " + falha->mensagem + "\n");
    return status_nada_mudou;
  }

  // From here on every change can be undone until the commit.
  if (Status s = amb.iniciar_transacao(); !s.ok()) {
    amb.relatar(s);
    amb.console(msg_diario_nao_criado);
    return status_nada_mudou;
  }
  std::unique_ptr<Anexo> log;
  if (Status s = amb.abrir_anexo(saida_txt.nome, log); !s.ok()) {
    amb.relatar(s);
    amb.console(saida_txt.erro_abertura);
    return desfazer_execucao(amb, {}, resumo, fim_da_execucao::nao_comecou);
  }

  amb.progresso("carregando " + std::to_string(head_clientes.tamanho()) + " clientes");
  const double inicio_faturas = amb.segundos_monotonicos();
  resumo.segundos_leitura = inicio_faturas - resumo.inicio;
  garantir_faturas_da_carga(amb, head_clientes);
  const double inicio_dias = amb.segundos_monotonicos();
  resumo.segundos_faturas = inicio_dias - inicio_faturas;
  if (id_cliente primeiro = head_clientes.primeiro(); primeiro != nenhum_cliente) {
    head_clientes[primeiro].pagar_meses.anexar(340.00f);
    head_clientes[primeiro].pagar_meses.anexar(320.23f);
    head_clientes.atualizar_cobranca(primeiro);
  }

  Saida file_saida(log.get());
  const std::string nome_roteiro = prefixo + arquivo_entrada;
  leitura_roteiro roteiro(file_entrada, leitura_roteiro::modo::execucao,
                          [&](std::size_t linha, const std::string& mensagem) {
                            amb.diagnostico("crediario: " + nome_roteiro + ":" +
                                            std::to_string(linha) + ": " + mensagem + "\n");
                          });
  execucao run{amb,        file_entrada, file_saida, head_clientes,
               lojas_head, head_pcf,     &roteiro,   &resumo};
  const bool ate_o_fim = percorrer_roteiro(run);
  resumo.segundos_dias = amb.segundos_monotonicos() - inicio_dias;
  if (!ate_o_fim) {
    log.reset();
    if (const Status& f = amb.falha_das_faturas(); !f.ok()) {
      amb.relatar(f);
      ++resumo.arquivos_nao_gravados;
      return desfazer_execucao(amb, msg_desfeita, resumo, fim_da_execucao::desfeita);
    }
    return desfazer_execucao(amb, msg_interrompida, resumo, fim_da_execucao::interrompida);
  }
  return gravar_no_fim(run, log, resumo);
}

}  // namespace

int open_arquivos(Ambiente& ambiente, std::string_view prefixo, formato_resumo formato,
                  bool estrito) {
  ambiente.definir_prefixo(std::string(prefixo));
  resumo_execucao resumo;
  resumo.inicio = ambiente.segundos_monotonicos();
  const double inicio = resumo.inicio;
  int status = status_nada_mudou;
  try {
    status = executar_run(ambiente, resumo, estrito);
  } catch (...) {
    // An exception (memory that cannot be had) stops the run where it is:
    // it is reported, and everything the journal covers is undone.
    ambiente.progresso({});
    relatar_excecao(ambiente);
    resumo.fim = fim_da_execucao::desfeita;
    status = status_nada_mudou;
    if (Status s = ambiente.desfazer(); !s.ok()) {
      ambiente.relatar(s);
      ambiente.console(msg_pendente);
      resumo.fim = fim_da_execucao::pendente;
      status = status_pendente;
    }
  }
  ambiente.progresso({});
  resumo.estado = status;
  resumo.segundos = ambiente.segundos_monotonicos() - inicio;
  if (resumo.recusada_pelo_estrito) return status;
  if (formato == formato_resumo::texto) ambiente.resumo(resumo_em_texto(resumo));
  if (formato == formato_resumo::json) ambiente.resumo(resumo_em_json(resumo));
  return status;
}

}  // namespace crediario
