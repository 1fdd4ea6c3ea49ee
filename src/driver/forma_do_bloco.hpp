// A block as the run read it, against the lines its author laid out: the
// values its operation takes though they are most likely not meant, and the
// first place where the reading parted from the block's lines (a line short,
// a line over, a line whose rest the next field reads), said once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/operacoes.hpp"
#include "records/achados.hpp"
#include "records/campos.hpp"

namespace crediario {

struct nota_de_bloco {
  std::size_t pos;  // in the script
  std::string mensagem;
  bool da_forma = false;  // where the reading parted from the lines (else a value)
};

struct forma_do_bloco {
  std::vector<nota_de_bloco> notas;  // in script order
  // For a block read off its lines: the next mark that begins a line, where
  // the lines of the script go on as its author meant them.
  std::optional<std::size_t> retomar;
};

// The notes on the block of `op` whose operation mark is at `marca`, read
// with `bloco` from `texto`; `linhas` words the lines the notes mention.
// REQUIRES: the block was read whole (!bloco.cortado()).
forma_do_bloco examinar_bloco(std::string_view texto, const operacao& op, std::size_t marca,
                              const leitor_bloco& bloco, contador_linhas& linhas);

}  // namespace crediario
