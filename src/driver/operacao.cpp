#include "driver/operacao.hpp"

#include <memory>
#include <optional>
#include <string>

#include "credit/Pagamento.hpp"
#include "driver/leitura_roteiro.hpp"
#include "driver/operacoes.hpp"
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

// The result log while the run is starting: removed again when the run
// created it and then cannot start, so that nothing on disk changes.
class log_de_inicio {
 public:
  explicit log_de_inicio(Ambiente& amb) : amb_(amb) {}
  bool abrir() { return amb_.abrir_anexo(saida_txt.nome, anexo_, criado_).ok(); }
  void desfazer() {
    if (!anexo_) return;
    (void)anexo_->fechar();
    anexo_.reset();
    if (criado_) (void)amb_.remover(saida_txt.nome);
  }
  Anexo* anexo() { return anexo_.get(); }

 private:
  Ambiente& amb_;
  std::unique_ptr<Anexo> anexo_;
  bool criado_ = false;
};

// The script's search for the next of `marcas`, noting what it passes over
// when the run has a roteiro.
int procurar_marca(execucao& run, std::string_view marcas) {
  return run.roteiro != nullptr ? run.roteiro->procurar(marcas) : run.file_entrada.procurar(marcas);
}

// The day loop, from the start of the script to its end.
void percorrer_roteiro(execucao& run) {
  Entrada& e = run.file_entrada;
  e.rebobinar();
  int retorno = 2;
  while (retorno == 2) {
    if (procurar_marca(run, "*") < 0) {
      run.ambiente.console("\nFIM DE OPERACOES\n");
      run.file_saida << "\nFIM DE OPERACOES";
      return;
    }
    const std::size_t apos_marca = e.posicao();
    datas data_temp;
    get_data(e, data_temp);
    if (run.roteiro != nullptr) run.roteiro->dia(apos_marca, data_temp);
    run.ambiente.console("\n");
    run.ambiente.console(data_temp.data_toda);
    run.ambiente.console("\n");
    run.file_saida << "\n" << data_temp.data_toda << "\n";
    do {
      retorno = get_operacao(run, data_temp);
    } while (retorno == 1);
    verificar_data(data_temp, run.head_clientes, run.file_saida, run.ambiente);
  }
}

// Saves both master files (each is tried whatever became of the other) and
// closes the result log; the exit status of the run.
int gravar_no_fim(execucao& run, Anexo* log) {
  Ambiente& amb = run.ambiente;
  int status = 0;
  if (!imprimir_clientes(amb, run.head_clientes).ok()) {
    amb.console("***ERRO***\nArquivo de clientes nao foi gravado!");
    status = 1;
  }
  if (!imprimir_lojas(amb, run.lojas_head).ok()) {
    amb.console("***ERRO***\nArquivo de lojas nao foi gravado!");
    status = 1;
  }
  Status log_gravado = run.file_saida.descarregar();
  if (log != nullptr) {
    Status fechado = log->fechar();
    if (log_gravado.ok()) log_gravado = fechado;
  }
  if (!log_gravado.ok()) {
    amb.console("***ERRO***\nArquivo de saida nao foi gravado!");
    status = 1;
  }
  return status;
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
      lido.op->executar(*lido.op, bloco, run, data_atual);
      if (run.roteiro != nullptr) (void)run.roteiro->bloco(*lido.op, inicio, bloco);
    } else if (run.roteiro != nullptr) {
      run.roteiro->operacao_desconhecida(inicio, lido.nome);
    }
    return 1;
  }
  // The end-of-day mark, or the end of the script inside the day.
  if (marca < 0 && run.roteiro != nullptr) run.roteiro->fim_no_dia();
  run.ambiente.console(" FIM DO EXPEDIENTE\n");
  run.file_saida << "\nFIM DO EXPEDIENTE\n";
  return 2;
}

int open_arquivos(Ambiente& ambiente, std::string_view prefixo) {
  Ambiente& amb = ambiente;
  bool falhou = false;
  auto ler = [&](const arquivo_de_entrada& arq, std::string& texto) {
    if (!amb.ler_arquivo(arq.nome, texto).ok()) {
      amb.console(arq.erro_abertura);
      falhou = true;
    }
  };

  std::string texto_entrada, texto_lojas, texto_pcf, texto_clientes;
  ler(entrada_txt, texto_entrada);
  log_de_inicio log(amb);
  if (!log.abrir()) {
    amb.console(saida_txt.erro_abertura);
    falhou = true;
  }
  ler(lojas_txt, texto_lojas);
  // Never read or written: it only has to be there.
  if (!amb.testar_leitura(ex_clientes_txt.nome).ok()) amb.console(ex_clientes_txt.erro_abertura);
  ler(pcf_txt, texto_pcf);
  ler(clientes_txt, texto_clientes);
  if (falhou) {
    log.desfazer();
    return 1;
  }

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
    amb.diagnostico("crediario: " + std::string(prefixo) + arquivo_invalido + ":" +
                    std::to_string(falha->linha) + ": " + falha->mensagem + "\n");
    log.desfazer();
    return 1;
  }

  head_clientes.para_cada([&](id_cliente, const clientes& c) {
    if (!arquivo_cliente(amb, c).ok()) {
      amb.console("***ERRO***\nArquivo de fatura nao foi aberto: " + nome_fatura(c));
    }
  });
  if (id_cliente primeiro = head_clientes.primeiro(); primeiro != nenhum_cliente) {
    head_clientes[primeiro].pagar_meses.anexar(340.00f);
    head_clientes[primeiro].pagar_meses.anexar(320.23f);
    head_clientes.atualizar_cobranca(primeiro);
  }

  Saida file_saida(log.anexo());
  const std::string nome_roteiro = std::string(prefixo) + arquivo_entrada;
  leitura_roteiro roteiro(file_entrada, leitura_roteiro::modo::execucao,
                          [&](std::size_t linha, std::string mensagem) {
                            amb.diagnostico("crediario: " + nome_roteiro + ":" +
                                            std::to_string(linha) + ": " + mensagem + "\n");
                          });
  execucao run{amb, file_entrada, file_saida, head_clientes, lojas_head, head_pcf, &roteiro};
  percorrer_roteiro(run);
  return gravar_no_fim(run, log.anexo());
}

}  // namespace crediario
