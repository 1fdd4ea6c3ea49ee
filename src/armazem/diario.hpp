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
//   crediario diario 3 <crc>              the header, first line
//   A <size> <master> <digest>            a master file as the run read it
//                                         (first batch, with the header)
//   S <length> <log> - <crc>              the result log had <length> bytes
//   P <length> <log> <content> <crc>      the first bytes the run appends to
//                                         the log, at <length>
//   N 0 <name> - <crc>                    <name> did not exist: the run creates it
//   F <length> <name> <content> <crc>     the run writes <content> at <length>
//                                         of a statement file (all it writes
//                                         there in one pass)
//   M <size> <name> <aside> <crc>         <name> (<size> bytes) was moved to
//                                         <aside>, a new file took its place
//   T 0 <master>.tmp <master> <crc>       a save writes the temporary of
//                                         <master> (beside the file it leads to)
//   D <size> <master> <digest> <crc>      the temporary the commit renames
//   C <length> - <crc32> <crc>            the last batch: the journal's first
//                                         <length> bytes have the CRC <crc32>
//   E <count> - - <crc>                   end of a batch of <count> records
//
// A file is known by what a copy of the directory keeps, its bytes: a
// <digest> is the XXH64 of a file's bytes (16 hex digits, see digesto.hpp),
// and a <content> is "<bytes>:<digest>" of what the run writes, followed by
// ":<digest>" for each of the first page boundaries (multiples of 4096 of
// the file's offset) past its start, the digest of what lies before that
// boundary: where a crash cuts a write short, it cuts at such a boundary.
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
// the commit, undo works backwards, and touches a file only where it holds
// what the run made: a file that holds, past its recorded length, the bytes
// of an F or P record (whole, or cut at one of its page boundaries) is cut
// back to that length; a created file left empty is removed; an aside goes
// back to a name left free. A name that holds what neither the run nor the
// directory before it had (bytes past a recorded length that are not the
// run's, a file at the name an aside must go back to) stops the undo before
// anything changes. After the commit, redo renames each T temporary that is
// still there over its target, then removes the M asides. Both are
// idempotent, so a crash during either is followed by the same again.
// Before either, the directory is checked against the A and D records: a
// master whose bytes are not the ones the run read shows that a commit's
// rename happened, or that a person changed it since.
//
// Journals of older builds are still read and applied: "crediario diario 2"
// knows files by "<dev>:<ino>" (A, D, S, F) and has no P record;
// "crediario diario 1" has no A, D or checked C record either, and is
// committed by its C record alone.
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
    primeiros = 'P',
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
  // M: the aside; T: the master; A, D: the digest; F, P: the content; C: the
  // CRC (a journal of version 2: A, D, F, S: "<dev>:<ino>")
  std::string outro;
};

// What a run writes at an offset of a file, as an F or P record keeps it.
struct conteudo_escrito {
  static constexpr std::int64_t pagina = 4096;
  std::int64_t bytes = 0;
  std::uint64_t digesto = 0;
  // For the k-th page boundary past the offset (k from 1), inside the
  // bytes: the digest of the bytes before it.
  std::vector<std::uint64_t> marcas;
  bool operator==(const conteudo_escrito&) const = default;
};

// What `bytes`, written at `inicio`, is in an F or P record, with at most
// `maximo_de_marcas` page boundaries.
conteudo_escrito descrever_escrita(std::int64_t inicio, std::string_view bytes,
                                   std::size_t maximo_de_marcas);
std::string texto_do_conteudo(const conteudo_escrito& c);
bool ler_conteudo(std::string_view texto, conteudo_escrito& c);

// The text of an identity in an A or D record, and back.
std::string texto_da_identidade(const identidade& id);
bool ler_identidade(std::string_view texto, identidade& id);

// The journal as read back.
struct leitura_diario {
  int versao = 0;                          // 1, 2 or 3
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
  // batch, and makes its directory entry durable (its bytes become durable
  // with the next batch's, before anything the run changes).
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

// What the directory shows that the journal does not allow: the file that
// contradicts it, what the journal says it should hold and what it holds.
struct contradicao {
  std::string arquivo;  // empty: none
  std::string esperado;
  std::string encontrado;
  std::string saida;  // what a person can do, that never mixes two runs
  bool operator==(const contradicao&) const = default;
};

// The undo of an uncommitted run, as decided from its journal and the
// directory before anything changes: the steps, in order.
struct passo_desfazer {
  enum class tipo : unsigned char {
    cortar,              // cut `nome` back to `tamanho`
    remover,             // remove `nome` (an empty file the run created)
    devolver,            // rename the aside `outro` back to `nome`
    remover_temporario,  // remove the temporary of the master `nome`, wherever it leads
  };
  tipo t = tipo::cortar;
  std::string nome;
  std::string outro;
  std::int64_t tamanho = 0;
  identidade id;            // the file as seen when decided (within one start, a sound identity)
  bool substituir = false;  // devolver over whatever is at `nome` (a journal of version 2)
};

// Decides the undo of `registros` (a journal of version `versao`, read back)
// against the directory, reading but changing nothing. A name that holds
// what the journal does not allow fills `contra` (and `passos` is then not
// to be applied). A failure is a file that could not be looked at.
Status planejar_desfazer(Chamadas& c, int versao, const std::vector<registro_diario>& registros,
                         std::vector<passo_desfazer>& passos, contradicao& contra);
// Applies a plan, and makes the undo durable. Every step is tried; the first
// failure is returned (a file changed since the plan is one).
Status aplicar_desfazer(Chamadas& c, const std::vector<passo_desfazer>& passos);

// Both, for a journal read back: a contradiction fails with ESTALE, and
// `contra` says why.
Status desfazer_registros(Chamadas& c, int versao, const std::vector<registro_diario>& registros,
                          contradicao& contra);

// Before a redo: each D temporary is still there, or its master already is
// that file.
Status conferir_antes_de_refazer(Chamadas& c, int versao,
                                 const std::vector<registro_diario>& registros,
                                 contradicao& contra);
// Redoes, in order, what a committed run had left to do, and makes it
// durable: the renames first, then the asides' removal.
Status refazer_registros(Chamadas& c, const std::vector<registro_diario>& registros);

// CRC-32 (the common reflected polynomial 0xEDB88320), continued from `crc`
// (0 to start).
std::uint32_t crc32(std::string_view bytes, std::uint32_t crc = 0);

}  // namespace crediario
