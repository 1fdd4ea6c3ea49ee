// What the driver and the handlers need from the world, each once: the run's
// transaction, its input files, the result log, the statement files, the
// saves of the master files, the console and the standard error, the
// clocks and the generator. It is built over the two seams (Chamadas for
// files, Processo for the rest), so the same code runs on the real system
// and, in tests and fuzz targets, over SistemaMemoria and ProcessoMemoria.
//
// It remembers every file of the run it reads or creates (the input files,
// the result log, the journal, the saves' temporaries) by device and inode:
// a statement file is never one of them, and never a symbolic link.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "armazem/faturas.hpp"
#include "armazem/gravacao.hpp"
#include "armazem/transacao.hpp"
#include "platform/chamadas.hpp"
#include "platform/processo.hpp"
#include "platform/saida.hpp"
#include "platform/status.hpp"
#include "platform/trabalhadores.hpp"
#include "records/porta.hpp"

namespace crediario {

class Ambiente : public porta_das_regras {
 public:
  // The most a file read whole may hold: 4 GiB, or a quarter of the physical
  // memory where that is less. The run keeps each file in memory and builds
  // its records beside it (about twice its input in all).
  static constexpr std::uint64_t limite_leitura_maximo = std::uint64_t{4} << 30;
  // Up to this many statement files, the commit syncs each one it wrote;
  // beyond, the whole file system once.
  static constexpr std::size_t maximo_sincronizado_por_arquivo = 256;

  // `threads`: how many threads share the statement files' I/O (1: none
  // besides the caller's).
  Ambiente(Chamadas& chamadas, Processo& processo, unsigned threads = trabalhadores::da_execucao());
  ~Ambiente();
  Ambiente(const Ambiente&) = delete;
  Ambiente& operator=(const Ambiente&) = delete;

  // --- One run at a time, all or nothing (see transacao.hpp).
  //
  // A run takes the directory's lock before it opens anything and keeps it
  // to the end. It then finishes or undoes what an interrupted run left,
  // reads and checks its files, and only then starts its transaction: from
  // iniciar_transacao() on, every change it makes to a file can be undone,
  // until confirmar() makes the run real.
  Status travar();
  Status recuperar(resultado_recuperacao& r) { return transacao_.recuperar(r); }
  // Creates the journal, naming the master files as they were read.
  Status iniciar_transacao();
  // Writes the statement files, makes everything the run wrote durable,
  // and commits (see Transacao::confirmar).
  Status confirmar(bool& confirmado);
  Status desfazer();
  // Whether a signal has asked the run to stop.
  bool interrompido() { return processo_.interrompido(); }
  // For --check: what a run would find, without the lock or any change.
  void olhar_diretorio(estado_do_diretorio& estado, bool travado_aqui = false) {
    Transacao::olhar(c_, estado, travado_aqui);
  }

  // --- Files for people beside the run: the summary's (--summary-file) and
  // the report (--report). Their names are the caller's: made absolute
  // before any -C, then checked in the working directory.

  // `caminho` as an absolute path, from the working directory when it is
  // relative.
  Status caminho_absoluto(const std::string& caminho, std::string& absoluto);
  // The working directory's absolute path ("." when it cannot be had).
  std::string diretorio_de_trabalho();
  // Whether writing `absoluto` would touch the run's own files: one of them
  // by identity (through a link or a hard link too: any file the working
  // directory holds or links to, which is every file of the run, the
  // statement files included), or, in the working directory itself, a name
  // the run gives or uses (its six files, their temporaries, the journal, a
  // statement file's name, an aside).
  bool e_da_execucao(const std::string& absoluto);
  // Whether `absoluto` is the standard output's own file (/dev/stdout, or the
  // file or pipe it is redirected to), which carries the console alone; a
  // terminal there is a person's screen, and is not counted.
  bool e_a_saida_padrao(const std::string& absoluto);
  // Whether `a` and `b` name one file: the same name, or the same file.
  bool mesmo_arquivo(const std::string& a, const std::string& b);
  //
  // What stands at an output's name decides how it is written. Nothing, or a
  // regular file: the summary's file is opened (created) and emptied now,
  // the report is written whole to "<absoluto>.tmp" (created exclusively) and
  // renamed onto the name at the end. A device or a FIFO (or a symbolic link
  // to one): never replaced, but opened now and written into at the end, as
  // a shell's redirection would (a FIFO without a reader, a socket, fail
  // now). A directory, a symbolic link to anything else, a name whose
  // directory cannot take a new file: refused now. Everything that can fail
  // before the run fails here, before anything changes.
  //
  // Opens the summary's file, emptying a regular one so that one that stays
  // empty tells of a run that could not write it. For a name that
  // e_da_execucao() let through.
  Status abrir_resumo(const std::string& absoluto);
  // The summary: into its file when there is one (a failure is told on the
  // standard error), else on the standard error.
  void resumo(std::string_view texto);
  // Checks, before the run, that the report can be written at `absoluto`
  // (see above); a stale temporary of the program's own (a regular file of
  // one link holding the start of a page, or nothing) is removed at the
  // write, anything else there is refused (EEXIST).
  Status preparar_relatorio(const std::string& absoluto);
  // Writes the report: into the device or FIFO preparar_relatorio() opened,
  // or whole to "<absoluto>.tmp", synced and renamed onto `absoluto`, so
  // that the page is there whole, or as it was.
  Status escrever_relatorio(const std::string& absoluto, std::string_view pagina);
  // The reason of a failure for people: motivo_do_erro(), but for a name
  // that a creation found taken (EEXIST), which says what is there now.
  std::string motivo(const Status& s);

  // --- The run's own files.

  // Reads a whole regular file (links followed). A missing file, a
  // directory, a device or a FIFO fails (nothing here ever blocks waiting
  // for a writer), as does one larger than limite_leitura() or whose
  // content cannot be allocated (EFBIG, ENOMEM).
  Status ler_arquivo(const std::string& nome, std::string& conteudo);
  // Checks that a regular file can be opened for reading, without reading it.
  Status testar_leitura(const std::string& nome);
  // Reads a regular file by its own name (a symbolic link fails, ELOOP) in
  // pieces of at most `pedaco_de_leitura` bytes, its first `ate` bytes (all
  // of them when `ate` is negative), handing each piece to `ler`: for a file
  // that only grows (the result log), never held whole.
  static constexpr std::size_t pedaco_de_leitura = std::size_t{1} << 20;
  Status ler_em_pedacos(const std::string& nome, std::int64_t ate,
                        const std::function<void(std::string_view)>& ler);
  // Opens the result log for appending, creating it when missing; what it
  // held before is journaled first. A symbolic link there is refused
  // (ELOOP): the log and its undo reach the file by its own name.
  Status abrir_anexo(const std::string& nome, std::unique_ptr<Anexo>& anexo);
  // Whether abrir_anexo could open `nome`, changing nothing.
  Status verificar_anexo(const std::string& nome);
  // Starts the replacement of a master file (see gravacao.hpp).
  Status iniciar_gravacao(const std::string& nome, std::unique_ptr<Gravacao>& gravacao);
  // The same, for the rules' port.
  Status gravar_mestre(const std::string& nome,
                       std::unique_ptr<escrita_de_mestre>& escrita) override;
  Status verificar_gravacao(const std::string& nome) {
    return crediario::verificar_gravacao(c_, nome);
  }

  // --- Statement files (see faturas.hpp).

  void carregar_faturas(std::size_t quantos, const Faturas::fonte_de_nomes& nomes,
                        const std::function<void(const std::string&, const Status&)>& ao_falhar) {
    faturas_.carregar(quantos, nomes, ao_falhar);
  }
  // The same, from a list of the names.
  void carregar_faturas(const std::vector<std::string>& nomes,
                        const std::function<void(const std::string&, const Status&)>& ao_falhar) {
    carregar_faturas(
        nomes.size(),
        [&nomes](const std::function<void(std::string_view)>& cada) {
          for (const std::string& n : nomes) cada(n);
        },
        ao_falhar);
  }
  // One statement file met by itself, as the load meets each: whether it can
  // be had (a missing one is created at the write).
  Status garantir_fatura(const std::string& nome) override { return faturas_.garantir(nome); }
  // A registration's statement file: created, or emptied.
  Status criar_vazio(const std::string& nome) override { return faturas_.esvaziar(nome); }
  std::uint32_t modelo_de_fatura(std::string antes, std::string depois) override {
    return faturas_.modelo(std::move(antes), std::move(depois));
  }
  // One invoice: kept for the write, or refused (the file cannot be had).
  // When what is kept passes its budget it is written now.
  Status anexar_fatura(const std::string& nome, std::uint32_t modelo, float valor) {
    return anexar_fatura(fatura(nome), modelo, valor);
  }
  // The index of a statement file (see Faturas::indice), for invoices to it
  // without looking its name up again.
  std::uint32_t fatura(const std::string& nome) override { return faturas_.indice(nome); }
  // The statement files' own number, never 0 and never the same for two
  // environments: an index kept elsewhere is good for this number only.
  std::uint32_t numero_das_faturas() const override { return faturas_.numero(); }
  Status anexar_fatura(std::uint32_t fatura, std::uint32_t modelo, float valor) override;
  // A write of the statement files that failed: the run can only be undone.
  const Status& falha_das_faturas() const { return faturas_.falha(); }
  Faturas& faturas() { return faturas_; }
  // The run's threads, the caller's included.
  unsigned threads() const { return trabalhadores_.quantos(); }
  // The script walked whole before the day loop, so that the day loop's
  // seconds are its applying alone (bench/aplicar); off, the walk runs
  // beside it.
  void andar_o_roteiro_antes(bool sim) { roteiro_antes_ = sim; }
  bool roteiro_antes() const { return roteiro_antes_; }

  // --- Streams, clock, generator.

  // The reason of a failure, for people, on the standard error:
  // "crediario: <file>: <the system's reason>", the file named as the caller
  // reaches it (see definir_prefixo).
  void relatar(const Status& s) override;
  // How the caller reaches the working directory: "" or "DIR/" (-C DIR).
  void definir_prefixo(std::string prefixo) { prefixo_ = std::move(prefixo); }
  const std::string& prefixo() const { return prefixo_; }
  // Makes `diretorio` the working directory (-C DIR), before anything of a
  // run is opened.
  Status entrar(const std::string& diretorio);

  // The system's console (standard output): exactly the system's texts. A
  // console that cannot be written (a closed pipe, a full disk) loses the
  // text; the first failure is noted once on the standard error.
  void console(std::string_view bytes);
  // The standard error: everything the program adds for people. Callers
  // pass whole lines, "crediario: ...\n".
  void diagnostico(std::string_view bytes);
  // Whether the standard error and a terminal's console may show UTF-8 as
  // it is (the locale's character set; see Processo::texto_utf8).
  bool texto_utf8() { return processo_.texto_utf8(); }
  // For the report: how the program was called, and the machine's time zone.
  std::vector<std::string> linha_de_comando() { return processo_.linha_de_comando(); }
  fuso_horario fuso(std::int64_t t) { return processo_.fuso(t); }
  // The phase of a long run, for a person watching: one line on the
  // standard error, only when the standard error is a terminal, rewritten in
  // place: "<fase> <feito> de <total> (<p>%), <m:ss>" (without the count
  // when `total` is 0), the time since the program started at the end. A
  // new phase is drawn at once, as is a phase's last step (feito == total);
  // the steps between at most five times a second. An empty text erases it.
  void progresso(std::string_view fase, std::size_t feito = 0, std::size_t total = 0);

  std::int64_t agora() override { return processo_.agora(); }
  double segundos_monotonicos() { return processo_.monotonico(); }
  void semear(unsigned semente) override { processo_.semear(semente); }
  int sortear() override { return processo_.sortear(); }

  std::uint64_t limite_leitura() const { return limite_leitura_; }

 private:
  Status ler_inteiro(int fd, const info_arquivo& info, std::string& conteudo);
  void lembrar(const info_arquivo& info) { proprios_.insert(identidade_de(info)); }
  void conferir_console(const Feito& escrita);
  void apagar_progresso();
  void desenhar_progresso();

  Chamadas& c_;
  Processo& processo_;
  std::uint64_t limite_leitura_;
  trabalhadores trabalhadores_;
  bool roteiro_antes_ = false;
  Transacao transacao_;
  std::set<identidade> proprios_;  // the run's own files
  Faturas faturas_;
  std::vector<registro_diario> mestres_lidos_;  // A records, as each master was read
  std::vector<registro_diario> depois_;         // D records, as each save ended
  std::string prefixo_;
  int fd_resumo_ = -1;
  std::string caminho_resumo_;
  int fd_relatorio_ = -1;  // a device or a FIFO, opened before the run
  bool console_falhou_ = false;
  bool progresso_na_tela_ = false;
  std::string texto_progresso_;
  std::string fase_progresso_;
  double ultimo_progresso_ = -1;
  double inicio_;  // when the program started, for the progress line
};

}  // namespace crediario
