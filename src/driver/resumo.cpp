#include "driver/resumo.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "driver/operacoes.hpp"
#include "records/achados.hpp"

namespace crediario {

namespace {

// How each end is said to a person, and its key in the JSON object.
struct nome_do_fim {
  std::string_view palavra;
  std::string_view chave;
};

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
  const int n = std::snprintf(texto, sizeof texto, formato, v);
  if (n <= 0) return "null";
  return std::string(texto, std::min(static_cast<std::size_t>(n), sizeof texto - 1));
}

std::string dinheiro(double v) {
  return numero(v, "%.2f");
}

// A JSON string of the keywords, which are plain ASCII.
std::string texto_json(std::string_view s) {
  std::string r = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') r += '\\';
    r += c;
  }
  return r + "\"";
}

}  // namespace

std::string resumo_em_texto(const resumo_execucao& r) {
  std::string t;
  auto linha = [&](const std::string& texto) { t += "crediario: " + texto + "\n"; };
  linha("resumo da execucao: " + std::string(nome_de(r.fim).palavra) + ", estado " +
        std::to_string(r.estado));
  linha("  dias: " + std::to_string(r.dias));
  const auto ops = operacoes();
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
  linha("  tempo: " + numero(r.segundos, "%.3f") + " s");
  return t;
}

std::string resumo_em_json(const resumo_execucao& r) {
  std::string j = "{\"resultado\":" + texto_json(nome_de(r.fim).chave);
  j += ",\"estado\":" + std::to_string(r.estado);
  j += ",\"dias\":" + std::to_string(r.dias);
  j += ",\"operacoes\":{";
  const auto ops = operacoes();
  for (std::size_t i = 0; i < ops.size() && i < r.operacoes.size(); ++i) {
    if (i > 0) j += ',';
    j += texto_json(ops[i].palavra) + ":{\"aceitas\":" + std::to_string(r.operacoes[i].aceitas) +
         ",\"recusadas\":" + std::to_string(r.operacoes[i].recusadas) + "}";
  }
  j += "},\"operacoes_desconhecidas\":" + std::to_string(r.desconhecidas);
  j += ",\"valor_compras_aceitas\":" + dinheiro(r.valor_compras);
  j += ",\"faturas\":{\"emitidas\":" + std::to_string(r.faturas_emitidas) +
       ",\"valor\":" + dinheiro(r.valor_faturas) +
       ",\"nao_emitidas\":" + std::to_string(r.faturas_nao_emitidas) + "}";
  j += ",\"arquivos_nao_gravados\":" + std::to_string(r.arquivos_nao_gravados);
  j += ",\"segundos\":" + numero(r.segundos, "%.3f");
  j += ",\"segundos_confirmacao\":" + numero(r.segundos_confirmacao, "%.3f");
  j += ",\"fases\":{\"leitura\":" + numero(r.segundos_leitura, "%.3f") +
       ",\"faturas\":" + numero(r.segundos_faturas, "%.3f") +
       ",\"dias\":" + numero(r.segundos_dias, "%.3f") +
       ",\"gravacao\":" + numero(r.segundos_gravacao, "%.3f") + "}";
  j += "}\n";
  return j;
}

}  // namespace crediario
