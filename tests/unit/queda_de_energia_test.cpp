// Crashes at every step of a whole run, in memory: for every k the run is
// stopped at its k-th call that changes anything (every create, write,
// truncation, sync, rename and unlink), once as a killed process (what was
// written survives) and once as a power cut (what was not synced is lost:
// data written after a file's last sync, directory entries made, renamed or
// removed after the directory's last sync). The next start then recovers on
// what survived, and the directory must be in one of the allowed states:
//
//   antes     exactly as before the run;
//   antes+    as before, plus empty statement files that the load creates
//             for clients of the client file (the next load would create
//             them anyway);
//   depois    exactly as the complete run leaves it.
//
// Never a mix; and a second start changes nothing more. The recovery itself
// is cut by a power cut at each of its own changes, and recovered again. And
// what a crash left recovers the same wherever the directory is found: in a
// copy of it, every inode numbered anew on another device.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "apoio/carga.hpp"
#include "apoio/copia.hpp"
#include "apoio/disco.hpp"
#include "apoio/exemplo.hpp"
#include "apoio/mundo.hpp"
#include "driver/operacao.hpp"

namespace crediario {
namespace {

using apoio::mundo;
using retrato = std::map<std::string, no_visto>;

enum class estado_permitido { antes, antes_com_faturas_vazias, depois, nenhum };

const char* nome_do_estado(estado_permitido e) {
  switch (e) {
    case estado_permitido::antes:
      return "antes";
    case estado_permitido::antes_com_faturas_vazias:
      return "antes+";
    case estado_permitido::depois:
      return "depois";
    case estado_permitido::nenhum:
      break;
  }
  return "nenhum (uma mistura)";
}

const char* nome_da_queda(queda q) {
  switch (q) {
    case queda::processo:
      return "processo morto";
    case queda::energia:
      return "queda de energia";
    case queda::ordenada:
      return "queda de energia com metadados em ordem";
    case queda::fora_de_ordem:
      break;
  }
  return "queda de energia fora de ordem";
}

// The power cut that cuts a recovery: the one that cut the run, or, after
// a killed process, the stricter one.
queda corte_da_recuperacao(queda q) {
  return q == queda::processo ? queda::energia : q;
}

std::string diferencas(const retrato& esperado, const retrato& real) {
  std::ostringstream os;
  for (const auto& [nome, no] : esperado) {
    auto r = real.find(nome);
    if (r == real.end()) {
      os << "  falta " << nome << "\n";
    } else if (!(r->second == no)) {
      os << "  difere " << nome << " (" << no.conteudo.size() << " -> " << r->second.conteudo.size()
         << " bytes)\n";
    }
  }
  for (const auto& [nome, no] : real) {
    if (esperado.count(nome) == 0)
      os << "  sobra " << nome << " (" << no.conteudo.size() << " bytes)\n";
  }
  return os.str();
}

// A world of input files, the states it allows, and the number of changes
// a complete run makes.
struct cenario {
  std::string nome;
  std::map<std::string, std::string> arquivos;  // a name with '/' is in a folder of its own
  std::map<std::string, std::string> links;     // name -> target
  unsigned threads = 1;  // more than one: the load's creations go on beside the days
  retrato antes;
  retrato depois;
  std::set<std::string> faturas_da_carga;  // missing at load: the load creates them
  std::size_t mudancas = 0;

  std::unique_ptr<SistemaMemoria> sistema() const {
    mundo m;
    for (const auto& [nome, conteudo] : arquivos) {
      if (const auto barra = nome.rfind('/');
          barra != std::string::npos && !m.existe(nome.substr(0, barra))) {
        m.criar_diretorio(nome.substr(0, barra));
      }
      m.criar(nome, conteudo);
    }
    for (const auto& [nome, alvo] : links) m.criar_link(nome, alvo);
    m.fs().sincronizar_tudo();
    return m.fs().copia();
  }

  estado_permitido classificar(const retrato& r) const {
    if (r == antes) return estado_permitido::antes;
    if (r == depois) return estado_permitido::depois;
    for (const auto& [nome, no] : antes) {
      auto x = r.find(nome);
      if (x == r.end() || !(x->second == no)) return estado_permitido::nenhum;
    }
    for (const auto& [nome, no] : r) {
      if (antes.count(nome) != 0) continue;
      if (faturas_da_carga.count(nome) == 0 || no.tipo != tipo_arquivo::regular ||
          !no.conteudo.empty()) {
        return estado_permitido::nenhum;
      }
    }
    return estado_permitido::antes_com_faturas_vazias;
  }
};

cenario montar(std::string nome, std::map<std::string, std::string> arquivos,
               std::map<std::string, std::string> links = {}, unsigned threads = 1) {
  cenario c;
  c.nome = std::move(nome);
  c.arquivos = std::move(arquivos);
  c.links = std::move(links);
  c.threads = threads;
  mundo m(c.sistema(), threads);
  c.antes = m.fs().ver(apoio::pasta_de_trabalho);
  // The statement files of the client file's clients that are not there.
  std::istringstream clientes(m.conteudo("arquivo_clientes.txt"));
  std::string linha;
  for (int n = 0; std::getline(clientes, linha); ++n) {
    if (n % 12 == 1 && c.arquivos.count(linha + ".txt") == 0)
      c.faturas_da_carga.insert(linha + ".txt");
  }
  const std::size_t inicio = m.fs().mudancas();
  EXPECT_EQ(open_arquivos(m.amb()), 0) << c.nome << ": the complete run\n" << m.console();
  c.mudancas = m.fs().mudancas() - inicio;
  c.depois = m.fs().ver(apoio::pasta_de_trabalho);
  EXPECT_NE(c.depois, c.antes) << c.nome;
  return c;
}

// The state the run leaves when it is stopped just before its k-th change
// (0-based), or after its last one (k = its number of changes).
std::unique_ptr<SistemaMemoria> parar_na_mudanca(const cenario& c, std::size_t k, queda q) {
  mundo m(c.sistema(), c.threads);
  std::unique_ptr<SistemaMemoria> deixado;
  std::size_t vistas = 0;
  SistemaMemoria& fs = m.fs();
  fs.antes_de_mudar = [&](const chamada&) {
    if (vistas++ == k) deixado = fs.apos_queda(q);
  };
  (void)open_arquivos(m.amb());
  fs.antes_de_mudar = nullptr;
  if (!deixado && vistas == k) deixado = fs.apos_queda(q);
  return deixado;
}

// A start's recovery on `fs`, as the driver does it: the lock, then the
// journal. Returns what it did, or fails the test.
resultado_recuperacao recuperar(mundo& m, const std::string& caso) {
  resultado_recuperacao r;
  EXPECT_TRUE(m.amb().travar().ok()) << caso;
  const Status s = m.amb().recuperar(r);
  EXPECT_TRUE(s.ok()) << caso << ": recovery failed, errno " << s.erro << " " << s.arquivo;
  EXPECT_TRUE(r.feito != recuperacao::danificada && r.feito != recuperacao::contraditoria)
      << caso << ": the journal was refused (" << r.motivo << " " << r.contra.arquivo << ")";
  m.nova_execucao();
  return r;
}

void conferir(const cenario& c, mundo& m, const std::string& caso,
              std::map<estado_permitido, int>& vistos) {
  const retrato r = m.fs().ver(apoio::pasta_de_trabalho);
  const estado_permitido e = c.classificar(r);
  ++vistos[e];
  EXPECT_NE(e, estado_permitido::nenhum)
      << caso << ": after the recovery the directory is neither antes, antes+ nor depois\n"
      << "against antes:\n"
      << diferencas(c.antes, r) << "against depois:\n"
      << diferencas(c.depois, r);
  // A second start changes nothing more.
  (void)recuperar(m, caso + ", second start");
  EXPECT_EQ(m.fs().ver(apoio::pasta_de_trabalho), r)
      << caso << ": a second start changed the directory (it was " << nome_do_estado(e) << ")";
}

// Every change, or, with `passo` > 1, every passo-th change and each of the
// last `ultimas` (the commit's).
void quedas_em_cada_passo(const cenario& c, std::size_t passo = 1, std::size_t ultimas = 0) {
  ASSERT_GT(c.mudancas, 0u) << c.nome;
  std::map<estado_permitido, int> vistos;
  std::set<std::size_t> pontos;
  for (std::size_t k = 0; k <= c.mudancas; k += passo) pontos.insert(k);
  for (std::size_t k = c.mudancas - std::min(ultimas, c.mudancas); k <= c.mudancas; ++k) {
    pontos.insert(k);
  }
  for (std::size_t k : pontos) {
    for (queda q : {queda::processo, queda::energia, queda::ordenada, queda::fora_de_ordem}) {
      const std::string caso = c.nome + ", " + nome_da_queda(q) + " before change " +
                               std::to_string(k) + " of " + std::to_string(c.mudancas);
      std::unique_ptr<SistemaMemoria> deixado = parar_na_mudanca(c, k, q);
      ASSERT_TRUE(deixado) << caso << ": the run made fewer changes than the complete one";
      {
        mundo movido(apoio::copiado(*deixado), c.threads);
        const resultado_recuperacao r = recuperar(movido, caso + ", in a copy of the directory");
        // A run whose last change is made leaves nothing to recover.
        if (k == c.mudancas) {
          EXPECT_EQ(r.feito, recuperacao::nenhuma) << caso << ": the complete run left a journal";
        }
        conferir(c, movido, caso + ", in a copy of the directory", vistos);
      }
      // The recovery, cut by a power cut at each of its own changes and
      // after its last one.
      for (std::size_t j = 0;; ++j) {
        mundo m(deixado->copia());
        std::unique_ptr<SistemaMemoria> cortado;
        std::size_t vistas = 0;
        SistemaMemoria& fs = m.fs();
        fs.antes_de_mudar = [&](const chamada&) {
          if (vistas++ == j) cortado = fs.apos_queda(corte_da_recuperacao(q));
        };
        (void)recuperar(m, caso);
        fs.antes_de_mudar = nullptr;
        const bool depois_da_ultima = !cortado && vistas == j;
        if (depois_da_ultima) cortado = fs.apos_queda(corte_da_recuperacao(q));
        if (!cortado) {
          conferir(c, m, caso, vistos);
          break;
        }
        mundo depois_do_corte(std::move(cortado));
        const std::string caso_corte =
            caso + ", its recovery cut before change " + std::to_string(j);
        const resultado_recuperacao r = recuperar(depois_do_corte, caso_corte);
        // Nor does a recovery whose last change is made.
        if (depois_da_ultima) {
          EXPECT_EQ(r.feito, recuperacao::nenhuma)
              << caso_corte << ": the recovery left its journal";
        }
        conferir(c, depois_do_corte, caso_corte, vistos);
      }
    }
  }
  // Both ends are reached: a crash early leaves the run undone, one late
  // leaves it finished.
  EXPECT_GT(vistos[estado_permitido::antes] + vistos[estado_permitido::antes_com_faturas_vazias], 0)
      << c.nome;
  EXPECT_GT(vistos[estado_permitido::depois], 0) << c.nome;
}

const std::string cliente_a =
    "Ana\n11111111111\n10/4/1980\n2500.00\nRua A, 1\n3333\na@x\n300.00\n10\n1650963073\n"
    "5/3/2009\n5/3/2011\n";
const std::string cliente_b =
    "Bruno\n22222222222\n10/4/1980\n2500.00\nRua B, 2\n4444\nb@x\n300.00\n11\n2761014588\n"
    "5/3/2009\n5/3/2011\n";
std::string cadastro(const std::string& cpf, int dia) {
  return "-Cadastrar Cliente\nNovo " + cpf + "\n" + cpf +
         "\n10/04/1980\n2500.00\nRua N\n1111\nn@x\n300.00\n" + std::to_string(dia) + "\n";
}

// Registrations that empty statement files (a former client's, with
// invoices; a client removed and registered again, twice), billings, a
// client whose statement file is missing, and the saves.
std::map<std::string, std::string> recadastros() {
  return {
      {"arquivo_clientes.txt", cliente_a + cliente_b},
      {"arquivo_lojas.txt", "Loja\n12345678000100\n"},
      {"arquivo_pcf.txt", ""},
      {"arquivo_ex_clientes.txt", ""},
      {"arquivo_saida.txt", "\nFIM DE OPERACOES"},
      {"11111111111.txt", "fatura antiga de Ana\n"},
      {"33333333333.txt", "faturas de um ex-cliente\n"},
      {"arquivo_entrada.txt", "*10/03/2009\n" + cadastro("33333333333", 10) +
                                  "-Compra\n33333333333\n12345678000100\n2\n100.00\n^\n"
                                  "*11/03/2009\n-Excluir Cliente\n11111111111\n" +
                                  cadastro("11111111111", 11) +
                                  "-Compra\n11111111111\n12345678000100\n3\n50.00\n^\n" +
                                  "*10/04/2009\n^\n*11/04/2009\n-Excluir Cliente\n11111111111\n" +
                                  cadastro("11111111111", 11) + cadastro("44444444444", 11) +
                                  "-Compra\n44444444444\n12345678000100\n1\n10.00\n^\n"},
  };
}

TEST(QuedaEmCadaPasso, ExemploDaLoja) {
  quedas_em_cada_passo(montar("example", apoio::arquivos_do_exemplo()));
}

TEST(QuedaEmCadaPasso, CadastrosQueEsvaziamFaturas) {
  quedas_em_cada_passo(montar("re-registrations", recadastros()));
}

// Both master files are links into another directory: their saves, and
// the redo after a crash, write there, and that directory's syncs count.
TEST(QuedaEmCadaPasso, ArquivosMestresQueSaoLinks) {
  std::map<std::string, std::string> arquivos = recadastros();
  arquivos["dados/clientes"] = arquivos["arquivo_clientes.txt"];
  arquivos["dados/lojas"] = arquivos["arquivo_lojas.txt"];
  arquivos.erase("arquivo_clientes.txt");
  arquivos.erase("arquivo_lojas.txt");
  quedas_em_cada_passo(
      montar("linked masters", arquivos,
             {{"arquivo_clientes.txt", "dados/clientes"}, {"arquivo_lojas.txt", "dados/lojas"}}));
}

// Many statement files written (beyond the number the commit syncs one by
// one): the commit syncs the file system instead; the crashes sampled through
// the run, and every change of its commit.
TEST(QuedaEmCadaPasso, MuitasFaturasSincronizadasDeUmaVez) {
  apoio::parametros_carga p;
  p.clientes = 300;
  p.ex_clientes = 2;
  p.dias = 3;
  p.operacoes = 6;
  std::map<std::string, std::string> arquivos;
  for (const auto& [nome, conteudo] : apoio::gerar_carga(p).arquivos) {
    // The clients' statement files missing: the commit creates them all.
    if (nome.size() == 15 && nome.starts_with("1")) continue;
    arquivos[nome] = conteudo;
  }
  const cenario c = montar("many statement files", arquivos);
  ASSERT_GT(c.faturas_da_carga.size(), Ambiente::maximo_sincronizado_por_arquivo);
  quedas_em_cada_passo(c, 37, 40);
}

// Four threads: the files missing at load are made beside the day loop, and
// the order of the changes is not the same from run to run (each run still
// one way the run can go): every crash still recovers into before or after.
TEST(QuedaEmCadaPasso, CriacoesAoLadoDosDias) {
  apoio::parametros_carga p;
  p.clientes = 40;
  p.ex_clientes = 2;
  p.dias = 4;
  p.operacoes = 8;
  std::map<std::string, std::string> arquivos;
  for (const auto& [nome, conteudo] : apoio::gerar_carga(p).arquivos) {
    if (nome.size() == 15 && nome.starts_with("1")) continue;
    arquivos[nome] = conteudo;
  }
  quedas_em_cada_passo(montar("creations beside the days", arquivos, {}, 4));
}

// The run report's page (in a folder of its own) is written to a synced
// temporary renamed over it: after a power cut at any change of the run it
// is yesterday's page or the whole new one.
TEST(QuedaEmCadaPasso, PaginaDoRelatorioInteiraOuADeAntes) {
  const std::string pagina = "/relatorios/r.html";
  const std::string antiga = "a pagina de ontem";
  const cenario c = montar("report page", apoio::arquivos_do_exemplo());
  auto inicial = [&] {
    std::unique_ptr<SistemaMemoria> fs = c.sistema();
    fs->criar_diretorio("/relatorios");
    fs->criar_arquivo(pagina, antiga);
    return fs;
  };
  std::string inteira;
  std::size_t mudancas = 0;
  {
    mundo m(inicial());
    const std::size_t inicio = m.fs().mudancas();
    ASSERT_EQ(open_arquivos(m.amb(), {}, formato_resumo::nenhum, false, pagina), 0);
    mudancas = m.fs().mudancas() - inicio;
    inteira = m.fs().conteudo(pagina).value_or("");
    ASSERT_NE(inteira, antiga);
  }
  std::set<std::string> vistas;
  for (std::size_t k = 0; k <= mudancas; ++k) {
    for (queda q : {queda::energia, queda::ordenada, queda::fora_de_ordem}) {
      mundo m(inicial());
      std::unique_ptr<SistemaMemoria> deixado;
      std::size_t n = 0;
      SistemaMemoria& fs = m.fs();
      fs.antes_de_mudar = [&](const chamada&) {
        if (n++ == k) deixado = fs.apos_queda(q);
      };
      (void)open_arquivos(m.amb(), {}, formato_resumo::nenhum, false, pagina);
      fs.antes_de_mudar = nullptr;
      if (!deixado) deixado = fs.apos_queda(q);
      const std::string ficou = deixado->conteudo(pagina).value_or("(none)");
      EXPECT_TRUE(ficou == antiga || ficou == inteira)
          << nome_da_queda(q) << " before change " << k << " of " << mudancas << ": a page of "
          << ficou.size() << " bytes";
      vistas.insert(ficou == antiga ? "antiga" : "inteira");
    }
  }
  EXPECT_EQ(vistas.size(), 2u) << "both ends reached";
}

TEST(QuedaEmCadaPasso, CargasGeradas) {
  for (unsigned semente : {1u, 2u, 3u}) {
    apoio::parametros_carga p;
    p.clientes = 6;
    p.ex_clientes = 3;
    p.dias = 5;
    p.operacoes = 6;
    p.semente = semente;
    const apoio::carga carga = apoio::gerar_carga(p);
    std::map<std::string, std::string> arquivos(carga.arquivos.begin(), carga.arquivos.end());
    quedas_em_cada_passo(montar("generated, seed " + std::to_string(semente), arquivos));
  }
}

}  // namespace
}  // namespace crediario
