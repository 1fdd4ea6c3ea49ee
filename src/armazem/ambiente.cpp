#include "armazem/ambiente.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <thread>

#include "armazem/digesto.hpp"
#include "armazem/nomes.hpp"
#include "platform/motivo.hpp"
#include "records/arquivos.hpp"

namespace crediario {

namespace {

// The result log, appended to. Its first bytes are journaled (a P record)
// before they are written: they are what tells the log the run appended to
// from a file someone else put at its name, wherever the directory is found.
class AnexoArquivo : public Anexo {
 public:
  AnexoArquivo(Chamadas& c, Transacao& t, int fd, std::string nome, std::int64_t inicio)
      : c_(c), transacao_(t), fd_(fd), nome_(std::move(nome)), inicio_(inicio) {}
  ~AnexoArquivo() override {
    if (fd_ >= 0) (void)c_.fechar(fd_);
  }
  Status escrever(std::string_view bytes) override {
    if (fd_ < 0) return Status::falha(Etapa::escrever, erros::descritor_invalido, nome_);
    if (bytes.empty()) return Status::sucesso();
    if (primeiro_) {
      // A page boundary for every 4096 bytes of this write: a crash that
      // cuts it short cuts it at one.
      const conteudo_escrito c = descrever_escrita(
          inicio_, bytes, bytes.size() / static_cast<std::size_t>(conteudo_escrito::pagina) + 1);
      if (Status j = transacao_.anotar(
              {{registro_diario::tipo::primeiros, inicio_, nome_, texto_do_conteudo(c)}});
          !j.ok()) {
        return j;
      }
      primeiro_ = false;
    }
    Status s = escrever_tudo(c_, fd_, bytes).sobre(nome_);
    // A write that failed part way is cut back: the log ends where the
    // run's bytes before it end.
    if (!s.ok()) (void)c_.truncar(fd_, inicio_ + escrito_);
    if (s.ok()) escrito_ += static_cast<std::int64_t>(bytes.size());
    return s;
  }
  // The log's bytes are synced before it is closed: the commit needs them
  // on disk.
  Status fechar() override {
    const int fd = fd_;
    fd_ = -1;
    return terminar_escrita(c_, fd, Status::sucesso(), nome_);
  }

 private:
  Chamadas& c_;
  Transacao& transacao_;
  int fd_;
  std::string nome_;
  std::int64_t inicio_;
  std::int64_t escrito_ = 0;  // by this run
  bool primeiro_ = true;
};

// What stands at an output's name.
enum class destino_da_saida { novo, regular, dispositivo };

// Looks at an output's name before the run (see Ambiente::abrir_resumo): a
// device or a FIFO is opened for writing here, its descriptor in `fd`.
Status olhar_saida(Chamadas& c, const std::string& nome, destino_da_saida& destino, int& fd) {
  fd = -1;
  info_arquivo info;
  const Feito visto = c.estado_link(nome.c_str(), info);
  if (!visto.ok() || info.tipo == tipo_arquivo::regular) {
    if (info.tipo != tipo_arquivo::regular && !visto.nao_existe()) {
      return visto.falha(Etapa::abrir, nome);
    }
    destino =
        info.tipo == tipo_arquivo::regular ? destino_da_saida::regular : destino_da_saida::novo;
    // A new file, or a temporary renamed onto the old one: the directory
    // takes them.
    const std::string pai = diretorio_de(nome);
    info_arquivo do_pai;
    if (const Feito e = c.estado_caminho(pai.c_str(), do_pai); !e.ok()) {
      return e.falha(Etapa::abrir, nome);
    }
    if (do_pai.tipo != tipo_arquivo::diretorio) {
      return Status::falha(Etapa::abrir, erros::nao_e_diretorio, nome);
    }
    if (const Feito a = c.acessar(pai.c_str(), acesso::escrita | acesso::busca); !a.ok()) {
      return a.falha(Etapa::abrir, nome);
    }
    return Status::sucesso();
  }
  if (info.tipo == tipo_arquivo::diretorio) {
    return Status::falha(Etapa::abrir, erros::diretorio, nome);
  }
  if (info.tipo == tipo_arquivo::link) {
    // Followed only to a device or a FIFO: a link is never replaced by a
    // file, nor a file written through a link.
    info_arquivo alvo;
    if (!c.estado_caminho(nome.c_str(), alvo).ok() || alvo.tipo == tipo_arquivo::regular) {
      return Status::falha(Etapa::abrir, erros::link, nome);
    }
    if (alvo.tipo == tipo_arquivo::diretorio) {
      return Status::falha(Etapa::abrir, erros::diretorio, nome);
    }
  }
  // A device, a FIFO or a socket: written into, as a redirection would. The
  // open never waits, so a FIFO without a reader fails here (ENXIO), as
  // does a socket.
  destino = destino_da_saida::dispositivo;
  const Aberto aberto = c.abrir(nome.c_str(), abrir::escrita);
  if (!aberto.ok()) return aberto.falha(Etapa::abrir, nome);
  fd = aberto.valor;
  if (!c.estado(fd, info).ok() || info.tipo == tipo_arquivo::regular ||
      info.tipo == tipo_arquivo::diretorio) {
    // Changed under the look: refused rather than guessed.
    (void)c.fechar(fd);
    fd = -1;
    return Status::falha(Etapa::abrir, erros::mudou, nome);
  }
  return Status::sucesso();
}

// The start of every page the report writes: a temporary that holds it (or
// nothing) is one the program left.
constexpr std::string_view inicio_da_pagina = "<!doctype html>";

// Whether `temporario` is a report's temporary that an earlier run left: a
// regular file of one link (never a link, never a hard link to another
// file) holding nothing or the start of a page.
bool e_temporario_proprio(Chamadas& c, const std::string& temporario) {
  info_arquivo info;
  if (!c.estado_link(temporario.c_str(), info).ok() || info.tipo != tipo_arquivo::regular ||
      info.links != 1) {
    return false;
  }
  const Aberto aberto = c.abrir(temporario.c_str(), abrir::leitura | abrir::sem_link);
  if (!aberto.ok()) return false;
  const int fd = aberto.valor;
  std::string inicio(inicio_da_pagina.size(), '\0');
  std::size_t lido = 0;
  while (lido < inicio.size()) {
    const Movidos n = c.ler(fd, inicio.data() + lido, inicio.size() - lido);
    if (n.interrompida()) continue;
    if (!n.ok() || n.valor == 0) break;
    lido += static_cast<std::size_t>(n.valor);
  }
  (void)c.fechar(fd);
  inicio.resize(lido);
  return info.tamanho == 0 || (lido == inicio_da_pagina.size() && inicio == inicio_da_pagina);
}

}  // namespace

Ambiente::Ambiente(Chamadas& chamadas, Processo& processo, unsigned threads)
    : c_(chamadas),
      processo_(processo),
      limite_leitura_(limite_leitura_maximo),
      trabalhadores_(threads,
                     [this](const std::string& motivo) {
                       diagnostico("crediario: nao foi possivel criar todas as threads (" + motivo +
                                   "): o trabalho segue nas que ha\n");
                     }),
      transacao_(chamadas),
      faturas_(chamadas, trabalhadores_, transacao_, proprios_),
      inicio_(processo.monotonico()) {
  if (const std::uint64_t fisica = c_.memoria_fisica(); fisica != 0) {
    limite_leitura_ = std::min(limite_leitura_, fisica / 4);
  }
  // Beyond the address space nothing can be held whole (a 32-bit build).
  limite_leitura_ =
      std::min<std::uint64_t>(limite_leitura_, std::numeric_limits<std::size_t>::max() / 2);
}

Ambiente::~Ambiente() {
  processo_.descarregar_console();
  if (fd_resumo_ >= 0) (void)c_.fechar(fd_resumo_);
  if (fd_relatorio_ >= 0) (void)c_.fechar(fd_relatorio_);
}

Status Ambiente::caminho_absoluto(const std::string& caminho, std::string& absoluto) {
  if (!caminho.empty() && caminho[0] == '/') {
    absoluto = caminho;
    return Status::sucesso();
  }
  std::string atual;
  if (const Feito d = c_.diretorio_atual(atual); !d.ok()) return d.falha(Etapa::abrir, ".");
  absoluto = atual;
  if (absoluto.empty() || absoluto.back() != '/') absoluto += '/';
  absoluto += caminho;
  return Status::sucesso();
}

std::string Ambiente::diretorio_de_trabalho() {
  std::string atual;
  return c_.diretorio_atual(atual).ok() ? atual : std::string(".");
}

bool Ambiente::e_da_execucao(const std::string& absoluto) {
  std::vector<std::string> nomes = {nome_diario, nome_diario_confirmado};
  for (const char* nome : arquivos_da_execucao) {
    nomes.emplace_back(nome);
    nomes.push_back(temporario_de(nome));
  }
  // (The masters and the log are among the run's names.)
  auto e_nome_da_execucao = [&nomes](std::string_view nome) {
    if (nome_de_fatura(nome)) return true;
    const bool afastado = nome.size() > sufixo_afastado.size() && nome.ends_with(sufixo_afastado);
    return afastado || std::find(nomes.begin(), nomes.end(), nome) != nomes.end();
  };
  info_arquivo alvo;
  if (c_.estado_caminho(absoluto.c_str(), alvo).ok() && alvo.tipo != tipo_arquivo::diretorio) {
    for (const std::string& nome : nomes) {
      info_arquivo info;
      if (c_.estado_caminho(nome.c_str(), info).ok() &&
          identidade_de(info) == identidade_de(alvo)) {
        return true;
      }
    }
    // Every file of the run has one of the run's names in the working
    // directory, or a link of such a name leads to it: a regular file that
    // is one of them (a hard link to a statement file, a master's target) is
    // found by its identity. The entry's inode spares a status call but for
    // links and the entries whose type the file system does not tell.
    info_arquivo trabalho;
    const int dfd = alvo.tipo == tipo_arquivo::regular && c_.estado_caminho(".", trabalho).ok()
                        ? c_.abrir(".", abrir::leitura | abrir::diretorio).valor
                        : -1;
    bool achou = false;
    if (dfd >= 0) {
      (void)c_.ler_diretorio(dfd, [&](const entrada_diretorio& e) {
        if (achou) return;
        const bool talvez = e.tipo == tipo_arquivo::link || e.tipo == tipo_arquivo::desconhecido ||
                            (e.inode == alvo.inode && trabalho.dispositivo == alvo.dispositivo);
        if (!talvez || !e_nome_da_execucao(e.nome)) return;
        const std::string nome(e.nome);
        info_arquivo info;
        achou = c_.estado_caminho(nome.c_str(), info).ok() &&
                identidade_de(info) == identidade_de(alvo);
      });
      (void)c_.fechar(dfd);
    }
    if (achou) return true;
  }
  // A name in the working directory itself: the run's, or one it may make.
  const std::string pai = diretorio_de(absoluto);
  const std::string nome = absoluto.substr(absoluto.rfind('/') + 1);
  info_arquivo do_pai, trabalho;
  if (!c_.estado_caminho(pai.c_str(), do_pai).ok() || !c_.estado_caminho(".", trabalho).ok() ||
      identidade_de(do_pai) != identidade_de(trabalho)) {
    return false;
  }
  return e_nome_da_execucao(nome);
}

bool Ambiente::e_a_saida_padrao(const std::string& absoluto) {
  info_arquivo saida, alvo;
  return !processo_.console_e_terminal() && c_.estado(1, saida).ok() &&
         c_.estado_caminho(absoluto.c_str(), alvo).ok() &&
         identidade_de(saida) == identidade_de(alvo);
}

bool Ambiente::mesmo_arquivo(const std::string& a, const std::string& b) {
  if (a == b) return true;
  info_arquivo ia, ib;
  if (c_.estado_caminho(a.c_str(), ia).ok() && c_.estado_caminho(b.c_str(), ib).ok()) {
    return identidade_de(ia) == identidade_de(ib);
  }
  // A name still to be made: the same name in the same directory, however
  // its path is spelled.
  const std::string nome_a = a.substr(a.rfind('/') + 1);
  const std::string pai_a = diretorio_de(a), pai_b = diretorio_de(b);
  return nome_a == b.substr(b.rfind('/') + 1) && c_.estado_caminho(pai_a.c_str(), ia).ok() &&
         c_.estado_caminho(pai_b.c_str(), ib).ok() && identidade_de(ia) == identidade_de(ib);
}

Status Ambiente::abrir_resumo(const std::string& absoluto) {
  caminho_resumo_ = absoluto;
  destino_da_saida destino = destino_da_saida::novo;
  int fd = -1;
  if (Status s = olhar_saida(c_, absoluto, destino, fd); !s.ok()) return s;
  if (destino == destino_da_saida::dispositivo) {
    fd_resumo_ = fd;
    return Status::sucesso();
  }
  const Aberto aberto =
      c_.abrir(absoluto.c_str(), abrir::escrita | abrir::criar | abrir::sem_link, 0666);
  if (!aberto.ok()) return aberto.falha(Etapa::abrir, absoluto);
  fd = aberto.valor;
  info_arquivo info;
  // What the look found, still: a regular file (what another program put
  // at the name meanwhile is refused).
  if (const Feito e = c_.estado(fd, info); !e.ok() || info.tipo != tipo_arquivo::regular) {
    Status s = info.tipo == tipo_arquivo::regular
                   ? e.falha(Etapa::abrir, absoluto)
                   : Status::falha(Etapa::abrir, erros::mudou, absoluto);
    (void)c_.fechar(fd);
    return s;
  }
  if (const Feito t = c_.truncar(fd, 0); !t.ok()) {
    Status s = t.falha(Etapa::escrever, absoluto);
    (void)c_.fechar(fd);
    return s;
  }
  // A statement file that is the summary's is refused like any of the
  // run's own files.
  lembrar(info);
  fd_resumo_ = fd;
  return Status::sucesso();
}

Status Ambiente::preparar_relatorio(const std::string& absoluto) {
  destino_da_saida destino = destino_da_saida::novo;
  if (Status s = olhar_saida(c_, absoluto, destino, fd_relatorio_); !s.ok()) return s;
  if (destino == destino_da_saida::dispositivo) return Status::sucesso();
  const std::string temporario = temporario_de(absoluto);
  info_arquivo info;
  if (c_.estado_link(temporario.c_str(), info).ok() && !e_temporario_proprio(c_, temporario)) {
    return Status::falha(Etapa::abrir, erros::ja_existe, temporario);
  }
  return Status::sucesso();
}

Status Ambiente::escrever_relatorio(const std::string& absoluto, std::string_view pagina) {
  if (fd_relatorio_ >= 0) {
    const int fd = fd_relatorio_;
    fd_relatorio_ = -1;
    // A device or a FIFO: nothing to sync.
    return terminar_escrita(c_, fd, escrever_tudo(c_, fd, pagina, true).sobre(absoluto), absoluto,
                            false);
  }
  const std::string temporario = temporario_de(absoluto);
  info_arquivo info;
  if (c_.estado_link(temporario.c_str(), info).ok()) {
    // Removed only when it is the program's own, and by its name (an
    // unlink never acts through a link).
    if (!e_temporario_proprio(c_, temporario))
      return Status::falha(Etapa::abrir, erros::ja_existe, temporario);
    if (const Feito r = c_.remover(temporario.c_str()); !r.ok() && !r.nao_existe()) {
      return r.falha(Etapa::abrir, temporario);
    }
  }
  const Aberto aberto = c_.abrir(
      temporario.c_str(), abrir::escrita | abrir::criar | abrir::exclusivo | abrir::sem_link, 0666);
  if (!aberto.ok()) return aberto.falha(Etapa::abrir, temporario);
  const int fd = aberto.valor;
  Status s = terminar_escrita(c_, fd, escrever_tudo(c_, fd, pagina).sobre(temporario), temporario);
  // What the rename replaces is a regular file, or nothing: a device, a
  // FIFO, a directory or a link put there during the run stays.
  if (s.ok() && c_.estado_link(absoluto.c_str(), info).ok() && info.tipo != tipo_arquivo::regular) {
    s = Status::falha(Etapa::renomear, erros::mudou, absoluto);
  }
  if (s.ok()) {
    if (const Feito r = c_.renomear(temporario.c_str(), absoluto.c_str()); !r.ok()) {
      s = r.falha(Etapa::renomear, absoluto);
    }
  }
  if (!s.ok()) (void)c_.remover(temporario.c_str());
  return s;
}

std::string Ambiente::motivo(const Status& s) {
  if (s.erro != erros::ja_existe || s.etapa != Etapa::abrir || s.arquivo.empty()) {
    return motivo_do_erro(s.erro, s.etapa);
  }
  // A name that was free when the run looked, or a temporary that is not
  // the program's: what stands there now.
  info_arquivo info;
  if (!c_.estado_link(s.arquivo.c_str(), info).ok()) {
    return "o nome foi tomado por outro programa durante a execucao";
  }
  switch (info.tipo) {
    case tipo_arquivo::regular:
      return info.links > 1
                 ? "um arquivo comum, posto ali por outro programa, ocupa o nome (com outros links)"
                 : "um arquivo comum, posto ali por outro programa, ocupa o nome";
    case tipo_arquivo::diretorio:
      return "um diretorio ocupa o nome";
    case tipo_arquivo::link: {
      info_arquivo alvo;
      return c_.estado_caminho(s.arquivo.c_str(), alvo).ok()
                 ? "um link simbolico ocupa o nome"
                 : "um link simbolico quebrado ocupa o nome";
    }
    default:
      return "um dispositivo, um FIFO ou um socket ocupa o nome";
  }
}

void Ambiente::resumo(std::string_view texto) {
  if (fd_resumo_ < 0) {
    diagnostico(texto);
    return;
  }
  // (A FIFO's reader may be slower than the write: it waits.)
  if (Status s = escrever_tudo(c_, fd_resumo_, texto, true); !s.ok()) {
    diagnostico("crediario: o resumo nao pode ser escrito em " + caminho_resumo_ + ": " +
                motivo_do_erro(s.erro, s.etapa) + "\n");
  }
}

Status Ambiente::travar() {
  Status s = transacao_.travar();
  if (s.ok()) processo_.atender_sinais();
  return s;
}

Status Ambiente::entrar(const std::string& diretorio) {
  if (const Feito m = c_.mudar_diretorio(diretorio.c_str()); !m.ok()) {
    return m.falha(Etapa::abrir, diretorio);
  }
  return Status::sucesso();
}

Status Ambiente::iniciar_transacao() {
  Status s = transacao_.iniciar(mestres_lidos_);
  if (!s.ok()) return s;
  info_arquivo info;
  if (c_.estado_link(nome_diario, info).ok()) lembrar(info);
  return s;
}

Status Ambiente::confirmar(bool& confirmado) {
  confirmado = false;
  // Every byte written (the invoices, the result log, the entries of the
  // files created or moved) must be on disk before the commit: after it
  // nothing is undone. The result log was synced when it was closed, the
  // saves' temporaries (and their directories) when they were written.
  // A run that writes few statement files syncs each one, so that it never
  // waits for what other programs wrote to the same file system; a run that
  // writes many syncs the file system once, which costs less than a sync
  // per file from a few hundred files on (measured on ext4: 0.25 ms a file
  // on eight threads, against one syncfs of 0.01 s, and 0.3 s beside 2 GB of
  // another program's dirty data).
  const bool por_arquivo =
      faturas_.passagens() == 0 && faturas_.a_escrever() <= maximo_sincronizado_por_arquivo;
  // The commit's own progress: the load's creations waited for, the
  // statement files written of how many, the sync, the journal.
  if (faturas_.criando()) progresso("confirmando: criando os extratos que faltavam");
  faturas_.ao_progredir([this](std::size_t escritos, std::size_t total) {
    progresso("confirmando: extratos", escritos, total);
  });
  Status pass = faturas_.descarregar(por_arquivo);
  faturas_.ao_progredir({});
  if (!pass.ok()) return pass;
  progresso("confirmando: sincronizando o disco");
  if (por_arquivo) {
    if (Status s = sincronizar_diretorio(c_); !s.ok()) return s;
  } else {
    const Aberto dfd = c_.abrir(".", abrir::leitura | abrir::diretorio);
    if (!dfd.ok()) return dfd.falha(Etapa::sincronizar, ".");
    const Feito sincronizado = c_.sincronizar_sistema(dfd.valor);
    Status s = sincronizado.ok() ? Status::sucesso() : sincronizado.falha(Etapa::sincronizar, ".");
    (void)c_.fechar(dfd.valor);
    if (!s.ok()) return s;
  }
  progresso("confirmando: o diario");
  return transacao_.confirmar(depois_, confirmado);
}

Status Ambiente::desfazer() {
  progresso("desfazendo a execucao");
  // A run that is undone need not wait for the load's creations.
  faturas_.concluir_criacoes(true);
  if (Status s = transacao_.desfazer(); !s.ok()) {
    if (const contradicao& c = transacao_.contra(); !c.arquivo.empty()) {
      diagnostico("crediario: " + prefixo_ + c.arquivo +
                  ": nao e o arquivo que a execucao fez (o diario diz " + c.esperado + "; ha " +
                  c.encontrado + "): a execucao nao se desfaz sobre ele\n");
    }
    return s;
  }
  // Then the empty statement files it made, so that nothing stays.
  Status primeira = Status::sucesso();
  if (const std::size_t ficaram = faturas_.remover_criadas(primeira); ficaram > 0) {
    diagnostico("crediario: " + std::to_string(ficaram) +
                (ficaram == 1 ? " arquivo de fatura vazio que a execucao criou ficou"
                              : " arquivos de fatura vazios que a execucao criou ficaram") +
                " (" + motivo_do_erro(primeira.erro, primeira.etapa) + ")\n");
  }
  return Status::sucesso();
}

// The content goes into one allocation of the size fstat gave (one byte more,
// to see the end in the same read); a file that grows while it is read gets
// more room, up to the limit.
Status Ambiente::ler_inteiro(int fd, const info_arquivo& info, std::string& conteudo) {
  const std::uint64_t limite = limite_leitura_;
  if (info.tamanho < 0 || static_cast<std::uint64_t>(info.tamanho) > limite) {
    return Status::falha(Etapa::ler, erros::grande_demais);
  }
  try {
    conteudo.clear();
    const std::uint64_t inicial =
        info.tamanho > 0 ? static_cast<std::uint64_t>(info.tamanho) + 1 : 4096;
    conteudo.resize(static_cast<std::size_t>(std::min(inicial, limite + 1)));
    std::size_t lido = 0;
    for (;;) {
      if (lido == conteudo.size()) {
        if (lido > limite) {
          conteudo = std::string();
          return Status::falha(Etapa::ler, erros::grande_demais);
        }
        conteudo.resize(static_cast<std::size_t>(std::min<std::uint64_t>(lido * 2, limite + 1)));
      }
      const Movidos n = c_.ler(fd, conteudo.data() + lido, conteudo.size() - lido);
      if (n.interrompida()) continue;
      if (!n.ok()) return n.falha(Etapa::ler);
      if (n.valor == 0) break;
      lido += static_cast<std::size_t>(n.valor);
    }
    conteudo.resize(lido);
  } catch (const std::bad_alloc&) {
    conteudo = std::string();
    return Status::falha(Etapa::ler, erros::sem_memoria);
  }
  return Status::sucesso();
}

Status Ambiente::ler_arquivo(const std::string& nome, std::string& conteudo) {
  int fd = -1;
  info_arquivo info;
  if (Status s = abrir_regular(c_, nome, abrir::leitura, fd, info); !s.ok()) return s;
  lembrar(info);
  Status s = ler_inteiro(fd, info, conteudo).sobre(nome);
  (void)c_.fechar(fd);  // read-only: nothing can be lost at close
  if (s.ok() && nome_de_mestre(nome)) {
    // The master as the run read it, its last read if read twice: its
    // bytes' digest, which a copy of the directory keeps.
    registro_diario r{registro_diario::tipo::antes, static_cast<std::int64_t>(conteudo.size()),
                      nome, hexa16(digesto_de(conteudo))};
    auto antes = std::find_if(mestres_lidos_.begin(), mestres_lidos_.end(),
                              [&](const registro_diario& m) { return m.nome == nome; });
    if (antes != mestres_lidos_.end()) {
      *antes = std::move(r);
    } else {
      mestres_lidos_.push_back(std::move(r));
    }
  }
  return s;
}

Status Ambiente::ler_em_pedacos(const std::string& nome, std::int64_t ate,
                                const std::function<void(std::string_view)>& ler) {
  int fd = -1;
  info_arquivo info;
  if (Status s = abrir_regular(c_, nome, abrir::leitura | abrir::sem_link, fd, info); !s.ok()) {
    return s;
  }
  std::string pedaco(pedaco_de_leitura, '\0');
  std::uint64_t falta = ate < 0 ? UINT64_MAX : static_cast<std::uint64_t>(ate);
  Status s = Status::sucesso();
  while (falta > 0) {
    const std::size_t quer =
        static_cast<std::size_t>(std::min<std::uint64_t>(falta, pedaco.size()));
    const Movidos n = c_.ler(fd, pedaco.data(), quer);
    if (n.interrompida()) continue;
    if (!n.ok()) {
      s = n.falha(Etapa::ler, nome);
      break;
    }
    if (n.valor == 0) break;
    falta -= static_cast<std::uint64_t>(n.valor);
    ler(std::string_view(pedaco.data(), static_cast<std::size_t>(n.valor)));
  }
  (void)c_.fechar(fd);  // read-only: nothing can be lost at close
  return s;
}

Status Ambiente::testar_leitura(const std::string& nome) {
  int fd = -1;
  info_arquivo info;
  if (Status s = abrir_regular(c_, nome, abrir::leitura, fd, info); !s.ok()) return s;
  lembrar(info);
  (void)c_.fechar(fd);
  return Status::sucesso();
}

Status Ambiente::abrir_anexo(const std::string& nome, std::unique_ptr<Anexo>& anexo) {
  int fd = -1;
  info_arquivo info;
  Status s = abrir_regular(c_, nome, abrir::escrita | abrir::anexar | abrir::sem_link, fd, info);
  if (s.ok()) {
    // Everything the run appends is cut off again on undo.
    if (Status j = transacao_.anotar({{registro_diario::tipo::saida, info.tamanho, nome, {}}});
        !j.ok()) {
      (void)c_.fechar(fd);
      return j;
    }
  } else if (s.erro == erros::nao_existe) {
    if (Status j = transacao_.anotar({{registro_diario::tipo::criado, 0, nome, {}}}); !j.ok()) {
      return j;
    }
    s = abrir_regular(
        c_, nome,
        abrir::escrita | abrir::anexar | abrir::criar | abrir::exclusivo | abrir::sem_link, fd,
        info);
    if (s.erro == erros::ja_existe) transacao_.esquecer_criacao(nome);
  }
  if (!s.ok()) return s;
  lembrar(info);
  anexo = std::make_unique<AnexoArquivo>(c_, transacao_, fd, nome, info.tamanho);
  return Status::sucesso();
}

Status Ambiente::verificar_anexo(const std::string& nome) {
  info_arquivo info;
  if (const Feito e = c_.estado_link(nome.c_str(), info); !e.ok()) {
    if (!e.nao_existe()) return e.falha(Etapa::abrir, nome);
    // Missing: abrir_anexo creates it.
    if (const Feito a = c_.acessar(".", acesso::escrita | acesso::busca); !a.ok()) {
      return a.falha(Etapa::abrir, nome);
    }
    return Status::sucesso();
  }
  // Only a regular file, never through a link; tested without opening it
  // (an open for writing is an event a watcher of the file sees). It is one
  // of the run's files from here on, as abrir_anexo would make it.
  if (info.tipo != tipo_arquivo::regular) return nao_e_regular(info.tipo, nome);
  if (const Feito a = c_.acessar(nome.c_str(), acesso::escrita); !a.ok()) {
    return a.falha(Etapa::abrir, nome);
  }
  lembrar(info);
  return Status::sucesso();
}

Status Ambiente::iniciar_gravacao(const std::string& nome, std::unique_ptr<Gravacao>& gravacao) {
  return crediario::iniciar_gravacao(c_, transacao_, proprios_, depois_, nome, gravacao);
}

Status Ambiente::gravar_mestre(const std::string& nome,
                               std::unique_ptr<escrita_de_mestre>& escrita) {
  std::unique_ptr<Gravacao> g;
  Status s = iniciar_gravacao(nome, g);
  escrita = std::move(g);
  return s;
}

Status Ambiente::anexar_fatura(std::uint32_t fatura, std::uint32_t modelo, float valor) {
  Status s = faturas_.anexar(fatura, modelo, valor);
  // A failure of an early write is kept by the statement files; the run
  // sees it at the end of the day.
  if (s.ok() && faturas_.acima_do_orcamento()) (void)faturas_.descarregar();
  return s;
}

void Ambiente::relatar(const Status& s) {
  if (s.ok()) return;
  std::string linha = "crediario: ";
  if (!s.arquivo.empty()) {
    if (s.arquivo == ".") {
      // The working directory itself.
      linha += prefixo_.empty() ? std::string(".") : prefixo_.substr(0, prefixo_.size() - 1);
    } else {
      if (s.arquivo[0] != '/') linha += prefixo_;
      linha += s.arquivo;
    }
    linha += ": ";
  }
  linha += motivo(s);
  linha += '\n';
  diagnostico(linha);
}

// The files are the run's real output: a console that fails (the reader of a
// pipe gone, SIGPIPE being ignored; a full disk) loses its text, every later
// write is still tried, and the run goes on to its usual end and status.
void Ambiente::conferir_console(const Feito& escrita) {
  if (escrita.ok() || console_falhou_) return;
  console_falhou_ = true;
  processo_.escrever_erro(std::string("crediario: o console nao pode ser escrito (") +
                          motivo_do_erro(escrita.erro, Etapa::escrever) +
                          "): o texto do console se perde; a execucao segue e grava seus "
                          "arquivos\n");
}

void Ambiente::console(std::string_view bytes) {
  if (bytes.empty()) return;
  if (!progresso_na_tela_ || !processo_.console_e_terminal()) {
    conferir_console(processo_.escrever_console(bytes));
    return;
  }
  // The console is a terminal too, most likely the same one: its text goes
  // above the progress line, which is drawn again below it.
  apagar_progresso();
  const Feito escrita = processo_.escrever_console(bytes);
  processo_.descarregar_console();
  conferir_console(escrita);
  desenhar_progresso();
}

void Ambiente::diagnostico(std::string_view bytes) {
  // The console's pending text goes first, so that both streams read in order
  // on a terminal that shows them together; a progress line stays below.
  processo_.descarregar_console();
  const bool havia_progresso = progresso_na_tela_;
  apagar_progresso();
  processo_.escrever_erro(bytes);
  if (havia_progresso) desenhar_progresso();
}

void Ambiente::apagar_progresso() {
  if (!progresso_na_tela_) return;
  processo_.escrever_erro("\r\033[K");
  progresso_na_tela_ = false;
}

void Ambiente::desenhar_progresso() {
  std::string linha = "\rcrediario: ";
  linha += texto_progresso_;
  linha += "\033[K";
  processo_.escrever_erro(linha);
  progresso_na_tela_ = true;
}

void Ambiente::progresso(std::string_view fase, std::size_t feito, std::size_t total) {
  if (!processo_.erro_e_terminal()) return;
  if (fase.empty()) {
    apagar_progresso();
    texto_progresso_.clear();
    fase_progresso_.clear();
    ultimo_progresso_ = -1;
    return;
  }
  // A new phase, and the last step of one, are drawn at once; the steps
  // between at most five times a second.
  const double agora = processo_.monotonico();
  const bool outra_fase = fase != fase_progresso_;
  const bool ultimo = total != 0 && feito >= total;
  if (!outra_fase && !ultimo && ultimo_progresso_ >= 0 && agora - ultimo_progresso_ < 0.2) return;
  std::string texto(fase);
  if (total != 0) {
    texto += ' ' + std::to_string(feito) + " de " + std::to_string(total) + " (" +
             std::to_string(std::min(feito, total) * 100 / total) + "%)";
  }
  const auto segundos = static_cast<long long>(std::max(0.0, agora - inicio_));
  char tempo[32];
  if (segundos >= 3600) {
    std::snprintf(tempo, sizeof tempo, ", %lld:%02lld:%02lld", segundos / 3600, segundos / 60 % 60,
                  segundos % 60);
  } else {
    std::snprintf(tempo, sizeof tempo, ", %lld:%02lld", segundos / 60, segundos % 60);
  }
  texto += tempo;
  // The same frame again: nothing new to see.
  if (progresso_na_tela_ && texto == texto_progresso_) return;
  ultimo_progresso_ = agora;
  if (outra_fase) fase_progresso_.assign(fase);
  texto_progresso_ = std::move(texto);
  processo_.descarregar_console();
  desenhar_progresso();
}

}  // namespace crediario
