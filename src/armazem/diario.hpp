// The run journal: what a run has changed on disk, so that an interrupted
// run can be undone, or finished once it was committed.
//
// The journal is written ahead of the changes it covers: a batch of records
// is written and made durable (one write, one fdatasync) before any of their
// changes is made. Each batch ends with a line that counts its records, and
// every line carries a CRC-32 of its text, so a batch that a crash cut short
// is recognised and dropped (none of its changes had begun). Anything else
// that does not read as the format says is a damaged journal, which is never
// applied, not even in part.
//
//   crediario diario 2 <crc>              the header, first line
//   A <size> <master> <dev>:<ino> <crc>   a master file as the run read it
//                                         (first batch, with the header)
//   S <length> <log> <dev>:<ino> <crc>    the result log had <length> bytes
//   N 0 <name> - <crc>                    <name> did not exist: the run creates it
//   F <length> <name> <dev>:<ino> <crc>   a statement file had <length> bytes
//   M 0 <name> <aside> <crc>              <name> was moved to <aside>, a new
//                                         file took its place
//   T 0 <master>.tmp <master> <crc>       a save writes the temporary of
//                                         <master> (beside the file it leads to)
//   D <size> <master> <dev>:<ino> <crc>   the temporary the commit renames
//   C <length> - <crc32> <crc>            the last batch: the journal's first
//                                         <length> bytes have the CRC <crc32>
//   E <count> - - <crc>                   end of a batch of <count> records
//
// Names are written with every byte outside '!'..'~', and '%', as %XX; an
// empty field is "-" (a name "-" is written %2D). <crc> is 8 hex digits.
// Every name is one of the run's own files in the working directory (see
// nomes.hpp): the log, a statement file, a master, "<master>.tmp",
// "<statement file>.anterior". A journal that names anything else is damaged.
//
// The commit is the rename of the journal, whole and ending in its C batch,
// to nome_diario_confirmado; so whatever happens to the journal's bytes
// later, a committed journal is never taken for one that was not. Before
// the commit, undo works backwards: truncate each F file and the S log to
// their lengths (never extending one, and only while the name is still the
// file the record identifies), remove N files and T temporaries, move each M
// aside back. After it, redo renames each T temporary that is still
// there over its target, then removes the M asides. Both are idempotent, so
// a crash during either is followed by the same again. Before either, the
// directory is checked against the A and D records: a master that is no
// longer the file the run read shows that a commit's rename happened.
//
// A journal with the header "crediario diario 1" (an older build) has no A,
// D or checked C record, and is committed by its C record alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "armazem/basico.hpp"
#include "armazem/nomes.hpp"
#include "platform/chamadas.hpp"
#include "platform/status.hpp"

namespace crediario {

struct registro_diario {
  enum class tipo : char {
    antes = 'A',
    saida = 'S',
    criado = 'N',
    fatura = 'F',
    afastado = 'M',
    temporario = 'T',
    depois = 'D',
    confirmacao = 'C',
  };
  tipo t = tipo::fatura;
  std::int64_t tamanho = 0;
  std::string nome;
  std::string outro;  // M: the aside; T: the master; A, D, F, S: "<dev>:<ino>"; C: the CRC
};

// The text of an identity in an A or D record, and back.
std::string texto_da_identidade(const identidade& id);
bool ler_identidade(std::string_view texto, identidade& id);

// The journal as read back.
struct leitura_diario {
  int versao = 0;
  std::vector<registro_diario> registros;  // the whole batches, the commit record left out
  bool confirmado = false;                 // a C record, checked where the version checks it
  bool cortado = false;                    // a batch at the end was cut short and dropped
  std::size_t linha_invalida = 0;          // 1-based, when the journal is damaged
  std::string motivo;                      // why, when the journal is damaged
};

// The text of one record: a line, with its CRC.
std::string linha_do_registro(const registro_diario& r);

// Reads a journal's bytes. False when it is damaged (linha_invalida and
// motivo say where and why); a batch cut short at the end is dropped, as is
// a header cut short.
bool ler_diario(std::string_view bytes, leitura_diario& lido);

// The writer of a run's journal.
class Diario {
 public:
  explicit Diario(Chamadas& chamadas) : c_(chamadas), nome_(nome_diario) {}
  ~Diario();
  Diario(const Diario&) = delete;
  Diario& operator=(const Diario&) = delete;

  // Creates the journal (it must not exist) with its header and the first
  // batch, and makes both and the directory entry durable.
  Status criar(const std::vector<registro_diario>& primeiro_lote);
  bool aberto() const { return fd_ >= 0; }
  // Adds a record to the pending batch.
  void anotar(const registro_diario& r);
  bool pendente() const { return !lote_.empty(); }
  // Writes the pending batch and makes it durable. Nothing of the batch may
  // be changed on disk before this returns success.
  Status gravar();
  // Whether a batch that failed could not be cut off again: the journal
  // then takes no more batches.
  bool quebrado() const { return quebrado_; }
  // The commit: the pending records and the C record written and synced as
  // one batch, then the journal renamed to
  // nome_diario_confirmado and the directory synced. `confirmado` tells
  // whether the rename was made (then, even on failure, the run is
  // committed: the next start finishes it if this one cannot).
  Status confirmar(bool& confirmado);
  // Closes and removes the journal under its current name, making the
  // removal durable.
  Status remover();

 private:
  Chamadas& c_;
  int fd_ = -1;
  const char* nome_;          // the journal's name now
  std::int64_t tamanho_ = 0;  // the journal's length after its last whole batch
  std::uint32_t crc_ = 0;     // the CRC of those bytes
  bool quebrado_ = false;
  std::string lote_;  // the pending batch's text not written yet
  std::size_t registros_no_lote_ = 0;
  // A large batch is written as it grows: its bytes written so far, their
  // CRC continued from crc_, and the first failure writing them.
  static constexpr std::size_t pedaco_do_lote = 1 << 20;
  std::int64_t escrito_do_lote_ = 0;
  std::uint32_t crc_do_lote_ = 0;
  Status estado_do_lote_ = Status::sucesso();
};

// What the directory shows that the journal does not allow: the name of the
// file that contradicts it, or empty.
//
// Before an undo: every A master must still be the file the run read (a
// master that is another file shows that the commit's rename happened).
Status conferir_antes_de_desfazer(Chamadas& c, const std::vector<registro_diario>& registros,
                                  std::string& contradiz);
// Before a redo: each D temporary is still there, or its master already is
// that file.
Status conferir_antes_de_refazer(Chamadas& c, const std::vector<registro_diario>& registros,
                                 std::string& contradiz);

// Undoes, in reverse order, the changes of an uncommitted run, and makes the
// undo durable. Every step is tried; the first failure is returned.
Status desfazer_registros(Chamadas& c, const std::vector<registro_diario>& registros);
// Redoes, in order, what a committed run had left to do, and makes it
// durable: the renames first, then the asides' removal.
Status refazer_registros(Chamadas& c, const std::vector<registro_diario>& registros);

// CRC-32 (the common reflected polynomial 0xEDB88320), continued from `crc`
// (0 to start).
std::uint32_t crc32(std::string_view bytes, std::uint32_t crc = 0);

}  // namespace crediario
