// The run report as a person sees it: the page rendered by headless Chromium
// and read back from the browser's own layout.
//
//   relatorio_navegador --escrever <sample> <file>   the page of a sample, nothing more
//   relatorio_navegador --amostra <sample> <folder>  a sample rendered and checked
//   relatorio_navegador --binario <crediario> <example> <scenario> <folder>
//
// The samples are tests/apoio/relatorios.hpp's handcrafted reports, their
// pages checked against the values they were made from. A scenario is a
// real run of the binary, in a copy of the example folder changed as the
// scenario says (cenarios_do_binario), with --report and --summary-file:
// its page is checked against the JSON summary, its standard error and its
// script. Each check writes into the folder the page (<sample>.html, or
// binario-<scenario>/relatorio.html beside the run's working directory),
// the probe's copies of it, two screenshots (1280 and 360 px wide) and the
// page printed to PDF (A4), kept for a person (CI keeps them as artifacts).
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
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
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

// Runs `args` in `pasta` (the current directory when empty), its standard
// output and error into files; its exit status, or nothing when it could
// not start, was killed or took longer than `segundos` (then it and every
// process it started are stopped).
std::optional<int> executar(std::vector<std::string> args, const fs::path& pasta,
                            const fs::path& saida, const fs::path& erro, int segundos) {
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::setpgid(0, 0);
    const int fd_saida = ::open(saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int fd_erro = ::open(erro.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int fd_nada = ::open("/dev/null", O_RDONLY);
    if (fd_saida < 0 || fd_erro < 0 || fd_nada < 0) ::_exit(126);
    if (!pasta.empty() && ::chdir(pasta.c_str()) != 0) ::_exit(126);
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
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
  int status = 0;
  while (true) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0) return std::nullopt;
    if (std::chrono::steady_clock::now() > limite) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      falhou(juntos(args[0], " took more than ", std::to_string(segundos), " s"));
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(-pid, SIGKILL);  // a helper left behind, if any
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

// A file's URL: its absolute path, every byte but the unreserved ones and
// the slashes percent-encoded.
std::string url_de_arquivo(const fs::path& p) {
  std::string r = "file://";
  for (const char c : fs::absolute(p).string()) {
    const auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) != 0 || std::string_view("/-._~").find(c) != std::string_view::npos) {
      r += c;
    } else {
      char t[4];
      std::snprintf(t, sizeof t, "%%%02X", b);
      r += t;
    }
  }
  return r;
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
    const auto status = executar(
        {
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
            url_de_arquivo(pagina),
        },
        {}, saida, registro, 60);
    if (status != 0) {
      falhou(juntos("chromium failed (", acao, "); see ", registro.string()));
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
    // What is laid out as it shows (innerText); what a closed <details>
    // folds, as it stands in the DOM.
    const texto = el => el ? (el.checkVisibility() ? el.innerText : el.textContent)
        .replace(/\s+/g, ' ').trim() : null;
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
    // A caption that does not show whole in its scrolling box, and a word
    // laid out on more than one line (a break inside it): the words of the
    // texts (a hyphen's parts are words of their own), not the long runs of
    // a path or a quoted text (over 24 characters), which may break where
    // they must.
    const legendas_cortadas = [];
    for (const c of document.querySelectorAll('caption')) {
      const caixa_da_rolagem = c.closest('.rolagem');
      if (!caixa_da_rolagem || !c.checkVisibility()) continue;
      const a = c.getBoundingClientRect();
      const b = caixa_da_rolagem.getBoundingClientRect();
      if (a.left < b.left - 0.5 || a.right > b.right + 0.5) legendas_cortadas.push(texto(c));
    }
    const palavras_partidas = [];
    const nos = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let no = nos.nextNode(); no; no = nos.nextNode()) {
      const pai = no.parentElement;
      if (!pai || pai.closest('svg, style, script') || !pai.checkVisibility()) continue;
      for (const m of no.data.matchAll(/[^\s-]+/g)) {
        if (m[0].length > 24) continue;
        const r = document.createRange();
        r.setStart(no, m.index);
        r.setEnd(no, m.index + m[0].length);
        const topos = [...r.getClientRects()].filter(x => x.width > 0).map(x => x.top);
        if (topos.length > 1 && Math.max(...topos) - Math.min(...topos) > 1) {
          palavras_partidas.push(m[0]);
        }
      }
    }
    // The tables whose box scrolls sideways: the table is wider than it.
    // A table holding a run of more than 24 characters without a space (a
    // path's name, a quoted text) may have to.
    const rolam = [...document.querySelectorAll('.rolagem > table[id]')]
        .filter(t => t.parentElement.scrollWidth > t.parentElement.clientWidth + 1)
        .filter(t => !/\S{25,}/.test(t.innerText))
        .map(t => t.id);
    const resultado = {
      legendas_cortadas, palavras_partidas, rolam,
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

// A text from the files as the page holds it (its textContent):
// texto_html's characters, the entities decoded.
std::string caracteres(std::string_view bytes) {
  const std::string html = texto_html(bytes);
  static const std::pair<std::string_view, char> entidades[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::string t;
  for (std::size_t i = 0; i < html.size();) {
    bool achou = false;
    for (const auto& [e, c] : entidades) {
      if (html.compare(i, e.size(), e) == 0) {
        t += c;
        i += e.size();
        achou = true;
        break;
      }
    }
    if (!achou) t += html[i++];
  }
  return t;
}

// The same text as a table cell's innerText gives it: its runs of white
// space one space, none at the ends.
std::string visivel(std::string_view bytes) {
  std::string t;
  for (const char c : caracteres(bytes)) {
    if (c == ' ' || c == '\t' || c == '\n') {
      if (!t.empty() && t.back() != ' ') t += ' ';
    } else {
      t += c;
    }
  }
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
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

// A reason as the page gives it: the findings a --strict run stopped on
// are on the page itself.
std::string motivo_na_pagina(const std::string& motivo, bool com_achados) {
  const std::string na_saida = ", na saida de erro";
  if (com_achados && motivo.size() >= na_saida.size() &&
      motivo.compare(motivo.size() - na_saida.size(), na_saida.size(), na_saida) == 0) {
    return motivo.substr(0, motivo.size() - na_saida.size()) + ", listados abaixo";
  }
  return motivo;
}

// An amount the files write ("2386.00") as the page groups it ("2.386,00").
std::string agrupado(const std::string& texto) {
  const bool negativo = !texto.empty() && texto[0] == '-';
  const std::size_t ponto = texto.find('.');
  const std::string inteiro = texto.substr(negativo ? 1 : 0, ponto - (negativo ? 1 : 0));
  std::string r = negativo ? "-" : "";
  for (std::size_t i = 0; i < inteiro.size(); ++i) {
    if (i > 0 && (inteiro.size() - i) % 3 == 0) r += '.';
    r += inteiro[i];
  }
  return ponto == std::string::npos ? r : r + "," + texto.substr(ponto + 1);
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
  // Nothing clipped, and words broken only between them.
  for (const auto& c : s["legendas_cortadas"].itens) {
    falhou(onde + ": a caption not shown whole in its box: " + c.texto);
  }
  for (const auto& w : s["palavras_partidas"].itens) {
    falhou(onde + ": a word broken across lines: " + w.texto);
  }
  // At a phone's width only the table of days, one column a kind, is
  // wider than the screen: the others fit it, nothing of them hidden.
  for (const auto& t : s["rolam"].itens) {
    if (t.texto != "tabela-dias") falhou(onde + ": the table " + t.texto + " scrolls sideways");
  }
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
            !x.empty() && x.find_first_not_of("0123456789.,- s") == std::string::npos;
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
  const std::string motivo = motivo_na_pagina(res.motivo, !r.achados.empty());
  if (!res.motivo.empty()) {
    iguais(valor_da_linha(tabelas["tabela-execucao"], "Motivo"), visivel(motivo),
           nome + ": reason");
  }
  conferir(s["texto"].texto.find("na saida de erro") == std::string::npos || r.achados.empty(),
           nome + ": the findings are said to be on the standard error while on the page");
  if (res.fim == fim_da_execucao::nao_comecou) {
    // Refused before it began: the reason and the findings, no table of
    // what it never did.
    for (const char* id : {"tabela-operacoes", "tabela-totais", "tabela-dias", "tabela-recusas",
                           "tabela-lojas", "tabela-principais-recusas"}) {
      conferir(!tabelas[id].existe(), juntos(nome, ": a table ", id, " for a run never begun"));
    }
    iguais(s["achados"].itens.size(), r.achados.size(), nome + ": findings");
    conferir(s["texto"].texto.find("Motivo: " + visivel(motivo)) != std::string::npos,
             nome + ": the reason is not shown in the result");
    return;
  }
  if (!r.lojas.empty()) {
    auto lojas = linhas(tabelas["tabela-lojas"]);
    for (auto& l : linhas(tabelas["tabela-lojas-mais"])) lojas.push_back(l);
    iguais(lojas.size(), r.lojas.size(), nome + ": store rows");
    for (std::size_t i = 0; i < lojas.size(); ++i) {
      bool achou = false;
      for (const auto& l : r.lojas) {
        achou = achou || juntar(lojas[i]) == juntar({visivel(l.nome), visivel(l.cnpj),
                                                     std::to_string(l.compras), dinheiro(l.valor)});
      }
      conferir(achou, nome + ": store row " + juntar(lojas[i]));
    }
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
    iguais(juntar(dias[i]), juntar(apoio::celulas_do_dia(r.dias[i], visivel(r.dias[i].data))),
           nome + ": day row " + std::to_string(i));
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
           juntar({visivel(g.operacao + ": " + g.mensagem), std::to_string(g.quantas),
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
      achados.push_back(caracteres(a.arquivo) + ":" + std::to_string(a.linha) + ": " +
                        caracteres(a.mensagem));
      ++n;
    }
    if (n > 0) {
      grupos.push_back(std::string(nome_do_tipo(static_cast<tipo_achado>(k))) + " (" +
                       std::to_string(n) + ")");
    }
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
    conferir(texto.find("Motivo: " + visivel(motivo)) != std::string::npos,
             nome + ": the reason is not shown in the result");
  }
}

// The page rendered at 1280 px, at 360 px and printed: what holds for every
// page, then `conteudo` for what this one must show; then the screenshots
// at both widths and the page printed to PDF, for a person and for CI's
// artifacts.
using conferencia =
    std::function<void(const std::string& onde, const valor_json& sonda, bool impressa)>;

void ver_pagina(const navegador& nav, const fs::path& pasta, const std::string& nome,
                const std::string& html, const conferencia& conteudo) {
  const fs::path pagina = pasta / (nome + ".html");
  gravar(pagina, html);
  struct vista {
    int largura;
    bool impressa;
  };
  for (const vista v : {vista{1280, false}, vista{360, false}, vista{largura_a4, true}}) {
    const auto s = sondar(nav, pasta, nome, html, v.largura, v.impressa);
    if (!s) continue;
    const std::string onde =
        nome + (v.impressa ? " (impressa)" : " (" + std::to_string(v.largura) + " px)");
    conferir_pagina(onde, *s, v.largura);
    conteudo(onde, *s, v.impressa);
  }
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
}

// One handcrafted report.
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
  ver_pagina(
      nav, pasta, nome, relatorio_em_html(r),
      [&](const std::string& onde, const valor_json& s, bool impressa) {
        conferir_conteudo(onde, s, r);
        if (nome != "hostil") return;
        // The hostile texts are text: a name with a script element in
        // it is read as written, and so is a date with a <b> element.
        const std::string& texto = s["texto"].texto;
        for (const std::string& v :
             {std::string(nome_hostil), "/srv/" + std::string(nome_hostil) + "/Jos\xC3\xA9",
              std::string("<b>11/03</b>"), std::string("valor \"Jo\xC3\xA3o\" lido como 0"),
              std::string("caractere de controle \xEF\xBF\xBD no nome")}) {
          conferir(texto.find(v) != std::string::npos, juntos(onde, ": not shown as text: ", v));
        }
        conferir(s["titulo"].texto.find(std::string(nome_hostil)) != std::string::npos,
                 onde + ": the title");
        // 28 findings, the 5 past the first 20 of their kind folded
        // away on the screen, all of them printed.
        iguais(s["achados_visiveis"].texto, impressa ? "28" : "23", onde + ": visible findings");
      });
  return falhas == 0 ? 0 : 1;
}

// --- the real binary --------------------------------------------------------

// A client's registration block, as the script writes it.
std::string cadastro(std::string_view nome, std::string_view cpf) {
  return juntos("-Cadastrar Cliente\n", nome, "\n", cpf,
                "\n21/7/1988\n3100.00\nRua XV de Novembro 300, Curitiba PR\n41 3322-4455\n"
                "cliente@exemplo.com.br\n600.00\n10\n");
}

// A name for a working directory that is markup too (no slash can be in it).
constexpr std::string_view pasta_hostil = "<img src=x onerror=alert(1)> & \"x\"";

// The run's scenarios, each from a copy of the shipped example: `preparar`
// changes the copy (and may run the binary on it first).
struct cenario_do_binario {
  std::string_view nome;
  std::string_view pasta;  // the working directory's name
  void (*preparar)(const fs::path& trabalho, const std::string& crediario);
};

const cenario_do_binario cenarios_do_binario[] = {
    // The example as shipped: five days, refusals, invoices, no finding.
    {"exemplo", "trabalho", [](const fs::path&, const std::string&) {}},
    // The example run once, then again with a stray line and an operation
    // name in the wrong case: every registration refused (the clients
    // exist), the days already in the log, text passed over, an unknown
    // operation.
    {"recusas_e_achados", "trabalho",
     [](const fs::path& t, const std::string& crediario) {
       executar({crediario}, t, t.parent_path() / "primeira.console",
                t.parent_path() / "primeira.erro", 120);
       std::string roteiro = ler(t / "arquivo_entrada.txt");
       const std::size_t compra = roteiro.find("-Compra\n");
       if (compra != std::string::npos) roteiro.insert(compra, "-compra\n");
       gravar(t / "arquivo_entrada.txt", "uma nota solta antes do primeiro dia\n" + roteiro);
     }},
    // A master file that cannot be saved (its temporary is a directory):
    // everything undone.
    {"desfeita", "trabalho",
     [](const fs::path& t, const std::string&) {
       fs::create_directory(t / "arquivo_clientes.txt.tmp");
     }},
    // Refused before it began: the store file is missing.
    {"recusada", "trabalho",
     [](const fs::path& t, const std::string&) { fs::remove(t / "arquivo_lojas.txt"); }},
    // --check on the example with two mistakes and a stray line: the page
    // of the run that did not happen, headed as such, its refusals with
    // the run's, and nothing written in the working directory.
    {"verificacao", "trabalho",
     [](const fs::path& t, const std::string&) {
       std::string roteiro = ler(t / "arquivo_entrada.txt");
       for (const auto& [de, para] :
            {std::pair<std::string, std::string>{"-Compra\n12345678909\n12.345.678/0001-90",
                                                 "-Compra\n12345678909\n12345678000190"},
             {"-Compra\n32165498700\n45.678.901/0001-23\n2",
              "-Compra\n32165498701\n45.678.901/0001-23\n2"}}) {
         const std::size_t p = roteiro.find(de);
         if (p != std::string::npos) roteiro.replace(p, de.size(), para);
       }
       gravar(t / "arquivo_entrada.txt", "uma nota solta antes do primeiro dia\n" + roteiro);
     }},
    // A client named as markup registered by the script, the same name as
    // text the script passes over (quoted by its finding), in a working
    // directory whose name is markup too.
    {"hostil", pasta_hostil,
     [](const fs::path& t, const std::string&) {
       gravar(t / "arquivo_entrada.txt",
              juntos(nome_hostil, "\n*10/03/2009\n", cadastro(nome_hostil, "32165498700"), "^\n"));
     }},
};

// A folder's regular files by name, their bytes.
std::map<std::string, std::string> ler_pasta(const fs::path& pasta) {
  std::map<std::string, std::string> r;
  for (const auto& e : fs::directory_iterator(pasta)) {
    if (e.is_regular_file()) r[e.path().filename().string()] = ler(e.path());
  }
  return r;
}

// The lines of a text.
std::vector<std::string> linhas_de(const std::string& texto) {
  std::vector<std::string> r;
  std::istringstream in(texto);
  for (std::string l; std::getline(in, l);) r.push_back(l);
  return r;
}

// An amount the page shows, in cents.
long long centavos(const std::string& texto) {
  std::string c;
  for (const char ch : texto) {
    if (ch == ',') {
      c += '.';
    } else if (ch != '.') {
      c += ch;
    }
  }
  return std::llround(std::strtod(c.c_str(), nullptr) * 100);
}

// A count the page shows; -1 for a cell that holds no count.
long long contagem(const std::string& texto) {
  if (texto.empty() || texto.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoll(texto);
}

// The page of a real run against its JSON summary (--summary-file), its
// standard error and its script.
void conferir_com_o_resumo(const std::string& onde, const valor_json& s, const valor_json& j,
                           const std::string& erro, const std::string& roteiro) {
  const valor_json& tabelas = s["tabelas"];
  const valor_json& execucao = tabelas["tabela-execucao"];
  const valor_json& totais = tabelas["tabela-totais"];
  // A check's page is the page of the run it plans.
  const bool verificacao = j["resultado"].texto == "verificacao";
  const std::string& resultado = verificacao ? j["execucao"].texto : j["resultado"].texto;
  const bool desfeito = resultado == "desfeita" || resultado == "interrompida";
  const std::string palavra = resultado == "nao_comecou" ? "nao comecou" : resultado;
  iguais(valor_da_linha(execucao, "Resultado"), palavra, onde + ": result");
  iguais(valor_da_linha(execucao, "Estado de saida"), j["estado"].texto, onde + ": exit status");
  iguais(valor_da_linha(execucao, "Duracao"), j["segundos"].texto + " s", onde + ": duration");
  const std::size_t achados_na_pagina = s["achados"].itens.size();
  if (!j["motivo"].texto.empty()) {
    iguais(valor_da_linha(execucao, "Motivo"),
           motivo_na_pagina(j["motivo"].texto, achados_na_pagina > 0), onde + ": reason");
  }
  conferir(achados_na_pagina == 0 || s["texto"].texto.find("na saida de erro") == std::string::npos,
           onde + ": the findings are said to be on the standard error while on the page");
  conferir(valor_da_linha(execucao, "Programa").rfind("crediario ", 0) == 0,
           onde + ": the program's version");
  conferir(valor_da_linha(execucao, "Fuso horario").find("os horarios desta pagina sao UTC") == 0,
           onde + ": the time zone");
  long long achados = 0;
  for (const auto& n : j["achados"].itens) achados += contagem(n.texto);
  // Trouble first: a complete run with findings or unknown operations says
  // so in its banner.
  if (resultado == "completa" && (achados > 0 || j["operacoes_desconhecidas"].texto != "0")) {
    conferir(s["texto"].texto.find(verificacao ? "Resultado previsto: completa, com "
                                               : "Resultado: completa, com ") != std::string::npos,
             onde + ": the banner of a complete run with findings");
  }
  conferir(verificacao == (s["texto"].texto.find("Verificacao (--check): nenhum arquivo foi "
                                                 "alterado.") != std::string::npos),
           onde + ": the check's heading, on a check's page only");
  if (resultado == "nao_comecou") {
    for (const char* id : {"tabela-operacoes", "tabela-totais", "tabela-dias", "tabela-recusas"}) {
      conferir(!tabelas[id].existe(), juntos(onde, ": a table ", id, " for a run never begun"));
    }
    iguais(std::to_string(achados_na_pagina), std::to_string(achados), onde + ": findings listed");
    return;
  }
  // The totals: what is in effect, or for an undone run what it undid.
  const auto ops = operacoes();
  const auto vistas = linhas(tabelas["tabela-operacoes"]);
  iguais(vistas.size(), ops.size(), onde + ": rows of operations");
  long long aceitas = 0;
  long long recusadas = 0;
  for (std::size_t i = 0; i < ops.size() && i < vistas.size(); ++i) {
    const valor_json& o = j["operacoes"][ops[i].palavra];
    if (!desfeito) {
      iguais(juntar(vistas[i]),
             juntar({std::string(ops[i].palavra), o["aceitas"].texto, o["recusadas"].texto}),
             onde + ": operations, row " + std::to_string(i));
    }
    aceitas += contagem(vistas[i].at(1));
    recusadas += contagem(vistas[i].at(2));
  }
  const valor_json& d = j["desfeito"];
  const std::string dias = desfeito ? d["dias"].texto : j["dias"].texto;
  iguais(valor_da_linha(totais, "Dias percorridos"), dias, onde + ": days");
  iguais(valor_da_linha(totais, "Operacoes aceitas"), std::to_string(aceitas),
         onde + ": operations accepted");
  iguais(valor_da_linha(totais, "Operacoes recusadas"), std::to_string(recusadas),
         onde + ": operations refused");
  if (desfeito) {
    iguais(valor_da_linha(totais, "Operacoes aceitas"), d["operacoes_aceitas"].texto,
           onde + ": operations undone");
    iguais(valor_da_linha(totais, "Faturas emitidas"), d["faturas"].texto,
           onde + ": invoices undone");
    iguais(valor_da_linha(totais, "Valor das faturas emitidas"), agrupado(d["valor_faturas"].texto),
           onde + ": invoices' value undone");
  } else {
    iguais(valor_da_linha(totais, "Operacoes desconhecidas"), j["operacoes_desconhecidas"].texto,
           onde + ": unknown operations");
    iguais(valor_da_linha(totais, "Valor das compras aceitas"),
           agrupado(j["valor_compras_aceitas"].texto), onde + ": purchases' value");
    iguais(valor_da_linha(totais, "Faturas emitidas"), j["faturas"]["emitidas"].texto,
           onde + ": invoices");
    iguais(valor_da_linha(totais, "Valor das faturas emitidas"),
           agrupado(j["faturas"]["valor"].texto), onde + ": invoices' value");
    iguais(valor_da_linha(totais, "Faturas nao emitidas"), j["faturas"]["nao_emitidas"].texto,
           onde + ": invoices not issued");
  }
  iguais(valor_da_linha(totais, "Arquivos nao gravados"), j["arquivos_nao_gravados"].texto,
         onde + ": files not saved");
  iguais(valor_da_linha(totais, "Dias ja no registro de resultados"), j["dias_ja_executados"].texto,
         onde + ": days already in the log");
  iguais(valor_da_linha(totais, "Achados"), std::to_string(achados), onde + ": findings");

  // One row per day of the script as far as the run went, in its order,
  // with the script's dates; the rows add up to the totals.
  std::vector<std::string> datas;
  for (const auto& l : linhas_de(roteiro)) {
    if (!l.empty() && l[0] == '*') datas.push_back(l.substr(1));
  }
  const auto dias_vistos = linhas(tabelas["tabela-dias"]);
  iguais(std::to_string(dias_vistos.size()), dias, onde + ": day rows");
  std::vector<long long> soma(10, 0);
  long long compras = 0;
  long long valor_faturas = 0;
  long long faturas = 0;
  for (std::size_t i = 0; i < dias_vistos.size(); ++i) {
    const auto& r = dias_vistos[i];
    if (r.size() != 15) {
      falhou(juntos(onde, ": day row ", std::to_string(i), " has ", std::to_string(r.size()),
                    " cells"));
      continue;
    }
    iguais(r[0], i < datas.size() ? datas[i] : "(beyond the script)",
           onde + ": day " + std::to_string(i) + "'s date");
    for (std::size_t k = 0; k < 10; ++k) soma[k] += contagem(r[1 + k]);
    compras += centavos(r[11]);
    faturas += contagem(r[12]);
    valor_faturas += centavos(r[13]);
  }
  for (std::size_t i = 0; i < ops.size() && i < vistas.size(); ++i) {
    iguais(std::to_string(soma[2 * i]), vistas[i].at(1),
           juntos(onde, ": accepted by day, ", vistas[i][0]));
    iguais(std::to_string(soma[2 * i + 1]), vistas[i].at(2),
           juntos(onde, ": refused by day, ", vistas[i][0]));
  }
  iguais(compras, centavos(valor_da_linha(totais, "Valor das compras aceitas")),
         onde + ": purchases by day");
  iguais(std::to_string(faturas), valor_da_linha(totais, "Faturas emitidas"),
         onde + ": invoices by day");
  iguais(valor_faturas, centavos(valor_da_linha(totais, "Valor das faturas emitidas")),
         onde + ": invoices' value by day");

  // The refusals add up to the refused operations; every finding on the
  // page is one the standard error told, and there are as many as the
  // summary counts.
  long long agrupadas = 0;
  for (const auto& r : linhas(tabelas["tabela-recusas"])) agrupadas += contagem(r.at(1));
  iguais(agrupadas, recusadas, onde + ": refusals grouped");
  iguais(std::to_string(s["achados"].itens.size()), std::to_string(achados),
         onde + ": findings listed");
  for (const auto& a : s["achados"].itens) {
    // The check lists its findings on the console (passed in `erro` here).
    conferir(erro.find((verificacao ? "" : "crediario: ") + a.texto + "\n") != std::string::npos,
             juntos(onde, ": a finding the standard error did not tell: ", a.texto));
  }
  const bool aviso =
      s["texto"].texto.find("que foi desfeito: nenhuma fatura foi emitida") != std::string::npos;
  iguais(aviso, desfeito, onde + ": the notice that the numbers were undone");
}

// One run of the real binary with --report and --summary-file, its page
// checked against its summary.
int binario(const navegador& nav, const std::string& crediario, const fs::path& exemplo,
            const std::string& nome, const fs::path& pasta) {
  const cenario_do_binario* c = nullptr;
  for (const auto& x : cenarios_do_binario) {
    if (x.nome == nome) c = &x;
  }
  if (c == nullptr) {
    std::cerr << "no scenario named " << nome << "\n";
    return 2;
  }
  const fs::path base = fs::absolute(pasta) / ("binario-" + nome);
  fs::remove_all(base);
  fs::create_directories(base);
  const fs::path trabalho = base / c->pasta;
  fs::copy(exemplo, trabalho, fs::copy_options::recursive);
  c->preparar(trabalho, crediario);
  const std::string roteiro = ler(trabalho / "arquivo_entrada.txt");
  const fs::path pagina = base / "relatorio.html";
  const fs::path resumo = base / "resumo.json";
  std::vector<std::string> argumentos = {crediario, "--report=" + pagina.string(),
                                         "--summary-file=" + resumo.string()};
  const bool verificacao = nome == "verificacao";
  if (verificacao) argumentos.push_back("--check");
  const auto antes = verificacao ? ler_pasta(trabalho) : std::map<std::string, std::string>{};
  const auto status = executar(argumentos, trabalho, base / "console", base / "erro", 120);
  // The findings a check lists are on its console.
  const std::string erro = ler(base / (verificacao ? "console" : "erro"));
  if (verificacao) {
    conferir(ler_pasta(trabalho) == antes, nome + ": the check changed the working directory");
    conferir(erro.find(": recusada: Compra: Compra nao realizada. / ERRO***Loja nao existente; o "
                       "CNPJ \"12345678000190\"") != std::string::npos,
             nome + ": the refusal and its hint on the console");
  }
  if (!status) {
    falhou(nome + ": the run did not end");
    return 1;
  }
  valor_json j;
  try {
    j = ler_json(ler(resumo));
  } catch (const std::exception& e) {
    falhou(juntos(nome, ": the summary file: ", e.what()));
    return 1;
  }
  iguais(std::to_string(*status), j["estado"].texto, nome + ": the exit status and the summary's");
  const std::string html = ler(pagina);
  if (html.empty()) {
    falhou(nome + ": no report written; standard error:\n" + erro);
    return 1;
  }
  conferir(erro.find("o relatorio nao pode ser escrito") == std::string::npos, nome + ": " + erro);
  ver_pagina(nav, base, "relatorio", html, [&](const std::string& onde, const valor_json& s, bool) {
    const std::string aqui = juntos(nome, ": ", onde);
    conferir_com_o_resumo(aqui, s, j, erro, roteiro);
    // The working directory, as text.
    iguais(valor_da_linha(s["tabelas"]["tabela-execucao"], "Diretorio"), trabalho.string(),
           aqui + ": directory");
    conferir(valor_da_linha(s["tabelas"]["tabela-execucao"], "Linha de comando")
                     .rfind(crediario + " --report=", 0) == 0,
             aqui + ": the command line");
    if (j["resultado"].texto == "completa" || j["execucao"].texto == "completa") {
      // The accepted purchases per store add up to the accepted purchases,
      // each store named as its file names the CNPJ's first store.
      auto lojas = linhas(s["tabelas"]["tabela-lojas"]);
      for (auto& l : linhas(s["tabelas"]["tabela-lojas-mais"])) lojas.push_back(l);
      auto arquivo = linhas_de(ler(trabalho / "arquivo_lojas.txt"));
      if (verificacao) {
        // The check saves nothing: the stores the script registers are the
        // file's as the run would save it, after the file's own.
        const auto linhas_do_roteiro = linhas_de(roteiro);
        for (std::size_t i = 0; i + 2 < linhas_do_roteiro.size(); ++i) {
          if (linhas_do_roteiro[i] != "-Cadastrar Loja") continue;
          arquivo.push_back(linhas_do_roteiro[i + 1]);
          arquivo.push_back(linhas_do_roteiro[i + 2]);
        }
      }
      long long compras = 0;
      long long valor = 0;
      for (const auto& l : lojas) {
        compras += contagem(l.at(2));
        valor += centavos(l.at(3));
        std::string nome_da_loja = "(no store " + l.at(1) + ")";
        for (std::size_t i = 0; i + 1 < arquivo.size(); i += 2) {
          if (arquivo[i + 1] == l[1]) {
            nome_da_loja = visivel(arquivo[i]);
            break;
          }
        }
        iguais(l[0], nome_da_loja, aqui + ": the store of " + l[1]);
      }
      iguais(std::to_string(compras), j["operacoes"]["Compra"]["aceitas"].texto,
             aqui + ": purchases by store");
      iguais(valor, centavos(agrupado(j["valor_compras_aceitas"].texto)),
             aqui + ": purchases' value by store");
    }
    if (nome != "hostil") return;
    const std::string& texto = s["texto"].texto;
    for (const std::string& v : {std::string("texto fora de bloco: \"<script>alert(1)</script> & "
                                             "\\\"x\\\"\""),
                                 juntos("/", pasta_hostil)}) {
      conferir(texto.find(v) != std::string::npos, juntos(aqui, ": not shown as text: ", v));
    }
  });
  if (nome == "hostil") {
    // The client was registered: its record is in the master file.
    conferir(ler(trabalho / "arquivo_clientes.txt").find(juntos(nome_hostil, "\n32165498700\n")) !=
                 std::string::npos,
             nome + ": the client was not registered");
  }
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
    const bool de_amostra = args.size() == 3 && args[0] == "--amostra";
    const bool do_binario = args.size() == 5 && args[0] == "--binario";
    if (de_amostra || do_binario) {
      const auto programa = achar_chromium();
      if (!programa) {
        if (std::getenv("CI") != nullptr) {
          std::cerr << "chromium is not installed, and CI needs this test to run\n";
          return 1;
        }
        std::cout << "chromium is not installed: skipped\n";
        return 77;
      }
      const std::string& nome = de_amostra ? args[1] : args[3];
      const fs::path pasta = de_amostra ? args[2] : args[4];
      fs::create_directories(pasta);
      const navegador nav{*programa,
                          fs::absolute(pasta) / juntos("perfil-", args[0].substr(2), "-", nome)};
      fs::remove_all(nav.perfil);
      const int r = de_amostra ? amostra(nav, nome, pasta)
                               : binario(nav, fs::absolute(args[1]).string(), args[2], nome, pasta);
      fs::remove_all(nav.perfil);
      if (r == 0) std::cout << nome << ": ok (" << pasta.string() << ")\n";
      return r;
    }
  } catch (const std::exception& e) {
    std::cerr << "FALHA: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: relatorio_navegador --escrever <sample> <file>\n"
               "       relatorio_navegador --amostra <sample> <folder>\n"
               "       relatorio_navegador --binario <crediario> <example folder> <scenario> "
               "<folder>\n";
  return 2;
}
