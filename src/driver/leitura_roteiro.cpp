#include "driver/leitura_roteiro.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "records/regras.hpp"

namespace crediario {

namespace {

constexpr std::size_t sem_posicao = std::string_view::npos;

bool digito(char c) {
  return c >= '0' && c <= '9';
}

bool antes(const data_civil& a, const data_civil& b) {
  if (a.ano != b.ano) return a.ano < b.ano;
  if (a.mes != b.mes) return a.mes < b.mes;
  return a.dia < b.dia;
}

std::string_view nome_do_campo(const campo_lido& r) {
  return r.declaracao != nullptr ? r.declaracao->nome : std::string_view("campo");
}

std::string plural(std::size_t n, const char* um, const char* varios) {
  return std::to_string(n) + " " + (n == 1 ? um : varios);
}

// "telefone, e-mail e despesas sao lidos cada um uma linha abaixo".
std::string lidos_abaixo(const std::vector<std::string_view>& nomes) {
  if (nomes.size() == 1) return std::string(nomes[0]) + " e lido uma linha abaixo";
  return juntar_nomes(nomes) + " sao lidos cada um uma linha abaixo";
}

}  // namespace

leitura_roteiro::leitura_roteiro(Entrada& roteiro, modo m, anotador anotar)
    : e_(roteiro), t_(roteiro.texto()), modo_(m), anotar_(std::move(anotar)), linhas_(t_) {}

void leitura_roteiro::dias_do_log(std::unordered_map<std::string, std::size_t> dias) {
  dias_do_log_ = std::move(dias);
}

void leitura_roteiro::anotar(std::size_t pos, std::string mensagem) {
  anotar_(linhas_.linha(pos), std::move(mensagem));
}

bool leitura_roteiro::marca_de_linha(std::size_t pos) const {
  if (pos >= t_.size()) return false;
  for (std::size_t i = pos; i > 0 && t_[i - 1] != '\n'; --i) {
    if (t_[i - 1] != ' ' && t_[i - 1] != '\t') return false;
  }
  const char c = t_[pos];
  if (c == '^' || c == '*') return true;
  if (c != '-') return false;
  // A sign before a number, "inf" or "nan" is a value's, not a mark.
  std::string resto(t_.substr(pos + 1, 3));
  for (char& ch : resto) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (resto == "inf" || resto == "nan") return false;
  return resto.empty() || (!digito(resto[0]) && resto[0] != '.' && resto[0] != ',');
}

std::size_t leitura_roteiro::apos_linha(std::size_t pos) const {
  const std::size_t lf = t_.find('\n', std::min(pos, t_.size()));
  return lf == std::string_view::npos ? t_.size() : lf + 1;
}

std::size_t leitura_roteiro::proxima_marca(std::size_t desde) const {
  for (std::size_t p = desde; p < t_.size(); p = apos_linha(p)) {
    std::size_t q = p;
    while (q < t_.size() && (t_[q] == ' ' || t_[q] == '\t')) ++q;
    if (marca_de_linha(q)) return q;
  }
  return t_.size();
}

std::size_t leitura_roteiro::linhas_do_bloco(std::size_t marca) const {
  std::size_t linhas = 0;
  std::size_t brancas = 0;
  for (std::size_t p = apos_linha(marca); p < t_.size(); p = apos_linha(p)) {
    std::size_t q = p;
    while (q < t_.size() && (t_[q] == ' ' || t_[q] == '\t')) ++q;
    if (marca_de_linha(q)) break;
    ++linhas;
    brancas = so_espacos(resto_da_linha(t_, p)) ? brancas + 1 : 0;
  }
  return linhas - brancas;
}

void leitura_roteiro::depois_de_falha(std::size_t retomar) {
  if (modo_ == modo::verificacao) {
    e_.posicionar(retomar);
  } else {
    silencio_ = true;
  }
}

std::string leitura_roteiro::nome_do_dia() const {
  return forma_de_data(dia_atual_) ? dia_atual_ : citar(dia_atual_);
}

int leitura_roteiro::procurar(std::string_view marcas) {
  const bool no_dia = marcas.find('^') != std::string_view::npos;
  // One stretch of passed-over text is one finding, at its first line.
  std::size_t trecho = sem_posicao;
  std::size_t primeira = 0, ultima = 0;
  auto fechar_trecho = [&] {
    if (trecho == sem_posicao) return;
    std::string onde;
    if (ultima > primeira) {
      onde = " (linhas " + std::to_string(primeira) + " a " + std::to_string(ultima) + ")";
    }
    anotar(trecho, "texto fora de bloco: " + citar(resto_da_linha(t_, trecho)) + onde +
                       (no_dia ? ", esperada uma operacao (-) ou o fim do dia (^)"
                               : ", esperado um dia (*dd/mm/aaaa)") +
                       "; o texto e pulado");
    trecho = sem_posicao;
  };
  for (;;) {
    const std::size_t pos = e_.posicao();
    const int c = e_.ler_char();
    if (c < 0) {
      fechar_trecho();
      return -1;
    }
    if (marcas.find(static_cast<char>(c)) != std::string_view::npos) {
      fechar_trecho();
      if (c == '^' || marca_de_linha(pos)) silencio_ = false;
      return c;
    }
    if (e_espaco(c)) continue;
    const bool marca_de_dia = no_dia && c == '*' && marca_de_linha(pos);
    if (c == '*' && marca_de_linha(pos)) silencio_ = false;
    if (silencio_ || pos < calar_ate_) continue;
    if (marca_de_dia) {
      fechar_trecho();
      const std::string dia = nome_do_dia();
      anotar(pos, "marca de dia " + citar(resto_da_linha(t_, pos)) + " dentro do dia " + dia +
                      ": falta o ^ de fim de dia antes dela; a data e pulada e as operacoes "
                      "seguintes ficam no dia " +
                      dia);
      calar_ate_ = pos + resto_da_linha(t_, pos).size();  // its date
      continue;
    }
    if (trecho == sem_posicao) {
      trecho = pos;
      primeira = linhas_.linha(pos);
    }
    ultima = linhas_.linha(pos);
  }
}

void leitura_roteiro::dia(std::size_t apos_marca, const datas& data) {
  silencio_ = false;
  std::size_t inicio = apos_marca;
  while (inicio < t_.size() && e_espaco(static_cast<unsigned char>(t_[inicio]))) ++inicio;
  const std::string_view escrita = resto_da_linha(t_, inicio);
  dia_atual_.assign(escrita.substr(0, std::min<std::size_t>(escrita.size(), 10)));
  if (!forma_de_data(escrita)) {
    dia_atual_ = std::string(data.data_toda, std::strlen(data.data_toda));
    if (!dia_atual_.empty() && dia_atual_.back() == '\n') dia_atual_.pop_back();
    anotar(inicio, "data do dia: " + citar(escrita) + ", esperada dd/mm/aaaa sozinha na linha");
    calar_ate_ = inicio + escrita.size();  // what the date text leaves of its line
    return;
  }
  const std::size_t linha = linhas_.linha(inicio);
  const data_civil hoje{data.dia, data.mes, data.ano};
  if (!data_existe(hoje.dia, hoje.mes, hoje.ano)) {
    anotar(inicio, "data do dia: " + dia_atual_ + " nao existe no calendario");
  } else {
    if (dia_anterior_ && antes(hoje, *dia_anterior_)) {
      anotar(inicio, "data do dia: " + dia_atual_ +
                         " vem antes do dia anterior do roteiro (linha " +
                         std::to_string(linha_dia_anterior_) + ")");
    } else if (dia_anterior_ && !antes(*dia_anterior_, hoje)) {
      anotar(inicio, "data do dia: " + dia_atual_ + " repete o dia anterior do roteiro (linha " +
                         std::to_string(linha_dia_anterior_) +
                         "): as faturas desse dia sao emitidas de novo");
    }
    dia_anterior_ = hoje;
    linha_dia_anterior_ = linha;
  }
  if (auto it = dias_do_log_.find(dia_atual_); it != dias_do_log_.end()) {
    if (data_no_log_.empty()) {
      primeiro_no_log_ = inicio;
      data_no_log_ = dia_atual_;
      linha_no_log_ = it->second;
    } else {
      ++outros_no_log_;
    }
  }
}

void leitura_roteiro::operacao_desconhecida(std::size_t marca, std::string_view nome) {
  if (!silencio_) {
    std::string quase = quase_palavra(nome);
    if (quase.empty()) {
      std::vector<std::string_view> palavras;
      for (const operacao& op : operacoes()) palavras.push_back(op.palavra);
      quase = ", esperada " + juntar_nomes(palavras);
    }
    anotar(marca, "operacao desconhecida " + citar(nome, 99) + quase + "; o bloco e pulado");
  }
  depois_de_falha(proxima_marca(apos_linha(marca)));
}

void leitura_roteiro::fim_no_dia() {
  if (terminou_ || silencio_) return;
  anotar(e_.posicao(), "o roteiro termina dentro do dia " + nome_do_dia() +
                           ": falta o ^ de fim de dia (o dia e encerrado assim mesmo)");
}

void leitura_roteiro::concluir() {
  if (data_no_log_.empty()) return;
  std::string msg = "dia " + data_no_log_ + " ja esta em arquivo_saida.txt (linha " +
                    std::to_string(linha_no_log_) + ")";
  if (outros_no_log_ > 0) {
    msg += ", assim como mais " + plural(outros_no_log_, "dia", "dias") + " deste roteiro";
  }
  msg += ": o roteiro, ou parte dele, ja foi executado?";
  anotar(primeiro_no_log_, std::move(msg));
}

bool leitura_roteiro::bloco(const operacao& op, std::size_t marca, const leitor_bloco& bloco) {
  const auto lidos = bloco.lidos();
  const std::string_view palavra = op.palavra;
  if (bloco.cortado()) {
    terminou_ = true;
    if (!silencio_) {
      std::vector<std::string_view> faltam;
      for (const campo_lido& r : lidos) {
        if (r.resultado == Leitura::fim) faltam.push_back(nome_do_campo(r));
      }
      anotar(marca, std::string(palavra) + ": o roteiro termina dentro do bloco, sem " +
                        juntar_nomes(faltam) + ": a operacao nao e feita");
    }
    return false;
  }
  if (silencio_ || lidos.empty()) return true;

  struct nota {
    std::size_t pos;
    std::string mensagem;
  };
  std::vector<nota> conteudo;  // values the operation takes, though not as meant
  std::optional<nota> forma;   // the first place the block is read off its lines
  std::size_t retomar = sem_posicao;
  bool curto = false;
  auto anotar_forma = [&](std::size_t pos, std::string msg, std::size_t onde_retomar) {
    forma = nota{pos, std::move(msg)};
    retomar = onde_retomar;
  };
  auto fim_da_linha = [&](std::size_t pos) { return pos + resto_da_linha(t_, pos).size(); };
  auto consumiu_linha = [&](std::size_t fim) {
    return fim >= t_.size() || (fim > 0 && t_[fim - 1] == '\n');
  };

  for (std::size_t k = 0; k < lidos.size() && !forma; ++k) {
    const campo_lido& r = lidos[k];
    // Words for the findings, made only when there is one.
    const std::string_view nome = nome_do_campo(r);
    // Where the rest of a line goes: "e lido como CNPJ" (lida, of a line).
    auto destino = [&](bool linha_vazia = false) {
      return k + 1 < lidos.size() ? (linha_vazia ? "e lida como " : "e lido como ") +
                                        std::string(nome_do_campo(lidos[k + 1]))
                                  : std::string("sobra depois do bloco");
    };
    const std::string_view linha = resto_da_linha(t_, r.inicio_valor);

    // A field that reads a line beginning the next block, or the end of the
    // day: the block is lines short.
    if (marca_de_linha(r.inicio_valor)) {
      curto = true;
      const char m = t_[r.inicio_valor];
      const char* que = m == '^'   ? "que e o fim do dia"
                        : m == '*' ? "que comeca outro dia"
                                   : "que comeca a operacao seguinte";
      // What the run then does: a number without its number refuses the
      // block; a mark the read took is gone for the run's own search.
      std::vector<std::string_view> depois;
      if (r.resultado == Leitura::sem_numero)
        depois.push_back("a operacao e recusada (Dados invalidos)");
      if (r.fim > r.inicio_valor) {
        depois.push_back(m == '^'   ? "o dia segue ate o proximo ^"
                         : m == '*' ? "a data e pulada e as operacoes dela ficam neste dia"
                                    : "a operacao seguinte nao e feita");
      }
      anotar_forma(marca,
                   std::string(nome) + " le a linha " +
                       std::to_string(linhas_.linha(r.inicio_valor)) + ", " + citar(linha) + ", " +
                       que + ": " + juntar_nomes(depois),
                   r.inicio_valor);
      break;
    }

    switch (r.tipo) {
      case tipo_campo::texto_cliente: {
        // After a number every blank line is swallowed: an empty line here
        // is never seen, and this field and the next ones read a line down.
        if (k > 0 && e_numero(lidos[k - 1].tipo) && lidos[k - 1].resultado == Leitura::ok) {
          const std::size_t de = lidos[k - 1].fim_valor;
          const std::string_view entre = t_.substr(de, r.inicio - de);
          const std::size_t lf = entre.find('\n');
          if (lf != std::string_view::npos && entre.find('\n', lf + 1) != std::string_view::npos) {
            std::vector<std::string_view> abaixo;
            for (std::size_t j = k; j < lidos.size(); ++j)
              abaixo.push_back(nome_do_campo(lidos[j]));
            const std::size_t vazia = de + lf + 1;
            anotar_forma(vazia,
                         std::string(nome) +
                             ": linha vazia, que a leitura pula depois de um numero: " +
                             lidos_abaixo(abaixo),
                         proxima_marca(apos_linha(vazia)));
            break;
          }
        }
        const std::size_t maior = maior_texto(r.room);
        if (linha.size() > maior) {
          conteudo.push_back({r.inicio, std::string(nome) + ": " + std::to_string(linha.size()) +
                                            " caracteres, no maximo " + std::to_string(maior) +
                                            "; o resto da linha e descartado"});
        }
        break;
      }
      case tipo_campo::cpf:
      case tipo_campo::texto_loja: {
        const bool e_cpf = r.tipo == tipo_campo::cpf;
        const std::size_t maior = r.room - 2;
        auto o_que = [&] {
          return e_cpf ? citar(linha) + ", esperados " + std::to_string(maior) + " digitos"
                       : std::to_string(linha.size()) + " caracteres, no maximo " +
                             std::to_string(maior);
        };
        if (!consumiu_linha(r.fim)) {
          // The read stopped inside the line: what is left of it is read
          // by the next field.
          const std::string_view resto = t_.substr(r.fim, fim_da_linha(r.fim) - r.fim);
          anotar_forma(
              r.inicio,
              std::string(nome) + ": " + o_que() + ": o " + std::to_string(r.room - 1) +
                  "o caractere se perde e " +
                  (resto.empty() ? std::string("uma linha vazia") : "o resto " + citar(resto)) +
                  " " + destino(resto.empty()),
              proxima_marca(apos_linha(r.inicio)));
          break;
        }
        const bool onze_digitos =
            linha.size() == maior && std::all_of(linha.begin(), linha.end(), digito);
        if (e_cpf && !onze_digitos) {
          conteudo.push_back({r.inicio, std::string(nome) + ": " + o_que()});
        } else if (!e_cpf && linha.size() > maior) {
          conteudo.push_back(
              {r.inicio, std::string(nome) + ": " + o_que() + "; o ultimo se perde"});
        }
        break;
      }
      case tipo_campo::inteiro:
      case tipo_campo::decimal:
      case tipo_campo::data: {
        const bool e_data = r.tipo == tipo_campo::data;
        if (r.resultado == Leitura::sem_numero) {
          anotar_forma(r.inicio_valor,
                       std::string(nome) + ": " + citar(linha) + ", " +
                           (e_data                          ? "esperada uma data d/m/aaaa"
                            : r.tipo == tipo_campo::inteiro ? "esperado um numero inteiro"
                                                            : "esperado um numero") +
                           " (a operacao e recusada: Dados invalidos)",
                       proxima_marca(apos_linha(r.inicio_valor)));
          break;
        }
        const std::string_view numero = t_.substr(r.inicio_valor, r.fim_valor - r.inicio_valor);
        const std::string_view depois =
            t_.substr(r.fim_valor, fim_da_linha(r.fim_valor) - r.fim_valor);
        if (!so_espacos(depois)) {
          // What follows the number on its line is read by the next field.
          const std::string_view resto = t_.substr(r.fim, fim_da_linha(r.fim) - r.fim);
          const char c = resto.empty() ? '\0' : resto[0];
          std::string esperado;
          if (e_data) {
            esperado = "esperada so a data d/m/aaaa na linha";
          } else if (r.tipo == tipo_campo::inteiro &&
                     (c == '.' || c == ',' || c == 'e' || c == 'E')) {
            esperado = "esperado um numero inteiro";
          } else if (c == ',') {
            esperado = "esperado um numero com ponto decimal";
          } else {
            esperado = "esperado so um numero na linha";
          }
          anotar_forma(r.inicio_valor,
                       std::string(nome) + ": " + citar(linha) + ", " + esperado + ": e lido " +
                           std::string(numero) + " e o resto " + citar(resto) + " " + destino(),
                       proxima_marca(apos_linha(r.inicio_valor)));
          break;
        }
        const regra_campo regra =
            r.declaracao != nullptr ? r.declaracao->regra : regra_campo::nenhuma;
        const bool positivo = r.tipo == tipo_campo::inteiro ? r.inteiro > 0 : r.decimal > 0;
        if (regra == regra_campo::positivo && !positivo) {
          conteudo.push_back({r.inicio_valor, std::string(nome) + ": " + std::string(numero) +
                                                  ", esperado mais que zero"});
        } else if (regra == regra_campo::dia_do_mes && !dia_de_cobranca(r.inteiro)) {
          conteudo.push_back(
              {r.inicio_valor, std::string(nome) + ": " + std::string(numero) +
                                   ", esperado de 1 a 31: a fatura nunca e emitida"});
        } else if (regra == regra_campo::data_real &&
                   !data_existe(r.data.dia, r.data.mes, r.data.ano)) {
          conteudo.push_back({r.inicio_valor, std::string(nome) + ": " + std::string(numero) +
                                                  " nao existe no calendario"});
        }
        break;
      }
    }
  }

  // Text right below the last field, before the next mark: the block has
  // lines more than its operation reads.
  if (!forma) {
    const campo_lido& u = lidos.back();
    std::size_t fim_conteudo = e_numero(u.tipo) ? u.fim_valor : u.fim;
    if (!e_numero(u.tipo) && fim_conteudo > u.inicio && t_[fim_conteudo - 1] == '\n')
      --fim_conteudo;
    std::size_t p = fim_conteudo;
    while (p < t_.size() && e_espaco(static_cast<unsigned char>(t_[p]))) ++p;
    const std::string_view entre = t_.substr(fim_conteudo, p - fim_conteudo);
    if (p < t_.size() && t_[p] != '-' && t_[p] != '^' && t_[p] != '*' &&
        std::count(entre.begin(), entre.end(), '\n') == 1) {
      anotar_forma(marca,
                   std::string(palavra) + ": sobra texto depois de " +
                       std::string(nome_do_campo(u)) + ", o ultimo campo do bloco: a linha " +
                       std::to_string(linhas_.linha(p)) + ", " + citar(resto_da_linha(t_, p)) +
                       ", e pulada",
                   proxima_marca(apos_linha(p)));
    }
  }

  if (forma) {
    const std::size_t linhas = linhas_do_bloco(marca);
    const std::string contagem = "o bloco tem " + plural(linhas, "linha", "linhas") +
                                 " de campo e " + std::string(palavra) + " le " +
                                 std::to_string(lidos.size());
    if (curto) {
      const std::size_t faltam = linhas < lidos.size() ? lidos.size() - linhas : 0;
      forma->mensagem = std::string(palavra) + ": " +
                        (faltam == 0   ? std::string("falta linha no bloco")
                         : faltam == 1 ? "falta uma linha no bloco (" + contagem + ")"
                                       : "faltam " + std::to_string(faltam) + " linhas no bloco (" +
                                             contagem + ")") +
                        ": " + forma->mensagem;
    } else if (linhas != lidos.size()) {
      forma->mensagem += " (" + contagem + ")";
    }
    // Values read from other lines than their own say nothing more: the
    // block's lines are the fault.
    if (curto || linhas != lidos.size()) conteudo.clear();
    conteudo.push_back(std::move(*forma));
  }
  std::stable_sort(conteudo.begin(), conteudo.end(),
                   [](const nota& a, const nota& b) { return a.pos < b.pos; });
  for (nota& a : conteudo) anotar(a.pos, std::move(a.mensagem));
  if (forma) depois_de_falha(retomar);
  return true;
}

}  // namespace crediario
