// Reading rules shared by the master-file loaders. Each read either gives its
// value or says that the file cannot be read as its format describes: the
// 1-based line where reading failed and what it found there, naming the
// field, what was expected and the likely cause; the loaders then refuse the
// whole file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/entrada.hpp"
#include "records/tipos.hpp"

namespace crediario {

// A master file that cannot be loaded: the line where reading failed, and
// why, as a finding words it ("telefone: 26 caracteres, no maximo 18 ...").
struct falha_leitura {
  std::size_t linha;
  std::string mensagem;
};

// The outcome of reading one value: the value, or the line where it failed.
template <class T>
struct lido {
  T valor{};
  std::optional<falha_leitura> falha;
};

// The failure of a read that began at `pos`, with what it found. A read that
// began at the end of the file failed on the line after the last one.
falha_leitura falha_em(const Entrada& e, std::size_t pos, std::string mensagem);

// A text line of at most `maior` characters before its line feed (a last line
// may lack the line feed), for the field `campo`. The end of the file, or a
// longer line, fails; `causa` (" (falta uma linha acima?)") is said after a
// longer line that is not the file's first.
lido<std::string_view> ler_texto_mestre(Entrada& e, std::size_t maior, std::string_view campo,
                                        std::string_view causa = {});
// "%f\n", "%d\n" and "%d/%d/%d\n": a line without its number, a date without
// its two '/', or the end of the file fails.
// An amount that is not finite fails too (see valor_nao_finito).
lido<float> ler_float_mestre(Entrada& e, std::string_view campo);
// A number's text as its line shows it: from `pos` to the end of its line,
// without the white space at the end.
std::string_view numero_na_linha(std::string_view texto, std::size_t pos);
lido<int> ler_int_mestre(Entrada& e, std::string_view campo);
lido<data_civil> ler_data_mestre(Entrada& e, std::string_view campo);

}  // namespace crediario
