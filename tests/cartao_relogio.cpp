// Runs the real binary with the calendar clock held still, through the
// relogio_parado library in LD_PRELOAD, and checks the card number of one
// client registration:
//
//   cartao_relogio <crediario> <relogio_parado library> <scratch folder>
//
// The held seconds are found here with the C library's own generator (the
// one the binary uses): a second whose draw gives a first digit other than
// 0, a second that draws 0 followed by one that does not, and the longest
// run of seconds drawing 0 in a row within a day of seconds. The clock never
// moves, so a run that waited for the next second would never end: each run
// gets SIGALRM after a minute (a hang guard, not a time limit the run must
// meet) and must end with status 0 and the client file holding the card
// number of the first second at or after the held one whose draw is not 0.
// An empty library path (no C compiler, or not Linux) skips: exit status 77.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "apoio/disco.hpp"

namespace fs = std::filesystem;
using crediario::apoio::gravar;
using crediario::apoio::ler;

namespace {

// The card number of each first digit 1..9, as every registration of the
// scenarios draws it.
const char* const cartoes[] = {"1650963073", "2761014588", "3872165093", "4983216508", "5094367013",
                               "6105418528", "7216569033", "8327610548", "9438761053"};

constexpr unsigned guarda_segundos = 60;

int sorteio(long long segundo) {
  std::srand(static_cast<unsigned>(segundo));
  return std::rand() % 10;
}

struct caso {
  std::string nome;
  long long segundo;  // the second the clock is held at
  int zeros;          // seconds in a row from it whose draw gives 0
  int digito;         // the draw of the first second that does not
};

// The three seconds, searched from a fixed second onwards.
std::vector<caso> casos() {
  constexpr long long inicio = 1'700'000'000;
  constexpr long long dia = 86'400;
  std::vector<caso> v;
  long long bom = inicio;
  while (sorteio(bom) == 0) ++bom;
  v.push_back({"segundo_bom", bom, 0, sorteio(bom)});
  long long um = inicio;
  while (sorteio(um) != 0 || sorteio(um + 1) == 0) ++um;
  v.push_back({"um_segundo_zero", um, 1, sorteio(um + 1)});
  caso seguidos{"segundos_zero_seguidos", 0, 0, 0};
  for (long long s = inicio; s < inicio + dia;) {
    int n = 0;
    while (sorteio(s + n) == 0) ++n;
    if (n > seguidos.zeros) seguidos = {seguidos.nome, s, n, sorteio(s + n)};
    s += n + 1;
  }
  v.push_back(seguidos);
  return v;
}

const std::string roteiro =
    "*15/06/2008\n"
    "-Cadastrar Cliente\n"
    "Ana Relogio\n"
    "12345678909\n"
    "1/1/1980\n"
    "3000.00\n"
    "Rua Um 1\n"
    "11111111\n"
    "ana@exemplo\n"
    "0\n"
    "10\n"
    "^\n";

std::string cliente_esperado(int digito) {
  return std::string(
             "Ana Relogio\n12345678909\n1/1/1980\n3000.00\nRua Um 1\n11111111\n"
             "ana@exemplo\n0.00\n10\n") +
         cartoes[digito - 1] + "\n15/6/2008\n15/6/2010\n";
}

// Starts the binary in `pasta` with the clock held at `segundo`.
pid_t iniciar(const std::string& programa, const std::string& biblioteca, const fs::path& pasta,
              long long segundo) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(pasta.c_str()) != 0) _exit(126);
  const std::string segundo_texto = std::to_string(segundo);
  setenv("LD_PRELOAD", biblioteca.c_str(), 1);
  setenv("RELOGIO_PARADO", segundo_texto.c_str(), 1);
  // AddressSanitizer wants its runtime first among the libraries; here the
  // clock library comes first on purpose.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string opcoes =
      std::string(asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") +
      "verify_asan_link_order=0";
  setenv("ASAN_OPTIONS", opcoes.c_str(), 1);
  if (!std::freopen("console", "wb", stdout) || !std::freopen("/dev/null", "rb", stdin)) {
    _exit(126);
  }
  alarm(guarda_segundos);  // kept across exec: a run that never ends is killed
  execl(programa.c_str(), programa.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: cartao_relogio <crediario> <relogio_parado library> <scratch>\n";
    return 2;
  }
  if (std::string(argv[2]).empty()) {
    std::cout << "skipped: no clock library on this platform\n";
    return 77;
  }
  const std::string programa = fs::absolute(argv[1]).string();
  const std::string biblioteca = fs::absolute(argv[2]).string();
  const fs::path base = fs::absolute(argv[3]);

  // Every run at once: a run that waits for the clock costs one guard, not
  // one guard per case.
  const std::vector<caso> todos = casos();
  if (todos.back().zeros < 2) {
    std::cout << "no two seconds in a row draw 0 within a day: the generator is not glibc's\n";
    return 1;
  }
  std::vector<pid_t> processos;
  for (const caso& c : todos) {
    const fs::path pasta = base / c.nome;
    std::error_code ec;
    fs::remove_all(pasta, ec);
    fs::create_directories(pasta);
    gravar(pasta / "arquivo_entrada.txt", roteiro);
    for (const char* nome : {"arquivo_clientes.txt", "arquivo_lojas.txt", "arquivo_pcf.txt",
                             "arquivo_ex_clientes.txt", "arquivo_saida.txt"}) {
      gravar(pasta / nome, "");
    }
    processos.push_back(iniciar(programa, biblioteca, pasta, c.segundo));
  }

  bool ok = true;
  for (std::size_t i = 0; i < todos.size(); ++i) {
    const caso& c = todos[i];
    const std::string rotulo = c.nome + " (clock held at " + std::to_string(c.segundo) + ", " +
                               std::to_string(c.zeros) + " second(s) drawing 0, then digit " +
                               std::to_string(c.digito) + ")";
    int st = 0;
    waitpid(processos[i], &st, 0);
    if (WIFSIGNALED(st)) {
      std::cout << rotulo << ": "
                << (WTERMSIG(st) == SIGALRM
                        ? "still running after " + std::to_string(guarda_segundos) +
                              " s: the registration waits for the clock"
                        : "killed by signal " + std::to_string(WTERMSIG(st)))
                << "\n";
      ok = false;
      continue;
    }
    const fs::path pasta = base / c.nome;
    const std::string clientes = ler(pasta / "arquivo_clientes.txt");
    if (WEXITSTATUS(st) != 0 || clientes != cliente_esperado(c.digito)) {
      std::cout << rotulo << ": status " << WEXITSTATUS(st) << ", arquivo_clientes.txt:\n"
                << clientes << "--- expected status 0 and:\n"
                << cliente_esperado(c.digito);
      ok = false;
      continue;
    }
    std::cout << rotulo << ": card " << cartoes[c.digito - 1] << "\n";
    std::error_code ec;
    fs::remove_all(pasta, ec);
  }
  return ok ? 0 : 1;
}
