#include "driver/dias_executados.hpp"

#include <cstring>

#include "platform/entrada.hpp"
#include "records/achados.hpp"
#include "records/arquivos.hpp"
#include "records/regras.hpp"

namespace crediario {

namespace {

// A day header of one of the script's days (a date, then at most one
// character, on its line): the first line where it stands.
void anotar_linha(std::string_view linha, std::size_t numero,
                  std::unordered_map<std::string, std::size_t>& dias) {
  // 11 is the ten bytes of the date plus one: "05/03/2009" followed by a carriage return still
  // counts, a date followed by two more bytes does not.
  if (linha.size() <= 11 && forma_de_data(linha.substr(0, 10))) {
    const auto it = dias.find(std::string(linha.substr(0, 10)));
    // Only a date still at 0 takes a number, so a header that the log repeats keeps its first
    // line.
    if (it != dias.end() && it->second == 0) it->second = numero;
  }
}

// `dias` holds the script's dates, each with 0; the log's lines fill in
// where each stands first.
Status ler_dias_do_log(Ambiente& ambiente, std::int64_t ate,
                       std::unordered_map<std::string, std::size_t>& dias) {
  // A line that spans two pieces is kept only while it can still be a
  // header: its first 12 bytes tell.
  std::string inicio_da_linha;
  // Set once the current line is too long to be a header; its remaining pieces are then ignored up
  // to the line break, and the text held stays at 12 bytes or fewer.
  bool longa = false;
  std::size_t numero = 1;
  Status s = ambiente.ler_em_pedacos(arquivo_saida, ate, [&](std::string_view pedaco) {
    for (std::size_t p = 0; p < pedaco.size();) {
      const void* achado = std::memchr(pedaco.data() + p, '\n', pedaco.size() - p);
      const std::size_t lf =
          achado != nullptr
              ? static_cast<std::size_t>(static_cast<const char*>(achado) - pedaco.data())
              : pedaco.size();
      const std::string_view parte = pedaco.substr(p, lf - p);
      if (!longa) {
        if (inicio_da_linha.size() + parte.size() > 12) {
          longa = true;
          inicio_da_linha.clear();
        } else {
          inicio_da_linha += parte;
        }
      }
      // Leaves the start of the line and `longa` as they are, for the next piece to continue.
      // Pieces "05/03/" and "2009\n" thus join into one header of 10 bytes.
      if (lf == pedaco.size()) break;  // the line goes on in the next piece
      if (!longa) anotar_linha(inicio_da_linha, numero, dias);
      inicio_da_linha.clear();
      longa = false;
      ++numero;
      p = lf + 1;
    }
  });
  // A last line without a line break was not yet looked at inside the loop.
  if (s.ok() && !longa) anotar_linha(inicio_da_linha, numero, dias);
  return s;
}

}  // namespace

std::vector<dia_do_roteiro> dias_do_roteiro(std::string_view roteiro) {
  std::vector<dia_do_roteiro> dias;
  for (std::size_t p = 0; p < roteiro.size();) {
    if (roteiro[p] == '*') {
      std::size_t inicio = p + 1;
      // Blanks are skipped only within the mark's line, so a date on the line below does not
      // belong to this mark.
      while (inicio < roteiro.size() && roteiro[inicio] != '\n' &&
             e_espaco(static_cast<unsigned char>(roteiro[inicio]))) {
        ++inicio;
      }
      std::size_t fim = roteiro.find('\n', inicio);
      if (fim == std::string_view::npos) fim = roteiro.size();
      std::string_view data = roteiro.substr(inicio, fim - inicio);
      if (!data.empty() && data.back() == '\r') data.remove_suffix(1);
      if (forma_de_data(data)) dias.push_back({std::string(data), inicio});
    }
    const std::size_t lf = roteiro.find('\n', p);
    if (lf == std::string_view::npos) break;
    p = lf + 1;
  }
  return dias;
}

std::optional<dias_ja_executados> procurar_dias_ja_executados(Ambiente& ambiente,
                                                              std::string_view roteiro,
                                                              std::int64_t ate) {
  const std::vector<dia_do_roteiro> do_roteiro = dias_do_roteiro(roteiro);
  if (do_roteiro.empty()) return std::nullopt;
  std::unordered_map<std::string, std::size_t> dias_do_log;
  // A date the script repeats is one key here, but the walk below counts each of its days.
  for (const dia_do_roteiro& d : do_roteiro) dias_do_log.emplace(d.data, 0);
  if (!ler_dias_do_log(ambiente, ate, dias_do_log).ok()) return std::nullopt;
  std::optional<dias_ja_executados> r;
  for (const dia_do_roteiro& d : do_roteiro) {
    const auto it = dias_do_log.find(d.data);
    if (it->second == 0) continue;
    if (!r) r = dias_ja_executados{d.data, d.pos, it->second, 0};
    ++r->quantos;
  }
  return r;
}

std::string achado_de_dias_ja_executados(const dias_ja_executados& d, std::string_view prefixo) {
  std::string msg = "dia " + d.primeiro + " ja esta em " + std::string(prefixo) + arquivo_saida +
                    " (linha " + std::to_string(d.linha_no_log) + ")";
  if (d.quantos > 1) {
    msg += ", assim como mais " + quantos(d.quantos - 1, "dia", "dias") + " deste roteiro";
  }
  msg += ": o roteiro, ou parte dele, ja foi executado?";
  return msg;
}

}  // namespace crediario
