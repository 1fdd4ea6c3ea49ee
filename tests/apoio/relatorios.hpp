// Handcrafted run reports, one per kind of page a person meets: the shipped
// example's five days, a run whose files hold hostile and 8-bit text, an
// undone run, a run refused before it began, hundreds of days, a single day.
// The unit test and the browser test render the same values.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/relatorio.hpp"

namespace crediario::apoio {

// A client's name as a script may register it, and as the page must show it.
inline constexpr std::string_view nome_hostil = "<script>alert(1)</script> & \"x\"";

// One day: the accepted and refused counts in dispatch order, the purchases'
// value, the invoices issued and their value.
// printf's rendering of `v`, as the page writes a finite number.
inline std::string formatado(double v, const char* formato) {
  char t[400];  // "%.2f" of the largest double: 309 digits and the cents
  std::snprintf(t, sizeof t, formato, v);
  return t;
}
// An amount as the page shows it: "%.2f", its digits grouped by "." in
// threes and its decimals after ",".
inline std::string dinheiro(double v) {
  if (!std::isfinite(v)) return "-";
  const std::string f = formatado(v, "%.2f");
  const bool negativo = f[0] == '-';
  const std::size_t ponto = f.find('.');
  const std::string inteiro = f.substr(negativo ? 1 : 0, ponto - (negativo ? 1 : 0));
  std::string r = negativo ? "-" : "";
  for (std::size_t i = 0; i < inteiro.size(); ++i) {
    if (i > 0 && (inteiro.size() - i) % 3 == 0) r += '.';
    r += inteiro[i];
  }
  return r + "," + f.substr(ponto + 1);
}

// A day's row of the page's table of days, cell by cell: `data` (the date
// as the reader sees it), each kind's accepted and refused, the purchases'
// value, the invoices issued, their value, those not issued.
inline std::vector<std::string> celulas_do_dia(const dia_do_relatorio& d, std::string data) {
  std::vector<std::string> c = {std::move(data)};
  for (const auto& o : d.operacoes) {
    c.push_back(std::to_string(o.aceitas));
    c.push_back(std::to_string(o.recusadas));
  }
  c.push_back(dinheiro(d.valor_compras));
  c.push_back(std::to_string(d.faturas_emitidas));
  c.push_back(dinheiro(d.valor_faturas));
  c.push_back(std::to_string(d.faturas_nao_emitidas));
  return c;
}

inline dia_do_relatorio dia(std::string data, std::array<resumo_execucao::contagem, 5> ops,
                            double compras, std::uint64_t faturas, double valor_faturas,
                            std::uint64_t nao_emitidas = 0) {
  dia_do_relatorio d;
  d.data = std::move(data);
  d.operacoes = ops;
  d.valor_compras = compras;
  d.faturas_emitidas = faturas;
  d.valor_faturas = valor_faturas;
  d.faturas_nao_emitidas = nao_emitidas;
  return d;
}

// The summary's totals as the sums of the days, as the run makes them.
inline void somar_dias(relatorio_execucao& r) {
  r.resumo.por_dia = r.dias;
  contabilizar(r.resumo);
}

inline void contar_achados(relatorio_execucao& r) {
  r.resumo.achados = {};
  for (const auto& a : r.achados) ++r.resumo.achados[static_cast<std::size_t>(a.tipo)];
}

inline void fases(resumo_execucao& s) {
  s.segundos_leitura = 0.004;
  s.segundos_faturas = 0.001;
  s.segundos_dias = 0.005;
  s.segundos_gravacao = 0.001;
  s.segundos_confirmacao = 0.001;
  s.segundos = 0.012;
}

// The shipped example: five days, the summary's numbers.
inline relatorio_execucao relatorio_exemplo() {
  relatorio_execucao r;
  r.diretorio = "/srv/loja";
  r.inicio = 1300000000;  // 2011-03-13 07:06:40 UTC
  r.resumo.fim = fim_da_execucao::completa;
  r.resumo.estado = 0;
  r.dias = {
      dia("10/03/2009", {{{1, 2}, {1, 1}, {0, 0}, {1, 1}, {0, 0}}}, 750.00, 1, 590.00),
      dia("12/03/2009", {{{0, 2}, {0, 0}, {1, 0}, {1, 1}, {0, 1}}}, 420.00, 0, 0.00),
      dia("15/03/2009", {{{0, 1}, {0, 0}, {0, 1}, {1, 0}, {0, 0}}}, 316.00, 2, 496.00),
      dia("10/04/2009", {{{0, 0}, {0, 0}, {0, 0}, {1, 1}, {1, 0}}}, 300.00, 2, 570.23),
      dia("10/05/2009", {{{0, 0}, {0, 0}, {0, 0}, {1, 0}, {0, 1}}}, 600.00, 1, 550.00),
  };
  somar_dias(r);
  fases(r.resumo);
  r.recusas = {
      {"Cadastrar Cliente", "Cadastro nao realizado / ERRO***Cliente esta no PCF*", 3, {4, 19, 40}},
      {"Cadastrar Cliente", "Cadastro nao realizado / ERRO***Cliente ja existente*", 2, {12, 61}},
      {"Cadastrar Loja", "Cadastro de loja nao realizado / ERRO**Loja Ja existente**", 1, {9}},
      {"Atualizar Cadastro", "Atualizacao nao realizada / ERRO***Cliente nao existe*", 1, {88}},
      {"Compra", "Compra nao realizada. / ERRO***Limite excedido", 3, {27, 51, 70}},
      {"Excluir Cliente", "Exclusao nao realizada / ERRO***Cliente possui debito*", 2, {33, 120}},
  };
  // The purchases by store, in the order of their first purchase; they add
  // up to the days' purchases.
  r.lojas = {
      {"12.345.678/0001-90", "Magazine Central", 3, 1170.00},
      {"45.678.901/0001-23", "Farmacia Boa Saude", 1, 241.00},
      {"34.567.890/0001-12", "Calcados Sol", 2, 975.00},
  };
  r.linha_de_comando = {"crediario", "-C", "/srv/loja", "--report=/srv/relatorios/r.html"};
  r.fuso = "-03";
  r.deslocamento_do_fuso = -3 * 3600;
  return r;
}

// Hostile and 8-bit text wherever the files reach the page: the directory,
// a day's date, refusals' messages, findings' files and messages; a long
// group of findings that folds.
inline relatorio_execucao relatorio_hostil() {
  relatorio_execucao r;
  r.diretorio = "/srv/" + std::string(nome_hostil) + "/Jos\xE9";  // a Latin-1 e-acute
  r.inicio = 1300000000;
  r.resumo.fim = fim_da_execucao::completa;
  r.resumo.estado = 0;
  r.dias = {
      dia("10/03/2009", {{{1, 1}, {0, 0}, {0, 0}, {2, 12}, {0, 0}}}, 120.50, 1, 120.50),
      dia("<b>11/03</b>", {{{0, 0}, {0, 0}, {1, 0}, {0, 0}, {0, 0}}}, 0, 0, 0),
  };
  somar_dias(r);
  fases(r.resumo);
  r.recusas = {
      {"Cadastrar Cliente",
       "Cadastro nao realizado / ERRO***" + std::string(nome_hostil) + " esta no PCF*",
       1,
       {7}},
      {"Compra",
       "Compra nao realizada. / ERRO***Dados invalidos",
       12,
       {20, 31, 42, 53, 64, 75, 86, 97, 108, 119}},
  };
  r.achados = {
      {"arquivo_entrada.txt", 3, "texto fora de bloco: \"" + std::string(nome_hostil) + "\"",
       tipo_achado::texto_fora_de_bloco},
      {"arquivo_entrada.txt", 14, "valor \"Jo\xE3o\" lido como 0", tipo_achado::valor},
      {"arquivo_clientes.txt", 2, "caractere de controle \x01 no nome", tipo_achado::mestre},
  };
  for (int k = 0; k < 25; ++k) {
    r.achados.push_back({"arquivo_entrada.txt", static_cast<std::size_t>(100 + k),
                         "data do dia \"32/13/2009\" numero " + std::to_string(k + 1),
                         tipo_achado::data_do_dia});
  }
  contar_achados(r);
  r.lojas = {{"11.111.111/0001-11", std::string(nome_hostil) + " Jo\xE3o", 1, 120.50}};
  r.linha_de_comando = {"crediario", "-C", "/srv/" + std::string(nome_hostil), "it's"};
  return r;
}

// An undone run: three days done when a master file could not be saved.
inline relatorio_execucao relatorio_desfeita() {
  relatorio_execucao r;
  r.diretorio = "/srv/loja";
  r.inicio = 1300000000;
  r.resumo.fim = fim_da_execucao::desfeita;
  r.resumo.estado = 1;
  r.dias = {
      dia("10/03/2009", {{{2, 0}, {1, 0}, {0, 0}, {3, 0}, {0, 0}}}, 900.00, 2, 640.00),
      dia("11/03/2009", {{{0, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 0}}}, 150.00, 0, 0),
      dia("12/03/2009", {{{1, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 0}}}, 0, 1, 75.25),
  };
  somar_dias(r);
  fases(r.resumo);
  r.resumo.arquivos_nao_gravados = 1;
  r.recusas = {{"Compra", "Compra nao realizada. / ERRO***Limite excedido", 1, {40}}};
  r.achados = {{"arquivo_clientes.txt", 0,
                "nao podera ser regravado no fim: o temporario arquivo_clientes.txt.tmp e um "
                "diretorio; a execucao e desfeita no fim (estado 1) e nenhum arquivo muda",
                tipo_achado::preparo}};
  contar_achados(r);
  return r;
}

// Refused before it began: --strict found what the check finds.
inline relatorio_execucao relatorio_recusada() {
  relatorio_execucao r;
  r.diretorio = "/srv/loja";
  r.inicio = 1300000000;
  r.resumo.fim = fim_da_execucao::nao_comecou;
  r.resumo.estado = 1;
  r.resumo.motivo = "--strict: 3 achados, na saida de erro";
  r.achados = {
      {"arquivo_entrada.txt", 12,
       "operacao \"compra\" desconhecida: difere de \"Compra\" nas maiusculas/minusculas",
       tipo_achado::operacao_desconhecida},
      {"arquivo_clientes.txt", 7, "CPF \"123\" com 3 digitos", tipo_achado::mestre},
      {"arquivo_entrada.txt", 1, "dia 10/03/2009 ja esta em arquivo_saida.txt (linha 2)",
       tipo_achado::dia_ja_executado},
  };
  contar_achados(r);
  r.resumo.dias_ja_executados = 1;
  r.resumo.segundos_leitura = 0.002;
  r.resumo.segundos = 0.002;
  return r;
}

// Hundreds of days, with values that rise and fall.
inline relatorio_execucao relatorio_muitos_dias(std::size_t n = 400) {
  relatorio_execucao r;
  r.diretorio = "/srv/loja";
  r.inicio = 1300000000;
  r.resumo.fim = fim_da_execucao::completa;
  r.resumo.estado = 0;
  for (std::size_t i = 0; i < n; ++i) {
    char data[48];
    std::snprintf(data, sizeof data, "%02zu/%02zu/%04zu", i % 28 + 1, i / 28 % 12 + 1,
                  2009 + i / 336);
    const auto k = static_cast<std::uint64_t>(i);
    r.dias.push_back(dia(data, {{{k % 3, k % 2}, {0, 0}, {k % 2, 0}, {k % 7, k % 4}, {0, k % 5}}},
                         static_cast<double>((i * 37) % 900) + 0.5, k % 11,
                         static_cast<double>((i * 53) % 1300) + 0.25));
  }
  somar_dias(r);
  fases(r.resumo);
  // More stores than the page shows unfolded.
  for (std::size_t k = 0; k < 30; ++k) {
    char cnpj[32];
    std::snprintf(cnpj, sizeof cnpj, "%02zu.000.000/0001-%02zu", k, k);
    r.lojas.push_back({cnpj, "Loja numero " + std::to_string(k + 1), k + 1,
                       static_cast<double>((k * 7919) % 100000) + 0.5});
  }
  return r;
}

inline relatorio_execucao relatorio_um_dia() {
  relatorio_execucao r;
  r.diretorio = "/srv/loja";
  r.inicio = 1300000000;
  r.resumo.fim = fim_da_execucao::completa;
  r.resumo.estado = 0;
  r.dias = {dia("10/03/2009", {{{1, 0}, {0, 0}, {0, 0}, {1, 0}, {0, 0}}}, 250.00, 1, 590.00)};
  somar_dias(r);
  fases(r.resumo);
  return r;
}

// The samples by name, for the browser test's command line.
struct amostra_de_relatorio {
  std::string_view nome;
  relatorio_execucao (*fazer)();
};

inline const std::vector<amostra_de_relatorio>& amostras_de_relatorio() {
  static const std::vector<amostra_de_relatorio> todas = {
      {"exemplo", relatorio_exemplo},
      {"hostil", relatorio_hostil},
      {"desfeita", relatorio_desfeita},
      {"recusada", relatorio_recusada},
      {"muitos_dias", [] { return relatorio_muitos_dias(); }},
      {"um_dia", relatorio_um_dia},
  };
  return todas;
}

}  // namespace crediario::apoio
