// The one walk of the operation script, which the run and the check mode
// share: the day marks and each day's date, the operation marks and their
// names, each block read by its row, the end of each day and of the script.
// What the walk decides (where a day and an operation begin, that a name is
// no keyword, a day's date) is decided here once, and leitura_roteiro notes
// on the way what the reading meets that its author most likely did not
// mean. What the walk finds goes to a destino: the run's applies each block
// and bills each day, the check's only reads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "driver/leitura_roteiro.hpp"
#include "driver/operacoes.hpp"
#include "platform/entrada.hpp"
#include "records/campos.hpp"
#include "records/tipos.hpp"

namespace crediario {

class destino_do_roteiro {
 public:
  virtual ~destino_do_roteiro() = default;

  // Asked before each day and before each operation: true stops the walk
  // there.
  virtual bool parar() { return false; }
  // Before the search for the next day mark.
  virtual void antes_do_dia() {}
  // A day begins, with its date as get_data read it.
  virtual void dia(const datas& data) { (void)data; }
  // The block of `op`, whose operation mark stands at `marca`, `bloco`
  // standing at its start: the destino reads it with the row (and applies
  // it, or not).
  virtual void bloco(const operacao& op, std::size_t marca, leitor_bloco& bloco,
                     const datas& data) = 0;
  // An operation name that is no keyword; the walk goes on after its line.
  virtual void desconhecida(std::string_view nome) { (void)nome; }
  // The day is over: its end-of-day mark, or the end of the script inside
  // it. False stops the walk.
  virtual bool fim_do_dia(const datas& data) {
    (void)data;
    return true;
  }
  // No day mark is left in the script.
  virtual void fim_do_roteiro() {}
};

// Walks `roteiro` from its start to its end, `leitura` noting as it goes.
// False when the destino stopped it (parar, fim_do_dia).
bool percorrer_roteiro(Entrada& roteiro, leitura_roteiro& leitura, destino_do_roteiro& destino);

// Where the walk goes (percurso_adiante), and how far ahead of its destino.
struct ritmo_adiante {
  enum class como {
    no_lugar,       // on the caller, call by call, as percorrer_roteiro
    ao_lado,        // on a thread of its own, ahead of the destino
    inteiro_antes,  // the whole script at comecar(), on the caller, before
                    // the first call reaches the destino: the destino's own
                    // work can then be timed alone
  };
  como modo = como::ao_lado;
  // The walk hands its calls over in batches of about this many blocks (or
  // eight times as many calls, or as many findings)...
  std::size_t blocos_por_lote = 512;
  // ...and waits while this many are handed over and not yet taken.
  std::size_t lotes = 3;
};

// The same walk, on a thread of its own, a few batches ahead of the
// destino. The walk (the marks, each block read by its row, what
// leitura_roteiro notes) depends on nothing the destino does, so it runs
// beside it: the destino gets, on the caller's thread, the same calls in the
// same order as percorrer_roteiro makes them, each block through a
// leitor_bloco that gives back what the walk read (same values, same
// records, same state), and `anotar` gets each finding at the same place
// among those calls. A destino that stops the walk stops it at the same
// call: what the walk found beyond it is dropped, never told. Where the
// thread cannot be started, percorrer walks in place.
class percurso_adiante {
 public:
  percurso_adiante(const Entrada& roteiro, leitura_roteiro::anotador anotar,
                   ritmo_adiante ritmo = {});
  ~percurso_adiante();
  percurso_adiante(const percurso_adiante&) = delete;
  percurso_adiante& operator=(const percurso_adiante&) = delete;

  // Starts the walk (inteiro_antes: walks the whole script now).
  void comecar();
  // The destino's calls, as percorrer_roteiro's. Once.
  bool percorrer(destino_do_roteiro& destino);
  // The most calls and findings one batch held: what bounds the walk's
  // memory ahead of the destino.
  std::size_t maior_lote() {
    std::lock_guard<std::mutex> trava(m_);
    return maior_lote_;
  }

  struct lote;

 private:
  void andar();
  // False when the destino has stopped: the batch is dropped.
  bool entregar(std::unique_ptr<lote> l);
  std::unique_ptr<lote> novo_lote();
  // The next batch, in order; null once the walk is over.
  std::unique_ptr<lote> receber();
  void devolver(std::unique_ptr<lote> l);
  void parar_o_passo();

  const Entrada& roteiro_;
  leitura_roteiro::anotador anotar_;
  ritmo_adiante ritmo_;
  bool comecado_ = false;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable mudou_;
  std::deque<std::unique_ptr<lote>> prontos_;  // handed over, in order
  std::vector<std::unique_ptr<lote>> livres_;  // taken, to be filled again
  bool parar_ = false;                         // the destino stopped: the walk stops too
  bool terminou_ = false;                      // the walk is over; what it came to:
  bool completo_ = false;
  std::exception_ptr erro_;
  std::size_t maior_lote_ = 0;
};

}  // namespace crediario
