#include "files/Le_clientes.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "records/achados.hpp"
#include "records/fichas.hpp"
#include "records/regras.hpp"

namespace crediario {

namespace {

// A text too long for its field most likely is the next field's, a line
// having gone missing above it.
constexpr std::string_view linha_a_menos = " (falta uma linha acima?)";

constexpr std::size_t campos_do_registro = std::size(ficha_cliente);

// The load reads the file in pieces on as many threads as the run's pool
// has, a few pieces a thread so that a slow one holds back little; a file
// smaller than this is read on the caller alone.
constexpr std::size_t pedacos_por_thread = 4;
constexpr std::size_t minimo_para_pedacos = std::size_t{4} << 20;

// What the loader accepts but a person would want to fix, in one record:
// the notes on the amounts first, then the others in the record's order.
// `inicios` says where each field's read began.
using inicios_do_registro = std::array<std::size_t, campos_do_registro>;

// The note on a CPF that the client of line `primeira` already has.
achado_de_leitura nota_de_cpf_repetido(std::string_view cpf, std::size_t linha,
                                       std::size_t primeira) {
  return {linha, std::string(cliente_cpf.declaracao.nome) + ": " + citar(cpf) +
                     " ja esta na linha " + std::to_string(primeira) +
                     ": as buscas param no primeiro, e este so e achado se aquele for excluido"};
}

// The fields a note may be about, found once in the record's declaration:
// the amounts, then the others in the record's order (the CPF, the dates
// that must be days of the calendar, the billing day).
struct campos_anotados {
  enum class tipo { cpf, data, dia };
  std::vector<std::size_t> valores;
  std::vector<std::pair<std::size_t, tipo>> outros;
};
const campos_anotados& anotados() {
  static const campos_anotados a = [] {
    campos_anotados r;
    for (std::size_t k = 0; k < campos_do_registro; ++k) {
      const campo_de<clientes>& f = ficha_cliente[k];
      if (std::holds_alternative<float clientes::*>(f.membro)) r.valores.push_back(k);
      if (f.membro == cliente_cpf.membro) {
        r.outros.emplace_back(k, campos_anotados::tipo::cpf);
      } else if (std::holds_alternative<data_civil clientes::*>(f.membro) &&
                 f.declaracao.regra == regra_campo::data_real) {
        r.outros.emplace_back(k, campos_anotados::tipo::data);
      } else if (std::holds_alternative<int clientes::*>(f.membro) &&
                 f.declaracao.regra == regra_campo::dia_do_mes) {
        r.outros.emplace_back(k, campos_anotados::tipo::dia);
      }
    }
    return r;
  }();
  return a;
}

// `no_cpf(linha)` is called where the record's note on a repeated CPF
// belongs, with the CPF's line.
template <class NoCpf>
void anotar_registro(const clientes& c, const inicios_do_registro& inicios, std::string_view texto,
                     contador_linhas& linhas, std::vector<achado_de_leitura>& achados,
                     NoCpf&& no_cpf) {
  auto anotar = [&](std::size_t pos, std::string mensagem) {
    achados.push_back({linhas.linha(pos), std::move(mensagem)});
  };
  const campos_anotados& campos = anotados();
  for (const std::size_t k : campos.valores) {
    const campo_de<clientes>& f = ficha_cliente[k];
    const float valor = c.*std::get<float clientes::*>(f.membro);
    const std::string_view numero = numero_na_linha(texto, inicios[k]);
    if (!valor_plausivel(valor, numero)) {
      anotar(inicios[k], nota_de_valor(f.declaracao.nome, numero, acima_do_plausivel()));
    } else if (const std::size_t ponto = numero.find('.');
               ponto != std::string_view::npos && numero.size() - ponto == 4 &&
               numero.find(',') == std::string_view::npos &&
               numero.find('.', ponto + 1) == std::string_view::npos && escrita_provavel(numero)) {
      // "1.000", read whole: its point most likely separates thousands.
      anotar(inicios[k], nota_de_separador(f.declaracao.nome, numero, valor));
    }
  }
  for (const auto& [k, tipo] : campos.outros) {
    const campo_de<clientes>& f = ficha_cliente[k];
    const std::string_view nome = f.declaracao.nome;
    switch (tipo) {
      case campos_anotados::tipo::cpf:
        if (!digitos(c.chave(), cliente_cpf.maior_no_arquivo)) {
          anotar(inicios[k], std::string(nome) + ": " + citar(c.chave()) + ", esperados " +
                                 std::to_string(cliente_cpf.maior_no_arquivo) + " digitos");
        }
        no_cpf(linhas.linha(inicios[k]));
        break;
      case campos_anotados::tipo::data: {
        const data_civil& d = c.*std::get<data_civil clientes::*>(f.membro);
        if (!data_existe(d.dia, d.mes, d.ano)) {
          anotar(inicios[k], std::string(nome) + ": " + std::to_string(d.dia) + "/" +
                                 std::to_string(d.mes) + "/" + std::to_string(d.ano) +
                                 " nao existe no calendario");
        }
        break;
      }
      case campos_anotados::tipo::dia: {
        const int dia = c.*std::get<int clientes::*>(f.membro);
        if (!dia_de_cobranca(dia)) {
          anotar(inicios[k], std::string(nome) + ": " + std::to_string(dia) +
                                 ", esperado de 1 a 31: a fatura nunca e emitida");
        }
        break;
      }
    }
  }
}

// Where a record's note on a repeated CPF goes: the CPF's line and the
// place among its piece's notes (the repeats are told once the pieces before
// it are known).
struct marca_do_cpf {
  std::size_t linha;
  std::size_t nota;
};

// One piece of the file read on its own from `inicio`, record by record,
// until a record ends at or past `fim`, or the file ends, or a read fails.
// Where `inicio` is where the whole file's read begins a record, its records,
// notes and failure are that read's.
struct pedaco_lido {
  std::size_t inicio = 0;
  std::size_t fim = 0;
  std::size_t parada = 0;  // where the last record ended (or the failed one began)
  std::size_t quantos = 0;
  std::optional<falha_leitura> falha;   // as met, without the desvio's report
  std::optional<falha_leitura> desvio;  // the piece's first number with text after it
  std::size_t nota_do_desvio = SIZE_MAX;
  std::vector<achado_de_leitura> achados;  // without the repeated CPFs
  std::vector<marca_do_cpf> cpfs;          // one a record, with notes
};

// Reads the piece; `guardar(k)` gives the record the piece's k-th one is read
// into, and `linhas` (with notes) counts the lines from the piece's start.
template <class Guardar>
void ler_pedaco(const Entrada& dono, pedaco_lido& p, Guardar&& guardar,
                contador_linhas* linhas = nullptr) {
  Entrada e(dono, p.inicio);
  inicios_do_registro inicios{};
  for (bool primeiro = p.inicio == 0;; primeiro = false) {
    clientes& lido = guardar(p.quantos);
    const bool sem_desvio = !p.desvio;
    if (auto falha = ler_campos_do_registro<ficha_cliente>(e, lido, primeiro, linha_a_menos,
                                                           inicios, &p.desvio)) {
      p.falha = std::move(falha);
      p.parada = e.posicao();
      return;
    }
    ++p.quantos;
    if (linhas != nullptr && sem_desvio && p.desvio) {
      p.nota_do_desvio = p.achados.size();
      p.achados.push_back({p.desvio->linha, p.desvio->mensagem});
    }
    lido.limite_credito = limite_credito_de(lido.renda_mensal, lido.despesas);
    if (linhas != nullptr) {
      anotar_registro(lido, inicios, e.texto(), *linhas, p.achados, [&](std::size_t linha) {
        p.cpfs.push_back({linha, p.achados.size()});
      });
    }
    if (e.posicao() >= p.fim || e.fim()) {
      p.parada = e.posicao();
      return;
    }
  }
}

// A piece read only for where it stops: every record into one scratch.
void medir_pedaco(const Entrada& dono, pedaco_lido& p) {
  clientes rascunho;
  ler_pedaco(dono, p, [&](std::size_t) -> clientes& {
    rascunho = clientes();
    return rascunho;
  });
}

// Where to cut the text into about `pedacos` pieces: at a line start near
// each even share where a few records read without a failure or a number
// with text after it. A guess only: the join checks each piece against where
// the one before it stopped.
std::vector<std::size_t> cortes_provaveis(const Entrada& e, std::size_t pedacos) {
  constexpr int tentativas = 32;  // line starts tried near each share
  constexpr int registros_de_prova = 2;
  constexpr std::size_t janela_de_prova = std::size_t{64} << 10;
  const std::string_view texto = e.texto();
  std::vector<std::size_t> cortes{0};
  for (std::size_t k = 1; k < pedacos; ++k) {
    std::size_t pos = texto.size() / pedacos * k;
    if (pos <= cortes.back()) continue;
    for (int t = 0; t < tentativas; ++t) {
      const std::size_t lf = texto.find('\n', pos);
      if (lf == std::string_view::npos) break;
      pos = lf + 1;
      if (pos >= texto.size()) break;
      if (e_espaco(static_cast<unsigned char>(texto[pos]))) continue;
      // Read as a file of its own, so that a failure counts its lines from
      // here and not from the start of the file.
      Entrada prova(e, pos, pos + janela_de_prova);
      inicios_do_registro inicios{};
      std::optional<falha_leitura> desvio;
      bool bom = true;
      for (int r = 0; r < registros_de_prova && bom && !prova.fim(); ++r) {
        clientes lido;
        bom = !ler_campos_do_registro<ficha_cliente>(prova, lido, false, linha_a_menos, inicios,
                                                     &desvio) &&
              !desvio;
      }
      if (bom) {
        cortes.push_back(pos);
        break;
      }
    }
  }
  return cortes;
}

}  // namespace

id_cliente insert_cliente(registro_clientes& lista, clientes cliente, id_cliente* primeiro) {
  cliente.limite_credito = limite_credito_de(cliente.renda_mensal, cliente.despesas);
  return lista.anexar(std::move(cliente), primeiro);
}

std::optional<falha_leitura> encadear_clientes_em_sequencia(
    Entrada& file_clientes, registro_clientes& head_clientes,
    std::vector<achado_de_leitura>* achados) {
  Entrada& e = file_clientes;
  e.rebobinar();
  if (!e.sondar_palavra()) return std::nullopt;
  e.rebobinar();
  contador_linhas linhas(e.texto());
  std::vector<std::size_t> linha_do_cpf;  // with notes: each record's CPF line, by id
  // Once the first records are read, the index is made as large as records
  // of their size in the whole file need, at once (a file of a million
  // records would otherwise grow it a score of times on the way).
  constexpr std::size_t amostra = 1024;
  std::size_t lidos = 0;
  inicios_do_registro inicios{};
  std::optional<falha_leitura> desvio;  // the first number with text after it on its line
  for (bool primeiro = true;; primeiro = false) {
    clientes lido;
    const bool sem_desvio = !desvio;
    if (auto falha =
            ler_registro<ficha_cliente>(e, lido, primeiro, linha_a_menos, inicios, &desvio)) {
      return falha;
    }
    // A file that loads though its lines moved: its fields are not the
    // ones their lines hold.
    if (achados != nullptr && sem_desvio && desvio) {
      achados->push_back({desvio->linha, desvio->mensagem});
    }
    if (++lidos == amostra && e.posicao() > 0) {
      const std::size_t registros = e.texto().size() * amostra / e.posicao();
      head_clientes.reservar(registros);
      if (achados != nullptr) linha_do_cpf.reserve(registros);
    }
    id_cliente primeiro_do_cpf = nenhum_cliente;
    const id_cliente id = insert_cliente(head_clientes, std::move(lido), &primeiro_do_cpf);
    if (achados != nullptr) {
      const clientes& c = head_clientes[id];
      anotar_registro(c, inicios, e.texto(), linhas, *achados, [&](std::size_t linha) {
        if (linha_do_cpf.size() <= id) linha_do_cpf.resize(std::size_t{id} + 1);
        linha_do_cpf[id] = linha;
        if (primeiro_do_cpf != id) {
          achados->push_back(nota_de_cpf_repetido(c.chave(), linha, linha_do_cpf[primeiro_do_cpf]));
        }
      });
    }

    // The last date's read swallowed the white space after it: the end of
    // the file here is the end of the last record.
    if (e.ler_char() < 0) return std::nullopt;
    e.voltar(1);
  }
}

Status arquivo_cliente(porta_das_regras& ambiente, const clientes& cliente) {
  return ambiente.garantir_fatura(nome_fatura(cliente));
}

std::optional<falha_leitura> encadear_clientes_em_cortes(
    Entrada& file_clientes, registro_clientes& head_clientes,
    std::vector<achado_de_leitura>* achados, trabalhadores& pool,
    std::span<const std::size_t> cortes_dados) {
  Entrada& e = file_clientes;
  e.rebobinar();
  if (!e.sondar_palavra()) return std::nullopt;
  e.rebobinar();
  const std::string_view texto = e.texto();
  // From 0, increasing, inside the text; then the end, as a last start.
  std::vector<std::size_t> cortes{0};
  for (std::size_t c : cortes_dados) {
    if (c > cortes.back() && c < texto.size()) cortes.push_back(c);
  }
  const std::size_t n = cortes.size();
  cortes.push_back(texto.size());

  // First each piece read for where it stops, side by side.
  std::vector<pedaco_lido> medidos(n);
  pool.para_cada(n, [&](std::size_t i) {
    medidos[i].inicio = cortes[i];
    medidos[i].fim = cortes[i + 1];
    medir_pedaco(e, medidos[i]);
  });
  // Then, in file order, the pieces the whole file's read is made of: one
  // taken where the one before stopped at its start; elsewhere (a cut inside
  // a record) the records up to the next cut, read here from where the last
  // one stopped.
  std::vector<pedaco_lido> trechos;
  for (std::size_t atual = 0, proximo = 0;;) {
    while (cortes[proximo] < atual) ++proximo;
    if (proximo < n && cortes[proximo] == atual) {
      trechos.push_back(std::move(medidos[proximo]));
    } else {
      pedaco_lido& p = trechos.emplace_back();
      p.inicio = atual;
      p.fim = cortes[proximo];
      medir_pedaco(e, p);
    }
    const pedaco_lido& p = trechos.back();
    if (p.falha || p.parada >= texto.size()) break;
    atual = p.parada;
  }
  medidos = {};

  // Each piece read again, into its place in the registry, side by side;
  // with notes, each counting its lines from the line its start stands on.
  std::vector<std::size_t> linha_do_trecho(trechos.size(), 1);
  if (achados != nullptr) {
    std::vector<std::size_t> lfs(trechos.size());
    pool.para_cada(trechos.size(), [&](std::size_t i) {
      const std::size_t ate = i + 1 < trechos.size() ? trechos[i + 1].inicio : texto.size();
      lfs[i] = static_cast<std::size_t>(
          std::count(texto.begin() + static_cast<std::ptrdiff_t>(trechos[i].inicio),
                     texto.begin() + static_cast<std::ptrdiff_t>(ate), '\n'));
    });
    for (std::size_t i = 1; i < trechos.size(); ++i) {
      linha_do_trecho[i] = linha_do_trecho[i - 1] + lfs[i - 1];
    }
  }
  std::vector<id_cliente> base(trechos.size());
  std::size_t total = 0;
  for (std::size_t i = 0; i < trechos.size(); ++i) {
    base[i] = static_cast<id_cliente>(total);
    total += trechos[i].quantos;
  }
  const id_cliente primeiro = head_clientes.acrescentar_vagas(
      total,
      [&](std::size_t k, const std::function<void(std::size_t)>& f) { pool.para_cada(k, f); });
  pool.para_cada(trechos.size(), [&](std::size_t i) {
    pedaco_lido& p = trechos[i];
    pedaco_lido medido;
    medido.inicio = p.inicio;
    medido.fim = p.fim;
    p = std::move(medido);
    std::optional<contador_linhas> linhas;
    if (achados != nullptr) linhas.emplace(texto, p.inicio, linha_do_trecho[i]);
    clientes rascunho;  // the failed record's, kept out of the registry
    const std::size_t vagas = i + 1 < trechos.size() ? base[i + 1] - base[i] : total - base[i];
    ler_pedaco(
        e, p,
        [&](std::size_t k) -> clientes& {
          return k < vagas ? head_clientes[primeiro + base[i] + k] : rascunho;
        },
        linhas ? &*linhas : nullptr);
  });
  // The registry's index tells the repeated CPFs, as it is built.
  std::vector<registro_clientes::repeticao> repetidos;
  head_clientes.indexar_novos(achados != nullptr ? &repetidos : nullptr);
  // The CPF line of the record of an id of this load.
  auto linha_do_cpf = [&](id_cliente id) {
    const std::size_t n = id - primeiro;
    const std::size_t i =
        static_cast<std::size_t>(std::upper_bound(base.begin(), base.end(), n) - base.begin()) - 1;
    return trechos[i].cpfs[n - base[i]].linha;
  };

  // The notes in file order, with the repeated CPFs among them, and the
  // failure as the whole file's read reports it.
  std::optional<falha_leitura> desvio;
  std::size_t proximo_repetido = 0;
  for (std::size_t i = 0; i < trechos.size(); ++i) {
    pedaco_lido& p = trechos[i];
    const bool havia_desvio = desvio.has_value();
    if (!havia_desvio && p.desvio) desvio = p.desvio;
    if (achados == nullptr) continue;
    std::size_t nota = 0;
    auto notas_ate = [&](std::size_t ate) {
      for (; nota < ate; ++nota) {
        if (nota == p.nota_do_desvio && havia_desvio) continue;
        achados->push_back(std::move(p.achados[nota]));
      }
    };
    for (std::size_t r = 0; r < p.quantos; ++r) {
      const id_cliente id = primeiro + base[i] + static_cast<id_cliente>(r);
      if (proximo_repetido < repetidos.size() && repetidos[proximo_repetido].first == id) {
        notas_ate(p.cpfs[r].nota);
        const id_cliente o_primeiro = repetidos[proximo_repetido++].second;
        // A client loaded before this load (none in a run) has no line here.
        if (o_primeiro >= primeiro) {
          achados->push_back(nota_de_cpf_repetido(head_clientes[id].chave(), p.cpfs[r].linha,
                                                  linha_do_cpf(o_primeiro)));
        }
      }
    }
    notas_ate(p.achados.size());
  }
  const pedaco_lido& ultimo = trechos.back();
  if (!ultimo.falha) return std::nullopt;
  return desvio ? falha_apos_desvio(*desvio, *ultimo.falha) : ultimo.falha;
}

std::optional<falha_leitura> encadear_clientes_em_paralelo(Entrada& file_clientes,
                                                           registro_clientes& head_clientes,
                                                           std::vector<achado_de_leitura>* achados,
                                                           trabalhadores& pool,
                                                           std::size_t pedacos) {
  const std::vector<std::size_t> cortes = cortes_provaveis(file_clientes, pedacos);
  return encadear_clientes_em_cortes(file_clientes, head_clientes, achados, pool, cortes);
}

std::optional<falha_leitura> encadear_clientes(Entrada& file_clientes,
                                               registro_clientes& head_clientes,
                                               std::vector<achado_de_leitura>* achados) {
  const unsigned threads = trabalhadores::da_execucao();
  if (threads == 1 || file_clientes.texto().size() < minimo_para_pedacos) {
    return encadear_clientes_em_sequencia(file_clientes, head_clientes, achados);
  }
  trabalhadores pool(threads);
  return encadear_clientes_em_paralelo(file_clientes, head_clientes, achados, pool,
                                       std::max<std::size_t>(pedacos_por_thread * threads, 16));
}

}  // namespace crediario
