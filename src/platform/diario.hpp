// The run journal, "crediario.diario": what a run has changed on disk, so
// that an interrupted run can be undone, or finished once it was committed.
//
// The journal is written ahead of the changes it covers: a batch of records
// is written and made durable (one write, one fdatasync) before any of their
// changes is made. Each batch ends with a line that counts its records, and
// every line carries a CRC-32 of its text, so a batch that a crash cut short
// is recognised and dropped (none of its changes had begun). Anything else
// that does not read as the format says is a damaged journal, which is never
// applied, not even in part.
//
//   crediario diario 1 <crc>              the header, first line
//   S <length> <name> - <crc>             the result log had <length> bytes
//   N 0 <name> - <crc>                    <name> did not exist: the run creates it
//   F <length> <name> - <crc>             a statement file had <length> bytes
//   M 0 <name> <aside> <crc>              <name> was moved to <aside>, an empty
//                                         file took its place
//   T 0 <temporary> <target> <crc>        a save writes <temporary>, to be
//                                         renamed over <target>
//   C 0 - - <crc>                         the commit: the run is real
//   E <count> - - <crc>                   end of a batch of <count> records
//
// Names are written with every byte outside '!'..'~', and '%', as %XX; an
// empty field is "-" (a name "-" is written %2D). <crc> is 8 hex digits.
//
// Before the commit record, undo works backwards: truncate each F file and
// the S log to their lengths (never extending one), remove N files and T
// temporaries, move each M aside back. After it, redo works forwards: rename
// each T temporary that is still there over its target, remove M asides.
// Both are idempotent, so a crash during either is followed by the same
// again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "platform/chamadas.hpp"
#include "platform/status.hpp"

namespace crediario {

inline constexpr const char* nome_diario = "crediario.diario";
// A statement file emptied by a registration keeps its old bytes under its
// name and this suffix until the commit.
inline constexpr const char* sufixo_afastado = ".anterior";

struct registro_diario {
  enum class tipo : char {
    saida = 'S',
    criado = 'N',
    fatura = 'F',
    afastado = 'M',
    temporario = 'T',
    confirmacao = 'C',
  };
  tipo t = tipo::fatura;
  std::int64_t tamanho = 0;
  std::string nome;
  std::string outro;  // M: the aside; T: the target
};

// The journal as read back.
struct leitura_diario {
  std::vector<registro_diario> registros;  // the whole batches, commit record left out
  bool confirmado = false;
  std::size_t linha_invalida = 0;  // 1-based, when the journal is damaged
};

// The text of one record: a line, with its CRC.
std::string linha_do_registro(const registro_diario& r);

// Reads a journal's bytes. False when it is damaged (linha_invalida says
// where); a batch cut short at the end is dropped, as is a header cut short.
bool ler_diario(std::string_view bytes, leitura_diario& lido);

// The writer of a run's journal.
class Diario {
 public:
  explicit Diario(Chamadas& chamadas) : c_(chamadas) {}
  ~Diario();
  Diario(const Diario&) = delete;
  Diario& operator=(const Diario&) = delete;

  // Creates the journal (it must not exist) with its header and makes it
  // and its directory entry durable.
  Status criar();
  bool aberto() const { return fd_ >= 0; }
  // Adds a record to the pending batch.
  void anotar(const registro_diario& r);
  bool pendente() const { return !lote_.empty(); }
  // Writes the pending batch and makes it durable. Nothing of the batch may
  // be changed on disk before this returns success.
  Status gravar();
  // Whether a batch that failed could not be cut off again: it may then be
  // whole in the journal all the same, and the journal takes no more.
  bool quebrado() const { return quebrado_; }
  // Closes and removes the journal, making the removal durable.
  Status remover();

 private:
  Chamadas& c_;
  int fd_ = -1;
  off_t tamanho_ = 0;  // the journal's length after its last whole batch
  bool quebrado_ = false;
  std::string lote_;
  std::size_t registros_no_lote_ = 0;
};

// Undoes, in reverse order, the changes of an uncommitted run. Every step is
// tried; the first failure is returned.
Status desfazer_registros(Chamadas& c, const std::vector<registro_diario>& registros);
// Redoes, in order, what a committed run had left to do.
Status refazer_registros(Chamadas& c, const std::vector<registro_diario>& registros);

// CRC-32 (the common reflected polynomial 0xEDB88320).
std::uint32_t crc32(std::string_view bytes);

}  // namespace crediario
