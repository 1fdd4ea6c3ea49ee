// The field lines of an operation block: how each is declared (its kind, its
// room, its name) and how it is read from the operation script. A handler
// reads all of its block's fields with one leitor_bloco, in the order its
// declaration gives, then asks whether the block was cut short by the end of
// the file or held a value its kind cannot carry, before testing anything.
//
// The reader also keeps, for each field, where its read began and ended and
// how it ended: the check mode and the run's report on the standard error
// look at that record to tell where the reading took the text differently
// from its lines. Reading is the same whether anyone looks or not.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <iterator>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/entrada.hpp"
#include "records/tipos.hpp"

namespace crediario {

// Written instead of an operation's own messages when the script ends inside
// its block.
inline constexpr std::string_view msg_fim_no_meio_da_operacao =
    "\nOperacao nao realizada\nERRO***Fim do arquivo de entrada no meio da operacao\n";

enum class tipo_campo {
  texto_cliente,  // one whole line; keeps at most maior_texto(room) characters
  cpf,            // up to room - 1 characters, stopping after a line feed; keeps room - 2
  texto_loja,     // up to room - 1 characters, stopping after a line feed; drops the last
  inteiro,        // "%d\n"
  decimal,        // "%f\n"
  data,           // "%d/%d/%d\n"
};

// What a value has to be for the operation to mean what its author meant,
// beyond what its kind can read. Only the findings look at it: the operation
// takes the value as it is.
enum class regra_campo {
  nenhuma,
  positivo,    // more than zero: a purchase's count and amount
  dia_do_mes,  // 1 to 31: a billing day that the billing pass can meet
  data_real,   // a day of the calendar
};

// One field line of an operation, as its operation declares it.
struct campo {
  tipo_campo tipo;
  std::size_t room;  // text kinds: the buffer the line is read into, terminator included
  std::string_view nome;
  regra_campo regra = regra_campo::nenhuma;
};

constexpr bool e_numero(tipo_campo t) {
  return t == tipo_campo::inteiro || t == tipo_campo::decimal || t == tipo_campo::data;
}

// How one field was read. Positions are offsets into the script.
struct campo_lido {
  const campo* declaracao = nullptr;  // null when read by kind alone
  tipo_campo tipo = tipo_campo::texto_cliente;
  std::size_t room = 0;
  std::size_t inicio = 0;        // the cursor before the read
  std::size_t inicio_valor = 0;  // numbers: after the white space skipped before them
  std::size_t fim_valor = 0;     // numbers: after their characters, before the white space after
  std::size_t fim = 0;           // the cursor after the read
  // fim: the end of the file came before the read took anything; sem_numero:
  // a number line without a number, or a date without its two '/'.
  Leitura resultado = Leitura::ok;
  std::string_view texto;  // the value of a text kind
  int inteiro = 0;
  float decimal = 0;
  // A decimal that read as a number but not as a finite one (inf, nan,
  // 1e39): the block is invalid, and `decimal` is 0.
  bool nao_finito = false;
  data_civil data;
};

// Whether a block was read whole and as its kinds can carry it.
struct estado_leitura {
  bool cortado = false;  // the end of the file came before a read had taken any character
  // A number line held no number (or no finite one), or a date lacked one
  // of its '/'.
  bool invalido = false;
};

class leitor_bloco {
 public:
  static constexpr std::size_t maximo_de_campos = 16;

  explicit leitor_bloco(Entrada& entrada) : e_(entrada) {}
  // A block read before, given back: each read returns what the read of
  // the same field gave then (`gravados`, as lidos() gave them), keeps the
  // same record and sets the same state, and moves no cursor. The reads
  // must come in the same order, by the same declarations.
  leitor_bloco(Entrada& entrada, std::span<const campo_lido> gravados)
      : e_(entrada), gravados_(gravados.data()), n_gravados_(gravados.size()) {}

  // A field by its declaration. texto() requires a text kind; the others
  // require their own kind.
  std::string_view texto(const campo& c);
  int inteiro(const campo& c);
  float decimal(const campo& c);
  data_civil data(const campo& c);

  // A client text line for a field of `capacidade` bytes (100, 200 or 20):
  // the characters before the line feed, at most maior_texto(capacidade) of
  // them. The rest of a longer line is discarded, so the next field keeps its
  // line.
  std::string_view texto_cliente(std::size_t capacidade);
  // A CPF line: up to room - 1 characters are read (12), stopping after a
  // line feed, and the first room - 2 kept (11). A shorter line keeps its
  // line feed in the value; the rest of a longer one is left for the next
  // read.
  std::string_view cpf(std::size_t room = capacidade_cpf);
  // A store text line: up to room - 1 characters are read (49), stopping
  // after a line feed; the last one is dropped when it is the line feed or
  // the (room - 1)th.
  std::string_view texto_loja(std::size_t room = capacidade_loja);
  // "%d\n", "%f\n" and "%d/%d/%d\n". A failed scan gives 0.
  int inteiro();
  float decimal();
  data_civil data();

  // A field by its declaration, into a value of the type its kind reads (a
  // text into a view, or copied into a fixed field).
  void ler(const campo& c, std::string_view& valor) { valor = texto(c); }
  template <std::size_t N>
  void ler(const campo& c, char (&valor)[N]) {
    copiar_campo(valor, texto(c));
  }
  void ler(const campo& c, int& valor) { valor = inteiro(c); }
  void ler(const campo& c, float& valor) { valor = decimal(c); }
  void ler(const campo& c, data_civil& valor) { valor = data(c); }

  bool cortado() const { return estado_.cortado; }
  bool invalido() const { return estado_.invalido; }
  estado_leitura estado() const { return estado_; }

  // Every field read so far, in order.
  std::span<const campo_lido> lidos() const { return {lidos_.data(), n_}; }
  const Entrada& entrada() const { return e_; }

 private:
  campo_lido& comecar(tipo_campo tipo, std::size_t room);
  // The next recorded read, given back (gravados_ set).
  const campo_lido& repetir(tipo_campo tipo);
  std::string_view ler_texto(tipo_campo tipo, std::size_t room);
  // "%d\n" and "%f\n" into `r`, by `escanear`; 0 when the scan fails.
  template <class T, class Escanear>
  T ler_numero(campo_lido& r, Escanear escanear);

  Entrada& e_;
  estado_leitura estado_;
  const campo* declaracao_ = nullptr;  // of the read in progress
  std::array<campo_lido, maximo_de_campos> lidos_{};
  std::size_t n_ = 0;
  const campo_lido* gravados_ = nullptr;
  std::size_t n_gravados_ = 0;
};

// Where a field's value is held in a value of type R: a member of the type
// its kind reads into, a view or a fixed field for a text.
template <class R>
using membro_de =
    std::variant<std::string_view R::*, char (R::*)[capacidade_cpf], char (R::*)[capacidade_cartao],
                 int R::*, float R::*, data_civil R::*>;

// One field of a value of type R: its declaration, as a block of the script
// reads it, and the member that holds it. A field of a master file's record
// also says the longest text its line there holds, and which texts the
// record cannot take.
template <class R>
struct campo_de {
  campo declaracao;
  membro_de<R> membro;
  std::size_t maior_no_arquivo = 0;  // texts of a master file's record
  // A text of a master file's record: why a value its line gives cannot be
  // the record's, said after the value (empty: it can be); none: any can.
  std::string_view (*recusa_no_arquivo)(std::string_view valor) = nullptr;
};

// Calls f(campo, member of `valor`) with the member that holds `c` in `valor`.
template <class R, class F>
void com_membro(const campo_de<R>& c, R& valor, F&& f) {
  std::visit([&](auto membro) { f(c, valor.*membro); }, c.membro);
}
template <class R, class F>
void com_membro(const campo_de<R>& c, const R& valor, F&& f) {
  std::visit([&](auto membro) { f(c, valor.*membro); }, c.membro);
}

// Copies the field `c` of `de` into `para`.
template <class R>
void copiar_membro(const campo_de<R>& c, const R& de, R& para) {
  std::visit(
      [&](auto membro) {
        if constexpr (std::is_array_v<std::remove_reference_t<decltype(para.*membro)>>) {
          std::copy(std::begin(de.*membro), std::end(de.*membro), std::begin(para.*membro));
        } else {
          para.*membro = de.*membro;
        }
      },
      c.membro);
}

// Calls f(k) for each field k of `ficha`, in order, k a constant (so that
// the call for each field is compiled for it, its member known), until a
// call returns true; whether one did.
template <const auto& ficha, class F>
constexpr bool para_cada_campo(F&& f) {
  return [&]<std::size_t... K>(std::index_sequence<K...>) {
    return (f(std::integral_constant<std::size_t, K>{}) || ...);
  }
  (std::make_index_sequence<std::size(ficha)>{});
}

// The member that holds field k of `ficha`, as a constant of its own type.
template <const auto& ficha, std::size_t k>
inline constexpr auto membro_constante = std::get<ficha[k].membro.index()>(ficha[k].membro);

// The declarations of `campos`, in their order: what an operation's row
// holds, and what its reading reads by.
template <class R, std::size_t N>
constexpr std::array<campo, N> declaracoes_de(const campo_de<R> (&campos)[N]) {
  std::array<campo, N> d{};
  for (std::size_t k = 0; k < N; ++k) d[k] = campos[k].declaracao;
  return d;
}

// Where the field `c` stands in `campos` (campos' size when it is not there).
template <class R, std::size_t N>
constexpr std::size_t indice_de(const campo_de<R> (&campos)[N], const campo_de<R>& c) {
  std::size_t k = 0;
  while (k < N && !(campos[k].membro == c.membro)) ++k;
  return k;
}

// Reads a block into `destino` field by field: by declaracoes[k] (the
// row's, which it takes from campos) into the member of campos[k].
template <class R>
void ler_campos(leitor_bloco& bloco, std::span<const campo> declaracoes,
                std::span<const campo_de<R>> campos, R& destino) {
  assert(declaracoes.size() == campos.size());
  for (std::size_t k = 0; k < campos.size(); ++k) {
    assert(declaracoes[k].tipo == campos[k].declaracao.tipo);
    com_membro(campos[k], destino,
               [&](const campo_de<R>&, auto& valor) { bloco.ler(declaracoes[k], valor); });
  }
}

// What a block says: the value its fields were read into, and whether it
// was read whole and as its kinds can carry it.
template <class R>
struct pedido {
  R dados;
  estado_leitura leitura;
};

// Reads a block by `declaracoes` into a new value, as ler_campos does.
template <class R>
pedido<R> ler_pedido(leitor_bloco& bloco, std::span<const campo> declaracoes,
                     std::span<const campo_de<R>> campos) {
  pedido<R> p;
  ler_campos(bloco, declaracoes, campos, p.dados);
  p.leitura = bloco.estado();
  return p;
}

}  // namespace crediario
