#include "records/regras.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "records/arquivos.hpp"

namespace crediario {

int saturar_int(double valor) {
  if (valor != valor) return 0;
  if (valor >= 2147483647.0) return INT32_MAX;
  if (valor <= -2147483648.0) return INT32_MIN;
  return static_cast<int>(valor);
}

bool parte_utf8(std::string_view texto, std::size_t n) {
  if (n == 0 || n >= texto.size()) return false;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(texto[i]); };
  auto continuacao = [&](std::size_t i) { return (byte(i) & 0xC0u) == 0x80u; };
  if (!continuacao(n)) return false;
  // The sequence's lead byte: at most three bytes before the cut.
  std::size_t inicio = n;
  while (inicio > 0 && n - inicio < 3 && continuacao(inicio - 1)) --inicio;
  if (inicio == 0) return false;
  --inicio;
  const unsigned char lider = byte(inicio);
  const std::size_t tamanho = lider >= 0xC2u && lider <= 0xDFu   ? 2
                              : lider >= 0xE0u && lider <= 0xEFu ? 3
                              : lider >= 0xF0u && lider <= 0xF4u ? 4
                                                                 : 0;
  if (tamanho == 0 || inicio + tamanho <= n || inicio + tamanho > texto.size()) return false;
  for (std::size_t i = inicio + 1; i < inicio + tamanho; ++i) {
    if (!continuacao(i)) return false;
  }
  return true;
}

bool valor_plausivel(float valor) {
  return std::fabs(valor) <= maior_valor_plausivel;
}

std::string acima_do_plausivel() {
  return "acima de 1000000.00, mais do que um cartao de loja movimenta";
}

std::string valor_nao_finito() {
  return "nao e um valor finito (o registro guarda no maximo 3.4e38)";
}

std::string numero_abreviado(std::string_view numero) {
  constexpr std::size_t maior = 40;
  if (numero.size() <= maior) return std::string(numero);
  return std::string(numero.substr(0, maior)) + "...";
}

int limite_credito_de(float renda_mensal, float despesas) {
  return saturar_int((static_cast<double>(renda_mensal) - static_cast<double>(despesas)) * 6 / 10);
}

bool cpf_nomeia_fatura(std::string_view cpf) {
  if (cpf.find('/') != std::string_view::npos) return false;
  for (std::string_view nome : arquivos_da_execucao) {
    nome.remove_suffix(sufixo_fatura.size());
    if (cpf == nome) return false;
  }
  return true;
}

std::string nome_fatura(const clientes& cliente) {
  std::string nome(cliente.chave());
  nome += sufixo_fatura;
  return nome;
}

bool digitos(std::string_view texto, std::size_t n) {
  return texto.size() == n &&
         std::all_of(texto.begin(), texto.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool forma_de_data(std::string_view texto) {
  const std::string_view d = texto;
  return d.size() == 10 && digitos(d.substr(0, 2), 2) && d[2] == '/' &&
         digitos(d.substr(3, 2), 2) && d[5] == '/' && digitos(d.substr(6), 4);
}

bool data_existe(int dia, int mes, int ano) {
  if (ano < 1 || mes < 1 || mes > 12 || dia < 1) return false;
  constexpr int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool bissexto = (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
  return dia <= dias[mes - 1] + (mes == 2 && bissexto ? 1 : 0);
}

}  // namespace crediario
