// Runs one end-to-end scenario against the real binary:
//
//   cenario [--verificacao] <crediario> <scenario folder> <scratch folder>
//
// The scenario folder holds in/ (the working directory before the run) and
// expected/ (every file of the working directory after the run, plus
// "console", the exact standard output, and "status", the exit status). An
// optional executable "preparar" runs in the working directory before the
// program (for directories, permissions, links). In expected files the
// placeholder @CARTAO@ stands for any valid card number. Files named
// .gitkeep are ignored on both sides. An optional file "argumentos" holds the
// command-line arguments, separated by white space. An optional file
// "diagnostico" holds the exact standard error of the run (without it the
// standard error is not looked at).
//
// A file "disco_cheio" makes the working directory a small tmpfs, in a mount
// namespace of this process alone (the mount goes away with it), filled up
// after in/ and preparar so that every write of the run finds no space; the
// filler is removed before the comparison. Where no mount can be made the
// scenario is skipped (exit status 77).
//
// With --verificacao the program runs with --check instead: every file must
// be exactly as it was before the run, and when the scenario has a file
// "verificacao" the console must equal it (status 0 when it is empty, else 1).
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const cartoes[] = {"1650963073", "2761014588", "3872165093", "4983216508", "5094367013",
                               "6105418528", "7216569033", "8327610548", "9438761053"};
const std::string marcador = "@CARTAO@";

std::string ler(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void gravar(const fs::path& p, const std::string& conteudo) {
  std::ofstream out(p, std::ios::binary);
  out << conteudo;
}

std::vector<std::string> linhas(const std::string& t) {
  std::vector<std::string> v;
  std::size_t i = 0;
  while (i < t.size()) {
    std::size_t j = t.find('\n', i);
    if (j == std::string::npos) j = t.size() - 1;
    v.push_back(t.substr(i, j - i + 1));
    i = j + 1;
  }
  return v;
}

// Where the expected line holds the placeholder and the actual line has a
// valid card number in that place, the actual line gets the placeholder too.
std::string normalizar(const std::string& esperado, const std::string& real) {
  std::vector<std::string> e = linhas(esperado), r = linhas(real);
  std::string saida;
  for (std::size_t k = 0; k < r.size(); ++k) {
    std::string linha = r[k];
    if (k < e.size() && e[k].find(marcador) != std::string::npos) {
      std::string montada;
      std::size_t pe = 0, pr = 0;
      bool ok = true;
      while (ok) {
        std::size_t m = e[k].find(marcador, pe);
        std::string parte = e[k].substr(pe, m == std::string::npos ? std::string::npos : m - pe);
        if (linha.compare(pr, parte.size(), parte) != 0) {
          ok = false;
          break;
        }
        montada += parte;
        pr += parte.size();
        if (m == std::string::npos) break;
        bool achou = false;
        for (const char* c : cartoes) {
          if (linha.compare(pr, 10, c) == 0) achou = true;
        }
        if (!achou) {
          ok = false;
          break;
        }
        montada += marcador;
        pr += 10;
        pe = m + marcador.size();
      }
      if (ok && pr == linha.size()) linha = montada;
    }
    saida += linha;
  }
  return saida;
}

// Every path below `dir`, relative to it, with "/" after directories.
std::set<std::string> nomes(const fs::path& dir, const std::set<std::string>& fora) {
  std::set<std::string> s;
  if (!fs::exists(dir)) return s;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    std::string n = fs::relative(it->path(), dir).string();
    if (it->path().filename() == ".gitkeep" || fora.count(n)) continue;
    if (it->is_directory() && !it->is_symlink()) n += "/";
    s.insert(n);
  }
  return s;
}

std::vector<std::string> argumentos(const fs::path& cenario) {
  std::vector<std::string> v;
  if (!fs::exists(cenario / "argumentos")) return v;
  std::istringstream in(ler(cenario / "argumentos"));
  for (std::string a; in >> a;) v.push_back(a);
  return v;
}

int executar(const std::string& programa, const std::vector<std::string>& args, const fs::path& cwd,
             const fs::path& console, const fs::path& erro = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    int out = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    dup2(out, 1);
    dup2(in, 0);
    if (!erro.empty()) dup2(open(erro.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    std::vector<char*> argv{const_cast<char*>(programa.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(programa.c_str(), argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return WEXITSTATUS(st);
}

bool comparar(const std::string& nome, const std::string& esperado, const std::string& real,
              const fs::path& tmp) {
  std::string normal = normalizar(esperado, real);
  if (normal == esperado) return true;
  std::cout << "--- " << nome << " differs (expected vs actual):\n";
  std::string plano = nome;
  for (char& c : plano) c = c == '/' ? '_' : c;
  fs::path a = tmp / ("esperado." + plano), b = tmp / ("real." + plano);
  gravar(a, esperado);
  gravar(b, normal);
  std::string cmd = "diff -u --label esperado --label real '" + a.string() + "' '" + b.string() +
                    "' | cat -A | head -n 80";
  std::fflush(stdout);
  if (std::system(cmd.c_str()) != 0) std::cout << "(diff failed)\n";
  return false;
}

}  // namespace

// The tree below `dir`: each path with its content (directories empty).
std::vector<std::pair<std::string, std::string>> foto(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> v;
  for (const auto& n : nomes(dir, {})) {
    const fs::path p = dir / n;
    v.emplace_back(n, fs::is_regular_file(p) ? ler(p) : std::string());
  }
  return v;
}

int main(int argc, char** argv) {
  bool verificacao = argc == 5 && std::string(argv[1]) == "--verificacao";
  if (verificacao) {
    ++argv;
    --argc;
  }
  if (argc != 4) {
    std::cerr << "usage: cenario [--verificacao] <crediario> <scenario> <scratch>\n";
    return 2;
  }
  const std::string programa = fs::absolute(argv[1]).string();
  const fs::path cenario = fs::absolute(argv[2]);
  const fs::path base =
      fs::absolute(argv[3]) / (cenario.filename().string() + (verificacao ? ".verificacao" : ""));
  const fs::path trabalho = base / "trabalho";
  std::error_code ec;
  fs::permissions(base, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(base, ec);
  fs::create_directories(trabalho);
  const bool disco_cheio = fs::exists(cenario / "disco_cheio");
  if (disco_cheio) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", trabalho.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0) {
      std::cout << "skipped: a tmpfs cannot be mounted here\n";
      return 77;
    }
  }
  if (fs::exists(cenario / "in")) {
    for (const auto& ent : fs::directory_iterator(cenario / "in")) {
      if (ent.path().filename() == ".gitkeep") continue;
      fs::copy(ent.path(), trabalho / ent.path().filename(),
               fs::copy_options::copy_symlinks | fs::copy_options::recursive);
    }
  }
  if (fs::exists(cenario / "preparar")) {
    std::string cmd =
        "cd '" + trabalho.string() + "' && sh '" + (cenario / "preparar").string() + "'";
    if (std::system(cmd.c_str()) != 0) {
      std::cout << "preparar failed\n";
      return 1;
    }
  }
  const fs::path enchimento = trabalho / ".enchimento";
  if (disco_cheio) {
    int fd = open(enchimento.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string zeros(4096, '\0');
    while (fd >= 0 && write(fd, zeros.data(), zeros.size()) > 0) {
    }
    if (fd >= 0) close(fd);
  }
  const fs::path console = base / "console";
  bool ok = true;

  if (verificacao) {
    const auto antes = foto(trabalho);
    int status = executar(programa, {"--check"}, trabalho, console);
    if (foto(trabalho) != antes) {
      std::cout << "--- --check changed the working directory\n";
      ok = false;
    }
    if (fs::exists(cenario / "verificacao")) {
      std::string esperado = ler(cenario / "verificacao");
      ok &= comparar("verificacao", esperado, ler(console), base);
      ok &=
          comparar("status", esperado.empty() ? "0\n" : "1\n", std::to_string(status) + "\n", base);
    } else if (status != 0 && status != 1) {
      std::cout << "--- --check exited with " << status << "\n";
      ok = false;
    }
    if (ok) fs::remove_all(base, ec);
    return ok ? 0 : 1;
  }

  const bool com_diagnostico = fs::exists(cenario / "diagnostico");
  const fs::path erro = base / "diagnostico";
  int status = executar(programa, argumentos(cenario), trabalho, console,
                        com_diagnostico ? erro : fs::path());
  if (disco_cheio) fs::remove(enchimento, ec);
  const fs::path esperado = cenario / "expected";
  ok &= comparar("console", ler(esperado / "console"), ler(console), base);
  if (com_diagnostico) ok &= comparar("diagnostico", ler(cenario / "diagnostico"), ler(erro), base);
  std::string status_esperado = fs::exists(esperado / "status") ? ler(esperado / "status") : "0\n";
  ok &= comparar("status", status_esperado, std::to_string(status) + "\n", base);

  std::set<std::string> e = nomes(esperado, {"console", "status"});
  std::set<std::string> r = nomes(trabalho, {});
  for (const auto& n : e) {
    if (!r.count(n)) {
      std::cout << "--- missing after the run: " << n << "\n";
      ok = false;
    } else if (n.back() != '/') {
      ok &= comparar(n, ler(esperado / n), ler(trabalho / n), base);
    }
  }
  for (const auto& n : r) {
    if (!e.count(n)) {
      std::cout << "--- unexpected after the run: " << n << "\n";
      ok = false;
    }
  }
  if (ok) fs::remove_all(base, ec);
  return ok ? 0 : 1;
}
