// A run as a transaction over its working directory: the directory's lock,
// the recovery of what an interrupted run left, the journal written ahead of
// every change, the commit and the undo. It owns the journal's writer; the
// record format and the undo and redo are in diario.hpp. What to make
// durable before the commit is the caller's (the statement files, the log,
// the saves' temporaries): confirmar() assumes it is done.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "armazem/diario.hpp"
#include "platform/chamadas.hpp"
#include "platform/status.hpp"

namespace crediario {

// What the start of a run found of an earlier run that was interrupted: no
// journal; a run undone, or finished; a journal that cannot be read as its
// format says, or whose story the directory contradicts (both left alone).
enum class recuperacao { nenhuma, desfeita, concluida, danificada, contraditoria };

struct resultado_recuperacao {
  recuperacao feito = recuperacao::nenhuma;
  std::string diario;     // the journal's name, when there was one
  std::size_t linha = 0;  // damaged: the 1-based line, 0 for the file as a whole
  std::string motivo;     // damaged: why, in words
  Status causa;           // damaged as a whole: the failure that says why, if any
  contradicao contra;     // contradicted: the file that shows it, expected and found
  // Undone: the result log's length after the undo (-1: the undo leaves it).
  std::int64_t tamanho_do_log = -1;
};

// What --check sees, without taking the lock or changing anything.
struct estado_do_diretorio {
  // A run holds the lock: its journal is its own, not an interrupted run's,
  // and is not looked at (a_fazer stays empty).
  bool execucao_em_andamento = false;
  Status trava_ilegivel;  // set when the lock cannot be looked at
  // What the next start will do with what an interrupted run left.
  resultado_recuperacao a_fazer;
  Status diario_ilegivel;  // set when a journal is there but cannot be read
};

class Transacao {
 public:
  explicit Transacao(Chamadas& chamadas) : c_(chamadas) {}
  ~Transacao();
  Transacao(const Transacao&) = delete;
  Transacao& operator=(const Transacao&) = delete;

  // Takes the working directory's exclusive lock (flock on the directory
  // itself, gone with the process whatever ends it), without waiting beyond
  // a few milliseconds (a --check looks at it that long): EWOULDBLOCK when
  // another run holds it.
  Status travar();
  // Finishes (committed) or undoes (not committed) the run that left a
  // journal, after checking the directory against it. A journal that is
  // damaged, or that the directory contradicts, changes nothing; a failure
  // applying it leaves the journal for the next start.
  Status recuperar(resultado_recuperacao& r);
  // Creates the journal, its first batch naming the masters as read.
  // Requires the lock.
  Status iniciar(const std::vector<registro_diario>& mestres);
  bool aberta() const { return diario_ != nullptr; }
  // Journals `registros` as one batch and keeps them for an undo within the
  // run. A failure means none of their changes may be made; it is kept, and
  // the run can then only be undone.
  Status anotar(std::vector<registro_diario> registros);
  // The same for `n` records that `registro` gives one by one (the i-th into
  // its second argument), never all held at once.
  Status anotar(std::size_t n, const std::function<void(std::size_t, registro_diario&)>& registro);
  // A creation journaled (N) that did not happen because the name was taken
  // meanwhile: the file there is not the run's, and an undo within the run
  // leaves it. (A start after a crash cannot tell it apart.)
  void esquecer_criacao(const std::string& nome);
  // Makes the run real: the D records with the commit batch, the rename of
  // the journal, then the renames of the temporaries and the journal's
  // removal. `confirmado` tells whether the commit happened: a failure after
  // it leaves the journal, and the next start finishes the run.
  Status confirmar(const std::vector<registro_diario>& depois, bool& confirmado);
  // Undoes every change since iniciar(); a failure leaves the journal, and
  // the next start undoes the rest. A file that holds what the run did not
  // make (another program changed it meanwhile) stops the undo before it
  // changes anything, with `contra` saying which.
  Status desfazer();
  const contradicao& contra() const { return contra_; }

  // For --check. `travado_aqui`: the caller holds the lock itself (--strict,
  // within the run), so that a lock held is no other run's.
  static void olhar(Chamadas& c, estado_do_diretorio& estado, bool travado_aqui = false);

 private:
  Chamadas& c_;
  int diretorio_ = -1;  // the working directory, its lock held
  std::unique_ptr<Diario> diario_;
  // Journaled: what the commit redoes (the saves' temporaries, the asides),
  // and the creations the run did not make. An undo within the run reads
  // the rest back from the journal.
  std::vector<registro_diario> para_refazer_;
  std::set<std::string> esquecidos_;
  contradicao contra_;
  Status diario_falhou_ = Status::sucesso();  // the first batch the journal could not take
};

}  // namespace crediario
