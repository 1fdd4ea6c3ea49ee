#include "files/LE_lojas.hpp"

namespace crediario {

namespace {

constexpr std::size_t maior_texto_loja = 48;

bool so_espacos_adiante(const Entrada& e) {
  std::string_view resto = e.texto().substr(e.posicao());
  for (char c : resto) {
    if (!e_espaco(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

std::optional<falha_leitura> encadear_lojas(Entrada& file_lojas, registro_lojas& head_lojas) {
  Entrada& e = file_lojas;
  e.rebobinar();
  if (!e.sondar_palavra()) return std::nullopt;
  e.rebobinar();
  for (;;) {
    auto nome = ler_texto_mestre(e, maior_texto_loja);
    if (nome.falha) return nome.falha;
    auto cnpj = ler_texto_mestre(e, maior_texto_loja);
    if (cnpj.falha) return cnpj.falha;
    head_lojas.anexar(lojas{nome.valor, cnpj.valor});
    if (so_espacos_adiante(e)) return std::nullopt;
  }
}

}  // namespace crediario
