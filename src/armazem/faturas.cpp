#include "armazem/faturas.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

#include "armazem/diario.hpp"
#include "armazem/nomes.hpp"
#include "armazem/plano_das_faturas.hpp"
#include "platform/saida.hpp"
#include "records/regras.hpp"

namespace crediario {

namespace {

std::uint64_t hash_de(std::string_view s) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

// What the directory tells of a name, in one printable byte.
char byte_da_vista(vista_da_listagem v) {
  return static_cast<char>('A' + (static_cast<unsigned>(v.tipo) << 2U) + (v.gravavel ? 2U : 0U) +
                           (v.propria ? 1U : 0U));
}
vista_da_listagem vista_do_byte(char c) {
  const auto v = static_cast<unsigned>(static_cast<unsigned char>(c) - 'A');
  return {static_cast<tipo_arquivo>(v >> 2U), true, (v & 1U) != 0, (v & 2U) != 0};
}

// Appends `n` bytes to the last piece of `pedacos`, starting a new one
// where they do not fit.
void reservar_no_pedaco(std::vector<std::string>& pedacos, std::size_t n, std::size_t pedaco) {
  if (pedacos.empty() || pedacos.back().size() + n > pedaco) {
    pedacos.emplace_back();
    pedacos.back().reserve(std::max(pedaco, n));
  }
}

}  // namespace

void Faturas::listagem::anexar(std::string_view nome, vista_da_listagem v) {
  if (nome.size() == 15 && nome.substr(11) == ".txt" && digitos(nome.substr(0, 11), 11)) {
    reservar_no_pedaco(cpfs, 7, pedaco);
    std::string& atual = cpfs.back();
    for (std::size_t k = 0; k < 11; k += 2) {
      const auto alto = static_cast<unsigned>(nome[k] - '0');
      const unsigned baixo = k + 1 < 11 ? static_cast<unsigned>(nome[k + 1] - '0') : 0U;
      atual.push_back(static_cast<char>((alto << 4U) | baixo));
    }
    atual.push_back(byte_da_vista(v));
    return;
  }
  reservar_no_pedaco(outros, nome.size() + 2, pedaco);
  std::string& atual = outros.back();
  atual.append(nome);
  atual.push_back(byte_da_vista(v));
  atual.push_back('\0');
}

template <class F>
void Faturas::listagem::em_paralelo(trabalhadores& pool, F&& f) {
  // The tasks: a stretch of names of one piece each, so that a piece's
  // bytes are met by one task at a time.
  struct trecho {
    std::string* pedaco;
    std::size_t de, ate;
    bool cpfs;
  };
  constexpr std::size_t por_tarefa = std::size_t{7} << 13;
  std::vector<trecho> trechos;
  for (std::string& p : cpfs) {
    for (std::size_t de = 0; de < p.size(); de += por_tarefa) {
      trechos.push_back({&p, de, std::min(p.size(), de + por_tarefa), true});
    }
  }
  for (std::string& p : outros) trechos.push_back({&p, 0, p.size(), false});
  pool.para_cada(trechos.size(), [&](std::size_t k) {
    const trecho& t = trechos[k];
    std::string& p = *t.pedaco;
    if (t.cpfs) {
      char nome[16] = {'0', '0', '0', '0', '0', '0', '0', '0',
                       '0', '0', '0', '.', 't', 'x', 't', '\0'};
      for (std::size_t r = t.de; r + 7 <= t.ate; r += 7) {
        for (std::size_t d = 0; d < 11; ++d) {
          const auto b = static_cast<unsigned char>(p[r + d / 2]);
          nome[d] = static_cast<char>('0' + ((d % 2 == 0) ? (b >> 4U) : (b & 0x0FU)));
        }
        f(nome, std::size_t{15}, p[r + 6]);
      }
      return;
    }
    for (std::size_t inicio = 0; inicio < p.size();) {
      const std::size_t fim = p.find('\0', inicio);
      // The name, its view byte, its NUL: for the call the name is made a C
      // string, a NUL standing in the view byte's place meanwhile.
      char vista = p[fim - 1];
      p[fim - 1] = '\0';
      f(static_cast<const char*>(p.data() + inicio), fim - 1 - inicio, vista);
      p[fim - 1] = vista;
      inicio = fim + 1;
    }
  });
}

void Faturas::listagem::testar(Chamadas& c, trabalhadores& pool) {
  em_paralelo(pool, [&](const char* nome, std::size_t, char& byte) {
    vista_da_listagem v = vista_do_byte(byte);
    if (v.tipo != tipo_arquivo::regular || v.propria) return;
    v.gravavel = c.acessar(nome, acesso::escrita).ok();
    byte = byte_da_vista(v);
  });
}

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
  // The directory's names, read beside the load (listar_ao_lado), or now
  // (with the load's creations of an earlier load still going on the side
  // thread: not read, and every file gets a status call).
  if (!listando_) listar_ao_lado();
  if (listando_) {
    pool_.esperar_ao_lado();
    listando_ = false;
  }
  const bool lido = listagem_.lida;
  // Side by side: the names of a directory are distinct, and so are the
  // entries of the table they find.
  listagem_.em_paralelo(pool_, [&](const char* nome, std::size_t n, char& byte) {
    const std::uint32_t i = nomes_.achar(std::string_view(nome, n));
    if (i != tabela_de_nomes::nenhum && i < vistas.size()) vistas[i] = vista_do_byte(byte);
  });
  listagem_ = listagem();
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
      if (vistas[i].gravavel) return;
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
  // creations, or of a listing, outlives it.
  if (criando_) {
    parar_.store(true, std::memory_order_relaxed);
    pool_.esperar_ao_lado();
  }
  if (listando_) pool_.esperar_ao_lado();
}

void Faturas::listar_ao_lado() {
  if (listando_ || criando_) return;
  listando_ = true;
  listagem_ = listagem();
  // The run's own files as they are known now: the side thread reads only
  // this copy.
  std::set<identidade> proprios = proprios_;
  pool_.ao_lado([this, proprios = std::move(proprios)] {
    listagem& l = listagem_;
    const Aberto aberto = c_.abrir(".", abrir::leitura | abrir::diretorio);
    if (!aberto.ok()) return;
    const int dfd = aberto.valor;
    info_arquivo info;
    if (c_.estado(dfd, info).ok()) {
      const std::uint64_t dispositivo = info.dispositivo;
      l.lida = c_.ler_diretorio(dfd, [&](const entrada_diretorio& e) {
                   l.anexar(e.nome, {e.tipo, true,
                                     e.tipo == tipo_arquivo::regular &&
                                         proprios.count({dispositivo, e.inode}) != 0});
                 }).ok();
    }
    (void)c_.fechar(dfd);
    // The write test the load's pass makes of each regular file, made now,
    // beside the load, on the pool (which nothing else uses before the
    // pass, and the pass waits for this job first).
    if (l.lida) l.testar(c_, pool_);
  });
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
// One pass, carried out: the plan's tasks (tarefas_do_passe and the rest of
// plano_das_faturas, which decide and touch nothing) applied through the
// seam, in the steps the journal's order requires.
class Faturas::passe {
 public:
  using acao = acao_do_passe;
  using tarefa = tarefa_do_passe;

  passe(Faturas& f, bool sincronizar) : f_(f), sincronizar_(sincronizar) {
    tarefas_ = tarefas_do_passe(f_.trabalho_, [this](std::uint32_t i) { return no_passe(i); });
  }

  Status executar() {
    if (f_.progredir_) f_.progredir_(0, tarefas_.size());
    if (Status s = medir_e_descrever(); !s.ok()) return s;
    if (Status s = anotar_no_diario(); !s.ok()) return s;
    std::vector<std::size_t> em_serie, em_paralelo;
    ordenar(tarefas_, em_serie, em_paralelo);
    if (Status s = mover_de_lado(em_serie); !s.ok()) return s;
    escrever(em_serie, em_paralelo);
    tentar_de_novo_os_sem_descritor();
    if (f_.progredir_) f_.progredir_(tarefas_.size(), tarefas_.size());
    esquecer_criacoes_tomadas();
    for (const tarefa& t : tarefas_) {
      if (const Status* falha = falhou(t)) return *falha;
    }
    concluir();
    return Status::sucesso();
  }

 private:
  // What the run knows of a file of the work list, for the plan of its task
  // (one may have nothing left to do: a file the load's creations made that
  // was never billed).
  fatura_no_passe no_passe(std::uint32_t i) const {
    const fatura& f = f_.faturas_[i];
    return fatura_no_passe{{f.e == estado::a_criar, f.esvaziar, f.afastado, f.registrada,
                            f.primeiro != tabela_de_nomes::nenhum},
                           f.medido,
                           f.tamanho,
                           f.inode};
  }

  // The tasks' failures, few: kept apart so that a task stays small (a pass
  // may have one per client).
  void falhar(tarefa& t, Status s) {
    std::lock_guard<std::mutex> trava(trava_das_falhas_);
    t.falha = static_cast<std::uint32_t>(falhas_.size());
    falhas_.push_back(std::move(s));
  }
  const Status* falhou(const tarefa& t) const {
    return t.falha == tarefa::sem_falha ? nullptr : &falhas_[t.falha];
  }
  const Status* primeira_falha() const {
    for (const tarefa& t : tarefas_) {
      if (const Status* falha = falhou(t)) return falha;
    }
    return nullptr;
  }

  // 1. What the run has not measured: the length before the run's first
  // change, and, for a move, the bits the new file gets. Then what the pass
  // writes to each file, described for its record (rendered here and again
  // when written: the text is never held for every file at once).
  Status medir_e_descrever() {
    f_.pool_.para_cada(tarefas_.size(), [&](std::size_t k) {
      tarefa& t = tarefas_[k];
      const fatura& f = f_.faturas_[t.i];
      if (a_medir(t, f.medido)) {
        info_arquivo info;
        const std::string& nome = f_.nomes_[t.i];
        if (const Feito e = f_.c_.estado_link(nome.c_str(), info); !e.ok()) {
          falhar(t, e.falha(Etapa::abrir, nome));
          return;
        }
        if (const int erro = f_.erro_de_existente(nome, info, false); erro != 0) {
          falhar(t, Status::falha(Etapa::abrir, erro, nome));
          return;
        }
        medir(t, info);
      }
      std::string texto;
      f_.renderizar(f, texto);
      descrever(t, texto);
    });
    const Status* falha = primeira_falha();
    return falha != nullptr ? *falha : Status::sucesso();
  }

  // 2. The journal, ahead of every change: the records of each task that
  // needs them, made as the batch is written (never all held at once). A
  // move is three (the move, the new file, what it receives); a file the
  // run creates is its creation and what it receives; any other write is
  // what it receives. An empty file that the load creates has none: it may
  // stay after a crash (the next load would create it).
  Status anotar_no_diario() {
    const std::vector<registro_do_passe> registros =
        registros_do_passe(tarefas_, [this](std::uint32_t i) { return f_.faturas_[i].registrada; });
    auto registro = [&](std::size_t j, registro_diario& r) {
      const tarefa& t = tarefas_[registros[j].tarefa];
      const auto texto = [&] {
        std::string bytes;
        f_.renderizar(f_.faturas_[t.i], bytes);
        return bytes;
      };
      r = registro_da_tarefa(t, f_.faturas_[t.i].registrada, registros[j].j, f_.nomes_[t.i], texto);
    };
    return f_.transacao_.anotar(registros.size(), registro);
  }

  // 3a. A move's old bytes go aside first: every move of the pass (they are
  // among the first, serial, task's), then the directory synced once, before
  // any file is created at a name a move freed (a file system that keeps no
  // order between names could otherwise keep the new file and not the move,
  // and lose the old bytes).
  Status mover_de_lado(const std::vector<std::size_t>& em_serie) {
    bool algum_movido = false;
    for (std::size_t k : em_serie) {
      tarefa& t = tarefas_[k];
      if (t.a != acao::mover) continue;
      mover_um(t);
      if (const Status* falha = falhou(t)) return *falha;
      algum_movido = true;
    }
    return algum_movido ? sincronizar_diretorio(f_.c_) : Status::sucesso();
  }
  void mover_um(tarefa& t) {
    const std::string& nome = f_.nomes_[t.i];
    const std::string aside = afastado_de(nome);
    info_arquivo outro;
    if (const Feito e = f_.c_.estado_link(aside.c_str(), outro); e.ok()) {
      falhar(t, Status::falha(Etapa::renomear, erros::ja_existe, aside));
      return;
    } else if (!e.nao_existe()) {
      falhar(t, e.falha(Etapa::renomear, aside));
      return;
    }
    if (const Feito r = f_.c_.renomear(nome.c_str(), aside.c_str()); !r.ok()) {
      falhar(t, r.falha(Etapa::renomear, nome));
      return;
    }
    t.movido = true;
  }

  // 3b. One file's task: opened as the plan says, checked to be the file the
  // run knows, its bytes written (cut back at once when the write fails part
  // way: a full disk), closed, synced when asked.
  void fazer(tarefa& t) {
    const std::string& nome = f_.nomes_[t.i];
    std::string texto;
    f_.renderizar(f_.faturas_[t.i], texto);
    int fd = -1;
    info_arquivo info;
    Status s = abrir_regular(f_.c_, nome, abertura_de(t.a), fd, info);
    if (!s.ok()) {
      falhar(t, std::move(s));
      return;
    }
    if (const int erro = f_.erro_de_existente(nome, info, false); erro != 0) {
      s = Status::falha(Etapa::abrir, erro, nome);
    } else if (const int mudou = erro_ao_abrir(t, info); mudou != 0) {
      s = Status::falha(Etapa::escrever, mudou, nome);
    } else if (t.a == acao::mover) {
      if (const Feito m = f_.c_.mudar_permissoes(fd, t.bits); !m.ok()) {
        s = m.falha(Etapa::abrir, nome);
      }
    } else if (t.a == acao::cortar) {
      if (const Feito r = f_.c_.truncar(fd, 0); !r.ok()) s = r.falha(Etapa::escrever, nome);
    }
    if (s.ok()) {
      s = escrever_tudo(f_.c_, fd, texto).sobre(nome);
      // The file then ends where the run's bytes begin or end, as the
      // journal's record tells them.
      if (!s.ok()) (void)f_.c_.truncar(fd, t.a == acao::anexar ? t.esperado : 0);
    }
    s = terminar_escrita(f_.c_, fd, std::move(s), nome, sincronizar_);
    if (s.ok()) {
      escrita_feita(t, info, texto.size());
    } else {
      falhar(t, std::move(s));
    }
  }

  // 3c. The writes, on the pool: the serial task (creations and moves, in
  // order) as one, the others side by side. Each thread holds one
  // descriptor at a time: as many threads as there are descriptors to
  // spare. The progress is told by the thread that finished a file, when no
  // other is telling it.
  void escrever(const std::vector<std::size_t>& em_serie,
                const std::vector<std::size_t>& em_paralelo) {
    const std::size_t livres = f_.c_.descritores_livres();
    const unsigned threads =
        livres < 4 ? 1u : static_cast<unsigned>(std::min<std::size_t>(livres - 2, 256));
    std::atomic<std::size_t> escritos{0};
    std::mutex trava_do_progresso;
    auto feito = [&] {
      const std::size_t n = escritos.fetch_add(1) + 1;
      if (f_.progredir_ && trava_do_progresso.try_lock()) {
        f_.progredir_(n, tarefas_.size());
        trava_do_progresso.unlock();
      }
    };
    f_.pool_.para_cada(
        em_paralelo.size() + (em_serie.empty() ? 0 : 1),
        [&](std::size_t k) {
          if (!em_serie.empty()) {
            if (k == 0) {
              for (std::size_t j : em_serie) {
                fazer(tarefas_[j]);
                feito();
              }
              return;
            }
            --k;
          }
          fazer(tarefas_[em_paralelo[k]]);
          feito();
        },
        threads);
  }

  // 4. Tried again alone: the files that found no descriptor free.
  void tentar_de_novo_os_sem_descritor() {
    for (tarefa& t : tarefas_) {
      const Status* falha = falhou(t);
      if (falha != nullptr && tentar_de_novo(*falha)) {
        t.falha = tarefa::sem_falha;
        fazer(t);
      }
    }
  }

  // A name another program took before the run could create it (the
  // exclusive open said so): not the run's file, and an undo within the run
  // leaves it.
  void esquecer_criacoes_tomadas() {
    for (const tarefa& t : tarefas_) {
      const Status* falha = falhou(t);
      if (t.a == acao::criar && falha != nullptr && falha->erro == erros::ja_existe &&
          falha->etapa == Etapa::abrir) {
        f_.transacao_.esquecer_criacao(f_.nomes_[t.i]);
      }
    }
  }

  // What the run knows of each file after the pass, and the work list and
  // the kept invoices emptied.
  void concluir() {
    for (const tarefa& t : tarefas_) {
      const fatura_depois_do_passe d = depois_do_passe(t, no_passe(t.i));
      fatura& f = f_.faturas_[t.i];
      f.e = estado::existente;
      f.afastado = d.afastado;
      f.medido = d.medido;
      f.tamanho = d.tamanho;
      f.inode = d.inode;
      f.esvaziar = false;
      if (d.criada_sem_registro) f_.criadas_.push_back(t.i);
    }
    f_.escritos_ += tarefas_.size();
    ++f_.passagens_;
    for (std::uint32_t i : f_.trabalho_) {
      fatura& f = f_.faturas_[i];
      f.primeiro = f.ultimo = tabela_de_nomes::nenhum;
      f.na_lista = false;
    }
    f_.trabalho_.clear();
    f_.pendentes_.clear();
  }

  Faturas& f_;
  const bool sincronizar_;
  std::vector<tarefa> tarefas_;
  std::vector<Status> falhas_;
  std::mutex trava_das_falhas_;
};

Status Faturas::descarregar(bool sincronizar) {
  concluir_criacoes(false);
  if (!falha_.ok()) return falha_;
  if (trabalho_.empty()) return Status::sucesso();
  passe p(*this, sincronizar);
  if (Status s = p.executar(); !s.ok()) return falha_ = std::move(s);
  return Status::sucesso();
}

}  // namespace crediario
