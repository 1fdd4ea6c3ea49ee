#include "armazem/faturas.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

#include "armazem/diario.hpp"
#include "armazem/nomes.hpp"
#include "armazem/plano_das_faturas.hpp"
#include "platform/saida.hpp"

namespace crediario {

namespace {

std::uint64_t hash_de(std::string_view s) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

}  // namespace

std::uint32_t tabela_de_nomes::achar(std::string_view nome) const {
  if (vagas_.empty()) return nenhum;
  const std::size_t mascara = vagas_.size() - 1;
  for (std::size_t i = hash_de(nome) & mascara;; i = (i + 1) & mascara) {
    if (vagas_[i] == 0) return nenhum;
    if (nomes_[vagas_[i] - 1] == nome) return vagas_[i] - 1;
  }
}

void tabela_de_nomes::reservar(std::size_t n) {
  std::size_t tamanho = 16;
  while (tamanho < 2 * n) tamanho *= 2;
  if (tamanho <= vagas_.size()) return;
  vagas_.assign(tamanho, 0);
  const std::size_t mascara = tamanho - 1;
  for (std::uint32_t k = 0; k < nomes_.size(); ++k) {
    std::size_t i = hash_de(nomes_[k]) & mascara;
    while (vagas_[i] != 0) i = (i + 1) & mascara;
    vagas_[i] = k + 1;
  }
}

void tabela_de_nomes::crescer() {
  reservar(vagas_.empty() ? 8 : vagas_.size());
}

std::uint32_t tabela_de_nomes::incluir(std::string_view nome, bool& novo) {
  novo = false;
  if (2 * (nomes_.size() + 1) > vagas_.size()) crescer();
  const std::size_t mascara = vagas_.size() - 1;
  std::size_t i = hash_de(nome) & mascara;
  for (; vagas_[i] != 0; i = (i + 1) & mascara) {
    if (nomes_[vagas_[i] - 1] == nome) return vagas_[i] - 1;
  }
  nomes_.emplace_back(nome);
  vagas_[i] = static_cast<std::uint32_t>(nomes_.size());
  novo = true;
  return vagas_[i] - 1;
}

std::uint32_t Faturas::proximo_numero() {
  static std::atomic<std::uint32_t> ultimo{0};
  std::uint32_t n = ultimo.fetch_add(1, std::memory_order_relaxed) + 1;
  while (n == 0) n = ultimo.fetch_add(1, std::memory_order_relaxed) + 1;
  return n;
}

std::uint32_t Faturas::modelo(std::string antes, std::string depois) {
  modelos_.push_back({std::move(antes), std::move(depois)});
  return static_cast<std::uint32_t>(modelos_.size() - 1);
}

void Faturas::marcar(std::uint32_t i) {
  if (faturas_[i].na_lista) return;
  faturas_[i].na_lista = true;
  trabalho_.push_back(i);
}

void Faturas::reiniciar(std::uint32_t i) {
  // A file met again from nothing; it stays once in the work list.
  const bool na_lista = faturas_[i].na_lista;
  faturas_[i] = fatura{};
  faturas_[i].na_lista = na_lista;
}

void Faturas::decidir(std::uint32_t i) {
  fatura& f = faturas_[i];
  const std::string& nome = nomes_[i];
  info_arquivo info;
  if (const Feito e = c_.estado_link(nome.c_str(), info); !e.ok()) {
    if (!e.nao_existe()) {
      f.erro = e.erro;
      return;
    }
    if (criar_erro_ < 0) {
      criar_erro_ = c_.acessar(".", acesso::escrita | acesso::busca).erro;
    }
    f.erro = criar_erro_;
    f.e = estado::a_criar;
    if (f.erro == 0) marcar(i);
    return;
  }
  f.e = estado::existente;
  f.erro = erro_de_existente(nome, info, true);
}

// The one test of a name that is there: a regular file that is none of the
// run's own (a hard link to one: writing it would write that file) and, with
// `testar_escrita`, one the run may write (without opening it).
int Faturas::erro_de_existente(const std::string& nome, const info_arquivo& info,
                               bool testar_escrita) const {
  if (info.tipo != tipo_arquivo::regular) return erro_do_tipo(info.tipo);
  if (proprios_.count(identidade_de(info)) != 0) return erros::ocupado;
  if (testar_escrita) return c_.acessar(nome.c_str(), acesso::escrita).erro;
  return 0;
}

std::uint32_t Faturas::conhecer(const std::string& nome) {
  bool novo = false;
  const std::uint32_t i = nomes_.incluir(nome, novo);
  if (novo) {
    faturas_.push_back({});
    decidir(i);
  }
  return i;
}

// One read of the directory tells which files exist and which are plain
// regular files; only what needs it is looked at further: an existing
// regular file gets the exact test of whether the run could open it for
// writing (permission bits, ACLs, a read-only mount), without opening it; a
// name whose kind the directory does not tell gets a status call. Nothing is
// created or opened here.
void Faturas::carregar(std::size_t quantos, const fonte_de_nomes& nomes,
                       const std::function<void(const std::string&, const Status&)>& ao_falhar) {
  nomes_.reservar(quantos);
  std::vector<std::uint32_t> indices;
  indices.reserve(quantos);
  std::vector<std::uint32_t> novos;
  novos.reserve(quantos);
  nomes([&](std::string_view nome) {
    bool novo = false;
    indices.push_back(nomes_.incluir(nome, novo));
    if (novo) {
      faturas_.push_back({});
      novos.push_back(indices.back());
    }
  });
  criar_erro_ = c_.acessar(".", acesso::escrita | acesso::busca).erro;

  // What the directory tells of each name, in one byte: its kind, whether
  // it is there, and whether it is one of the run's own files (its inode
  // looked up as the name is read).
  using vista = vista_da_listagem;
  std::vector<vista> vistas(faturas_.size());
  bool lido = false;
  if (const Aberto aberto = c_.abrir(".", abrir::leitura | abrir::diretorio); aberto.ok()) {
    const int dfd = aberto.valor;
    info_arquivo info;
    lido = c_.estado(dfd, info).ok();
    const std::uint64_t dispositivo = info.dispositivo;
    if (lido) {
      const auto ver = [&](const entrada_diretorio& e) {
        const std::uint32_t i = nomes_.achar(e.nome);
        if (i == tabela_de_nomes::nenhum || i >= vistas.size()) return;
        vistas[i] = {
            e.tipo, true,
            e.tipo == tipo_arquivo::regular && proprios_.count({dispositivo, e.inode}) != 0};
      };
      lido = c_.ler_diretorio(dfd, ver).ok();
    }
    (void)c_.fechar(dfd);
  }
  // Without the directory's names, every file gets a status call.
  if (!lido) vistas.assign(vistas.size(), vista{tipo_arquivo::desconhecido, true, false});

  std::vector<std::uint32_t> testar;
  for (std::uint32_t i : novos) {
    fatura& f = faturas_[i];
    switch (decidir_na_carga(vistas[i])) {
      case decisao_da_carga::criar:
        f.e = estado::a_criar;
        f.erro = criar_erro_;
        if (f.erro == 0) marcar(i);
        break;
      case decisao_da_carga::testar:
        testar.push_back(i);
        break;
      case decisao_da_carga::recusar:
        f.erro = erro_da_carga(vistas[i]);
        break;
    }
  }
  // Each test writes only its own file's entry; a creation it decides goes
  // to the work list afterwards, in order.
  pool_.para_cada(testar.size(), [&](std::size_t k) {
    const std::uint32_t i = testar[k];
    fatura& f = faturas_[i];
    if (vistas[i].tipo == tipo_arquivo::regular) {
      if (const Feito a = c_.acessar(nomes_[i].c_str(), acesso::escrita); !a.ok()) f.erro = a.erro;
      return;
    }
    info_arquivo info;
    if (const Feito e = c_.estado_link(nomes_[i].c_str(), info); !e.ok()) {
      if (e.nao_existe()) {
        f.e = estado::a_criar;
        f.erro = criar_erro_;
      } else {
        f.erro = e.erro;
      }
    } else {
      f.erro = erro_de_existente(nomes_[i], info, true);
    }
  });
  for (std::uint32_t i : testar) {
    if (faturas_[i].e == estado::a_criar && faturas_[i].erro == 0) marcar(i);
  }
  for (std::uint32_t i : indices) {
    const int erro = faturas_[i].erro;
    if (erro != 0 && ao_falhar) ao_falhar(nomes_[i], Status::falha(Etapa::abrir, erro, nomes_[i]));
  }
  iniciar_criacoes(novos);
}

// The files missing at load are created empty, in registry order, on a
// thread beside the day loop, so that their creation (which one directory's
// lock takes one after another) does not wait for the commit: they are the
// files a complete run leaves anyway, and an empty one for a client of the
// client file may stay after an undo. The day loop's decisions about them
// touch nothing on disk; the commit's write waits for the creations first.
void Faturas::iniciar_criacoes(const std::vector<std::uint32_t>& novos) {
  if (pool_.quantos() <= 1 || so_planejar_ || adiar_criacoes_) return;
  criacoes_.clear();
  caminhos_.clear();
  for (std::uint32_t i : novos) {
    if (faturas_[i].e != estado::a_criar || faturas_[i].erro != 0) continue;
    criacoes_.push_back(i);
    caminhos_.push_back(nomes_[i].c_str());  // stable: the names' storage never moves
  }
  if (criacoes_.empty()) return;
  resultados_.assign(criacoes_.size(), nao_feita);
  parar_.store(false, std::memory_order_relaxed);
  criando_ = true;
  pool_.ao_lado([this] {
    for (std::size_t j = 0; j < caminhos_.size(); ++j) {
      if (parar_.load(std::memory_order_relaxed)) return;
      const Aberto fd = c_.abrir(
          caminhos_[j], abrir::escrita | abrir::criar | abrir::exclusivo | abrir::sem_link);
      if (!fd.ok()) {
        resultados_[j] = fd.erro;
        continue;
      }
      resultados_[j] = c_.fechar(fd.valor).erro;
    }
  });
}

void Faturas::criar_as_que_faltam() {
  if (!adiar_criacoes_) return;
  adiar_criacoes_ = false;
  // The files the load found missing, in registry order (their indices);
  // nothing has met them since but the load.
  std::vector<std::uint32_t> novos;
  for (std::uint32_t i = 0; i < faturas_.size(); ++i) {
    if (faturas_[i].e == estado::a_criar && faturas_[i].erro == 0) novos.push_back(i);
  }
  iniciar_criacoes(novos);
}

void Faturas::concluir_criacoes(bool parar) {
  if (!criando_) return;
  if (parar) parar_.store(true, std::memory_order_relaxed);
  criando_ = false;
  pool_.esperar_ao_lado();
  for (std::size_t j = 0; j < criacoes_.size(); ++j) {
    if (resultados_[j] != 0) continue;
    criadas_.push_back(criacoes_[j]);
    if (parar) continue;
    // A file made there is as any existing file the run has not measured;
    // one that was not made (a failure) is left for the commit's write to
    // create, which then says why.
    fatura& f = faturas_[criacoes_[j]];
    if (f.e != estado::a_criar) continue;
    f.e = estado::existente;
    f.tamanho = 0;
    f.medido = false;
  }
  criacoes_ = std::vector<std::uint32_t>();
  caminhos_ = std::vector<const char*>();
  resultados_ = std::vector<int>();
}

std::size_t Faturas::remover_criadas(Status& primeira) {
  concluir_criacoes(true);
  std::size_t ficaram = 0;
  for (std::uint32_t i : criadas_) {
    // Still the empty file the run made (what a pass wrote there the
    // journal's undo has cut): anything else is not the run's to remove.
    const std::string& nome = nomes_[i];
    info_arquivo info;
    if (const Feito e = c_.estado_link(nome.c_str(), info); !e.ok()) {
      if (!e.nao_existe() && primeira.ok()) primeira = e.falha(Etapa::remover, nome);
      if (!e.nao_existe()) ++ficaram;
      continue;
    }
    if (info.tipo != tipo_arquivo::regular || info.tamanho != 0) continue;
    if (const Feito r = c_.remover(nome.c_str()); !r.ok() && !r.nao_existe()) {
      if (primeira.ok()) primeira = r.falha(Etapa::remover, nome);
      ++ficaram;
    }
  }
  // (Not synced: a crash may bring an empty file back, as a crash during
  // the load may leave one; the next load would create it anyway.)
  criadas_.clear();
  return ficaram;
}

Faturas::~Faturas() {
  // Whatever ended the run (the environment goes with it), nothing of the
  // creations outlives it.
  if (criando_) {
    parar_.store(true, std::memory_order_relaxed);
    pool_.esperar_ao_lado();
  }
}

Status Faturas::garantir(const std::string& nome) {
  const fatura& f = faturas_[conhecer(nome)];
  return f.erro != 0 ? Status::falha(Etapa::abrir, f.erro, nome) : Status::sucesso();
}

Status Faturas::esvaziar(const std::string& nome) {
  const std::uint32_t i = conhecer(nome);
  fatura& f = faturas_[i];
  if (f.erro != 0) {
    // What could not be had before is looked at again: the directory may
    // have changed since.
    reiniciar(i);
    decidir(i);
    if (f.erro != 0) return Status::falha(Etapa::abrir, f.erro, nome);
  }
  // Whatever was kept for it goes: the file starts again empty.
  auto recomecar = [&] { f.primeiro = f.ultimo = tabela_de_nomes::nenhum; };
  if (f.e == estado::a_criar) {
    recomecar();
    f.registrada = true;
    marcar(i);
    return Status::sucesso();
  }
  if (f.afastado) {
    // The file there is the run's own: it is simply cut at the pass.
    recomecar();
    f.esvaziar = true;
    marcar(i);
    return Status::sucesso();
  }
  info_arquivo info;
  if (const Feito e = c_.estado_link(nome.c_str(), info); !e.ok()) {
    if (!e.nao_existe()) return e.falha(Etapa::abrir, nome);
    // Gone since it was met: it is created again.
    reiniciar(i);
    decidir(i);
    if (f.erro != 0) return Status::falha(Etapa::abrir, f.erro, nome);
    f.registrada = true;
    return Status::sucesso();
  }
  if (const int erro = erro_de_existente(nome, info, true); erro != 0) {
    return Status::falha(Etapa::abrir, erro, nome);
  }
  recomecar();
  if (info.tamanho == 0) return Status::sucesso();
  // Its old bytes go aside until the commit, and come back on undo.
  const std::string aside = afastado_de(nome);
  info_arquivo outro;
  if (const Feito e = c_.estado_link(aside.c_str(), outro); e.ok()) {
    return Status::falha(Etapa::renomear, erros::ja_existe, aside);
  } else if (!e.nao_existe()) {
    return e.falha(Etapa::renomear, aside);
  }
  if (criar_erro_ < 0) {
    criar_erro_ = c_.acessar(".", acesso::escrita | acesso::busca).erro;
  }
  if (criar_erro_ != 0) return Status::falha(Etapa::renomear, criar_erro_, nome);
  f.esvaziar = true;
  marcar(i);
  return Status::sucesso();
}

Status Faturas::anexar(std::uint32_t i, std::uint32_t modelo, float valor) {
  fatura& f = faturas_[i];
  if (f.erro != 0) return Status::falha(Etapa::abrir, f.erro, nomes_[i]);
  if (so_planejar_) return Status::sucesso();
  const auto novo = static_cast<std::uint32_t>(pendentes_.size());
  pendentes_.push_back({tabela_de_nomes::nenhum, modelo, valor});
  if (f.ultimo == tabela_de_nomes::nenhum) {
    f.primeiro = novo;
  } else {
    pendentes_[f.ultimo].proximo = novo;
  }
  f.ultimo = novo;
  marcar(i);
  return Status::sucesso();
}

std::size_t Faturas::a_criar() const {
  std::size_t n = 0;
  for (std::size_t i = 0; i < faturas_.size(); ++i) {
    if (faturas_[i].e == estado::a_criar && faturas_[i].erro == 0) ++n;
  }
  return n;
}

void Faturas::renderizar(const fatura& f, std::string& destino) const {
  destino.clear();
  for (std::uint32_t p = f.primeiro; p != tabela_de_nomes::nenhum; p = pendentes_[p].proximo) {
    escrever_fatura(destino, modelos_[pendentes_[p].modelo], pendentes_[p].valor);
  }
}

// The pass, in four steps: the files the run has not measured yet are looked
// at (on the pool); the old length of each file about to change, the files
// created for registrations and the moves aside are journaled as one batch;
// then each file is created, moved aside, cut or appended to, and written
// once (creations and moves, which take the directory's lock in turn, one
// after another on one thread; the appends on the others); last, a file
// that found no descriptor free is tried again alone.
Status Faturas::descarregar(bool sincronizar) {
  concluir_criacoes(false);
  if (!falha_.ok()) return falha_;
  if (trabalho_.empty()) return Status::sucesso();

  using acao = acao_do_passe;
  using tarefa = tarefa_do_passe;
  // The tasks' failures, few: kept apart so that a task stays small (a pass
  // may have one per client).
  std::vector<Status> falhas;
  std::mutex trava_das_falhas;
  auto falhar = [&](tarefa& t, Status s) {
    std::lock_guard<std::mutex> trava(trava_das_falhas);
    t.falha = static_cast<std::uint32_t>(falhas.size());
    falhas.push_back(std::move(s));
  };
  auto falhou = [&](const tarefa& t) -> const Status* {
    return t.falha == tarefa::sem_falha ? nullptr : &falhas[t.falha];
  };
  // What the run knows of a file of the work list, for the plan of its task
  // (one may have nothing left to do: a file the load's creations made that
  // was never billed).
  auto no_passe = [&](std::uint32_t i) {
    const fatura& f = faturas_[i];
    return fatura_no_passe{{f.e == estado::a_criar, f.esvaziar, f.afastado, f.registrada,
                            f.primeiro != tabela_de_nomes::nenhum},
                           f.medido,
                           f.tamanho,
                           f.inode};
  };
  std::vector<tarefa> tarefas = tarefas_do_passe(trabalho_, no_passe);

  if (progredir_) progredir_(0, tarefas.size());
  // 1. What the run has not measured: the length before the run's first
  // change, and, for a move, the bits the new file gets. Then what the pass
  // writes to each file, described for its record (rendered here and again
  // when written: the text is never held for every file at once).
  pool_.para_cada(tarefas.size(), [&](std::size_t k) {
    tarefa& t = tarefas[k];
    const fatura& f = faturas_[t.i];
    if (a_medir(t, f.medido)) {
      info_arquivo info;
      const std::string& nome = nomes_[t.i];
      if (const Feito e = c_.estado_link(nome.c_str(), info); !e.ok()) {
        falhar(t, e.falha(Etapa::abrir, nome));
        return;
      }
      if (const int erro = erro_de_existente(nome, info, false); erro != 0) {
        falhar(t, Status::falha(Etapa::abrir, erro, nome));
        return;
      }
      medir(t, info);
    }
    std::string texto;
    renderizar(f, texto);
    descrever(t, texto);
  });
  for (const tarefa& t : tarefas) {
    if (const Status* f = falhou(t)) return falha_ = *f;
  }
  // 2. The journal, ahead of every change: the records of each task that
  // needs them, made as the batch is written (never all held at once). A
  // move is three (the move, the new file, what it receives); a file the
  // run creates is its creation and what it receives; any other write is
  // what it receives. An empty file that the load creates has none: it may
  // stay after a crash (the next load would create it).
  std::vector<registro_do_passe> registros =
      registros_do_passe(tarefas, [&](std::uint32_t i) { return faturas_[i].registrada; });
  auto registro = [&](std::size_t j, registro_diario& r) {
    const tarefa& t = tarefas[registros[j].tarefa];
    const auto texto = [&] {
      std::string bytes;
      renderizar(faturas_[t.i], bytes);
      return bytes;
    };
    r = registro_da_tarefa(t, faturas_[t.i].registrada, registros[j].j, nomes_[t.i], texto);
  };
  if (Status s = transacao_.anotar(registros.size(), registro); !s.ok()) return falha_ = s;
  registros = std::vector<registro_do_passe>();

  // 3. The changes. Creations and moves, in order, are the first task.
  std::vector<std::size_t> em_serie, em_paralelo;
  ordenar(tarefas, em_serie, em_paralelo);
  // A move's old bytes go aside first: every move of the pass, then the
  // directory synced once, before any file is created at a name a move
  // freed (a file system that keeps no order between names could otherwise
  // keep the new file and not the move, and lose the old bytes).
  auto mover_de_lado = [&](tarefa& t) {
    const std::string& nome = nomes_[t.i];
    const std::string aside = afastado_de(nome);
    info_arquivo outro;
    if (const Feito e = c_.estado_link(aside.c_str(), outro); e.ok()) {
      falhar(t, Status::falha(Etapa::renomear, erros::ja_existe, aside));
      return;
    } else if (!e.nao_existe()) {
      falhar(t, e.falha(Etapa::renomear, aside));
      return;
    }
    if (const Feito r = c_.renomear(nome.c_str(), aside.c_str()); !r.ok()) {
      falhar(t, r.falha(Etapa::renomear, nome));
      return;
    }
    t.movido = true;
  };
  bool algum_movido = false;
  for (std::size_t k : em_serie) {
    tarefa& t = tarefas[k];
    if (t.a != acao::mover) continue;
    mover_de_lado(t);
    if (const Status* f = falhou(t)) return falha_ = *f;
    algum_movido = true;
  }
  if (algum_movido) {
    if (Status s = sincronizar_diretorio(c_); !s.ok()) return falha_ = s;
  }
  auto fazer = [&](tarefa& t) {
    const std::string& nome = nomes_[t.i];
    std::string texto;
    renderizar(faturas_[t.i], texto);
    int fd = -1;
    info_arquivo info;
    Status s = abrir_regular(c_, nome, abertura_de(t.a), fd, info);
    if (!s.ok()) {
      falhar(t, std::move(s));
      return;
    }
    if (const int erro = erro_de_existente(nome, info, false); erro != 0) {
      s = Status::falha(Etapa::abrir, erro, nome);
    } else if (const int mudou = erro_ao_abrir(t, info); mudou != 0) {
      s = Status::falha(Etapa::escrever, mudou, nome);
    } else if (t.a == acao::mover) {
      if (const Feito m = c_.mudar_permissoes(fd, t.bits); !m.ok()) s = m.falha(Etapa::abrir, nome);
    } else if (t.a == acao::cortar) {
      if (const Feito r = c_.truncar(fd, 0); !r.ok()) s = r.falha(Etapa::escrever, nome);
    }
    if (s.ok()) {
      s = escrever_tudo(c_, fd, texto).sobre(nome);
      // A write that failed part way (a full disk) is cut back at once: the
      // file then ends where the run's bytes begin or end, as the journal's
      // record tells them.
      if (!s.ok()) (void)c_.truncar(fd, t.a == acao::anexar ? t.esperado : 0);
    }
    s = terminar_escrita(c_, fd, std::move(s), nome, sincronizar);
    if (s.ok()) {
      escrita_feita(t, info, texto.size());
    } else {
      falhar(t, std::move(s));
    }
  };
  // Each thread holds one descriptor at a time: as many threads as there
  // are descriptors to spare.
  const std::size_t livres = c_.descritores_livres();
  const unsigned threads =
      livres < 4 ? 1u : static_cast<unsigned>(std::min<std::size_t>(livres - 2, 256));
  // The pass's progress: told by the thread that finished a file, when no
  // other is telling it.
  std::atomic<std::size_t> escritos{0};
  std::mutex trava_do_progresso;
  auto feito = [&] {
    const std::size_t n = escritos.fetch_add(1) + 1;
    if (progredir_ && trava_do_progresso.try_lock()) {
      progredir_(n, tarefas.size());
      trava_do_progresso.unlock();
    }
  };
  pool_.para_cada(
      em_paralelo.size() + (em_serie.empty() ? 0 : 1),
      [&](std::size_t k) {
        if (!em_serie.empty()) {
          if (k == 0) {
            for (std::size_t j : em_serie) {
              fazer(tarefas[j]);
              feito();
            }
            return;
          }
          --k;
        }
        fazer(tarefas[em_paralelo[k]]);
        feito();
      },
      threads);

  // 4. Tried again alone: the files that found no descriptor free.
  for (tarefa& t : tarefas) {
    const Status* f = falhou(t);
    if (f != nullptr && tentar_de_novo(*f)) {
      t.falha = tarefa::sem_falha;
      fazer(t);
    }
  }

  if (progredir_) progredir_(tarefas.size(), tarefas.size());
  for (const tarefa& t : tarefas) {
    // A name another program took before the run could create it (the
    // exclusive open said so): not the run's file, and an undo within the
    // run leaves it.
    const Status* f = falhou(t);
    if (t.a == acao::criar && f != nullptr && f->erro == erros::ja_existe &&
        f->etapa == Etapa::abrir) {
      transacao_.esquecer_criacao(nomes_[t.i]);
    }
  }
  for (const tarefa& t : tarefas) {
    if (const Status* f = falhou(t)) return falha_ = *f;
  }
  for (const tarefa& t : tarefas) {
    const fatura_depois_do_passe d = depois_do_passe(t, no_passe(t.i));
    fatura& f = faturas_[t.i];
    f.e = estado::existente;
    f.afastado = d.afastado;
    f.medido = d.medido;
    f.tamanho = d.tamanho;
    f.inode = d.inode;
    f.esvaziar = false;
    if (d.criada_sem_registro) criadas_.push_back(t.i);
  }
  escritos_ += tarefas.size();
  ++passagens_;
  for (std::uint32_t i : trabalho_) {
    fatura& f = faturas_[i];
    f.primeiro = f.ultimo = tabela_de_nomes::nenhum;
    f.na_lista = false;
  }
  trabalho_.clear();
  pendentes_.clear();
  return Status::sucesso();
}

}  // namespace crediario
