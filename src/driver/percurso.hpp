// The one walk of the operation script, which the run and the check mode
// share: the day marks and each day's date, the operation marks and their
// names, each block read by its row, the end of each day and of the script.
// What the walk decides (where a day and an operation begin, that a name is
// no keyword, a day's date) is decided here once, and leitura_roteiro notes
// on the way what the reading meets that its author most likely did not
// mean. What the walk finds goes to a destino: the run's applies each block
// and bills each day, the check's only reads.
#pragma once

#include <string_view>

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

}  // namespace crediario
