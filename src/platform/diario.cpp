#include "platform/diario.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

#include "platform/posix_comum.hpp"

namespace crediario {

namespace {

constexpr std::string_view cabecalho = "crediario diario 1";

using posix::diretorio_de;
using posix::erro_de;
using posix::escrever_tudo;
using posix::sincronizar_diretorio;

constexpr std::array<std::uint32_t, 256> tabela_crc() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}

bool simples(unsigned char c) {
  return c > ' ' && c <= '~' && c != '%';
}

void codificar(std::string& destino, std::string_view nome) {
  if (nome.empty()) {
    destino += '-';
    return;
  }
  constexpr char hexa[] = "0123456789ABCDEF";
  for (char ch : nome) {
    const auto c = static_cast<unsigned char>(ch);
    if (simples(c) && !(nome.size() == 1 && c == '-')) {
      destino += ch;
    } else {
      destino += '%';
      destino += hexa[c >> 4];
      destino += hexa[c & 15];
    }
  }
}

int valor_hexa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool decodificar(std::string_view campo, std::string& nome) {
  nome.clear();
  if (campo == "-") return true;
  for (std::size_t i = 0; i < campo.size(); ++i) {
    if (campo[i] != '%') {
      nome += campo[i];
      continue;
    }
    if (i + 2 >= campo.size()) return false;
    const int alto = valor_hexa(campo[i + 1]);
    const int baixo = valor_hexa(campo[i + 2]);
    if (alto < 0 || baixo < 0) return false;
    nome += static_cast<char>(alto * 16 + baixo);
    i += 2;
  }
  return !nome.empty();
}

std::string hexa8(std::uint32_t v) {
  char texto[8];
  constexpr char hexa[] = "0123456789abcdef";
  for (int i = 7; i >= 0; --i) {
    texto[i] = hexa[v & 15];
    v >>= 4;
  }
  return std::string(texto, 8);
}

// Ends a line's text with its CRC and a line feed.
std::string com_crc(std::string texto) {
  const std::uint32_t crc = crc32(texto);
  texto += ' ';
  texto += hexa8(crc);
  texto += '\n';
  return texto;
}

// The text of a line whose CRC checks, without the CRC; false otherwise.
bool conferir(std::string_view linha, std::string_view& texto) {
  if (linha.size() < 10 || linha[linha.size() - 9] != ' ') return false;
  texto = linha.substr(0, linha.size() - 9);
  return hexa8(crc32(texto)) == linha.substr(linha.size() - 8);
}

std::vector<std::string_view> campos(std::string_view texto) {
  std::vector<std::string_view> v;
  std::size_t i = 0;
  while (i <= texto.size()) {
    std::size_t j = texto.find(' ', i);
    if (j == std::string_view::npos) j = texto.size();
    v.push_back(texto.substr(i, j - i));
    i = j + 1;
  }
  return v;
}

bool ler_numero(std::string_view campo, std::int64_t& n) {
  if (campo.empty()) return false;
  auto [fim, erro] = std::from_chars(campo.data(), campo.data() + campo.size(), n);
  return erro == std::errc() && fim == campo.data() + campo.size() && n >= 0;
}

bool tipo_conhecido(char c) {
  return c == 'S' || c == 'N' || c == 'F' || c == 'M' || c == 'T' || c == 'C';
}

// Whether `nome` exists (never followed through a link). Only ENOENT says
// it does not: any other failure is returned, so that nothing is taken for
// already done when it could not be looked at.
Status existe(Chamadas& c, const std::string& nome, bool& sim) {
  struct stat st {};
  sim = c.estado_link(nome.c_str(), &st) == 0;
  if (sim || errno == ENOENT) return Status::sucesso();
  return erro_de(Etapa::abrir, nome);
}

// Cuts a regular file (never followed through a link) back to `tamanho`;
// a file already that short, or missing, is left alone.
Status truncar_para(Chamadas& c, const std::string& nome, std::int64_t tamanho) {
  int fd = c.abrir(nome.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return errno == ENOENT ? Status::sucesso() : erro_de(Etapa::abrir, nome);
  struct stat st {};
  Status s = Status::sucesso();
  if (c.estado(fd, &st) != 0) {
    s = erro_de(Etapa::abrir, nome);
  } else if (S_ISREG(st.st_mode) && st.st_size > tamanho && c.truncar(fd, tamanho) != 0) {
    s = erro_de(Etapa::escrever, nome);
  }
  c.fechar(fd);
  return s;
}

// Removes a file the run made; anything else in its place (a directory
// someone put there) is not the run's and stays.
Status remover_se_existe(Chamadas& c, const std::string& nome) {
  struct stat st {};
  if (c.estado_link(nome.c_str(), &st) != 0) {
    return errno == ENOENT ? Status::sucesso() : erro_de(Etapa::remover, nome);
  }
  if (!S_ISREG(st.st_mode)) return Status::sucesso();
  if (c.remover(nome.c_str()) != 0 && errno != ENOENT) return erro_de(Etapa::remover, nome);
  return Status::sucesso();
}

}  // namespace

std::uint32_t crc32(std::string_view bytes) {
  static constexpr std::array<std::uint32_t, 256> tabela = tabela_crc();
  std::uint32_t c = 0xFFFFFFFFu;
  for (char b : bytes) c = tabela[(c ^ static_cast<unsigned char>(b)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::string linha_do_registro(const registro_diario& r) {
  std::string texto(1, static_cast<char>(r.t));
  texto += ' ';
  texto += std::to_string(r.tamanho);
  texto += ' ';
  codificar(texto, r.nome);
  texto += ' ';
  codificar(texto, r.outro);
  return com_crc(std::move(texto));
}

bool ler_diario(std::string_view bytes, leitura_diario& lido) {
  lido = leitura_diario{};
  // Lines are taken in batches, each ended by its E line. A batch with a
  // broken line is where a crash cut the journal short, provided that no
  // whole batch follows it: the writer never writes after a batch it could
  // not finish. A crash leaves the last batch cut short, or torn (a block
  // in its middle never written), never whole with a wrong count; and an E
  // line that counts exactly the records after a broken line ends a batch
  // written after the broken one had been made durable: both are damage.
  std::vector<registro_diario> lote;
  std::size_t falha_no_lote = 0;  // first broken line of the batch being read
  std::size_t desde_a_falha = 0;  // records read since the last broken line
  std::size_t corte = 0;          // first broken line of the journal
  bool cabecalho_lido = false;
  std::size_t linha = 0;
  std::size_t pos = 0;
  auto danificado = [&](std::size_t n) {
    lido = leitura_diario{};
    lido.linha_invalida = n;
    return false;
  };
  while (pos < bytes.size()) {
    ++linha;
    const std::size_t lf = bytes.find('\n', pos);
    std::string_view crua = bytes.substr(pos, lf == std::string_view::npos ? lf : lf - pos);
    pos = lf == std::string_view::npos ? bytes.size() : lf + 1;
    std::string_view texto;
    if (lf == std::string_view::npos || !conferir(crua, texto)) {
      if (falha_no_lote == 0) falha_no_lote = linha;
      desde_a_falha = 0;
      continue;
    }
    if (linha == 1) {
      if (texto != cabecalho) return danificado(1);
      cabecalho_lido = true;
      continue;
    }
    auto f = campos(texto);
    registro_diario r;
    if (f.size() != 4 || f[0].size() != 1 || !ler_numero(f[1], r.tamanho) ||
        !decodificar(f[2], r.nome) || !decodificar(f[3], r.outro)) {
      return danificado(linha);
    }
    if (f[0][0] != 'E') {
      if (!tipo_conhecido(f[0][0])) return danificado(linha);
      r.t = static_cast<registro_diario::tipo>(f[0][0]);
      lote.push_back(std::move(r));
      ++desde_a_falha;
      continue;
    }
    const bool contado = static_cast<std::int64_t>(lote.size()) == r.tamanho;
    if (falha_no_lote == 0 && !contado) return danificado(linha);
    if (falha_no_lote != 0 && static_cast<std::int64_t>(desde_a_falha) == r.tamanho) {
      return danificado(falha_no_lote);
    }
    const bool inteiro = falha_no_lote == 0 && cabecalho_lido;
    if (!inteiro) {
      if (corte == 0) corte = falha_no_lote != 0 ? falha_no_lote : linha;
    } else if (corte != 0) {
      return danificado(corte);
    } else {
      for (registro_diario& x : lote) {
        if (lido.confirmado) return danificado(linha);  // nothing follows the commit
        if (x.t == registro_diario::tipo::confirmacao) {
          lido.confirmado = true;
        } else {
          lido.registros.push_back(std::move(x));
        }
      }
    }
    lote.clear();
    falha_no_lote = 0;
    desde_a_falha = 0;
  }
  return true;
}

Diario::~Diario() {
  if (fd_ >= 0) c_.fechar(fd_);
}

Status Diario::criar() {
  fd_ =
      c_.abrir(nome_diario, O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) return erro_de(Etapa::abrir);
  const std::string texto = com_crc(std::string(cabecalho));
  if (Status s = escrever_tudo(c_, fd_, texto); !s.ok()) return s;
  if (c_.sincronizar_dados(fd_) != 0) return erro_de(Etapa::sincronizar);
  tamanho_ = static_cast<off_t>(texto.size());
  return sincronizar_diretorio(c_);
}

void Diario::anotar(const registro_diario& r) {
  lote_ += linha_do_registro(r);
  ++registros_no_lote_;
}

Status Diario::gravar() {
  if (registros_no_lote_ == 0) return Status::sucesso();
  if (quebrado_) {
    lote_.clear();
    registros_no_lote_ = 0;
    return Status::falha(Etapa::escrever, EIO);
  }
  registro_diario fim{static_cast<registro_diario::tipo>('E'),
                      static_cast<std::int64_t>(registros_no_lote_),
                      {},
                      {}};
  lote_ += linha_do_registro(fim);
  const std::size_t texto_do_lote = lote_.size();
  Status s = escrever_tudo(c_, fd_, lote_);
  if (s.ok() && c_.sincronizar_dados(fd_) != 0) s = erro_de(Etapa::sincronizar);
  lote_.clear();
  registros_no_lote_ = 0;
  if (s.ok()) {
    tamanho_ += static_cast<off_t>(texto_do_lote);
    return s;
  }
  // None of the batch's changes will be made. Its lines are cut off again,
  // so that the next batch follows a whole one; a journal that cannot be cut
  // back takes no more batches (a broken line followed by whole batches
  // would read as damage).
  if (c_.truncar(fd_, tamanho_) != 0) quebrado_ = true;
  return s;
}

Status Diario::remover() {
  if (fd_ >= 0) {
    c_.fechar(fd_);
    fd_ = -1;
  }
  if (c_.remover(nome_diario) != 0 && errno != ENOENT) return erro_de(Etapa::remover, nome_diario);
  return sincronizar_diretorio(c_);
}

Status desfazer_registros(Chamadas& c, const std::vector<registro_diario>& registros) {
  Status primeira = Status::sucesso();
  auto guardar = [&](const Status& s) {
    if (primeira.ok() && !s.ok()) primeira = s;
  };
  for (auto it = registros.rbegin(); it != registros.rend(); ++it) {
    const registro_diario& r = *it;
    switch (r.t) {
      case registro_diario::tipo::saida:
      case registro_diario::tipo::fatura:
        guardar(truncar_para(c, r.nome, r.tamanho));
        break;
      case registro_diario::tipo::criado:
      case registro_diario::tipo::temporario:
        guardar(remover_se_existe(c, r.nome));
        break;
      case registro_diario::tipo::afastado:
        // The aside still there means the file that took its place (if the
        // move happened) is the run's: the old one goes back over it.
        {
          bool ha = false;
          if (Status s = existe(c, r.outro, ha); !s.ok()) {
            guardar(s);
          } else if (ha && c.renomear(r.outro.c_str(), r.nome.c_str()) != 0) {
            guardar(erro_de(Etapa::renomear, r.nome));
          }
        }
        break;
      case registro_diario::tipo::confirmacao:
        break;
    }
  }
  // The truncations and renames must be on disk before the journal goes.
  int dfd = c.abrir(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dfd < 0) {
    guardar(erro_de(Etapa::sincronizar, "."));
  } else {
    if (c.sincronizar_sistema(dfd) != 0) guardar(erro_de(Etapa::sincronizar, "."));
    c.fechar(dfd);
  }
  return primeira;
}

Status refazer_registros(Chamadas& c, const std::vector<registro_diario>& registros) {
  Status primeira = Status::sucesso();
  auto guardar = [&](const Status& s) {
    if (primeira.ok() && !s.ok()) primeira = s;
  };
  std::vector<std::string> diretorios;  // of the targets renamed, "." aside
  for (const registro_diario& r : registros) {
    bool ha = false;
    if (r.t == registro_diario::tipo::temporario) {
      if (Status s = existe(c, r.nome, ha); !s.ok()) guardar(s);
    }
    if (ha) {
      if (c.renomear(r.nome.c_str(), r.outro.c_str()) != 0) {
        guardar(erro_de(Etapa::renomear, r.outro));
      } else if (const std::string d = diretorio_de(r.outro); d != ".") {
        diretorios.push_back(d);
      }
    } else if (r.t == registro_diario::tipo::afastado) {
      guardar(remover_se_existe(c, r.outro));
    }
  }
  // Every rename durable, as the commit makes them, before the journal goes.
  for (const std::string& d : diretorios) guardar(sincronizar_diretorio(c, d));
  guardar(sincronizar_diretorio(c));
  return primeira;
}

}  // namespace crediario
