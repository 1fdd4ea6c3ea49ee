// Micro-benchmarks of the pieces every operation leans on: the text cursor
// (line reads and number scans, in MB/s) and the key lookups of the three
// registries (clients by cpf, stores by cnpj, blocked CPFs); and the run
// report's page, whose cost grows with its days and findings alone; and the
// client master file's load, in order and in pieces on threads.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "driver/relatorio.hpp"
#include "files/Le_clientes.hpp"
#include "platform/entrada.hpp"
#include "platform/trabalhadores.hpp"
#include "records/estruturas.hpp"

namespace {

using crediario::Entrada;
using crediario::Leitura;

// Lines shaped like those of the client master file and the script: names,
// addresses, e-mails, short numbers.
std::string texto_de_linhas(std::size_t bytes) {
  std::mt19937 g(7);
  const char* modelos[] = {
      "Maria Aparecida Santos Oliveira\n",
      "12345678909\n",
      "Rua Sete de Setembro, 1234, apto 56 - Centro, Sao Paulo - SP, CEP 01234-567\n",
      "(11) 98765-4321\n",
      "maria.oliveira1234@gmail.com\n",
      "2500.00\n",
      "7/11/1980\n",
  };
  std::string t;
  t.reserve(bytes + 128);
  while (t.size() < bytes) t += modelos[g() % 7];
  return t;
}

std::string texto_de_numeros(std::size_t bytes, bool decimal) {
  std::mt19937 g(11);
  std::string t;
  t.reserve(bytes + 32);
  char b[32];
  while (t.size() < bytes) {
    if (decimal) {
      std::snprintf(b, sizeof b, "%u.%02u\n", static_cast<unsigned>(g() % 20000),
                    static_cast<unsigned>(g() % 100));
    } else {
      std::snprintf(b, sizeof b, "%u\n", static_cast<unsigned>(g() % 100000));
    }
    t += b;
  }
  return t;
}

constexpr std::size_t tamanho_texto = 16 << 20;

void BM_ler_linha(benchmark::State& state) {
  Entrada e(texto_de_linhas(tamanho_texto));
  const std::size_t room = static_cast<std::size_t>(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto linha = e.ler_linha(room);
    if (!linha) {
      e.rebobinar();
      continue;
    }
    benchmark::DoNotOptimize(linha->data());
    bytes += linha->size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
// 13: a CPF line; 200: an address line; a huge room: the master files' reader.
BENCHMARK(BM_ler_linha)->Arg(13)->Arg(200)->Arg(1 << 30);

// Scans numbers one after another with `ler_um` (true while it reads one),
// starting the text again when it runs out; reports the bytes scanned.
template <class Ler>
void varrer(benchmark::State& state, Entrada& e, Ler ler_um) {
  std::size_t inicio = 0;
  for (auto _ : state) {
    if (!ler_um()) {
      state.PauseTiming();
      inicio += e.posicao();
      e.rebobinar();
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(inicio + e.posicao()));
}

void BM_ler_int(benchmark::State& state) {
  Entrada e(texto_de_numeros(tamanho_texto, false));
  int v = 0;
  varrer(state, e, [&] {
    const bool ok = e.ler_int(v) == Leitura::ok;
    benchmark::DoNotOptimize(v);
    return ok;
  });
}
BENCHMARK(BM_ler_int);

void BM_ler_float(benchmark::State& state) {
  Entrada e(texto_de_numeros(tamanho_texto, true));
  float v = 0;
  varrer(state, e, [&] {
    const bool ok = e.ler_float(v) == Leitura::ok;
    benchmark::DoNotOptimize(v);
    return ok;
  });
}
BENCHMARK(BM_ler_float);

void BM_ler_data(benchmark::State& state) {
  std::string t;
  for (int i = 0; t.size() < tamanho_texto; ++i) {
    t += std::to_string(1 + i % 28) + "/" + std::to_string(1 + i % 12) + "/" +
         std::to_string(1950 + i % 60) + "\n";
  }
  Entrada e(std::move(t));
  int d = 0, m = 0, a = 0;
  varrer(state, e, [&] {
    const bool ok = e.ler_data(d, m, a) == 3;
    benchmark::DoNotOptimize(a);
    return ok;
  });
}
BENCHMARK(BM_ler_data);

std::string cpf_de(std::uint64_t i) {
  char b[16];
  std::snprintf(
      b, sizeof b, "%011llu",
      static_cast<unsigned long long>((i * 387420489ULL + 123456789ULL) % 100000000000ULL));
  return b;
}

// Keys kept alive for the registries' views.
std::vector<std::string>& chaves(std::size_t n) {
  static std::vector<std::string> todas;
  while (todas.size() < n) todas.push_back(cpf_de(todas.size()));
  return todas;
}

void BM_buscar_cliente(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const bool acerto = state.range(1) != 0;
  crediario::registro_clientes reg;
  for (std::size_t i = 0; i < n; ++i) {
    crediario::clientes c;
    crediario::copiar_campo(c.cpf, cpf_de(i));
    c.dia_pagamento = 1 + static_cast<int>(i % 28);
    reg.anexar(std::move(c));
  }
  std::vector<std::string> procurados;
  std::mt19937_64 g(3);
  for (int i = 0; i < 4096; ++i) procurados.push_back(cpf_de(acerto ? g() % n : n + g() % n));
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(reg.buscar(procurados[k++ & 4095]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_buscar_cliente)->Args({10000, 1})->Args({1000000, 1})->Args({1000000, 0});

// A client master file of n well-formed records, as the run writes it.
std::string arquivo_de_clientes(std::size_t n) {
  std::string t;
  char b[400];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b,
                  "Maria Aparecida Santos %zu\n%s\n7/11/1980\n%zu.%02zu\n"
                  "Rua Sete de Setembro, %zu - Centro, Sao Paulo - SP\n(11) 98765-4321\n"
                  "maria%zu@gmail.com\n%zu.00\n%zu\n%010zu\n1/2/2021\n1/2/2023\n",
                  i, cpf_de(i).c_str(), 1000 + i % 9000, i % 100, i % 5000, i, i % 3000, 1 + i % 28,
                  i);
    t += b;
  }
  return t;
}

// The load with 0 threads: in order, on the caller; else in 4 pieces a
// thread, as the run cuts it.
void BM_carregar_clientes(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto threads = static_cast<unsigned>(state.range(1));
  const Entrada arquivo(arquivo_de_clientes(n));
  crediario::trabalhadores pool(threads == 0 ? 1 : threads);
  for (auto _ : state) {
    crediario::registro_clientes reg;
    Entrada e(arquivo, 0);
    if (threads == 0) {
      benchmark::DoNotOptimize(crediario::encadear_clientes_em_sequencia(e, reg));
    } else {
      benchmark::DoNotOptimize(crediario::encadear_clientes_em_paralelo(e, reg, nullptr, pool,
                                                                        std::size_t{4} * threads));
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(arquivo.texto().size()));
}
BENCHMARK(BM_carregar_clientes)
    ->Args({1000000, 0})
    ->Args({1000000, 4})
    ->Args({1000000, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_loja_contem(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto& ks = chaves(2 * n);
  crediario::registro_lojas reg;
  for (std::size_t i = 0; i < n; ++i) reg.anexar(crediario::lojas{"Loja", ks[i]});
  std::mt19937_64 g(5);
  std::vector<std::string> procurados;
  for (int i = 0; i < 4096; ++i) procurados.push_back(ks[g() % (2 * n)]);
  std::size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(reg.contem(procurados[k++ & 4095]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_loja_contem)->Arg(10000);

void BM_pcf_contem(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto& ks = chaves(2 * n);
  crediario::lista_pcf lista;
  for (std::size_t i = 0; i < n; ++i) lista.anexar(ks[i]);
  std::mt19937_64 g(9);
  std::vector<std::string> procurados;
  for (int i = 0; i < 4096; ++i) procurados.push_back(ks[g() % (2 * n)]);
  std::size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(lista.contem(procurados[k++ & 4095]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_pcf_contem)->Arg(100000);

// A report of n days, n/10 refusal groups and n findings (a tenth of them
// with 8-bit text): the page's bytes per second, flat as n grows.
void BM_relatorio_em_html(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  crediario::relatorio_execucao r;
  r.diretorio = "/srv/loja";
  r.resumo.fim = crediario::fim_da_execucao::completa;
  r.resumo.estado = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crediario::dia_do_relatorio d;
    d.data = "10/03/2009";
    d.valor_compras = static_cast<double>(i % 1000) + 0.5;
    d.valor_faturas = static_cast<double>(i % 700) + 0.25;
    d.faturas_emitidas = i % 50;
    r.dias.push_back(d);
    if (i % 10 == 0) {
      r.recusas.push_back({"Compra",
                           "Compra nao realizada. / ERRO***Limite excedido " + std::to_string(i),
                           3,
                           {i, i + 1, i + 2}});
    }
    r.achados.push_back(
        {"arquivo_entrada.txt", i,
         i % 10 == 0 ? "valor \"Jo\xE3o\" lido como 0" : "texto fora de bloco: \"<b>x</b> & y\"",
         static_cast<crediario::tipo_achado>(i % crediario::tipos_de_achado)});
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string html = crediario::relatorio_em_html(r);
    bytes += html.size();
    benchmark::DoNotOptimize(html.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_relatorio_em_html)->RangeMultiplier(10)->Range(10, 100000)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
