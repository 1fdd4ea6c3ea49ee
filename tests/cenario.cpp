// Runs one end-to-end scenario against the real binary:
//
//   cenario [--verificacao] <crediario> <scenario folder> <scratch folder>
//
// The scenario folder holds in/ (the working directory before the run) and
// expected/ (every file of the working directory after the run, plus
// "console", the exact standard output, and "status", the exit status). An
// optional executable "preparar" runs in the working directory before the
// program (for directories, permissions, links); when it exits with status 77
// the scenario is skipped (exit status 77: what it needs cannot be made
// here). In expected files the placeholder @CARTAO@ stands for any valid card
// number. Files named .gitkeep are ignored on both sides. An optional file
// "argumentos" holds the command-line arguments, separated by white space.
//
// A symbolic link in expected/ stands for a symbolic link with the same target
// text; its content is not compared (a target inside the working directory is
// compared under its own name).
//
// Optional, for files and streams beyond the working directory:
// - "fora/": a folder copied beside the working directory (as ../fora, before
//   preparar, so that links can point there); after the run it must hold
//   exactly what it held: no file changed, none created or removed.
// - "fechados": descriptors among 0, 1 and 2 (white space between them) that
//   the program starts with closed; the console is then what reached the
//   standard output, if it stays open.
// - "pipe_fechado": the standard output is a pipe whose reader has gone before
//   the program starts (every console write fails; SIGPIPE is left at its
//   default for the program).
// - "expected/diagnostico": the exact standard error (else it is not looked
//   at), the summary's wall time written @SEGUNDOS@.
// - "grandes": names of files that preparar makes too large to copy or read
//   (sparse files of tens of gigabytes), one a line. Each must keep its inode,
//   size, allocated blocks and change times through the run; they are left out
//   of the comparison with expected/ and of the --check snapshot's contents.
//
// A file "disco_cheio" makes the working directory a small tmpfs, in a mount
// namespace of this process alone (the mount goes away with it), filled up
// after in/ and preparar so that every write of the run finds no space; the
// filler is removed before the comparison. When the file holds a number N,
// N pages of 4 KiB are left free instead. Where no mount can be made the
// scenario is skipped (exit status 77).
//
// With --verificacao the program runs with --check instead: every file must
// be exactly as it was before the run, and when the scenario has a file
// "verificacao" the console must equal it (status 1 when it lists a finding,
// 0 when it lists refusals alone or nothing). Then, where the scenario's run
// meets nothing but its files (no full disk, no closed stream, no options),
// the run is made on the same directory, and when it completes, its summary
// must give the check's counts, and the check must list as many refusals as
// the run counts.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "apoio/contas_do_resumo.hpp"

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

// Whether a check's listing holds a finding: a line that is no refusal.
bool ha_achado(const std::string& listado) {
  std::istringstream in(listado);
  for (std::string l; std::getline(in, l);) {
    if (l.find(": recusada: ") == std::string::npos) return true;
  }
  return false;
}

std::size_t linhas_de_recusa(const std::string& listado) {
  std::size_t n = 0;
  std::istringstream in(listado);
  for (std::string l; std::getline(in, l);) n += l.find(": recusada: ") != std::string::npos;
  return n;
}

std::string ultima_linha(const std::string& texto) {
  std::string ultima;
  std::istringstream in(texto);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty()) ultima = l;
  }
  return ultima;
}

// The refusals a run's summary counts.
std::size_t recusadas(const std::string& json) {
  std::size_t n = 0;
  const std::regex r("\"recusadas\":([0-9]+)");
  for (auto it = std::sregex_iterator(json.begin(), json.end(), r); it != std::sregex_iterator();
       ++it) {
    n += std::stoul((*it)[1].str());
  }
  return n;
}

// How the program's standard streams are set up.
struct fluxos {
  fs::path console;              // the standard output goes here
  std::optional<fs::path> erro;  // the standard error, when it is compared
  std::vector<int> fechados;     // closed when the program starts
  bool pipe_fechado = false;     // the standard output is a pipe without reader
};

int executar(const std::string& programa, const std::vector<std::string>& args, const fs::path& cwd,
             const fluxos& f) {
  int tubo[2] = {-1, -1};
  if (f.pipe_fechado && pipe(tubo) != 0) return 125;
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    // A SIGPIPE ignored by whoever runs the tests would be inherited.
    std::signal(SIGPIPE, SIG_DFL);
    // The texts for people follow the locale's character set: the expected
    // files are the C locale's, whatever the tests run under.
    setenv("LC_ALL", "C", 1);
    int out = open(f.console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (f.pipe_fechado) {
      close(tubo[0]);
      dup2(tubo[1], 1);
      close(tubo[1]);
    } else {
      dup2(out, 1);
    }
    dup2(in, 0);
    if (f.erro) {
      int err = open(f.erro->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      close(err);
    }
    close(out);
    close(in);
    for (int fd : f.fechados) close(fd);
    std::vector<char*> argv{const_cast<char*>(programa.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(programa.c_str(), argv.data());
    _exit(127);
  }
  if (f.pipe_fechado) {
    close(tubo[0]);
    close(tubo[1]);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return WEXITSTATUS(st);
}

// What shows that a file was neither written, cut nor replaced, without
// reading it.
std::string marca_de(const fs::path& p) {
  struct stat st {};
  if (lstat(p.c_str(), &st) != 0) return "missing";
  std::ostringstream s;
  s << st.st_ino << " " << st.st_size << " " << st.st_blocks << " " << st.st_mtim.tv_sec << "."
    << st.st_mtim.tv_nsec << " " << st.st_ctim.tv_sec << "." << st.st_ctim.tv_nsec;
  return s.str();
}

std::vector<std::string> linhas_de(const fs::path& p) {
  std::vector<std::string> v;
  if (!fs::exists(p)) return v;
  std::istringstream in(ler(p));
  for (std::string l; std::getline(in, l);) {
    if (!l.empty()) v.push_back(l);
  }
  return v;
}

bool comparar(const std::string& nome, const std::string& esperado, const std::string& real,
              const fs::path& tmp);

// A file of expected/ against the one of the working directory: a symbolic
// link by its target text, anything else by its content.
bool comparar_arquivo(const std::string& nome, const fs::path& esperado, const fs::path& real,
                      const fs::path& tmp) {
  const bool link_esperado = fs::is_symlink(esperado), link_real = fs::is_symlink(real);
  if (link_esperado || link_real) {
    if (link_esperado && link_real && fs::read_symlink(esperado) == fs::read_symlink(real)) {
      return true;
    }
    std::cout << "--- " << nome << ": expected "
              << (link_esperado ? "a link to " + fs::read_symlink(esperado).string() : "no link")
              << ", found "
              << (link_real ? "a link to " + fs::read_symlink(real).string() : "no link") << "\n";
    return false;
  }
  return comparar(nome, ler(esperado), ler(real), tmp);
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

// The run's summary ends with its wall time, which no two runs share: the
// seconds of "  tempo: <s> s" become @SEGUNDOS@.
std::string sem_tempo(std::string texto) {
  const std::string marca = "  tempo: ";
  for (std::size_t i = texto.find(marca); i != std::string::npos; i = texto.find(marca, i + 1)) {
    const std::size_t inicio = i + marca.size();
    const std::size_t fim = texto.find(" s\n", inicio);
    if (fim != std::string::npos) texto.replace(inicio, fim - inicio, "@SEGUNDOS@");
  }
  return texto;
}

// The tree below `dir`: each path with its content (directories empty; a
// link its target text; a file of `grandes` its marks).
std::vector<std::pair<std::string, std::string>> foto(const fs::path& dir,
                                                      const std::set<std::string>& grandes = {}) {
  std::vector<std::pair<std::string, std::string>> v;
  for (const auto& n : nomes(dir, {})) {
    const fs::path p = dir / n;
    if (grandes.count(n)) {
      v.emplace_back(n, marca_de(p));
    } else if (fs::is_symlink(p)) {
      v.emplace_back(n, "-> " + fs::read_symlink(p).string());
    } else {
      v.emplace_back(n, fs::is_regular_file(p) ? ler(p) : std::string());
    }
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
  const fs::path fora = base / "fora";
  if (fs::exists(cenario / "fora")) {
    fs::create_directories(fora);
    for (const auto& ent : fs::directory_iterator(cenario / "fora")) {
      if (ent.path().filename() == ".gitkeep") continue;
      fs::copy(ent.path(), fora / ent.path().filename(),
               fs::copy_options::copy_symlinks | fs::copy_options::recursive);
    }
  }
  if (fs::exists(cenario / "preparar")) {
    std::string cmd =
        "cd '" + trabalho.string() + "' && sh '" + (cenario / "preparar").string() + "'";
    const int r = std::system(cmd.c_str());
    if (r != -1 && WIFEXITED(r) && WEXITSTATUS(r) == 77) {
      std::cout << "skipped: preparar cannot make what the scenario needs here\n";
      fs::remove_all(base, ec);
      return 77;
    }
    if (r != 0) {
      std::cout << "preparar failed\n";
      return 1;
    }
  }
  const auto fora_antes = foto(fora);
  std::set<std::string> grandes;
  std::vector<std::pair<std::string, std::string>> marcas;
  for (const std::string& n : linhas_de(cenario / "grandes")) {
    grandes.insert(n);
    marcas.emplace_back(n, marca_de(trabalho / n));
  }
  // Outside files and large files: unchanged, whatever the mode.
  auto conferir_fora = [&]() {
    bool bom = true;
    if (foto(fora) != fora_antes) {
      std::cout << "--- the folder beside the working directory (../fora) changed\n";
      bom = false;
    }
    for (const auto& [n, marca] : marcas) {
      if (marca_de(trabalho / n) != marca) {
        std::cout << "--- " << n << " changed: " << marca << " -> " << marca_de(trabalho / n)
                  << "\n";
        bom = false;
      }
    }
    return bom;
  };
  const fs::path enchimento = trabalho / ".enchimento";
  if (disco_cheio) {
    int fd = open(enchimento.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string zeros(4096, '\0');
    while (fd >= 0 && write(fd, zeros.data(), zeros.size()) > 0) {
    }
    const long livres = std::atol(ler(cenario / "disco_cheio").c_str());
    if (fd >= 0 && livres > 0) {
      const off_t cheio = lseek(fd, 0, SEEK_END) / 4096 * 4096;
      if (ftruncate(fd, cheio - 4096 * static_cast<off_t>(livres)) != 0) {
        std::cout << "cannot leave room on the tmpfs\n";
        return 1;
      }
    }
    if (fd >= 0) close(fd);
  }
  const fs::path console = base / "console";
  bool ok = true;

  if (verificacao) {
    const auto antes = foto(trabalho, grandes);
    const fs::path erro_da_verificacao = base / "erro_da_verificacao";
    int status = executar(programa, {"--check", "--summary=json"}, trabalho,
                          fluxos{console, erro_da_verificacao, {}, false});
    if (foto(trabalho, grandes) != antes) {
      std::cout << "--- --check changed the working directory\n";
      ok = false;
    }
    ok &= conferir_fora();
    const std::string listado = ler(console);
    if (fs::exists(cenario / "verificacao")) {
      std::string esperado = ler(cenario / "verificacao");
      ok &= comparar("verificacao", esperado, listado, base);
      ok &= comparar("status", ha_achado(esperado) ? "1\n" : "0\n", std::to_string(status) + "\n",
                     base);
    } else if (status != 0 && status != 1) {
      std::cout << "--- --check exited with " << status << "\n";
      ok = false;
    }
    if (!disco_cheio && !fs::exists(cenario / "pipe_fechado") &&
        !fs::exists(cenario / "fechados") && argumentos(cenario).empty()) {
      const fs::path erro_da_execucao = base / "erro_da_execucao";
      (void)executar(programa, {"--summary=json"}, trabalho,
                     fluxos{base / "console_da_execucao", erro_da_execucao, {}, false});
      const std::string da_execucao = ultima_linha(ler(erro_da_execucao));
      if (da_execucao.rfind("{\"resultado\":\"completa\"", 0) == 0) {
        ok &= comparar(
            "contas da verificacao e da execucao",
            crediario::apoio::contas_do_resumo(da_execucao) + "\n",
            crediario::apoio::contas_do_resumo(ultima_linha(ler(erro_da_verificacao))) + "\n",
            base);
        ok &= comparar("recusas listadas", std::to_string(recusadas(da_execucao)) + "\n",
                       std::to_string(linhas_de_recusa(listado)) + "\n", base);
      }
    }
    if (ok) fs::remove_all(base, ec);
    return ok ? 0 : 1;
  }

  const fs::path esperado = cenario / "expected";
  fluxos f{console, {}, {}, fs::exists(cenario / "pipe_fechado")};
  if (fs::exists(esperado / "diagnostico")) f.erro = base / "diagnostico";
  for (const std::string& n : linhas_de(cenario / "fechados")) {
    std::istringstream in(n);
    for (int fd; in >> fd;) f.fechados.push_back(fd);
  }
  int status = executar(programa, argumentos(cenario), trabalho, f);
  if (disco_cheio) fs::remove(enchimento, ec);
  ok &= comparar("console", ler(esperado / "console"), ler(console), base);
  std::string status_esperado = fs::exists(esperado / "status") ? ler(esperado / "status") : "0\n";
  ok &= comparar("status", status_esperado, std::to_string(status) + "\n", base);
  if (f.erro) {
    ok &= comparar("diagnostico", ler(esperado / "diagnostico"), sem_tempo(ler(*f.erro)), base);
  }
  ok &= conferir_fora();

  std::set<std::string> e = nomes(esperado, {"console", "status", "diagnostico"});
  std::set<std::string> r = nomes(trabalho, grandes);
  for (const auto& n : e) {
    if (!r.count(n)) {
      std::cout << "--- missing after the run: " << n << "\n";
      ok = false;
    } else if (n.back() != '/') {
      ok &= comparar_arquivo(n, esperado / n, trabalho / n, base);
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
