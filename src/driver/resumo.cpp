/*
 * Turns the account of one run into what is said about it: contabilizar adds the days of por_dia
 * into the totals, and resumo_em_texto and resumo_em_json write those totals as lines for a person
 * or as one JSON object. Both formatters read the totals and not por_dia, so the totals have to be
 * up to date before either is called. They share the number formatting and the tests on how the
 * run ended, which decide whether its counts stand as done or are told as undone. Nothing here
 * prints or keeps state between calls.
 */
#include "driver/resumo.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "driver/operacoes.hpp"
#include "records/achados.hpp"
#include "records/regras.hpp"

namespace crediario {

namespace {

// How each end is said to a person, and its key in the JSON object.
struct nome_do_fim {
  std::string_view palavra;
  std::string_view chave;
};

// The two forms differ only for nao_comecou, whose key has an underscore in place of the space. A
// value outside the enum gives two empty views.
nome_do_fim nome_de(fim_da_execucao f) {
  switch (f) {
    case fim_da_execucao::completa:
      return {"completa", "completa"};
    case fim_da_execucao::nao_comecou:
      return {"nao comecou", "nao_comecou"};
    case fim_da_execucao::interrompida:
      return {"interrompida", "interrompida"};
    case fim_da_execucao::desfeita:
      return {"desfeita", "desfeita"};
    case fim_da_execucao::pendente:
      return {"pendente", "pendente"};
  }
  return {};
}

// The summary's numbers are finite (money always is); a JSON reader takes
// nothing else, so anything else is written as null.
std::string numero(double v, const char* formato) {
  if (!std::isfinite(v)) return "null";
  char texto[400];  // "%.2f" of the largest double: 309 digits and the cents
  // snprintf returns the length the whole text needs, not what it stored, so the min at the return
  // caps the copy at 399 characters, the terminating zero left out. 1234.5 with "%.2f" gives n = 7
  // and "1234.50".
  const int n = std::snprintf(texto, sizeof texto, formato, v);
  if (n <= 0) return "null";
  return std::string(texto, std::min(static_cast<std::size_t>(n), sizeof texto - 1));
}

std::string dinheiro(double v) {
  return numero(v, "%.2f");
}

// A JSON string: the keywords, and a reason that may name a path of any
// bytes. Control characters are escaped; a byte that begins no well-formed
// UTF-8 sequence is written as the code point of its value, so that the
// object stays valid JSON whatever the path holds.
std::string texto_json(std::string_view s) {
  std::string r = "\"";
  auto escapar = [&](unsigned char b) {
    char u[8];
    std::snprintf(u, sizeof u, "\\u%04x", static_cast<unsigned>(b));
    r += u;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A plain char may be signed, and byte E9 would then be negative in the tests below and in the
    // escape; as unsigned char it is 233.
    const auto b = static_cast<unsigned char>(s[i]);
    // These two come first because they are well-formed characters of one byte: the next branch
    // would copy them unescaped and break the string.
    if (b == '"' || b == '\\') {
      r += '\\';
      r += static_cast<char>(b);
    } else if (const std::size_t n = sequencia_utf8(s, i); n > 0 && b >= 0x20 && b != 0x7f) {
      r.append(s.substr(i, n));
      i += n - 1;
    } else {
      escapar(b);  // a control character, or a byte that begins no character
    }
  }
  return r + "\"";
}

}  // namespace

// The keys are members of one JSON object, so each must stay distinct, and changing one changes
// the format its readers depend on. Some say more than the enumerator does, as marca_de_dia shows.
std::string_view chave_do_tipo(tipo_achado t) {
  switch (t) {
    case tipo_achado::texto_fora_de_bloco:
      return "texto_fora_de_bloco";
    case tipo_achado::marca_de_dia:
      return "marca_de_dia_dentro_do_dia";
    case tipo_achado::data_do_dia:
      return "data_do_dia";
    case tipo_achado::operacao_desconhecida:
      return "operacao_desconhecida";
    case tipo_achado::bloco:
      return "bloco_lido_fora_das_linhas";
    case tipo_achado::valor:
      return "valor_provavelmente_nao_pretendido";
    case tipo_achado::fim_do_roteiro:
      return "roteiro_termina_dentro";
    case tipo_achado::dia_ja_executado:
      return "dias_ja_executados";
    case tipo_achado::mestre:
      return "arquivo_mestre";
    case tipo_achado::preparo:
      return "arquivos_e_diretorio";
  }
  return {};
}

// These words go before a count in the text summary, as in "data do dia: 2". The JSON object does
// not use them, so they can be reworded without touching its format.
std::string_view nome_do_tipo(tipo_achado t) {
  switch (t) {
    case tipo_achado::texto_fora_de_bloco:
      return "texto fora de bloco";
    case tipo_achado::marca_de_dia:
      return "marca de dia dentro do dia";
    case tipo_achado::data_do_dia:
      return "data do dia";
    case tipo_achado::operacao_desconhecida:
      return "operacao desconhecida";
    case tipo_achado::bloco:
      return "bloco lido fora das suas linhas";
    case tipo_achado::valor:
      return "valor provavelmente nao pretendido";
    case tipo_achado::fim_do_roteiro:
      return "roteiro que termina dentro de um dia ou bloco";
    case tipo_achado::dia_ja_executado:
      return "dias ja executados";
    case tipo_achado::mestre:
      return "arquivo mestre";
    case tipo_achado::preparo:
      return "arquivos e diretorio";
  }
  return {};
}

namespace {

// An undone run: what it had done when it stopped, none of it on disk.
// A run that did nothing before it stopped: said in one line.
bool em_uma_linha(const resumo_execucao& r) {
  // A pending run takes the short form only when it has no days and has a reason to show; with
  // days counted it goes on to the full list, so that its counts are still seen.
  return r.fim == fim_da_execucao::nao_comecou ||
         (r.fim == fim_da_execucao::pendente && r.dias == 0 && !r.motivo.empty());
}

// Refused operations are left out: the figures on what was undone tell only of accepted ones.
std::uint64_t aceitas(const resumo_execucao& r) {
  std::uint64_t n = 0;
  for (const auto& c : r.operacoes) n += c.aceitas;
  return n;
}

}  // namespace

std::string_view palavra_do_fim(fim_da_execucao f) {
  return nome_de(f).palavra;
}

// A pending run does not count as undone, since its outcome is left to the next start: the JSON
// object keeps its counts in the main members and zeros in "desfeito".
bool desfeita(const resumo_execucao& r) {
  return r.fim == fim_da_execucao::interrompida || r.fim == fim_da_execucao::desfeita;
}

std::uint64_t total_de_achados(const resumo_execucao& r) {
  std::uint64_t n = 0;
  for (const auto k : r.achados) n += k;
  return n;
}

// Builds one of three shapes: the short one of em_uma_linha, the one of an undone run, or the full
// list. The first two return early, so a line meant for all three has to be added in each branch.
std::string resumo_em_texto(const resumo_execucao& r) {
  std::string t;
  auto linha = [&](const std::string& texto) { t += "crediario: " + texto + "\n"; };
  std::string cabecalho = "resumo da execucao: " + std::string(palavra_do_fim(r.fim)) +
                          ", estado " + std::to_string(r.estado);
  // A check replaces the header whole, because its fim tells of a run that was not made: completa
  // becomes "seria completa", and the ends other than completa and nao_comecou share the last
  // wording.
  if (r.verificacao) {
    // What the run would do; the check itself changes nothing.
    cabecalho = "resumo da verificacao (nenhum arquivo foi alterado), estado " +
                std::to_string(r.estado) + ": a execucao " +
                (r.fim == fim_da_execucao::completa      ? "seria completa"
                 : r.fim == fim_da_execucao::nao_comecou ? "nao comecaria"
                                                         : "nao foi planejada ate o fim");
  }
  if (em_uma_linha(r)) {
    if (!r.motivo.empty()) cabecalho += ": " + r.motivo;
    // A check's header already says that no file was altered, and a pending run cannot claim it,
    // so the phrase is kept for a run that never began.
    if (r.fim == fim_da_execucao::nao_comecou && !r.verificacao) cabecalho += "; nada foi alterado";
    if (r.verificacao) {
      linha(cabecalho);
      std::uint64_t n = total_de_achados(r);
      linha("  achados: " + std::to_string(n) + (n > 0 ? ", no console" : ""));
      return t;
    }
    linha(cabecalho);
    return t;
  }
  const std::uint64_t total_achados = total_de_achados(r);
  std::string por_tipo;
  // The position in achados is the numeric value of tipo_achado, so the cast needs the enumerators
  // to run from 0 without gaps and tipos_de_achado to match their number. Counts of 2 for
  // data_do_dia and 1 for mestre give "data do dia: 2, arquivo mestre: 1".
  for (std::size_t k = 0; k < r.achados.size(); ++k) {
    if (r.achados[k] == 0) continue;
    if (!por_tipo.empty()) por_tipo += ", ";
    por_tipo += std::string(nome_do_tipo(static_cast<tipo_achado>(k))) + ": " +
                std::to_string(r.achados[k]);
  }
  const std::string achados =
      "  achados: " + std::to_string(total_achados) +
      (por_tipo.empty() ? std::string() : " (" + por_tipo + ")") +
      (total_achados > 0 ? std::string(r.verificacao ? ", no console" : ", na saida de erro")
                         : std::string());
  // The counts are told as what was undone, instead of in the list further down, where they would
  // read as being in effect.
  if (desfeita(r)) {
    linha(cabecalho + ": tudo foi desfeito, nenhum arquivo foi alterado");
    linha("  desfeito: " + quantos(r.dias, "dia", "dias") + ", " +
          quantos(aceitas(r), "operacao aceita", "operacoes aceitas") + ", " +
          quantos(r.faturas_emitidas, "fatura", "faturas") + " (valor " +
          dinheiro(r.valor_faturas) + ")");
    if (r.arquivos_nao_gravados > 0) {
      linha("  arquivos nao gravados: " + std::to_string(r.arquivos_nao_gravados));
    }
    linha(achados);
    linha("  tempo: " + numero(r.segundos, "%.3f") + " s");
    return t;
  }
  linha(cabecalho);
  linha("  dias: " + std::to_string(r.dias));
  const auto ops = operacoes();
  // The counts carry no names: entry i of r.operacoes belongs to entry i of operacoes(), and
  // reordering one alone would put counts under the wrong word. The double bound keeps i inside
  // both.
  for (std::size_t i = 0; i < ops.size() && i < r.operacoes.size(); ++i) {
    linha("  " + std::string(ops[i].palavra) + ": " +
          quantos(r.operacoes[i].aceitas, "aceita", "aceitas") + ", " +
          quantos(r.operacoes[i].recusadas, "recusada", "recusadas"));
  }
  linha("  operacoes desconhecidas: " + std::to_string(r.desconhecidas));
  linha("  valor das compras aceitas: " + dinheiro(r.valor_compras));
  linha("  faturas emitidas: " + std::to_string(r.faturas_emitidas) + ", valor " +
        dinheiro(r.valor_faturas));
  linha("  faturas nao emitidas: " + std::to_string(r.faturas_nao_emitidas));
  linha("  arquivos nao gravados: " + std::to_string(r.arquivos_nao_gravados));
  linha("  dias que ja estavam no registro de resultados: " + std::to_string(r.dias_ja_executados));
  if (r.verificacao) {
    linha("  arquivos de fatura a criar: " + std::to_string(r.faturas_a_criar));
    if (!r.cadastros.empty()) {
      std::string lista;
      // Names five at most. With seven to register, the line gives the count 7, the first five and
      // ", ...".
      for (std::size_t i = 0; i < r.cadastros.size() && i < 5; ++i) {
        if (i > 0) lista += ", ";
        lista += r.cadastros[i];
      }
      if (r.cadastros.size() > 5) lista += ", ...";
      linha("  clientes a cadastrar: " + std::to_string(r.cadastros.size()) + " (" + lista +
            "); o numero do cartao de cada um e sorteado na execucao, pelo relogio");
    }
  }
  linha(achados);
  linha("  tempo: " + numero(r.segundos, "%.3f") + " s");
  return t;
}

std::string resumo_em_json(const resumo_execucao& r) {
  // What an undone run (or one that never began) did is on no disk: its
  // counts of what is in effect are zero, and "desfeito" says what it undid.
  const bool feito = !desfeita(r) && r.fim != fim_da_execucao::nao_comecou;
  // For the counts that must read zero when nothing is in effect. Members written without it, such
  // as arquivos_nao_gravados and the findings, keep their figure however the run ended.
  auto valor = [&](std::uint64_t n) { return std::to_string(feito ? n : 0); };
  // A check's counts are those of the run that would happen ("execucao").
  std::string j = "{\"resultado\":" +
                  (r.verificacao ? texto_json("verificacao") + ",\"execucao\":" : std::string()) +
                  texto_json(nome_de(r.fim).chave);
  j += ",\"estado\":" + std::to_string(r.estado);
  j += ",\"motivo\":" + texto_json(r.motivo);
  j += ",\"dias\":" + valor(r.dias);
  j += ",\"operacoes\":{";
  const auto ops = operacoes();
  for (std::size_t i = 0; i < ops.size() && i < r.operacoes.size(); ++i) {
    // The comma goes before each member but the first, since JSON allows none after the last.
    if (i > 0) j += ',';
    j += texto_json(ops[i].palavra) + ":{\"aceitas\":" + valor(r.operacoes[i].aceitas) +
         ",\"recusadas\":" + valor(r.operacoes[i].recusadas) + "}";
  }
  j += "},\"operacoes_desconhecidas\":" + valor(r.desconhecidas);
  j += ",\"valor_compras_aceitas\":" + dinheiro(feito ? r.valor_compras : 0);
  j += ",\"faturas\":{\"emitidas\":" + valor(r.faturas_emitidas) +
       ",\"valor\":" + dinheiro(feito ? r.valor_faturas : 0) +
       ",\"nao_emitidas\":" + valor(r.faturas_nao_emitidas) + "}";
  // Filled only for an undone run: one undone after 3 days has 0 in the "dias" above and 3 in this
  // one, while one that never began has 0 in both.
  j += ",\"desfeito\":{\"dias\":" + std::to_string(desfeita(r) ? r.dias : 0) +
       ",\"operacoes_aceitas\":" + std::to_string(desfeita(r) ? aceitas(r) : 0) +
       ",\"faturas\":" + std::to_string(desfeita(r) ? r.faturas_emitidas : 0) +
       ",\"valor_faturas\":" + dinheiro(desfeita(r) ? r.valor_faturas : 0) + "}";
  j += ",\"arquivos_nao_gravados\":" + std::to_string(r.arquivos_nao_gravados);
  j += ",\"dias_ja_executados\":" + std::to_string(r.dias_ja_executados);
  // Only a check writes these two members, so a reader has to allow for their absence.
  if (r.verificacao) {
    j += ",\"faturas_a_criar\":" + valor(r.faturas_a_criar);
    j += ",\"clientes_a_cadastrar\":" + valor(r.cadastros.size());
  }
  j += ",\"achados\":{";
  // Unlike the text, this writes a kind with no findings too, so the members do not vary with what
  // was found.
  for (std::size_t k = 0; k < r.achados.size(); ++k) {
    if (k > 0) j += ',';
    j +=
        texto_json(chave_do_tipo(static_cast<tipo_achado>(k))) + ":" + std::to_string(r.achados[k]);
  }
  j += "}";
  j += ",\"segundos\":" + numero(r.segundos, "%.3f");
  j += ",\"segundos_confirmacao\":" + numero(r.segundos_confirmacao, "%.3f");
  j += ",\"fases\":{\"leitura\":" + numero(r.segundos_leitura, "%.3f") +
       ",\"faturas\":" + numero(r.segundos_faturas, "%.3f") +
       ",\"dias\":" + numero(r.segundos_dias, "%.3f") +
       ",\"gravacao\":" + numero(r.segundos_gravacao, "%.3f") + "}";
  j += "}\n";
  return j;
}

// Sets the totals anew instead of adding to them, so a second call does not double them: days with
// 3 and 4 invoices give 7 however often it runs. desconhecidas, arquivos_nao_gravados and
// dias_ja_executados are not in a day's account and stay as they were.
void contabilizar(resumo_execucao& r) {
  r.dias = r.por_dia.size();
  r.operacoes = {};
  r.valor_compras = 0;
  r.faturas_emitidas = 0;
  r.faturas_nao_emitidas = 0;
  r.valor_faturas = 0;
  for (const conta_do_dia& d : r.por_dia) {
    // One index serves both arrays, which have the same length and order; a change to one has to
    // be made to the other.
    for (std::size_t k = 0; k < r.operacoes.size(); ++k) {
      r.operacoes[k].aceitas += d.operacoes[k].aceitas;
      r.operacoes[k].recusadas += d.operacoes[k].recusadas;
    }
    r.valor_compras += d.valor_compras;
    r.faturas_emitidas += d.faturas_emitidas;
    r.faturas_nao_emitidas += d.faturas_nao_emitidas;
    r.valor_faturas += d.valor_faturas;
  }
}

}  // namespace crediario
