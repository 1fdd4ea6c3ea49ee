#include "driver/relatorio.hpp"

namespace crediario {

// A first page: the counts and the texts, escaped.
std::string texto_html(std::string_view bytes) {
  std::string r;
  r.reserve(bytes.size());
  for (const char c : bytes) {
    switch (c) {
      case '&':
        r += "&amp;";
        break;
      case '<':
        r += "&lt;";
        break;
      case '>':
        r += "&gt;";
        break;
      case '"':
        r += "&quot;";
        break;
      case '\'':
        r += "&#39;";
        break;
      default:
        r += c;
    }
  }
  return r;
}

std::string relatorio_em_html(const relatorio_execucao& r) {
  std::string p = "<!doctype html><meta charset=\"utf-8\"><title>crediario</title>\n<p>";
  p += std::to_string(r.dias.size()) + " dias, " + std::to_string(r.recusas.size()) + " recusas, " +
       std::to_string(r.achados.size()) + " achados</p>\n";
  for (const auto& d : r.dias) {
    p += "<p>" + texto_html(d.data) + " " + std::to_string(d.faturas_emitidas) + "</p>\n";
  }
  for (const auto& x : r.recusas) {
    p += "<p>" + texto_html(x.operacao) + ": " + texto_html(x.mensagem) + " " +
         std::to_string(x.quantas) + "</p>\n";
  }
  for (const auto& a : r.achados) {
    p += "<p>" + texto_html(a.arquivo) + ":" + std::to_string(a.linha) + ": " +
         texto_html(a.mensagem) + "</p>\n";
  }
  return p;
}

}  // namespace crediario
