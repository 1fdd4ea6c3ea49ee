// The names the storage layer gives and accepts: the journal's two names,
// the suffixes of a save's temporary and of a statement file moved aside,
// and the kinds of names a run makes in its working directory. A journal
// that names anything else is damaged: recovery only ever touches the run's
// own files, by plain names in the working directory.
#pragma once

#include <string>
#include <string_view>

namespace crediario {

// The journal of a run in progress; once the run is committed it is renamed
// to nome_diario_confirmado (that rename is the commit).
inline constexpr const char* nome_diario = "crediario.diario";
inline constexpr const char* nome_diario_confirmado = "crediario.confirmado";

// A save writes "<target>.tmp" beside the file it replaces.
inline constexpr std::string_view sufixo_temporario = ".tmp";
// A statement file emptied by a registration keeps its old bytes under its
// name and this suffix until the commit.
inline constexpr std::string_view sufixo_afastado = ".anterior";

// A name in the working directory itself: not empty, no '/', no NUL, not
// "." or "..".
bool nome_simples(std::string_view nome);
// A statement file's name: a plain name ending in the statement files'
// suffix that is none of the run's own files.
bool nome_de_fatura(std::string_view nome);
// One of the master files that a run saves.
bool nome_de_mestre(std::string_view nome);
// The result log.
bool nome_do_log(std::string_view nome);

std::string temporario_de(std::string_view alvo);
std::string afastado_de(std::string_view fatura);

}  // namespace crediario
