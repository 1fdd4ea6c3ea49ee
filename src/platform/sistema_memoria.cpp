#include "platform/sistema_memoria.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace crediario {

namespace {

constexpr std::uint64_t numero_raiz = 1;
constexpr std::size_t max_links_seguidos = 40;  // as Linux: the 41st is ELOOP
constexpr std::size_t max_caminho = 4096;       // PATH_MAX, the NUL included
constexpr std::size_t max_nome = 255;           // NAME_MAX
constexpr unsigned bits_validos = 07777;

constexpr unsigned abrir_conhecidos = abrir::escrita | abrir::anexar | abrir::criar |
                                      abrir::exclusivo | abrir::sem_link | abrir::diretorio;

// Permission bits asked of the owner's three (r 4, w 2, x 1).
constexpr unsigned pode_ler = 4;
constexpr unsigned pode_escrever = 2;
constexpr unsigned pode_buscar = 1;

int falha(int erro) {
  errno = erro;
  return -1;
}

std::vector<std::string> partes(std::string_view caminho) {
  std::vector<std::string> saida;
  std::size_t i = 0;
  while (i < caminho.size()) {
    while (i < caminho.size() && caminho[i] == '/') ++i;
    std::size_t fim = i;
    while (fim < caminho.size() && caminho[fim] != '/') ++fim;
    if (fim > i) saida.emplace_back(caminho.substr(i, fim - i));
    i = fim;
  }
  return saida;
}

bool e_sincronizacao(chamada::tipo t) {
  return t == chamada::tipo::sincronizar || t == chamada::tipo::sincronizar_dados ||
         t == chamada::tipo::sincronizar_sistema;
}

[[noreturn]] void recusar(const char* quem, const std::string& caminho, int erro) {
  throw std::invalid_argument(std::string(quem) + ": " + caminho + ": " + std::strerror(erro));
}

}  // namespace

SistemaMemoria::SistemaMemoria() {
  no raiz;
  raiz.tipo = tipo_arquivo::diretorio;
  raiz.bits = raiz.bits_sincronizados = 0755;
  raiz.pai = numero_raiz;
  raiz.nomes = 1;
  raiz.abertos = 1;  // the current directory
  nos_.emplace(numero_raiz, std::move(raiz));
}

SistemaMemoria::~SistemaMemoria() = default;

// --- Paths.

bool SistemaMemoria::negado(const no& n, unsigned quer) const {
  if (superusuario_) return false;
  return ((n.bits >> 6) & quer) != quer;
}

std::uint64_t SistemaMemoria::pai_de(std::uint64_t dir) const {
  const no& d = nos_.at(dir);
  return d.pai == 0 ? dir : d.pai;
}

SistemaMemoria::achado SistemaMemoria::resolver(const char* caminho, bool seguir_ultimo,
                                                bool checar, bool barra_segue) const {
  achado r;
  if (caminho == nullptr) {
    r.erro = EFAULT;
    return r;
  }
  const std::string_view texto(caminho);
  if (texto.empty()) {
    r.erro = ENOENT;
    return r;
  }
  if (texto.size() >= max_caminho) {
    r.erro = ENAMETOOLONG;
    return r;
  }
  std::vector<std::string> inicio = partes(texto);
  std::deque<std::string> resto(inicio.begin(), inicio.end());
  r.barra_final = texto.back() == '/';
  const bool seguir = seguir_ultimo || (r.barra_final && barra_segue);
  std::uint64_t atual = texto.front() == '/' ? numero_raiz : diretorio_atual_;
  std::size_t seguidos = 0;

  auto terminar = [&](std::uint64_t pai, std::string nome, std::uint64_t numero, bool ponto) {
    r.pai = pai;
    r.nome = std::move(nome);
    r.no = numero;
    r.ponto = ponto;
    if (numero != 0 && r.barra_final && nos_.at(numero).tipo != tipo_arquivo::diretorio) {
      r.erro = ENOTDIR;
    }
    return r;
  };

  if (resto.empty()) return terminar(atual, "", atual, true);
  while (!resto.empty()) {
    std::string parte = std::move(resto.front());
    resto.pop_front();
    const bool ultimo = resto.empty();
    const no& dir = nos_.at(atual);
    if (checar && negado(dir, pode_buscar)) {
      r.erro = EACCES;
      return r;
    }
    if (parte.size() > max_nome) {
      r.erro = ENAMETOOLONG;
      return r;
    }
    if (parte == "." || parte == "..") {
      const std::uint64_t proximo = parte == "." ? atual : pai_de(atual);
      if (ultimo) return terminar(atual, parte, proximo, true);
      atual = proximo;
      continue;
    }
    const auto achou = dir.entradas.find(parte);
    if (achou == dir.entradas.end()) {
      if (ultimo) return terminar(atual, parte, 0, false);
      r.erro = ENOENT;
      return r;
    }
    const std::uint64_t numero = achou->second;
    const no& n = nos_.at(numero);
    if (n.tipo == tipo_arquivo::link && (!ultimo || seguir)) {
      if (++seguidos > max_links_seguidos) {
        r.erro = ELOOP;
        return r;
      }
      if (n.dados.empty()) {
        r.erro = ENOENT;
        return r;
      }
      std::vector<std::string> alvo = partes(n.dados);
      resto.insert(resto.begin(), alvo.begin(), alvo.end());
      if (n.dados.front() == '/') atual = numero_raiz;
      if (resto.empty()) return terminar(atual, "", atual, true);  // a link to "/"
      continue;
    }
    if (ultimo) return terminar(atual, parte, numero, false);
    if (n.tipo != tipo_arquivo::diretorio) {
      r.erro = ENOTDIR;
      return r;
    }
    atual = numero;
  }
  return r;  // not reached: the loop returns at its last component
}

std::optional<std::string> SistemaMemoria::caminho_de(std::uint64_t dir) const {
  std::vector<std::string> nomes;
  std::uint64_t atual = dir;
  while (atual != numero_raiz) {
    const no& n = nos_.at(atual);
    if (n.pai == 0 || nomes.size() > nos_.size()) return std::nullopt;
    const no& pai = nos_.at(n.pai);
    const auto achou = std::find_if(pai.entradas.begin(), pai.entradas.end(),
                                    [&](const auto& e) { return e.second == atual; });
    if (achou == pai.entradas.end()) return std::nullopt;
    nomes.push_back(achou->first);
    atual = n.pai;
  }
  std::string saida;
  for (auto i = nomes.rbegin(); i != nomes.rend(); ++i) saida += "/" + *i;
  return saida.empty() ? "/" : saida;
}

info_arquivo SistemaMemoria::info_de(std::uint64_t numero) const {
  const no& n = nos_.at(numero);
  info_arquivo info;
  info.tipo = n.tipo;
  info.dispositivo = dispositivo_;
  info.inode = numero;
  info.permissoes = n.bits & bits_validos;
  info.links = n.nomes;
  if (n.tipo == tipo_arquivo::regular || n.tipo == tipo_arquivo::link) {
    info.tamanho = static_cast<std::int64_t>(n.dados.size());
  }
  if (n.tipo == tipo_arquivo::diretorio && n.nomes > 0) {
    // Its name, its ".", and each subdirectory's "..".
    info.links = 2;
    for (const auto& [nome, filho] : n.entradas) {
      if (nos_.at(filho).tipo == tipo_arquivo::diretorio) ++info.links;
    }
  }
  return info;
}

// --- Calls, hooks and counters.

int SistemaMemoria::perguntar(const chamada& c) {
  ++totais_[c.t];
  if (!c.caminho.empty()) {
    if (c.t == chamada::tipo::abrir) ++contagens_[c.caminho].aberturas;
    if (c.t == chamada::tipo::escrever) ++contagens_[c.caminho].escritas;
    if (e_sincronizacao(c.t)) ++contagens_[c.caminho].sincronizacoes;
  }
  return falhar ? falhar(c) : 0;
}

void SistemaMemoria::mudar(const chamada& c) {
  ++mudancas_;
  if (antes_de_mudar) antes_de_mudar(c);
}

chamada SistemaMemoria::sobre_fd(chamada::tipo t, int fd, std::size_t bytes) const {
  chamada c;
  c.t = t;
  c.fd = fd;
  c.bytes = bytes;
  const auto achou = descritores_.find(fd);
  if (achou != descritores_.end()) c.caminho = achou->second.caminho;
  return c;
}

SistemaMemoria::descricao* SistemaMemoria::buscar(int fd) {
  const auto achou = descritores_.find(fd);
  return achou == descritores_.end() ? nullptr : &achou->second;
}

// --- Inodes and their references.

std::uint64_t SistemaMemoria::novo_no(tipo_arquivo tipo, unsigned bits) {
  const std::uint64_t numero = proximo_numero_++;
  no n;
  n.tipo = tipo;
  n.bits = n.bits_sincronizados = bits & bits_validos;
  nos_.emplace(numero, std::move(n));
  ++inodes_usados_;
  return numero;
}

void SistemaMemoria::ligar(std::uint64_t dir, const std::string& nome, std::uint64_t numero) {
  nos_.at(dir).entradas[nome] = numero;
  no& n = nos_.at(numero);
  ++n.nomes;
  if (n.tipo == tipo_arquivo::diretorio) n.pai = dir;
}

void SistemaMemoria::desligar(std::uint64_t dir, const std::string& nome) {
  no& d = nos_.at(dir);
  const std::uint64_t numero = d.entradas.at(nome);
  d.entradas.erase(nome);
  no& n = nos_.at(numero);
  --n.nomes;
  if (n.tipo == tipo_arquivo::diretorio) n.pai = 0;
  soltar(numero);
}

// After a name or an open reference is dropped: a file with neither is
// gone for the running system (its space and inode given back), and gone
// altogether once no synced entry names it either.
void SistemaMemoria::soltar(std::uint64_t numero) {
  no& n = nos_.at(numero);
  if (n.nomes != 0 || n.abertos != 0) return;
  if (n.tipo == tipo_arquivo::regular) bytes_usados_ -= n.dados.size();
  --inodes_usados_;
  liberar_se_solto(numero);
}

void SistemaMemoria::liberar_se_solto(std::uint64_t numero) {
  const auto achou = nos_.find(numero);
  if (achou == nos_.end()) return;
  const no& n = achou->second;
  if (n.nomes != 0 || n.abertos != 0 || n.referencias_sincronizadas != 0) return;
  std::map<std::string, std::uint64_t> restantes = std::move(achou->second.entradas_sincronizadas);
  nos_.erase(achou);
  for (const auto& [nome, filho] : restantes) {
    const auto f = nos_.find(filho);
    if (f == nos_.end()) continue;
    --f->second.referencias_sincronizadas;
    liberar_se_solto(filho);
  }
}

void SistemaMemoria::sincronizar_entrada(std::uint64_t dir, const std::string& nome) {
  no& d = nos_.at(dir);
  std::optional<std::uint64_t> antigo;
  if (const auto a = d.entradas_sincronizadas.find(nome); a != d.entradas_sincronizadas.end()) {
    antigo = a->second;
  }
  if (const auto n = d.entradas.find(nome); n != d.entradas.end()) {
    ++nos_.at(n->second).referencias_sincronizadas;
    d.entradas_sincronizadas[nome] = n->second;
  } else {
    d.entradas_sincronizadas.erase(nome);
  }
  if (antigo) {
    --nos_.at(*antigo).referencias_sincronizadas;
    liberar_se_solto(*antigo);
  }
}

void SistemaMemoria::sincronizar_entradas(std::uint64_t dir) {
  no& d = nos_.at(dir);
  std::map<std::string, std::uint64_t> antigas = std::move(d.entradas_sincronizadas);
  d.entradas_sincronizadas = d.entradas;
  for (const auto& [nome, filho] : d.entradas_sincronizadas) {
    ++nos_.at(filho).referencias_sincronizadas;
  }
  for (const auto& [nome, filho] : antigas) {
    --nos_.at(filho).referencias_sincronizadas;
    liberar_se_solto(filho);
  }
}

void SistemaMemoria::sincronizar_todos() {
  for (auto& [numero, n] : nos_) {
    n.dados_sincronizados = n.dados;
    n.bits_sincronizados = n.bits;
    n.entradas_sincronizadas = n.entradas;
  }
  for (auto& [numero, n] : nos_) n.referencias_sincronizadas = 0;
  for (const auto& [numero, n] : nos_) {
    for (const auto& [nome, filho] : n.entradas) ++nos_.at(filho).referencias_sincronizadas;
  }
  std::vector<std::uint64_t> soltos;
  for (const auto& [numero, n] : nos_) {
    if (n.nomes == 0 && n.abertos == 0) soltos.push_back(numero);
  }
  for (std::uint64_t numero : soltos) liberar_se_solto(numero);
}

// Counts again what the budgets hold and which synced entries name whom.
void SistemaMemoria::recontar() {
  bytes_usados_ = 0;
  inodes_usados_ = 0;
  for (auto& [numero, n] : nos_) n.referencias_sincronizadas = 0;
  for (const auto& [numero, n] : nos_) {
    for (const auto& [nome, filho] : n.entradas_sincronizadas) {
      ++nos_.at(filho).referencias_sincronizadas;
    }
    if (n.nomes == 0 && n.abertos == 0) continue;
    ++inodes_usados_;
    if (n.tipo == tipo_arquivo::regular) bytes_usados_ += n.dados.size();
  }
}

// --- The seam.

int SistemaMemoria::abrir(const char* caminho, unsigned como, unsigned permissoes) {
  std::lock_guard guarda(mutex_);
  chamada c;
  c.t = chamada::tipo::abrir;
  if (caminho != nullptr) c.caminho = caminho;
  if (const int e = perguntar(c)) return falha(e);
  if ((como & ~abrir_conhecidos) != 0) return falha(EINVAL);
  if ((como & abrir::criar) && (como & abrir::diretorio)) return falha(EINVAL);
  if (3 + descritores_.size() >= limite_descritores_) return falha(EMFILE);

  const bool exclusivo = (como & abrir::criar) && (como & abrir::exclusivo);
  const bool escrita = (como & abrir::escrita) != 0;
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
    mudar(c);
    numero = novo_no(tipo_arquivo::regular, permissoes & ~mascara_);
    ligar(r.pai, r.nome, numero);
  } else {
    const no& n = nos_.at(numero);
    // In the order Linux checks them.
    if (exclusivo) return falha(EEXIST);
    const bool e_dir = n.tipo == tipo_arquivo::diretorio;
    if (e_dir && (como & abrir::criar)) return falha(EISDIR);
    if ((como & abrir::diretorio) && !e_dir) return falha(ENOTDIR);
    if (n.tipo == tipo_arquivo::link) return falha(ELOOP);
    if (e_dir && escrita) return falha(EISDIR);
    if (escrita && somente_leitura_ && n.tipo == tipo_arquivo::regular) return falha(EROFS);
    if (negado(n, escrita ? pode_escrever : pode_ler)) return falha(EACCES);
  }

  int fd = 3;
  while (descritores_.count(fd) != 0) ++fd;
  descricao d;
  d.no = numero;
  d.caminho = c.caminho;
  d.leitura = !escrita;
  d.escrita = escrita;
  d.anexar = (como & abrir::anexar) != 0;
  descritores_.emplace(fd, std::move(d));
  ++nos_.at(numero).abertos;
  return fd;
}

std::int64_t SistemaMemoria::ler(int fd, void* destino, std::size_t n) {
  std::lock_guard guarda(mutex_);
  if (const int e = perguntar(sobre_fd(chamada::tipo::ler, fd, n))) return falha(e);
  descricao* d = buscar(fd);
  if (d == nullptr || !d->leitura) return falha(EBADF);
  const no& arquivo = nos_.at(d->no);
  if (arquivo.tipo == tipo_arquivo::diretorio) return falha(EISDIR);
  if (arquivo.tipo != tipo_arquivo::regular || n == 0) return 0;
  if (destino == nullptr) return falha(EFAULT);
  if (d->posicao >= arquivo.dados.size()) return 0;
  const std::size_t k = std::min<std::uint64_t>(n, arquivo.dados.size() - d->posicao);
  std::memcpy(destino, arquivo.dados.data() + d->posicao, k);
  d->posicao += k;
  return static_cast<std::int64_t>(k);
}

// A read at a position is a read, for the hooks and the counters.
std::int64_t SistemaMemoria::ler_em(int fd, void* destino, std::size_t n, std::int64_t posicao) {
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
  const auto inicio = static_cast<std::uint64_t>(posicao);
  if (inicio >= arquivo.dados.size()) return 0;
  const std::size_t k = std::min<std::uint64_t>(n, arquivo.dados.size() - inicio);
  std::memcpy(destino, arquivo.dados.data() + inicio, k);
  return static_cast<std::int64_t>(k);
}

std::int64_t SistemaMemoria::escrever(int fd, const void* origem, std::size_t n) {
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
  const std::uint64_t inicio = d->anexar ? tamanho : d->posicao;
  const std::uint64_t livre = limite_bytes_ > bytes_usados_ ? limite_bytes_ - bytes_usados_ : 0;
  const std::uint64_t teto = livre > sem_limite - tamanho ? sem_limite : tamanho + livre;
  if (inicio >= teto) return falha(ENOSPC);
  const std::size_t k = std::min<std::uint64_t>(n, teto - inicio);
  mudar(c);
  if (arquivo.dados.size() < inicio + k) arquivo.dados.resize(inicio + k, '\0');
  std::memcpy(arquivo.dados.data() + inicio, origem, k);
  bytes_usados_ += arquivo.dados.size() - tamanho;
  d->posicao = inicio + k;
  return static_cast<std::int64_t>(k);
}

int SistemaMemoria::fechar(int fd) {
  std::lock_guard guarda(mutex_);
  const int e = perguntar(sobre_fd(chamada::tipo::fechar, fd));
  const auto achou = descritores_.find(fd);
  if (achou == descritores_.end()) return falha(e != 0 ? e : EBADF);
  const std::uint64_t numero = achou->second.no;
  descritores_.erase(achou);
  --nos_.at(numero).abertos;
  soltar(numero);
  return e != 0 ? falha(e) : 0;
}

int SistemaMemoria::estado(int fd, info_arquivo& info) {
  std::lock_guard guarda(mutex_);
  if (const int e = perguntar(sobre_fd(chamada::tipo::estado, fd))) return falha(e);
  const descricao* d = buscar(fd);
  if (d == nullptr) return falha(EBADF);
  info = info_de(d->no);
  return 0;
}

int SistemaMemoria::estado_caminho(const char* caminho, info_arquivo& info) {
  std::lock_guard guarda(mutex_);
  chamada c;
  c.t = chamada::tipo::estado_caminho;
  if (caminho != nullptr) c.caminho = caminho;
  if (const int e = perguntar(c)) return falha(e);
  const achado r = resolver(caminho, true, true);
  if (r.erro) return falha(r.erro);
  if (r.no == 0) return falha(ENOENT);
  info = info_de(r.no);
  return 0;
}

int SistemaMemoria::estado_link(const char* caminho, info_arquivo& info) {
  std::lock_guard guarda(mutex_);
  chamada c;
  c.t = chamada::tipo::estado_link;
  if (caminho != nullptr) c.caminho = caminho;
  if (const int e = perguntar(c)) return falha(e);
  const achado r = resolver(caminho, false, true);
  if (r.erro) return falha(r.erro);
  if (r.no == 0) return falha(ENOENT);
  info = info_de(r.no);
  return 0;
}

int SistemaMemoria::ler_link(const char* caminho, std::string& alvo) {
  std::lock_guard guarda(mutex_);
  chamada c;
  c.t = chamada::tipo::ler_link;
  if (caminho != nullptr) c.caminho = caminho;
  if (const int e = perguntar(c)) return falha(e);
  const achado r = resolver(caminho, false, true);
  if (r.erro) return falha(r.erro);
  if (r.no == 0) return falha(ENOENT);
  const no& n = nos_.at(r.no);
  if (n.tipo != tipo_arquivo::link) return falha(EINVAL);
  alvo = n.dados;
  return 0;
}

int SistemaMemoria::acessar(const char* caminho, unsigned modo) {
  std::lock_guard guarda(mutex_);
  chamada c;
  c.t = chamada::tipo::acessar;
  if (caminho != nullptr) c.caminho = caminho;
  if (const int e = perguntar(c)) return falha(e);
  if ((modo & ~7u) != 0) return falha(EINVAL);
  const achado r = resolver(caminho, true, true);
  if (r.erro) return falha(r.erro);
  if (r.no == 0) return falha(ENOENT);
  if (modo == acesso::existe) return 0;
  const no& n = nos_.at(r.no);
  if ((modo & acesso::escrita) && somente_leitura_ && n.tipo != tipo_arquivo::outro) {
    return falha(EROFS);
  }
  if (superusuario_) {
    const bool executa = n.tipo == tipo_arquivo::diretorio || (n.bits & 0111) != 0;
    return (modo & acesso::busca) && !executa ? falha(EACCES) : 0;
  }
  return negado(n, modo) ? falha(EACCES) : 0;
}

int SistemaMemoria::truncar(int fd, std::int64_t tamanho) {
  std::lock_guard guarda(mutex_);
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
  if (novo > antigo && novo - antigo > limite_bytes_ - std::min(limite_bytes_, bytes_usados_)) {
    return falha(ENOSPC);
  }
  mudar(c);
  arquivo.dados.resize(novo, '\0');
  bytes_usados_ = bytes_usados_ - antigo + novo;
  return 0;
}

int SistemaMemoria::mudar_permissoes(int fd, unsigned bits) {
  std::lock_guard guarda(mutex_);
  const chamada c = sobre_fd(chamada::tipo::mudar_permissoes, fd);
  if (const int e = perguntar(c)) return falha(e);
  const descricao* d = buscar(fd);
  if (d == nullptr) return falha(EBADF);
  if (somente_leitura_) return falha(EROFS);
  mudar(c);
  nos_.at(d->no).bits = bits & bits_validos;
  return 0;
}

int SistemaMemoria::sincronizar_fd(chamada::tipo t, int fd) {
  const chamada c = sobre_fd(t, fd);
  if (const int e = perguntar(c)) return falha(e);
  const descricao* d = buscar(fd);
  if (d == nullptr) return falha(EBADF);
  const std::uint64_t numero = d->no;
  no& n = nos_.at(numero);
  if (t == chamada::tipo::sincronizar_sistema) {
    mudar(c);
    sincronizar_todos();
    return 0;
  }
  if (n.tipo == tipo_arquivo::outro) return falha(EINVAL);  // as /dev/null
  mudar(c);
  if (t == chamada::tipo::sincronizar) n.bits_sincronizados = n.bits;
  if (n.tipo == tipo_arquivo::diretorio) {
    sincronizar_entradas(numero);
  } else {
    n.dados_sincronizados = n.dados;
  }
  return 0;
}

int SistemaMemoria::sincronizar(int fd) {
  std::lock_guard guarda(mutex_);
  return sincronizar_fd(chamada::tipo::sincronizar, fd);
}

int SistemaMemoria::sincronizar_dados(int fd) {
  std::lock_guard guarda(mutex_);
  return sincronizar_fd(chamada::tipo::sincronizar_dados, fd);
}

int SistemaMemoria::sincronizar_sistema(int fd) {
  std::lock_guard guarda(mutex_);
  return sincronizar_fd(chamada::tipo::sincronizar_sistema, fd);
}

int SistemaMemoria::renomear(const char* de, const char* para) {
  std::lock_guard guarda(mutex_);
  chamada c;
  c.t = chamada::tipo::renomear;
  if (de != nullptr) c.caminho = de;
  if (para != nullptr) c.destino = para;
  if (const int e = perguntar(c)) return falha(e);
  const achado origem = resolver(de, false, true, false);
  if (origem.erro) return falha(origem.erro);
  const achado alvo = resolver(para, false, true, false);
  if (alvo.erro) return falha(alvo.erro);
  if (origem.ponto || alvo.ponto) return falha(EBUSY);
  if (somente_leitura_) return falha(EROFS);
  if (origem.no == 0) return falha(ENOENT);
  const bool e_dir = nos_.at(origem.no).tipo == tipo_arquivo::diretorio;
  if ((origem.barra_final || alvo.barra_final) && !e_dir) return falha(ENOTDIR);
  if (e_dir) {
    // Not into itself nor below it.
    for (std::uint64_t d = alvo.pai;; d = pai_de(d)) {
      if (d == origem.no) return falha(EINVAL);
      if (d == numero_raiz || nos_.at(d).pai == 0) break;
    }
  }
  if (alvo.no == origem.no) return 0;  // two names of one inode: nothing to do
  if (negado(nos_.at(origem.pai), pode_escrever | pode_buscar)) return falha(EACCES);
  if (negado(nos_.at(alvo.pai), pode_escrever | pode_buscar)) return falha(EACCES);
  if (alvo.no == 0 && nos_.at(alvo.pai).nomes == 0) return falha(ENOENT);
  if (alvo.no != 0) {
    const no& substituido = nos_.at(alvo.no);
    const bool alvo_dir = substituido.tipo == tipo_arquivo::diretorio;
    if (e_dir && !alvo_dir) return falha(ENOTDIR);
    if (!e_dir && alvo_dir) return falha(EISDIR);
    if (alvo_dir && !substituido.entradas.empty()) return falha(ENOTEMPTY);
  }
  mudar(c);
  const std::uint64_t numero = origem.no;
  ++nos_.at(numero).nomes;  // kept alive while it is between names
  if (alvo.no != 0) desligar(alvo.pai, alvo.nome);
  desligar(origem.pai, origem.nome);
  --nos_.at(numero).nomes;
  ligar(alvo.pai, alvo.nome, numero);
  return 0;
}

int SistemaMemoria::remover(const char* caminho) {
  std::lock_guard guarda(mutex_);
  chamada c;
  c.t = chamada::tipo::remover;
  if (caminho != nullptr) c.caminho = caminho;
  if (const int e = perguntar(c)) return falha(e);
  const achado r = resolver(caminho, false, true, false);
  if (r.erro) return falha(r.erro);
  if (r.ponto) return falha(EISDIR);
  if (somente_leitura_) return falha(EROFS);
  if (r.no == 0) return falha(ENOENT);
  if (negado(nos_.at(r.pai), pode_escrever | pode_buscar)) return falha(EACCES);
  if (nos_.at(r.no).tipo == tipo_arquivo::diretorio) return falha(EISDIR);
  mudar(c);
  desligar(r.pai, r.nome);
  return 0;
}

int SistemaMemoria::travar(int fd, trava como) {
  std::lock_guard guarda(mutex_);
  if (const int e = perguntar(sobre_fd(chamada::tipo::travar, fd))) return falha(e);
  descricao* d = buscar(fd);
  if (d == nullptr) return falha(EBADF);
  if (como == trava::soltar || como == d->travada) {
    d->travada = como;
    return 0;
  }
  d->travada = trava::soltar;
  for (const auto& [outro, o] : descritores_) {
    if (outro == fd || o.no != d->no || o.travada == trava::soltar) continue;
    if (como == trava::exclusiva || o.travada == trava::exclusiva) return falha(EWOULDBLOCK);
  }
  d->travada = como;
  return 0;
}

int SistemaMemoria::ler_diretorio(int fd,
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
  std::vector<visto> vistos;
  for (const auto& [nome, numero] : dir.entradas) {
    vistos.push_back(
        {nome, tipo_desconhecido_ ? tipo_arquivo::desconhecido : nos_.at(numero).tipo, numero});
  }
  guarda.unlock();
  for (const visto& v : vistos) visitar(entrada_diretorio{v.nome, v.tipo, v.inode});
  return 0;
}

int SistemaMemoria::diretorio_atual(std::string& caminho) {
  std::lock_guard guarda(mutex_);
  const std::optional<std::string> texto = caminho_de(diretorio_atual_);
  if (!texto) return falha(ENOENT);  // removed while it was the working directory
  caminho = *texto;
  return 0;
}

int SistemaMemoria::mudar_diretorio(const char* caminho) {
  std::lock_guard guarda(mutex_);
  chamada c;
  c.t = chamada::tipo::mudar_diretorio;
  if (caminho != nullptr) c.caminho = caminho;
  if (const int e = perguntar(c)) return falha(e);
  const achado r = resolver(caminho, true, true);
  if (r.erro) return falha(r.erro);
  if (r.no == 0) return falha(ENOENT);
  const no& n = nos_.at(r.no);
  if (n.tipo != tipo_arquivo::diretorio) return falha(ENOTDIR);
  if (negado(n, pode_buscar)) return falha(EACCES);
  const std::uint64_t antigo = diretorio_atual_;
  diretorio_atual_ = r.no;
  ++nos_.at(r.no).abertos;
  --nos_.at(antigo).abertos;
  soltar(antigo);
  return 0;
}

std::uint64_t SistemaMemoria::memoria_fisica() {
  std::lock_guard guarda(mutex_);
  chamada c;
  c.t = chamada::tipo::memoria_fisica;
  if (perguntar(c) != 0) return 0;
  return memoria_fisica_;
}

std::size_t SistemaMemoria::descritores_livres() {
  std::lock_guard guarda(mutex_);
  chamada c;
  c.t = chamada::tipo::descritores_livres;
  if (perguntar(c) != 0) return 0;
  const std::size_t abertos = 3 + descritores_.size();
  return limite_descritores_ > abertos ? limite_descritores_ - abertos : 0;
}

// --- Crashes and copies.

std::size_t SistemaMemoria::mudancas() const {
  std::lock_guard guarda(mutex_);
  return mudancas_;
}

void SistemaMemoria::copiar_ajustes(SistemaMemoria& outro) const {
  outro.proximo_numero_ = proximo_numero_;
  outro.limite_bytes_ = limite_bytes_;
  outro.limite_inodes_ = limite_inodes_;
  outro.limite_descritores_ = limite_descritores_;
  outro.mascara_ = mascara_;
  outro.superusuario_ = superusuario_;
  outro.somente_leitura_ = somente_leitura_;
  outro.tipo_desconhecido_ = tipo_desconhecido_;
  outro.memoria_fisica_ = memoria_fisica_;
  outro.dispositivo_ = dispositivo_;
}

// Copies, below `dir` (already copied), what the synced entries reach, each
// inode as it is synced.
void SistemaMemoria::copiar_sincronizado(const SistemaMemoria& origem, std::uint64_t dir) {
  for (const auto& [nome, numero] : origem.nos_.at(dir).entradas_sincronizadas) {
    const no& antes = origem.nos_.at(numero);
    const bool ja_visto = nos_.count(numero) != 0;
    if (antes.tipo == tipo_arquivo::diretorio && ja_visto) continue;
    if (!ja_visto) {
      no n;
      n.tipo = antes.tipo;
      n.bits = n.bits_sincronizados = antes.bits_sincronizados;
      n.dados = n.dados_sincronizados = antes.dados_sincronizados;
      nos_.emplace(numero, std::move(n));
    }
    ligar(dir, nome, numero);
    if (antes.tipo == tipo_arquivo::diretorio) copiar_sincronizado(origem, numero);
  }
  no& d = nos_.at(dir);
  d.entradas_sincronizadas = d.entradas;
}

void SistemaMemoria::por_diretorio_atual(const std::optional<std::string>& caminho) {
  std::uint64_t numero = numero_raiz;
  if (caminho) {
    const achado r = resolver(caminho->c_str(), false, false);
    if (r.erro == 0 && r.no != 0 && nos_.at(r.no).tipo == tipo_arquivo::diretorio) {
      numero = r.no;
    }
  }
  --nos_.at(diretorio_atual_).abertos;
  diretorio_atual_ = numero;
  ++nos_.at(numero).abertos;
}

std::unique_ptr<SistemaMemoria> SistemaMemoria::apos_queda(queda q) const {
  std::lock_guard guarda(mutex_);
  auto novo = std::make_unique<SistemaMemoria>();
  copiar_ajustes(*novo);
  if (q == queda::processo) {
    novo->nos_ = nos_;
    for (auto& [numero, n] : novo->nos_) n.abertos = 0;
    novo->nos_.at(numero_raiz).abertos = 1;
    novo->recontar();
    std::vector<std::uint64_t> soltos;
    for (const auto& [numero, n] : novo->nos_) {
      if (n.nomes == 0 && n.abertos == 0) soltos.push_back(numero);
    }
    for (std::uint64_t numero : soltos) novo->liberar_se_solto(numero);
  } else {
    no& raiz = novo->nos_.at(numero_raiz);
    raiz.bits = raiz.bits_sincronizados = nos_.at(numero_raiz).bits_sincronizados;
    novo->copiar_sincronizado(*this, numero_raiz);
  }
  novo->por_diretorio_atual(caminho_de(diretorio_atual_));
  novo->recontar();
  return novo;
}

std::unique_ptr<SistemaMemoria> SistemaMemoria::copia() const {
  std::lock_guard guarda(mutex_);
  auto novo = std::make_unique<SistemaMemoria>();
  copiar_ajustes(*novo);
  novo->nos_ = nos_;
  novo->diretorio_atual_ = diretorio_atual_;
  novo->descritores_ = descritores_;
  novo->bytes_usados_ = bytes_usados_;
  novo->inodes_usados_ = inodes_usados_;
  return novo;
}

// --- Counters and settings.

contagem SistemaMemoria::contar(const std::string& caminho) const {
  std::lock_guard guarda(mutex_);
  const auto achou = contagens_.find(caminho);
  return achou == contagens_.end() ? contagem{} : achou->second;
}

std::size_t SistemaMemoria::total(chamada::tipo t) const {
  std::lock_guard guarda(mutex_);
  const auto achou = totais_.find(t);
  return achou == totais_.end() ? 0 : achou->second;
}

void SistemaMemoria::definir_limite_bytes(std::uint64_t limite) {
  std::lock_guard guarda(mutex_);
  limite_bytes_ = limite;
}

std::uint64_t SistemaMemoria::bytes_usados() const {
  std::lock_guard guarda(mutex_);
  return bytes_usados_;
}

void SistemaMemoria::definir_limite_inodes(std::uint64_t limite) {
  std::lock_guard guarda(mutex_);
  limite_inodes_ = limite;
}

std::uint64_t SistemaMemoria::inodes_usados() const {
  std::lock_guard guarda(mutex_);
  return inodes_usados_;
}

void SistemaMemoria::definir_limite_descritores(std::size_t limite) {
  std::lock_guard guarda(mutex_);
  limite_descritores_ = limite;
}

void SistemaMemoria::definir_mascara(unsigned mascara) {
  std::lock_guard guarda(mutex_);
  mascara_ = mascara & 0777;
}

void SistemaMemoria::definir_superusuario(bool sim) {
  std::lock_guard guarda(mutex_);
  superusuario_ = sim;
}

void SistemaMemoria::definir_somente_leitura(bool sim) {
  std::lock_guard guarda(mutex_);
  somente_leitura_ = sim;
}

void SistemaMemoria::definir_tipo_desconhecido_no_diretorio(bool sim) {
  std::lock_guard guarda(mutex_);
  tipo_desconhecido_ = sim;
}

void SistemaMemoria::definir_memoria_fisica(std::uint64_t bytes) {
  std::lock_guard guarda(mutex_);
  memoria_fisica_ = bytes;
}

void SistemaMemoria::definir_identidades(std::uint64_t dispositivo, std::uint64_t proximo_inode) {
  std::lock_guard guarda(mutex_);
  dispositivo_ = dispositivo;
  if (!nos_.empty()) proximo_inode = std::max(proximo_inode, nos_.rbegin()->first + 1);
  proximo_numero_ = std::max(proximo_numero_, proximo_inode);
}

// --- Helpers for tests.

SistemaMemoria::achado SistemaMemoria::resolver_auxiliar(const std::string& caminho,
                                                         bool seguir_ultimo,
                                                         const char* quem) const {
  achado r = resolver(caminho.c_str(), seguir_ultimo, false);
  if (r.erro) recusar(quem, caminho, r.erro);
  return r;
}

void SistemaMemoria::criar_auxiliar(const std::string& caminho, no novo, const char* quem) {
  const achado r = resolver_auxiliar(caminho, false, quem);
  if (r.ponto || r.no != 0) recusar(quem, caminho, EEXIST);
  if (nos_.at(r.pai).nomes == 0) recusar(quem, caminho, ENOENT);
  const std::uint64_t numero = novo_no(novo.tipo, novo.bits);
  no& n = nos_.at(numero);
  n.dados = n.dados_sincronizados = std::move(novo.dados);
  if (n.tipo == tipo_arquivo::regular) bytes_usados_ += n.dados.size();
  ligar(r.pai, r.nome, numero);
  sincronizar_entrada(r.pai, r.nome);
}

void SistemaMemoria::criar_arquivo(const std::string& caminho, const std::string& conteudo,
                                   unsigned bits) {
  std::lock_guard guarda(mutex_);
  const achado r = resolver_auxiliar(caminho, false, "criar_arquivo");
  if (r.no != 0) {
    no& n = nos_.at(r.no);
    if (n.tipo != tipo_arquivo::regular) recusar("criar_arquivo", caminho, EEXIST);
    bytes_usados_ = bytes_usados_ - n.dados.size() + conteudo.size();
    n.dados = n.dados_sincronizados = conteudo;
    n.bits = n.bits_sincronizados = bits & bits_validos;
    return;
  }
  no n;
  n.tipo = tipo_arquivo::regular;
  n.bits = bits;
  n.dados = conteudo;
  criar_auxiliar(caminho, std::move(n), "criar_arquivo");
}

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
  n.dados = alvo;
  criar_auxiliar(caminho, std::move(n), "criar_link");
}

void SistemaMemoria::criar_link_fisico(const std::string& novo, const std::string& existente) {
  std::lock_guard guarda(mutex_);
  const achado de = resolver_auxiliar(existente, false, "criar_link_fisico");
  if (de.no == 0) recusar("criar_link_fisico", existente, ENOENT);
  if (nos_.at(de.no).tipo == tipo_arquivo::diretorio)
    recusar("criar_link_fisico", existente, EPERM);
  const achado para = resolver_auxiliar(novo, false, "criar_link_fisico");
  if (para.ponto || para.no != 0) recusar("criar_link_fisico", novo, EEXIST);
  if (nos_.at(para.pai).nomes == 0) recusar("criar_link_fisico", novo, ENOENT);
  ligar(para.pai, para.nome, de.no);
  sincronizar_entrada(para.pai, para.nome);
}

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
  n.bits = n.bits_sincronizados = bits & bits_validos;
}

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
  const achado r = resolver(caminho.c_str(), false, false);
  return r.erro == 0 && r.no != 0;
}

std::map<std::string, no_visto> SistemaMemoria::ver(const std::string& diretorio) const {
  std::lock_guard guarda(mutex_);
  const achado r = resolver_auxiliar(diretorio, true, "ver");
  if (r.no == 0) recusar("ver", diretorio, ENOENT);
  if (nos_.at(r.no).tipo != tipo_arquivo::diretorio) recusar("ver", diretorio, ENOTDIR);
  std::map<std::string, no_visto> saida;
  std::vector<std::pair<std::string, std::uint64_t>> pendentes{{"", r.no}};
  while (!pendentes.empty()) {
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

void SistemaMemoria::sincronizar_tudo() {
  std::lock_guard guarda(mutex_);
  sincronizar_todos();
}

}  // namespace crediario
