// What a run needs of its process besides files: the two standard streams,
// whether they are terminals, the clocks, the C library's generator and the
// signals that ask the run to stop. ProcessoPosix is the real one;
// ProcessoMemoria keeps everything in memory for tests and fuzz targets.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/chamadas.hpp"

namespace crediario {

// A time zone at one instant: "-03" and -10800, "CET" and 3600.
struct fuso_horario {
  std::string nome;
  std::int64_t deslocamento = 0;  // seconds east of UTC
};

class Processo {
 public:
  virtual ~Processo() = default;
  // The standard output, buffered: it fails when the stream has failed, with
  // the error that made it fail; the bytes are then lost.
  virtual Feito escrever_console(std::string_view bytes) = 0;
  virtual void descarregar_console() = 0;
  // After descarregar_console(): 0 when everything written reached the
  // stream's file, else the errno of its failure.
  virtual int falha_do_console() { return 0; }
  // The standard error, unbuffered.
  virtual void escrever_erro(std::string_view bytes) = 0;
  virtual bool console_e_terminal() = 0;
  virtual bool erro_e_terminal() = 0;
  // Calendar time in whole seconds; a clock for durations (never set back).
  virtual std::int64_t agora() = 0;
  virtual double monotonico() = 0;
  // The platform's standard pseudo-random generator: seed, then draw.
  virtual void semear(unsigned semente) = 0;
  virtual int sortear() = 0;
  // From here on SIGTERM, SIGINT and SIGHUP only ask the run to stop.
  virtual void atender_sinais() = 0;
  virtual bool interrompido() = 0;
  // Whether the character set of the locale the environment names (LC_ALL,
  // LC_CTYPE, LANG) is UTF-8: texts for people may then show UTF-8 as it
  // is. Asked without changing the program's own locale, which stays "C".
  virtual bool texto_utf8() { return false; }
  // The program's command line as it was called, argv[0] first (empty when
  // it cannot be known).
  virtual std::vector<std::string> linha_de_comando() { return {}; }
  // The machine's time zone at the instant `t` (seconds since the epoch):
  // its abbreviation and its offset east of UTC, in seconds.
  virtual fuso_horario fuso(std::int64_t t) {
    (void)t;
    return {"UTC", 0};
  }
};

class ProcessoPosix final : public Processo {
 public:
  explicit ProcessoPosix(std::FILE* console = stdout) : console_(console) {}
  Feito escrever_console(std::string_view bytes) override;
  void descarregar_console() override;
  int falha_do_console() override;
  void escrever_erro(std::string_view bytes) override;
  bool console_e_terminal() override;
  bool erro_e_terminal() override;
  std::int64_t agora() override;
  double monotonico() override;
  void semear(unsigned semente) override;
  int sortear() override;
  void atender_sinais() override;
  bool interrompido() override;
  bool texto_utf8() override;
  std::vector<std::string> linha_de_comando() override;
  fuso_horario fuso(std::int64_t t) override;

 private:
  std::FILE* console_;
  int erro_do_console_ = 0;    // the first failure seen
  int console_terminal_ = -1;  // once known
  int erro_terminal_ = -1;
  int utf8_ = -1;  // once known
};

class ProcessoMemoria final : public Processo {
 public:
  std::string saida_console;
  std::string saida_diagnostico;  // what went to the standard error
  bool terminal = false;          // both streams
  std::int64_t relogio = 1'200'000'000;
  double relogio_monotonico = 0;  // moves only when told to
  // The draw after semear(s); by default the seed itself, so that the first
  // digit of a card number is the clock's last decimal digit.
  std::function<int(unsigned)> gerador = [](unsigned s) {
    return static_cast<int>(s & 0x7fffffff);
  };
  // Asked at every check for a signal: true stops the run there.
  std::function<bool()> interromper;
  bool sinais_atendidos = false;
  bool utf8 = false;  // the locale's character set

  Feito escrever_console(std::string_view bytes) override {
    saida_console.append(bytes);
    return 0;
  }
  void descarregar_console() override {}
  void escrever_erro(std::string_view bytes) override { saida_diagnostico.append(bytes); }
  bool console_e_terminal() override { return terminal; }
  bool erro_e_terminal() override { return terminal; }
  std::int64_t agora() override { return relogio; }
  double monotonico() override { return relogio_monotonico; }
  void semear(unsigned semente) override { semente_ = semente; }
  int sortear() override { return gerador(semente_); }
  void atender_sinais() override { sinais_atendidos = true; }
  bool interrompido() override { return interromper && interromper(); }
  bool texto_utf8() override { return utf8; }

 private:
  unsigned semente_ = 1;
};

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no file of the run is ever given one of those numbers (with the
// standard output closed, the result log would otherwise receive the
// console), and ignores SIGPIPE (a console whose reader has gone is a write
// that fails, not the end of the run) and SIGXFSZ (a write beyond the file
// size limit is a write that fails, and the run is undone). False when a
// closed descriptor cannot be given /dev/null: nothing may be opened then.
bool preparar_processo(Chamadas& chamadas = chamadas_do_sistema());

}  // namespace crediario
