#include "armazem/diario.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <set>

namespace crediario {

namespace {

constexpr std::string_view cabecalho_v1 = "crediario diario 1";
constexpr std::string_view cabecalho_v2 = "crediario diario 2";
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
  return c == 'A' || c == 'S' || c == 'N' || c == 'F' || c == 'M' || c == 'T' || c == 'D' ||
         c == 'C';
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
  switch (r.t) {
    case tipo::antes:
    case tipo::depois:
      if (!nome_de_mestre(r.nome)) return "nomeia um arquivo que nao e um arquivo mestre";
      if (!ler_identidade(r.outro, id)) return "identidade de arquivo ilegivel";
      return nullptr;
    case tipo::saida:
      if (!nome_do_log(r.nome)) return "nomeia outro arquivo que nao o de saida";
      if (!r.outro.empty() && !ler_identidade(r.outro, id)) return "identidade de arquivo ilegivel";
      return nullptr;
    case tipo::criado:
      if ((!nome_do_log(r.nome) && !nome_de_fatura(r.nome)) || !r.outro.empty()) {
        return "nomeia um arquivo que a execucao nao cria";
      }
      return nullptr;
    case tipo::fatura:
      if (!nome_de_fatura(r.nome)) return "nomeia um arquivo que nao e de fatura";
      if (!r.outro.empty() && !ler_identidade(r.outro, id)) return "identidade de arquivo ilegivel";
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
  sim = c.estado_link(nome.c_str(), i) == 0;
  if (info != nullptr) *info = i;
  if (sim || errno == ENOENT) return Status::sucesso();
  return erro_de(Etapa::abrir, nome);
}

// Cuts a regular file (never followed through a link) back to `tamanho` and
// makes the cut durable; a file already that short, missing, or that is no
// longer the file the run wrote (a link, a directory, another kind, another
// inode than `identidade_texto` names) is left alone.
Status truncar_para(Chamadas& c, const std::string& nome, std::int64_t tamanho,
                    const std::string& identidade_texto) {
  const int fd = c.abrir(nome.c_str(), abrir::escrita | abrir::sem_link);
  if (fd < 0) {
    if (errno == ENOENT || errno == ELOOP || errno == EISDIR || errno == ENXIO) {
      return Status::sucesso();
    }
    return erro_de(Etapa::abrir, nome);
  }
  info_arquivo info;
  identidade esperada;
  const bool com_identidade = ler_identidade(identidade_texto, esperada);
  Status s = Status::sucesso();
  if (c.estado(fd, info) != 0) {
    s = erro_de(Etapa::abrir, nome);
  } else if (info.tipo == tipo_arquivo::regular && info.tamanho > tamanho &&
             (!com_identidade || identidade_de(info) == esperada)) {
    if (c.truncar(fd, tamanho) != 0) {
      s = erro_de(Etapa::escrever, nome);
    } else if (c.sincronizar_dados(fd) != 0) {
      s = erro_de(Etapa::sincronizar, nome);
    }
  }
  c.fechar(fd);
  return s;
}

// Removes a file the run made; anything else in its place (a directory
// someone put there) is not the run's and stays.
Status remover_se_existe(Chamadas& c, const std::string& nome, bool& removido) {
  removido = false;
  info_arquivo info;
  if (c.estado_link(nome.c_str(), info) != 0) {
    return errno == ENOENT ? Status::sucesso() : erro_de(Etapa::remover, nome);
  }
  if (info.tipo != tipo_arquivo::regular) return Status::sucesso();
  if (c.remover(nome.c_str()) != 0) {
    return errno == ENOENT ? Status::sucesso() : erro_de(Etapa::remover, nome);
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
  if (!s.ok()) return s.erro == ENOENT ? Status::sucesso() : s;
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
  if (fd_ >= 0) c_.fechar(fd_);
}

Status Diario::criar(const std::vector<registro_diario>& primeiro_lote) {
  fd_ = c_.abrir(nome_diario,
                 abrir::escrita | abrir::anexar | abrir::criar | abrir::exclusivo | abrir::sem_link,
                 0600);
  if (fd_ < 0) return erro_de(Etapa::abrir, nome_diario);
  std::string texto = com_crc(std::string(cabecalho_v2));
  for (const registro_diario& r : primeiro_lote) texto += linha_do_registro(r);
  if (!primeiro_lote.empty()) {
    texto += linha_do_registro({static_cast<registro_diario::tipo>(fim_de_lote),
                                static_cast<std::int64_t>(primeiro_lote.size()),
                                {},
                                {}});
  }
  if (Status s = escrever_tudo(c_, fd_, texto); !s.ok()) return std::move(s).sobre(nome_diario);
  if (c_.sincronizar_dados(fd_) != 0) return erro_de(Etapa::sincronizar, nome_diario);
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
    return Status::falha(Etapa::escrever, EIO, nome_);
  }
  lote_ += linha_do_registro({static_cast<registro_diario::tipo>(fim_de_lote),
                              static_cast<std::int64_t>(registros_no_lote_),
                              {},
                              {}});
  Status s = estado_do_lote_;
  if (s.ok()) s = escrever_tudo(c_, fd_, lote_);
  if (s.ok() && c_.sincronizar_dados(fd_) != 0) s = erro_de(Etapa::sincronizar);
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
  if (c_.truncar(fd_, tamanho_) != 0) quebrado_ = true;
  return std::move(s).sobre(nome_);
}

Status Diario::confirmar(bool& confirmado) {
  confirmado = false;
  // The records pending (the saves' new files) go in the commit's batch.
  anotar({registro_diario::tipo::confirmacao, tamanho_, {}, hexa8(crc_)});
  if (Status s = gravar(); !s.ok()) return s;
  // The commit: from the rename on, the journal can only be finished.
  if (c_.renomear(nome_diario, nome_diario_confirmado) != 0) {
    return erro_de(Etapa::renomear, nome_diario_confirmado);
  }
  nome_ = nome_diario_confirmado;
  confirmado = true;
  return sincronizar_diretorio(c_);
}

Status Diario::remover() {
  if (fd_ >= 0) {
    c_.fechar(fd_);
    fd_ = -1;
  }
  if (c_.remover(nome_) != 0 && errno != ENOENT) return erro_de(Etapa::remover, nome_);
  return sincronizar_diretorio(c_);
}

Status conferir_antes_de_desfazer(Chamadas& c, const std::vector<registro_diario>& registros,
                                  std::string& contradiz) {
  contradiz.clear();
  for (const registro_diario& r : registros) {
    if (r.t != registro_diario::tipo::antes) continue;
    identidade lida;
    (void)ler_identidade(r.outro, lida);  // checked when the journal was read
    std::string alvo;
    bool ha = false;
    info_arquivo info;
    Status s = resolver_alvo(c, r.nome, alvo, ha, info);
    if (!s.ok() && s.erro != ENOENT) return s;
    if (!s.ok() || !ha || identidade_de(info) != lida) {
      contradiz = r.nome;
      return Status::sucesso();
    }
  }
  return Status::sucesso();
}

Status conferir_antes_de_refazer(Chamadas& c, const std::vector<registro_diario>& registros,
                                 std::string& contradiz) {
  contradiz.clear();
  for (const registro_diario& r : registros) {
    if (r.t != registro_diario::tipo::depois) continue;
    identidade nova;
    (void)ler_identidade(r.outro, nova);  // checked when the journal was read
    std::string temporario, alvo;
    bool achado = false;
    if (Status s = temporario_do_mestre(c, r.nome, temporario, alvo, achado); !s.ok()) return s;
    if (!achado) {
      contradiz = r.nome;
      return Status::sucesso();
    }
    bool ha = false;
    info_arquivo info;
    if (Status s = existe(c, temporario, ha, &info); !s.ok()) return s;
    if (ha) {
      if (identidade_de(info) != nova) contradiz = temporario_de(r.nome);
    } else {
      // Renamed already: the master is the temporary the run wrote.
      if (Status s = existe(c, alvo, ha, &info); !s.ok()) return s;
      if (!ha || identidade_de(info) != nova) contradiz = r.nome;
    }
    if (!contradiz.empty()) return Status::sucesso();
  }
  return Status::sucesso();
}

Status desfazer_registros(Chamadas& c, const std::vector<registro_diario>& registros) {
  Status primeira = Status::sucesso();
  auto guardar = [&](const Status& s) {
    if (primeira.ok() && !s.ok()) primeira = s;
  };
  std::set<std::string> diretorios;  // whose entries changed
  for (auto it = registros.rbegin(); it != registros.rend(); ++it) {
    const registro_diario& r = *it;
    bool removido = false;
    switch (r.t) {
      case registro_diario::tipo::saida:
      case registro_diario::tipo::fatura:
        guardar(truncar_para(c, r.nome, r.tamanho, r.outro));
        break;
      case registro_diario::tipo::criado:
        guardar(remover_se_existe(c, r.nome, removido));
        if (removido) diretorios.insert(".");
        break;
      case registro_diario::tipo::temporario: {
        std::string temporario, alvo;
        bool achado = false;
        Status s = temporario_do_mestre(c, r.outro, temporario, alvo, achado);
        guardar(s);
        if (s.ok() && achado) {
          guardar(remover_se_existe(c, temporario, removido));
          if (removido) diretorios.insert(diretorio_de(temporario));
        }
        break;
      }
      case registro_diario::tipo::afastado:
        // The aside still there means the file that took its place (if the
        // move happened) is the run's: the old one goes back over it.
        {
          bool ha = false;
          if (Status s = existe(c, r.outro, ha); !s.ok()) {
            guardar(s);
          } else if (ha) {
            if (c.renomear(r.outro.c_str(), r.nome.c_str()) != 0) {
              guardar(erro_de(Etapa::renomear, r.nome));
            } else {
              diretorios.insert(".");
            }
          }
        }
        break;
      case registro_diario::tipo::antes:
      case registro_diario::tipo::depois:
      case registro_diario::tipo::confirmacao:
        break;
    }
  }
  // The truncations were synced one by one; the entries must be on disk too
  // before the journal goes.
  for (const std::string& d : diretorios) guardar(sincronizar_diretorio(c, d));
  return primeira;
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
      if (c.renomear(temporario.c_str(), alvo.c_str()) != 0) {
        guardar(erro_de(Etapa::renomear, r.outro));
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
