/*
 * Turns the oddities met while the operation script is read into findings with line numbers. A
 * search passes over text up to a mark; what the caller then reads there (a day's date, a block,
 * an unknown name) is handed back to be judged against the script's text. These steps share a
 * silence flag: a misread block or an unknown name raises it, and a search or a new day lowers it.
 * The date text kept for the day is named in later messages, so a day's date must be handed over
 * before the searches inside that day.
 */
#include "driver/leitura_roteiro.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "driver/forma_do_bloco.hpp"
#include "driver/linhas_do_roteiro.hpp"
#include "records/arquivos.hpp"
#include "records/regras.hpp"

namespace crediario {

namespace {

constexpr std::size_t sem_posicao = std::string_view::npos;

// Strict order: equal dates give false both ways round, which is how a repeated day is told from
// an earlier one.
bool antes(const data_civil& a, const data_civil& b) {
  if (a.ano != b.ano) return a.ano < b.ano;
  if (a.mes != b.mes) return a.mes < b.mes;
  return a.dia < b.dia;
}

}  // namespace

// The members hold a reference to the script and a view of its text, so the script must outlive
// this object.
leitura_roteiro::leitura_roteiro(Entrada& roteiro, anotador anotar)
    : e_(roteiro), t_(roteiro.texto()), anotar_(std::move(anotar)), linhas_(t_) {}

// Does not look at the silence flag; each caller decides whether its finding may be said.
void leitura_roteiro::anotar(tipo_achado tipo, std::size_t pos, std::string mensagem) {
  anotar_(tipo, linhas_.linha(pos), std::move(mensagem));
}

void leitura_roteiro::depois_de_falha() {
  silencio_ = true;
}

std::string leitura_roteiro::nome_do_dia() const {
  return forma_de_data(dia_atual_) ? dia_atual_ : citar(dia_atual_);
}

int leitura_roteiro::procurar(std::string_view marcas) {
  const bool no_dia = marcas.find('^') != std::string_view::npos;
  // A byte-order mark at the start of the script is passed over as any
  // text before the first day: said as what it is.
  if (e_.posicao() == 0 && t_.substr(0, 3) == "\xef\xbb\xbf") {
    anotar(tipo_achado::texto_fora_de_bloco, 0,
           "marca de ordem de bytes (BOM) UTF-8 no inicio do arquivo: a leitura pula seus 3 bytes "
           "e segue com o que vem depois");
    e_.posicionar(3);
  }
  // One stretch of passed-over text is one finding, at its first line; it is
  // quoted up to the mark that ends it, when that stands on its line.
  std::size_t trecho = sem_posicao;
  std::size_t primeira = 0, ultima = 0;
  // Reports the open stretch, if there is one, and closes it; called wherever something other than
  // plain text ends it.
  auto fechar_trecho = [&](std::size_t ate) {
    if (trecho == sem_posicao) return;
    std::string onde;
    if (ultima > primeira) {
      onde = " (linhas " + std::to_string(primeira) + " a " + std::to_string(ultima) + ")";
    }
    std::string_view pulado = resto_da_linha(t_, trecho);
    // The quote stops at the ending mark: a stretch at offset 10 closed at 14 quotes at most 4
    // bytes, even if its line goes on.
    if (ate - trecho < pulado.size()) pulado = pulado.substr(0, ate - trecho);
    anotar(tipo_achado::texto_fora_de_bloco, trecho,
           "texto fora de bloco: " + citar(pulado) + onde +
               (no_dia ? ", esperada uma operacao (-) ou o fim do dia (^)"
                       : ", esperado um dia (*dd/mm/aaaa)") +
               "; o texto e pulado");
    trecho = sem_posicao;
  };
  for (;;) {
    const std::size_t pos = e_.posicao();
    const int c = e_.ler_char();
    if (c < 0) {
      fechar_trecho(pos);
      return -1;
    }
    // Tested before any silence, so a wanted mark is returned even from text that is passed over
    // without a word.
    if (marcas.find(static_cast<char>(c)) != std::string_view::npos) {
      fechar_trecho(pos);
      // A "-" in the middle of a line leaves the silence on, so what is read after it is still
      // taken as part of the earlier fault; a "^" ends it wherever it stands.
      if (c == '^' || marca_de_linha(t_, pos)) silencio_ = false;
      return c;
    }
    if (e_espaco(c)) continue;
    const bool marca_de_dia = no_dia && c == '*' && marca_de_linha(t_, pos);
    // Must come before the silence test: a day mark at the start of a line inside a day ends the
    // silence and is then itself reported.
    if (c == '*' && marca_de_linha(t_, pos)) silencio_ = false;
    if (silencio_ || pos < calar_ate_) continue;
    if (marca_de_dia) {
      fechar_trecho(pos);
      const std::string dia = nome_do_dia();
      std::string mensagem = "marca de dia " + citar(resto_da_linha(t_, pos));
      mensagem += " dentro do dia ";
      mensagem += dia;
      mensagem +=
          ": falta o ^ de fim de dia antes dela; a data e pulada e as operacoes seguintes ficam "
          "no dia ";
      mensagem += dia;
      anotar(tipo_achado::marca_de_dia, pos, std::move(mensagem));
      // Without this the skipped date would be reported again as stray text.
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
    // The text is no date, so messages name the day by what was actually read into the data.
    dia_atual_ = std::string(data.texto_do_dia());
    anotar(tipo_achado::data_do_dia, inicio,
           "data do dia: " + citar(escrita) + ", esperada dd/mm/aaaa sozinha na linha");
    calar_ate_ = inicio + escrita.size();  // what the date text leaves of its line
    // Leaves the previous day untouched: the next day is compared with the last date that exists
    // in the calendar.
    return;
  }
  const std::size_t linha = linhas_.linha(inicio);
  const data_civil hoje{data.dia, data.mes, data.ano};
  if (!data_existe(hoje.dia, hoje.mes, hoje.ano)) {
    anotar(tipo_achado::data_do_dia, inicio,
           "data do dia: " + dia_atual_ + " nao existe no calendario");
  } else {
    if (dia_anterior_ && antes(hoje, *dia_anterior_)) {
      anotar(tipo_achado::data_do_dia, inicio,
             "data do dia: " + dia_atual_ + " vem antes do dia anterior do roteiro (linha " +
                 std::to_string(linha_dia_anterior_) + ")");
    } else if (dia_anterior_ && !antes(*dia_anterior_, hoje)) {
      anotar(tipo_achado::data_do_dia, inicio,
             "data do dia: " + dia_atual_ + " repete o dia anterior do roteiro (linha " +
                 std::to_string(linha_dia_anterior_) +
                 "): as faturas desse dia sao emitidas de novo");
    }
    // Updated even when the day went backwards: after 10/03 then 09/03, a following 10/03 is
    // compared with 09/03 and draws no finding.
    dia_anterior_ = hoje;
    linha_dia_anterior_ = linha;
  }
}

// Each call ends by raising the silence, so the rest of the skipped block is not reported as stray
// text.
void leitura_roteiro::operacao_desconhecida(std::size_t marca, std::string_view nome) {
  if (!silencio_) {
    std::string quase = quase_palavra(nome);
    if (quase.empty()) {
      std::vector<std::string_view> palavras;
      for (const operacao& op : operacoes()) palavras.push_back(op.palavra);
      quase = ", esperada " + juntar_nomes(palavras);
    }
    anotar(tipo_achado::operacao_desconhecida, marca,
           "operacao desconhecida " + citar(nome, 99) + quase + "; o bloco e pulado");
  } else if (!marca_de_linha(t_, marca)) {
    // The run, reading on through the block it skips, takes a "-" inside
    // one of its lines (a CNPJ's) for an operation mark: one more unknown
    // operation, counted as such, and said so.
    const std::size_t inicio_linha = marca == 0 ? 0 : t_.rfind('\n', marca - 1) + 1;
    // Said in spite of the silence. On the script's first line the search for a newline gives
    // npos, and adding 1 wraps it to 0, the start of the text.
    anotar(tipo_achado::operacao_desconhecida, marca,
           "o \"-\" de " + citar(resto_da_linha(t_, inicio_linha)) +
               ", no meio de uma linha, e lido como marca de operacao: " + citar(nome, 99) +
               " e mais uma operacao desconhecida");
  }
  depois_de_falha();
}

// Says nothing when the end was already reported from inside a block, or when an earlier fault
// still explains what is being read.
void leitura_roteiro::fim_no_dia() {
  if (terminou_ || silencio_) return;
  anotar(tipo_achado::fim_do_roteiro, e_.posicao(),
         "o roteiro termina dentro do dia " + nome_do_dia() +
             ": falta o ^ de fim de dia (o dia e encerrado assim mesmo)");
}

void leitura_roteiro::bloco(const operacao& op, std::size_t marca, const leitor_bloco& bloco) {
  // Comes first because the examination below requires a block read whole; the end is remembered
  // even in silence, to keep the end-of-day finding from being added.
  if (bloco.cortado()) {
    terminou_ = true;
    if (!silencio_) {
      std::vector<std::string_view> faltam;
      for (const campo_lido& r : bloco.lidos()) {
        // Only the fields that met the end of the script are named as missing.
        if (r.resultado == Leitura::fim) faltam.push_back(r.declaracao->nome);
      }
      anotar(tipo_achado::fim_do_roteiro, marca,
             std::string(op.palavra) + ": o roteiro termina dentro do bloco, sem " +
                 juntar_nomes(faltam) + ": a operacao nao e feita");
    }
    return;
  }
  if (silencio_) return;
  forma_do_bloco forma = examinar_bloco(t_, op, marca, bloco, linhas_);
  for (nota_de_bloco& n : forma.notas) {
    anotar(n.da_forma ? tipo_achado::bloco : tipo_achado::valor, n.pos, std::move(n.mensagem));
  }
  // Only the presence of a resume point matters here: the script's position is not moved to it,
  // and the following searches stay silent until a mark ends that.
  if (forma.retomar) depois_de_falha();
}

}  // namespace crediario
