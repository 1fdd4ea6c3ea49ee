// The in-memory file system's descriptors: opening, reading and writing
// through them, closing, flock locks, and listing a directory.
#include "platform/sistema_memoria.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/sistema_memoria_interno.hpp"

namespace crediario {

using namespace memoria;  // NOLINT(google-build-using-namespace)

namespace {

// The flags abrir understands; any other bit is refused with EINVAL, so a new flag must be added
// here as well.
constexpr unsigned abrir_conhecidos = abrir::escrita | abrir::anexar | abrir::criar |
                                      abrir::exclusivo | abrir::sem_link | abrir::diretorio;

}  // namespace

// Describes a call on a descriptor for perguntar and mudar. The path is the one given at opening
// and does not follow a later rename. It stays empty for an unknown descriptor, so perguntar is
// still asked before the call fails with EBADF.
chamada SistemaMemoria::sobre_fd(chamada::tipo t, int fd, std::size_t bytes) const {
  chamada c;
  c.t = t;
  c.fd = fd;
  c.bytes = bytes;
  if (const descricao* d = buscar(fd)) c.caminho = d->caminho;
  return c;
}

const SistemaMemoria::descricao* SistemaMemoria::buscar(int fd) const {
  const auto achou = descritores_.find(fd);
  // A descriptor belongs to the thread that opened it. To any other thread it looks closed, and
  // the calls answer EBADF.
  if (achou == descritores_.end() || achou->second.dona != std::this_thread::get_id()) {
    return nullptr;
  }
  return &achou->second;
}

SistemaMemoria::descricao* SistemaMemoria::buscar(int fd) {
  // Casting const away is sound, as the object this is called on is not const.
  return const_cast<descricao*>(std::as_const(*this).buscar(fd));
}

Aberto SistemaMemoria::abrir(const char* caminho, unsigned como, unsigned permissoes) {
  std::lock_guard guarda(mutex_);
  chamada c;
  c.t = chamada::tipo::abrir;
  if (caminho != nullptr) c.caminho = caminho;
  if (const int e = perguntar(c)) return falha(e);
  if ((como & ~abrir_conhecidos) != 0) return falha(EINVAL);
  if ((como & abrir::criar) && (como & abrir::diretorio)) return falha(EINVAL);
  // Numbers 0 to 2 count as taken, as the standard streams would be. With a limit of 5, two files
  // can be open at a time.
  if (3 + descritores_.size() >= limite_descritores_) return falha(EMFILE);

  // The exclusive flag has no effect without the one that creates.
  const bool exclusivo = (como & abrir::criar) && (como & abrir::exclusivo);
  const bool escrita = (como & abrir::escrita) != 0;
  // An exclusive creation does not follow the last link, so even a dangling link counts as
  // existing and gives EEXIST. Without it, the file is created where the link points.
  const achado r = resolver(caminho, !(como & abrir::sem_link) && !exclusivo, true);
  if (r.erro) return falha(r.erro);
  std::uint64_t numero = r.no;
  if (numero == 0) {
    if (!(como & abrir::criar)) return falha(ENOENT);
    if (r.barra_final) return falha(EISDIR);
    if (nos_.at(r.pai).nomes == 0) return falha(ENOENT);
    if (somente_leitura_) return falha(EROFS);
    if (negado(nos_.at(r.pai), pode_escrever | pode_buscar)) return falha(EACCES);
    if (inodes_usados_ >= limite_inodes_) return falha(ENOSPC);
    // Reached only after every check on creation has passed, just before the tree changes.
    mudar(c);
    // Permissions 0666 with a mask of 022 give 0644. The new file's own bits are not checked, so a
    // file created as 0400 can still be written through this descriptor.
    numero = novo_no(tipo_arquivo::regular, permissoes & ~mascara_);
    ligar(r.pai, r.nome, numero);
    ultimos_nomes_ = {{r.pai, r.nome, numero}};
  } else {
    const no& n = nos_.at(numero);
    // In the order Linux checks them.
    if (exclusivo) return falha(EEXIST);
    const bool e_dir = n.tipo == tipo_arquivo::diretorio;
    if (e_dir && (como & abrir::criar)) return falha(EISDIR);
    if ((como & abrir::diretorio) && !e_dir) return falha(ENOTDIR);
    // Only the flag against following links leads here: the last link is otherwise followed, and
    // an exclusive open has already returned.
    if (n.tipo == tipo_arquivo::link) return falha(ELOOP);
    if (e_dir && escrita) return falha(EISDIR);
    if (escrita && somente_leitura_ && n.tipo == tipo_arquivo::regular) return falha(EROFS);
    if (negado(n, escrita ? pode_escrever : pode_ler)) return falha(EACCES);
  }

  // The lowest free number from 3 up is taken, so closed numbers are reused, as POSIX asks.
  int fd = 3;
  while (descritores_.count(fd) != 0) ++fd;
  descricao d;
  d.no = numero;
  d.caminho = c.caminho;
  // A descriptor either reads or writes; there is no mode for both.
  d.leitura = !escrita;
  d.escrita = escrita;
  d.anexar = (como & abrir::anexar) != 0;
  d.dona = std::this_thread::get_id();
  descritores_.emplace(fd, std::move(d));
  // This count keeps the inode and its content after the last name is removed, until fechar lowers
  // it.
  ++nos_.at(numero).abertos;
  return fd;
}

Movidos SistemaMemoria::ler(int fd, void* destino, std::size_t n) {
  std::lock_guard guarda(mutex_);
  if (const int e = perguntar(sobre_fd(chamada::tipo::ler, fd, n))) return falha(e);
  descricao* d = buscar(fd);
  if (d == nullptr || !d->leitura) return falha(EBADF);
  const no& arquivo = nos_.at(d->no);
  if (arquivo.tipo == tipo_arquivo::diretorio) return falha(EISDIR);
  // Special files read as empty.
  if (arquivo.tipo != tipo_arquivo::regular || n == 0) return 0;
  if (destino == nullptr) return falha(EFAULT);
  // The position can lie past the end if the file was truncated through another descriptor; that
  // reads as the end of the file.
  if (d->posicao >= arquivo.dados.size()) return 0;
  // In a file of 10 bytes at position 7, a read of 8 gives 3.
  const std::size_t k = std::min<std::uint64_t>(n, arquivo.dados.size() - d->posicao);
  std::memcpy(destino, arquivo.dados.data() + d->posicao, k);
  d->posicao += k;
  return static_cast<std::int64_t>(k);
}

// A read at a position is a read, for the hooks and the counters.
Movidos SistemaMemoria::ler_em(int fd, void* destino, std::size_t n, std::int64_t posicao) {
  std::lock_guard guarda(mutex_);
  if (const int e = perguntar(sobre_fd(chamada::tipo::ler, fd, n))) return falha(e);
  descricao* d = buscar(fd);
  if (d == nullptr || !d->leitura) return falha(EBADF);
  if (posicao < 0) return falha(EINVAL);
  const no& arquivo = nos_.at(d->no);
  if (arquivo.tipo == tipo_arquivo::diretorio) return falha(EISDIR);
  if (arquivo.tipo != tipo_arquivo::regular) return falha(ESPIPE);
  if (n == 0) return 0;
  if (destino == nullptr) return falha(EFAULT);
  // The descriptor's own position is neither used nor moved, so calls to ler carry on where they
  // were.
  const auto inicio = static_cast<std::uint64_t>(posicao);
  if (inicio >= arquivo.dados.size()) return 0;
  const std::size_t k = std::min<std::uint64_t>(n, arquivo.dados.size() - inicio);
  std::memcpy(destino, arquivo.dados.data() + inicio, k);
  return static_cast<std::int64_t>(k);
}

Movidos SistemaMemoria::escrever(int fd, const void* origem, std::size_t n) {
  std::lock_guard guarda(mutex_);
  const chamada c = sobre_fd(chamada::tipo::escrever, fd, n);
  if (const int e = perguntar(c)) return falha(e);
  descricao* d = buscar(fd);
  if (d == nullptr || !d->escrita) return falha(EBADF);
  if (n == 0) return 0;
  if (origem == nullptr) return falha(EFAULT);
  no& arquivo = nos_.at(d->no);
  if (arquivo.tipo != tipo_arquivo::regular) {  // a device swallows it
    mudar(c);
    return static_cast<std::int64_t>(n);
  }
  if (somente_leitura_) return falha(EROFS);
  const std::uint64_t tamanho = arquivo.dados.size();
  // An appending descriptor writes at the current end, wherever other descriptors have moved it
  // since the last write.
  const std::uint64_t inicio = d->anexar ? tamanho : d->posicao;
  // The test helpers can go over the budget, so the difference is guarded against wrapping below
  // zero.
  const std::uint64_t livre = limite_bytes_ > bytes_usados_ ? limite_bytes_ - bytes_usados_ : 0;
  // The furthest end this file may reach, held at sem_limite so that the sum cannot overflow. With
  // no room left it equals the present size, so bytes already there can still be overwritten.
  const std::uint64_t teto = livre > sem_limite - tamanho ? sem_limite : tamanho + livre;
  if (inicio >= teto) return falha(ENOSPC);
  // A write that does not fit is cut short: with 5 bytes free, writing 10 at the end of a 20-byte
  // file has a ceiling of 25 and writes 5. The next one fails with ENOSPC.
  const std::size_t k = std::min<std::uint64_t>(n, teto - inicio);
  mudar(c);
  // If the position lies past the end after a truncation, the gap is filled with zeros.
  if (arquivo.dados.size() < inicio + k) arquivo.dados.resize(inicio + k, '\0');
  std::memcpy(arquivo.dados.data() + inicio, origem, k);
  // Only growth is charged; overwritten bytes were already counted.
  bytes_usados_ += arquivo.dados.size() - tamanho;
  d->posicao = inicio + k;
  return static_cast<std::int64_t>(k);
}

Feito SistemaMemoria::fechar(int fd) {
  std::lock_guard guarda(mutex_);
  // An error from perguntar does not stop the close: the descriptor is released all the same and
  // the error returned at the end, so a caller must not close it again.
  const int e = perguntar(sobre_fd(chamada::tipo::fechar, fd));
  const auto achou = descritores_.find(fd);
  if (achou == descritores_.end() || achou->second.dona != std::this_thread::get_id()) {
    return falha(e != 0 ? e : EBADF);
  }
  const std::uint64_t numero = achou->second.no;
  // The flock lock is kept in the descriptor and goes with it. The inode number was copied first
  // because soltar needs it.
  descritores_.erase(achou);
  --nos_.at(numero).abertos;
  soltar(numero);
  if (e != 0) return falha(e);
  return 0;
}

Feito SistemaMemoria::estado(int fd, info_arquivo& info) {
  std::lock_guard guarda(mutex_);
  if (const int e = perguntar(sobre_fd(chamada::tipo::estado, fd))) return falha(e);
  const descricao* d = buscar(fd);
  if (d == nullptr) return falha(EBADF);
  info = info_de(d->no);
  return 0;
}

Feito SistemaMemoria::truncar(int fd, std::int64_t tamanho) {
  std::lock_guard guarda(mutex_);
  // A negative size is described as 0 and refused with EINVAL further down, after perguntar has
  // had its say.
  const chamada c =
      sobre_fd(chamada::tipo::truncar, fd, tamanho < 0 ? 0 : static_cast<std::size_t>(tamanho));
  if (const int e = perguntar(c)) return falha(e);
  const descricao* d = buscar(fd);
  if (d == nullptr) return falha(EBADF);
  no& arquivo = nos_.at(d->no);
  if (arquivo.tipo != tipo_arquivo::regular || !d->escrita || tamanho < 0) return falha(EINVAL);
  if (somente_leitura_) return falha(EROFS);
  const std::uint64_t novo = static_cast<std::uint64_t>(tamanho);
  const std::uint64_t antigo = arquivo.dados.size();
  // Shrinking always fits. The min keeps the free space at zero, instead of wrapping, when the
  // budget is already exceeded.
  if (novo > antigo && novo - antigo > limite_bytes_ - std::min(limite_bytes_, bytes_usados_)) {
    return falha(ENOSPC);
  }
  mudar(c);
  arquivo.dados.resize(novo, '\0');
  // An ordered cut sees the new size, while dados_sincronizados waits for a sync. After 100 synced
  // bytes are truncated to 40, an ordered cut leaves 40 and a plain power cut 100.
  arquivo.dados_ordenados.resize(novo, '\0');
  bytes_usados_ = bytes_usados_ - antigo + novo;
  return 0;
}

Feito SistemaMemoria::mudar_permissoes(int fd, unsigned bits) {
  std::lock_guard guarda(mutex_);
  const chamada c = sobre_fd(chamada::tipo::mudar_permissoes, fd);
  if (const int e = perguntar(c)) return falha(e);
  const descricao* d = buscar(fd);
  if (d == nullptr) return falha(EBADF);
  if (somente_leitura_) return falha(EROFS);
  mudar(c);
  // The synced bits stay as they were until sincronizar. Descriptors already open keep working,
  // because rights are checked only at opening.
  nos_.at(d->no).bits = bits & bits_validos;
  return 0;
}

Feito SistemaMemoria::travar(int fd, trava como) {
  std::lock_guard guarda(mutex_);
  if (const int e = perguntar(sobre_fd(chamada::tipo::travar, fd))) return falha(e);
  descricao* d = buscar(fd);
  if (d == nullptr) return falha(EBADF);
  // Releasing, or asking again for the lock already held, cannot conflict with anyone.
  if (como == trava::soltar || como == d->travada) {
    d->travada = como;
    return 0;
  }
  // Changing the kind of lock gives up the old one first, as flock does, so a refused change
  // leaves the descriptor with no lock.
  d->travada = trava::soltar;
  for (const auto& [outro, o] : descritores_) {
    // Locks conflict by inode, between descriptors: two opened by one thread on the same file can
    // block each other.
    if (outro == fd || o.no != d->no || o.travada == trava::soltar) continue;
    // Two shared locks get along; any other pair conflicts. The call does not wait but fails at
    // once.
    if (como == trava::exclusiva || o.travada == trava::exclusiva) return falha(EWOULDBLOCK);
  }
  d->travada = como;
  return 0;
}

Feito SistemaMemoria::ler_diretorio(int fd,
                                    const std::function<void(const entrada_diretorio&)>& visitar) {
  std::unique_lock guarda(mutex_);
  if (const int e = perguntar(sobre_fd(chamada::tipo::ler_diretorio, fd))) return falha(e);
  const descricao* d = buscar(fd);
  if (d == nullptr) return falha(EBADF);
  const no& dir = nos_.at(d->no);
  if (dir.tipo != tipo_arquivo::diretorio) return falha(ENOTDIR);
  struct visto {
    std::string nome;
    tipo_arquivo tipo;
    std::uint64_t inode;
  };
  // Names are copied under the lock, so the visitor sees the directory as it was at this moment
  // even if it removes files as it goes. "." and ".." are not listed.
  std::vector<visto> vistos;
  for (const auto& [nome, numero] : dir.entradas) {
    vistos.push_back(
        {nome, tipo_desconhecido_ ? tipo_arquivo::desconhecido : nos_.at(numero).tipo, numero});
  }
  // Released before the visits, so the visitor does not hold up other threads while it works.
  guarda.unlock();
  for (const visto& v : vistos) visitar(entrada_diretorio{v.nome, v.tipo, v.inode});
  return 0;
}

std::size_t SistemaMemoria::descritores_livres() {
  std::lock_guard guarda(mutex_);
  chamada c;
  c.t = chamada::tipo::descritores_livres;
  if (perguntar(c) != 0) return 0;
  // Counts the descriptors of every thread, the same way abrir does. With a limit of 10 and 4
  // files open, 3 are left.
  const std::size_t abertos = 3 + descritores_.size();
  return limite_descritores_ > abertos ? limite_descritores_ - abertos : 0;
}

}  // namespace crediario
