#include "driver/percurso.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <system_error>
#include <utility>

#include "driver/operacao.hpp"

namespace crediario {

bool percorrer_roteiro(Entrada& roteiro, leitura_roteiro& leitura, destino_do_roteiro& destino) {
  Entrada& e = roteiro;
  e.rebobinar();
  for (;;) {
    if (destino.parar()) return false;
    destino.antes_do_dia();
    if (leitura.procurar("*") < 0) {
      destino.fim_do_roteiro();
      return true;
    }
    const std::size_t apos_marca = e.posicao();
    datas data;
    get_data(e, data);
    leitura.dia(apos_marca, data);
    destino.dia(data);
    for (;;) {
      if (destino.parar()) return false;
      const int marca = leitura.procurar("-^");
      if (marca != '-') {
        // The end-of-day mark, or the end of the script inside the day. A
        // block cut short by the end of the script leaves the walk there
        // too: the day and the script end at once.
        if (marca < 0) leitura.fim_no_dia();
        break;
      }
      const std::size_t inicio = e.posicao() - 1;
      const nome_de_operacao lido = ler_operacao(e);
      if (lido.op == nullptr) {
        leitura.operacao_desconhecida(inicio, lido.nome);
        destino.desconhecida(lido.nome);
        continue;
      }
      leitor_bloco bloco(e);
      destino.bloco(*lido.op, inicio, bloco, data);
      leitura.bloco(*lido.op, inicio, bloco);
    }
    if (!destino.fim_do_dia(data)) return false;
  }
}

// What the walk handed over, in its order: each call the destino is to get,
// the blocks' reads, the days' dates and the findings, each finding after
// the calls made before it.
struct percurso_adiante::lote {
  enum class chamada : std::uint8_t {
    parar,
    antes_do_dia,
    dia,
    bloco,
    desconhecida,
    fim_do_dia,
    fim_do_roteiro
  };
  struct passo {
    chamada c = chamada::parar;
    std::uint32_t indice = 0;   // dia: into dias; bloco: its first read in lidos
    std::uint32_t n_lidos = 0;  // bloco
    const operacao* op = nullptr;
    std::size_t marca = 0;
    std::string_view nome;  // desconhecida
  };
  struct achado_gravado {
    std::size_t antes_do_passo;  // the calls made before it
    tipo_achado tipo;
    std::size_t linha;
    std::string mensagem;
  };
  std::vector<passo> passos;
  std::vector<campo_lido> lidos;
  std::vector<datas> dias;
  std::vector<achado_gravado> achados;
  std::size_t blocos = 0;

  void chamar(chamada c, std::uint32_t indice = 0, std::uint32_t n_lidos = 0,
              const operacao* op = nullptr, std::size_t marca = 0, std::string_view nome = {}) {
    passo& p = passos.emplace_back();
    p.c = c;
    p.indice = indice;
    p.n_lidos = n_lidos;
    p.op = op;
    p.marca = marca;
    p.nome = nome;
  }
  bool vazio() const { return passos.empty() && achados.empty(); }
  // Its share: `blocos` blocks, or as many calls or findings without
  // blocks (a script of unknown names or empty days), so that a batch's
  // memory is bounded whatever the script holds.
  bool cheio(std::size_t blocos_por_lote) const {
    return blocos >= blocos_por_lote || passos.size() >= 8 * blocos_por_lote ||
           achados.size() >= blocos_por_lote;
  }
  void limpar() {
    passos.clear();
    lidos.clear();
    dias.clear();
    achados.clear();
    blocos = 0;
  }
};

percurso_adiante::percurso_adiante(const Entrada& roteiro, leitura_roteiro::anotador anotar,
                                   ritmo_adiante ritmo)
    : roteiro_(roteiro), anotar_(std::move(anotar)), ritmo_(ritmo) {
  if (ritmo_.blocos_por_lote == 0) ritmo_.blocos_por_lote = 1;
  if (ritmo_.lotes == 0) ritmo_.lotes = 1;
}

percurso_adiante::~percurso_adiante() {
  parar_o_passo();
  if (thread_.joinable()) thread_.join();
}

void percurso_adiante::comecar() {
  if (comecado_) return;
  comecado_ = true;
  switch (ritmo_.modo) {
    case ritmo_adiante::como::no_lugar:
      return;
    case ritmo_adiante::como::inteiro_antes:
      andar();
      return;
    case ritmo_adiante::como::ao_lado:
      try {
        thread_ = std::thread([this] { andar(); });
      } catch (const std::system_error&) {
        // No thread to spare: the walk goes in place, as with one worker.
        ritmo_.modo = ritmo_adiante::como::no_lugar;
      }
      return;
  }
}

std::unique_ptr<percurso_adiante::lote> percurso_adiante::novo_lote() {
  {
    std::lock_guard<std::mutex> trava(m_);
    if (!livres_.empty()) {
      std::unique_ptr<lote> l = std::move(livres_.back());
      livres_.pop_back();
      return l;
    }
  }
  return std::make_unique<lote>();
}

bool percurso_adiante::entregar(std::unique_ptr<lote> l) {
  std::unique_lock<std::mutex> trava(m_);
  if (ritmo_.modo == ritmo_adiante::como::ao_lado) {
    mudou_.wait(trava, [&] { return parar_ || prontos_.size() < ritmo_.lotes; });
  }
  if (parar_) return false;
  maior_lote_ = std::max(maior_lote_, l->passos.size() + l->achados.size());
  prontos_.push_back(std::move(l));
  mudou_.notify_all();
  return true;
}

void percurso_adiante::parar_o_passo() {
  std::lock_guard<std::mutex> trava(m_);
  parar_ = true;
  mudou_.notify_all();
}

std::unique_ptr<percurso_adiante::lote> percurso_adiante::receber() {
  std::unique_lock<std::mutex> trava(m_);
  mudou_.wait(trava, [&] { return !prontos_.empty() || terminou_; });
  if (prontos_.empty()) return nullptr;
  std::unique_ptr<lote> l = std::move(prontos_.front());
  prontos_.pop_front();
  mudou_.notify_all();
  return l;
}

void percurso_adiante::devolver(std::unique_ptr<lote> l) {
  l->limpar();
  std::lock_guard<std::mutex> trava(m_);
  livres_.push_back(std::move(l));
}

// The walk, each of its calls kept in the batch being filled, which is
// handed over once it holds its share of blocks (at a call to parar, so
// that a batch ends between two operations or two days).
void percurso_adiante::andar() {
  class gravador final : public destino_do_roteiro {
   public:
    explicit gravador(percurso_adiante& p) : p_(p), l(p.novo_lote()) {}
    percurso_adiante& p_;
    std::unique_ptr<lote> l;
    bool parou = false;

    void passo(lote::chamada c) { l->chamar(c); }
    bool parar() override {
      passo(lote::chamada::parar);
      if (l->cheio(p_.ritmo_.blocos_por_lote)) {
        parou = !p_.entregar(std::move(l));
        l = p_.novo_lote();
      }
      return parou;
    }
    void antes_do_dia() override { passo(lote::chamada::antes_do_dia); }
    void dia(const datas& data) override {
      l->chamar(lote::chamada::dia, static_cast<std::uint32_t>(l->dias.size()));
      l->dias.push_back(data);
    }
    void bloco(const operacao& op, std::size_t marca, leitor_bloco& bloco, const datas&) override {
      op.ler(op, bloco);
      const auto lidos = bloco.lidos();
      l->chamar(lote::chamada::bloco, static_cast<std::uint32_t>(l->lidos.size()),
                static_cast<std::uint32_t>(lidos.size()), &op, marca);
      l->lidos.insert(l->lidos.end(), lidos.begin(), lidos.end());
      ++l->blocos;
    }
    void desconhecida(std::string_view nome) override {
      l->chamar(lote::chamada::desconhecida, 0, 0, nullptr, 0, nome);
    }
    bool fim_do_dia(const datas&) override {
      passo(lote::chamada::fim_do_dia);
      return true;
    }
    void fim_do_roteiro() override { passo(lote::chamada::fim_do_roteiro); }
  };

  bool completo = false;
  std::exception_ptr erro;
  try {
    gravador g(*this);
    Entrada cursor(roteiro_, 0);
    leitura_roteiro leitura(
        cursor, [&g](tipo_achado tipo, std::size_t linha, std::string mensagem) {
          g.l->achados.push_back({g.l->passos.size(), tipo, linha, std::move(mensagem)});
        });
    completo = percorrer_roteiro(cursor, leitura, g);
    if (!g.parou && !g.l->vazio()) (void)entregar(std::move(g.l));
  } catch (...) {
    // Said where the destino reaches it: after what was handed over.
    erro = std::current_exception();
  }
  std::lock_guard<std::mutex> trava(m_);
  terminou_ = true;
  completo_ = completo;
  erro_ = erro;
  mudou_.notify_all();
}

bool percurso_adiante::percorrer(destino_do_roteiro& destino) {
  comecar();
  Entrada cursor(roteiro_, 0);
  if (ritmo_.modo == ritmo_adiante::como::no_lugar) {
    leitura_roteiro leitura(cursor, anotar_);
    return percorrer_roteiro(cursor, leitura, destino);
  }
  datas data;
  for (;;) {
    std::unique_ptr<lote> l = receber();
    if (l == nullptr) break;
    std::size_t k = 0;
    auto dizer_ate = [&](std::size_t j) {
      for (; k < l->achados.size() && l->achados[k].antes_do_passo <= j; ++k) {
        lote::achado_gravado& a = l->achados[k];
        anotar_(a.tipo, a.linha, std::move(a.mensagem));
      }
    };
    for (std::size_t j = 0; j < l->passos.size(); ++j) {
      dizer_ate(j);
      const lote::passo& p = l->passos[j];
      switch (p.c) {
        case lote::chamada::parar:
          if (destino.parar()) {
            parar_o_passo();
            return false;
          }
          break;
        case lote::chamada::antes_do_dia:
          destino.antes_do_dia();
          break;
        case lote::chamada::dia:
          data = l->dias[p.indice];
          destino.dia(data);
          break;
        case lote::chamada::bloco: {
          leitor_bloco bloco(cursor,
                             std::span<const campo_lido>(l->lidos).subspan(p.indice, p.n_lidos));
          destino.bloco(*p.op, p.marca, bloco, data);
          break;
        }
        case lote::chamada::desconhecida:
          destino.desconhecida(p.nome);
          break;
        case lote::chamada::fim_do_dia:
          if (!destino.fim_do_dia(data)) {
            parar_o_passo();
            return false;
          }
          break;
        case lote::chamada::fim_do_roteiro:
          destino.fim_do_roteiro();
          break;
      }
    }
    dizer_ate(l->passos.size());
    devolver(std::move(l));
  }
  std::lock_guard<std::mutex> trava(m_);
  if (erro_) std::rethrow_exception(erro_);
  return completo_;
}

}  // namespace crediario
