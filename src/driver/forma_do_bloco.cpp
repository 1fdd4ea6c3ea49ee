#include "driver/forma_do_bloco.hpp"

#include <algorithm>
#include <cassert>
#include <span>

#include "driver/linhas_do_roteiro.hpp"
#include "platform/entrada.hpp"
#include "platform/saida.hpp"
#include "records/regras.hpp"

namespace crediario {

namespace {

std::string_view nome_do_campo(const campo_lido& r) {
  return r.declaracao != nullptr ? r.declaracao->nome : std::string_view("campo");
}

// A text kept to its first `n` bytes: when the cut falls inside a UTF-8
// character, what is kept (and written back) is no longer valid UTF-8.
std::string corte_utf8(std::string_view linha, std::size_t n) {
  if (!parte_utf8(linha, n)) return {};
  return " (o corte parte um caractere UTF-8 ao meio: o texto que fica nao e UTF-8 valido)";
}

// "telefone, e-mail e despesas sao lidos cada um uma linha abaixo".
std::string lidos_abaixo(const std::vector<std::string_view>& nomes) {
  if (nomes.size() == 1) return std::string(nomes[0]) + " e lido uma linha abaixo";
  return juntar_nomes(nomes) + " sao lidos cada um uma linha abaixo";
}

// A block under examination: the script's text, what the run read of the
// block, and the notes so far.
struct exame {
  std::string_view texto;
  std::span<const campo_lido> lidos;
  contador_linhas& linhas;
  std::vector<nota_de_bloco> conteudo;  // values the operation takes, though not as meant
  std::optional<nota_de_bloco> forma;   // the first place the block is read off its lines
  std::size_t retomar = 0;
  bool curto = false;  // a field read a line that begins a mark

  void anotar_forma(std::size_t pos, std::string msg, std::size_t onde_retomar) {
    forma = nota_de_bloco{pos, std::move(msg), true};
    retomar = onde_retomar;
  }
  std::size_t fim_da_linha(std::size_t pos) const {
    return pos + resto_da_linha(texto, pos).size();
  }
  bool consumiu_linha(std::size_t fim) const {
    return fim >= texto.size() || (fim > 0 && texto[fim - 1] == '\n');
  }
  // Where the rest of the line of field k goes: "e lido como CNPJ" (lida, of
  // a line).
  std::string destino(std::size_t k, bool linha_vazia = false) const {
    return k + 1 < lidos.size() ? (linha_vazia ? "e lida como " : "e lido como ") +
                                      std::string(nome_do_campo(lidos[k + 1]))
                                : std::string("sobra depois do bloco");
  }
};

// One field under examination: its place in the block, its reading, and
// the words for its findings (the rest of its line from its value).
struct campo_em_exame {
  std::size_t k;
  const campo_lido& r;
  std::string_view nome;
  std::string_view linha;
};

// A field that reads a line beginning the next block, or the end of the
// day: the block is lines short. Whether it was so.
bool olhar_marca(exame& e, const campo_em_exame& atual, std::size_t marca) {
  const auto& [k, r, nome, linha] = atual;
  const std::string_view texto = e.texto;
  if (!marca_de_linha(texto, r.inicio_valor)) return false;
  e.curto = true;
  const char m = texto[r.inicio_valor];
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
  e.anotar_forma(marca,
                 std::string(nome_do_campo(r)) + " le a linha " +
                     std::to_string(e.linhas.linha(r.inicio_valor)) + ", " + citar(linha) + ", " +
                     que + ": " + juntar_nomes(depois),
                 r.inicio_valor);
  return true;
}

// A text of a client's record.
void olhar_texto_cliente(exame& e, const campo_em_exame& atual) {
  const auto& [k, r, nome, linha] = atual;
  const std::string_view texto = e.texto;
  // After a number every blank line is swallowed: an empty line here is
  // never seen, and this field and the next ones read a line down.
  if (k > 0 && e_numero(e.lidos[k - 1].tipo) && e.lidos[k - 1].resultado == Leitura::ok) {
    const std::size_t de = e.lidos[k - 1].fim_valor;
    const std::string_view entre = texto.substr(de, r.inicio - de);
    const std::size_t lf = entre.find('\n');
    if (lf != std::string_view::npos && entre.find('\n', lf + 1) != std::string_view::npos) {
      std::vector<std::string_view> abaixo;
      for (std::size_t j = k; j < e.lidos.size(); ++j) abaixo.push_back(nome_do_campo(e.lidos[j]));
      const std::size_t vazia = de + lf + 1;
      e.anotar_forma(vazia,
                     std::string(nome) + ": linha vazia, que a leitura pula depois de um numero: " +
                         lidos_abaixo(abaixo),
                     proxima_marca(texto, apos_linha(texto, vazia)));
      return;
    }
  }
  const std::size_t maior = maior_texto(r.room);
  if (linha.size() > maior) {
    e.conteudo.push_back({r.inicio, std::string(nome) + ": " + std::to_string(linha.size()) +
                                        " bytes, no maximo " + std::to_string(maior) +
                                        "; o resto da linha e descartado" +
                                        corte_utf8(linha, maior)});
  }
}

// A CPF, or a text of a store's record: read into a buffer of its room, a
// line feed and all.
void olhar_texto_fixo(exame& e, const campo_em_exame& atual) {
  // Named one by one: a lambda below takes them.
  const campo_lido& r = atual.r;
  const std::string_view nome = atual.nome;
  const std::string_view linha = atual.linha;
  const std::string_view texto = e.texto;
  const bool e_cpf = r.tipo == tipo_campo::cpf;
  const std::size_t maior = r.room - 2;
  auto o_que = [&] {
    return e_cpf ? citar(linha) + ", esperados " + std::to_string(maior) + " digitos"
                 : std::to_string(linha.size()) + " bytes, no maximo " + std::to_string(maior);
  };
  if (!e.consumiu_linha(r.fim)) {
    // The read stopped inside the line: what is left of it is read by the
    // next field.
    const std::string_view resto = texto.substr(r.fim, e.fim_da_linha(r.fim) - r.fim);
    e.anotar_forma(
        r.inicio,
        std::string(nome) + ": " + o_que() + ": o " + std::to_string(r.room - 1) +
            "o byte se perde" + (e_cpf ? std::string() : corte_utf8(linha, maior)) + " e " +
            (resto.empty() ? std::string("uma linha vazia") : "o resto " + citar(resto)) + " " +
            e.destino(atual.k, resto.empty()),
        proxima_marca(texto, apos_linha(texto, r.inicio)));
    return;
  }
  if (e_cpf && !digitos(linha, maior)) {
    e.conteudo.push_back({r.inicio, std::string(nome) + ": " + o_que()});
  } else if (!e_cpf && linha.size() > maior) {
    e.conteudo.push_back({r.inicio, std::string(nome) + ": " + o_que() + "; o ultimo se perde" +
                                        corte_utf8(linha, maior)});
  }
}

// A number or a date that is not alone on its line, or not there: the
// reading parts from the lines. Whether it did.
bool olhar_linha_do_numero(exame& e, const campo_em_exame& atual) {
  const auto& [k, r, nome, linha] = atual;
  const std::string_view texto = e.texto;
  const bool e_data = r.tipo == tipo_campo::data;
  if (r.resultado == Leitura::sem_numero) {
    e.anotar_forma(r.inicio_valor,
                   std::string(nome) + ": " + citar(linha) + ", " +
                       (e_data                          ? "esperada uma data d/m/aaaa"
                        : r.tipo == tipo_campo::inteiro ? "esperado um numero inteiro"
                                                        : "esperado um numero") +
                       " (a operacao e recusada: Dados invalidos)",
                   proxima_marca(texto, apos_linha(texto, r.inicio_valor)));
    return true;
  }
  const std::string_view numero = texto.substr(r.inicio_valor, r.fim_valor - r.inicio_valor);
  const std::string_view depois =
      texto.substr(r.fim_valor, e.fim_da_linha(r.fim_valor) - r.fim_valor);
  if (so_espacos(depois)) return false;
  // What follows the number on its line is read by the next field.
  const std::string_view resto = texto.substr(r.fim, e.fim_da_linha(r.fim) - r.fim);
  const char c = resto.empty() ? '\0' : resto[0];
  // An amount is said as the run takes it, as the files write it.
  const bool e_valor = r.tipo == tipo_campo::decimal && !r.nao_finito;
  const auto provavel = e_valor ? escrita_provavel(linha) : std::nullopt;
  std::string esperado;
  if (e_data) {
    esperado = "esperada so a data d/m/aaaa na linha";
  } else if (r.tipo == tipo_campo::inteiro && (c == '.' || c == ',' || c == 'e' || c == 'E')) {
    esperado = "esperado um numero inteiro";
  } else if (provavel && provavel->milhar) {
    esperado = "esperado um numero com ponto decimal e sem separador de milhar";
  } else if (c == ',' || provavel) {
    esperado = "esperado um numero com ponto decimal";
  } else {
    esperado = "esperado so um numero na linha";
  }
  e.anotar_forma(r.inicio_valor,
                 std::string(nome) + ": " + citar(linha) + ", " + esperado + ": e lido " +
                     (e_valor ? formatar_valor(r.decimal) : std::string(numero)) + " e o resto " +
                     citar(resto) + " " + e.destino(k) +
                     (e_valor ? dica_de_escrita(linha) : std::string()),
                 proxima_marca(texto, apos_linha(texto, r.inicio_valor)));
  return true;
}

// A number or a date alone on its line: the value the operation takes,
// though most likely not meant (not finite, beyond what is plausible, a
// thousands separator read as a point, against its field's rule).
void olhar_valor_do_numero(exame& e, const campo_em_exame& atual) {
  const auto& [k, r, nome, linha] = atual;
  const std::string_view numero = e.texto.substr(r.inicio_valor, r.fim_valor - r.inicio_valor);
  if (r.nao_finito) {
    e.conteudo.push_back({r.inicio_valor, nota_de_valor(nome, numero, valor_nao_finito()) +
                                              " (a operacao e recusada: Dados invalidos)"});
    return;
  }
  if (r.tipo == tipo_campo::decimal && !valor_plausivel(r.decimal, numero)) {
    e.conteudo.push_back({r.inicio_valor, nota_de_valor(nome, numero, acima_do_plausivel())});
    return;
  }
  if (r.tipo == tipo_campo::decimal && escrita_provavel(numero)) {
    // "1.000": read whole, though its point most likely separates
    // thousands.
    e.conteudo.push_back({r.inicio_valor, nota_de_separador(nome, numero, r.decimal)});
    return;
  }
  const regra_campo regra = r.declaracao != nullptr ? r.declaracao->regra : regra_campo::nenhuma;
  const bool positivo = r.tipo == tipo_campo::inteiro ? r.inteiro > 0 : r.decimal > 0;
  if (regra == regra_campo::positivo && !positivo) {
    e.conteudo.push_back({r.inicio_valor, std::string(nome) + ": " + std::string(numero) +
                                              ", esperado mais que zero"});
  } else if (regra == regra_campo::dia_do_mes && !dia_de_cobranca(r.inteiro)) {
    e.conteudo.push_back({r.inicio_valor, std::string(nome) + ": " + std::string(numero) +
                                              ", esperado de 1 a 31: a fatura nunca e emitida"});
  } else if (regra == regra_campo::data_real && !data_existe(r.data.dia, r.data.mes, r.data.ano)) {
    e.conteudo.push_back({r.inicio_valor, std::string(nome) + ": " + std::string(numero) +
                                              " nao existe no calendario"});
  }
}

// Each field in its order, until the first place the block is read off
// its lines.
void olhar_campos(exame& e, std::size_t marca) {
  for (std::size_t k = 0; k < e.lidos.size() && !e.forma; ++k) {
    const campo_lido& r = e.lidos[k];
    const campo_em_exame atual{k, r, nome_do_campo(r), resto_da_linha(e.texto, r.inicio_valor)};
    if (olhar_marca(e, atual, marca)) return;
    switch (r.tipo) {
      case tipo_campo::texto_cliente:
        olhar_texto_cliente(e, atual);
        break;
      case tipo_campo::cpf:
      case tipo_campo::texto_loja:
        olhar_texto_fixo(e, atual);
        break;
      case tipo_campo::inteiro:
      case tipo_campo::decimal:
      case tipo_campo::data:
        if (!olhar_linha_do_numero(e, atual)) olhar_valor_do_numero(e, atual);
        break;
    }
  }
}

// Text right below the last field, before the next mark: the block has
// lines more than its operation reads.
void olhar_sobra(exame& e, std::string_view palavra, std::size_t marca) {
  const std::string_view texto = e.texto;
  const campo_lido& u = e.lidos.back();
  std::size_t fim_conteudo = e_numero(u.tipo) ? u.fim_valor : u.fim;
  if (!e_numero(u.tipo) && fim_conteudo > u.inicio && texto[fim_conteudo - 1] == '\n')
    --fim_conteudo;
  std::size_t p = fim_conteudo;
  while (p < texto.size() && e_espaco(static_cast<unsigned char>(texto[p]))) ++p;
  const std::string_view entre = texto.substr(fim_conteudo, p - fim_conteudo);
  if (p < texto.size() && texto[p] != '-' && texto[p] != '^' && texto[p] != '*' &&
      std::count(entre.begin(), entre.end(), '\n') == 1) {
    e.anotar_forma(marca,
                   std::string(palavra) + ": sobra texto depois de " +
                       std::string(nome_do_campo(u)) + ", o ultimo campo do bloco: a linha " +
                       std::to_string(e.linhas.linha(p)) + ", " + citar(resto_da_linha(texto, p)) +
                       ", e pulada",
                   proxima_marca(texto, apos_linha(texto, p)));
  }
}

// The place the block is read off its lines, said with how many field lines
// the block has against what its operation reads; the values read from
// other lines than their own say nothing more: the block's lines are the
// fault.
void contar_linhas(exame& e, std::string_view palavra, std::size_t marca) {
  const std::size_t de_campo = linhas_do_bloco(e.texto, marca);
  const std::size_t lidos = e.lidos.size();
  const std::string contagem = "o bloco tem " + quantos(de_campo, "linha", "linhas") +
                               " de campo e " + std::string(palavra) + " le " +
                               std::to_string(lidos);
  if (e.curto) {
    const std::size_t faltam = de_campo < lidos ? lidos - de_campo : 0;
    e.forma->mensagem = std::string(palavra) + ": " +
                        (faltam == 0   ? std::string("falta linha no bloco")
                         : faltam == 1 ? "falta uma linha no bloco (" + contagem + ")"
                                       : "faltam " + std::to_string(faltam) + " linhas no bloco (" +
                                             contagem + ")") +
                        ": " + e.forma->mensagem;
  } else if (de_campo != lidos) {
    e.forma->mensagem += " (" + contagem + ")";
  }
  if (e.curto || de_campo != lidos) e.conteudo.clear();
}

}  // namespace

forma_do_bloco examinar_bloco(std::string_view texto, const operacao& op, std::size_t marca,
                              const leitor_bloco& bloco, contador_linhas& linhas) {
  assert(!bloco.cortado());
  forma_do_bloco resultado;
  exame e{texto, bloco.lidos(), linhas, {}, {}, 0, false};
  if (e.lidos.empty()) return resultado;
  olhar_campos(e, marca);
  if (!e.forma) olhar_sobra(e, op.palavra, marca);
  if (e.forma) {
    contar_linhas(e, op.palavra, marca);
    e.conteudo.push_back(std::move(*e.forma));
    resultado.retomar = e.retomar;
  }
  std::stable_sort(e.conteudo.begin(), e.conteudo.end(),
                   [](const nota_de_bloco& a, const nota_de_bloco& b) { return a.pos < b.pos; });
  resultado.notas = std::move(e.conteudo);
  return resultado;
}

}  // namespace crediario
