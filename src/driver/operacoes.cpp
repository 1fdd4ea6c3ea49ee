#include "driver/operacoes.hpp"

#include <cctype>

#include "clients/Cadastrar_cliente.hpp"
#include "clients/Excluir_cliente.hpp"
#include "clients/atualizar_cadastro.hpp"
#include "credit/Compra.hpp"
#include "driver/operacao.hpp"
#include "stores/Cadastrar_Loja.hpp"

namespace crediario {

namespace {

// The operation name line is read into a buffer of this many bytes.
constexpr std::size_t room_do_nome = 100;

template <class Pedido, Pedido (*Ler)(leitor_bloco&, std::span<const campo>)>
void so_ler(const operacao& op, leitor_bloco& bloco) {
  (void)Ler(bloco, op.campos);  // the check looks at how the block was read, not at its value
}

constexpr operacao tabela[] = {
    {"Cadastrar Cliente", campos_cadastrar_cliente,
     [](const operacao& op, leitor_bloco& b, execucao& r, const datas& d) {
       return cadastrar_cliente(b, op.campos, r.file_saida, r.head_clientes, r.head_pcf, d,
                                r.porta());
     },
     so_ler<pedido_cadastro_cliente, ler_cadastro_cliente>},
    {"Cadastrar Loja", campos_cadastrar_loja,
     [](const operacao& op, leitor_bloco& b, execucao& r, const datas&) {
       return cadastrar_loja(b, op.campos, r.file_saida, r.lojas_head);
     },
     so_ler<pedido_cadastro_loja, ler_cadastro_loja>},
    {"Atualizar Cadastro", campos_atualizar_cadastro,
     [](const operacao& op, leitor_bloco& b, execucao& r, const datas&) {
       return atualizar_cadastro(b, op.campos, r.head_clientes, r.file_saida);
     },
     so_ler<pedido_atualizacao, ler_atualizacao>},
    {"Compra", campos_compra,
     [](const operacao& op, leitor_bloco& b, execucao& r, const datas&) {
       return adm_compra(b, op.campos, r.head_clientes, r.lojas_head, r.file_saida);
     },
     so_ler<pedido_compra, ler_compra>},
    {"Excluir Cliente", campos_excluir_cliente,
     [](const operacao& op, leitor_bloco& b, execucao& r, const datas&) {
       return excluir_cliente(b, op.campos, r.head_clientes, r.file_saida);
     },
     so_ler<pedido_exclusao, ler_exclusao>},
};

std::string sem_brancos(std::string_view s, bool minusculas) {
  std::string r;
  for (char c : s) {
    if (c == ' ' || c == '\t') continue;
    r += minusculas ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
  }
  return r;
}

std::string minusculas(std::string_view s) {
  std::string r;
  for (char c : s) r += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

}  // namespace

std::span<const operacao> operacoes() {
  return tabela;
}

const operacao* achar_operacao(std::string_view nome) {
  for (const operacao& op : tabela) {
    if (nome == op.palavra) return &op;
  }
  return nullptr;
}

nome_de_operacao ler_operacao(Entrada& file_entrada) {
  auto linha = file_entrada.ler_linha(room_do_nome);
  std::string_view nome = linha ? *linha : std::string_view();
  nome = nome.substr(0, nome.find_first_of(std::string_view("\n\r\0", 3)));
  return {nome, achar_operacao(nome)};
}

std::string quase_palavra(std::string_view nome) {
  for (const operacao& op : tabela) {
    const std::string palavra(op.palavra);
    if (minusculas(nome) == minusculas(palavra)) {
      return ": difere de \"" + palavra + "\" nas maiusculas/minusculas";
    }
    if (sem_brancos(nome, false) == sem_brancos(palavra, false)) {
      return ": difere de \"" + palavra + "\" nos brancos";
    }
    if (sem_brancos(nome, true) == sem_brancos(palavra, true)) {
      return ": difere de \"" + palavra + "\" nas maiusculas/minusculas e nos brancos";
    }
  }
  return {};
}

}  // namespace crediario
