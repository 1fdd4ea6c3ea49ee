// The seam's two implementations tell a failure alike: a call that fails
// gives -1 with its error, the same error from the kernel (in a scratch
// folder) and from the in-memory file system, and the kinds the storage
// layer branches on (a name missing, a lock another holds, a sync the file
// cannot do) are told from that value alone.
#include "platform/chamadas.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "apoio/disco.hpp"
#include "platform/sistema_memoria.hpp"

namespace crediario {
namespace {

// What a call gave, whatever its value's type.
struct visto {
  // Wide enough for a descriptor as well as a count of bytes, so that one check serves both.
  std::int64_t valor = 0;
  int erro = 0;
  // These three are copied from the result's own predicates, not worked out from erro, so that
  // conferir can hold each of them against the error expected.
  bool nao_existe = false;
  bool bloquearia = false;
  bool sem_suporte = false;
};

template <class T>
visto ver(const Resultado<T>& r) {
  // The values go in by position, so their order must stay that of visto's fields.
  return {static_cast<std::int64_t>(r.valor), r.erro, r.nao_existe(), r.bloquearia(),
          r.sem_suporte()};
}

// The folder each case works in: "a" holding "abc", "l" a link to it, "f" a
// FIFO (in memory: a device, which syncs as one), "x" missing.
std::string caminho(const std::string& pasta, const char* nome) {
  return pasta + "/" + nome;
}

struct caso {
  const char* nome;
  // The folder is an argument because each case runs twice: in the scratch folder and in "/d" in
  // memory.
  std::function<visto(Chamadas&, const std::string& pasta)> chamar;
  int erro;  // 0: the call succeeds
};

// The table is built on the first call and lives until the program ends, so the reference stays
// valid.
const std::vector<caso>& casos() {
  static const std::vector<caso> todos = {
      {"a status call on a missing name",
       [](Chamadas& c, const std::string& p) {
         info_arquivo info;
         return ver(c.estado_link(caminho(p, "x").c_str(), info));
       },
       ENOENT},
      {"an open of a missing name",
       [](Chamadas& c, const std::string& p) {
         return ver(c.abrir(caminho(p, "x").c_str(), abrir::leitura));
       },
       ENOENT},
      {"a rename of a missing name",
       [](Chamadas& c, const std::string& p) {
         return ver(c.renomear(caminho(p, "x").c_str(), caminho(p, "y").c_str()));
       },
       ENOENT},
      {"an open that meets a link where none is followed",
       [](Chamadas& c, const std::string& p) {
         // "l" leads to "a", which exists, so it is abrir::sem_link that makes this open fail.
         return ver(c.abrir(caminho(p, "l").c_str(), abrir::leitura | abrir::sem_link));
       },
       erros::link},
      {"an exclusive creation of a name taken",
       [](Chamadas& c, const std::string& p) {
         // Without abrir::exclusivo the creation would simply open the "a" already there.
         return ver(
             c.abrir(caminho(p, "a").c_str(), abrir::escrita | abrir::criar | abrir::exclusivo));
       },
       erros::ja_existe},
      {"a file opened as a directory",
       [](Chamadas& c, const std::string& p) {
         return ver(c.abrir(caminho(p, "a").c_str(), abrir::leitura | abrir::diretorio));
       },
       erros::nao_e_diretorio},
      {"the exclusive lock another open file holds",
       [](Chamadas& c, const std::string& p) {
         // Two separate opens, because a lock conflicts only with one held through another open
         // file.
         const int primeiro = c.abrir(caminho(p, "a").c_str(), abrir::leitura).valor;
         const int segundo = c.abrir(caminho(p, "a").c_str(), abrir::leitura).valor;
         EXPECT_TRUE(c.travar(primeiro, trava::exclusiva).ok());
         // The result is copied before the closes, since closing primeiro gives up the lock in
         // dispute.
         const visto v = ver(c.travar(segundo, trava::exclusiva));
         (void)c.fechar(segundo);
         (void)c.fechar(primeiro);
         return v;
       },
       erros::bloquearia},
      {"the sync of a FIFO or a device",
       [](Chamadas& c, const std::string& p) {
         // Nothing here opens the FIFO for writing, so the case relies on this open returning
         // without waiting for a writer.
         const int fd = c.abrir(caminho(p, "f").c_str(), abrir::leitura).valor;
         const visto v = ver(c.sincronizar(fd));
         (void)c.fechar(fd);
         return v;
       },
       erros::invalido},
      {"a read of a descriptor open for writing only",
       [](Chamadas& c, const std::string& p) {
         // The cases share one folder and run in order: this open must leave "abc" in place for
         // the read case further down.
         const int fd = c.abrir(caminho(p, "a").c_str(), abrir::escrita).valor;
         char b[4];
         const visto v = ver(c.ler(fd, b, sizeof b));
         (void)c.fechar(fd);
         return v;
       },
       erros::descritor_invalido},
      {"an open that succeeds gives its descriptor",
       [](Chamadas& c, const std::string& p) {
         const Aberto a = c.abrir(caminho(p, "a").c_str(), abrir::leitura);
         if (a.ok()) (void)c.fechar(a.valor);
         return ver(a);
       },
       0},
      {"a read that succeeds gives the bytes moved",
       [](Chamadas& c, const std::string& p) {
         const int fd = c.abrir(caminho(p, "a").c_str(), abrir::leitura).valor;
         // Larger than the file, so the 3 bytes moved cannot be mistaken for the 8 asked for.
         char b[8];
         const visto v = ver(c.ler(fd, b, sizeof b));
         (void)c.fechar(fd);
         // Checked here because conferir asks only for a value of 0 or more from a call that
         // succeeds.
         EXPECT_EQ(v.valor, 3);
         return v;
       },
       0},
  };
  return todos;
}

void conferir(const caso& k, const visto& v, const char* onde) {
  EXPECT_EQ(v.erro, k.erro) << k.nome << " (" << onde << "): " << std::strerror(v.erro);
  if (k.erro != 0) {
    EXPECT_EQ(v.valor, -1) << k.nome << " (" << onde << ")";
  } else {
    // No exact value, as a descriptor's number depends on what is already open.
    EXPECT_GE(v.valor, 0) << k.nome << " (" << onde << ")";
  }
  // Each predicate is checked both ways: for ENOENT only nao_existe may be true, and for a bad
  // descriptor all three must be false.
  EXPECT_EQ(v.nao_existe, k.erro == ENOENT) << k.nome << " (" << onde << ")";
  EXPECT_EQ(v.bloquearia, k.erro == EWOULDBLOCK) << k.nome << " (" << onde << ")";
  EXPECT_EQ(v.sem_suporte, k.erro == EINVAL) << k.nome << " (" << onde << ")";
}

TEST(Chamadas, OKernelEAMemoriaDizemAMesmaFalha) {
  apoio::pasta_temporaria pasta("chamadas");
  const std::string p = pasta.caminho.string();
  apoio::gravar(pasta / "a", "abc");
  // The target is relative, so it resolves inside the folder, as the in-memory link does.
  ASSERT_EQ(::symlink("a", (pasta / "l").c_str()), 0);
  ASSERT_EQ(::mkfifo((pasta / "f").c_str(), 0600), 0);

  // The same four names as on disk, with "x" and "y" left out so that they are missing on both
  // sides.
  SistemaMemoria memoria;
  memoria.criar_diretorio("/d");
  memoria.criar_arquivo("/d/a", "abc");
  memoria.criar_link("/d/l", "a");
  memoria.criar_especial("/d/f");

  for (const caso& k : casos()) {
    conferir(k, k.chamar(chamadas_do_sistema(), p), "kernel");
    conferir(k, k.chamar(memoria, "/d"), "memoria");
  }
}

}  // namespace
}  // namespace crediario
