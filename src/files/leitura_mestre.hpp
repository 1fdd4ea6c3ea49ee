// Reading rules shared by the master-file loaders. Each read either gives its
// value or says that the file cannot be read as its format describes, with the
// 1-based line where reading failed; the loaders then refuse the whole file.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/entrada.hpp"
#include "records/estruturas.hpp"

namespace crediario {

// A master file that cannot be loaded: the line where reading failed.
struct falha_leitura {
  std::size_t linha;
};

// The outcome of reading one value: the value, or the line where it failed.
template <class T>
struct lido {
  T valor{};
  std::optional<falha_leitura> falha;
};

// The failure of a read that began at `pos`. A read that began at the end of
// the file failed on the line after the last one.
falha_leitura falha_em(const Entrada& e, std::size_t pos);

// A text line of at most `maior` characters before its line feed (a last line
// may lack the line feed). The end of the file, or a longer line, fails.
lido<std::string_view> ler_texto_mestre(Entrada& e, std::size_t maior);
// "%f\n", "%d\n" and "%d/%d/%d\n": a line without its number, a date without
// its two '/', or the end of the file fails.
lido<float> ler_float_mestre(Entrada& e);
lido<int> ler_int_mestre(Entrada& e);
lido<data_civil> ler_data_mestre(Entrada& e);

}  // namespace crediario
