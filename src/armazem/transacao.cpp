#include "armazem/transacao.hpp"

namespace crediario {

namespace {

// How long a run waits for the lock before it takes it for another run's: a
// --check holds it for a few system calls.
constexpr int tentativas_da_trava = 6;
constexpr unsigned espera_da_trava_ms = 10;

// What is under one of the journal's names: nothing, or its bytes. A name
// taken by anything but a regular file reads as a journal damaged as a
// whole, with the reason in `estranho`.
Status ler_do_disco(Chamadas& c, const char* nome, bool& existe, std::string& bytes,
                    Status& estranho) {
  existe = false;
  estranho = Status::sucesso();
  info_arquivo info;
  if (const Feito e = c.estado_link(nome, info); !e.ok()) {
    return e.nao_existe() ? Status::sucesso() : e.falha(Etapa::abrir, nome);
  }
  existe = true;
  if (info.tipo != tipo_arquivo::regular) {
    estranho = nao_e_regular(info.tipo, nome);
    return Status::sucesso();
  }
  const Aberto aberto = c.abrir(nome, abrir::leitura | abrir::sem_link);
  if (!aberto.ok()) return aberto.falha(Etapa::abrir, nome);
  const int fd = aberto.valor;
  bytes.clear();
  Status s = ler_ate_o_fim(c, fd, bytes).sobre(nome);
  (void)c.fechar(fd);
  return s;
}

// Reads what an interrupted run left and decides what a start does with it
// (r.feito: what it will do), without changing anything. `registros` and
// `confirmado` are what to apply. A failure is a journal that could not be
// looked at.
Status examinar(Chamadas& c, resultado_recuperacao& r, std::vector<registro_diario>& registros,
                bool& confirmado, std::vector<passo_desfazer>& passos) {
  r = resultado_recuperacao{};
  registros.clear();
  passos.clear();
  confirmado = false;
  bool aberto = false, fechado = false;
  std::string bytes_aberto, bytes_fechado;
  Status estranho_aberto, estranho_fechado;
  if (Status s = ler_do_disco(c, nome_diario, aberto, bytes_aberto, estranho_aberto); !s.ok()) {
    return s;
  }
  if (Status s = ler_do_disco(c, nome_diario_confirmado, fechado, bytes_fechado, estranho_fechado);
      !s.ok()) {
    return s;
  }
  if (!aberto && !fechado) return Status::sucesso();
  r.diario = fechado ? nome_diario_confirmado : nome_diario;
  auto danificado = [&](std::size_t linha, std::string motivo) {
    r.feito = recuperacao::danificada;
    r.linha = linha;
    r.motivo = std::move(motivo);
    return Status::sucesso();
  };
  if (aberto && fechado) {
    r.diario = nome_diario;
    return danificado(0, std::string("ha dois diarios, ") + nome_diario + " e " +
                             nome_diario_confirmado + ": nenhuma execucao deixa os dois");
  }
  if (const Status& estranho = fechado ? estranho_fechado : estranho_aberto; !estranho.ok()) {
    r.causa = estranho;
    return danificado(0, "nao e um arquivo comum");
  }
  leitura_diario lido;
  if (!ler_diario(fechado ? bytes_fechado : bytes_aberto, lido)) {
    return danificado(lido.linha_invalida, lido.motivo);
  }
  if (fechado) {
    // Renamed only once whole and ending in its commit batch: nothing a
    // crash does can cut it.
    if (lido.versao < 2 || !lido.confirmado || lido.cortado) {
      return danificado(0, "diario confirmado incompleto");
    }
    confirmado = true;
  } else {
    confirmado = lido.versao == 1 && lido.confirmado;
  }
  Status s = confirmado ? conferir_antes_de_refazer(c, lido.versao, lido.registros, r.contra)
                        : planejar_desfazer(c, lido.versao, lido.registros, passos, r.contra);
  if (!s.ok()) return s;
  if (!r.contra.arquivo.empty()) {
    passos.clear();
    r.feito = recuperacao::contraditoria;
    return Status::sucesso();
  }
  r.feito = confirmado ? recuperacao::concluida : recuperacao::desfeita;
  if (!confirmado) {
    for (const registro_diario& x : lido.registros) {
      if (x.t == registro_diario::tipo::saida) r.tamanho_do_log = x.tamanho;
      if (x.t == registro_diario::tipo::criado && nome_do_log(x.nome)) r.tamanho_do_log = 0;
    }
  }
  registros = std::move(lido.registros);
  return Status::sucesso();
}

}  // namespace

Transacao::~Transacao() {
  diario_.reset();
  if (diretorio_ >= 0) (void)c_.fechar(diretorio_);
}

Status Transacao::travar() {
  if (diretorio_ < 0) {
    const Aberto aberto = c_.abrir(".", abrir::leitura | abrir::diretorio);
    diretorio_ = aberto.valor;
    if (!aberto.ok()) return aberto.falha(Etapa::abrir, ".");
  }
  for (int vez = 1;; ++vez) {
    const Feito t = c_.travar(diretorio_, trava::exclusiva);
    if (t.ok()) return Status::sucesso();
    if (!t.bloquearia() || vez == tentativas_da_trava) return t.falha(Etapa::travar, ".");
    c_.esperar(espera_da_trava_ms);
  }
}

void Transacao::olhar(Chamadas& c, estado_do_diretorio& estado, bool travado_aqui) {
  estado = estado_do_diretorio{};
  // A shared lock, taken and given back at once: refused while a run holds
  // the exclusive one. (A run that meets it waits a little and retries.)
  if (travado_aqui) {
    // Nothing to look at: the lock is the caller's.
  } else if (const Aberto fd = c.abrir(".", abrir::leitura | abrir::diretorio); !fd.ok()) {
    estado.trava_ilegivel = fd.falha(Etapa::abrir, ".");
  } else {
    if (const Feito t = c.travar(fd.valor, trava::compartilhada); t.ok()) {
      (void)c.travar(fd.valor, trava::soltar);
    } else if (t.bloquearia()) {
      estado.execucao_em_andamento = true;
    } else {
      estado.trava_ilegivel = t.falha(Etapa::travar, ".");
    }
    (void)c.fechar(fd.valor);
  }
  // The journal of a run in progress is that run's: nothing to say of it.
  if (estado.execucao_em_andamento) return;
  std::vector<registro_diario> registros;
  std::vector<passo_desfazer> passos;
  bool confirmado = false;
  if (Status s = examinar(c, estado.a_fazer, registros, confirmado, passos); !s.ok()) {
    estado.diario_ilegivel = s;
  }
}

Status Transacao::recuperar(resultado_recuperacao& r) {
  std::vector<registro_diario> registros;
  std::vector<passo_desfazer> passos;
  bool confirmado = false;
  if (Status s = examinar(c_, r, registros, confirmado, passos); !s.ok()) return s;
  if (r.feito != recuperacao::desfeita && r.feito != recuperacao::concluida)
    return Status::sucesso();
  Status s = confirmado ? refazer_registros(c_, registros) : aplicar_desfazer(c_, passos);
  if (!s.ok()) return s;
  if (const Feito m = c_.remover(r.diario.c_str()); !m.ok() && !m.nao_existe()) {
    return m.falha(Etapa::remover, r.diario);
  }
  return sincronizar_diretorio(c_);
}

Status Transacao::iniciar(const std::vector<registro_diario>& mestres) {
  auto diario = std::make_unique<Diario>(c_);
  if (Status s = diario->criar(mestres); !s.ok()) {
    // Created but not whole: nothing it covers has happened yet.
    if (diario->aberto()) (void)diario->remover();
    return s;
  }
  diario_ = std::move(diario);
  para_refazer_.clear();
  esquecidos_.clear();
  diario_falhou_ = Status::sucesso();
  return Status::sucesso();
}

Status Transacao::anotar(std::vector<registro_diario> registros) {
  return anotar(registros.size(),
                [&](std::size_t i, registro_diario& r) { r = std::move(registros[i]); });
}

Status Transacao::anotar(std::size_t n,
                         const std::function<void(std::size_t, registro_diario&)>& registro) {
  if (n == 0) return Status::sucesso();
  if (!diario_) return Status::falha(Etapa::escrever, erros::invalido, nome_diario);
  const std::size_t antes = para_refazer_.size();
  registro_diario r;
  for (std::size_t i = 0; i < n; ++i) {
    registro(i, r);
    diario_->anotar(r);
    if (r.t == registro_diario::tipo::temporario || r.t == registro_diario::tipo::afastado) {
      para_refazer_.push_back(r);
    }
  }
  if (Status s = diario_->gravar(); !s.ok()) {
    para_refazer_.resize(antes);
    if (diario_falhou_.ok()) diario_falhou_ = s;
    return s;
  }
  return Status::sucesso();
}

void Transacao::esquecer_criacao(const std::string& nome) {
  esquecidos_.insert(nome);
}

Status Transacao::confirmar(const std::vector<registro_diario>& depois, bool& confirmado) {
  confirmado = false;
  if (!diario_) return Status::falha(Etapa::escrever, erros::invalido, nome_diario);
  // A run whose journal could not take a change is not what its script
  // asked for: it is undone, never made real.
  if (!diario_falhou_.ok()) return diario_falhou_;
  for (const registro_diario& r : depois) diario_->anotar(r);
  if (Status s = diario_->confirmar(confirmado); !s.ok()) return s;
  // From here on the run is real: what is left is the redo that the next
  // start would do from the journal (the renames, the asides' removal),
  // done here by the same code.
  if (Status s = refazer_registros(c_, para_refazer_); !s.ok()) return s;
  Status s = diario_->remover();
  diario_.reset();
  para_refazer_.clear();
  return s;
}

// The undo within the run reads its own journal back, as a start after a
// crash would: the records are not kept in memory beside it (a run may
// journal a record per statement file). A creation the run did not make
// (the name taken meanwhile by another program) is left out.
Status Transacao::desfazer() {
  if (!diario_) return Status::sucesso();
  std::string bytes;
  bool existe = false;
  Status estranho;
  if (Status s = ler_do_disco(c_, nome_diario, existe, bytes, estranho); !s.ok()) return s;
  leitura_diario lido;
  if (!existe || !estranho.ok() || !ler_diario(bytes, lido)) {
    return Status::falha(Etapa::ler, erros::entrada_saida, nome_diario);
  }
  std::vector<registro_diario> registros;
  registros.reserve(lido.registros.size());
  for (registro_diario& r : lido.registros) {
    // A creation the run did not make, and the writes that were to follow
    // it: the file there is another program's.
    const bool da_criacao = r.t == registro_diario::tipo::criado ||
                            r.t == registro_diario::tipo::fatura ||
                            r.t == registro_diario::tipo::primeiros;
    if (da_criacao && esquecidos_.count(r.nome) != 0) continue;
    registros.push_back(std::move(r));
  }
  if (Status s = desfazer_registros(c_, lido.versao, registros, contra_); !s.ok()) return s;
  Status s = diario_->remover();
  diario_.reset();
  para_refazer_.clear();
  return s;
}

}  // namespace crediario
