// The counts of a summary's JSON object that a run and its check share:
// from the days to the findings, without what only the check says (the
// statement files and registrations it foresees, the findings of its
// pre-flight of what the run opens and saves) and the times. The scenario
// runner and the unit tests compare them.
#pragma once

#include <regex>
#include <string>

namespace crediario::apoio {

inline std::string contas_do_resumo(const std::string& json) {
  const std::size_t de = json.find("\"dias\":");
  const std::size_t ate = json.find(",\"segundos\":");
  if (de == std::string::npos || ate == std::string::npos || ate < de) return json;
  std::string c = json.substr(de, ate - de);
  c = std::regex_replace(
      c, std::regex(",\"faturas_a_criar\":[0-9]+,\"clientes_a_cadastrar\":[0-9]+"), "");
  return std::regex_replace(c, std::regex(",\"arquivos_e_diretorio\":[0-9]+"), "");
}

}  // namespace crediario::apoio
