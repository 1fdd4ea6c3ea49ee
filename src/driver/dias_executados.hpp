// A script run a second time: its days already stand as day headers in the
// result log. The run says so before its first day (and goes on: what it
// does never changes), the check and --strict make it a finding, and the
// summary counts the days.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "armazem/ambiente.hpp"

namespace crediario {

// The days of the script as a tidy script writes them: a day mark that
// begins a line, its date dd/mm/aaaa alone on the line (the day marks the
// progress line counts). Each with where its date stands in the script.
struct dia_do_roteiro {
  std::string data;
  std::size_t pos;
};
std::vector<dia_do_roteiro> dias_do_roteiro(std::string_view roteiro);

// The script's days that the log already has: the first of them, where it
// stands in the script and in the log, and how many there are in all.
struct dias_ja_executados {
  std::string primeiro;
  std::size_t pos_no_roteiro = 0;
  std::size_t linha_no_log = 0;
  std::size_t quantos = 0;
};
// The log's day headers are lines that begin with a date dd/mm/aaaa and hold
// at most one character more (the header is the date text of the script's
// day). The log is read in pieces, never whole, only when the script has
// days, and only its first `ate` bytes when `ate` is not negative (what an
// undone run leaves of it). A log that cannot be read has no days.
std::optional<dias_ja_executados> procurar_dias_ja_executados(Ambiente& ambiente,
                                                              std::string_view roteiro,
                                                              std::int64_t ate = -1);

// "dia 05/03/2009 ja esta em arquivo_saida.txt (linha 3), assim como mais 4
// dias deste roteiro: o roteiro, ou parte dele, ja foi executado?", the log
// named as the caller reaches it (`prefixo` + its name).
std::string achado_de_dias_ja_executados(const dias_ja_executados& d, std::string_view prefixo);

}  // namespace crediario
