// The port through which everything above src/platform reaches the operating
// system: whole-file reads, the result log, statement files, atomic
// replacement of the master files, the console, the calendar clock and the
// standard pseudo-random generator. The real one is AmbientePosix; tests and
// fuzz targets use AmbienteMemoria.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/status.hpp"

namespace crediario {

// A file open for appending (the result log), kept open for the whole run.
class Anexo {
 public:
  virtual ~Anexo() = default;
  virtual Status escrever(std::string_view bytes) = 0;
  virtual Status fechar() = 0;
};

// A replacement of one file in progress. Nothing is visible under the file's
// name until the rename inside concluir(); destroying an unfinished Gravacao,
// or a concluir() that fails up to the rename, leaves the old file whole and
// removes the temporary. A failure syncing the directory after the rename is
// still reported, with the new content already in place. Within a
// transaction concluir() stops once the temporary is written and synced: the
// rename is the commit's.
class Gravacao {
 public:
  virtual ~Gravacao() = default;
  virtual Status escrever(std::string_view bytes) = 0;
  virtual Status concluir() = 0;
};

// One invoice to append to a statement file, and what became of it.
struct pedido_fatura {
  std::string nome;
  std::string bytes;
  Status resultado;
};

// What the start of a run found of an earlier run that was interrupted: no
// journal; a run undone, or finished; a journal that cannot be read as its
// format says, which is left alone.
enum class recuperacao { nenhuma, desfeita, concluida, danificada };

class Ambiente {
 public:
  virtual ~Ambiente() = default;

  // --- One run at a time, all or nothing.
  //
  // A run takes the directory's lock before it opens anything and keeps it
  // to the end. It then finishes or undoes what an interrupted run left (the
  // journal), reads and checks its files, and only then starts its
  // transaction: from iniciar_transacao() on, every change it makes to a file
  // can be undone, until confirmar() makes the run real.

  // Takes the working directory's exclusive lock, without waiting:
  // EWOULDBLOCK when another run holds it. The lock goes with the process.
  virtual Status travar() = 0;
  // Finishes (committed) or undoes (not committed) the run that left a
  // journal. A damaged journal changes nothing (`linha`: the 1-based line
  // where it stops reading as its format says, 0 for the file as a whole); a
  // failure applying it leaves the journal for the next start.
  virtual Status recuperar(recuperacao& feito, std::size_t& linha) = 0;
  // Creates the journal. Requires the lock.
  virtual Status iniciar_transacao() = 0;
  // Makes the run real: the appended bytes and the saves' temporaries on
  // disk, the commit record, then the renames and the journal's removal.
  // `confirmado` tells whether the commit record was written (or may have
  // been: a commit batch that failed and could not be cut off again): a
  // failure after it leaves the journal, and the next start finishes the run
  // (or undoes it, when the record is not in the journal).
  virtual Status confirmar(bool& confirmado) = 0;
  // Undoes every change since iniciar_transacao(); a failure leaves the
  // journal, and the next start undoes the rest.
  virtual Status desfazer() = 0;
  // Whether SIGTERM or SIGINT has asked the run to stop.
  virtual bool interrompido() = 0;
  // For --check, without taking the lock or changing anything: whether a run
  // holds the directory's lock now, and whether a journal is there.
  struct estado_do_diretorio {
    bool execucao_em_andamento = false;
    bool diario = false;
    // What the next start will do with the journal: finish the run (its
    // commit record is there), undo it, or refuse it (damaged, at `linha`).
    recuperacao a_fazer = recuperacao::nenhuma;
    std::size_t linha = 0;
  };
  virtual Status olhar_diretorio(estado_do_diretorio& estado) = 0;

  // --- Files.

  // Reads a whole regular file. A missing file, a directory, a device or a
  // FIFO fails (nothing here ever blocks waiting for a writer).
  virtual Status ler_arquivo(const std::string& nome, std::string& conteudo) = 0;
  // Checks that a regular file can be opened for reading, without reading it.
  virtual Status testar_leitura(const std::string& nome) = 0;
  // Opens a file for appending (the result log), creating it when missing;
  // within a transaction, what it held before is journaled first.
  virtual Status abrir_anexo(const std::string& nome, std::unique_ptr<Anexo>& anexo,
                             bool& criado) = 0;
  virtual Status remover(const std::string& nome) = 0;

  // Statement files. They are opened without following links and are never
  // one of the run's own files.
  //
  // Makes sure each file exists (creating a missing one empty), keeping
  // every byte of an existing one. It may return before every file is had:
  // each name that could not be had goes to `ao_falhar` with its failure, in
  // order, before any text of the console or the standard error that
  // follows this call, and a file is there before anything here touches it.
  // esperar_faturas() returns when all is done.
  virtual void garantir_faturas(
      std::vector<std::string> nomes,
      const std::function<void(const std::string&, const Status&)>& ao_falhar) = 0;
  virtual void esperar_faturas() {}
  // Makes sure one file exists, as garantir_faturas.
  virtual Status garantir_arquivo(const std::string& nome) = 0;
  // Creates a file, or empties an existing one (within a transaction its
  // old bytes are kept aside until the commit).
  virtual Status criar_vazio(const std::string& nome) = 0;
  // Appends each request's bytes to its file (creating a missing one), in
  // request order for requests on the same file, and sets its result. A
  // failed request leaves its file as it was.
  virtual void anexar_faturas(std::vector<pedido_fatura>& pedidos) = 0;
  // One request, as anexar_faturas.
  virtual Status anexar(const std::string& nome, std::string_view bytes) = 0;

  // Starts the atomic replacement of a file (see Gravacao); within a
  // transaction the rename waits for confirmar().
  virtual Status iniciar_gravacao(const std::string& nome, std::unique_ptr<Gravacao>& gravacao) = 0;

  // --- Streams, clock, generator.

  // The reason of a failure, for people, on the standard error:
  // "crediario: <file>: <the system's reason>", the file named as the caller
  // reaches it (see definir_prefixo).
  void relatar(const Status& s);
  // How the caller reaches the working directory: "" or "DIR/" (-C DIR).
  void definir_prefixo(std::string prefixo) { prefixo_ = std::move(prefixo); }
  const std::string& prefixo() const { return prefixo_; }

  // The system's console (standard output): exactly the system's texts.
  virtual void console(std::string_view bytes) = 0;
  // The standard error: everything the program adds for people (findings,
  // reasons, the summary). Callers pass whole lines, "crediario: ...\n".
  virtual void diagnostico(std::string_view bytes) = 0;

  // The phase of a long run, for a person watching: one line on the
  // standard error, rewritten in place at most a few times a second, and
  // only when the standard error is a terminal. An empty text erases it.
  virtual void progresso(std::string_view fase) = 0;

  // Calendar time in whole seconds.
  virtual std::int64_t agora() = 0;
  // A clock for durations (never set back), in seconds.
  virtual double segundos_monotonicos() = 0;
  // The platform's standard pseudo-random generator: seed, then draw.
  virtual void semear(unsigned semente) = 0;
  virtual int sortear() = 0;

  // Pre-flight, for the check mode: each tells whether a later step would
  // work, and creates and changes nothing.
  // Whether abrir_anexo could open `nome` for appending: an existing file
  // must be a regular file that can be opened for writing; a missing one
  // needs only its directory to allow creating it.
  virtual Status verificar_anexo(const std::string& nome) = 0;
  // Whether the save (iniciar_gravacao, then Gravacao::concluir) could
  // replace `nome`: the target, a symbolic link resolved as the save resolves
  // it, is a regular file or absent; its temporary "<target>.tmp" is absent
  // or something the save can remove (a directory there stops it); the
  // directory allows creating and renaming files. A failure's etapa says what
  // stops it: abrir the target, remover the temporary, renomear the directory.
  virtual Status verificar_gravacao(const std::string& nome) = 0;

 private:
  std::string prefixo_;
};

}  // namespace crediario
