#include "files/Le_clientes.hpp"

#include <algorithm>
#include <array>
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

// What the loader accepts but a person would want to fix, in one record:
// the notes on the amounts first, then the others in the record's order.
// `inicios` says where each field's read began; `primeiro` is the first
// record of its CPF, and `inicio_do_cpf` holds where each record's CPF
// begins, by id. Lines are counted only for a note: `linhas` for this
// record's, `linhas_dos_primeiros` for the first record of a repeated CPF.
struct contadores_de_linha {
  contador_linhas linhas;
  contador_linhas linhas_dos_primeiros;
};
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

void anotar_registro(const clientes& c, id_cliente id, id_cliente primeiro,
                     const std::array<std::size_t, campos_do_registro>& inicios,
                     std::string_view texto, contadores_de_linha& contadores,
                     std::vector<std::size_t>& inicio_do_cpf,
                     std::vector<achado_de_leitura>& achados) {
  contador_linhas& linhas = contadores.linhas;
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
        if (inicio_do_cpf.size() <= id) inicio_do_cpf.resize(std::size_t{id} + 1);
        inicio_do_cpf[id] = inicios[k];
        if (primeiro != id) {
          anotar(
              inicios[k],
              std::string(nome) + ": " + citar(c.chave()) + " ja esta na linha " +
                  std::to_string(contadores.linhas_dos_primeiros.linha(inicio_do_cpf[primeiro])) +
                  ": as buscas param no primeiro, e este so e achado se aquele for excluido");
        }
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

}  // namespace

id_cliente insert_cliente(registro_clientes& lista, clientes cliente, id_cliente* primeiro) {
  cliente.limite_credito = limite_credito_de(cliente.renda_mensal, cliente.despesas);
  return lista.anexar(std::move(cliente), primeiro);
}

std::optional<falha_leitura> encadear_clientes(Entrada& file_clientes,
                                               registro_clientes& head_clientes,
                                               std::vector<achado_de_leitura>* achados) {
  Entrada& e = file_clientes;
  e.rebobinar();
  if (!e.sondar_palavra()) return std::nullopt;
  e.rebobinar();
  contadores_de_linha linhas{contador_linhas(e.texto()), contador_linhas(e.texto())};
  std::vector<std::size_t> inicio_do_cpf;  // with `achados`: by id
  std::array<std::size_t, campos_do_registro> inicios{};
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
    id_cliente primeiro_do_cpf = nenhum_cliente;
    const id_cliente id = insert_cliente(head_clientes, std::move(lido),
                                         achados != nullptr ? &primeiro_do_cpf : nullptr);
    if (achados != nullptr) {
      anotar_registro(head_clientes[id], id, primeiro_do_cpf, inicios, e.texto(), linhas,
                      inicio_do_cpf, *achados);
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

}  // namespace crediario
