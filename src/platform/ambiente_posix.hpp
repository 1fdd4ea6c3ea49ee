// The real environment: files in the working directory through POSIX calls
// (taken from a Chamadas, so that tests can inject failures), the console on
// standard output, time(), and the C library's srand()/rand().
//
// It remembers every file of the run it opens or creates (the files read, the
// result log, the former-clients file, the journal, the save's temporaries
// and targets) by device and inode; a statement file is never one of them,
// and never a symbolic link: every statement-file open refuses both as a file
// that cannot be opened, before anything is written or cut.
//
// A run's transaction lives here too: the directory lock (flock on the directory
// itself, gone with the process whatever ends it), the journal (diario.hpp)
// written ahead of every change, and the statement files' I/O, spread over a
// few worker threads (trabalhadores.hpp) and gathered back in request order.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/ambiente.hpp"
#include "platform/chamadas.hpp"
#include "platform/diario.hpp"
#include "platform/trabalhadores.hpp"

namespace crediario {

struct criacao_de_faturas;
struct fatura_a_testar;

class AmbientePosix : public Ambiente {
 public:
  // The most a file read whole may hold: 4 GiB, or a quarter of the physical
  // memory where that is less. The run keeps each file in memory and builds
  // its records beside it (about twice its input in all).
  static constexpr std::uint64_t limite_leitura_maximo = std::uint64_t{4} << 30;

  // `threads`: how many threads share the statement files' I/O (1: none
  // besides the caller's).
  explicit AmbientePosix(Chamadas& chamadas = chamadas_do_sistema(), std::FILE* console = stdout,
                         unsigned threads = trabalhadores::padrao(teto_de_threads));
  ~AmbientePosix() override;

  Status travar() override;
  Status recuperar(recuperacao& feito, std::size_t& linha) override;
  Status iniciar_transacao() override;
  Status confirmar(bool& confirmado) override;
  Status desfazer() override;
  Status olhar_diretorio(estado_do_diretorio& estado) override;
  bool interrompido() override;

  // A file larger than limite_leitura(), or one whose content cannot be
  // allocated, fails (EFBIG, ENOMEM) like one that cannot be opened.
  Status ler_arquivo(const std::string& nome, std::string& conteudo) override;
  Status testar_leitura(const std::string& nome) override;
  Status abrir_anexo(const std::string& nome, std::unique_ptr<Anexo>& anexo, bool& criado) override;
  Status remover(const std::string& nome) override;
  // The tests of existing files and the creations of missing ones go on
  // while the run does, on threads of their own (not with one thread: then
  // all is done before it returns).
  void garantir_faturas(
      std::vector<std::string> nomes,
      const std::function<void(const std::string&, const Status&)>& ao_falhar) override;
  void esperar_faturas() override;
  Status garantir_arquivo(const std::string& nome) override;
  // A symbolic link fails (ELOOP), and so does a file of the run (EBUSY),
  // both at the open step.
  Status criar_vazio(const std::string& nome) override;
  void anexar_faturas(std::vector<pedido_fatura>& pedidos) override;
  Status anexar(const std::string& nome, std::string_view bytes) override;
  Status iniciar_gravacao(const std::string& nome, std::unique_ptr<Gravacao>& gravacao) override;
  // A console that cannot be written (a closed pipe, a full disk) loses the
  // text; the first failure is noted once on the standard error.
  void console(std::string_view bytes) override;
  void diagnostico(std::string_view bytes) override;
  void progresso(std::string_view fase) override;
  std::int64_t agora() override;
  double segundos_monotonicos() override;
  void semear(unsigned semente) override;
  int sortear() override;
  Status verificar_anexo(const std::string& nome) override;
  Status verificar_gravacao(const std::string& nome) override;

  // The most threads the default takes: the statement files' appends gain
  // little beyond it, and each thread holds descriptors.
  static constexpr unsigned teto_de_threads = 8;

  std::uint64_t limite_leitura() const { return limite_leitura_; }

  // Makes `diretorio` the working directory (-C DIR), before anything of a
  // run is opened.
  Status entrar(const std::string& diretorio);

 private:
  // Journals `registros` as one batch (when a transaction is open) and keeps
  // them for an undo within the run.
  Status journalizar(std::vector<registro_diario> registros);
  // Whether an open file is one of the run's own files.
  bool da_execucao(const struct stat& st) const;
  void lembrar(const struct stat& st);
  // Opens a statement file for appending without following a link, and
  // refuses anything but a regular file that is none of the run's files.
  Status abrir_fatura(const std::string& nome, int flags, int& fd, struct stat& st);
  // Makes sure one statement file exists, as garantir_arquivo, without
  // waiting for the load's creations.
  Status garantir_um(const std::string& nome);
  // The load's read of the directory; the test of one name found there.
  void olhar_faturas(criacao_de_faturas& c);
  void testar_fatura(criacao_de_faturas& c, const fatura_a_testar& v);
  // Returns once the load's tests of existing files are over (they read the
  // run's own files, which change only after them).
  void esperar_testes();
  // The end of the load's creations: the thread joined, the names made
  // meanwhile checked.
  void concluir_criacao(criacao_de_faturas& c);
  // Before the run touches a statement file: a name the load's creations
  // have not reached yet is created now.
  void reivindicar(const std::string& nome);
  // Keeps a text of the console (or the standard error) while the load's
  // creations go on; false when it is to be written now.
  bool adiar(bool erro_padrao, std::string_view texto);
  // The appends of requests on distinct files (`lote` indexes `pedidos`).
  void anexar_lote(std::vector<pedido_fatura>& pedidos, const std::vector<std::size_t>& lote);
  Status ler_inteiro(int fd, const struct stat& st, std::string& conteudo) const;
  Status olhar_anexo(const std::string& nome);
  Status olhar_gravacao(const std::string& nome);
  void conferir_console();
  void apagar_progresso();
  void desenhar_progresso();

  Chamadas& chamadas_;
  std::FILE* console_;
  trabalhadores trabalhadores_;
  std::uint64_t limite_leitura_;

  int diretorio_ = -1;  // the working directory, its lock held
  std::unique_ptr<Diario> diario_;
  std::vector<registro_diario> feitos_;            // journaled, in order
  Status diario_falhou_ = Status::sucesso();       // the first batch the journal could not take
  std::unordered_set<std::string> medidos_;        // statement files whose old length is known
  std::unordered_set<std::string> afastados_;      // statement files moved aside
  std::set<std::pair<dev_t, ino_t>> da_execucao_;  // the run's own files
  std::unique_ptr<criacao_de_faturas> criacao_;    // the load's creations, while they go on
  bool console_falhou_ = false;
  int terminal_ = -1;          // whether the standard error is a terminal, once known
  int console_terminal_ = -1;  // whether the console is
  bool progresso_na_tela_ = false;
  std::string texto_progresso_;
  std::int64_t ultimo_progresso_ = 0;  // monotonic milliseconds
};

}  // namespace crediario
