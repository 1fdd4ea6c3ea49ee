#include "files/LE_lojas.hpp"

namespace crediario {

namespace {

constexpr std::size_t maior_texto_loja = 48;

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

std::optional<falha_leitura> encadear_lojas(Entrada& file_lojas, registro_lojas& head_lojas) {
  Entrada& e = file_lojas;
  e.rebobinar();
  if (!e.sondar_palavra()) return std::nullopt;
  e.rebobinar();
  const std::size_t cauda = inicio_da_cauda_branca(e.texto());
  for (;;) {
    auto nome = ler_texto_mestre(e, maior_texto_loja);
    if (nome.falha) return nome.falha;
    auto cnpj = ler_texto_mestre(e, maior_texto_loja);
    if (cnpj.falha) return cnpj.falha;
    insert_lojas(head_lojas, nome.valor, cnpj.valor);
    if (e.posicao() >= cauda) return std::nullopt;
  }
}

}  // namespace crediario
