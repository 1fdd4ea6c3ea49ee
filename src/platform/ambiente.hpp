// The port through which everything above src/platform reaches the operating
// system: whole-file reads, the result log, statement files, atomic
// replacement of the master files, the console, the calendar clock and the
// standard pseudo-random generator. The real one is AmbientePosix; tests and
// fuzz targets use AmbienteMemoria.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/status.hpp"

namespace crediario {

// A file open for appending (the result log), kept open for the whole run.
class Anexo {
 public:
  virtual ~Anexo() = default;
  virtual Status escrever(std::string_view bytes) = 0;
  virtual Status fechar() = 0;
};

// A replacement of one file in progress. Nothing is visible under the file's
// name until the rename inside concluir(); destroying an unfinished Gravacao,
// or a concluir() that fails up to the rename, leaves the old file whole and
// removes the temporary. A failure syncing the directory after the rename is
// still reported, with the new content already in place.
class Gravacao {
 public:
  virtual ~Gravacao() = default;
  virtual Status escrever(std::string_view bytes) = 0;
  virtual Status concluir() = 0;
};

class Ambiente {
 public:
  virtual ~Ambiente() = default;

  // Reads a whole regular file. A missing file, a directory, a device or a
  // FIFO fails (nothing here ever blocks waiting for a writer).
  virtual Status ler_arquivo(const std::string& nome, std::string& conteudo) = 0;
  // Checks that a regular file can be opened for reading, without reading it.
  virtual Status testar_leitura(const std::string& nome) = 0;
  // Opens a file for appending, creating it when missing; `criado` tells
  // whether it was created, so that a run that stops early can remove it.
  virtual Status abrir_anexo(const std::string& nome, std::unique_ptr<Anexo>& anexo,
                             bool& criado) = 0;
  virtual Status remover(const std::string& nome) = 0;

  // Opens (creating when missing) and closes a file without writing: an
  // existing file keeps every byte.
  virtual Status garantir_arquivo(const std::string& nome) = 0;
  // Creates a file, or empties an existing one.
  virtual Status criar_vazio(const std::string& nome) = 0;
  // Opens for appending (creating when missing), writes, closes. On a failed
  // write the file is cut back to its old length, so no partial block stays.
  virtual Status anexar(const std::string& nome, std::string_view bytes) = 0;
  // Starts the atomic replacement of a file (see Gravacao).
  virtual Status iniciar_gravacao(const std::string& nome, std::unique_ptr<Gravacao>& gravacao) = 0;

  // The system's console (standard output): exactly the system's texts.
  virtual void console(std::string_view bytes) = 0;
  // The standard error: everything the program adds for people (findings,
  // reasons, the summary). Callers pass whole lines, "crediario: ...\n".
  virtual void diagnostico(std::string_view bytes) = 0;

  // Calendar time in whole seconds.
  virtual std::int64_t agora() = 0;
  // Returns once agora() has moved past the second it had on entry, by
  // sleeping, never by spinning.
  virtual void esperar_proximo_segundo() = 0;
  // The platform's standard pseudo-random generator: seed, then draw.
  virtual void semear(unsigned semente) = 0;
  virtual int sortear() = 0;

  // Pre-flight, for the check mode: each tells whether a later step would
  // work, and creates and changes nothing.
  // Whether abrir_anexo could open `nome` for appending: an existing file
  // must be a regular file that can be opened for writing; a missing one
  // needs only its directory to allow creating it.
  virtual Status verificar_anexo(const std::string& nome) = 0;
  // Whether the save (iniciar_gravacao, then Gravacao::concluir) could
  // replace `nome`: the target, a symbolic link resolved as the save resolves
  // it, is a regular file or absent; its temporary "<target>.tmp" is absent
  // or something the save can remove (a directory there stops it); the
  // directory allows creating and renaming files. A failure's etapa says what
  // stops it: abrir the target, remover the temporary, renomear the directory.
  virtual Status verificar_gravacao(const std::string& nome) = 0;
};

}  // namespace crediario
