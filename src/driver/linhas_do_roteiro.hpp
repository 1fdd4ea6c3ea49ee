// The lines of the operation script as its author laid them out: which line
// begins with a mark, where the next such line is, how many field lines a
// block has. The run's reading does not look at lines (its marks may stand
// anywhere); the findings use these to tell where it parted from them.
#pragma once

#include <cstddef>
#include <string_view>

namespace crediario {

// Whether `pos` holds a mark that begins its line (after blanks and tabs
// alone): a day mark, an end-of-day mark, or an operation mark that is not
// the sign of a number ("-5", "-.5", "-inf" are values).
bool marca_de_linha(std::string_view texto, std::size_t pos);

// Where the line after the one holding `pos` begins (the end of the text
// when there is none).
std::size_t apos_linha(std::string_view texto, std::size_t pos);

// The first mark that begins a line, from the line that starts at `desde`;
// the end of the text when there is none.
std::size_t proxima_marca(std::string_view texto, std::size_t desde);

// How many field lines the block whose operation mark is at `marca` has:
// the lines up to the next mark that begins a line, blank lines at its end
// left out.
std::size_t linhas_do_bloco(std::string_view texto, std::size_t marca);

}  // namespace crediario
