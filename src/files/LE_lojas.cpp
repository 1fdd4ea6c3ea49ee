#include "files/LE_lojas.hpp"

#include <array>
#include <iterator>
#include <unordered_map>

#include "records/fichas.hpp"

namespace crediario {

namespace {

// Where the file's white-space tail begins: nothing but blanks, tabs and line
// feeds from there on. Found once, so that the test before each record costs
// nothing however many empty records the file holds.
std::size_t inicio_da_cauda_branca(std::string_view texto) {
  std::size_t n = texto.size();
  while (n > 0 && e_espaco(static_cast<unsigned char>(texto[n - 1]))) --n;
  return n;
}

}  // namespace

void insert_lojas(registro_lojas& lista, lojas loja) {
  lista.anexar(loja);
}

std::optional<falha_leitura> encadear_lojas(Entrada& file_lojas, registro_lojas& head_lojas,
                                            std::vector<achado_de_leitura>* achados) {
  Entrada& e = file_lojas;
  e.rebobinar();
  if (!e.sondar_palavra()) return std::nullopt;
  e.rebobinar();
  const std::size_t cauda = inicio_da_cauda_branca(e.texto());
  contador_linhas linhas(e.texto());
  std::unordered_map<std::string_view, std::size_t> linha_do_cnpj;
  std::array<std::size_t, std::size(ficha_loja)> inicios{};
  for (;;) {
    lojas loja;
    if (auto falha = ler_registro<ficha_loja>(e, loja, true, {}, inicios)) {
      return falha;
    }
    insert_lojas(head_lojas, loja);
    if (achados != nullptr) {
      const std::size_t linha = linhas.linha(inicios[indice_de(ficha_loja, loja_cnpj)]);
      if (auto [primeira, novo] = linha_do_cnpj.emplace(loja.cnpj, linha); !novo) {
        achados->push_back({linha, std::string(loja_cnpj.declaracao.nome) + ": " +
                                       citar(loja.cnpj) + " ja esta na linha " +
                                       std::to_string(primeira->second) +
                                       ": as buscas param na primeira, e esta nunca e achada"});
      }
    }
    if (e.posicao() >= cauda) return std::nullopt;
  }
}

}  // namespace crediario
