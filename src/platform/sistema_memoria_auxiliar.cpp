// The in-memory file system's helpers for tests: files made and read
// directly, outside the seam, its checks and its counters.
#include "platform/sistema_memoria.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/sistema_memoria_interno.hpp"

namespace crediario {

using namespace memoria;  // NOLINT(google-build-using-namespace)

namespace {

// The helpers throw where the file system calls would return an error, since a failure here is a
// mistake in a test's setup. The message holds the helper's name, the path and the system's text
// for the error.
[[noreturn]] void recusar(const char* quem, const std::string& caminho, int erro) {
  throw std::invalid_argument(std::string(quem) + ": " + caminho + ": " + std::strerror(erro));
}

}  // namespace

// Resolves without permission checks. A missing last component is still not an error, so callers
// must look at no themselves.
SistemaMemoria::achado SistemaMemoria::resolver_auxiliar(const std::string& caminho,
                                                         bool seguir_ultimo,
                                                         const char* quem) const {
  achado r = resolver(caminho.c_str(), seguir_ultimo, false);
  if (r.erro) recusar(quem, caminho, r.erro);
  return r;
}

// The common end of the helpers that make a new inode; the caller holds the lock. What it makes is
// durable at once, as if it had been there and synced before the test began. The budgets are
// updated but not enforced, and the read-only setting is not consulted.
void SistemaMemoria::criar_auxiliar(const std::string& caminho, no novo, const char* quem) {
  const achado r = resolver_auxiliar(caminho, false, quem);
  if (r.ponto || r.no != 0) recusar(quem, caminho, EEXIST);
  // The parent can be a removed directory that is still the current one.
  if (nos_.at(r.pai).nomes == 0) recusar(quem, caminho, ENOENT);
  const std::uint64_t numero = novo_no(novo.tipo, novo.bits);
  no& n = nos_.at(numero);
  n.dados = std::move(novo.dados);
  // The three copies must agree, or a power cut would bring the file back with other content.
  n.dados_sincronizados = n.dados_ordenados = n.dados;
  if (n.tipo == tipo_arquivo::regular) bytes_usados_ += n.dados.size();
  ligar(r.pai, r.nome, numero);
  // Must come after ligar, because it copies the live entry to the synced side.
  sincronizar_entrada(r.pai, r.nome);
}

// An existing regular file is replaced in place: it keeps its inode, so its other hard links and
// open descriptors see the new content. A link at the path is not followed but refused with
// EEXIST.
void SistemaMemoria::criar_arquivo(const std::string& caminho, const std::string& conteudo,
                                   unsigned bits) {
  std::lock_guard guarda(mutex_);
  const achado r = resolver_auxiliar(caminho, false, "criar_arquivo");
  if (r.no != 0) {
    no& n = nos_.at(r.no);
    if (n.tipo != tipo_arquivo::regular) recusar("criar_arquivo", caminho, EEXIST);
    // The old size comes off first, so the unsigned sum cannot wrap: 10 in use, 10 replaced by 3,
    // leaves 3.
    bytes_usados_ = bytes_usados_ - n.dados.size() + conteudo.size();
    n.dados = n.dados_sincronizados = n.dados_ordenados = conteudo;
    n.bits = n.bits_sincronizados = bits & bits_validos;
    return;
  }
  no n;
  n.tipo = tipo_arquivo::regular;
  n.bits = bits;
  n.dados = conteudo;
  criar_auxiliar(caminho, std::move(n), "criar_arquivo");
}

// Makes one level only: the parent must already exist, otherwise ENOENT is thrown.
void SistemaMemoria::criar_diretorio(const std::string& caminho, unsigned bits) {
  std::lock_guard guarda(mutex_);
  no n;
  n.tipo = tipo_arquivo::diretorio;
  n.bits = bits;
  criar_auxiliar(caminho, std::move(n), "criar_diretorio");
}

void SistemaMemoria::criar_link(const std::string& caminho, const std::string& alvo) {
  std::lock_guard guarda(mutex_);
  no n;
  n.tipo = tipo_arquivo::link;
  n.bits = 0777;
  // Stored as given and not checked, so a test can make dangling links and rings of links.
  n.dados = alvo;
  criar_auxiliar(caminho, std::move(n), "criar_link");
}

// A link given as the existing path gets the second name itself, as it is not followed.
void SistemaMemoria::criar_link_fisico(const std::string& novo, const std::string& existente) {
  std::lock_guard guarda(mutex_);
  const achado de = resolver_auxiliar(existente, false, "criar_link_fisico");
  if (de.no == 0) recusar("criar_link_fisico", existente, ENOENT);
  // An inode has room for one parent, so a directory cannot have two names.
  if (nos_.at(de.no).tipo == tipo_arquivo::diretorio)
    recusar("criar_link_fisico", existente, EPERM);
  const achado para = resolver_auxiliar(novo, false, "criar_link_fisico");
  if (para.ponto || para.no != 0) recusar("criar_link_fisico", novo, EEXIST);
  if (nos_.at(para.pai).nomes == 0) recusar("criar_link_fisico", novo, ENOENT);
  ligar(para.pai, para.nome, de.no);
  sincronizar_entrada(para.pai, para.nome);
}

// Behaves like a null device: ler finds the end at once, and escrever accepts the bytes and drops
// them.
void SistemaMemoria::criar_especial(const std::string& caminho) {
  std::lock_guard guarda(mutex_);
  no n;
  n.tipo = tipo_arquivo::outro;
  n.bits = 0666;
  criar_auxiliar(caminho, std::move(n), "criar_especial");
}

void SistemaMemoria::mudar_bits(const std::string& caminho, unsigned bits) {
  std::lock_guard guarda(mutex_);
  const achado r = resolver_auxiliar(caminho, true, "mudar_bits");
  if (r.no == 0) recusar("mudar_bits", caminho, ENOENT);
  no& n = nos_.at(r.no);
  // Durable at once, unlike mudar_permissoes, whose change waits for a sync.
  n.bits = n.bits_sincronizados = bits & bits_validos;
}

// Gives the live content, synced or not. An empty file gives an empty string; a missing path, an
// error or anything but a regular file gives nothing.
std::optional<std::string> SistemaMemoria::conteudo(const std::string& caminho) const {
  std::lock_guard guarda(mutex_);
  const achado r = resolver(caminho.c_str(), true, false);
  if (r.erro || r.no == 0) return std::nullopt;
  const no& n = nos_.at(r.no);
  if (n.tipo != tipo_arquivo::regular) return std::nullopt;
  return n.dados;
}

bool SistemaMemoria::existe(const std::string& caminho) const {
  std::lock_guard guarda(mutex_);
  // The last link is not followed, so a dangling link exists.
  const achado r = resolver(caminho.c_str(), false, false);
  return r.erro == 0 && r.no != 0;
}

// Lists everything below the directory, keyed by path relative to it: "a", then "a/b" for what is
// inside. The directory itself is left out. Links are shown with their target and not entered, so
// a ring of links cannot trap the walk.
std::map<std::string, no_visto> SistemaMemoria::ver(const std::string& diretorio) const {
  std::lock_guard guarda(mutex_);
  const achado r = resolver_auxiliar(diretorio, true, "ver");
  if (r.no == 0) recusar("ver", diretorio, ENOENT);
  if (nos_.at(r.no).tipo != tipo_arquivo::diretorio) recusar("ver", diretorio, ENOTDIR);
  std::map<std::string, no_visto> saida;
  std::vector<std::pair<std::string, std::uint64_t>> pendentes{{"", r.no}};
  while (!pendentes.empty()) {
    // A copy, not a reference: pop_back destroys the element on the next line.
    const auto [prefixo, dir] = pendentes.back();
    pendentes.pop_back();
    for (const auto& [nome, numero] : nos_.at(dir).entradas) {
      const no& n = nos_.at(numero);
      const std::string chave = prefixo + nome;
      no_visto visto{n.tipo, {}, n.bits};
      if (n.tipo == tipo_arquivo::regular || n.tipo == tipo_arquivo::link) visto.conteudo = n.dados;
      saida.emplace(chave, std::move(visto));
      if (n.tipo == tipo_arquivo::diretorio) pendentes.emplace_back(chave + "/", numero);
    }
  }
  return saida;
}

}  // namespace crediario
