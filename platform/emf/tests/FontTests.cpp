// The faces text is drawn with: which face each family the drawings name
// comes out in, with which widths, and what symbol fonts show.
//
// Widths are checked against the published metrics of the PostScript faces
// the Windows families were made to match (Adobe's Core 14 AFM files:
// Helvetica, Times-Roman, Courier, Symbol; and the Palatino and New Century
// Schoolbook AFMs), in thousandths of the em: a face found for Arial must
// lay "Ham " out as Helvetica does, else text runs longer or shorter than
// its author saw it. The faces expected are those scripts/setup.sh installs
// (Liberation, Carlito, Caladea, URW base 35, DejaVu, Symbola).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/emf/Fonts.h"

namespace emf {
namespace {

LogFont Named(std::u16string face, uint8_t pitchAndFamily = 0, int32_t weight = 400, bool italic = false,
              uint8_t charSet = 1) {
  LogFont f;
  f.face = std::move(face);
  f.pitchAndFamily = pitchAndFamily;
  f.weight = weight;
  f.italic = italic ? 1 : 0;
  f.charSet = charSet;
  return f;
}

bool Installed() { return !FindFace(LogFont{})->Info().file.empty(); }

struct FamilyCase {
  std::u16string face;
  uint8_t pitchAndFamily;
  std::string family;  // the family found
  // Advances of 'H', 'a', 'm' and ' ' in thousandths of the em; 0: not checked.
  int widths[4];
};

TEST(Fonts, NamedFamiliesComeOutInTheirMetricCompatibleFaces) {
  if (!Installed()) GTEST_SKIP() << "no fonts installed";
  const FamilyCase cases[] = {
      {u"Arial", 0x22, "Liberation Sans", {722, 556, 833, 278}},
      {u"arial", 0, "Liberation Sans", {722, 556, 833, 278}},  // names are matched as GDI does, any case
      {u"Helvetica", 0x22, "Nimbus Sans", {722, 556, 833, 278}},
      {u"Arial Narrow", 0x22, "Nimbus Sans Narrow", {592, 456, 683, 228}},
      {u"Times New Roman", 0x12, "Liberation Serif", {722, 444, 778, 250}},
      {u"Times", 0x12, "Nimbus Roman", {722, 444, 778, 250}},
      // Courier New asks for a fixed-pitch face: a sans face here was the fault.
      {u"Courier New", 0x31, "Liberation Mono", {600, 600, 600, 600}},
      {u"Courier New", 0, "Liberation Mono", {600, 600, 600, 600}},
      {u"Courier", 0x31, "Nimbus Mono PS", {600, 600, 600, 600}},
      {u"Palatino Linotype", 0x12, "P052", {}},
      {u"Century Schoolbook", 0x12, "C059", {833, 556, 889, 278}},
      {u"Calibri", 0x22, "Carlito", {}},
      {u"Cambria", 0x12, "Caladea", {}},
      // Symbol's codes: 'H' is Eta, 'a' alpha, 'm' mu.
      {u"Symbol", 0x12, "Standard Symbols PS", {722, 631, 576, 250}},
      // No such face here: a generic one by what is known of the face, then
      // by the pitch and family bits, then fontconfig's own class of it.
      {u"Tahoma", 0, "DejaVu Sans", {}},
      {u"Lucida Console", 0, "DejaVu Sans Mono", {}},
      {u"Some Serif Face", 0x12, "DejaVu Serif", {}},
      {u"Some Fixed Face", 0x31, "DejaVu Sans Mono", {}},
      {u"Some Face", 0, "DejaVu Sans", {}},
      {u"", 0x12, "DejaVu Serif", {}},
      {u"Georgia", 0, "DejaVu Serif", {}},
      // fontconfig files Impact among the fantasy faces, whose face here is
      // a dingbat font: a swiss face must show letters.
      {u"Impact", 0x22, "DejaVu Sans", {}},
      {u"Impact", 0, "DejaVu Sans", {}},
  };
  for (const FamilyCase& c : cases) {
    auto face = FindFace(Named(c.face, c.pitchAndFamily));
    SCOPED_TRACE(face->Info().family + " for " + std::string(c.face.begin(), c.face.end()));
    EXPECT_EQ(face->Info().family, c.family);
    const char32_t letters[4] = {U'H', U'a', U'm', U' '};
    for (int i = 0; i < 4; ++i) {
      if (c.widths[i] == 0) continue;
      const uint32_t glyph = face->Glyph(letters[i]);
      ASSERT_NE(glyph, 0u) << static_cast<char>(letters[i]);
      EXPECT_NEAR(face->Advance(glyph) * 1000, c.widths[i], 1.5) << static_cast<char>(letters[i]);
    }
  }
}

TEST(Fonts, StylesOfAFamilyKeepTheFamily) {
  if (!Installed()) GTEST_SKIP() << "no fonts installed";
  for (auto [weight, italic] : {std::pair{700, false}, std::pair{400, true}, std::pair{700, true}}) {
    auto face = FindFace(Named(u"Arial", 0x22, weight, italic));
    EXPECT_EQ(face->Info().family, "Liberation Sans");
    EXPECT_NE(face->Info().file, FindFace(Named(u"Arial", 0x22))->Info().file) << weight << italic;
  }
}

TEST(Fonts, SymbolFontsShowTheirSymbols) {
  if (!Installed()) GTEST_SKIP() << "no fonts installed";
  // The code, the character the published tables give it, and the face
  // that has those characters.
  struct Case {
    std::u16string face;
    char32_t code;
    char32_t character;
  };
  const Case cases[] = {
      {u"Wingdings", U'J', 0x263A},      // smiling face
      {u"Wingdings", U'!', 0x1F589},     // lower left pencil
      {u"Wingdings", 0xFC, 0x2713},      // check mark
      {u"Wingdings 2", U'P', 0x1F5F8},   // light check mark
      {u"Wingdings 3", U'#', 0x2B61},    // upwards triangle-headed arrow
      {u"Webdings", U'a', 0x2714},       // heavy check mark
      {u"WEBDINGS", 0xF061, 0x2714},     // the same code as the face's own Private Use alias
      {u"Wingdings", 0x20AC, 0x1F10B},   // 0x80 after a Windows-1252 conversion: circled zero
  };
  for (const Case& c : cases) {
    auto face = FindFace(Named(c.face, 0, 400, false, 2));  // SYMBOL_CHARSET
    SCOPED_TRACE(face->Info().family + " for code " + std::to_string(static_cast<uint32_t>(c.code)));
    EXPECT_EQ(face->Info().family, "Symbola");
    auto plain = FindFace(Named(u"Symbola"));
    const uint32_t glyph = face->Glyph(c.code);
    EXPECT_NE(glyph, 0u);
    EXPECT_EQ(glyph, plain->Glyph(c.character));
    // Not the Latin letter of the code.
    if (c.code < 0x80) {
      EXPECT_NE(glyph, plain->Glyph(c.code));
    }
  }
  // Symbol's stand-in keeps its glyphs at the codes; its alpha is Symbol's.
  auto symbol = FindFace(Named(u"Symbol", 0, 400, false, 2));
  EXPECT_EQ(symbol->Glyph(U'a'), symbol->Glyph(0xF061));
  EXPECT_NEAR(symbol->Advance(symbol->Glyph(U'a')) * 1000, 631, 1.5);
  EXPECT_EQ(symbol->Glyph(0x03B1), symbol->Glyph(U'a'));  // an alpha written as the character
  EXPECT_EQ(symbol->Glyph(0x2206), symbol->Glyph(U'D'));  // the increment sign beside the Delta
  // Real characters in a symbol font's text are drawn as they are.
  auto wingdings = FindFace(Named(u"Wingdings"));
  EXPECT_EQ(wingdings->Glyph(0x263A), FindFace(Named(u"Symbola"))->Glyph(0x263A));
}

TEST(Fonts, TextFontsReadTheirCharactersAsCharacters) {
  if (!Installed()) GTEST_SKIP() << "no fonts installed";
  auto arial = FindFace(Named(u"Arial"));
  EXPECT_EQ(arial->Symbols(), SymbolSet::kNone);
  EXPECT_NE(arial->Glyph(U'J'), 0u);
  EXPECT_NE(arial->Glyph(U'J'), arial->Glyph(0x263A));
}

// A glyph's outline at any size is its outline at one em, scaled: nothing
// of it depends on the size it lands at (sizes FreeType cannot take, below
// one pixel or beyond 65535, included), and its placement is kept to the
// last bit, since rounding belongs to the device.
TEST(Fonts, GlyphOutlinesAreExactAtAnySize) {
  if (!Installed()) GTEST_SKIP() << "no fonts installed";
  TextRun run;
  run.font.resolved = FindFace(Named(u"Arial", 0x22));
  run.glyphs = {run.font.resolved->Glyph(U'g')};
  ASSERT_NE(run.glyphs[0], 0u);
  const PointD origin{1234.25, -567.125};
  run.origins = {origin};
  run.glyphSpace = Matrix{1, 0, 0, 1, 0, 0};
  const Path unit = GlyphOutlines(run);
  ASSERT_GT(unit.Points().size(), 20u);
  for (double em : {0.01, 0.4, 1.0, 16.0, 3000.0, 70000.0, 1.0e6}) {
    SCOPED_TRACE(em);
    // Sheared and mirrored as well: the em square as any affine map.
    for (const Matrix& shape : {Matrix{em, 0, 0, em, 0, 0}, Matrix{em, 0, 0.3 * em, -0.5 * em, 0, 0}}) {
      run.glyphSpace = shape;
      const Path scaled = GlyphOutlines(run);
      ASSERT_EQ(scaled.Verbs().size(), unit.Verbs().size());
      auto a = unit.Points(), b = scaled.Points();
      double worst = 0;
      for (size_t i = 0; i < a.size(); ++i) {
        const PointD u{a[i].x - origin.x, a[i].y - origin.y};
        const PointD want = Apply(shape, u);
        worst = std::max({worst, std::fabs(b[i].x - origin.x - want.x), std::fabs(b[i].y - origin.y - want.y)});
      }
      EXPECT_LE(worst, 1e-9 * std::max(1.0, em)) << "off by " << worst << " at an em of " << em;
    }
  }
}

}  // namespace
}  // namespace emf
