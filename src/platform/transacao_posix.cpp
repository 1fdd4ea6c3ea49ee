// The run as a transaction, for AmbientePosix: the directory lock, recovery
// of an interrupted run from its journal, the commit and the undo.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/sysmacros.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/ambiente_posix.hpp"
#include "platform/criacao_faturas.hpp"
#include "platform/posix_comum.hpp"

namespace crediario {

namespace {

using posix::erro_de;

volatile std::sig_atomic_t pedido_de_parada = 0;

extern "C" void ao_pedido_de_parada(int) {
  pedido_de_parada = 1;
}

// SIGTERM and SIGINT only raise a flag: the run stops at the next operation
// boundary and undoes itself, or finishes when it is already past its commit.
void atender_pedidos_de_parada() {
  struct sigaction acao {};
  acao.sa_handler = ao_pedido_de_parada;
  sigemptyset(&acao.sa_mask);
  acao.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &acao, nullptr);
  sigaction(SIGINT, &acao, nullptr);
}

// Reads the whole journal, which must be a regular file (never followed
// through a link).
Status ler_diario_do_disco(Chamadas& c, std::string& bytes, bool& existe, bool& regular) {
  existe = false;
  regular = false;
  struct stat st {};
  if (c.estado_link(nome_diario, &st) != 0) {
    return errno == ENOENT ? Status::sucesso() : erro_de(Etapa::abrir, nome_diario);
  }
  existe = true;
  if (!S_ISREG(st.st_mode)) return Status::sucesso();
  regular = true;
  int fd = c.abrir(nome_diario, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return erro_de(Etapa::abrir, nome_diario);
  bytes.clear();
  Status s = posix::ler_ate_o_fim(c, fd, bytes).sobre(nome_diario);
  c.fechar(fd);
  return s;
}

}  // namespace

Status AmbientePosix::travar() {
  if (diretorio_ < 0) {
    diretorio_ = chamadas_.abrir(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (diretorio_ < 0) return erro_de(Etapa::abrir, ".");
  }
  if (chamadas_.travar(diretorio_, LOCK_EX | LOCK_NB) != 0) return erro_de(Etapa::travar, ".");
  atender_pedidos_de_parada();
  return Status::sucesso();
}

// A run's lock is an flock on the directory, which /proc/locks lists as
// "FLOCK ADVISORY WRITE <pid> <major>:<minor>:<inode> ..." (major and minor
// in hexadecimal). Reading it takes no lock, so --check never blocks a run.
Status AmbientePosix::olhar_diretorio(estado_do_diretorio& estado) {
  estado = {};
  struct stat st {};
  std::string bytes;
  bool regular = false;
  if (Status s = ler_diario_do_disco(chamadas_, bytes, estado.diario, regular); !s.ok()) return s;
  if (estado.diario) {
    leitura_diario lido;
    if (!regular || !ler_diario(bytes, lido)) {
      estado.a_fazer = recuperacao::danificada;
      estado.linha = lido.linha_invalida;
    } else {
      estado.a_fazer = lido.confirmado ? recuperacao::concluida : recuperacao::desfeita;
    }
  }
  if (chamadas_.estado_caminho(".", &st) != 0) return erro_de(Etapa::abrir, ".");
  int fd = chamadas_.abrir("/proc/locks", O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return erro_de(Etapa::abrir, "/proc/locks");
  std::string texto;
  Status lido = posix::ler_ate_o_fim(chamadas_, fd, texto).sobre("/proc/locks");
  chamadas_.fechar(fd);
  if (!lido.ok()) return lido;
  char alvo[64];
  std::snprintf(alvo, sizeof alvo, " %02x:%02x:%llu ", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::size_t inicio = 0;
  while (inicio < texto.size()) {
    std::size_t fim = texto.find('\n', inicio);
    if (fim == std::string::npos) fim = texto.size();
    const std::string_view linha(texto.data() + inicio, fim - inicio);
    if (linha.find("FLOCK") != std::string_view::npos &&
        linha.find(" WRITE ") != std::string_view::npos &&
        linha.find(alvo) != std::string_view::npos) {
      estado.execucao_em_andamento = true;
    }
    inicio = fim + 1;
  }
  return Status::sucesso();
}

bool AmbientePosix::interrompido() {
  return pedido_de_parada != 0;
}

Status AmbientePosix::recuperar(recuperacao& feito, std::size_t& linha) {
  feito = recuperacao::nenhuma;
  linha = 0;
  std::string bytes;
  bool existe = false, regular = false;
  if (Status s = ler_diario_do_disco(chamadas_, bytes, existe, regular); !s.ok()) return s;
  if (!existe) return Status::sucesso();
  leitura_diario lido;
  if (!regular || !ler_diario(bytes, lido)) {
    // Never applied, not even in part.
    feito = recuperacao::danificada;
    linha = lido.linha_invalida;
    return Status::sucesso();
  }
  Status s = lido.confirmado ? refazer_registros(chamadas_, lido.registros)
                             : desfazer_registros(chamadas_, lido.registros);
  if (!s.ok()) return s;
  if (chamadas_.remover(nome_diario) != 0 && errno != ENOENT) {
    return erro_de(Etapa::remover, nome_diario);
  }
  if (Status d = posix::sincronizar_diretorio(chamadas_); !d.ok()) return d;
  feito = lido.confirmado ? recuperacao::concluida : recuperacao::desfeita;
  return Status::sucesso();
}

Status AmbientePosix::iniciar_transacao() {
  auto diario = std::make_unique<Diario>(chamadas_);
  if (Status s = diario->criar(); !s.ok()) {
    // Created but not whole: nothing it covers has happened yet.
    (void)diario->remover();
    return std::move(s).sobre(nome_diario);
  }
  struct stat st {};
  if (chamadas_.estado_link(nome_diario, &st) == 0) lembrar(st);
  diario_ = std::move(diario);
  return Status::sucesso();
}

Status AmbientePosix::journalizar(std::vector<registro_diario> registros) {
  if (!diario_) return Status::sucesso();
  for (const registro_diario& r : registros) diario_->anotar(r);
  if (Status s = diario_->gravar(); !s.ok()) {
    // The change it covers is not made (a statement file is then as one
    // that could not be opened); the run is undone at its end.
    s = std::move(s).sobre(nome_diario);
    if (diario_falhou_.ok()) diario_falhou_ = s;
    return s;
  }
  for (registro_diario& r : registros) feitos_.push_back(std::move(r));
  return Status::sucesso();
}

Status AmbientePosix::confirmar(bool& confirmado) {
  confirmado = false;
  esperar_faturas();
  if (!diario_) return Status::falha(Etapa::escrever, EINVAL, nome_diario);
  // A run whose journal could not take a change is not what its script
  // asked for: it is undone, never made real.
  if (!diario_falhou_.ok()) return diario_falhou_;
  // Every byte appended (the invoices, the result log) must be on disk
  // before the commit record is: after it nothing is undone. The saves'
  // temporaries were synced when they were written.
  if (chamadas_.sincronizar_sistema(diretorio_) != 0) return erro_de(Etapa::sincronizar, ".");
  diario_->anotar({registro_diario::tipo::confirmacao, 0, {}, {}});
  if (Status s = diario_->gravar(); !s.ok()) {
    // A commit batch that could not be cut off again may be on disk all the
    // same: undoing now could begin an undo under a commit record. The run
    // stops as it is; the next start reads the journal and finishes it (the
    // record there) or undoes it (not there), both from whole files.
    if (diario_->quebrado()) confirmado = true;
    return std::move(s).sobre(nome_diario);
  }
  confirmado = true;
  // From here on the run is real: what is left is the redo that the next
  // start would do from the journal (renames of the temporaries, their
  // directories synced, the asides removed), done here by the same code.
  if (Status s = refazer_registros(chamadas_, feitos_); !s.ok()) return s;
  Status s = diario_->remover();
  diario_.reset();
  return s;
}

Status AmbientePosix::desfazer() {
  // A run that is undone need not wait for the load's creations.
  if (criacao_) criacao_->parar.store(true, std::memory_order_relaxed);
  esperar_faturas();
  if (!diario_) return Status::sucesso();
  if (Status s = desfazer_registros(chamadas_, feitos_); !s.ok()) return s;
  Status s = diario_->remover();
  diario_.reset();
  feitos_.clear();
  return s;
}

}  // namespace crediario
