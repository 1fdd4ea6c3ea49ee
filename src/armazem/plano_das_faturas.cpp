/*
 * Turns what the run knows of a statement file into a pass's steps, touching no disk: the caller
 * does the I/O and hands the results back. Tasks are planned from the work list, corrected by what
 * a measurement found, given the size and digests of their text, then turned into journal records
 * and sorted into two lists. The task carries the state between these steps, so their order
 * matters: records and write offsets read `esperado`, which finishing the write overwrites with
 * the new length.
 */
#include "armazem/plano_das_faturas.hpp"

#include <algorithm>

#include "armazem/basico.hpp"
#include "armazem/nomes.hpp"

namespace crediario {

// A name the listing does not hold is created. An unknown type is tested rather than refused,
// since the listing alone cannot tell; a link or a directory is refused at once.
decisao_da_carga decidir_na_carga(const vista_da_listagem& v) {
  if (!v.vista) return decisao_da_carga::criar;
  if (v.tipo == tipo_arquivo::regular) {
    return v.propria ? decisao_da_carga::recusar : decisao_da_carga::testar;
  }
  return v.tipo == tipo_arquivo::desconhecido ? decisao_da_carga::testar
                                              : decisao_da_carga::recusar;
}

// Meant for a name decidir_na_carga refused: a regular file is refused there only when it is the
// run's own, so the type alone picks the error.
int erro_da_carga(const vista_da_listagem& v) {
  // A hard link to one of the run's files: writing it would write that file.
  return v.tipo == tipo_arquivo::regular ? erros::ocupado : erro_do_tipo(v.tipo);
}

// The order of the tests matters: creating, moving and cutting also write the pending invoices, so
// `com_faturas` decides only when none of them applies. Once the old bytes are aside, a second
// emptying cuts, so they are not moved again.
std::optional<acao_do_passe> acao_para(const estado_da_fatura& e) {
  if (e.a_criar) return acao_do_passe::criar;
  if (e.esvaziar) return e.afastado ? acao_do_passe::cortar : acao_do_passe::mover;
  if (e.com_faturas) return acao_do_passe::anexar;
  return std::nullopt;
}

std::size_t registros_de(const mudanca_de_fatura& m) {
  const std::size_t escrita = m.bytes > 0 ? 1 : 0;
  switch (m.acao) {
    case acao_do_passe::criar:
      // A registered file without invoices takes 1 record, a billed one 2, and an empty
      // unregistered one 0.
      return m.registrada || escrita != 0 ? 1 + escrita : 0;
    case acao_do_passe::mover:
      return 2 + escrita;
    case acao_do_passe::anexar:
    case acao_do_passe::cortar:
      return escrita;
  }
  return 0;
}

registro_diario registro_de(const mudanca_de_fatura& m, std::size_t j, const std::string& nome,
                            const std::string& conteudo) {
  // What is written is described by the last record. A move with invoices has 3: j = 0 the move, j
  // = 1 the creation, j = 2 the write. Only an append starts past 0.
  if (m.bytes > 0 && j + 1 == registros_de(m)) {
    return {registro_diario::tipo::fatura, m.acao == acao_do_passe::anexar ? m.tamanho : 0, nome,
            conteudo};
  }
  if (m.acao == acao_do_passe::mover && j == 0) {
    return {registro_diario::tipo::afastado, m.tamanho, nome, afastado_de(nome)};
  }
  return {registro_diario::tipo::criado, 0, nome, {}};
}

std::optional<tarefa_do_passe> tarefa_para(std::uint32_t i, const fatura_no_passe& f) {
  const std::optional<acao_do_passe> a = acao_para(f.estado);
  if (!a) return std::nullopt;
  tarefa_do_passe t;
  t.i = i;
  t.a = *a;
  t.esperado = f.tamanho;
  // Only the inode is known here, hence device 0; for a file not yet measured, medir() replaces
  // the whole identity.
  if (*a == acao_do_passe::anexar || *a == acao_do_passe::cortar) t.id = {0, f.inode};
  return t;
}

std::vector<tarefa_do_passe> tarefas_do_passe(
    const std::vector<std::uint32_t>& trabalho,
    const std::function<fatura_no_passe(std::uint32_t)>& conhecida) {
  std::size_t quantas = 0;
  for (std::uint32_t i : trabalho) quantas += acao_para(conhecida(i).estado).has_value() ? 1 : 0;
  std::vector<tarefa_do_passe> tarefas;
  tarefas.reserve(quantas);
  for (std::uint32_t i : trabalho) {
    if (const std::optional<tarefa_do_passe> t = tarefa_para(i, conhecida(i)))
      tarefas.push_back(*t);
  }
  return tarefas;
}

// A move is measured even when the length is known, because the new file needs the old one's
// permission bits.
bool a_medir(const tarefa_do_passe& t, bool medido) {
  return !(t.a == acao_do_passe::criar || t.a == acao_do_passe::cortar ||
           (t.a == acao_do_passe::anexar && medido));
}

// Must run before the records are counted and the tasks ordered: turning a move into an append
// changes both.
void medir(tarefa_do_passe& t, const info_arquivo& info) {
  t.esperado = info.tamanho;
  t.bits = info.permissoes;
  t.id = identidade_de(info);
  // Emptied at registration, but empty now: nothing to keep aside.
  if (t.a == acao_do_passe::mover && info.tamanho == 0) t.a = acao_do_passe::anexar;
}

namespace {

std::int64_t inicio_da_escrita(const tarefa_do_passe& t) {
  return t.a == acao_do_passe::anexar ? t.esperado : 0;
}

}  // namespace

// Without text `bytes` stays 0, which is what makes registros_de leave out the write's record.
void descrever(tarefa_do_passe& t, std::string_view texto) {
  if (texto.empty()) return;
  const std::int64_t inicio = inicio_da_escrita(t);
  const conteudo_escrito c = descrever_escrita(inicio, texto, 1);
  t.bytes = c.bytes;
  t.digesto = c.digesto;
  t.com_marca = !c.marcas.empty();
  if (t.com_marca) t.marca = c.marcas[0];
  // With pages of P bytes, a write starting at P - 100 crosses one boundary with 200 bytes (P +
  // 100) and two with P + 200 (2P + 100). Ending exactly at 2P does not count as crossing the
  // second.
  t.mais_marcas = inicio % conteudo_escrito::pagina + c.bytes > 2 * conteudo_escrito::pagina;
}

mudanca_de_fatura mudanca_da_tarefa(const tarefa_do_passe& t, bool registrada) {
  return {t.a, registrada, t.esperado, t.bytes};
}

// `texto` must give the same bytes descrever() saw, as the record's size and digests are then
// taken from it anew.
std::string conteudo_de(const tarefa_do_passe& t, const std::function<std::string()>& texto) {
  if (t.mais_marcas) {
    const std::string bytes = texto();
    return texto_do_conteudo(
        descrever_escrita(inicio_da_escrita(t), bytes,
                          bytes.size() / static_cast<std::size_t>(conteudo_escrito::pagina) + 1));
  }
  conteudo_escrito c;
  c.bytes = t.bytes;
  c.digesto = t.digesto;
  if (t.com_marca) c.marcas.push_back(t.marca);
  return texto_do_conteudo(c);
}

std::vector<registro_do_passe> registros_do_passe(
    const std::vector<tarefa_do_passe>& tarefas,
    const std::function<bool(std::uint32_t)>& registrada) {
  std::vector<registro_do_passe> registros;
  for (std::uint32_t k = 0; k < tarefas.size(); ++k) {
    const tarefa_do_passe& t = tarefas[k];
    const std::size_t n = registros_de(mudanca_da_tarefa(t, registrada(t.i)));
    for (std::uint32_t j = 0; j < n; ++j) registros.push_back({k, j});
  }
  return registros;
}

registro_diario registro_da_tarefa(const tarefa_do_passe& t, bool registrada, std::size_t j,
                                   const std::string& nome,
                                   const std::function<std::string()>& texto) {
  const mudanca_de_fatura m = mudanca_da_tarefa(t, registrada);
  return registro_de(m, j, nome, m.bytes > 0 ? conteudo_de(t, texto) : std::string());
}

// Appends and cuts are sorted by `id`, so the measurements must be in before this.
void ordenar(const std::vector<tarefa_do_passe>& tarefas, std::vector<std::size_t>& em_serie,
             std::vector<std::size_t>& em_paralelo) {
  em_serie.clear();
  em_paralelo.clear();
  for (std::size_t k = 0; k < tarefas.size(); ++k) {
    const acao_do_passe a = tarefas[k].a;
    (a == acao_do_passe::criar || a == acao_do_passe::mover ? em_serie : em_paralelo).push_back(k);
  }
  std::stable_sort(em_paralelo.begin(), em_paralelo.end(),
                   [&](std::size_t x, std::size_t y) { return tarefas[x].id < tarefas[y].id; });
}

// Exclusive creation makes the open fail if something already stands at the name. A cut asks for
// no truncation here, so erro_ao_abrir can still compare the old length.
unsigned abertura_de(acao_do_passe a) {
  unsigned como = abrir::escrita | abrir::sem_link;
  if (a == acao_do_passe::criar || a == acao_do_passe::mover)
    como |= abrir::criar | abrir::exclusivo;
  if (a == acao_do_passe::anexar) como |= abrir::anexar;
  return como;
}

// The device is not compared, since an identity kept from an earlier pass has device 0.
int erro_ao_abrir(const tarefa_do_passe& t, const info_arquivo& info) {
  const bool medido = t.a == acao_do_passe::anexar || t.a == acao_do_passe::cortar;
  if (medido && (info.tamanho != t.esperado || info.inode != t.id.inode)) return erros::mudou;
  return 0;
}

void escrita_feita(tarefa_do_passe& t, const info_arquivo& info, std::size_t escritos) {
  // The start is read from the old `esperado`: appending 45 bytes to 300 gives 345, while a cut
  // file ends at 45.
  t.esperado = inicio_da_escrita(t) + static_cast<std::int64_t>(escritos);
  t.id = identidade_de(info);
}

bool tentar_de_novo(const Status& falha) {
  return erros::sem_descritores(falha.erro) && falha.etapa == Etapa::abrir;
}

// Call it after escrita_feita, whose length and inode it keeps. A move that medir() made an append
// leaves `afastado` as it was, since nothing went aside.
fatura_depois_do_passe depois_do_passe(const tarefa_do_passe& t, const fatura_no_passe& antes) {
  fatura_depois_do_passe d;
  d.afastado = antes.estado.afastado || t.a == acao_do_passe::mover;
  // Known from now on, but for an empty file the load's turn made.
  d.medido = antes.medido || t.a != acao_do_passe::criar || antes.estado.registrada ||
             antes.estado.com_faturas;
  d.tamanho = t.esperado;
  d.inode = t.id.inode;
  d.criada_sem_registro = t.a == acao_do_passe::criar &&
                          registros_de(mudanca_da_tarefa(t, antes.estado.registrada)) == 0;
  return d;
}

}  // namespace crediario
