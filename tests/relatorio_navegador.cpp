// The run report as a person sees it: the page rendered by headless Chromium
// and read back from the browser's own layout.
//
//   relatorio_navegador --escrever <sample> <file>   the page of a sample, nothing more
//   relatorio_navegador --amostra <sample> <folder>  a sample rendered and checked
//
// The samples are tests/apoio/relatorios.hpp's. Each check writes into the
// folder the page (<sample>.html), the probe's copy of it, two screenshots
// (1280 and 360 px wide) and the page printed to PDF (A4), kept for a person
// (CI keeps them as artifacts).
//
// The probe. The page has no script; the test renders a copy of it with a
// probe inserted right after its charset declaration: a Content-Security-
// Policy that allows inline styles and the probe's own script (by its nonce)
// and nothing else, and the script. Chromium then reports every load the
// page attempts, of any kind and to any address (file: and data: included)
// as a securitypolicyviolation event, before anything is fetched; the probe
// collects them from the first byte of the page on. At the load event it
// also lists what could fetch without being attempted yet (elements that
// load, attributes that name a resource, style rules with url() or
// @import), the resources the page did load (Resource Timing), the scripts
// and elements present (an injected <script> would be one), whether the
// page is wider than the window, and the text of every table, chart and
// finding as laid out (innerText: what is visible). All of it comes back as
// base64 in an attribute of the dumped DOM (--dump-dom), so that no
// serialisation of the DOM stands between the page and the check. Chromium
// runs with every host name resolving to nothing and its background
// networking off: even a load the probe missed could not leave the machine.
//
// Exit status: 0 when every check holds, 1 otherwise, 77 (skipped) when no
// Chromium is installed and CI is not set: in CI (the CI environment
// variable set) a missing browser is a failure, never a skip.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "apoio/json.hpp"
#include "apoio/relatorios.hpp"
#include "driver/operacoes.hpp"
#include "driver/relatorio.hpp"

namespace fs = std::filesystem;

namespace crediario::apoio {
namespace {

int falhas = 0;

void falhou(const std::string& o_que) {
  std::cerr << "FALHA: " << o_que << "\n";
  ++falhas;
}

void conferir(bool ok, const std::string& o_que) {
  if (!ok) falhou(o_que);
}

// Texts joined into one, for the messages.
template <class... T>
std::string juntos(const T&... partes) {
  std::string r;
  (r.append(std::string_view(partes)), ...);
  return r;
}

template <class A, class B>
void iguais(const A& obtido, const B& esperado, const std::string& o_que) {
  if (!(obtido == esperado)) {
    std::ostringstream m;
    m << o_que << ": got \"" << obtido << "\", expected \"" << esperado << "\"";
    falhou(m.str());
  }
}

std::string ler(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void gravar(const fs::path& p, std::string_view conteudo) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(conteudo.data(), static_cast<std::streamsize>(conteudo.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

// --- Chromium ---------------------------------------------------------------

std::optional<std::string> achar_chromium() {
  if (const char* c = std::getenv("CREDIARIO_CHROMIUM"); c != nullptr && *c != '\0') return c;
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string d; std::getline(dirs, d, ':');) {
    for (const char* nome : {"chromium", "chromium-browser", "google-chrome"}) {
      const std::string p = d + "/" + nome;
      if (::access(p.c_str(), X_OK) == 0) return p;
    }
  }
  return std::nullopt;
}

struct navegador {
  std::string programa;
  fs::path perfil;  // a profile of its own: parallel tests never share one

  // Runs Chromium on `pagina` with `acao` (--dump-dom, --screenshot=...,
  // --print-to-pdf=...) at the given window size; its standard output, or
  // nothing when it failed or took longer than a minute.
  std::optional<std::string> rodar(const fs::path& pagina, const std::string& acao, int largura,
                                   int altura, const fs::path& registro) const {
    const fs::path saida = registro.string() + ".out";
    std::vector<std::string> args = {
        programa,
        "--headless",
        "--no-sandbox",  // CI runs as root, where the sandbox cannot start
        "--disable-gpu",
        "--hide-scrollbars",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-default-apps",
        "--disable-extensions",
        "--disable-sync",
        "--mute-audio",
        "--force-device-scale-factor=1",
        "--host-resolver-rules=MAP * ~NOTFOUND",
        "--user-data-dir=" + perfil.string(),
        "--window-size=" + std::to_string(largura) + "," + std::to_string(altura),
        acao,
        "file://" + fs::absolute(pagina).string(),
    };
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
      ::setpgid(0, 0);  // its helpers in one group, to stop them all on a timeout
      const int fd_saida = ::open(saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int fd_erro = ::open(registro.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int fd_nada = ::open("/dev/null", O_RDONLY);
      if (fd_saida < 0 || fd_erro < 0 || fd_nada < 0) ::_exit(126);
      ::dup2(fd_nada, 0);
      ::dup2(fd_saida, 1);
      ::dup2(fd_erro, 2);
      std::vector<char*> argv;
      argv.reserve(args.size() + 1);
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::setpgid(pid, pid);
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (true) {
      const pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) break;
      if (r < 0) return std::nullopt;
      if (std::chrono::steady_clock::now() > limite) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        falhou("chromium took more than a minute: " + acao + " " + pagina.string());
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-pid, SIGKILL);  // a helper left behind, if any
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      falhou("chromium failed (" + acao + ", status " + std::to_string(status) + "); see " +
             registro.string());
      return std::nullopt;
    }
    return ler(saida);
  }
};

// --- the probe --------------------------------------------------------------

constexpr std::string_view sonda_html =
    R"(<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; script-src 'nonce-sonda'">
<script nonce="sonda">
(() => {
  const eu = document.currentScript;
  const bloqueados = [];
  document.addEventListener('securitypolicyviolation',
      e => bloqueados.push(e.effectiveDirective + ' ' + e.blockedURI));
  addEventListener('load', () => {
    let relato;
    try {
      relato = JSON.stringify(sondar());
    } catch (e) {
      relato = JSON.stringify({erro: String(e) + ' ' + (e.stack || '')});
    }
    const bytes = new TextEncoder().encode(relato);
    let binario = '';
    for (let i = 0; i < bytes.length; i += 8192) {
      binario += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    }
    const raiz = window.parent !== window ? window.parent.document : document;
    raiz.documentElement.setAttribute('data-sonda', btoa(binario));
  });
  const sondar = () => {
    const texto = el => el ? el.innerText.replace(/\s+/g, ' ').trim() : null;
    const celulas = tr => [...tr.cells].map(c => ({
      texto: texto(c), tag: c.tagName.toLowerCase(), escopo: c.getAttribute('scope') || '',
      alinhamento: getComputedStyle(c).textAlign}));
    const tabelas = {};
    for (const t of document.querySelectorAll('table[id]')) {
      tabelas[t.id] = {
        legenda: texto(t.caption),
        cabecalho: t.tHead ? [...t.tHead.rows].map(celulas) : [],
        linhas: [...t.tBodies].flatMap(b => [...b.rows]).map(celulas),
        rodape: t.tFoot ? [...t.tFoot.rows].map(celulas) : []};
    }
    const caixa = el => { const r = el.getBoundingClientRect();
      return [r.left, r.right, r.top, r.bottom]; };
    const graficos = [...document.querySelectorAll('svg')].map(s => ({
      caixa: caixa(s),
      datas: [...s.querySelectorAll('.eixo-x text')].map(t => [t.textContent, ...caixa(t)]),
      legenda: [...s.querySelectorAll('.legenda text')].map(t => [t.textContent, ...caixa(t)]),
      elementos: s.querySelectorAll('*').length}));
    const elementos = {};
    for (const el of document.querySelectorAll('*')) {
      if (el === eu) continue;
      const nome = el.tagName.toLowerCase();
      elementos[nome] = (elementos[nome] || 0) + 1;
    }
    const atributos = [];
    for (const el of document.querySelectorAll('*')) {
      for (const a of el.attributes) {
        if (/^(src|href|xlink:href|srcset|action|formaction|data|poster|background|ping|style)$/i
                .test(a.name) || /^on/i.test(a.name)) {
          atributos.push(el.tagName + ' ' + a.name);
        }
      }
    }
    const regras = [];
    for (const folha of document.styleSheets) {
      let lista;
      try {
        lista = folha.cssRules;
      } catch (e) {
        regras.push('a style sheet from ' + folha.href);
        continue;
      }
      for (const r of lista) {
        if (/url\(|@import|@font-face|image-set|image\(/i.test(r.cssText)) regras.push(r.cssText);
      }
    }
    const resultado = {
      largura_janela: innerWidth, largura_pagina: document.documentElement.scrollWidth,
      charset: document.characterSet, modo: document.compatMode, titulo: document.title,
      lingua: document.documentElement.lang,
      scripts: document.scripts.length, elementos, atributos, regras, bloqueados,
      recursos: performance.getEntriesByType('resource').map(e => e.name),
      texto: document.body.innerText, tabelas, graficos,
      achados: [...document.querySelectorAll('#achados li')].map(li => li.textContent),
      achados_visiveis: [...document.querySelectorAll('#achados li')]
          .filter(li => li.checkVisibility()).length,
      grupos: [...document.querySelectorAll('#achados h3')].map(texto)};
    return resultado;
  };
})();
</script>
)";

std::string base64(std::string_view s) {
  std::string r;
  unsigned acumulado = 0;
  int bits = 0;
  for (const char c : s) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    if (c >= '0' && c <= '9') v = c - '0' + 52;
    if (c == '+') v = 62;
    if (c == '/') v = 63;
    if (v < 0) continue;
    acumulado = (acumulado << 6u) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      r += static_cast<char>((acumulado >> static_cast<unsigned>(bits)) & 0xFFu);
    }
  }
  return r;
}

// Headless Chromium lays a window out at least 500 px wide: a narrower
// screen is an iframe of that width at the top left corner of a page of its
// own, the page in its srcdoc (same origin as its parent, so that the
// probe inside can report to it).
constexpr int janela_minima = 500;

std::string em_moldura(const std::string& html, int largura, int altura) {
  std::string atributo;
  for (const char c : html) {
    if (c == '&') {
      atributo += "&amp;";
    } else if (c == '"') {
      atributo += "&quot;";
    } else {
      atributo += c;
    }
  }
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><style>body{margin:0}iframe{"
         "display:block;border:0;width:" +
         std::to_string(largura) + "px;height:" + std::to_string(altura) +
         "px}</style></head><body><iframe srcdoc=\"" + atributo + "\"></iframe></body></html>\n";
}

// The page as Chromium shows it `largura` px wide (in a frame when narrower
// than a window can be), written beside the others.
fs::path como_exibida(const fs::path& pasta, const std::string& arquivo, const std::string& html,
                      int largura, int altura) {
  fs::path p = pasta / arquivo;
  gravar(p, largura < janela_minima ? em_moldura(html, largura, altura) : html);
  return p;
}

// The page rendered at a window `largura` px wide, as the probe saw it.
// Printed: the print style sheet applied on the screen (its @media print
// made @media all), the window as wide as A4's printable width.
constexpr int largura_a4 = 703;  // 210 mm less the 12 mm margins, at 96 px an inch

std::optional<valor_json> sondar(const navegador& nav, const fs::path& pasta,
                                 const std::string& nome, const std::string& html, int largura,
                                 bool impressa = false) {
  constexpr std::string_view charset = "<meta charset=\"utf-8\">\n";
  const std::size_t pos = html.find(charset);
  if (pos == std::string::npos || pos > 512) {
    falhou(nome + ": no <meta charset=\"utf-8\"> at the page's start");
    return std::nullopt;
  }
  std::string copia = html;
  copia.insert(pos + charset.size(), sonda_html);
  if (impressa) {
    const std::size_t media = copia.find("@media print{");
    if (media == std::string::npos) {
      falhou(nome + ": no print style sheet (@media print{)");
      return std::nullopt;
    }
    copia.replace(media, 13, "@media all{  ");
  }
  const std::string sufixo = impressa ? std::string("-impressa") : "-" + std::to_string(largura);
  const fs::path sonda =
      como_exibida(pasta, nome + ".sonda" + sufixo + ".html", copia, largura, 2000);
  const auto dom = nav.rodar(sonda, "--dump-dom", std::max(largura, janela_minima), 2000,
                             pasta / (nome + ".sonda" + sufixo + ".log"));
  if (!dom) return std::nullopt;
  const std::string marca = "data-sonda=\"";
  const std::size_t a = dom->find(marca);
  const std::size_t b = a == std::string::npos ? a : dom->find('"', a + marca.size());
  if (b == std::string::npos) {
    falhou(nome + ": the probe reported nothing (no load event before the dump?)");
    return std::nullopt;
  }
  try {
    valor_json s =
        ler_json(base64(std::string_view(*dom).substr(a + marca.size(), b - a - marca.size())));
    if (s["erro"].existe()) {
      falhou(nome + ": the probe failed: " + s["erro"].texto);
      return std::nullopt;
    }
    return s;
  } catch (const std::exception& e) {
    falhou(nome + ": the probe's report: " + e.what());
    return std::nullopt;
  }
}

// --- what a person must see -------------------------------------------------

// A text from the files as the page shows it: texto_html's characters, its
// runs of white space one space (as innerText of a table cell gives it).
std::string visivel(std::string_view bytes) {
  const std::string html = texto_html(bytes);
  std::string t;
  for (std::size_t i = 0; i < html.size();) {
    static const std::pair<std::string_view, char> entidades[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    bool achou = false;
    for (const auto& [e, c] : entidades) {
      if (html.compare(i, e.size(), e) == 0) {
        t += c;
        i += e.size();
        achou = true;
        break;
      }
    }
    if (achou) continue;
    const char c = html[i++];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (!t.empty() && t.back() != ' ') t += ' ';
    } else {
      t += c;
    }
  }
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

std::string formatado(double v, const char* formato) {
  char t[400];
  std::snprintf(t, sizeof t, formato, v);
  return t;
}

std::string dinheiro(double v) {
  return formatado(v, "%.2f");
}

// The texts of a table's body rows.
std::vector<std::vector<std::string>> linhas(const valor_json& tabela) {
  std::vector<std::vector<std::string>> r;
  for (const auto& tr : tabela["linhas"].itens) {
    std::vector<std::string> l;
    for (const auto& c : tr.itens) l.push_back(c["texto"].texto);
    r.push_back(l);
  }
  return r;
}

std::string juntar(const std::vector<std::string>& v) {
  std::string r;
  for (const auto& s : v) r += (r.empty() ? "" : " | ") + s;
  return r;
}

std::string valor_da_linha(const valor_json& tabela, std::string_view nome) {
  for (const auto& l : linhas(tabela)) {
    if (l.size() == 2 && l[0] == nome) return l[1];
  }
  return "(no row \"" + std::string(nome) + "\")";
}

// What holds for every page: self-contained, nothing fetched or attempted,
// no script, in standards mode and UTF-8, nothing wider than the window,
// every number right-aligned, the chart's labels apart.
void conferir_pagina(const std::string& nome, const valor_json& s, int largura) {
  const std::string onde = nome + " (" + std::to_string(largura) + " px)";
  iguais(s["charset"].texto, "UTF-8", onde + ": charset");
  iguais(s["modo"].texto, "CSS1Compat", onde + ": standards mode");
  iguais(s["lingua"].texto, "pt-BR", onde + ": lang");
  iguais(s["scripts"].texto, "1", onde + ": scripts (the probe's alone)");
  for (const auto* lista : {"atributos", "regras", "bloqueados", "recursos"}) {
    for (const auto& item : s[lista].itens) falhou(onde + ": " + lista + ": " + item.texto);
  }
  for (const auto* tag : {"script", "link", "img", "iframe", "object", "embed", "image", "use",
                          "audio", "video", "form", "input", "b"}) {
    if (s["elementos"][tag].existe()) {
      falhou(onde + ": an element <" + tag + "> (" + s["elementos"][tag].texto + ")");
    }
  }
  conferir(s["elementos"]["style"].texto == "1", onde + ": one inline style sheet");
  iguais(s["largura_janela"].numero(), static_cast<double>(largura), onde + ": window width");
  conferir(s["largura_pagina"].numero() <= s["largura_janela"].numero(),
           onde + ": the page is " + s["largura_pagina"].texto + " px wide, wider than the window");
  // Numbers right-aligned; every body row headed by a row header.
  for (std::size_t t = 0; t < s["tabelas"].itens.size(); ++t) {
    const std::string& id = s["tabelas"].chaves[t];
    const valor_json& tabela = s["tabelas"].itens[t];
    conferir(!tabela["legenda"].texto.empty(), juntos(onde, ": ", id, " has no caption"));
    for (const auto& tr : tabela["linhas"].itens) {
      if (tr[0]["tag"].texto != "th" || tr[0]["escopo"].texto != "row") {
        falhou(juntos(onde, ": ", id, ": a row without <th scope=\"row\">"));
      }
      for (const auto& c : tr.itens) {
        const std::string& x = c["texto"].texto;
        const bool numero =
            !x.empty() && x.find_first_not_of("0123456789.- s") == std::string::npos;
        if (c["tag"].texto == "td" && numero && c["alinhamento"].texto != "right") {
          falhou(
              juntos(onde, ": ", id, ": the number ", x, " is aligned ", c["alinhamento"].texto));
        }
      }
    }
    for (const auto& tr : tabela["cabecalho"].itens) {
      for (const auto& c : tr.itens) {
        const std::string& e = c["escopo"].texto;
        conferir(c["tag"].texto == "th" && (e == "col" || e == "colgroup"),
                 juntos(onde, ": ", id, ": a header cell without scope"));
      }
    }
  }
  // The chart: within its frame, its labels side by side without touching.
  for (const auto& g : s["graficos"].itens) {
    const double l = g["caixa"][1].numero() - g["caixa"][0].numero();
    const double a = g["caixa"][3].numero() - g["caixa"][2].numero();
    conferir(l > 0 && l <= 960.5 && a > 0 && a <= 380.5,
             onde + ": the chart is " + std::to_string(l) + " x " + std::to_string(a) + " px");
    for (const char* grupo : {"datas", "legenda"}) {
      const auto& rotulos = g[grupo].itens;
      for (std::size_t i = 1; i < rotulos.size(); ++i) {
        if (rotulos[i][1].numero() < rotulos[i - 1][2].numero() + 2) {
          falhou(onde + ": the chart's labels \"" + rotulos[i - 1][0].texto + "\" and \"" +
                 rotulos[i][0].texto + "\" overlap");
        }
      }
    }
  }
}

// The page of `r` shows r's numbers and texts.
void conferir_conteudo(const std::string& nome, const valor_json& s, const relatorio_execucao& r) {
  const resumo_execucao& res = r.resumo;
  const valor_json& tabelas = s["tabelas"];
  const auto ops = operacoes();
  iguais(valor_da_linha(tabelas["tabela-execucao"], "Diretorio"), visivel(r.diretorio),
         nome + ": directory");
  iguais(valor_da_linha(tabelas["tabela-execucao"], "Estado de saida"), std::to_string(res.estado),
         nome + ": exit status");
  iguais(valor_da_linha(tabelas["tabela-execucao"], "Duracao"),
         formatado(res.segundos, "%.3f") + " s", nome + ": duration");
  if (!res.motivo.empty()) {
    iguais(valor_da_linha(tabelas["tabela-execucao"], "Motivo"), visivel(res.motivo),
           nome + ": reason");
  }
  const auto operacoes_vistas = linhas(tabelas["tabela-operacoes"]);
  iguais(operacoes_vistas.size(), ops.size(), nome + ": rows of operations");
  for (std::size_t i = 0; i < ops.size() && i < operacoes_vistas.size(); ++i) {
    iguais(juntar(operacoes_vistas[i]),
           juntar({std::string(ops[i].palavra), std::to_string(res.operacoes[i].aceitas),
                   std::to_string(res.operacoes[i].recusadas)}),
           nome + ": operations, row " + std::to_string(i));
  }
  const valor_json& totais = tabelas["tabela-totais"];
  iguais(valor_da_linha(totais, "Dias percorridos"), std::to_string(res.dias), nome + ": days");
  iguais(valor_da_linha(totais, "Valor das compras aceitas"), dinheiro(res.valor_compras),
         nome + ": purchases' value");
  iguais(valor_da_linha(totais, "Faturas emitidas"), std::to_string(res.faturas_emitidas),
         nome + ": invoices");
  iguais(valor_da_linha(totais, "Valor das faturas emitidas"), dinheiro(res.valor_faturas),
         nome + ": invoices' value");
  iguais(valor_da_linha(totais, "Faturas nao emitidas"), std::to_string(res.faturas_nao_emitidas),
         nome + ": invoices not issued");
  iguais(valor_da_linha(totais, "Arquivos nao gravados"), std::to_string(res.arquivos_nao_gravados),
         nome + ": files not saved");
  iguais(valor_da_linha(totais, "Dias ja no registro de resultados"),
         std::to_string(res.dias_ja_executados), nome + ": days already in the log");

  const auto dias = linhas(tabelas["tabela-dias"]);
  iguais(dias.size(), r.dias.size(), nome + ": day rows");
  for (std::size_t i = 0; i < r.dias.size() && i < dias.size(); ++i) {
    const dia_do_relatorio& d = r.dias[i];
    std::vector<std::string> esperado = {visivel(d.data)};
    for (const auto& c : d.operacoes) {
      esperado.push_back(std::to_string(c.aceitas));
      esperado.push_back(std::to_string(c.recusadas));
    }
    esperado.push_back(dinheiro(d.valor_compras));
    esperado.push_back(std::to_string(d.faturas_emitidas));
    esperado.push_back(dinheiro(d.valor_faturas));
    esperado.push_back(std::to_string(d.faturas_nao_emitidas));
    iguais(juntar(dias[i]), juntar(esperado), nome + ": day row " + std::to_string(i));
  }
  const auto recusas = linhas(tabelas["tabela-recusas"]);
  iguais(recusas.size(), r.recusas.size(), nome + ": refusal rows");
  for (std::size_t i = 0; i < r.recusas.size() && i < recusas.size(); ++i) {
    const auto& g = r.recusas[i];
    std::string linhas_do_roteiro;
    for (const auto l : g.primeiras_linhas) {
      linhas_do_roteiro += (linhas_do_roteiro.empty() ? "" : ", ") + std::to_string(l);
    }
    if (g.quantas > g.primeiras_linhas.size()) linhas_do_roteiro += ", ...";
    iguais(juntar(recusas[i]),
           juntar({visivel(g.operacao), visivel(g.mensagem), std::to_string(g.quantas),
                   linhas_do_roteiro}),
           nome + ": refusal row " + std::to_string(i));
  }
  // Every finding, by kind in the kinds' order, in the order told within
  // each; a folded group's findings are in the DOM, not on the screen.
  std::vector<std::string> achados;
  std::vector<std::string> grupos;
  for (std::size_t k = 0; k < tipos_de_achado; ++k) {
    std::size_t n = 0;
    for (const auto& a : r.achados) {
      if (static_cast<std::size_t>(a.tipo) != k) continue;
      achados.push_back(texto_html(a.arquivo) + ":" + std::to_string(a.linha) + ": " +
                        texto_html(a.mensagem));
      ++n;
    }
    if (n > 0) {
      grupos.push_back(std::string(nome_do_tipo(static_cast<tipo_achado>(k))) + " (" +
                       std::to_string(n) + ")");
    }
  }
  for (auto& a : achados) {
    // textContent: the characters, white space as it stands.
    std::string t;
    for (std::size_t i = 0; i < a.size();) {
      static const std::pair<std::string_view, char> entidades[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
      bool achou = false;
      for (const auto& [e, c] : entidades) {
        if (a.compare(i, e.size(), e) == 0) {
          t += c;
          i += e.size();
          achou = true;
        }
      }
      if (!achou) t += a[i++];
    }
    a = t;
  }
  iguais(s["achados"].itens.size(), achados.size(), nome + ": findings");
  for (std::size_t i = 0; i < achados.size() && i < s["achados"].itens.size(); ++i) {
    iguais(s["achados"][i].texto, achados[i], nome + ": finding " + std::to_string(i));
  }
  iguais(s["grupos"].itens.size(), grupos.size(), nome + ": groups of findings");
  for (std::size_t i = 0; i < grupos.size() && i < s["grupos"].itens.size(); ++i) {
    iguais(s["grupos"][i].texto, grupos[i], nome + ": group " + std::to_string(i));
  }
  // The chart when there are days, with its legend and at most 9 dates.
  const auto& graficos = s["graficos"].itens;
  iguais(graficos.size(), r.dias.empty() ? 0u : 1u, nome + ": charts");
  if (!graficos.empty()) {
    const auto& g = graficos[0];
    iguais(g["legenda"].itens.size(), 2u, nome + ": the chart's legend");
    iguais(g["legenda"][0][0].texto, "Valor das compras aceitas", nome + ": legend");
    iguais(g["legenda"][1][0].texto, "Valor das faturas emitidas", nome + ": legend");
    conferir(!g["datas"].itens.empty() && g["datas"].itens.size() <= 9,
             nome + ": " + std::to_string(g["datas"].itens.size()) + " dates on the chart");
    if (!g["datas"].itens.empty()) {
      iguais(g["datas"][0][0].texto,
             visivel(r.dias[0].data).substr(0, 12) + (r.dias[0].data.size() > 12 ? "..." : ""),
             nome + ": the chart's first date");
    }
  }
  // How the run ended, in words.
  const std::string& texto = s["texto"].texto;
  const bool desfeito =
      res.fim == fim_da_execucao::desfeita || res.fim == fim_da_execucao::interrompida;
  const bool aviso = texto.find(
                         "que foi desfeito: nenhuma fatura foi emitida e nenhum arquivo foi "
                         "gravado") != std::string::npos;
  iguais(aviso, desfeito, nome + ": the notice that the numbers were undone");
  if (!res.motivo.empty()) {
    conferir(texto.find("Motivo: " + visivel(res.motivo)) != std::string::npos,
             nome + ": the reason is not shown in the result");
  }
}

// Runs the whole check of one sample.
int amostra(const navegador& nav, const std::string& nome, const fs::path& pasta) {
  const amostra_de_relatorio* a = nullptr;
  for (const auto& x : amostras_de_relatorio()) {
    if (x.nome == nome) a = &x;
  }
  if (a == nullptr) {
    std::cerr << "no sample named " << nome << "\n";
    return 2;
  }
  const relatorio_execucao r = a->fazer();
  const std::string html = relatorio_em_html(r);
  const fs::path pagina = pasta / (nome + ".html");
  gravar(pagina, html);
  struct vista {
    int largura;
    bool impressa;
  };
  for (const vista v : {vista{1280, false}, vista{360, false}, vista{largura_a4, true}}) {
    const auto s = sondar(nav, pasta, nome, html, v.largura, v.impressa);
    if (!s) continue;
    const std::string onde = nome + (v.impressa ? " (impressa)" : "");
    conferir_pagina(onde, *s, v.largura);
    conferir_conteudo(onde + " (" + std::to_string(v.largura) + " px)", *s, r);
    if (nome == "hostil") {
      // The hostile texts are text: a name with a script element in it is
      // read as written, and so is a date with a <b> element.
      const std::string& texto = (*s)["texto"].texto;
      for (const std::string& v :
           {std::string(nome_hostil), "/srv/" + std::string(nome_hostil) + "/Jos\xC3\xA9",
            std::string("<b>11/03</b>"), std::string("valor \"Jo\xC3\xA3o\" lido como 0"),
            std::string("caractere de controle \xEF\xBF\xBD no nome")}) {
        conferir(texto.find(v) != std::string::npos, juntos(nome, ": not shown as text: ", v));
      }
      conferir((*s)["titulo"].texto.find(std::string(nome_hostil)) != std::string::npos,
               nome + ": the title");
      // 28 findings, the 5 past the first 20 of their kind folded away on
      // the screen, all of them printed.
      iguais((*s)["achados_visiveis"].texto, v.impressa ? "28" : "23", onde + ": visible findings");
    }
  }
  // For a person and for CI's artifacts: the screen at both widths, and the
  // page printed.
  for (const int largura : {1280, 360}) {
    const int altura = largura < janela_minima ? 2400 : 2000;
    const std::string sufixo = "-" + std::to_string(largura);
    const fs::path png = pasta / (nome + sufixo + ".png");
    fs::remove(png);
    nav.rodar(como_exibida(pasta, nome + sufixo + ".html", html, largura, altura),
              "--screenshot=" + png.string(), largura, altura,
              pasta / juntos(nome, ".captura", sufixo, ".log"));
    conferir(ler(png).rfind("\x89PNG\r\n\x1a\n", 0) == 0, nome + ": no screenshot " + png.string());
  }
  const fs::path pdf = pasta / (nome + ".pdf");
  fs::remove(pdf);
  nav.rodar(pagina, "--print-to-pdf=" + pdf.string(), 1280, 2000, pasta / (nome + ".pdf.log"));
  conferir(ler(pdf).rfind("%PDF", 0) == 0, nome + ": no PDF " + pdf.string());
  return falhas == 0 ? 0 : 1;
}

}  // namespace
}  // namespace crediario::apoio

int main(int argc, char** argv) {
  using namespace crediario::apoio;
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 3 && args[0] == "--escrever") {
      for (const auto& a : amostras_de_relatorio()) {
        if (a.nome == args[1]) {
          gravar(args[2], crediario::relatorio_em_html(a.fazer()));
          return 0;
        }
      }
      std::cerr << "no sample named " << args[1] << "\n";
      return 2;
    }
    if (args.size() == 3 && args[0] == "--amostra") {
      const auto programa = achar_chromium();
      if (!programa) {
        if (std::getenv("CI") != nullptr) {
          std::cerr << "chromium is not installed, and CI needs this test to run\n";
          return 1;
        }
        std::cout << "chromium is not installed: skipped\n";
        return 77;
      }
      const fs::path pasta = args[2];
      fs::create_directories(pasta);
      const navegador nav{*programa, pasta / ("perfil-" + args[1])};
      fs::remove_all(nav.perfil);
      const int r = amostra(nav, args[1], pasta);
      fs::remove_all(nav.perfil);
      if (r == 0) std::cout << args[1] << ": ok (" << pasta.string() << ")\n";
      return r;
    }
  } catch (const std::exception& e) {
    std::cerr << "FALHA: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: relatorio_navegador --escrever <sample> <file>\n"
               "       relatorio_navegador --amostra <sample> <folder>\n";
  return 2;
}
