#include "armazem/diario.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <set>

#include "armazem/digesto.hpp"

namespace crediario {

namespace {

constexpr std::string_view cabecalho_v1 = "crediario diario 1";
constexpr std::string_view cabecalho_v2 = "crediario diario 2";
constexpr std::string_view cabecalho_v3 = "crediario diario 3";
constexpr char fim_de_lote = 'E';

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

template <typename T>
bool ler_numero(std::string_view campo, T& n) {
  if (campo.empty()) return false;
  auto [fim, erro] = std::from_chars(campo.data(), campo.data() + campo.size(), n);
  return erro == std::errc() && fim == campo.data() + campo.size() && n >= 0;
}

bool tipo_conhecido(char c) {
  return c == 'A' || c == 'S' || c == 'P' || c == 'N' || c == 'F' || c == 'M' || c == 'T' ||
         c == 'D' || c == 'C';
}

bool hexa_minusculo(std::string_view t) {
  if (t.size() != 8) return false;
  for (char c : t) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Why a record names what the run never makes, or nothing when it names its
// own files (see nomes.hpp).
const char* fora_do_lugar(const registro_diario& r, int versao) {
  using tipo = registro_diario::tipo;
  identidade id;
  std::uint64_t digesto = 0;
  conteudo_escrito conteudo;
  // A file's identity: its digest from version 3 on, "<dev>:<ino>" before.
  auto identidade_legivel = [&](bool pode_faltar) {
    if (pode_faltar && r.outro.empty()) return true;
    return versao >= 3 ? ler_hexa16(r.outro, digesto) : ler_identidade(r.outro, id);
  };
  switch (r.t) {
    case tipo::antes:
    case tipo::depois:
      if (!nome_de_mestre(r.nome)) return "nomeia um arquivo que nao e um arquivo mestre";
      if (!identidade_legivel(false)) return "identidade de arquivo ilegivel";
      return nullptr;
    case tipo::saida:
      if (!nome_do_log(r.nome)) return "nomeia outro arquivo que nao o de saida";
      if (versao >= 3 ? !r.outro.empty() : !identidade_legivel(true)) {
        return "identidade de arquivo ilegivel";
      }
      return nullptr;
    case tipo::primeiros:
      if (versao < 3) return "tipo de registro desconhecido";
      if (!nome_do_log(r.nome)) return "nomeia outro arquivo que nao o de saida";
      if (!ler_conteudo(r.outro, conteudo)) return "conteudo escrito ilegivel";
      return nullptr;
    case tipo::criado:
      if ((!nome_do_log(r.nome) && !nome_de_fatura(r.nome)) || !r.outro.empty()) {
        return "nomeia um arquivo que a execucao nao cria";
      }
      return nullptr;
    case tipo::fatura:
      if (!nome_de_fatura(r.nome)) return "nomeia um arquivo que nao e de fatura";
      if (versao >= 3 ? !ler_conteudo(r.outro, conteudo) : !identidade_legivel(true)) {
        return versao >= 3 ? "conteudo escrito ilegivel" : "identidade de arquivo ilegivel";
      }
      return nullptr;
    case tipo::afastado:
      if (!nome_de_fatura(r.nome) || r.outro != afastado_de(r.nome)) {
        return "nomeia um arquivo que nao e de fatura, ou outro lugar para guarda-lo";
      }
      return nullptr;
    case tipo::temporario:
      if (!nome_de_mestre(r.outro) || r.nome != temporario_de(r.outro)) {
        return "nomeia um temporario que nao e o de um arquivo mestre";
      }
      return nullptr;
    case tipo::confirmacao:
      if (!r.nome.empty()) return "confirmacao com um nome";
      if (versao >= 2 ? !hexa_minusculo(r.outro) : !r.outro.empty()) {
        return "confirmacao sem a verificacao do diario";
      }
      return nullptr;
  }
  return "tipo de registro desconhecido";
}

// Whether `nome` exists (never followed through a link). Only ENOENT says
// it does not: any other failure is returned, so that nothing is taken for
// already done when it could not be looked at.
Status existe(Chamadas& c, const std::string& nome, bool& sim, info_arquivo* info = nullptr) {
  info_arquivo i;
  const Feito visto = c.estado_link(nome.c_str(), i);
  sim = visto.ok();
  if (info != nullptr) *info = i;
  if (sim || visto.nao_existe()) return Status::sucesso();
  return visto.falha(Etapa::abrir, nome);
}

// Removes a file the run made; anything else in its place (a directory
// someone put there) is not the run's and stays.
Status remover_se_existe(Chamadas& c, const std::string& nome, bool& removido) {
  removido = false;
  info_arquivo info;
  if (const Feito e = c.estado_link(nome.c_str(), info); !e.ok()) {
    return e.nao_existe() ? Status::sucesso() : e.falha(Etapa::remover, nome);
  }
  if (info.tipo != tipo_arquivo::regular) return Status::sucesso();
  if (const Feito r = c.remover(nome.c_str()); !r.ok()) {
    return r.nao_existe() ? Status::sucesso() : r.falha(Etapa::remover, nome);
  }
  removido = true;
  return Status::sucesso();
}

// The temporary of a master's save, where the save puts it: beside the file
// the master leads to. `achado` is false when the master leads nowhere (a
// link left dangling since): then there is no temporary to find.
Status temporario_do_mestre(Chamadas& c, const std::string& mestre, std::string& temporario,
                            std::string& alvo, bool& achado) {
  bool existe_alvo = false;
  info_arquivo info;
  Status s = resolver_alvo(c, mestre, alvo, existe_alvo, info);
  achado = s.ok();
  if (!s.ok()) return s.erro == erros::nao_existe ? Status::sucesso() : s;
  temporario = temporario_de(alvo);
  return Status::sucesso();
}

}  // namespace

std::uint32_t crc32(std::string_view bytes, std::uint32_t crc) {
  static constexpr std::array<std::uint32_t, 256> tabela = tabela_crc();
  std::uint32_t c = crc ^ 0xFFFFFFFFu;
  for (char b : bytes) c = tabela[(c ^ static_cast<unsigned char>(b)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

conteudo_escrito descrever_escrita(std::int64_t inicio, std::string_view bytes,
                                   std::size_t maximo_de_marcas) {
  conteudo_escrito c;
  c.bytes = static_cast<std::int64_t>(bytes.size());
  digesto d;
  std::size_t feito = 0;
  std::int64_t fronteira = (inicio / conteudo_escrito::pagina + 1) * conteudo_escrito::pagina;
  while (c.marcas.size() < maximo_de_marcas && fronteira < inicio + c.bytes) {
    const auto ate = static_cast<std::size_t>(fronteira - inicio);
    d.anexar(bytes.substr(feito, ate - feito));
    feito = ate;
    c.marcas.push_back(d.valor());
    fronteira += conteudo_escrito::pagina;
  }
  d.anexar(bytes.substr(feito));
  c.digesto = d.valor();
  return c;
}

std::string texto_do_conteudo(const conteudo_escrito& c) {
  std::string texto = std::to_string(c.bytes);
  texto += ':';
  texto += hexa16(c.digesto);
  for (std::uint64_t m : c.marcas) {
    texto += ':';
    texto += hexa16(m);
  }
  return texto;
}

bool ler_conteudo(std::string_view texto, conteudo_escrito& c) {
  c = conteudo_escrito{};
  std::size_t i = texto.find(':');
  if (i == std::string_view::npos || !ler_numero(texto.substr(0, i), c.bytes) || c.bytes <= 0) {
    return false;
  }
  bool primeiro = true;
  while (i != std::string_view::npos) {
    const std::size_t j = texto.find(':', i + 1);
    const std::string_view campo =
        texto.substr(i + 1, j == std::string_view::npos ? std::string_view::npos : j - i - 1);
    std::uint64_t v = 0;
    if (!ler_hexa16(campo, v)) return false;
    if (primeiro) {
      c.digesto = v;
      primeiro = false;
    } else {
      c.marcas.push_back(v);
    }
    i = j;
  }
  // No more boundaries than the bytes cross.
  return !primeiro && static_cast<std::int64_t>(c.marcas.size()) * conteudo_escrito::pagina <=
                          c.bytes + conteudo_escrito::pagina - 1;
}

std::string texto_da_identidade(const identidade& id) {
  return std::to_string(id.dispositivo) + ":" + std::to_string(id.inode);
}

bool ler_identidade(std::string_view texto, identidade& id) {
  const std::size_t dois_pontos = texto.find(':');
  if (dois_pontos == std::string_view::npos) return false;
  return ler_numero(texto.substr(0, dois_pontos), id.dispositivo) &&
         ler_numero(texto.substr(dois_pontos + 1), id.inode);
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
  std::size_t falha_no_lote = 0;   // first broken line of the batch being read
  std::size_t desde_a_falha = 0;   // records read since the last broken line
  std::size_t corte = 0;           // first broken line of the journal
  std::size_t inicio_do_lote = 0;  // the byte where the batch being read begins
  std::size_t lotes_inteiros = 0;
  int versao = 0;
  std::size_t linha = 0;
  std::size_t pos = 0;
  auto danificado = [&](std::size_t n, std::string motivo) {
    lido = leitura_diario{};
    lido.linha_invalida = n;
    lido.motivo = std::move(motivo);
    return false;
  };
  while (pos < bytes.size()) {
    ++linha;
    const std::size_t inicio_da_linha = pos;
    const std::size_t lf = bytes.find('\n', pos);
    std::string_view crua = bytes.substr(pos, lf == std::string_view::npos ? lf : lf - pos);
    pos = lf == std::string_view::npos ? bytes.size() : lf + 1;
    if (lote.empty() && falha_no_lote == 0) inicio_do_lote = inicio_da_linha;
    std::string_view texto;
    if (lf == std::string_view::npos || !conferir(crua, texto)) {
      if (falha_no_lote == 0) falha_no_lote = linha;
      desde_a_falha = 0;
      continue;
    }
    if (linha == 1) {
      if (texto == cabecalho_v1) {
        versao = 1;
      } else if (texto == cabecalho_v2) {
        versao = 2;
      } else if (texto == cabecalho_v3) {
        versao = 3;
      } else {
        return danificado(1, "cabecalho desconhecido");
      }
      continue;
    }
    auto f = campos(texto);
    registro_diario r;
    if (f.size() != 4 || f[0].size() != 1 || !ler_numero(f[1], r.tamanho) ||
        !decodificar(f[2], r.nome) || !decodificar(f[3], r.outro)) {
      return danificado(linha, "registro fora do formato");
    }
    if (f[0][0] != fim_de_lote) {
      if (!tipo_conhecido(f[0][0])) return danificado(linha, "tipo de registro desconhecido");
      r.t = static_cast<registro_diario::tipo>(f[0][0]);
      if (versao != 0) {
        if (const char* motivo = fora_do_lugar(r, versao)) return danificado(linha, motivo);
      }
      lote.push_back(std::move(r));
      ++desde_a_falha;
      continue;
    }
    const bool contado = static_cast<std::int64_t>(lote.size()) == r.tamanho;
    if (falha_no_lote == 0 && !contado) return danificado(linha, "lote que nao conta certo");
    if (falha_no_lote != 0 && static_cast<std::int64_t>(desde_a_falha) == r.tamanho) {
      return danificado(falha_no_lote, "linha danificada antes de um lote inteiro");
    }
    const bool inteiro = falha_no_lote == 0 && versao != 0;
    if (!inteiro) {
      if (corte == 0) corte = falha_no_lote != 0 ? falha_no_lote : linha;
    } else if (corte != 0) {
      return danificado(corte, "linha danificada antes de um lote inteiro");
    } else {
      const bool primeiro = lotes_inteiros++ == 0;
      for (registro_diario& x : lote) {
        if (lido.confirmado) return danificado(linha, "registro depois da confirmacao");
        using tipo = registro_diario::tipo;
        // The masters as read come first, in the batch that opens the
        // journal, and nowhere else.
        if (versao >= 2 && x.t == tipo::antes && !primeiro) {
          return danificado(linha, "arquivo mestre fora do primeiro lote");
        }
        if (x.t != tipo::confirmacao) {
          lido.registros.push_back(std::move(x));
          continue;
        }
        if (versao >= 2) {
          // The commit covers every byte before its batch.
          std::uint32_t crc = 0;
          if (static_cast<std::size_t>(x.tamanho) != inicio_do_lote ||
              hexa8(crc32(bytes.substr(0, inicio_do_lote), crc)) != x.outro) {
            return danificado(linha, "confirmacao que nao confere com o diario");
          }
        }
        lido.confirmado = true;
      }
    }
    lote.clear();
    falha_no_lote = 0;
    desde_a_falha = 0;
  }
  lido.versao = versao;
  lido.cortado = corte != 0 || falha_no_lote != 0 || !lote.empty() || versao == 0;
  return true;
}

Diario::~Diario() {
  if (fd_ >= 0) (void)c_.fechar(fd_);
}

Status Diario::criar(const std::vector<registro_diario>& primeiro_lote) {
  const Aberto aberto = c_.abrir(
      nome_diario,
      abrir::escrita | abrir::anexar | abrir::criar | abrir::exclusivo | abrir::sem_link, 0600);
  fd_ = aberto.valor;
  if (!aberto.ok()) return aberto.falha(Etapa::abrir, nome_diario);
  std::string texto = com_crc(std::string(cabecalho_v3));
  for (const registro_diario& r : primeiro_lote) texto += linha_do_registro(r);
  if (!primeiro_lote.empty()) {
    texto += linha_do_registro({static_cast<registro_diario::tipo>(fim_de_lote),
                                static_cast<std::int64_t>(primeiro_lote.size()),
                                {},
                                {}});
  }
  // Its entry is made durable now; its bytes with the next batch's sync,
  // which comes before any change of the run (a journal whose first batch
  // a crash lost reads as one cut short, and nothing had changed).
  if (Status s = escrever_tudo(c_, fd_, texto); !s.ok()) return std::move(s).sobre(nome_diario);
  tamanho_ = static_cast<std::int64_t>(texto.size());
  crc_ = crc32(texto);
  crc_do_lote_ = crc_;
  return sincronizar_diretorio(c_);
}

// A batch of many records (one per statement file) is written in pieces as
// it grows, and made durable once, whole, in gravar(): nothing of it counts
// before its end line and the sync.
void Diario::anotar(const registro_diario& r) {
  lote_ += linha_do_registro(r);
  ++registros_no_lote_;
  if (lote_.size() >= pedaco_do_lote && estado_do_lote_.ok() && fd_ >= 0 && !quebrado_) {
    estado_do_lote_ = escrever_tudo(c_, fd_, lote_);
    crc_do_lote_ = crc32(lote_, crc_do_lote_);
    escrito_do_lote_ += static_cast<std::int64_t>(lote_.size());
    lote_.clear();
  }
}

Status Diario::gravar() {
  if (registros_no_lote_ == 0) return Status::sucesso();
  auto recomecar = [&] {
    lote_.clear();
    registros_no_lote_ = 0;
    escrito_do_lote_ = 0;
    crc_do_lote_ = crc_;
    estado_do_lote_ = Status::sucesso();
  };
  if (quebrado_ || fd_ < 0) {
    recomecar();
    return Status::falha(Etapa::escrever, erros::entrada_saida, nome_);
  }
  lote_ += linha_do_registro({static_cast<registro_diario::tipo>(fim_de_lote),
                              static_cast<std::int64_t>(registros_no_lote_),
                              {},
                              {}});
  Status s = estado_do_lote_;
  if (s.ok()) s = escrever_tudo(c_, fd_, lote_);
  if (s.ok()) {
    if (const Feito f = c_.sincronizar_dados(fd_); !f.ok()) s = f.falha(Etapa::sincronizar);
  }
  if (s.ok()) {
    tamanho_ += escrito_do_lote_ + static_cast<std::int64_t>(lote_.size());
    crc_ = crc32(lote_, crc_do_lote_);
  }
  recomecar();
  if (s.ok()) return s;
  // None of the batch's changes will be made. Its lines are cut off again,
  // so that the next batch follows a whole one; a journal that cannot be cut
  // back takes no more batches (a broken line followed by whole batches
  // would read as damage).
  if (!c_.truncar(fd_, tamanho_).ok()) quebrado_ = true;
  return std::move(s).sobre(nome_);
}

Status Diario::confirmar(bool& confirmado) {
  confirmado = false;
  // The records pending (the saves' new files) go in the commit's batch.
  anotar({registro_diario::tipo::confirmacao, tamanho_, {}, hexa8(crc_)});
  if (Status s = gravar(); !s.ok()) return s;
  // The commit: from the rename on, the journal can only be finished.
  if (const Feito r = c_.renomear(nome_diario, nome_diario_confirmado); !r.ok()) {
    return r.falha(Etapa::renomear, nome_diario_confirmado);
  }
  nome_ = nome_diario_confirmado;
  confirmado = true;
  return sincronizar_diretorio(c_);
}

Status Diario::remover() {
  if (fd_ >= 0) {
    (void)c_.fechar(fd_);
    fd_ = -1;
  }
  if (const Feito r = c_.remover(nome_); !r.ok() && !r.nao_existe()) {
    return r.falha(Etapa::remover, nome_);
  }
  return sincronizar_diretorio(c_);
}

namespace {

// A name as the undo sees it, before and as its planned steps change it.
struct visto {
  bool existe = false;
  bool regular = false;
  std::int64_t tamanho = 0;
  identidade id;
  std::uint64_t links = 0;
  std::string onde;  // where its bytes are now, when not at the name (an aside to come back)
};

Status olhar_nome(Chamadas& c, const std::string& nome, visto& v) {
  v = visto{};
  info_arquivo info;
  if (const Feito e = c.estado_link(nome.c_str(), info); !e.ok()) {
    return e.nao_existe() ? Status::sucesso() : e.falha(Etapa::abrir, nome);
  }
  v.existe = true;
  v.regular = info.tipo == tipo_arquivo::regular;
  v.tamanho = info.tamanho;
  v.id = identidade_de(info);
  v.links = info.links;
  return Status::sucesso();
}

// The digest of the bytes [inicio, fim) of the regular file `nome`, which
// must still be the file `id` names (never followed through a link).
Status digesto_do_trecho(Chamadas& c, const std::string& nome, const identidade& id,
                         std::int64_t inicio, std::int64_t fim, std::uint64_t& valor) {
  const Aberto aberto = c.abrir(nome.c_str(), abrir::leitura | abrir::sem_link);
  if (!aberto.ok()) return aberto.falha(Etapa::abrir, nome);
  const int fd = aberto.valor;
  info_arquivo info;
  Status s = Status::sucesso();
  if (const Feito e = c.estado(fd, info); !e.ok()) {
    s = e.falha(Etapa::abrir, nome);
  } else if (info.tipo != tipo_arquivo::regular || identidade_de(info) != id) {
    // Replaced while it was being looked at.
    s = Status::falha(Etapa::ler, erros::mudou, nome);
  }
  digesto d;
  // At most 1 MiB at a time, and no more than the part asks for: an undo
  // looks at one such part of every statement file a run wrote.
  std::string pedaco(
      static_cast<std::size_t>(std::clamp<std::int64_t>(fim - inicio, 0, std::int64_t{1} << 20)),
      '\0');
  for (std::int64_t pos = inicio; s.ok() && pos < fim;) {
    const auto quer = static_cast<std::size_t>(
        std::min<std::int64_t>(fim - pos, static_cast<std::int64_t>(pedaco.size())));
    const Movidos n = c.ler_em(fd, pedaco.data(), quer, pos);
    if (n.interrompida()) continue;
    if (!n.ok()) {
      s = n.falha(Etapa::ler, nome);
    } else if (n.valor == 0) {
      s = Status::falha(Etapa::ler, erros::mudou, nome);  // shorter than it was seen
    } else {
      d.anexar(std::string_view(pedaco.data(), static_cast<std::size_t>(n.valor)));
      pos += n.valor;
    }
  }
  (void)c.fechar(fd);  // read-only: nothing can be lost at close
  valor = d.valor();
  return s;
}

std::string em_bytes(std::int64_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

// Whether the master `nome` (its link followed as the save follows it) holds
// `tamanho` bytes whose digest is `texto`; what it holds otherwise.
Status conferir_mestre(Chamadas& c, const std::string& nome, std::int64_t tamanho,
                       const std::string& texto, bool& confere, std::string& encontrado) {
  confere = false;
  std::string alvo;
  bool ha = false;
  info_arquivo info;
  Status s = resolver_alvo(c, nome, alvo, ha, info);
  if (!s.ok() && s.erro != erros::nao_existe) return s;
  if (!s.ok() || !ha) {
    encontrado = "nenhum arquivo";
    return Status::sucesso();
  }
  if (info.tipo != tipo_arquivo::regular) {
    encontrado = "algo que nao e um arquivo comum";
    return Status::sucesso();
  }
  if (info.tamanho != tamanho) {
    encontrado = em_bytes(info.tamanho);
    return Status::sucesso();
  }
  std::uint64_t valor = 0;
  if (Status d = digesto_do_trecho(c, alvo, identidade_de(info), 0, tamanho, valor); !d.ok()) {
    return d;
  }
  confere = hexa16(valor) == texto;
  encontrado = em_bytes(info.tamanho) + ", digesto " + hexa16(valor);
  return Status::sucesso();
}

// The ways out, for a person: each puts back a state the journal knows.
std::string saida_antes(const std::string& nome) {
  return "ponha em " + nome +
         " o arquivo de antes da execucao (da copia de seguranca tirada antes dela) e comece de "
         "novo: a execucao interrompida e desfeita";
}
std::string saida_afastado(const std::string& nome, const std::string& afastado) {
  return "guarde em outro lugar o arquivo que esta em " + nome + " e comece de novo: " + afastado +
         " volta para " + nome + " e a execucao interrompida e desfeita";
}
std::string saida_confirmada() {
  return std::string(
             "a execucao interrompida foi confirmada, mas o que ela gravou nao esta mais "
             "ali: restaure o diretorio inteiro da copia de seguranca de antes dela, "
             "remova ") +
         nome_diario_confirmado + " e rode o roteiro de novo";
}

std::string esperado_do_mestre(const registro_diario& r) {
  return em_bytes(r.tamanho) + ", digesto " + r.outro;
}

// A journal of version 2 knows the masters by device and inode.
Status conferir_mestres_v2(Chamadas& c, const std::vector<registro_diario>& registros,
                           contradicao& contra) {
  for (const registro_diario& r : registros) {
    if (r.t != registro_diario::tipo::antes) continue;
    identidade lida;
    (void)ler_identidade(r.outro, lida);  // checked when the journal was read
    std::string alvo;
    bool ha = false;
    info_arquivo info;
    Status s = resolver_alvo(c, r.nome, alvo, ha, info);
    if (!s.ok() && s.erro != erros::nao_existe) return s;
    if (!s.ok() || !ha || identidade_de(info) != lida) {
      contra = {r.nome, "o arquivo " + r.outro + " (dispositivo:inode)",
                !s.ok() || !ha ? "nenhum arquivo" : texto_da_identidade(identidade_de(info)),
                saida_antes(r.nome)};
      return Status::sucesso();
    }
  }
  return Status::sucesso();
}

// Whether a regular file, seen as `v` (longer than the record's start),
// holds past the start what the F or P record `r` says the run wrote there:
// all of it (`tudo`: nothing after), or cut short at one of its page
// boundaries. `ate` is where the comparison ended (-1: no length the run's
// write can leave), `valor` the digest found there.
struct exame {
  bool confere = false;
  std::int64_t ate = -1;
  std::uint64_t valor = 0;
};
Status examinar_escrita(Chamadas& c, const registro_diario& r, const visto& v, bool tudo,
                        exame& e) {
  e = exame{};
  conteudo_escrito escrito;
  (void)ler_conteudo(r.outro, escrito);  // checked when the journal was read
  const std::int64_t inicio = r.tamanho;
  const std::int64_t fim = inicio + escrito.bytes;
  const std::int64_t tem = v.tamanho;
  std::uint64_t esperado = 0;
  if (tem == fim || (tem > fim && !tudo)) {
    e.ate = fim;
    esperado = escrito.digesto;
  } else if (tem < fim) {
    const std::int64_t primeira =
        (inicio / conteudo_escrito::pagina + 1) * conteudo_escrito::pagina;
    if (tem >= primeira && (tem - primeira) % conteudo_escrito::pagina == 0) {
      const auto k = static_cast<std::size_t>((tem - primeira) / conteudo_escrito::pagina);
      if (k < escrito.marcas.size()) {
        e.ate = tem;
        esperado = escrito.marcas[k];
      }
    }
  }
  if (e.ate < 0) return Status::sucesso();
  if (Status s =
          digesto_do_trecho(c, v.onde.empty() ? r.nome : v.onde, v.id, inicio, e.ate, e.valor);
      !s.ok()) {
    return s;
  }
  e.confere = e.valor == esperado;
  return Status::sucesso();
}

Status planejar_v2(Chamadas& c, const std::vector<registro_diario>& registros,
                   std::vector<passo_desfazer>& passos) {
  using tipo = registro_diario::tipo;
  for (auto it = registros.rbegin(); it != registros.rend(); ++it) {
    const registro_diario& r = *it;
    visto v;
    switch (r.t) {
      case tipo::saida:
      case tipo::fatura: {
        if (Status s = olhar_nome(c, r.nome, v); !s.ok()) return s;
        identidade esperada;
        const bool com_identidade = ler_identidade(r.outro, esperada);
        if (v.regular && v.tamanho > r.tamanho && (!com_identidade || v.id == esperada)) {
          passos.push_back({passo_desfazer::tipo::cortar, r.nome, {}, r.tamanho, v.id});
        }
        break;
      }
      case tipo::criado:
        if (Status s = olhar_nome(c, r.nome, v); !s.ok()) return s;
        if (v.regular) passos.push_back({passo_desfazer::tipo::remover, r.nome, {}, -1, v.id});
        break;
      case tipo::afastado:
        if (Status s = olhar_nome(c, r.outro, v); !s.ok()) return s;
        if (v.existe) {
          passos.push_back({passo_desfazer::tipo::devolver, r.nome, r.outro, 0, v.id, true});
        }
        break;
      case tipo::temporario:
        passos.push_back({passo_desfazer::tipo::remover_temporario, r.outro, {}, 0, {}});
        break;
      default:
        break;
    }
  }
  return Status::sucesso();
}

}  // namespace

Status planejar_desfazer(Chamadas& c, int versao, const std::vector<registro_diario>& registros,
                         std::vector<passo_desfazer>& passos, contradicao& contra) {
  passos.clear();
  contra = contradicao{};
  using tipo = registro_diario::tipo;
  if (versao < 3) {
    if (Status s = conferir_mestres_v2(c, registros, contra); !s.ok() || !contra.arquivo.empty()) {
      return s;
    }
    return planejar_v2(c, registros, passos);
  }
  // Every master must still hold the bytes the run read: one that does not
  // was renamed over by a commit, or changed by a person since the crash.
  for (const registro_diario& r : registros) {
    if (r.t != tipo::antes) continue;
    bool confere = false;
    std::string encontrado;
    if (Status s = conferir_mestre(c, r.nome, r.tamanho, r.outro, confere, encontrado); !s.ok()) {
      return s;
    }
    if (!confere) {
      contra = {r.nome, esperado_do_mestre(r), encontrado, saida_antes(r.nome)};
      return Status::sucesso();
    }
  }
  // Each name as the steps decided so far leave it (a cut makes it shorter,
  // a removal or a move takes it away): the bytes below a name's length
  // never change, so they are read from the file as it is.
  std::map<std::string, visto> vistos;
  auto ver = [&](const std::string& nome, visto*& v) {
    auto [it, novo] = vistos.try_emplace(nome);
    v = &it->second;
    return novo ? olhar_nome(c, nome, *v) : Status::sucesso();
  };
  // A statement file moved aside: where the aside is not there, the move
  // never happened (or was undone already, the new file removed first), and
  // the records of the new file that follow it describe nothing on disk.
  std::map<std::string, std::size_t> movidos_sem_afastado;  // the name: its M record's index
  for (std::size_t k = 0; k < registros.size(); ++k) {
    const registro_diario& r = registros[k];
    if (r.t != tipo::afastado || movidos_sem_afastado.count(r.nome) != 0) continue;
    visto* aside = nullptr;
    if (Status s = ver(r.outro, aside); !s.ok()) return s;
    if (!aside->existe) movidos_sem_afastado.emplace(r.nome, k);
  }
  // The first write to each file the run created (its F or P record at 0,
  // after its N record), and the names found to hold another program's file.
  std::map<std::string, std::size_t> primeira_escrita;
  std::set<std::string> criados;
  for (std::size_t k = 0; k < registros.size(); ++k) {
    const registro_diario& r = registros[k];
    if (r.t == tipo::criado) criados.insert(r.nome);
    if ((r.t == tipo::fatura || r.t == tipo::primeiros) && r.tamanho == 0 &&
        criados.count(r.nome) != 0) {
      primeira_escrita.try_emplace(r.nome, k);
    }
  }
  std::set<std::string> alheios;
  for (auto it = registros.rbegin(); it != registros.rend(); ++it) {
    const registro_diario& r = *it;
    visto* v = nullptr;
    if (r.t == tipo::fatura || r.t == tipo::criado) {
      const auto m = movidos_sem_afastado.find(r.nome);
      const auto k = static_cast<std::size_t>(registros.rend() - it - 1);
      if (m != movidos_sem_afastado.end() && k > m->second) continue;
    }
    switch (r.t) {
      case tipo::fatura:
      case tipo::primeiros: {
        if (alheios.count(r.nome) != 0) break;
        if (Status s = ver(r.nome, v); !s.ok()) return s;
        // Missing, or no regular file: none of the run's bytes are there.
        if (!v->regular) break;
        // At or below its length before the run: none of the run's bytes.
        if (v->tamanho <= r.tamanho) break;
        // A statement file's record holds all the pass wrote there (a later
        // pass has a record of its own, undone before); the log's, the
        // first bytes only.
        exame e;
        if (Status s = examinar_escrita(c, r, *v, r.t == tipo::fatura, e); !s.ok()) return s;
        if (!e.confere) {
          // A file the run created that does not begin with the run's own
          // first bytes is another program's, made at the name since: it is
          // left as it is. One that begins with them, with bytes the run
          // did not write after, cannot be told apart.
          const auto k = static_cast<std::size_t>(registros.rend() - it - 1);
          if (const auto n = primeira_escrita.find(r.nome);
              n != primeira_escrita.end() && n->second <= k) {
            exame inicio;
            if (Status s = examinar_escrita(c, registros[n->second], *v, false, inicio); !s.ok()) {
              return s;
            }
            if (!inicio.confere) {
              alheios.insert(r.nome);
              break;
            }
          }
          conteudo_escrito escrito;
          (void)ler_conteudo(r.outro, escrito);  // checked when the journal was read
          const std::int64_t inicio = r.tamanho;
          const std::int64_t fim = inicio + escrito.bytes;
          contra.arquivo = r.nome;
          contra.esperado = em_bytes(inicio) + " (como antes da execucao), ou " + em_bytes(fim) +
                            " com os " + std::to_string(escrito.bytes) +
                            " que a execucao escreveu depois do byte " + std::to_string(inicio) +
                            " (digesto " + hexa16(escrito.digesto) + ")";
          contra.encontrado = em_bytes(v->tamanho);
          if (e.ate >= 0) {
            contra.encontrado += ", os " + std::to_string(e.ate - inicio) + " depois do byte " +
                                 std::to_string(inicio) + " com o digesto " + hexa16(e.valor);
          } else {
            contra.encontrado += ", mais do que a execucao pode ter escrito ali";
          }
          contra.saida = saida_antes(r.nome);
          return Status::sucesso();
        }
        passos.push_back({passo_desfazer::tipo::cortar, r.nome, {}, r.tamanho, v->id});
        v->tamanho = r.tamanho;
        break;
      }
      case tipo::criado:
        if (alheios.count(r.nome) != 0) break;
        if (Status s = ver(r.nome, v); !s.ok()) return s;
        // Left empty (made, or cut back to nothing): the run's, or an empty
        // file that nothing is lost with. Anything else at the name holds
        // none of the run's bytes (they were cut above) and is not the run's.
        if (v->regular && v->tamanho == 0) {
          passos.push_back({passo_desfazer::tipo::remover, r.nome, {}, 0, v->id});
          *v = visto{};
        }
        break;
      case tipo::afastado: {
        visto* aside = nullptr;
        if (Status s = ver(r.outro, aside); !s.ok()) return s;
        if (!aside->existe) break;  // never moved, or back already
        if (Status s = ver(r.nome, v); !s.ok()) return s;
        // A name that is one more link to a file that has another: taking
        // it loses nothing.
        const bool outro_link = v->regular && v->links > 1;
        if (v->existe && !outro_link) {
          contra = {r.nome,
                    "livre, para receber de volta " + r.outro + " (" + em_bytes(aside->tamanho) +
                        "), o arquivo que ali estava antes da execucao",
                    (v->regular ? "um arquivo de " + em_bytes(v->tamanho) : std::string("algo")) +
                        " que a execucao nao fez",
                    saida_afastado(r.nome, r.outro)};
          return Status::sucesso();
        }
        passos.push_back(
            {passo_desfazer::tipo::devolver, r.nome, r.outro, 0, aside->id, outro_link});
        *v = *aside;
        v->onde = r.outro;
        *aside = visto{};
        break;
      }
      case tipo::temporario:
        passos.push_back({passo_desfazer::tipo::remover_temporario, r.outro, {}, 0, {}});
        break;
      case tipo::saida:  // its bytes are cut by its P record: none are written before it
      case tipo::antes:
      case tipo::depois:
      case tipo::confirmacao:
        break;
    }
  }
  return Status::sucesso();
}

Status aplicar_desfazer(Chamadas& c, const std::vector<passo_desfazer>& passos) {
  Status primeira = Status::sucesso();
  auto guardar = [&](const Status& s) {
    if (primeira.ok() && !s.ok()) primeira = s;
  };
  std::set<std::string> diretorios;  // whose entries changed
  for (const passo_desfazer& p : passos) {
    switch (p.t) {
      case passo_desfazer::tipo::cortar: {
        const Aberto aberto = c.abrir(p.nome.c_str(), abrir::escrita | abrir::sem_link);
        if (!aberto.ok()) {
          guardar(aberto.falha(Etapa::abrir, p.nome));
          break;
        }
        const int fd = aberto.valor;
        info_arquivo info;
        if (const Feito e = c.estado(fd, info); !e.ok()) {
          guardar(e.falha(Etapa::abrir, p.nome));
        } else if (info.tipo != tipo_arquivo::regular || identidade_de(info) != p.id) {
          guardar(Status::falha(Etapa::escrever, erros::mudou, p.nome));  // replaced since
        } else if (info.tamanho > p.tamanho) {
          if (const Feito t = c.truncar(fd, p.tamanho); !t.ok()) {
            guardar(t.falha(Etapa::escrever, p.nome));
          } else if (const Feito f = c.sincronizar_dados(fd); !f.ok()) {
            guardar(f.falha(Etapa::sincronizar, p.nome));
          }
        }
        (void)c.fechar(fd);
        break;
      }
      case passo_desfazer::tipo::remover: {
        visto v;
        if (Status s = olhar_nome(c, p.nome, v); !s.ok()) {
          guardar(s);
        } else if (!v.existe) {
          // Gone already.
        } else if (!v.regular || v.id != p.id || (p.tamanho >= 0 && v.tamanho != 0)) {
          guardar(Status::falha(Etapa::remover, erros::mudou, p.nome));  // replaced since
        } else if (const Feito r = c.remover(p.nome.c_str()); !r.ok()) {
          if (!r.nao_existe()) guardar(r.falha(Etapa::remover, p.nome));
        } else {
          diretorios.insert(".");
        }
        break;
      }
      case passo_desfazer::tipo::devolver: {
        visto v;
        if (Status s = olhar_nome(c, p.nome, v); !s.ok()) {
          guardar(s);
        } else if (v.existe && !p.substituir) {
          guardar(Status::falha(Etapa::renomear, erros::ja_existe, p.nome));  // taken since
        } else if (const Feito r = c.renomear(p.outro.c_str(), p.nome.c_str()); !r.ok()) {
          guardar(r.falha(Etapa::renomear, p.nome));
        } else {
          diretorios.insert(".");
        }
        break;
      }
      case passo_desfazer::tipo::remover_temporario: {
        std::string temporario, alvo;
        bool achado = false;
        bool removido = false;
        Status s = temporario_do_mestre(c, p.nome, temporario, alvo, achado);
        guardar(s);
        if (s.ok() && achado) {
          guardar(remover_se_existe(c, temporario, removido));
          if (removido) diretorios.insert(diretorio_de(temporario));
        }
        break;
      }
    }
  }
  // The truncations were synced one by one; the entries must be on disk too
  // before the journal goes.
  for (const std::string& d : diretorios) guardar(sincronizar_diretorio(c, d));
  return primeira;
}

Status desfazer_registros(Chamadas& c, int versao, const std::vector<registro_diario>& registros,
                          contradicao& contra) {
  std::vector<passo_desfazer> passos;
  if (Status s = planejar_desfazer(c, versao, registros, passos, contra); !s.ok()) return s;
  if (!contra.arquivo.empty()) return Status::falha(Etapa::escrever, erros::mudou, contra.arquivo);
  return aplicar_desfazer(c, passos);
}

Status conferir_antes_de_refazer(Chamadas& c, int versao,
                                 const std::vector<registro_diario>& registros,
                                 contradicao& contra) {
  contra = contradicao{};
  for (const registro_diario& r : registros) {
    if (r.t != registro_diario::tipo::depois) continue;
    std::string temporario, alvo;
    bool achado = false;
    if (Status s = temporario_do_mestre(c, r.nome, temporario, alvo, achado); !s.ok()) return s;
    if (!achado) {
      contra = {r.nome, "o arquivo mestre que a execucao gravou", "um link que leva a nada",
                saida_confirmada()};
      return Status::sucesso();
    }
    bool ha = false;
    info_arquivo info;
    if (Status s = existe(c, temporario, ha, &info); !s.ok()) return s;
    if (versao < 3) {
      identidade nova;
      (void)ler_identidade(r.outro, nova);  // checked when the journal was read
      if (ha) {
        if (identidade_de(info) != nova) {
          contra = {temporario_de(r.nome), "o arquivo " + r.outro + " (dispositivo:inode)",
                    texto_da_identidade(identidade_de(info)), saida_confirmada()};
        }
      } else {
        // Renamed already: the master is the temporary the run wrote.
        if (Status s = existe(c, alvo, ha, &info); !s.ok()) return s;
        if (!ha || identidade_de(info) != nova) {
          contra = {r.nome, "o arquivo " + r.outro + " (dispositivo:inode)",
                    ha ? texto_da_identidade(identidade_de(info)) : "nenhum arquivo",
                    saida_confirmada()};
        }
      }
      if (!contra.arquivo.empty()) return Status::sucesso();
      continue;
    }
    // The temporary still there must be whole; renamed already, the master
    // is that file.
    bool confere = false;
    std::string encontrado;
    const std::string& onde = ha ? temporario : r.nome;
    if (Status s = conferir_mestre(c, onde, r.tamanho, r.outro, confere, encontrado); !s.ok()) {
      return s;
    }
    if (!confere) {
      contra = {ha ? temporario_de(r.nome) : r.nome, esperado_do_mestre(r), encontrado,
                saida_confirmada()};
      return Status::sucesso();
    }
  }
  return Status::sucesso();
}

Status refazer_registros(Chamadas& c, const std::vector<registro_diario>& registros) {
  Status primeira = Status::sucesso();
  auto guardar = [&](const Status& s) {
    if (primeira.ok() && !s.ok()) primeira = s;
  };
  // The renames first, made durable in their targets' directories: until
  // they are, an aside is the only copy of a statement file's old bytes
  // that an undo could want, and nothing after a rename is undone.
  std::set<std::string> diretorios;
  for (const registro_diario& r : registros) {
    if (r.t != registro_diario::tipo::temporario) continue;
    std::string temporario, alvo;
    bool achado = false;
    Status s = temporario_do_mestre(c, r.outro, temporario, alvo, achado);
    guardar(s);
    if (!s.ok() || !achado) continue;
    bool ha = false;
    if (Status e = existe(c, temporario, ha); !e.ok()) {
      guardar(e);
    } else if (ha) {
      if (const Feito m = c.renomear(temporario.c_str(), alvo.c_str()); !m.ok()) {
        guardar(m.falha(Etapa::renomear, r.outro));
      } else {
        diretorios.insert(diretorio_de(alvo));
      }
    }
  }
  for (const std::string& d : diretorios) guardar(sincronizar_diretorio(c, d));
  if (!primeira.ok()) return primeira;
  bool algum = false;
  for (const registro_diario& r : registros) {
    if (r.t != registro_diario::tipo::afastado) continue;
    bool removido = false;
    guardar(remover_se_existe(c, r.outro, removido));
    algum = algum || removido;
  }
  if (algum) guardar(sincronizar_diretorio(c));
  return primeira;
}

}  // namespace crediario
