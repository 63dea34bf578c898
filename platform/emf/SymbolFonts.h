// The symbol fonts of the Windows world (Symbol, Wingdings, Wingdings 2 and
// 3, Webdings) address their glyphs by 8-bit codes, not by characters:
// text in them says 'a' where it shows an alpha, '!' where it shows a
// pencil. Drawn with another face, the codes are first turned into the
// characters those glyphs are in Unicode.
#pragma once

#include <cstdint>
#include <string_view>

namespace emf {

enum class SymbolSet : uint8_t { kNone, kSymbol, kWingdings, kWingdings2, kWingdings3, kWebdings };

// The symbol set of a face name (case-insensitive), kNone for other faces.
SymbolSet SymbolSetOf(std::u16string_view face);

// The code (0x20..0xFF) a text unit stands for in a symbol font: the unit
// itself, a Private Use Area alias U+F020..U+F0FF (as symbol-encoded fonts
// carry their glyphs and word processors write them), or a Windows-1252
// character of 0x80..0x9F that an 8-bit string was converted to. -1 when
// the unit is none of these (a real character, drawn as it is).
int32_t SymbolCode(char32_t unit);

// The Unicode character of a code, 0 where the set has none. alternative
// asks for the second character of the codes that have one (a standard
// character for Symbol's glyphs in the Corporate Use Subarea, the sign
// beside a Greek letter), 0 for the others.
char32_t SymbolToUnicode(SymbolSet set, uint8_t code, bool alternative = false);

}  // namespace emf
