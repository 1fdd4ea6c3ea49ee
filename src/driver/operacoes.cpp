#include "driver/operacoes.hpp"

#include <cctype>

#include "clients/Cadastrar_cliente.hpp"
#include "clients/Excluir_cliente.hpp"
#include "clients/atualizar_cadastro.hpp"
#include "credit/Compra.hpp"
#include "driver/operacao.hpp"
#include "records/operacao_de.hpp"
#include "stores/Cadastrar_Loja.hpp"

namespace crediario {

namespace {

// The operation name line is read into a buffer of this many bytes.
constexpr std::size_t room_do_nome = 100;

// The row of the operation `o` describes: its block read by the row's
// declarations (`op.campos`) and applied to the run, or only read for the
// check, which looks at how the block was read, not at its value.
template <const auto& o>
constexpr operacao linha(std::string_view palavra) {
  return {palavra, o.campos,
          [](const operacao& op, leitor_bloco& bloco, execucao& run, const datas& data_atual) {
            alcance_da_operacao alcance{run.file_saida, run.head_clientes, run.lojas_head,
                                        run.head_pcf,   run.porta(),       data_atual};
            return o.executar(bloco, op.campos, alcance);
          },
          [](const operacao& op, leitor_bloco& bloco) { (void)o.ler(bloco, op.campos); }};
}

constexpr operacao tabela[] = {
    linha<cadastrar_cliente>("Cadastrar Cliente"),   linha<cadastrar_loja>("Cadastrar Loja"),
    linha<atualizar_cadastro>("Atualizar Cadastro"), linha<adm_compra>("Compra"),
    linha<excluir_cliente>("Excluir Cliente"),
};

// Drops spaces and tabs wherever they stand, not just at the ends. The cast to unsigned char is
// needed because tolower is undefined for negative values.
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
  // With no line to read the name is empty, which equals no keyword.
  auto linha = file_entrada.ler_linha(room_do_nome);
  std::string_view nome = linha ? *linha : std::string_view();
  // The explicit length 3 keeps the NUL in the set, since a bare literal would end before it.
  // "Compra\r\n" becomes "Compra".
  nome = nome.substr(0, nome.find_first_of(std::string_view("\n\r\0", 3)));
  return {nome, achar_operacao(nome)};
}

std::string quase_palavra(std::string_view nome) {
  // Goes from the strictest test to the loosest, so the hint names only what differs: "compra"
  // stops at the first, "Com pra" at the second, "com pra" at the third.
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
