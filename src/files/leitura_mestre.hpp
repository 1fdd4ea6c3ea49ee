// Reading rules shared by the master-file loaders. Each read either gives its
// value or says that the file cannot be read as its format describes: the
// 1-based line where reading failed and what it found there, naming the
// field, what was expected and the likely cause; the loaders then refuse the
// whole file.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/entrada.hpp"
#include "platform/saida.hpp"
#include "records/achados.hpp"
#include "records/campos.hpp"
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

// A number whose line holds more than the number: the next field reads the
// rest of that line, and every field after it the line above its own. Worded
// at the number's line, with the value the load takes: "renda mensal:
// \"3.100,00\", esperado ...: e lido 3.10 e o resto \",00\" e lido como
// endereco".
falha_leitura numero_com_sobra(const Entrada& e, std::size_t inicio, std::size_t fim,
                               std::string_view campo, std::string_view lido_como, bool e_valor,
                               std::string_view seguinte);
// A read that failed after a number left text on its line (`desvio`): said at
// the number's line, as the cause, and then the failure as it met it.
falha_leitura falha_apos_desvio(const falha_leitura& desvio, const falha_leitura& falha);

// A number as the load took it, for a finding (rare: kept out of the
// record's reading, which stays small enough to be inlined).
[[gnu::cold, gnu::noinline]] inline std::string texto_do_lido(float valor) {
  return formatar_valor(valor);
}
[[gnu::cold, gnu::noinline]] inline std::string texto_do_lido(int valor) {
  return std::to_string(valor);
}
[[gnu::cold, gnu::noinline]] inline std::string texto_do_lido(const data_civil& d) {
  return std::to_string(d.dia) + "/" + std::to_string(d.mes) + "/" + std::to_string(d.ano);
}

// ler_registro without the report of a failure after a desvio.
template <const auto& ficha, class R>
std::optional<falha_leitura> ler_campos_do_registro(Entrada& e, R& registro, bool primeiro,
                                                    std::string_view causa,
                                                    std::span<std::size_t> inicios,
                                                    std::optional<falha_leitura>* desvio) {
  std::optional<falha_leitura> falha;
  para_cada_campo<ficha>([&](auto indice) {
    constexpr std::size_t k = decltype(indice)::value;
    constexpr const campo_de<R>& c = ficha[k];
    constexpr std::string_view nome = c.declaracao.nome;
    auto& valor = registro.*membro_constante<ficha, k>;
    using T = std::remove_cvref_t<decltype(valor)>;
    if constexpr (e_numero(c.declaracao.tipo)) {
      e.pular_espacos();
      inicios[k] = e.posicao();
      lido<T> numero = [&] {
        if constexpr (std::is_same_v<T, float>) {
          return ler_float_mestre(e, nome);
        } else if constexpr (std::is_same_v<T, int>) {
          return ler_int_mestre(e, nome);
        } else {
          return ler_data_mestre(e, nome);
        }
      }();
      if (numero.falha) {
        falha = std::move(numero.falha);
        return true;
      }
      valor = numero.valor;
      const std::size_t fim = e.posicao();
      // The scan skips the white space after the number: a line feed just
      // before where it stopped (the common case, tested first) or anywhere
      // in what it read means the number had its line to itself.
      const std::string_view lido_ate = e.texto().substr(inicios[k], fim - inicios[k]);
      if (desvio != nullptr && !*desvio && fim < e.texto().size() &&
          (lido_ate.empty() || lido_ate.back() != '\n') &&
          lido_ate.find('\n') == std::string_view::npos) [[unlikely]] {
        *desvio = numero_com_sobra(e, inicios[k], fim, nome, texto_do_lido(valor),
                                   std::is_same_v<T, float>,
                                   ficha[(k + 1) % std::size(ficha)].declaracao.nome);
      }
    } else {
      constexpr std::size_t antes = k > 0 ? k - 1 : std::size(ficha) - 1;
      const bool apos_numero = e_numero(ficha[antes].declaracao.tipo) && (k > 0 || !primeiro);
      inicios[k] = e.posicao();
      lido<std::string_view> texto = ler_texto_mestre(e, c.maior_no_arquivo, nome, causa);
      if (texto.falha) {
        falha = std::move(texto.falha);
        return true;
      }
      if (apos_numero && texto.valor.empty()) {
        falha = falha_em(
            e, inicios[k],
            std::string(nome) + ": comeca com um byte NUL e seria regravado como linha vazia");
        return true;
      }
      if (c.recusa_no_arquivo != nullptr) {
        if (const std::string_view por_que = c.recusa_no_arquivo(texto.valor); !por_que.empty()) {
          falha = falha_em(e, inicios[k],
                           std::string(nome) + ": " + citar(texto.valor) + std::string(por_que));
          return true;
        }
      }
      if constexpr (std::is_array_v<T>) {
        copiar_campo(valor, texto.valor);
      } else {
        valor = texto.valor;
      }
    }
    return false;
  });
  return falha;
}

// Reads one record into `registro`, field by field as `ficha` describes
// it: a text as a whole line of at most its maior_no_arquivo characters
// (`causa` said after a longer one), a number or a date by its kind. A text
// that follows a number line (in the record, or the last field of the
// record before, `primeiro` false) is read past the white space the
// number's read swallowed: empty there (a line that begins with a NUL), it
// would be written back as an empty line that the next load passes over,
// so it fails, as does a text the field refuses. `inicios[k]` gets where
// field k's read began (a number's: after the white space before it). The
// first failure is returned, the rest of the record left unread. The first
// number in the file that leaves text on its line is kept in `desvio` (when
// given): a failure after it is reported there (falha_apos_desvio).
template <const auto& ficha, class R>
std::optional<falha_leitura> ler_registro(Entrada& e, R& registro, bool primeiro,
                                          std::string_view causa, std::span<std::size_t> inicios,
                                          std::optional<falha_leitura>* desvio = nullptr) {
  std::optional<falha_leitura> falha =
      ler_campos_do_registro<ficha>(e, registro, primeiro, causa, inicios, desvio);
  if (falha && desvio != nullptr && *desvio) falha = falha_apos_desvio(**desvio, *falha);
  return falha;
}

}  // namespace crediario
