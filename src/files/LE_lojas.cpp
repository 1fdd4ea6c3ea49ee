#include "files/LE_lojas.hpp"

#include <unordered_map>

namespace crediario {

namespace {

constexpr std::size_t maior_texto_loja = maior_texto(capacidade_loja);

// Where the file's white-space tail begins: nothing but blanks, tabs and line
// feeds from there on. Found once, so that the test before each record costs
// nothing however many empty records the file holds.
std::size_t inicio_da_cauda_branca(std::string_view texto) {
  std::size_t n = texto.size();
  while (n > 0 && e_espaco(static_cast<unsigned char>(texto[n - 1]))) --n;
  return n;
}

}  // namespace

void insert_lojas(registro_lojas& lista, std::string_view NOME, std::string_view CNPJ) {
  lista.anexar(lojas{NOME, CNPJ});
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
  for (;;) {
    auto nome = ler_texto_mestre(e, maior_texto_loja, "nome da loja");
    if (nome.falha) return nome.falha;
    const std::size_t inicio_cnpj = e.posicao();
    auto cnpj = ler_texto_mestre(e, maior_texto_loja, "CNPJ");
    if (cnpj.falha) return cnpj.falha;
    insert_lojas(head_lojas, nome.valor, cnpj.valor);
    if (achados != nullptr) {
      const std::size_t linha = linhas.linha(inicio_cnpj);
      if (auto [primeira, novo] = linha_do_cnpj.emplace(cnpj.valor, linha); !novo) {
        achados->push_back({linha, "CNPJ: " + citar(cnpj.valor) + " ja esta na linha " +
                                       std::to_string(primeira->second) +
                                       ": as buscas param na primeira, e esta nunca e achada"});
      }
    }
    if (e.posicao() >= cauda) return std::nullopt;
  }
}

}  // namespace crediario
