/*
 * Reads the text, number and date lines of a master file and words the error when one does not
 * fit. Each reader notes where its read begins and returns either the value or a falha_leitura
 * built from that position, so the shared state is the position inside Entrada. Numbers and dates
 * pass through ler_numero, and floats get a further check for finiteness. When a number leaves
 * text on its line, numero_com_sobra describes it, and falha_apos_desvio later joins that
 * description to the failure it led to.
 */
#include "files/leitura_mestre.hpp"

#include <cmath>
#include <limits>

#include "records/achados.hpp"
#include "records/regras.hpp"

namespace crediario {

namespace {

// A read that failed where another field's line most likely stands.
constexpr std::string_view linha_fora_do_lugar = " (falta ou sobra uma linha acima?)";

}  // namespace

falha_leitura falha_em(const Entrada& e, std::size_t pos, std::string mensagem) {
  std::string_view texto = e.texto();
  std::size_t linha = e.linha_de(pos);
  // At the end of a file whose last line has no line feed, the read that
  // failed was looking for the line after that one.
  if (pos >= texto.size() && !texto.empty() && texto.back() != '\n') ++linha;
  // Every message built here ends with this refusal. numero_com_sobra leaves it out, because
  // falha_apos_desvio puts the later failure's message, which already carries it, at the end.
  mensagem += "; o arquivo e recusado e a execucao nao comeca";
  return falha_leitura{linha, std::move(mensagem)};
}

falha_leitura numero_com_sobra(const Entrada& e, std::size_t inicio, std::size_t fim,
                               std::string_view campo, std::string_view lido_como, bool e_valor,
                               std::string_view seguinte) {
  const std::string_view texto = e.texto();
  const std::string_view linha = numero_na_linha(texto, inicio);
  const std::string_view resto = numero_na_linha(texto, fim);
  const auto provavel = e_valor ? escrita_provavel(linha) : std::nullopt;
  // A likely spelling with a thousands separator gets the fullest advice. The comma test covers
  // amounts for which escrita_provavel offers nothing: in "12,50" read as 12, the rest is ",50".
  std::string esperado = provavel && provavel->milhar
                             ? "esperado um numero com ponto decimal e sem separador de milhar"
                         : provavel || (e_valor && !resto.empty() && resto.front() == ',')
                             ? "esperado um numero com ponto decimal"
                             : "esperado so um numero na linha";
  std::string msg = std::string(campo) + ": " + citar(linha) + ", " + esperado + ": e lido " +
                    std::string(lido_como) + " e o resto " + citar(resto) + " e lido como " +
                    std::string(seguinte) + ", e cada campo depois dele a linha acima da sua" +
                    (e_valor ? dica_de_escrita(linha) : std::string());
  return falha_leitura{e.linha_de(inicio), std::move(msg)};
}

falha_leitura falha_apos_desvio(const falha_leitura& desvio, const falha_leitura& falha) {
  // The failure's own guess at a line gone missing is the desvio's answer.
  std::string depois = falha.mensagem;
  // These texts must match what ler_numero and the caller's causa append, byte for byte; a guess
  // worded otherwise stays in the message.
  for (std::string_view palpite :
       {std::string_view(linha_fora_do_lugar), std::string_view(" (falta uma linha acima?)")}) {
    if (const std::size_t p = depois.find(palpite); p != std::string::npos) {
      depois.erase(p, palpite.size());
    }
  }
  return falha_leitura{desvio.linha, desvio.mensagem + "; por isso, na linha " +
                                         std::to_string(falha.linha) + ", " + depois};
}

lido<std::string_view> ler_texto_mestre(Entrada& e, std::size_t maior, std::string_view campo,
                                        std::string_view causa) {
  const std::size_t inicio = e.posicao();
  // Read without a limit, so that a line that is too long can be reported with its real size.
  auto linha = e.ler_linha(std::numeric_limits<std::size_t>::max());
  if (!linha) {
    return {{}, falha_em(e, inicio, std::string(campo) + ": o arquivo termina antes desta linha")};
  }
  std::string_view valor = *linha;
  // The line feed goes before the length test, so `maior` counts only the text.
  if (!valor.empty() && valor.back() == '\n') valor.remove_suffix(1);
  if (valor.size() > maior) {
    std::string msg = std::string(campo) + ": " + std::to_string(valor.size()) +
                      " bytes, no maximo " + std::to_string(maior);
    // The file's first line has none above it that could be missing.
    if (inicio > 0) msg += causa;
    return {{}, falha_em(e, inicio, std::move(msg))};
  }
  return {ate_nulo(valor), std::nullopt};
}

namespace {

template <class T, class Ler>
lido<T> ler_numero(Entrada& e, std::string_view campo, const char* esperado, Ler ler) {
  e.pular_espacos();
  const std::size_t inicio = e.posicao();
  T valor{};
  if (ler(valor) != Leitura::ok) {
    // Going back undoes whatever the failed read consumed. Otherwise a cut date such as "12/5" at
    // the end of the file could be reported as a missing line instead of being quoted.
    e.posicionar(inicio);
    std::string msg = std::string(campo) + ": ";
    if (e.fim()) {
      msg += "o arquivo termina antes desta linha";
    } else {
      msg += citar(resto_da_linha(e.texto(), inicio)) + ", " + esperado;
      msg += linha_fora_do_lugar;
    }
    return {{}, falha_em(e, inicio, std::move(msg))};
  }
  return {valor, std::nullopt};
}

}  // namespace

std::string_view numero_na_linha(std::string_view texto, std::size_t pos) {
  std::string_view numero = resto_da_linha(texto, pos);
  while (!numero.empty() && e_espaco(static_cast<unsigned char>(numero.back()))) {
    numero.remove_suffix(1);
  }
  return numero;
}

lido<float> ler_float_mestre(Entrada& e, std::string_view campo) {
  // Skipped here too, so that `inicio` falls on the number itself and the message below can quote
  // it; the skip in ler_numero then finds nothing.
  e.pular_espacos();
  const std::size_t inicio = e.posicao();
  lido<float> r =
      ler_numero<float>(e, campo, "esperado um numero", [&](float& v) { return e.ler_float(v); });
  if (!r.falha && !std::isfinite(r.valor)) {
    // Money is finite: an amount that cannot be one refuses the file as one
    // that does not read.
    return {{},
            falha_em(e, inicio,
                     nota_de_valor(campo, numero_na_linha(e.texto(), inicio), valor_nao_finito()))};
  }
  return r;
}

lido<int> ler_int_mestre(Entrada& e, std::string_view campo) {
  return ler_numero<int>(e, campo, "esperado um numero inteiro",
                         [&](int& v) { return e.ler_int(v); });
}

lido<data_civil> ler_data_mestre(Entrada& e, std::string_view campo) {
  return ler_numero<data_civil>(e, campo, "esperada uma data d/m/aaaa", [&](data_civil& d) {
    // Only a count of 3 is a date; any other result becomes a failure that ler_numero reports like
    // a missing number.
    return e.ler_data(d.dia, d.mes, d.ano) == 3 ? Leitura::ok : Leitura::sem_numero;
  });
}

}  // namespace crediario
