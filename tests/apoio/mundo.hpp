// A run's world in memory for the tests: a file system whose working
// directory is /trabalho, a process (console, standard error, clock,
// generator, signals), and the environment a run builds over them. Each
// start of the program is a new process: nova_execucao() gives the next run
// a fresh environment over the same files, and depois_da_queda() the files a
// crash left.
#pragma once

#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "armazem/ambiente.hpp"
#include "platform/processo.hpp"
#include "platform/sistema_memoria.hpp"
#include "records/arquivos.hpp"

namespace crediario::apoio {

inline constexpr const char* pasta_de_trabalho = "/trabalho";

class mundo {
 public:
  explicit mundo(unsigned threads = 1)
      : threads_(threads), fs_(std::make_unique<SistemaMemoria>()) {
    fs_->criar_diretorio(pasta_de_trabalho);
    preparar();
  }
  // The files another world's crash left (apos_queda), and a new process.
  mundo(std::unique_ptr<SistemaMemoria> fs, unsigned threads = 1)
      : threads_(threads), fs_(std::move(fs)) {
    preparar();
  }
  mundo(const mundo&) = delete;
  mundo& operator=(const mundo&) = delete;

  SistemaMemoria& fs() { return *fs_; }
  const SistemaMemoria& fs() const { return *fs_; }
  Ambiente& amb() { return *ambiente_; }
  ProcessoMemoria& processo() { return *processo_; }
  std::string& console() { return processo_->saida_console; }
  std::string& diagnostico() { return processo_->saida_diagnostico; }

  // A new process over the same files: a fresh environment, empty streams,
  // the same clock.
  void nova_execucao() {
    auto p = std::make_unique<ProcessoMemoria>();
    if (processo_) {
      p->relogio = processo_->relogio;
      p->gerador = processo_->gerador;
    }
    ambiente_.reset();
    processo_ = std::move(p);
    ambiente_ = std::make_unique<Ambiente>(*fs_, *processo_, threads_);
  }

  // --- The working directory, by plain names (or paths from it).
  static std::string caminho(const std::string& nome) {
    return nome.empty() || nome[0] == '/' ? nome : std::string(pasta_de_trabalho) + "/" + nome;
  }
  void criar(const std::string& nome, const std::string& conteudo, unsigned bits = 0644) {
    if (fs_->existe(caminho(nome))) remover(nome);
    fs_->criar_arquivo(caminho(nome), conteudo, bits);
  }
  void criar_diretorio(const std::string& nome, unsigned bits = 0755) {
    if (fs_->existe(caminho(nome))) remover(nome);
    fs_->criar_diretorio(caminho(nome), bits);
  }
  void criar_link(const std::string& nome, const std::string& alvo) {
    if (fs_->existe(caminho(nome))) remover(nome);
    fs_->criar_link(caminho(nome), alvo);
  }
  // Removes a file as someone else would, through the seam, hooks aside.
  void remover(const std::string& nome) {
    auto falhar = std::move(fs_->falhar);
    auto mudar = std::move(fs_->antes_de_mudar);
    fs_->falhar = nullptr;
    fs_->antes_de_mudar = nullptr;
    (void)fs_->remover(caminho(nome).c_str());
    fs_->sincronizar_tudo();
    fs_->falhar = std::move(falhar);
    fs_->antes_de_mudar = std::move(mudar);
  }
  // The files a run reads: the script `roteiro` and the others empty; no
  // result log yet (a run creates it).
  void preparar_execucao(const std::string& roteiro) {
    criar(arquivo_entrada, roteiro);
    for (const char* nome : {arquivo_lojas, arquivo_ex_clientes, arquivo_pcf, arquivo_clientes}) {
      criar(nome, "");
    }
  }
  bool existe(const std::string& nome) const { return fs_->existe(caminho(nome)); }
  // A regular file's bytes; empty when it is missing.
  std::string conteudo(const std::string& nome) const {
    return fs_->conteudo(caminho(nome)).value_or(std::string());
  }
  // Everything in the working directory: regular files by their bytes,
  // directories as "<diretorio>", links as "-> target".
  std::map<std::string, std::string> arquivos() const {
    std::map<std::string, std::string> m;
    for (const auto& [nome, no] : fs_->ver(pasta_de_trabalho)) {
      if (no.tipo == tipo_arquivo::diretorio) {
        m[nome] = "<diretorio>";
      } else if (no.tipo == tipo_arquivo::link) {
        m[nome] = "-> " + no.conteudo;
      } else {
        m[nome] = no.conteudo;
      }
    }
    return m;
  }

  // Makes calls of kind `t` on `nome` (a plain name, or "" for any) fail
  // with `erro`.
  void falhar(chamada::tipo t, const std::string& nome, int erro) {
    const std::string alvo = nome.empty() ? std::string() : caminho(nome);
    fs_->falhar = [t, alvo, erro, nome](const chamada& c) {
      if (c.t != t) return 0;
      if (alvo.empty()) return erro;
      return c.caminho == alvo || c.caminho == nome ? erro : 0;
    };
  }
  void nao_falhar() { fs_->falhar = nullptr; }

 private:
  void preparar() {
    (void)fs_->mudar_diretorio(pasta_de_trabalho);
    fs_->sincronizar_tudo();
    nova_execucao();
  }

  unsigned threads_;
  std::unique_ptr<SistemaMemoria> fs_;
  std::unique_ptr<ProcessoMemoria> processo_;
  std::unique_ptr<Ambiente> ambiente_;
};

}  // namespace crediario::apoio
