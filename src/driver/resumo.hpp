// The summary of a run, for the people and the scheduler that run the batch:
// what the run did (days, operations by kind, purchases, invoices), what it
// could not do, how it ended and how long it took. It goes to the standard
// error at the end of every run, as lines a person reads or as one JSON
// object; the standard output stays the system's console.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace crediario {

enum class formato_resumo { texto, json, nenhum };

// The kinds of findings, as the summary counts them.
enum class tipo_achado : unsigned char {
  texto_fora_de_bloco,    // text a search for a mark passes over
  marca_de_dia,           // a day mark inside a day
  data_do_dia,            // a day's date
  operacao_desconhecida,  // an operation name that is no keyword
  bloco,                  // a block read differently from its lines
  valor,                  // a value taken though it is most likely not meant
  fim_do_roteiro,         // the script ends inside a day or a block
  dia_ja_executado,       // the script's days already in the result log
  mestre,                 // a master file (the check and --strict)
  preparo,                // what the run opens and saves (the check and --strict)
};
inline constexpr std::size_t tipos_de_achado = 10;
// Its key in the JSON object, and its words for a person.
std::string_view chave_do_tipo(tipo_achado t);
std::string_view nome_do_tipo(tipo_achado t);

// A finding, as the standard error tells it ("arquivo:linha: mensagem"),
// and its kind.
struct achado {
  std::string arquivo;  // as the caller reaches it: the prefix and the file's name
  std::size_t linha = 0;
  std::string mensagem;
  tipo_achado tipo = tipo_achado::preparo;
};

// How a run ended.
enum class fim_da_execucao {
  completa,      // status 0: its files are on disk
  nao_comecou,   // status 1: refused before it began (lock, files, journal)
  interrompida,  // status 1: SIGTERM or SIGINT, undone
  desfeita,      // status 1: a file could not be saved (or an exception), undone
  pendente,      // status 3: the next start completes or undoes it
};

// What the run did on one day of its script: the one account of the run,
// which the summary adds up (contabilizar) and the report shows day by day.
struct contagem_de_operacoes {
  std::uint64_t aceitas = 0;
  std::uint64_t recusadas = 0;
};
struct conta_do_dia {
  std::string data;  // as the script writes it (the day's date text, no line feed)
  std::array<contagem_de_operacoes, 5> operacoes{};  // in the dispatch table's order
  double valor_compras = 0;                          // the accepted purchases' totals
  std::uint64_t faturas_emitidas = 0;
  double valor_faturas = 0;
  std::uint64_t faturas_nao_emitidas = 0;
};

struct resumo_execucao {
  using contagem = contagem_de_operacoes;
  fim_da_execucao fim = fim_da_execucao::nao_comecou;
  int estado = 1;
  // Why a run did not begin (nao_comecou), in a few words: "outra execucao
  // em andamento neste diretorio", "--strict: 3 achados", ...
  std::string motivo;
  std::uint64_t dias_ja_executados = 0;  // the script's days already in the result log
  std::array<std::uint64_t, tipos_de_achado> achados{};  // by tipo_achado
  std::uint64_t dias = 0;
  std::array<contagem, 5> operacoes{};  // in the dispatch table's order
  std::uint64_t desconhecidas = 0;      // operation names that are no keyword
  double valor_compras = 0;             // the accepted purchases' totals
  std::uint64_t faturas_emitidas = 0;
  double valor_faturas = 0;
  std::uint64_t faturas_nao_emitidas = 0;
  std::uint64_t arquivos_nao_gravados = 0;
  // A check (--check): the counts are the run's that would happen, and
  // nothing was changed; the statement files that run would create.
  bool verificacao = false;
  std::uint64_t faturas_a_criar = 0;
  std::vector<std::string> cadastros;  // the CPFs the run would register, in order
  double segundos = 0;                 // the whole run, wall time
  double segundos_confirmacao = 0;     // the commit: what is appended made durable, the renames
  // Where the wall time went, phase by phase (JSON only): the lock, the
  // recovery and the reading of the files; the statement files made sure
  // of; the day loop; the master files and the result log written out.
  double inicio = 0;  // the monotonic clock when the run began
  double segundos_leitura = 0;
  double segundos_faturas = 0;
  double segundos_dias = 0;
  double segundos_gravacao = 0;
  // The account, day by day, as the run went; dias, operacoes,
  // valor_compras and the invoices' counts are its totals (contabilizar).
  std::vector<conta_do_dia> por_dia;
};

// The summary's totals from its account of the days.
void contabilizar(resumo_execucao& r);

// How the end of a run is said to a person ("nao comecou", "desfeita"...).
std::string_view palavra_do_fim(fim_da_execucao f);
// Whether the run was undone, after days it had gone through.
bool desfeita(const resumo_execucao& r);
std::uint64_t total_de_achados(const resumo_execucao& r);

// "crediario: ..." lines, one per kind.
std::string resumo_em_texto(const resumo_execucao& r);
// One JSON object on one line.
std::string resumo_em_json(const resumo_execucao& r);

}  // namespace crediario
