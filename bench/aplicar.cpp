// aplicar: the least CPU a run needs, measured. The run's day loop (each
// operation of the script applied in order, and each day's billing) is
// timed with every file of the working directory already in memory: the
// directory is copied into the in-memory file system the tests use, and the
// whole run goes through it, so that no phase waits for a disk or for the
// kernel; the run's own summary gives each phase's seconds on the real
// monotonic clock. The script is walked whole before the day loop's clock
// starts (its marks found, each block read by its row, the reading's
// findings made: the work the run does beside the day loop, on a thread of
// its own), so that the day loop's seconds are the applying alone, the part
// of a run that depends on the order of the operations: each operation
// applied to the registries, the result log's lines (to memory) and each
// day's invoices (kept in memory until the commit).
//
// Usage: aplicar DIR [REPETITIONS]
// Prints one line of JSON: the medians of the day loop, of the whole run in
// memory and of each phase, and the day loop of every repetition. DIR is
// read only; the calendar clock of the run is the real one at the start,
// held still.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "armazem/ambiente.hpp"
#include "driver/operacao.hpp"
#include "driver/resumo.hpp"
#include "platform/processo.hpp"
#include "platform/sistema_memoria.hpp"

namespace {

using crediario::Ambiente;
using crediario::SistemaMemoria;

constexpr const char* pasta_de_trabalho = "/trabalho";

// A process whose standard streams are kept and whose monotonic clock is the
// machine's.
class processo_medido final : public crediario::Processo {
 public:
  explicit processo_medido(std::int64_t agora) : agora_(agora) {}
  std::string erro;

  crediario::Feito escrever_console(std::string_view) override { return 0; }
  void descarregar_console() override {}
  void escrever_erro(std::string_view bytes) override { erro.append(bytes); }
  bool console_e_terminal() override { return false; }
  bool erro_e_terminal() override { return false; }
  std::int64_t agora() override { return agora_; }
  double monotonico() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void semear(unsigned semente) override { std::srand(semente); }
  int sortear() override { return std::rand(); }
  void atender_sinais() override {}
  bool interrompido() override { return false; }

 private:
  std::int64_t agora_;
};

// The number after "chave": in the summary's JSON, or a negative one.
double numero_apos(const std::string& json, const std::string& chave) {
  const std::size_t p = json.find("\"" + chave + "\":");
  if (p == std::string::npos) return -1;
  return std::strtod(json.c_str() + p + chave.size() + 3, nullptr);
}

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "uso: aplicar DIR [REPETICOES]\n");
    return 2;
  }
  const int repeticoes = argc == 3 ? std::max(1, std::atoi(argv[2])) : 3;
  SistemaMemoria fs;
  fs.criar_diretorio(pasta_de_trabalho);
  std::size_t bytes = 0;
  for (const auto& e : std::filesystem::directory_iterator(argv[1])) {
    if (!e.is_regular_file()) continue;
    std::ifstream f(e.path(), std::ios::binary);
    std::string conteudo((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    bytes += conteudo.size();
    fs.criar_arquivo(std::string(pasta_de_trabalho) + "/" + e.path().filename().string(), conteudo);
  }
  fs.sincronizar_tudo();

  const auto agora =
      static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count());
  std::vector<double> dias, segundos, leitura, faturas, gravacao, confirmacao;
  int estado = 0;
  for (int r = 0; r < repeticoes; ++r) {
    std::unique_ptr<SistemaMemoria> copia = fs.apos_queda(crediario::queda::processo);
    (void)copia->mudar_diretorio(pasta_de_trabalho);
    processo_medido processo(agora);
    {
      Ambiente amb(*copia, processo);
      amb.andar_o_roteiro_antes(true);
      estado = crediario::open_arquivos(amb, {}, crediario::formato_resumo::json);
    }
    const std::string& j = processo.erro;
    const std::size_t p = j.find("\"fases\"");
    if (p == std::string::npos) {
      std::fprintf(stderr, "aplicar: the run gave no phases: %s\n", j.c_str());
      return 1;
    }
    const std::string fases = j.substr(p);
    segundos.push_back(numero_apos(j, "segundos"));
    confirmacao.push_back(numero_apos(j, "segundos_confirmacao"));
    leitura.push_back(numero_apos(fases, "leitura"));
    faturas.push_back(numero_apos(fases, "faturas"));
    dias.push_back(numero_apos(fases, "dias"));
    gravacao.push_back(numero_apos(fases, "gravacao"));
  }
  std::printf(
      "{\"estado\":%d,\"bytes\":%zu,\"repeticoes\":%d,\"dias\":%.4f,\"segundos\":%.4f,"
      "\"leitura\":%.4f,\"faturas\":%.4f,\"gravacao\":%.4f,\"confirmacao\":%.4f,\"dias_todos\":[",
      estado, bytes, repeticoes, mediana(dias), mediana(segundos), mediana(leitura),
      mediana(faturas), mediana(gravacao), mediana(confirmacao));
  for (std::size_t i = 0; i < dias.size(); ++i) std::printf("%s%.4f", i ? "," : "", dias[i]);
  std::printf("]}\n");
  return estado == 0 ? 0 : 1;
}
