// The file system in memory that the store's tests run on: that it resolves
// paths, checks permissions, opens, creates, renames and removes as Linux
// does, hands out descriptors and flock locks as the kernel does, runs out
// of space and inodes as a disk does, and above all that what apos_queda()
// keeps after a killed process or a power cut is what a real disk could
// keep: only synced bytes and synced directory entries survive the power.
#include "platform/sistema_memoria.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace crediario {

// Googletest finds this by argument-dependent lookup, so it has to sit in the namespace of
// no_visto and outside the unnamed one below. It is what makes a failed comparison of two ver()
// maps readable: a file holding "B" with bits 0600 ends in "B", 0600. std::oct stays set on a
// stream until changed, hence the std::dec after the bits.
void PrintTo(const no_visto& n, std::ostream* os) {
  *os << "{tipo " << static_cast<int>(n.tipo) << ", \"" << n.conteudo << "\", 0" << std::oct
      << n.bits << std::dec << "}";
}

namespace {

using tipo = chamada::tipo;

// The error of a call that failed, 0 after one that did not.
template <class T>
int erro(const Resultado<T>& resultado) {
  return resultado.erro;
}

// A directory's tree in one line, in name order: "sub/" a directory,
// "a=bytes" a regular file, "l->alvo" a link, "e!" a device.
std::string arvore(const SistemaMemoria& fs, const std::string& dir = "/d") {
  // ver() lists the whole subtree, with keys relative to dir, so one flat pass covers nested
  // directories too: "sub" gives "sub/" and its child "sub/c.txt" gives "sub/c.txt=C". The order
  // is that of the map's keys, by byte, so "velho.txt" comes before "velho.txt.tmp". The expected
  // strings in the tables below depend on both.
  std::string saida;
  for (const auto& [nome, n] : fs.ver(dir)) {
    // The separator goes before each entry but the first, so an empty directory gives "" and no
    // expected string needs a trailing space.
    if (!saida.empty()) saida += ' ';
    switch (n.tipo) {
      case tipo_arquivo::diretorio:
        saida += nome + "/";
        break;
      case tipo_arquivo::link:
        saida += nome + "->" + n.conteudo;
        break;
      case tipo_arquivo::regular:
        saida += nome + "=" + n.conteudo;
        break;
      default:
        saida += nome + "!";
        break;
    }
  }
  return saida;
}

// The count that comes back may be smaller than the text when space runs out, so callers compare
// valor with the length they expect rather than just testing for success.
Movidos escrever(SistemaMemoria& fs, int fd, const std::string& texto) {
  return fs.escrever(fd, texto.data(), texto.size());
}

// Reads from where the descriptor stands now, not from the start, and leaves it at the end. The
// position tests rely on this: after three bytes of "X23def!" were read, this returns "def!". An
// error ends the loop just as the end of the file does, with what was gathered so far.
std::string ler_tudo(SistemaMemoria& fs, int fd) {
  std::string saida;
  char bloco[7];
  for (;;) {
    const std::int64_t n = fs.ler(fd, bloco, sizeof bloco).valor;
    if (n <= 0) return saida;
    saida.append(bloco, static_cast<std::size_t>(n));
  }
}

// Uses the lstat form, so a path that ends in a link gives the link's own inode and not its
// target's; the path table needs that to tell the two apart. The check is an EXPECT because
// googletest's ASSERT macros return without a value and don't compile in a function that returns
// one.
std::uint64_t inode_de(SistemaMemoria& fs, const std::string& caminho) {
  info_arquivo info;
  EXPECT_EQ(fs.estado_link(caminho.c_str(), info).valor, 0) << caminho;
  return info.inode;
}

// Makes the names in dir durable, as they stand at this moment; the bytes of the files they name
// are a separate matter. Gives -1 when the directory can't be opened or its sync fails. It adds
// one change to fs.mudancas(), for the sync.
int sincronizar_diretorio(SistemaMemoria& fs, const char* dir) {
  const int fd = fs.abrir(dir, abrir::diretorio).valor;
  if (fd < 0) return -1;
  const int r = fs.sincronizar(fd).valor;
  (void)fs.fechar(fd);
  return r;
}

// Creates (or opens) a file for writing, writes it and closes it, syncing it
// first when asked.
void gravar(SistemaMemoria& fs, const char* caminho, const std::string& texto,
            bool sincronizar = false, unsigned como = abrir::escrita | abrir::criar) {
  // With the default flags an existing file is opened as it is, neither refused nor cut, and
  // writing starts at offset 0. Writing "V" over "v1" therefore leaves "V1", so a caller that
  // wants a file replaced goes through a temporary and a rename.
  const int fd = fs.abrir(caminho, como).valor;
  // Numbers 0 to 2 belong to the process, so the lowest an open can give is 3. An ASSERT here
  // leaves gravar alone: the calling test goes on, with the failure recorded.
  ASSERT_GE(fd, 3) << caminho << ": " << std::strerror(errno);
  ASSERT_EQ(escrever(fs, fd, texto).valor, static_cast<std::int64_t>(texto.size()));
  // Covers the file's bytes and inode, not its name in the directory. A test that wants a new file
  // to outlast a power cut also calls sincronizar_diretorio on the parent.
  if (sincronizar) {
    ASSERT_EQ(fs.sincronizar(fd).valor, 0);
  }
  ASSERT_EQ(fs.fechar(fd).valor, 0);
}

// --- Paths and permissions.

void preparar_arvore(SistemaMemoria& fs) {
  // One tree for the whole path table, with a link for each way a target can be written: absolute,
  // relative to the link's own directory, upwards through "..", to a directory, to the root, to
  // nothing, to itself in a circle, and empty.
  fs.criar_diretorio("/d");
  fs.criar_arquivo("/d/a.txt", "A");
  fs.criar_diretorio("/d/sub");
  fs.criar_arquivo("/d/sub/b.txt", "B");
  fs.criar_link("/d/sub/acima", "../a.txt");
  fs.criar_link("/d/l_abs", "/d/a.txt");
  fs.criar_link("/d/l_rel", "sub/b.txt");
  fs.criar_link("/d/l_dir", "sub");
  fs.criar_link("/d/l_raiz", "/");
  fs.criar_link("/d/pendente", "nada");
  fs.criar_link("/d/ciclo1", "ciclo2");
  fs.criar_link("/d/ciclo2", "ciclo1");
  fs.criar_link("/d/vazio", "");
  // c0 -> c1 -> ... -> c39 -> a.txt: forty links; c_extra one more.
  for (int i = 0; i < 40; ++i) {
    fs.criar_link("/d/c" + std::to_string(i), i == 39 ? "a.txt" : "c" + std::to_string(i + 1));
  }
  // Resolving this name follows c_extra and then c0 to c39, 41 links, one past what Linux allows
  // in a single resolution. Starting at c0 follows exactly forty and still works, so the pair pins
  // the limit from both sides.
  fs.criar_link("/d/c_extra", "c0");
  // Bits 0600 on a directory grant reading and writing but not search, so an ordinary user can't
  // reach names below it. The file can still be put inside on the next line because the criar_
  // helpers don't go by permissions.
  fs.criar_diretorio("/d/fechado", 0600);
  fs.criar_arquivo("/d/fechado/x.txt", "X");
  fs.criar_arquivo("/d/ilegivel.txt", "I", 0200);
  fs.criar_arquivo("/d/protegido.txt", "P", 0444);
}

// Which call a row of the path table makes. stat and lstat differ in whether a link in the last
// component is followed; both follow links in the middle of a path.
enum class operacao { stat, lstat, abrir_leitura, abrir_escrita, acessar, chdir };

// Each row checks the error and, where a place is given, which inode the call reached. Comparing
// inodes rather than text shows that a resolution through links and dots ended at the right
// object, whatever path was written.
TEST(SistemaMemoriaCaminhos, ResolveEChecaPermissoesComoOLinux) {
  struct Caso {
    const char* caso;
    operacao op;
    std::string caminho;
    // An errno value, 0 for success. The rows fill these fields by position, so a new field
    // belongs at the end, with a default.
    int esperado;
    std::string alcancado = "";  // where the path leads (by lstat), when it works
    bool superusuario = false;
    unsigned modo = acesso::existe;  // for acessar
  };
  // A relative target starts from the directory that holds the link: /d/sub/acima holds
  // "../a.txt", which from /d/sub is /d/a.txt. The length rows sit just past Linux's limits: 256
  // bytes in one name, where 255 fit, and a path of 4096 bytes, which leaves no room for its
  // terminator. The superuser skips the r, w and directory search checks, but still can't execute
  // a regular file that has no x bit at all.
  const std::vector<Caso> casos = {
      {"absoluto", operacao::stat, "/d/a.txt", 0, "/d/a.txt"},
      {"barras repetidas", operacao::stat, "//d///a.txt", 0, "/d/a.txt"},
      {"ponto e ponto-ponto", operacao::stat, "/d/./sub/../a.txt", 0, "/d/a.txt"},
      {"ponto-ponto na raiz fica na raiz", operacao::stat, "/../../d/a.txt", 0, "/d/a.txt"},
      {"relativo ao diretório atual", operacao::stat, "d/sub/b.txt", 0, "/d/sub/b.txt"},
      {"link absoluto", operacao::stat, "/d/l_abs", 0, "/d/a.txt"},
      {"link relativo parte do diretório do link", operacao::stat, "/d/l_rel", 0, "/d/sub/b.txt"},
      {"link relativo com ponto-ponto", operacao::stat, "/d/sub/acima", 0, "/d/a.txt"},
      {"link no meio do caminho", operacao::stat, "/d/l_dir/b.txt", 0, "/d/sub/b.txt"},
      {"lstat segue o link do meio", operacao::lstat, "/d/l_dir/acima", 0, "/d/sub/acima"},
      {"lstat não segue o último", operacao::lstat, "/d/l_abs", 0, "/d/l_abs"},
      {"link para a raiz", operacao::stat, "/d/l_raiz/d/a.txt", 0, "/d/a.txt"},
      {"link pendente em stat", operacao::stat, "/d/pendente", ENOENT},
      {"link pendente em lstat", operacao::lstat, "/d/pendente", 0, "/d/pendente"},
      {"link de alvo vazio", operacao::stat, "/d/vazio", ENOENT},
      {"ciclo", operacao::stat, "/d/ciclo1", ELOOP},
      {"ciclo como último em lstat", operacao::lstat, "/d/ciclo1", 0, "/d/ciclo1"},
      {"ciclo no meio em lstat", operacao::lstat, "/d/ciclo1/x", ELOOP},
      {"quarenta links", operacao::stat, "/d/c0", 0, "/d/a.txt"},
      {"quarenta e um links", operacao::stat, "/d/c_extra", ELOOP},
      {"componente que não é diretório", operacao::stat, "/d/a.txt/x", ENOTDIR},
      {"barra final num arquivo", operacao::stat, "/d/a.txt/", ENOTDIR},
      {"barra final segue o link em lstat", operacao::lstat, "/d/l_dir/", 0, "/d/sub"},
      {"componente ausente", operacao::stat, "/d/nada/x", ENOENT},
      {"último ausente", operacao::stat, "/d/nada", ENOENT},
      {"caminho vazio", operacao::stat, "", ENOENT},
      {"nome longo demais", operacao::stat, "/d/" + std::string(256, 'n'), ENAMETOOLONG},
      {"caminho longo demais", operacao::stat, std::string(4096, '/'), ENAMETOOLONG},
      {"sem busca no diretório", operacao::stat, "/d/fechado/x.txt", EACCES},
      {"sem busca, nem para um nome ausente", operacao::stat, "/d/fechado/nada", EACCES},
      {"superusuário busca em tudo", operacao::stat, "/d/fechado/x.txt", 0, "/d/fechado/x.txt",
       true},
      {"o diretório fechado em si", operacao::stat, "/d/fechado", 0, "/d/fechado"},
      {"ler sem r", operacao::abrir_leitura, "/d/ilegivel.txt", EACCES},
      {"ler sem r como superusuário", operacao::abrir_leitura, "/d/ilegivel.txt", 0,
       "/d/ilegivel.txt", true},
      {"escrever sem w", operacao::abrir_escrita, "/d/protegido.txt", EACCES},
      {"escrever sem w como superusuário", operacao::abrir_escrita, "/d/protegido.txt", 0,
       "/d/protegido.txt", true},
      {"ler com r", operacao::abrir_leitura, "/d/protegido.txt", 0, "/d/protegido.txt"},
      {"abrir segue o link", operacao::abrir_leitura, "/d/l_abs", 0, "/d/a.txt"},
      {"acessar leitura sem r", operacao::acessar, "/d/ilegivel.txt", EACCES, "", false,
       acesso::leitura},
      {"acessar escrita com w", operacao::acessar, "/d/ilegivel.txt", 0, "", false,
       acesso::escrita},
      {"acessar leitura e escrita sem r", operacao::acessar, "/d/ilegivel.txt", EACCES, "", false,
       acesso::leitura | acesso::escrita},
      {"acessar existe sem r", operacao::acessar, "/d/ilegivel.txt", 0},
      {"acessar existe num link pendente", operacao::acessar, "/d/pendente", ENOENT},
      {"acessar existe sem busca", operacao::acessar, "/d/fechado/x.txt", EACCES},
      {"acessar busca num arquivo sem x", operacao::acessar, "/d/a.txt", EACCES, "", false,
       acesso::busca},
      {"superusuário não executa sem x", operacao::acessar, "/d/a.txt", EACCES, "", true,
       acesso::busca},
      {"superusuário busca num diretório", operacao::acessar, "/d/fechado", 0, "", true,
       acesso::busca},
      {"acessar com modo inválido", operacao::acessar, "/d/a.txt", EINVAL, "", false, 8},
      {"chdir por um link", operacao::chdir, "/d/l_dir", 0, "/d/sub"},
      {"chdir num arquivo", operacao::chdir, "/d/a.txt", ENOTDIR},
      {"chdir sem busca", operacao::chdir, "/d/fechado", EACCES},
  };
  for (const Caso& caso : casos) {
    // A new file system for each row, so a directory change, an open descriptor or a change of
    // user can't leak into the next one.
    SistemaMemoria fs;
    preparar_arvore(fs);
    fs.definir_superusuario(caso.superusuario);
    const char* c = caso.caminho.c_str();
    info_arquivo info;
    int e = 0;
    switch (caso.op) {
      case operacao::stat:
        e = erro(fs.estado_caminho(c, info));
        break;
      case operacao::lstat:
        e = erro(fs.estado_link(c, info));
        break;
      case operacao::abrir_leitura:
      case operacao::abrir_escrita: {
        const Aberto fd =
            fs.abrir(c, caso.op == operacao::abrir_leitura ? abrir::leitura : abrir::escrita);
        e = erro(fd);
        // abrir gives a number and not an inode, so the open descriptor is asked what it refers
        // to. This is how the row shows that a link was followed to its target.
        if (fd.ok()) {
          EXPECT_EQ(fs.estado(fd.valor, info).valor, 0) << caso.caso;
        }
        break;
      }
      // acessar says yes or no and fills in nothing, so its rows leave alcancado empty and info is
      // not looked at after them.
      case operacao::acessar:
        e = erro(fs.acessar(c, caso.modo));
        break;
      case operacao::chdir:
        e = erro(fs.mudar_diretorio(c));
        // The current directory can't be read back as such; asking for "." resolves from it and
        // gives its inode.
        if (e == 0) {
          EXPECT_EQ(fs.estado_caminho(".", info).valor, 0) << caso.caso;
        }
        break;
    }
    EXPECT_EQ(e, caso.esperado) << caso.caso << ": " << std::strerror(e);
    if (e == 0 && !caso.alcancado.empty()) {
      // Set so that the lstat inside inode_de isn't refused by the very permissions a row is
      // about. The file system is thrown away at the end of the round, so no other row sees the
      // change.
      fs.definir_superusuario(true);
      EXPECT_EQ(info.inode, inode_de(fs, caso.alcancado)) << caso.caso;
    }
  }
}

// The current directory is held as the directory itself and not as a path: renaming or moving it
// must not break relative names, and ".." must follow it to the new parent. Each stage is also
// checked on a copy taken after a killed process, which has to keep the current directory as well.
TEST(SistemaMemoriaCaminhos, RelativosPartemDoDiretorioAtualMesmoRenomeado) {
  SistemaMemoria fs;
  preparar_arvore(fs);
  ASSERT_EQ(fs.mudar_diretorio("/d/sub").valor, 0);
  info_arquivo info;
  ASSERT_EQ(fs.estado_caminho("b.txt", info).valor, 0);
  EXPECT_EQ(info.inode, inode_de(fs, "/d/sub/b.txt"));
  ASSERT_EQ(fs.estado_caminho("../a.txt", info).valor, 0);
  EXPECT_EQ(info.inode, inode_de(fs, "/d/a.txt"));

  // The current directory is the directory, not its old name.
  ASSERT_EQ(fs.renomear("/d/sub", "/d/novo").valor, 0);
  EXPECT_EQ(fs.estado_caminho("b.txt", info).valor, 0);
  EXPECT_EQ(fs.apos_queda(queda::processo)->conteudo("b.txt"), "B");
  // Creates through the relative name, so the new entry must land in the renamed directory. The
  // next line looks for it by its full path.
  gravar(fs, "c.txt", "C");
  EXPECT_EQ(fs.conteudo("/d/novo/c.txt"), "C");

  // Moved elsewhere, its ".." is its new parent.
  fs.criar_diretorio("/outro");
  ASSERT_EQ(fs.renomear("/d/novo", "/outro/novo").valor, 0);
  ASSERT_EQ(fs.estado_caminho("..", info).valor, 0);
  EXPECT_EQ(info.inode, inode_de(fs, "/outro"));
  EXPECT_EQ(fs.apos_queda(queda::processo)->conteudo("../novo/c.txt"), "C");
}

// --- Opening and creating.

void preparar_abertura(SistemaMemoria& fs) {
  // The tree for the open table. The two dangling links point to names that don't exist yet, one
  // relative and one absolute, so that opening through them with criar has something to create.
  // /ro has no w bit, so it refuses new names.
  fs.criar_diretorio("/d");
  fs.criar_arquivo("/d/a.txt", "A");
  fs.criar_diretorio("/d/sub");
  fs.criar_arquivo("/d/sub/s.txt", "S");
  fs.criar_link("/d/l_a", "a.txt");
  fs.criar_link("/d/l_sub", "sub");
  fs.criar_link("/d/pendente", "novo.txt");
  fs.criar_link("/d/pendente_abs", "/d/sub/outro.txt");
  fs.criar_diretorio("/ro", 0555);
}

// Each row opens once on a fresh tree and checks three things: the error, the file that must have
// appeared with its bits, and the name that must not have appeared. The last matters for refused
// opens, which must leave nothing behind.
TEST(SistemaMemoriaAbrir, CriaExclusivoLinksETipos) {
  struct Caso {
    const char* caso;
    const char* caminho;
    unsigned como;
    int esperado;
    const char* criado = "";  // a regular file that must exist after, with these bits
    // Looked at when criado names a file. Rows without one pass 0 here just to reach the
    // positional fields that follow.
    unsigned bits = 0644;
    const char* ausente = "";  // a name that must still be missing
    unsigned permissoes = permissoes_novas;
    unsigned mascara = 022;
    bool somente_leitura = false;
  };
  constexpr unsigned e = abrir::escrita;
  constexpr unsigned c = abrir::criar;
  constexpr unsigned x = abrir::exclusivo;
  // New bits are the requested ones with the mask's removed: 0666 under 077 gives 0600, and 0640
  // under 022 stays 0640. exclusivo doesn't follow a link in the last place, so a dangling link
  // counts as an existing name; without it the target is created where the link points. On a
  // read-only system an existing name under exclusivo still gives EEXIST and not EROFS.
  const std::vector<Caso> casos = {
      {"criar um nome ausente", "/d/n.txt", e | c, 0, "/d/n.txt", 0644},
      {"criar para ler", "/d/n.txt", c, 0, "/d/n.txt", 0644},
      {"a máscara tira bits", "/d/n.txt", e | c, 0, "/d/n.txt", 0600, "", 0666, 077},
      {"os bits pedidos menos a máscara", "/d/n.txt", e | c, 0, "/d/n.txt", 0640, "", 0640, 022},
      {"criar com o pai ausente", "/d/x/n.txt", e | c, ENOENT, "", 0, "/d/x"},
      {"criar num diretório sem w", "/ro/n.txt", e | c, EACCES, "", 0, "/ro/n.txt"},
      {"exclusivo sobre um existente", "/d/a.txt", e | c | x, EEXIST},
      {"exclusivo sobre um link pendente", "/d/pendente", e | c | x, EEXIST, "", 0, "/d/novo.txt"},
      {"criar por um link pendente cria o alvo", "/d/pendente", e | c, 0, "/d/novo.txt", 0644},
      {"o alvo absoluto de um link pendente", "/d/pendente_abs", e | c, 0, "/d/sub/outro.txt",
       0644},
      {"sem_link sobre um link pendente", "/d/pendente", e | c | abrir::sem_link, ELOOP, "", 0,
       "/d/novo.txt"},
      {"sem_link num link para arquivo", "/d/l_a", abrir::sem_link, ELOOP},
      {"sem_link só vale para o último", "/d/l_sub/s.txt", abrir::sem_link, 0},
      {"criar um existente sem exclusivo o abre", "/d/a.txt", e | c, 0, "/d/a.txt", 0644},
      {"diretorio num arquivo", "/d/a.txt", abrir::diretorio, ENOTDIR},
      {"diretorio por um link para diretório", "/d/l_sub", abrir::diretorio, 0},
      {"diretorio e sem_link num link para diretório", "/d/l_sub",
       abrir::diretorio | abrir::sem_link, ENOTDIR},
      {"um diretório para ler", "/d/sub", abrir::leitura, 0},
      {"um diretório para escrever", "/d/sub", e, EISDIR},
      {"criar sobre um diretório", "/d/sub", c, EISDIR},
      {"criar com diretorio", "/d/n", c | abrir::diretorio, EINVAL, "", 0, "/d/n"},
      {"bits desconhecidos", "/d/a.txt", 1u << 12, EINVAL},
      {"criar com barra final", "/d/n/", e | c, EISDIR, "", 0, "/d/n"},
      {"ausente sem criar", "/d/nada", e, ENOENT},
      {"criar em só leitura", "/d/n.txt", e | c, EROFS, "", 0, "/d/n.txt", 0666, 022, true},
      {"escrever em só leitura", "/d/a.txt", e, EROFS, "", 0, "", 0666, 022, true},
      {"ler em só leitura", "/d/a.txt", abrir::leitura, 0, "", 0, "", 0666, 022, true},
      {"exclusivo existente em só leitura", "/d/a.txt", c | x, EEXIST, "", 0, "", 0666, 022, true},
  };
  for (const Caso& caso : casos) {
    SistemaMemoria fs;
    preparar_abertura(fs);
    // Both settings come after the tree is built, so what runs under them is the open being tested
    // and not its preparation.
    fs.definir_mascara(caso.mascara);
    fs.definir_somente_leitura(caso.somente_leitura);
    const Aberto aberto = fs.abrir(caso.caminho, caso.como, caso.permissoes);
    const int fd = aberto.valor;
    EXPECT_EQ(erro(aberto), caso.esperado) << caso.caso << ": " << std::strerror(erro(aberto));
    // Each file system starts with no descriptor open, so a successful first open must give
    // exactly 3.
    if (caso.esperado == 0) {
      EXPECT_EQ(fd, 3) << caso.caso;
    }
    if (*caso.criado != '\0') {
      info_arquivo info;
      // Asked with the lstat form, so a link found at this name would show its own type and fail
      // the next check rather than pass for the file behind it.
      ASSERT_EQ(fs.estado_link(caso.criado, info).valor, 0) << caso.caso;
      EXPECT_EQ(info.tipo, tipo_arquivo::regular) << caso.caso;
      EXPECT_EQ(info.permissoes, caso.bits) << caso.caso;
    }
    if (*caso.ausente != '\0') {
      EXPECT_FALSE(fs.existe(caso.ausente)) << caso.caso;
    }
    // No row writes, so this shows that opening an existing file for writing, with or without
    // criar, leaves its bytes alone.
    EXPECT_EQ(fs.conteudo("/d/a.txt"), "A") << caso.caso;
  }
}

// --- Descriptors.

TEST(SistemaMemoriaDescritores, OMenorLivreAPartirDeTres) {
  SistemaMemoria fs;
  fs.criar_arquivo("/a", "");
  EXPECT_EQ(fs.abrir("/a", abrir::leitura).valor, 3);
  EXPECT_EQ(fs.abrir("/a", abrir::leitura).valor, 4);
  EXPECT_EQ(fs.abrir("/a", abrir::leitura).valor, 5);
  // With 3, 4 and 5 open, closing 4 leaves a gap. The next open must fill it, and the one after
  // has to go past 5, to 6.
  ASSERT_EQ(fs.fechar(4).valor, 0);
  EXPECT_EQ(fs.abrir("/a", abrir::leitura).valor, 4);
  EXPECT_EQ(fs.abrir("/a", abrir::leitura).valor, 6);
}

TEST(SistemaMemoriaDescritores, OLimiteContaOsTresDoProcesso) {
  SistemaMemoria fs;
  fs.criar_arquivo("/a", "");
  // A limit of 5 includes the three numbers the process already holds, which leaves 5 - 3 = 2 for
  // this file system.
  fs.definir_limite_descritores(5);
  EXPECT_EQ(fs.descritores_livres(), 2u);
  ASSERT_EQ(fs.abrir("/a", abrir::leitura).valor, 3);
  ASSERT_EQ(fs.abrir("/a", abrir::leitura).valor, 4);
  EXPECT_EQ(fs.descritores_livres(), 0u);
  EXPECT_EQ(erro(fs.abrir("/a", abrir::leitura)), EMFILE);
  EXPECT_EQ(erro(fs.abrir("/nada", abrir::leitura)), EMFILE);  // before the path is looked at
  ASSERT_EQ(fs.fechar(3).valor, 0);
  EXPECT_EQ(fs.descritores_livres(), 1u);
  EXPECT_EQ(fs.abrir("/a", abrir::leitura).valor, 3);
}

// Which error a call gives on an open descriptor of the wrong kind or mode. The differences are
// those of Linux: writing to a read-only descriptor is EBADF, but truncating one is EINVAL;
// reading a directory is EISDIR, but writing to it is EBADF, since a directory can't be open for
// writing.
TEST(SistemaMemoriaDescritores, ChamadasQueODescritorNaoPermite) {
  struct Caso {
    const char* caso;
    const char* caminho;
    unsigned como;
    std::function<int(SistemaMemoria&, int)> chamar;  // the error
    int esperado;
  };
  // Room for the reads made by the table's lambda, which takes it by reference. What lands in it
  // isn't looked at; the rows are about errors.
  char b[4];
  const auto ler = [&](SistemaMemoria& fs, int fd) { return erro(fs.ler(fd, b, sizeof b)); };
  const auto escrever_x = [](SistemaMemoria& fs, int fd) { return erro(escrever(fs, fd, "x")); };
  const auto truncar = [](SistemaMemoria& fs, int fd) { return erro(fs.truncar(fd, 0)); };
  const auto listar = [](SistemaMemoria& fs, int fd) {
    return erro(fs.ler_diretorio(fd, [](const entrada_diretorio&) {}));
  };
  const std::vector<Caso> casos = {
      {"ler o que só escreve", "/a", abrir::escrita, ler, EBADF},
      {"escrever o que só lê", "/a", abrir::leitura, escrever_x, EBADF},
      {"ler um diretório", "/d", abrir::diretorio, ler, EISDIR},
      {"escrever num diretório", "/d", abrir::diretorio, escrever_x, EBADF},
      {"listar um arquivo", "/a", abrir::leitura, listar, ENOTDIR},
      {"truncar o que só lê", "/a", abrir::leitura, truncar, EINVAL},
      {"truncar um diretório", "/d", abrir::diretorio, truncar, EINVAL},
      {"truncar um dispositivo", "/e", abrir::escrita, truncar, EINVAL},
      {"truncar para menos de zero", "/a", abrir::escrita,
       [](SistemaMemoria& fs, int fd) { return erro(fs.truncar(fd, -1)); }, EINVAL},
      {"fsync de um dispositivo", "/e", abrir::escrita,
       [](SistemaMemoria& fs, int fd) { return erro(fs.sincronizar(fd)); }, EINVAL},
      {"ler o que lê", "/a", abrir::leitura, ler, 0},
      {"escrever no dispositivo", "/e", abrir::escrita, escrever_x, 0},
      {"ler o dispositivo", "/e", abrir::leitura, ler, 0},
      {"fsync de quem só lê", "/a", abrir::leitura,
       [](SistemaMemoria& fs, int fd) { return erro(fs.sincronizar(fd)); }, 0},
      {"fchmod de quem só lê", "/a", abrir::leitura,
       [](SistemaMemoria& fs, int fd) { return erro(fs.mudar_permissoes(fd, 0600)); }, 0},
      {"syncfs de um dispositivo", "/e", abrir::leitura,
       [](SistemaMemoria& fs, int fd) { return erro(fs.sincronizar_sistema(fd)); }, 0},
  };
  for (const Caso& caso : casos) {
    SistemaMemoria fs;
    fs.criar_arquivo("/a", "abc");
    fs.criar_diretorio("/d");
    fs.criar_especial("/e");
    const int fd = fs.abrir(caso.caminho, caso.como).valor;
    ASSERT_GE(fd, 3) << caso.caso;
    EXPECT_EQ(caso.chamar(fs, fd), caso.esperado) << caso.caso;
    // Holds for the rows that succeed too: they read, sync, change bits or write to the device,
    // and none of that touches the bytes of /a.
    EXPECT_EQ(fs.conteudo("/a"), "abc") << caso.caso;
  }
}

// A closed number, a negative one, the three of the process and one that was not given out must
// all be refused in the same way by each of the listed calls.
TEST(SistemaMemoriaDescritores, UmDescritorQueNaoEstaAbertoEEBADF) {
  const std::vector<std::pair<const char*, std::function<int(SistemaMemoria&, int)>>> chamadas = {
      {"ler",
       [](SistemaMemoria& fs, int fd) {
         char b;
         return erro(fs.ler(fd, &b, 1));
       }},
      {"escrever", [](SistemaMemoria& fs, int fd) { return erro(escrever(fs, fd, "x")); }},
      {"fechar", [](SistemaMemoria& fs, int fd) { return erro(fs.fechar(fd)); }},
      {"estado",
       [](SistemaMemoria& fs, int fd) {
         info_arquivo i;
         return erro(fs.estado(fd, i));
       }},
      {"truncar", [](SistemaMemoria& fs, int fd) { return erro(fs.truncar(fd, 0)); }},
      {"mudar_permissoes",
       [](SistemaMemoria& fs, int fd) { return erro(fs.mudar_permissoes(fd, 0)); }},
      {"sincronizar", [](SistemaMemoria& fs, int fd) { return erro(fs.sincronizar(fd)); }},
      {"sincronizar_dados",
       [](SistemaMemoria& fs, int fd) { return erro(fs.sincronizar_dados(fd)); }},
      {"sincronizar_sistema",
       [](SistemaMemoria& fs, int fd) { return erro(fs.sincronizar_sistema(fd)); }},
      {"travar", [](SistemaMemoria& fs, int fd) { return erro(fs.travar(fd, trava::exclusiva)); }},
      {"ler_diretorio",
       [](SistemaMemoria& fs, int fd) {
         return erro(fs.ler_diretorio(fd, [](const entrada_diretorio&) {}));
       }},
  };
  for (const auto& [caso, chamar] : chamadas) {
    SistemaMemoria fs;
    fs.criar_arquivo("/a", "abc");
    const int fd = fs.abrir("/a", abrir::escrita).valor;
    ASSERT_EQ(fs.fechar(fd).valor, 0);
    // 0, 1 and 2 count against the descriptor limit but aren't open files here, so using them is
    // EBADF like the rest.
    for (int ruim : {fd, -1, 0, 1, 2, 99}) {
      EXPECT_EQ(chamar(fs, ruim), EBADF) << caso << " em " << ruim;
    }
    // Creating by helper, opening an existing file and closing it don't count as changes, so a
    // count above zero could come just from one of the refused calls.
    EXPECT_EQ(fs.mudancas(), 0u) << caso;
  }
}

TEST(SistemaMemoriaDescritores, CadaAberturaTemSuaPosicaoEAnexarVaiAoFim) {
  SistemaMemoria fs;
  fs.criar_arquivo("/a", "abcdef");
  const int um = fs.abrir("/a", abrir::escrita).valor;
  const int dois = fs.abrir("/a", abrir::escrita).valor;
  const int fim = fs.abrir("/a", abrir::escrita | abrir::anexar).valor;
  const int leitor = fs.abrir("/a", abrir::leitura).valor;
  // Each open has its own offset. um writes "12" and stands at 2; dois still stands at 0, so its
  // "X" replaces the "1" and gives "X2cdef". The "3" that follows goes to offset 2, where um was
  // left.
  ASSERT_EQ(escrever(fs, um, "12").valor, 2);
  ASSERT_EQ(escrever(fs, dois, "X").valor, 1);
  EXPECT_EQ(fs.conteudo("/a"), "X2cdef");
  ASSERT_EQ(escrever(fs, um, "3").valor, 1);
  // anexar looks up the end of the file at each write, so this goes after the sixth byte although
  // the descriptor has not written before.
  ASSERT_EQ(escrever(fs, fim, "!").valor, 1);
  EXPECT_EQ(fs.conteudo("/a"), "X23def!");
  char b[3];
  ASSERT_EQ(fs.ler(leitor, b, 3).valor, 3);
  EXPECT_EQ(std::string(b, 3), "X23");
  EXPECT_EQ(ler_tudo(fs, leitor), "def!");
  EXPECT_EQ(fs.ler(leitor, b, 3).valor, 0);

  // A file cut below a descriptor's position grows again with zeros.
  ASSERT_EQ(fs.truncar(dois, 1).valor, 0);
  // um stands at 3 after writing "12" and "3", while the file now has one byte. Writing there
  // fills offsets 1 and 2 with zeros and puts "4" at offset 3, four bytes in all.
  ASSERT_EQ(escrever(fs, um, "4").valor, 1);
  // The literal is split so that the digit after \0 isn't read as part of an octal escape: "\04"
  // would be a single byte of value 4. The explicit length is needed because a string built from a
  // plain C string stops at the first zero.
  EXPECT_EQ(fs.conteudo("/a"), std::string("X\0\0"
                                           "4",
                                           4));
  ASSERT_EQ(escrever(fs, fim, "5").valor, 1);  // the end as it is now
  EXPECT_EQ(fs.conteudo("/a"), std::string("X\0\0"
                                           "45",
                                           5));
  info_arquivo info;
  ASSERT_EQ(fs.estado(leitor, info).valor, 0);
  EXPECT_EQ(info.tamanho, 5);
}

// A device takes writes whole and keeps nothing: seven bytes are reported written, none are
// counted as used, its size stays 0 and a read finds the end at once.
TEST(SistemaMemoriaDescritores, DispositivoAbreLeNadaEEngoleEscritas) {
  SistemaMemoria fs;
  fs.criar_especial("/nulo");
  const int fd = fs.abrir("/nulo", abrir::escrita).valor;
  ASSERT_GE(fd, 3);
  EXPECT_EQ(escrever(fs, fd, "perdido").valor, 7);
  EXPECT_EQ(fs.bytes_usados(), 0u);
  const int leitor = fs.abrir("/nulo", abrir::leitura).valor;
  EXPECT_EQ(ler_tudo(fs, leitor), "");
  info_arquivo info;
  ASSERT_EQ(fs.estado(fd, info).valor, 0);
  EXPECT_EQ(info.tipo, tipo_arquivo::outro);
  EXPECT_EQ(info.tamanho, 0);
}

// --- Renaming and removing.

void preparar_nomes(SistemaMemoria& fs) {
  // a.txt and h.txt are two names of one inode, which the rename table needs. There is a directory
  // with content and one without, since a rename over them must end differently, and ro refuses
  // changes to its names although the helper can still put r.txt inside.
  fs.criar_diretorio("/d");
  fs.criar_arquivo("/d/a.txt", "A");
  fs.criar_arquivo("/d/b.txt", "B");
  fs.criar_link_fisico("/d/h.txt", "/d/a.txt");
  fs.criar_diretorio("/d/sub");
  fs.criar_arquivo("/d/sub/c.txt", "C");
  fs.criar_diretorio("/d/vazio");
  fs.criar_link("/d/l", "a.txt");
  fs.criar_link("/d/l_sub", "sub");
  fs.criar_diretorio("/d/ro", 0555);
  fs.criar_arquivo("/d/ro/r.txt", "R");
}

// Every row runs one rename or removal on the same starting tree and compares the whole tree after
// it, so a side effect on some other name would show up as well.
TEST(SistemaMemoriaNomes, RenomearERemover) {
  const std::string inicial =
      "a.txt=A b.txt=B h.txt=A l->a.txt l_sub->sub ro/ ro/r.txt=R sub/ sub/c.txt=C vazio/";
  struct Caso {
    const char* caso;
    const char* de;
    const char* para;  // nullptr: remover(de)
    int esperado;
    std::string depois;  // the tree after; "" when it must not change
  };
  // Renaming between two names of one inode succeeds and leaves both, as POSIX asks. A link is
  // moved as it is: /d/l still says "a.txt" after going to /d/sub. A directory can replace an
  // empty directory but not a full one, and can't go inside itself. A trailing slash asks for a
  // directory, so it is refused on a file and also on the link l_sub.
  const std::vector<Caso> casos = {
      {"um nome novo", "/d/a.txt", "/d/n.txt", 0,
       "b.txt=B h.txt=A l->a.txt l_sub->sub n.txt=A ro/ ro/r.txt=R sub/ sub/c.txt=C vazio/"},
      {"sobre um existente", "/d/a.txt", "/d/b.txt", 0,
       "b.txt=A h.txt=A l->a.txt l_sub->sub ro/ ro/r.txt=R sub/ sub/c.txt=C vazio/"},
      {"relativo", "d/b.txt", "d/sub/b.txt", 0,
       "a.txt=A h.txt=A l->a.txt l_sub->sub ro/ ro/r.txt=R sub/ sub/b.txt=B sub/c.txt=C vazio/"},
      {"dois nomes de um inode não mudam nada", "/d/a.txt", "/d/h.txt", 0, ""},
      {"um nome sobre si mesmo", "/d/a.txt", "/d/a.txt", 0, ""},
      {"o link vai, não o alvo", "/d/l", "/d/sub/l", 0,
       "a.txt=A b.txt=B h.txt=A l_sub->sub ro/ ro/r.txt=R sub/ sub/c.txt=C sub/l->a.txt vazio/"},
      {"sobre um link troca o link", "/d/b.txt", "/d/l", 0,
       "a.txt=A h.txt=A l=B l_sub->sub ro/ ro/r.txt=R sub/ sub/c.txt=C vazio/"},
      {"um diretório com o que tem dentro", "/d/sub", "/d/vazio/sub", 0,
       "a.txt=A b.txt=B h.txt=A l->a.txt l_sub->sub ro/ ro/r.txt=R vazio/ vazio/sub/ "
       "vazio/sub/c.txt=C"},
      {"um diretório sobre um vazio", "/d/sub", "/d/vazio", 0,
       "a.txt=A b.txt=B h.txt=A l->a.txt l_sub->sub ro/ ro/r.txt=R vazio/ vazio/c.txt=C"},
      {"arquivo sobre diretório", "/d/a.txt", "/d/vazio", EISDIR, ""},
      {"diretório sobre arquivo", "/d/vazio", "/d/a.txt", ENOTDIR, ""},
      {"diretório sobre um cheio", "/d/vazio", "/d/sub", ENOTEMPTY, ""},
      {"diretório para dentro de si", "/d/sub", "/d/sub/x", EINVAL, ""},
      {"diretório sobre o próprio pai", "/d/sub", "/d", ENOTEMPTY, ""},
      {"origem ausente", "/d/nada", "/d/x", ENOENT, ""},
      {"pai do destino ausente", "/d/a.txt", "/d/nada/x", ENOENT, ""},
      {"destino atrás de um arquivo", "/d/a.txt", "/d/b.txt/x", ENOTDIR, ""},
      {"ponto como origem", "/d/sub/.", "/d/x", EBUSY, ""},
      {"barra final num arquivo", "/d/a.txt/", "/d/x", ENOTDIR, ""},
      {"para um diretório sem w", "/d/a.txt", "/d/ro/a.txt", EACCES, ""},
      {"de um diretório sem w", "/d/ro/r.txt", "/d/r.txt", EACCES, ""},
      {"remover um nome", "/d/a.txt", nullptr, 0,
       "b.txt=B h.txt=A l->a.txt l_sub->sub ro/ ro/r.txt=R sub/ sub/c.txt=C vazio/"},
      {"remover um link deixa o alvo", "/d/l", nullptr, 0,
       "a.txt=A b.txt=B h.txt=A l_sub->sub ro/ ro/r.txt=R sub/ sub/c.txt=C vazio/"},
      {"remover por ponto-ponto no meio", "/d/../d/sub/c.txt", nullptr, 0,
       "a.txt=A b.txt=B h.txt=A l->a.txt l_sub->sub ro/ ro/r.txt=R sub/ vazio/"},
      {"remover por um link no meio", "/d/l_sub/c.txt", nullptr, 0,
       "a.txt=A b.txt=B h.txt=A l->a.txt l_sub->sub ro/ ro/r.txt=R sub/ vazio/"},
      {"remover um diretório", "/d/vazio", nullptr, EISDIR, ""},
      {"remover o ponto", "/d/vazio/.", nullptr, EISDIR, ""},
      {"remover um ausente", "/d/nada", nullptr, ENOENT, ""},
      {"remover com barra final", "/d/a.txt/", nullptr, ENOTDIR, ""},
      {"remover um link com barra final", "/d/l_sub/", nullptr, ENOTDIR, ""},
      {"renomear um link com barra final", "/d/l_sub/", "/d/x", ENOTDIR, ""},
      {"remover num diretório sem w", "/d/ro/r.txt", nullptr, EACCES, ""},
  };
  for (const Caso& caso : casos) {
    SistemaMemoria fs;
    preparar_nomes(fs);
    // Rows that expect no change compare with inicial, so this first makes sure that the string
    // really describes the prepared tree.
    ASSERT_EQ(arvore(fs), inicial);
    // A null para selects removal; the same table serves both calls because their results have one
    // type.
    const Feito r = caso.para ? fs.renomear(caso.de, caso.para) : fs.remover(caso.de);
    EXPECT_EQ(erro(r), caso.esperado) << caso.caso << ": " << std::strerror(erro(r));
    EXPECT_EQ(arvore(fs), caso.depois.empty() ? inicial : caso.depois) << caso.caso;
  }
}

TEST(SistemaMemoriaNomes, SoLeituraRecusaMudancasMasSincroniza) {
  SistemaMemoria fs;
  preparar_nomes(fs);
  // Opened before the system turns read-only, because after that an open for writing is refused.
  // It lets the next lines show that a descriptor obtained earlier loses the right to write too.
  const int fd = fs.abrir("/d/a.txt", abrir::escrita).valor;
  ASSERT_GE(fd, 3);
  fs.definir_somente_leitura(true);
  EXPECT_EQ(erro(escrever(fs, fd, "x")), EROFS);
  EXPECT_EQ(erro(fs.truncar(fd, 0)), EROFS);
  EXPECT_EQ(erro(fs.mudar_permissoes(fd, 0600)), EROFS);
  EXPECT_EQ(erro(fs.renomear("/d/a.txt", "/d/n.txt")), EROFS);
  EXPECT_EQ(erro(fs.renomear("/d/nada", "/d/n.txt")), EROFS);  // before the name is looked up
  EXPECT_EQ(erro(fs.remover("/d/a.txt")), EROFS);
  EXPECT_EQ(erro(fs.acessar("/d/a.txt", acesso::escrita)), EROFS);
  EXPECT_EQ(fs.acessar("/d/a.txt", acesso::leitura).valor, 0);
  // A sync changes neither names nor bytes as seen by programs, so it is let through. It is still
  // counted as a change, since it alters what a power cut would leave.
  EXPECT_EQ(fs.sincronizar(fd).valor, 0);
  EXPECT_EQ(fs.conteudo("/d/a.txt"), "A");
  EXPECT_EQ(fs.mudancas(), 1u);  // the sync
}

TEST(SistemaMemoriaNomes, LinksFisicosEEspacoDeQuemAindaEstaAberto) {
  SistemaMemoria fs;
  fs.criar_arquivo("/a", "12345");
  fs.criar_link_fisico("/b", "/a");
  info_arquivo info;
  ASSERT_EQ(fs.estado_caminho("/b", info).valor, 0);
  EXPECT_EQ(info.links, 2u);
  EXPECT_EQ(info.inode, inode_de(fs, "/a"));
  EXPECT_EQ(info.dispositivo, SistemaMemoria::dispositivo);
  // The two names share one inode, so its five bytes are counted once.
  EXPECT_EQ(fs.bytes_usados(), 5u);

  const int fd = fs.abrir("/a", abrir::escrita | abrir::anexar).valor;
  ASSERT_EQ(fs.remover("/a").valor, 0);
  ASSERT_EQ(fs.estado(fd, info).valor, 0);
  EXPECT_EQ(info.links, 1u);
  ASSERT_EQ(fs.remover("/b").valor, 0);
  // With both names gone the inode lives on through the open descriptor, with a link count of 0.
  // Its space and its inode come back at fechar, which the last lines check: 5 + 3 bytes fall to 0
  // and one inode is returned.
  ASSERT_EQ(fs.estado(fd, info).valor, 0);
  EXPECT_EQ(info.links, 0u);
  ASSERT_EQ(escrever(fs, fd, "678").valor, 3);  // a file without a name still takes space
  EXPECT_EQ(fs.bytes_usados(), 8u);
  const std::uint64_t inodes = fs.inodes_usados();
  ASSERT_EQ(fs.fechar(fd).valor, 0);
  EXPECT_EQ(fs.bytes_usados(), 0u);
  EXPECT_EQ(fs.inodes_usados(), inodes - 1);
}

TEST(SistemaMemoriaNomes, NumerosDeInodeNuncaSeRepetem) {
  SistemaMemoria fs;
  fs.criar_diretorio("/d");
  // Starts with the root and /d, then adds the number of five files that reuse one name, each
  // created after the previous one was removed. Code that compares inode numbers to recognise a
  // file would be misled if a removed file's number came back.
  std::vector<std::uint64_t> vistos = {inode_de(fs, "/"), inode_de(fs, "/d")};
  for (int i = 0; i < 5; ++i) {
    gravar(fs, "/d/f", "x");
    vistos.push_back(inode_de(fs, "/d/f"));
    ASSERT_EQ(fs.remover("/d/f").valor, 0);
  }
  // Nor after a crash, whose files keep their numbers.
  auto depois = fs.apos_queda(queda::energia);
  gravar(*depois, "/d/f", "x");
  vistos.push_back(inode_de(*depois, "/d/f"));
  // /d was made by a helper and is on the disk from the start, so it comes through the power cut
  // with its number; the file created after the cut still has to get a new one.
  EXPECT_EQ(inode_de(*depois, "/d"), vistos[1]);
  std::sort(vistos.begin(), vistos.end());
  // Once sorted, equal numbers stand side by side, so finding no equal neighbours means that there
  // is no repetition anywhere in the list.
  EXPECT_EQ(std::adjacent_find(vistos.begin(), vistos.end()), vistos.end());
}

// --- Directory reads.

TEST(SistemaMemoriaListar, EntradasEmOrdemDeNome) {
  struct Visto {
    std::string nome;
    tipo_arquivo tipo;
    std::uint64_t inode;
    bool operator==(const Visto&) const = default;
  };
  // The second round imitates file systems that don't report a type in their directory entries.
  // Names, order and inodes must be the same in both, with desconhecido in place of each type.
  for (bool desconhecido : {false, true}) {
    SistemaMemoria fs;
    fs.criar_diretorio("/d");
    fs.criar_arquivo("/d/b", "");
    fs.criar_diretorio("/d/a");
    fs.criar_link("/d/c", "b");
    fs.criar_especial("/d/B");
    fs.definir_tipo_desconhecido_no_diretorio(desconhecido);
    const auto t = [&](tipo_arquivo real) {
      return desconhecido ? tipo_arquivo::desconhecido : real;
    };
    const int fd = fs.abrir("/d", abrir::diretorio).valor;
    std::vector<Visto> vistos;
    ASSERT_EQ(fs.ler_diretorio(fd,
                               [&](const entrada_diretorio& e) {
                                 vistos.push_back({std::string(e.nome), e.tipo, e.inode});
                               })
                  .valor,
              0);
    // The order is by byte value, so the capital "B" comes before "a". Vectors compare in order,
    // so a wrong sequence fails even when all the entries are there.
    const std::vector<Visto> esperados = {
        {"B", t(tipo_arquivo::outro), inode_de(fs, "/d/B")},
        {"a", t(tipo_arquivo::diretorio), inode_de(fs, "/d/a")},
        {"b", t(tipo_arquivo::regular), inode_de(fs, "/d/b")},
        {"c", t(tipo_arquivo::link), inode_de(fs, "/d/c")},
    };
    EXPECT_TRUE(vistos == esperados) << "desconhecido " << desconhecido;
  }
}

// The store may delete or inspect files while it walks a directory. The visitor must therefore be
// able to call back into the same file system, and the walk must still show each entry that was
// there when it began.
TEST(SistemaMemoriaListar, OVisitanteMudaODiretorioEnquantoLe) {
  SistemaMemoria fs;
  fs.criar_diretorio("/d");
  // Each file holds its own name, which is why the tree at the end reads "b=b".
  for (const char* n : {"a.tmp", "b", "c.tmp"}) fs.criar_arquivo(std::string("/d/") + n, n);
  const int fd = fs.abrir("/d", abrir::diretorio).valor;
  std::vector<std::string> vistos;
  ASSERT_EQ(fs.ler_diretorio(fd,
                             [&](const entrada_diretorio& e) {
                               const std::string nome(e.nome);
                               vistos.push_back(nome);
                               info_arquivo info;
                               // Would hang or fail if the walk kept a plain lock while calling
                               // the visitor. It also shows that the entry being visited is still
                               // there at this point.
                               EXPECT_EQ(fs.estado_caminho(("/d/" + nome).c_str(), info).valor, 0);
                               // Removing the entry just shown must not make the walk skip or
                               // repeat what follows: after "a.tmp" goes, "b" and "c.tmp" still
                               // come.
                               if (nome.ends_with(".tmp")) {
                                 EXPECT_EQ(fs.remover(("/d/" + nome).c_str()).valor, 0);
                               }
                               // Another thread may call in while the visit goes on.
                               std::thread([&] { fs.existe("/d/b"); }).join();
                             })
                .valor,
            0);
  EXPECT_EQ(vistos, (std::vector<std::string>{"a.tmp", "b", "c.tmp"}));
  EXPECT_EQ(arvore(fs), "b=b");
}

// --- flock.

TEST(SistemaMemoriaTravas, ConflitosEConversoes) {
  // One flock call in a sequence. esperado is its errno, 0 when the lock is granted, and quem
  // picks the descriptor in fds below.
  struct Passo {
    int quem;  // one of three descriptions of the same file
    trava como;
    int esperado;
  };
  struct Caso {
    const char* caso;
    std::vector<Passo> passos;
  };
  constexpr trava ex = trava::exclusiva;
  constexpr trava co = trava::compartilhada;
  constexpr trava so = trava::soltar;
  // The refused conversion is the subtle row: 0 and 1 both hold a shared lock and 0 asks for an
  // exclusive one. As in Linux, the old lock is dropped before the new one is tried, so 0 ends
  // with nothing and 1 can then become exclusive. A lock belongs to the open description, so
  // asking again on the same one doesn't conflict with itself.
  const std::vector<Caso> casos = {
      {"exclusiva exclui exclusiva", {{0, ex, 0}, {1, ex, EWOULDBLOCK}}},
      {"exclusiva exclui compartilhada", {{0, ex, 0}, {1, co, EWOULDBLOCK}}},
      {"compartilhadas convivem", {{0, co, 0}, {1, co, 0}, {2, co, 0}}},
      {"compartilhada exclui exclusiva", {{0, co, 0}, {1, ex, EWOULDBLOCK}}},
      {"soltar libera", {{0, ex, 0}, {0, so, 0}, {1, ex, 0}}},
      {"soltar sem ter", {{0, so, 0}, {1, ex, 0}}},
      {"repetir a mesma", {{0, ex, 0}, {0, ex, 0}, {1, co, EWOULDBLOCK}}},
      {"a própria compartilhada vira exclusiva", {{0, co, 0}, {0, ex, 0}, {1, co, EWOULDBLOCK}}},
      {"exclusiva vira compartilhada", {{0, ex, 0}, {0, co, 0}, {1, co, 0}, {2, ex, EWOULDBLOCK}}},
      {"a conversão recusada perde a compartilhada",
       {{0, co, 0}, {1, co, 0}, {0, ex, EWOULDBLOCK}, {1, ex, 0}}},
      {"a outra pelo link físico", {{2, ex, 0}, {0, co, EWOULDBLOCK}}},
  };
  for (const Caso& caso : casos) {
    SistemaMemoria fs;
    fs.criar_arquivo("/f", "");
    fs.criar_link_fisico("/g", "/f");
    // Three separate opens, so three lock owners. The third goes through the hard link /g, which
    // shows that conflicts are judged by inode and not by name. Two of them are open just for
    // reading, and that doesn't prevent an exclusive lock.
    const int fds[] = {fs.abrir("/f", abrir::leitura).valor, fs.abrir("/f", abrir::escrita).valor,
                       fs.abrir("/g", abrir::leitura).valor};
    for (std::size_t i = 0; i < caso.passos.size(); ++i) {
      const Passo& p = caso.passos[i];
      EXPECT_EQ(erro(fs.travar(fds[p.quem], p.como)), p.esperado) << caso.caso << ", passo " << i;
    }
  }
}

TEST(SistemaMemoriaTravas, FecharSoltaEOutroArquivoNaoConflita) {
  SistemaMemoria fs;
  fs.criar_arquivo("/f", "");
  fs.criar_arquivo("/g", "");
  const int a = fs.abrir("/f", abrir::leitura).valor;
  const int b = fs.abrir("/f", abrir::leitura).valor;
  const int outro = fs.abrir("/g", abrir::leitura).valor;
  ASSERT_EQ(fs.travar(a, trava::exclusiva).valor, 0);
  EXPECT_EQ(fs.travar(outro, trava::exclusiva).valor, 0);
  EXPECT_EQ(erro(fs.travar(b, trava::exclusiva)), EWOULDBLOCK);
  // No crash keeps a lock.
  for (queda q : {queda::processo, queda::energia, queda::ordenada}) {
    // A new process would open the file again, so the copy is given a fresh descriptor. Meanwhile
    // a still holds its lock in the original.
    auto depois = fs.apos_queda(q);
    const int c = depois->abrir("/f", abrir::leitura).valor;
    EXPECT_EQ(depois->travar(c, trava::exclusiva).valor, 0);
  }
  // Closing the descriptor is what releases the lock here; there was no explicit soltar. b,
  // refused a few lines up, must now get it.
  ASSERT_EQ(fs.fechar(a).valor, 0);
  EXPECT_EQ(fs.travar(b, trava::exclusiva).valor, 0);
}

// As in the worker pool, each thread has a descriptor table of its own: a
// descriptor opened on one thread is not open on another.
TEST(SistemaMemoriaDescritores, CadaThreadTemATabelaDela) {
  SistemaMemoria fs;
  fs.criar_diretorio("/d");
  fs.criar_arquivo("/d/f", "abc");
  std::vector<chamada> vistas;
  // This hook records each call and returns 0, which lets the call go on. It shows how a
  // descriptor number looks to a hook on a thread where it isn't open.
  fs.falhar = [&](const chamada& c) {
    vistas.push_back(c);
    return 0;
  };
  const int aqui = fs.abrir("/d/f", abrir::escrita).valor;
  const int dir = fs.abrir("/d", abrir::diretorio).valor;
  ASSERT_GE(aqui, 3);
  int la = -1;
  std::thread([&] {
    // Drops the calls of the opening thread, so the check on v.caminho covers what this thread
    // asked for. The other thread is waiting in join, so the vector isn't shared at this moment.
    vistas.clear();
    char c = 0;
    info_arquivo info;
    EXPECT_EQ(erro(fs.ler(dir, &c, 1)), EBADF);
    EXPECT_EQ(erro(fs.ler_em(dir, &c, 1, 0)), EBADF);
    EXPECT_EQ(erro(escrever(fs, aqui, "x")), EBADF);
    EXPECT_EQ(erro(fs.estado(aqui, info)), EBADF);
    EXPECT_EQ(erro(fs.truncar(aqui, 0)), EBADF);
    EXPECT_EQ(erro(fs.mudar_permissoes(aqui, 0600)), EBADF);
    EXPECT_EQ(erro(fs.sincronizar(aqui)), EBADF);
    EXPECT_EQ(erro(fs.sincronizar_dados(aqui)), EBADF);
    EXPECT_EQ(erro(fs.sincronizar_sistema(aqui)), EBADF);
    EXPECT_EQ(erro(fs.travar(aqui, trava::exclusiva)), EBADF);
    EXPECT_EQ(erro(fs.ler_diretorio(dir, [](const entrada_diretorio&) {})), EBADF);
    EXPECT_EQ(erro(fs.fechar(aqui)), EBADF);
    // The hooks see a descriptor that is not open.
    for (const chamada& v : vistas) EXPECT_EQ(v.caminho, "") << static_cast<int>(v.t);
    // Its own: another number, the same file.
    la = fs.abrir("/d/f", abrir::leitura).valor;
    EXPECT_GE(la, 3);
    EXPECT_NE(la, aqui);
    EXPECT_EQ(ler_tudo(fs, la), "abc");
  }).join();
  info_arquivo info;
  EXPECT_EQ(erro(fs.estado(la, info)), EBADF);
  EXPECT_EQ(erro(fs.fechar(la)), EBADF);
  // Nothing was changed or released on the other thread.
  EXPECT_EQ(fs.mudancas(), 0u);
  // The refused fechar and travar of the other thread must have left this descriptor open and at
  // offset 0, so the "x" replaces the "a".
  EXPECT_EQ(escrever(fs, aqui, "x").valor, 1);
  EXPECT_EQ(fs.conteudo("/d/f"), "xbc");
  // The limit counts the descriptors of every table.
  EXPECT_EQ(fs.descritores_livres(), 1024u - 3 - 3);
  EXPECT_EQ(fs.fechar(aqui).valor, 0);
  EXPECT_EQ(fs.fechar(dir).valor, 0);
}

// --- Space.

TEST(SistemaMemoriaEspaco, EscreveOQueCabeEDepoisENOSPC) {
  // With a limit of 10 and two bytes in /outro, /f can reach eight. The first write takes six,
  // "789" gets two of its three bytes in, and the next one fails since nothing at all fits. An
  // empty write is fine even on a full disk.
  SistemaMemoria fs;
  fs.criar_arquivo("/outro", "ab");
  fs.definir_limite_bytes(10);
  const int fd = fs.abrir("/f", abrir::escrita | abrir::criar).valor;
  EXPECT_EQ(escrever(fs, fd, "123456").valor, 6);
  EXPECT_EQ(escrever(fs, fd, "789").valor, 2);  // the two bytes of /outro count
  EXPECT_EQ(erro(escrever(fs, fd, "x")), ENOSPC);
  EXPECT_EQ(escrever(fs, fd, "").valor, 0);
  EXPECT_EQ(fs.conteudo("/f"), "12345678");
  EXPECT_EQ(fs.bytes_usados(), 10u);

  // Bytes already there are overwritten without more space.
  const int inicio = fs.abrir("/f", abrir::escrita).valor;
  EXPECT_EQ(escrever(fs, inicio, "abcd").valor, 4);
  EXPECT_EQ(fs.conteudo("/f"), "abcd5678");
  // Stands at offset 4 of an eight-byte file: "efgh" replaces bytes that already have their space
  // and "ij" would need two more, so four are written and the rest is turned away.
  EXPECT_EQ(escrever(fs, inicio, "efghij").valor, 4);
  EXPECT_EQ(fs.conteudo("/f"), "abcdefgh");

  // Growing to nine bytes needs one that isn't there, and truncar doesn't go part of the way: it
  // fails and leaves the size as it was. Cutting to 3 leaves 3 + 2 bytes in use.
  EXPECT_EQ(erro(fs.truncar(fd, 9)), ENOSPC);
  ASSERT_EQ(fs.truncar(fd, 3).valor, 0);
  EXPECT_EQ(fs.bytes_usados(), 5u);
  ASSERT_EQ(fs.remover("/outro").valor, 0);
  EXPECT_EQ(fs.bytes_usados(), 3u);
  const int fim = fs.abrir("/f", abrir::escrita | abrir::anexar).valor;
  // Ten bytes are allowed and three are in use, so seven of the ten digits fit after "abc".
  EXPECT_EQ(escrever(fs, fim, "0123456789").valor, 7);
  EXPECT_EQ(fs.conteudo("/f"), "abc0123456");
}

TEST(SistemaMemoriaEspaco, SoORemovidoEFechadoDevolveEspaco) {
  SistemaMemoria fs;
  fs.criar_arquivo("/a", "12345");
  fs.definir_limite_bytes(5);
  const int leitor = fs.abrir("/a", abrir::leitura).valor;
  // The name goes, but leitor still holds the inode, so its five bytes keep the disk full and stay
  // readable. Space comes back when the last descriptor closes, which is why the same write works
  // after fechar.
  ASSERT_EQ(fs.remover("/a").valor, 0);
  const int fd = fs.abrir("/b", abrir::escrita | abrir::criar).valor;
  EXPECT_EQ(erro(escrever(fs, fd, "x")), ENOSPC);
  EXPECT_EQ(ler_tudo(fs, leitor), "12345");
  ASSERT_EQ(fs.fechar(leitor).valor, 0);
  EXPECT_EQ(escrever(fs, fd, "xyz").valor, 3);
}

TEST(SistemaMemoriaEspaco, OrcamentoDeInodes) {
  SistemaMemoria fs;
  fs.criar_arquivo("/a", "");
  // Set from the current use, so the test doesn't depend on how many inodes an empty file system
  // starts with. Exactly one more can be created, and /b takes it.
  fs.definir_limite_inodes(fs.inodes_usados() + 1);
  const int fd = fs.abrir("/b", abrir::escrita | abrir::criar).valor;
  EXPECT_GE(fd, 3);
  EXPECT_EQ(erro(fs.abrir("/c", abrir::escrita | abrir::criar)), ENOSPC);
  EXPECT_FALSE(fs.existe("/c"));
  // criar on an existing name needs no inode, so it works with the budget spent. It keeps /a open,
  // which the next step uses: removing the name alone doesn't free the inode.
  EXPECT_EQ(fs.abrir("/a", abrir::escrita | abrir::criar).valor,
            fd + 1);  // opening is not creating
  ASSERT_EQ(fs.remover("/a").valor, 0);
  EXPECT_EQ(erro(fs.abrir("/c", abrir::escrita | abrir::criar)), ENOSPC);  // /a still open
  ASSERT_EQ(fs.fechar(fd + 1).valor, 0);
  EXPECT_GE(fs.abrir("/c", abrir::escrita | abrir::criar).valor, 3);
}

// --- Durability.

// /d and /d/sub, with /d/velho.txt holding "v1", all on disk.
void preparar_disco(SistemaMemoria& fs) {
  // What the criar_ helpers make counts as already on disk, names and bytes alike, so the
  // sequences below start from a durable state without any sync of their own.
  fs.criar_diretorio("/d");
  fs.criar_diretorio("/d/sub");
  fs.criar_arquivo("/d/velho.txt", "v1");
}

// Each row runs a sequence of calls and compares what two kinds of crash leave. Two rules decide
// the power column: a file's bytes are those of its last sync, and a directory's names are those
// of its own last sync. Killing the process loses nothing, since the kernel still has it all.
TEST(SistemaMemoriaQueda, OQueSobrevivePorSequencia) {
  struct Caso {
    const char* caso;
    std::function<void(SistemaMemoria&)> passos;
    std::string energia;   // the tree of /d after a power cut
    std::string processo;  // after the process is killed
  };
  using S = SistemaMemoria&;
  const std::vector<Caso> casos = {
      {"nada feito", [](S) {}, "sub/ velho.txt=v1", "sub/ velho.txt=v1"},
      {"arquivo novo com fsync, sem o do diretório",
       [](S fs) { gravar(fs, "/d/n.txt", "x", true); }, "sub/ velho.txt=v1",
       "n.txt=x sub/ velho.txt=v1"},
      {"arquivo novo e diretório com fsync",
       [](S fs) {
         gravar(fs, "/d/n.txt", "x", true);
         ASSERT_EQ(sincronizar_diretorio(fs, "/d"), 0);
       },
       "n.txt=x sub/ velho.txt=v1", "n.txt=x sub/ velho.txt=v1"},
      {"só o diretório com fsync: o nome sem os bytes",
       [](S fs) {
         // The directory's sync makes the name durable, pointing at an inode whose bytes were not
         // synced, so after the cut the file is there and empty.
         gravar(fs, "/d/n.txt", "x");
         ASSERT_EQ(sincronizar_diretorio(fs, "/d"), 0);
       },
       "n.txt= sub/ velho.txt=v1", "n.txt=x sub/ velho.txt=v1"},
      {"escrita depois do fsync",
       [](S fs) {
         const int fd = fs.abrir("/d/velho.txt", abrir::escrita | abrir::anexar).valor;
         ASSERT_EQ(escrever(fs, fd, "v2").valor, 2);
         ASSERT_EQ(fs.sincronizar(fd).valor, 0);
         // Comes after the sync, so it is the part that the power takes: "v1v2" stays and "v3"
         // goes.
         ASSERT_EQ(escrever(fs, fd, "v3").valor, 2);
       },
       "sub/ velho.txt=v1v2", "sub/ velho.txt=v1v2v3"},
      {"fdatasync guarda os bytes",
       [](S fs) {
         const int fd = fs.abrir("/d/velho.txt", abrir::escrita).valor;
         ASSERT_EQ(escrever(fs, fd, "V").valor, 1);
         ASSERT_EQ(fs.sincronizar_dados(fd).valor, 0);
       },
       "sub/ velho.txt=V1", "sub/ velho.txt=V1"},
      {"truncar sem sincronizar",
       [](S fs) {
         const int fd = fs.abrir("/d/velho.txt", abrir::escrita).valor;
         ASSERT_EQ(fs.truncar(fd, 0).valor, 0);
       },
       "sub/ velho.txt=v1", "sub/ velho.txt="},
      {"renomear sem o fsync do diretório",
       [](S fs) {
         // The new bytes are durable, but both names on disk are as they were before: velho.txt
         // still points at the old inode and the temporary was not recorded. Hence v1 after the
         // cut and no trace of the temporary.
         gravar(fs, "/d/velho.txt.tmp", "v2", true);
         ASSERT_EQ(fs.renomear("/d/velho.txt.tmp", "/d/velho.txt").valor, 0);
       },
       "sub/ velho.txt=v1", "sub/ velho.txt=v2"},
      {"renomear com o fsync do diretório",
       [](S fs) {
         // The complete way to replace a file: sync the new bytes, rename, then sync the
         // directory. Leaving out the first gives an empty file after a power cut, and leaving out
         // the last gives the old one, as the rows around this show.
         gravar(fs, "/d/velho.txt.tmp", "v2", true);
         ASSERT_EQ(fs.renomear("/d/velho.txt.tmp", "/d/velho.txt").valor, 0);
         ASSERT_EQ(sincronizar_diretorio(fs, "/d"), 0);
       },
       "sub/ velho.txt=v2", "sub/ velho.txt=v2"},
      {"o fsync do diretório antes do rename não o guarda",
       [](S fs) {
         gravar(fs, "/d/velho.txt.tmp", "v2", true);
         // Records the directory as it is now, with both names, so the later rename isn't covered:
         // the disk keeps v1 under the old name and v2 under the temporary one.
         ASSERT_EQ(sincronizar_diretorio(fs, "/d"), 0);
         ASSERT_EQ(fs.renomear("/d/velho.txt.tmp", "/d/velho.txt").valor, 0);
       },
       "sub/ velho.txt=v1 velho.txt.tmp=v2", "sub/ velho.txt=v2"},
      {"renomear um temporário sem fsync",
       [](S fs) {
         gravar(fs, "/d/velho.txt.tmp", "v2");
         ASSERT_EQ(fs.renomear("/d/velho.txt.tmp", "/d/velho.txt").valor, 0);
         ASSERT_EQ(sincronizar_diretorio(fs, "/d"), 0);
       },
       "sub/ velho.txt=", "sub/ velho.txt=v2"},
      {"remover sem sincronizar", [](S fs) { ASSERT_EQ(fs.remover("/d/velho.txt").valor, 0); },
       "sub/ velho.txt=v1", "sub/"},
      {"remover e sincronizar o diretório",
       [](S fs) {
         ASSERT_EQ(fs.remover("/d/velho.txt").valor, 0);
         ASSERT_EQ(sincronizar_diretorio(fs, "/d"), 0);
       },
       "sub/", "sub/"},
      {"removido enquanto aberto, depois sincronizado",
       [](S fs) {
         const int fd = fs.abrir("/d/velho.txt", abrir::escrita).valor;
         ASSERT_EQ(fs.remover("/d/velho.txt").valor, 0);
         ASSERT_EQ(escrever(fs, fd, "zz").valor, 2);
         // The name was removed but the directory not synced, so on disk it still leads to this
         // inode. Syncing the descriptor updates the inode's bytes to "zz", and the cut brings the
         // name back with them.
         ASSERT_EQ(fs.sincronizar(fd).valor, 0);
       },
       "sub/ velho.txt=zz", "sub/"},
      {"mover com fsync só do destino: dois nomes",
       [](S fs) {
         ASSERT_EQ(fs.renomear("/d/velho.txt", "/d/sub/velho.txt").valor, 0);
         // The destination now has the name on disk and the source still has it too, since each
         // directory is synced apart. Both lead to the same inode.
         ASSERT_EQ(sincronizar_diretorio(fs, "/d/sub"), 0);
       },
       "sub/ sub/velho.txt=v1 velho.txt=v1", "sub/ sub/velho.txt=v1"},
      {"mover com fsync só da origem: nenhum",
       [](S fs) {
         ASSERT_EQ(fs.renomear("/d/velho.txt", "/d/sub/velho.txt").valor, 0);
         // The opposite case loses the file: the source's sync records that the name is gone,
         // while the new name was not written. A move between directories has to sync the
         // destination first.
         ASSERT_EQ(sincronizar_diretorio(fs, "/d"), 0);
       },
       "sub/", "sub/ sub/velho.txt=v1"},
      {"mover com os dois fsyncs",
       [](S fs) {
         ASSERT_EQ(fs.renomear("/d/velho.txt", "/d/sub/velho.txt").valor, 0);
         ASSERT_EQ(sincronizar_diretorio(fs, "/d"), 0);
         ASSERT_EQ(sincronizar_diretorio(fs, "/d/sub"), 0);
       },
       "sub/ sub/velho.txt=v1", "sub/ sub/velho.txt=v1"},
      {"mover um diretório com fsync só do destino: um só lugar",
       [](S fs) {
         fs.criar_arquivo("/d/sub/s.txt", "s");
         ASSERT_EQ(fs.renomear("/d/sub", "/outro").valor, 0);
         // After this /outro is durable, and the sync of /d below makes /d/sub2 durable without
         // taking /outro off the root's disk copy. A directory can't have two parents, so the cut
         // must leave it in one place; the row expects /d/sub2, with its content.
         ASSERT_EQ(sincronizar_diretorio(fs, "/"), 0);
         ASSERT_EQ(fs.renomear("/outro", "/d/sub2").valor, 0);
         ASSERT_EQ(sincronizar_diretorio(fs, "/d"), 0);
       },
       "sub2/ sub2/s.txt=s velho.txt=v1", "sub2/ sub2/s.txt=s velho.txt=v1"},
      {"um diretório com dois nomes sincronizados fica só no primeiro",
       [](S fs) {
         fs.criar_diretorio("/d/m");
         fs.criar_arquivo("/d/m/s.txt", "s");
         ASSERT_EQ(fs.renomear("/d/m", "/d/n").valor, 0);
         // Puts "n" on disk in place of "m". The later sync of /d/sub then adds a second durable
         // name for the same directory, since /d isn't synced again. Just the first place, /d/n,
         // comes back, and /d/sub is left empty.
         ASSERT_EQ(sincronizar_diretorio(fs, "/d"), 0);
         ASSERT_EQ(fs.renomear("/d/n", "/d/sub/m").valor, 0);
         ASSERT_EQ(sincronizar_diretorio(fs, "/d/sub"), 0);
       },
       "n/ n/s.txt=s sub/ velho.txt=v1", "sub/ sub/m/ sub/m/s.txt=s velho.txt=v1"},
      {"syncfs guarda tudo",
       [](S fs) {
         gravar(fs, "/d/n.txt", "x");
         gravar(fs, "/d/sub/m.txt", "y");
         ASSERT_EQ(fs.renomear("/d/velho.txt", "/d/sub/velho.txt").valor, 0);
         // Any descriptor of the file system will do for a whole sync, even one open just for
         // reading. It covers the other file and both directories, so the move survives complete.
         const int fd = fs.abrir("/d/n.txt", abrir::leitura).valor;
         ASSERT_EQ(fs.sincronizar_sistema(fd).valor, 0);
       },
       "n.txt=x sub/ sub/m.txt=y sub/velho.txt=v1", "n.txt=x sub/ sub/m.txt=y sub/velho.txt=v1"},
  };
  for (const Caso& caso : casos) {
    SistemaMemoria fs;
    preparar_disco(fs);
    caso.passos(fs);
    EXPECT_EQ(arvore(*fs.apos_queda(queda::energia)), caso.energia) << caso.caso;
    EXPECT_EQ(arvore(*fs.apos_queda(queda::processo)), caso.processo) << caso.caso;
    // The running system must show what the killed-process copy shows, which also proves that
    // taking the two copies didn't disturb it.
    EXPECT_EQ(arvore(fs), caso.processo) << caso.caso;
  }
}

TEST(SistemaMemoriaQueda, BitsSoComFsync) {
  struct Caso {
    const char* caso;
    // The sync to call on the descriptor, or null for none. All three have the same signature, so
    // the loop can call them through one pointer to member.
    Feito (SistemaMemoria::*sincronizar)(int);
    unsigned energia;
  };
  const std::vector<Caso> casos = {
      {"sem sincronizar", nullptr, 0644},
      {"fdatasync não guarda os bits", &SistemaMemoria::sincronizar_dados, 0644},
      {"fsync guarda os bits", &SistemaMemoria::sincronizar, 0600},
      {"syncfs guarda os bits", &SistemaMemoria::sincronizar_sistema, 0600},
  };
  for (const Caso& caso : casos) {
    SistemaMemoria fs;
    preparar_disco(fs);
    // Changing bits and syncing both work through a descriptor that can't write, so a read-only
    // one is enough here. The bits start at 0644 on disk and go to 0600.
    const int fd = fs.abrir("/d/velho.txt", abrir::leitura).valor;
    ASSERT_EQ(fs.mudar_permissoes(fd, 0600).valor, 0);
    if (caso.sincronizar) {
      ASSERT_TRUE((fs.*caso.sincronizar)(fd).ok()) << caso.caso;
    }
    EXPECT_EQ(fs.apos_queda(queda::energia)->ver("/d").at("velho.txt").bits, caso.energia)
        << caso.caso;
    EXPECT_EQ(fs.apos_queda(queda::processo)->ver("/d").at("velho.txt").bits, 0600u) << caso.caso;
  }
}

// On a file system that journals its metadata in order, every change to
// names and inodes survives the power, synced or not; the bytes written
// since a file's last sync do not, but for the whole pages of an append.
TEST(SistemaMemoriaQueda, OrdenadaGuardaOsMetadadosEPerdeOsDadosNaoSincronizados) {
  struct Caso {
    const char* caso;
    std::function<void(SistemaMemoria&)> passos;
    std::string ordenada;  // the tree of /d after the power cut
  };
  using S = SistemaMemoria&;
  // Names, sizes after a cut and removals count as metadata and stay without any sync. Bytes
  // written since the last sync are lost, and the file's size goes back with them, so a new file
  // that was not synced survives as a name with nothing in it.
  const std::vector<Caso> casos = {
      {"nada feito", [](S) {}, "sub/ velho.txt=v1"},
      {"arquivo novo sem fsync: o nome sem os bytes", [](S fs) { gravar(fs, "/d/n.txt", "x"); },
       "n.txt= sub/ velho.txt=v1"},
      {"arquivo novo com fsync, sem o do diretório",
       [](S fs) { gravar(fs, "/d/n.txt", "x", true); }, "n.txt=x sub/ velho.txt=v1"},
      {"escrita depois do fsync",
       [](S fs) {
         const int fd = fs.abrir("/d/velho.txt", abrir::escrita | abrir::anexar).valor;
         ASSERT_EQ(escrever(fs, fd, "v2").valor, 2);
         ASSERT_EQ(fs.sincronizar_dados(fd).valor, 0);
         ASSERT_EQ(escrever(fs, fd, "v3").valor, 2);
       },
       "sub/ velho.txt=v1v2"},
      {"sobrescrever sem sincronizar",
       [](S fs) { gravar(fs, "/d/velho.txt", "V", false, abrir::escrita); }, "sub/ velho.txt=v1"},
      {"truncar sem sincronizar",
       [](S fs) {
         const int fd = fs.abrir("/d/velho.txt", abrir::escrita).valor;
         ASSERT_EQ(fs.truncar(fd, 1).valor, 0);
       },
       "sub/ velho.txt=v"},
      {"truncar e anexar: o corte fica, o anexo não",
       [](S fs) {
         const int fd = fs.abrir("/d/velho.txt", abrir::escrita | abrir::anexar).valor;
         ASSERT_EQ(fs.truncar(fd, 0).valor, 0);
         // The cut to zero is metadata and stays. These two bytes were not synced and don't fill a
         // page, so the file ends up empty, with neither the old content nor the new.
         ASSERT_EQ(escrever(fs, fd, "zz").valor, 2);
       },
       "sub/ velho.txt="},
      {"aumentar com truncar: zeros",
       [](S fs) {
         const int fd = fs.abrir("/d/velho.txt", abrir::escrita).valor;
         // Growing by truncar adds zeros, which survive with the new size. The expected string
         // gives its length, 17 characters of text and two zero bytes, because it would otherwise
         // end at the first zero.
         ASSERT_EQ(fs.truncar(fd, 4).valor, 0);
       },
       std::string("sub/ velho.txt=v1\0\0", 19)},
      {"renomear sem o fsync do diretório",
       [](S fs) {
         gravar(fs, "/d/velho.txt.tmp", "v2", true);
         ASSERT_EQ(fs.renomear("/d/velho.txt.tmp", "/d/velho.txt").valor, 0);
       },
       "sub/ velho.txt=v2"},
      {"renomear um temporário sem fsync: o nome fica, vazio",
       [](S fs) {
         // The danger of skipping the sync before a rename on such a system: the rename survives
         // by itself and puts an empty file where "v1" was. Compare with the row before, where the
         // synced temporary arrives whole.
         gravar(fs, "/d/velho.txt.tmp", "v2");
         ASSERT_EQ(fs.renomear("/d/velho.txt.tmp", "/d/velho.txt").valor, 0);
       },
       "sub/ velho.txt="},
      {"remover sem sincronizar", [](S fs) { ASSERT_EQ(fs.remover("/d/velho.txt").valor, 0); },
       "sub/"},
      {"mover para outro diretório sem fsync",
       [](S fs) { ASSERT_EQ(fs.renomear("/d/velho.txt", "/d/sub/velho.txt").valor, 0); },
       "sub/ sub/velho.txt=v1"},
      {"removido enquanto aberto: some",
       [](S fs) {
         const int fd = fs.abrir("/d/velho.txt", abrir::escrita).valor;
         ASSERT_EQ(fs.remover("/d/velho.txt").valor, 0);
         ASSERT_EQ(escrever(fs, fd, "zz").valor, 2);
         ASSERT_EQ(fs.sincronizar(fd).valor, 0);
       },
       "sub/"},
  };
  for (const Caso& caso : casos) {
    SistemaMemoria fs;
    preparar_disco(fs);
    caso.passos(fs);
    auto depois = fs.apos_queda(queda::ordenada);
    // The copy must also count what it kept as durable. Otherwise a second cut, this time of the
    // strict kind, would take away names or sizes that the first had already left on disk.
    EXPECT_EQ(arvore(*depois), caso.ordenada) << caso.caso;
    // What is left is on the disk: another cut leaves the same.
    EXPECT_EQ(arvore(*depois->apos_queda(queda::energia)), caso.ordenada) << caso.caso;
  }
}

// On a file system that keeps no order between the changes to names it
// writes back, the last rename or unlink may reach the disk on its own,
// ahead of the unsynced changes before it.
TEST(SistemaMemoriaQueda, ForaDeOrdemAUltimaMudancaDeNomeVaiSozinha) {
  struct Caso {
    const char* caso;
    std::function<void(SistemaMemoria&)> passos;
    std::string fora_de_ordem;  // the tree of /d after the power cut
  };
  using S = SistemaMemoria&;
  const std::vector<Caso> casos = {
      {"nada feito", [](S) {}, "sub/ velho.txt=v1"},
      {"renomear um temporário sincronizado, sem o fsync do diretório",
       [](S fs) {
         gravar(fs, "/d/velho.txt.tmp", "v2", true);
         ASSERT_EQ(fs.renomear("/d/velho.txt.tmp", "/d/velho.txt").valor, 0);
       },
       "sub/ velho.txt=v2"},
      {"renomear um temporário sem fsync: o nome com os bytes sincronizados",
       [](S fs) {
         gravar(fs, "/d/velho.txt.tmp", "v2");
         ASSERT_EQ(fs.renomear("/d/velho.txt.tmp", "/d/velho.txt").valor, 0);
       },
       "sub/ velho.txt="},
      {"dois renames: só o último, e o primeiro nome fica",
       [](S fs) {
         // The first rename is not written and the second is, applied to the names as the disk has
         // them: "b" appears with the inode's bytes, "a" was not on disk, and velho.txt is still
         // there because its removal belonged to the first rename.
         ASSERT_EQ(fs.renomear("/d/velho.txt", "/d/a").valor, 0);
         ASSERT_EQ(fs.renomear("/d/a", "/d/b").valor, 0);
       },
       "b=v1 sub/ velho.txt=v1"},
      {"a remoção vai sozinha, o rename antes dela não",
       [](S fs) {
         fs.criar_arquivo("/d/z", "z");
         ASSERT_EQ(fs.renomear("/d/velho.txt", "/d/sub/velho.txt").valor, 0);
         // z was on disk from the start, so its removal can reach it alone. The move of velho.txt
         // came earlier and isn't written, so that file stays where it was.
         ASSERT_EQ(fs.remover("/d/z").valor, 0);
       },
       "sub/ velho.txt=v1"},
      {"uma criação vai sozinha", [](S fs) { gravar(fs, "/d/n.txt", "x", true); },
       "n.txt=x sub/ velho.txt=v1"},
      // The danger the statement files' pass syncs its directory against
      // between its moves aside and its creations.
      {"uma criação vai à frente do rename que liberou o nome: os bytes antigos se perdem",
       [](S fs) {
         // This frees the name in memory, but the disk still has velho.txt with the old inode.
         // When the creation that follows arrives alone it takes that entry over, and since the
         // .anterior name was not written nothing leads to "v1" any more.
         ASSERT_EQ(fs.renomear("/d/velho.txt", "/d/velho.txt.anterior").valor, 0);
         gravar(fs, "/d/velho.txt", "novo", true);
       },
       "sub/ velho.txt=novo"},
      {"o que o fsync do diretório já guardou",
       [](S fs) {
         ASSERT_EQ(fs.renomear("/d/velho.txt", "/d/a").valor, 0);
         // Makes the rename durable, so the cut starts from a directory that already has "a" and
         // no velho.txt. The creation after it is then the one change left to arrive on its own.
         ASSERT_EQ(sincronizar_diretorio(fs, "/d"), 0);
         gravar(fs, "/d/n.txt", "x", true);
       },
       "a=v1 n.txt=x sub/"},
  };
  for (const Caso& caso : casos) {
    SistemaMemoria fs;
    preparar_disco(fs);
    caso.passos(fs);
    auto depois = fs.apos_queda(queda::fora_de_ordem);
    EXPECT_EQ(arvore(*depois), caso.fora_de_ordem) << caso.caso;
    // After the cut no change is pending in the copy, so a second one of the same kind has nothing
    // to bring forward and must leave the same tree.
    EXPECT_EQ(arvore(*depois->apos_queda(queda::fora_de_ordem)), caso.fora_de_ordem) << caso.caso;
    // The copy is apart: the running one is as it was.
    EXPECT_EQ(arvore(fs), arvore(*fs.apos_queda(queda::processo))) << caso.caso;
  }
}

// A kernel writes a file back a page at a time, and its size follows: of
// what was appended past the durable end, the part up to the last multiple
// of 4096 of the file's offset it reached survives, or nothing.
TEST(SistemaMemoriaQueda, OrdenadaGuardaDeUmAnexoSoAsPaginasInteiras) {
  struct Caso {
    std::size_t duravel;     // bytes synced
    std::size_t anexado;     // bytes appended since
    std::size_t sobrevivem;  // the file's size after the cut
  };
  // With the two sizes added and rounded down to a multiple of 4096, the file keeps that or its
  // durable size, whichever is larger. 100 + 10000 reaches 10100, so 8192 stay; 4000 + 96 fills
  // the page exactly and keeps 4096; 4000 + 95 falls one byte short and stays at 4000.
  const std::vector<Caso> casos = {
      {0, 100, 0},        {100, 3000, 100},   {100, 10000, 8192}, {4000, 96, 4096},
      {4000, 95, 4000},   {4096, 4096, 8192}, {5000, 1000, 5000}, {5000, 3192, 8192},
      {8192, 4095, 8192}, {0, 4096, 4096},
  };
  for (const Caso& caso : casos) {
    const std::string nome = std::to_string(caso.duravel) + " + " + std::to_string(caso.anexado);
    std::string bytes;
    for (std::size_t i = 0; i < caso.duravel + caso.anexado; ++i) {
      // A cycle of 23 doesn't divide 4096, so each page starts at a different letter, and a page
      // that was shifted or repeated would not match the expected bytes.
      bytes += static_cast<char>('a' + i % 23);
    }
    SistemaMemoria fs;
    fs.criar_arquivo("/f", "");
    const int fd = fs.abrir("/f", abrir::escrita | abrir::anexar).valor;
    ASSERT_EQ(escrever(fs, fd, bytes.substr(0, caso.duravel)).valor,
              static_cast<std::int64_t>(caso.duravel));
    ASSERT_EQ(fs.sincronizar_dados(fd).valor, 0);
    // In two writes: what counts is where the file's bytes reach.
    const std::size_t metade = caso.anexado / 2;
    ASSERT_EQ(escrever(fs, fd, bytes.substr(caso.duravel, metade)).valor,
              static_cast<std::int64_t>(metade));
    ASSERT_EQ(escrever(fs, fd, bytes.substr(caso.duravel + metade)).valor,
              static_cast<std::int64_t>(caso.anexado - metade));
    // Compared by size first: the bytes are too many to show.
    const auto ficou = [&](queda q) { return fs.apos_queda(q)->conteudo("/f").value_or("?"); };
    const std::string ordenada = ficou(queda::ordenada);
    EXPECT_EQ(ordenada.size(), caso.sobrevivem) << nome;
    EXPECT_TRUE(ordenada == bytes.substr(0, caso.sobrevivem)) << nome;
    EXPECT_TRUE(ficou(queda::energia) == bytes.substr(0, caso.duravel)) << nome;
    ASSERT_EQ(fs.sincronizar(fd).valor, 0);
    EXPECT_TRUE(ficou(queda::ordenada) == bytes) << nome << ", synced";
  }
  // Pages of an unsynced append past a truncation: the truncation is kept.
  SistemaMemoria fs;
  fs.criar_arquivo("/f", std::string(6000, 'v'));
  const int fd = fs.abrir("/f", abrir::escrita | abrir::anexar).valor;
  // After the cut the file has 10 old bytes, and the append takes it to 9010. Two whole pages
  // reach 8192, so the ten "v" stay, followed by 8192 - 10 of the new bytes; the 6000 bytes synced
  // earlier don't come back.
  ASSERT_EQ(fs.truncar(fd, 10).valor, 0);
  ASSERT_EQ(escrever(fs, fd, std::string(9000, 'n')).valor, 9000);
  EXPECT_TRUE(fs.apos_queda(queda::ordenada)->conteudo("/f") ==
              std::string(10, 'v') + std::string(8192 - 10, 'n'));
}

// What belongs to the machine carries over to the system after a crash: limits, mask, user,
// directory type reporting, memory and current directory. What belongs to the dead process
// doesn't: open descriptors, the count of changes and the hook.
TEST(SistemaMemoriaQueda, ONovoSistemaGuardaOsAjustesENadaAberto) {
  SistemaMemoria fs;
  preparar_disco(fs);
  fs.definir_limite_bytes(100);
  fs.definir_limite_inodes(50);
  fs.definir_limite_descritores(10);
  fs.definir_mascara(077);
  fs.definir_superusuario(true);
  fs.definir_tipo_desconhecido_no_diretorio(true);
  fs.definir_memoria_fisica(1 << 20);
  ASSERT_EQ(fs.mudar_diretorio("/d/sub").valor, 0);
  // Four descriptors are taken in the original. The copy must still have 10 - 3 = 7 free, which
  // shows that none of them came along.
  for (int i = 0; i < 4; ++i) ASSERT_GE(fs.abrir("/d/velho.txt", abrir::leitura).valor, 3);
  fs.falhar = [](const chamada&) { return 0; };
  for (queda q : {queda::processo, queda::energia, queda::ordenada}) {
    auto depois = fs.apos_queda(q);
    EXPECT_EQ(depois->descritores_livres(), 7u);
    EXPECT_EQ(depois->memoria_fisica(), 1u << 20);
    EXPECT_EQ(depois->mudancas(), 0u);
    EXPECT_FALSE(depois->falhar);
    // A relative name, so where it lands tells which current directory the copy has. Asking for
    // 0666 under the carried mask of 077 gives the 0600 checked below.
    const int fd = depois->abrir("novo", abrir::escrita | abrir::criar, 0666).valor;
    EXPECT_EQ(fd, 3);  // created in /d/sub, the same current directory
    info_arquivo info;
    ASSERT_EQ(depois->estado_caminho("/d/sub/novo", info).valor, 0);
    EXPECT_EQ(info.permissoes, 0600u);
    // The byte limit came along too: velho.txt holds two of the hundred bytes, so 98 of the 200
    // fit.
    EXPECT_EQ(escrever(*depois, fd, std::string(200, 'x')).valor, 100 - 2);
    EXPECT_EQ(depois
                  ->ler_diretorio(depois->abrir("/d", abrir::diretorio).valor,
                                  [](const entrada_diretorio& e) {
                                    EXPECT_EQ(e.tipo, tipo_arquivo::desconhecido);
                                  })
                  .valor,
              0);
    // The superuser setting was inherited and would pass over the missing search bit, so it is
    // dropped before /d is closed to everybody.
    depois->definir_superusuario(false);
    depois->mudar_bits("/d", 0);
    EXPECT_EQ(erro(depois->acessar("/d/velho.txt", acesso::existe)), EACCES);
    EXPECT_EQ(fs.acessar("/d/velho.txt", acesso::existe).valor, 0) << "the old one is apart";
  }
}

// The directory itself returns after the power cut under its old name, /d/sub, but the place the
// process was in, /d/novo, doesn't exist there. The copy then starts at the root, which is why
// "d/sub" is found as a relative path.
TEST(SistemaMemoriaQueda, ODiretorioAtualPerdidoVoltaARaiz) {
  SistemaMemoria fs;
  preparar_disco(fs);
  ASSERT_EQ(fs.renomear("/d/sub", "/d/novo").valor, 0);
  ASSERT_EQ(fs.mudar_diretorio("/d/novo").valor, 0);
  gravar(fs, "aqui", "a");
  EXPECT_TRUE(fs.apos_queda(queda::processo)->existe("aqui"));
  auto depois = fs.apos_queda(queda::energia);  // /d/novo was never synced
  EXPECT_TRUE(depois->existe("d/sub"));
  EXPECT_FALSE(depois->existe("/d/novo"));
}

// Unlike apos_queda, copia keeps the running state: the same number is open in the copy at the
// same offset, and its lock is still held. From then on the two go apart, as the different last
// letters show.
TEST(SistemaMemoriaQueda, CopiasSaoIndependentesECopiaGuardaOsDescritores) {
  SistemaMemoria fs;
  preparar_disco(fs);
  const int fd = fs.abrir("/d/velho.txt", abrir::escrita | abrir::anexar).valor;
  ASSERT_EQ(fs.travar(fd, trava::exclusiva).valor, 0);
  auto copia = fs.copia();
  ASSERT_EQ(escrever(*copia, fd, "c").valor, 1);
  ASSERT_EQ(escrever(fs, fd, "o").valor, 1);
  EXPECT_EQ(copia->conteudo("/d/velho.txt"), "v1c");
  EXPECT_EQ(fs.conteudo("/d/velho.txt"), "v1o");
  const int outro = copia->abrir("/d/velho.txt", abrir::leitura).valor;
  // A second open in the copy is a separate owner, so the refusal proves that the lock on fd was
  // copied with it.
  EXPECT_EQ(erro(copia->travar(outro, trava::compartilhada)), EWOULDBLOCK);
  // The durable state is copied apart from the visible one: the "c" was not synced, so a cut of
  // the copy goes back to "v1".
  EXPECT_EQ(arvore(*copia->apos_queda(queda::energia)), "sub/ velho.txt=v1");

  auto depois = fs.apos_queda(queda::processo);
  depois->criar_arquivo("/d/velho.txt", "mudado");
  EXPECT_EQ(fs.conteudo("/d/velho.txt"), "v1o");
}

// --- Hooks.

// Saves /d/velho.txt through a temporary, with calls that change nothing in
// between, then removes it.
void salvar(SistemaMemoria& fs) {
  // Makes six changes in order: create, write, sync, rename, directory sync and remove. The empty
  // write, the stat, the opens of existing or missing names, the failed rename and the listing in
  // between must not be taken for changes.
  const int fd = fs.abrir("/d/velho.txt.tmp", abrir::escrita | abrir::criar).valor;
  info_arquivo info;
  (void)fs.estado(fd, info);
  (void)fs.escrever(fd, "", 0);
  (void)escrever(fs, fd, "v2");
  (void)fs.sincronizar(fd);
  (void)fs.fechar(fd);
  (void)fs.abrir("/d/velho.txt.tmp", abrir::leitura);
  (void)fs.abrir("/d/nada", abrir::leitura);
  (void)fs.renomear("/d/velho.txt.tmp", "/d/velho.txt");
  (void)fs.renomear("/d/nada", "/d/x");
  const int dir = fs.abrir("/d", abrir::diretorio).valor;
  (void)fs.ler_diretorio(dir, [](const entrada_diretorio&) {});
  (void)fs.sincronizar(dir);
  (void)fs.remover("/d/velho.txt");
}

// antes_de_mudar is what lets a test crash the store at every point: it runs once before each
// change, when the change can't be seen yet, and a copy taken inside it is the state that a crash
// right there would leave.
TEST(SistemaMemoriaGanchos, AntesDeMudarVeCadaMudancaEOEstadoDeAntes) {
  struct Mudanca {
    tipo t;
    std::string caminho;
    std::string processo;  // the tree of /d just before it
    std::string energia;
  };
  // Each row shows the effect of the one before it. The created temporary appears at the write,
  // still empty, and its "v2" at the sync. The power column stays at "v1" through the rename and
  // turns to "v2" after the directory's sync, at the last row.
  const std::vector<Mudanca> esperadas = {
      {tipo::abrir, "/d/velho.txt.tmp", "sub/ velho.txt=v1", "sub/ velho.txt=v1"},
      {tipo::escrever, "/d/velho.txt.tmp", "sub/ velho.txt=v1 velho.txt.tmp=", "sub/ velho.txt=v1"},
      {tipo::sincronizar, "/d/velho.txt.tmp", "sub/ velho.txt=v1 velho.txt.tmp=v2",
       "sub/ velho.txt=v1"},
      {tipo::renomear, "/d/velho.txt.tmp", "sub/ velho.txt=v1 velho.txt.tmp=v2",
       "sub/ velho.txt=v1"},
      {tipo::sincronizar, "/d", "sub/ velho.txt=v2", "sub/ velho.txt=v1"},
      {tipo::remover, "/d/velho.txt", "sub/ velho.txt=v2", "sub/ velho.txt=v2"},
  };
  SistemaMemoria fs;
  preparar_disco(fs);
  std::vector<Mudanca> vistas;
  fs.antes_de_mudar = [&](const chamada& c) {
    // The hook calls back into the file system while the change is under way, so apos_queda and
    // mudancas must work from inside it.
    vistas.push_back({c.t, c.caminho, arvore(*fs.apos_queda(queda::processo)),
                      arvore(*fs.apos_queda(queda::energia))});
    // The change is counted before the hook runs, so the first one is seen as 1 and the number
    // names the change about to happen.
    EXPECT_EQ(fs.mudancas(), vistas.size());
    if (c.t == tipo::escrever) {
      EXPECT_EQ(c.bytes, 2u);
    }
    if (c.t == tipo::renomear) {
      EXPECT_EQ(c.destino, "/d/velho.txt");
    }
  };
  salvar(fs);
  // Fatal, because the loop below indexes both vectors by the same number.
  ASSERT_EQ(vistas.size(), esperadas.size());
  for (std::size_t k = 0; k < esperadas.size(); ++k) {
    EXPECT_EQ(vistas[k].t, esperadas[k].t) << "mudança " << k;
    EXPECT_EQ(vistas[k].caminho, esperadas[k].caminho) << "mudança " << k;
    EXPECT_EQ(vistas[k].processo, esperadas[k].processo) << "mudança " << k;
    EXPECT_EQ(vistas[k].energia, esperadas[k].energia) << "mudança " << k;
  }
  EXPECT_EQ(fs.mudancas(), esperadas.size());
}

// Fixes what counts as a change, since tests that crash at each one rely on the number. Asking for
// something that changes nothing visible, such as truncating to the same size, still counts; a
// call that can't have any effect doesn't.
TEST(SistemaMemoriaGanchos, CadaChamadaQueMudaConta) {
  struct Caso {
    const char* caso;
    std::function<void(SistemaMemoria&, int)> chamar;  // on /d/velho.txt open for writing
    std::size_t mudancas;
  };
  using S = SistemaMemoria&;
  const std::vector<Caso> casos = {
      {"truncar", [](S fs, int fd) { (void)fs.truncar(fd, 0); }, 1},
      {"truncar para o mesmo tamanho", [](S fs, int fd) { (void)fs.truncar(fd, 2); }, 1},
      {"fchmod", [](S fs, int fd) { (void)fs.mudar_permissoes(fd, 0600); }, 1},
      {"fdatasync", [](S fs, int fd) { (void)fs.sincronizar_dados(fd); }, 1},
      {"syncfs", [](S fs, int fd) { (void)fs.sincronizar_sistema(fd); }, 1},
      {"escrever num dispositivo",
       [](S fs, int) { (void)escrever(fs, fs.abrir("/d/e", abrir::escrita).valor, "x"); }, 1},
      {"escrever zero bytes", [](S fs, int fd) { (void)fs.escrever(fd, "", 0); }, 0},
      {"escrever sem espaço",
       [](S fs, int fd) {
         // No free space is left, but the descriptor stands at 0 of the two-byte file: "12"
         // replaces bytes already there and "3" doesn't fit. A partial write is a change, so this
         // counts once.
         fs.definir_limite_bytes(fs.bytes_usados());
         (void)escrever(fs, fd, "123");
       },
       1},
      {"escrever sem espaço nenhum",
       [](S fs, int) {
         // The same full disk, but appending needs new space from the first byte. Nothing can be
         // written, so the call fails without being counted.
         fs.definir_limite_bytes(fs.bytes_usados());
         (void)escrever(fs, fs.abrir("/d/velho.txt", abrir::escrita | abrir::anexar).valor, "x");
       },
       0},
      {"abrir um existente com criar",
       [](S fs, int) { (void)fs.abrir("/d/velho.txt", abrir::escrita | abrir::criar); }, 0},
      {"travar, ler, listar, chdir",
       [](S fs, int fd) {
         (void)fs.travar(fd, trava::exclusiva);
         char b;
         (void)fs.ler(fs.abrir("/d/velho.txt", abrir::leitura).valor, &b, 1);
         (void)fs.ler_diretorio(fs.abrir("/d", abrir::diretorio).valor,
                                [](const entrada_diretorio&) {});
         (void)fs.mudar_diretorio("/d");
         (void)fs.acessar("/d", acesso::escrita);
       },
       0},
  };
  for (const Caso& caso : casos) {
    SistemaMemoria fs;
    preparar_disco(fs);
    fs.criar_especial("/d/e");
    const int fd = fs.abrir("/d/velho.txt", abrir::escrita).valor;
    std::size_t vistas = 0;
    // Installed after the file is open, so it sees just what the row does. The hook and the
    // internal counter are checked against the same number.
    fs.antes_de_mudar = [&](const chamada&) { ++vistas; };
    caso.chamar(fs, fd);
    EXPECT_EQ(vistas, caso.mudancas) << caso.caso;
    EXPECT_EQ(fs.mudancas(), caso.mudancas) << caso.caso;
  }
}

// An error injected through falhar must leave no trace: the visible tree, the durable one, the
// count of changes, the locks, the current directory and the read position all have to be as
// before the call.
TEST(SistemaMemoriaGanchos, FalharNaoMudaNada) {
  struct Caso {
    tipo t;
    std::function<int(SistemaMemoria&, int)> chamar;  // the error; fd: /d/velho.txt for writing
  };
  using S = SistemaMemoria&;
  const std::vector<Caso> casos = {
      {tipo::abrir,
       [](S fs, int) { return erro(fs.abrir("/d/n", abrir::escrita | abrir::criar)); }},
      {tipo::escrever, [](S fs, int fd) { return erro(escrever(fs, fd, "x")); }},
      {tipo::ler,
       [](S fs, int) {
         char b;
         return erro(fs.ler(3, &b, 1));  // fd 3 reads /d/velho.txt
       }},
      {tipo::truncar, [](S fs, int fd) { return erro(fs.truncar(fd, 0)); }},
      {tipo::mudar_permissoes, [](S fs, int fd) { return erro(fs.mudar_permissoes(fd, 0)); }},
      {tipo::sincronizar, [](S fs, int fd) { return erro(fs.sincronizar(fd)); }},
      {tipo::sincronizar_dados, [](S fs, int fd) { return erro(fs.sincronizar_dados(fd)); }},
      {tipo::sincronizar_sistema, [](S fs, int fd) { return erro(fs.sincronizar_sistema(fd)); }},
      {tipo::renomear, [](S fs, int) { return erro(fs.renomear("/d/velho.txt", "/d/n")); }},
      {tipo::remover, [](S fs, int) { return erro(fs.remover("/d/velho.txt")); }},
      {tipo::travar, [](S fs, int fd) { return erro(fs.travar(fd, trava::exclusiva)); }},
      {tipo::mudar_diretorio, [](S fs, int) { return erro(fs.mudar_diretorio("/d/sub")); }},
      {tipo::estado_caminho,
       [](S fs, int) {
         info_arquivo info;
         return erro(fs.estado_caminho("/d", info));
       }},
      {tipo::ler_diretorio,
       [](S fs, int) {
         // Two calls go through the hook here: the open is let pass and the listing is refused.
         // The visitor must not run at all, and reports a failure if it does.
         return erro(
             fs.ler_diretorio(fs.abrir("/d", abrir::diretorio).valor,
                              [](const entrada_diretorio&) { ADD_FAILURE() << "visited"; }));
       }},
  };
  for (const Caso& caso : casos) {
    SistemaMemoria fs;
    preparar_disco(fs);
    // This must be number 3, because the reading row uses that number directly. It stays at offset
    // 0 so that the end of the loop can tell whether a refused read moved it.
    ASSERT_EQ(fs.abrir("/d/velho.txt", abrir::leitura).valor, 3);
    const int fd = fs.abrir("/d/velho.txt", abrir::escrita).valor;
    ASSERT_EQ(escrever(fs, fd, "V").valor, 1);  // something unsynced for the syncs to lose
    // Taken before the hook is set, and of both states, because a sync that failed but still took
    // effect would show in the second and not in the first.
    const auto agora = fs.ver("/");
    const auto em_disco = fs.apos_queda(queda::energia)->ver("/");
    const std::size_t mudancas = fs.mudancas();
    std::vector<chamada> pedidas;
    fs.falhar = [&](const chamada& c) {
      pedidas.push_back(c);
      // Refuses the tested kind and lets the rest through, so helper calls within a row still
      // work. The refused call must then be the last one recorded.
      return c.t == caso.t ? EIO : 0;
    };
    const int tipo_n = static_cast<int>(caso.t);
    EXPECT_EQ(caso.chamar(fs, fd), EIO) << "tipo " << tipo_n;
    ASSERT_FALSE(pedidas.empty());
    EXPECT_EQ(pedidas.back().t, caso.t) << "tipo " << tipo_n;
    // The checks below make calls of the same kinds, so the hook has to go first or they would
    // fail as well.
    fs.falhar = nullptr;
    EXPECT_EQ(fs.ver("/"), agora) << "tipo " << tipo_n;
    EXPECT_EQ(fs.apos_queda(queda::energia)->ver("/"), em_disco) << "tipo " << tipo_n;
    EXPECT_EQ(fs.mudancas(), mudancas) << "tipo " << tipo_n;
    // Nothing was locked, nor was the current directory or any position moved.
    const int outro = fs.abrir("/d/velho.txt", abrir::leitura).valor;
    // Asked by a separate open, so it would be refused if the failed travar had left a lock on fd.
    EXPECT_EQ(fs.travar(outro, trava::exclusiva).valor, 0) << "tipo " << tipo_n;
    EXPECT_EQ(ler_tudo(fs, 3), "V1") << "tipo " << tipo_n;
    EXPECT_TRUE(fs.existe("d")) << "tipo " << tipo_n;  // still at the root
  }
}

// A close that reports an error has still released the descriptor, as on Linux, so code that tries
// again on EINTR would act on a number that may already belong to another file.
TEST(SistemaMemoriaGanchos, FalharVeODescritorPeloCaminhoEFecharSoltaMesmoFalhando) {
  SistemaMemoria fs;
  preparar_disco(fs);
  const int fd = fs.abrir("/d/velho.txt", abrir::leitura).valor;
  std::vector<chamada> pedidas;
  fs.falhar = [&](const chamada& c) {
    pedidas.push_back(c);
    return c.t == tipo::fechar ? EINTR : 0;
  };
  char b[5];
  ASSERT_EQ(fs.ler(fd, b, sizeof b).valor, 2);
  const std::size_t livres = fs.descritores_livres();
  EXPECT_EQ(erro(fs.fechar(fd)), EINTR);
  EXPECT_EQ(fs.descritores_livres(), livres + 1);  // as Linux: the descriptor is gone
  // falhar is asked before the descriptor is looked up, so the second close gives the injected
  // EINTR and not EBADF.
  EXPECT_EQ(erro(fs.fechar(fd)), EINTR);
  // One read, two closes and the two questions about free descriptors, which also pass through the
  // hook. That makes the closes numbers 2 and 4 here.
  ASSERT_EQ(pedidas.size(), 5u);
  EXPECT_EQ(pedidas[0].t, tipo::ler);
  EXPECT_EQ(pedidas[0].caminho, "/d/velho.txt");
  EXPECT_EQ(pedidas[0].fd, fd);
  EXPECT_EQ(pedidas[0].bytes, 5u);
  EXPECT_EQ(pedidas[2].caminho, "/d/velho.txt");
  EXPECT_EQ(pedidas[4].caminho, "");  // no longer open

  fs.falhar = [](const chamada&) { return EIO; };
  // This query returns a plain number with no place for an error, so a refusal by the hook comes
  // out as 0.
  EXPECT_EQ(fs.memoria_fisica(), 0u);
}

// --- Counters.

TEST(SistemaMemoriaContadores, PorCaminhoComoAbertoETotais) {
  SistemaMemoria fs;
  preparar_disco(fs);
  // The two opens spell the same file in different ways. Counts are kept under the path as it was
  // given to abrir, and calls on a descriptor go to the path it was opened with, so the two
  // spellings have separate counts.
  const int a = fs.abrir("/d/velho.txt", abrir::escrita).valor;
  const int b = fs.abrir("d/velho.txt", abrir::leitura).valor;
  (void)fs.abrir("/d/velho.txt", abrir::escrita | abrir::criar | abrir::exclusivo);  // fails
  (void)escrever(fs, a, "1");
  (void)escrever(fs, a, "2");
  (void)fs.escrever(b, "3", 1);  // EBADF, still a call
  (void)fs.sincronizar(a);
  (void)fs.sincronizar_dados(b);
  (void)fs.sincronizar_sistema(b);
  fs.criar_arquivo("/d/velho.txt", "aux");  // helpers are not counted
  // The fields are opens, writes and syncs. The failed exclusive open is the second open here.
  // Under the relative path there is one write, refused with EBADF, and two syncs, because
  // fdatasync and syncfs count there as well.
  EXPECT_EQ(fs.contar("/d/velho.txt"), (contagem{2, 2, 1}));
  EXPECT_EQ(fs.contar("d/velho.txt"), (contagem{1, 1, 2}));
  EXPECT_EQ(fs.contar("/d/nada"), contagem{});
  EXPECT_EQ(fs.total(tipo::abrir), 3u);
  EXPECT_EQ(fs.total(tipo::escrever), 3u);
  // total() goes by the exact kind of call, so it sees one sync here while the counts by path add
  // up three across all the kinds.
  EXPECT_EQ(fs.total(tipo::sincronizar), 1u);
  EXPECT_EQ(fs.total(tipo::renomear), 0u);
}

// --- Test helpers.

TEST(SistemaMemoriaAuxiliares, RecusamOQueOSistemaRecusaria) {
  // The helpers throw on a bad setup rather than return an error that a test might ignore. They
  // have to do so before changing anything, which the comparison of the tree afterwards checks.
  const std::vector<std::pair<const char*, std::function<void(SistemaMemoria&)>>> casos = {
      {"arquivo sem pai", [](SistemaMemoria& fs) { fs.criar_arquivo("/nada/a", ""); }},
      {"arquivo sobre diretório", [](SistemaMemoria& fs) { fs.criar_arquivo("/d", ""); }},
      {"diretório existente", [](SistemaMemoria& fs) { fs.criar_diretorio("/d"); }},
      {"link físico de diretório", [](SistemaMemoria& fs) { fs.criar_link_fisico("/x", "/d"); }},
      {"link sobre um nome", [](SistemaMemoria& fs) { fs.criar_link("/d/a", "b"); }},
      {"ver um arquivo", [](SistemaMemoria& fs) { fs.ver("/d/a"); }},
  };
  for (const auto& [caso, chamar] : casos) {
    SistemaMemoria fs;
    fs.criar_diretorio("/d");
    fs.criar_arquivo("/d/a", "A");
    EXPECT_THROW(chamar(fs), std::invalid_argument) << caso;
    EXPECT_EQ(arvore(fs, "/"), "d/ d/a=A") << caso;
  }
}

TEST(SistemaMemoriaAuxiliares, VerMostraTudoEConteudoSegueLinks) {
  SistemaMemoria fs;
  fs.criar_diretorio("/d", 0700);
  fs.criar_diretorio("/d/sub");
  fs.criar_arquivo("/d/sub/b", "B", 0600);
  fs.criar_link("/d/l", "sub/b");
  fs.criar_link("/l_d", "d");
  // The keys are relative to the directory asked for, which isn't listed itself, and ver() reaches
  // it through the link /l_d. A link shows its target as content and the bits 0777, as Linux
  // reports them; 0755 is what a directory gets when none are given.
  const std::map<std::string, no_visto> esperado = {
      {"l", {tipo_arquivo::link, "sub/b", 0777}},
      {"sub", {tipo_arquivo::diretorio, "", 0755}},
      {"sub/b", {tipo_arquivo::regular, "B", 0600}},
  };
  EXPECT_EQ(fs.ver("/l_d"), esperado);
  EXPECT_EQ(fs.conteudo("/d/l"), "B");
  EXPECT_EQ(fs.conteudo("/d/sub"), std::nullopt);
  EXPECT_TRUE(fs.existe("/d/l"));
  fs.criar_link("/pendente", "nada");
  // existe looks at the name itself, so a dangling link exists, while conteudo follows it and
  // finds nothing. A test that wants to know whether a target is there needs the second.
  EXPECT_TRUE(fs.existe("/pendente"));
  EXPECT_EQ(fs.conteudo("/pendente"), std::nullopt);
}

// --- Threads.

TEST(SistemaMemoriaThreads, VariasEscrevemAoMesmoTempo) {
  SistemaMemoria fs;
  fs.criar_diretorio("/d");
  constexpr int n_threads = 8;
  constexpr int blocos = 200;
  std::size_t vistas = 0;
  // Set before any thread starts and read after all have joined. The plain increment is enough
  // because the hook runs with the mutex held.
  fs.antes_de_mudar = [&](const chamada&) { ++vistas; };  // under the mutex
  const std::size_t livres = fs.descritores_livres();
  std::vector<std::thread> threads;
  threads.reserve(n_threads);
  for (int t = 0; t < n_threads; ++t) {
    threads.emplace_back([&fs, t] {
      const std::string nome = "/d/f" + std::to_string(t);
      // One file for each thread, so the size check in the loop can expect exact numbers while the
      // others write. exclusivo would show two threads taking the same name.
      const int fd = fs.abrir(nome.c_str(), abrir::escrita | abrir::criar | abrir::exclusivo).valor;
      ASSERT_GE(fd, 3);
      for (int i = 0; i < blocos; ++i) {
        // The thread's number must be one digit for this to write one byte, and the final
        // comparison builds the same character from '0' + t, so n_threads has to stay at ten or
        // below.
        ASSERT_EQ(escrever(fs, fd, std::to_string(t)).valor, 1);
        info_arquivo info;
        ASSERT_EQ(fs.estado(fd, info).valor, 0);
        ASSERT_EQ(info.tamanho, i + 1);
      }
      ASSERT_EQ(fs.sincronizar(fd).valor, 0);
      const int dir = fs.abrir("/d", abrir::diretorio).valor;
      ASSERT_EQ(fs.ler_diretorio(dir, [](const entrada_diretorio&) {}).valor, 0);
      // Makes this file's name durable, and with it any other name present at that moment. Without
      // it the file would be missing from the copy taken after the join.
      ASSERT_EQ(fs.sincronizar(dir).valor, 0);
      ASSERT_EQ(fs.fechar(dir).valor, 0);
      ASSERT_EQ(fs.fechar(fd).valor, 0);
      // The result is dropped: the point is to copy the whole state while other threads are still
      // changing it.
      fs.apos_queda(queda::energia);
    });
  }
  for (std::thread& t : threads) t.join();
  auto depois = fs.apos_queda(queda::energia);
  for (int t = 0; t < n_threads; ++t) {
    EXPECT_EQ(depois->conteudo("/d/f" + std::to_string(t)),
              std::string(blocos, static_cast<char>('0' + t)));
  }
  EXPECT_EQ(fs.total(tipo::escrever), std::size_t{n_threads * blocos});
  // Besides its 200 writes each thread makes three changes: the creation, the file's sync and the
  // directory's. That is 8 * 203 = 1624, and a lost increment would show here.
  EXPECT_EQ(vistas, std::size_t{n_threads * (blocos + 3)});
  EXPECT_EQ(fs.descritores_livres(), livres);
}

}  // namespace
}  // namespace crediario
