// Output file selection: how the output-file callback (slot 19) turns the
// host's document record into the file the page goes to. The names are
// wide text as the host gives them; only '\' separates folders.
#pragma once

#include <string>
#include <string_view>

// True when the output name asks the user for the file: "FILE:", compared
// whole and without regard to case.
bool IsFileRequest(std::u16string_view outputName);

// The output path for a name the host gave: the name, with ".eps" appended
// unless its last four characters (the whole name when shorter) are ".eps"
// in any case.
std::u16string OutputPathForName(std::u16string_view outputName);

// The file name the save dialog proposes for a document: its last path
// component without the last "." and what follows, or "Drawing1" when that
// leaves nothing; then ".eps".
std::u16string DefaultPlotFileName(std::u16string_view documentName);

// The save dialog's filter: three types, each shown by its own pattern.
inline constexpr std::u16string_view kPlotFileFilter = u"*.eps|*.eps|*.ps|*.ps|*.*|*.*||";
inline constexpr std::u16string_view kPlotFileExtension = u"*.eps";
