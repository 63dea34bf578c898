#include "platform/emf/cairo/CairoFonts.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>
#include <mutex>
#include <tuple>

#include "platform/win/WideText.h"

namespace emf {
namespace {

constexpr double kMeasureSize = 1024;

std::mutex& Lock() {
  static std::mutex m;
  return m;
}

std::u16string Lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return s;
}

// The languages that select a face for GDI's character sets.
const char* LanguageFor(uint8_t charSet) {
  switch (charSet) {
    case 128: return "ja";     // SHIFTJIS_CHARSET
    case 129: case 130: return "ko";  // HANGUL, JOHAB
    case 134: return "zh-cn";  // GB2312_CHARSET
    case 136: return "zh-tw";  // CHINESEBIG5_CHARSET
    case 161: return "el";
    case 162: return "tr";
    case 177: return "he";
    case 178: return "ar";
    case 204: return "ru";
    case 222: return "th";
    default: return nullptr;
  }
}

// Faces of the Windows world that fontconfig may not know, and the generic
// family that stands in for them.
const char* KnownGeneric(const std::u16string& lowerFace) {
  static const std::pair<std::u16string_view, const char*> kFaces[] = {
      {u"system", "sans-serif"},        {u"ms sans serif", "sans-serif"}, {u"ms shell dlg", "sans-serif"},
      {u"ms shell dlg 2", "sans-serif"}, {u"tahoma", "sans-serif"},       {u"segoe ui", "sans-serif"},
      {u"verdana", "sans-serif"},       {u"microsoft sans serif", "sans-serif"},
      {u"ms serif", "serif"},           {u"roman", "serif"},
      {u"fixedsys", "monospace"},       {u"terminal", "monospace"},       {u"courier", "monospace"},
      {u"lucida console", "monospace"}, {u"consolas", "monospace"},
  };
  for (const auto& [face, generic] : kFaces)
    if (lowerFace == face) return generic;
  return nullptr;
}

// The generic family the LOGFONT's pitch and family bits ask for; none when
// they leave it open.
const char* GenericByBits(uint8_t pitchAndFamily) {
  switch (pitchAndFamily & 0xF0) {
    case 0x10: return "serif";       // FF_ROMAN
    case 0x20: return "sans-serif";  // FF_SWISS
    case 0x30: return "monospace";   // FF_MODERN
    case 0x40: return "cursive";     // FF_SCRIPT
    case 0x50: return "sans-serif";  // FF_DECORATIVE: fontconfig's "fantasy" may be a dingbat face
    default: break;
  }
  if ((pitchAndFamily & 0x03) == 1) return "monospace";  // FIXED_PITCH
  return nullptr;
}

const FcChar8* Chars(const char* s) { return reinterpret_cast<const FcChar8*>(s); }

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// A request as fontconfig completes it (aliases, defaults): family (none for
// the default), style, language, and characters the face must have.
Pattern Request(const std::string& family, int32_t weight, bool italic, const char* lang, const FcCharSet* chars) {
  Pattern pattern(FcPatternCreate());
  if (!pattern) return nullptr;
  if (!family.empty()) FcPatternAddString(pattern.get(), FC_FAMILY, Chars(family.c_str()));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  if (lang) FcPatternAddString(pattern.get(), FC_LANG, Chars(lang));
  if (chars) FcPatternAddCharSet(pattern.get(), FC_CHARSET, chars);
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  return pattern;
}

Pattern Match(const Pattern& request) {
  if (!request) return nullptr;
  FcResult result;
  return Pattern(FcFontMatch(nullptr, request.get(), &result));
}

std::string Lower(const char* s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// The family each generic family's list of faces begins with.
const std::vector<std::string>& GenericHeads() {
  static const std::vector<std::string> heads = [] {
    std::vector<std::string> out;
    for (const char* generic : {"sans-serif", "serif", "monospace", "cursive", "fantasy"}) {
      const Pattern request = Request(generic, 400, false, nullptr, nullptr);
      FcChar8* first = nullptr;
      if (request && FcPatternGetString(request.get(), FC_FAMILY, 0, &first) == FcResultMatch)
        out.push_back(Lower(reinterpret_cast<const char*>(first)));
    }
    return out;
  }();
  return heads;
}

// The families a completed request holds for the named one: the name
// itself, the aliases fontconfig's configuration binds to it as the same
// (its metric-compatible families) and the similar designs it puts before
// them, up to where the list of a generic family begins. What follows are
// fallbacks that know nothing of the face.
std::vector<std::string> NamedFamilies(const Pattern& request) {
  std::vector<std::string> names;
  const std::vector<std::string>& heads = GenericHeads();
  FcValue value;
  FcValueBinding binding;
  bool generic = false;
  for (int i = 0; FcPatternGetWithBinding(request.get(), FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
    if (value.type != FcTypeString) continue;
    std::string name = Lower(reinterpret_cast<const char*>(value.u.s));
    generic = generic || (i > 0 && std::find(heads.begin(), heads.end(), name) != heads.end());
    if (!generic || binding != FcValueBindingWeak) names.push_back(std::move(name));
  }
  return names;
}

bool HasFamily(const Pattern& match, const std::vector<std::string>& names) {
  FcChar8* family = nullptr;
  for (int i = 0; FcPatternGetString(match.get(), FC_FAMILY, i, &family) == FcResultMatch; ++i)
    if (std::find(names.begin(), names.end(), Lower(reinterpret_cast<const char*>(family))) != names.end())
      return true;
  return false;
}

// A face for Latin text: dingbat and symbol faces may keep glyphs at the
// codes of Latin-1 letters, but not at the en dash of every Latin text face.
bool HasLatin(const Pattern& match) {
  FcCharSet* chars = nullptr;
  if (FcPatternGetCharSet(match.get(), FC_CHARSET, 0, &chars) != FcResultMatch) return false;
  for (FcChar32 c : {FcChar32{0x41}, FcChar32{0x61}, FcChar32{0xE9}, FcChar32{0x2013}})
    if (!FcCharSetHasChar(chars, c)) return false;
  return true;
}

// The characters of a symbol font's glyphs.
FcCharSet* SymbolChars(SymbolSet set) {
  FcCharSet* chars = FcCharSetCreate();
  if (!chars) return nullptr;
  for (int code = 0x21; code <= 0xFF; ++code)
    if (char32_t u = SymbolToUnicode(set, static_cast<uint8_t>(code))) FcCharSetAddChar(chars, u);
  return chars;
}

// How a face was chosen for a font.
enum class Chosen { kNamed, kSymbolChars, kGeneric };

// The face for a LOGFONT, as fontconfig completed it.
Pattern ChooseFace(const LogFont& font, int32_t weight, SymbolSet symbols, Chosen* how) {
  const std::string family = win::Utf16ToUtf8(font.face);
  const std::u16string lowerFace = Lower(font.face);
  const bool italic = font.italic != 0;
  const char* lang = LanguageFor(font.charSet);
  const Pattern named = Request(family, weight, italic, lang, nullptr);
  Pattern match = Match(named);
  *how = Chosen::kNamed;
  if (!family.empty() && match && HasFamily(match, NamedFamilies(named))) return match;
  if (symbols != SymbolSet::kNone) {
    // Not installed: the face with most of its glyphs' characters (the
    // characters come before the family in fontconfig's ranking).
    FcCharSet* chars = SymbolChars(symbols);
    Pattern byChars = Match(Request(family, weight, italic, nullptr, chars));
    if (chars) FcCharSetDestroy(chars);
    if (byChars) {
      *how = Chosen::kSymbolChars;
      return byChars;
    }
  }
  *how = Chosen::kGeneric;
  const char* generic = KnownGeneric(lowerFace);
  if (!generic) generic = GenericByBits(font.pitchAndFamily);
  // With nothing known of the face, fontconfig's own choice stands where it
  // is a text face (its classes of named faces put some among dingbats).
  if (!generic && match && HasLatin(match)) return match;
  return Match(Request(generic ? generic : "sans-serif", weight, italic, lang, nullptr));
}

using Key = std::tuple<std::u16string, int32_t, bool, uint8_t, uint8_t>;

std::map<Key, std::shared_ptr<const FontFace>>& Cache() {
  static std::map<Key, std::shared_ptr<const FontFace>> cache;
  return cache;
}

}  // namespace

CairoFontFace::~CairoFontFace() {
  if (m_units) cairo_scaled_font_destroy(m_units);
  if (m_measure) cairo_scaled_font_destroy(m_measure);
  if (m_face) cairo_font_face_destroy(m_face);
}

uint32_t CairoFontFace::CharGlyph(char32_t c) const {
  if (!m_measure) return 0;
  FT_Face face = cairo_ft_scaled_font_lock_face(m_measure);
  if (!face) return 0;
  const uint32_t g = FT_Get_Char_Index(face, c);
  cairo_ft_scaled_font_unlock_face(m_measure);
  return g;
}

uint32_t CairoFontFace::Glyph(char32_t c) const {
  const int32_t code = m_symbolSet != SymbolSet::kNone ? SymbolCode(c) : -1;
  if (code < 0) {
    uint32_t g = CharGlyph(c);
    // Symbol-encoded faces keep their glyphs at U+F020..U+F0FF.
    if (g == 0 && m_symbol && c < 0x100) g = CharGlyph(0xF000 | c);
    // A face that keeps a symbol font's glyphs at its codes has a real
    // character (an alpha written as U+03B1) at the code it has there.
    for (int byte = 0x20; g == 0 && m_byCode && byte <= 0xFF; ++byte)
      for (bool alternative : {false, true})
        if (SymbolToUnicode(m_symbolSet, static_cast<uint8_t>(byte), alternative) == c)
          g = CharGlyph(static_cast<char32_t>(byte));
    return g;
  }
  if (m_symbol) {
    const uint32_t g = CharGlyph(0xF000 | static_cast<char32_t>(code));
    return g != 0 ? g : CharGlyph(static_cast<char32_t>(code));
  }
  if (m_byCode) return CharGlyph(static_cast<char32_t>(code));
  const auto byte = static_cast<uint8_t>(code);
  for (bool alternative : {false, true})
    if (const char32_t u = SymbolToUnicode(m_symbolSet, byte, alternative))
      if (const uint32_t g = CharGlyph(u)) return g;
  return 0;
}

double CairoFontFace::Advance(uint32_t glyph) const {
  if (!m_measure) return 0;
  cairo_glyph_t g{glyph, 0, 0};
  cairo_text_extents_t e;
  cairo_scaled_font_glyph_extents(m_measure, &g, 1, &e);
  return e.x_advance / kMeasureSize;
}

std::shared_ptr<const FontFace> FindCairoFace(const LogFont& font) {
  std::lock_guard<std::mutex> lock(Lock());
  int32_t weight = font.weight <= 0 ? 400 : std::min(font.weight, 1000);
  std::u16string lowerFace = Lower(font.face);
  Key key{lowerFace, weight, font.italic != 0, font.charSet, font.pitchAndFamily};
  auto it = Cache().find(key);
  if (it != Cache().end()) return it->second;

  std::shared_ptr<CairoFontFace> face(new CairoFontFace());
  face->m_info.face = font.face;
  face->m_info.weight = weight;
  face->m_info.italic = font.italic != 0;
  face->m_info.underline = font.underline != 0;
  face->m_info.strikeOut = font.strikeOut != 0;
  face->m_info.charSet = font.charSet;

  // Fonts found once stay found: without rescans the configuration never
  // changes under cairo's faces (which would make it resolve them anew).
  static bool initialised = FcInit() && FcConfigSetRescanInterval(nullptr, 0);
  face->m_symbolSet = SymbolSetOf(font.face);
  Chosen how = Chosen::kGeneric;
  if (Pattern match = initialised ? ChooseFace(font, weight, face->m_symbolSet, &how) : nullptr) {
    FcChar8* file = nullptr;
    FcChar8* matchedFamily = nullptr;
    int index = 0;
    if (FcPatternGetString(match.get(), FC_FILE, 0, &file) == FcResultMatch) face->m_info.file = reinterpret_cast<const char*>(file);
    if (FcPatternGetString(match.get(), FC_FAMILY, 0, &matchedFamily) == FcResultMatch)
      face->m_info.family = reinterpret_cast<const char*>(matchedFamily);
    if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &index) == FcResultMatch) face->m_info.faceIndex = index;
    // Text is laid out from unhinted outlines, as on a scalable device.
    FcPatternDel(match.get(), FC_HINTING);
    FcPatternAddBool(match.get(), FC_HINTING, FcFalse);
    face->m_face = cairo_ft_font_face_create_for_pattern(match.get());
  }

  if (face->m_face && cairo_font_face_status(face->m_face) == CAIRO_STATUS_SUCCESS) {
    cairo_matrix_t size, identity;
    cairo_matrix_init_scale(&size, kMeasureSize, kMeasureSize);
    cairo_matrix_init_identity(&identity);
    face->m_measure = cairo_scaled_font_create(face->m_face, &size, &identity, TextFontOptions());
    if (cairo_scaled_font_status(face->m_measure) != CAIRO_STATUS_SUCCESS) {
      cairo_scaled_font_destroy(face->m_measure);
      face->m_measure = nullptr;
    }
  }
  if (face->m_measure) {
    if (FT_Face ft = cairo_ft_scaled_font_lock_face(face->m_measure)) {
      double em = ft->units_per_EM > 0 ? ft->units_per_EM : 2048;
      face->m_unitsPerEm = em;
      auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
      if (os2 && os2->version != 0xFFFF && (os2->usWinAscent + os2->usWinDescent) > 0) {
        face->m_ascent = os2->usWinAscent / em;
        face->m_descent = os2->usWinDescent / em;
        if (os2->xAvgCharWidth > 0) face->m_averageWidth = os2->xAvgCharWidth / em;
        if (os2->yStrikeoutPosition > 0) face->m_strikeOutPosition = os2->yStrikeoutPosition / em;
      } else if (ft->ascender - ft->descender > 0) {
        face->m_ascent = ft->ascender / em;
        face->m_descent = -ft->descender / em;
      }
      if (ft->underline_thickness > 0) {
        face->m_underlinePosition = -ft->underline_position / em;
        face->m_underlineThickness = ft->underline_thickness / em;
      }
      for (int i = 0; i < ft->num_charmaps; ++i)
        if (ft->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL) face->m_symbol = true;
      if (face->m_symbolSet != SymbolSet::kNone && !face->m_symbol && how == Chosen::kNamed) {
        // A face metric-compatible with a symbol font may keep its glyphs
        // at the codes rather than at their characters.
        int codes = 0, characters = 0;
        for (int code = 0x21; code <= 0xFF; ++code) {
          const char32_t u = SymbolToUnicode(face->m_symbolSet, static_cast<uint8_t>(code));
          if (u == 0) continue;
          ++codes;
          if (FT_Get_Char_Index(ft, u) != 0) ++characters;
        }
        face->m_byCode = 2 * characters < codes;
      }
      cairo_ft_scaled_font_unlock_face(face->m_measure);
    }
  }
  if (face->m_unitsPerEm > 0) {
    cairo_matrix_t size, identity;
    cairo_matrix_init_scale(&size, face->m_unitsPerEm, face->m_unitsPerEm);
    cairo_matrix_init_identity(&identity);
    face->m_units = cairo_scaled_font_create(face->m_face, &size, &identity, TextFontOptions());
    if (cairo_scaled_font_status(face->m_units) != CAIRO_STATUS_SUCCESS) {
      cairo_scaled_font_destroy(face->m_units);
      face->m_units = nullptr;
    }
  }
  Cache().emplace(key, face);
  return face;
}

const cairo_font_options_t* TextFontOptions() {
  static cairo_font_options_t* const options = [] {
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    return o;
  }();
  return options;
}

std::shared_ptr<const Path> CairoFontFace::Outline(uint32_t glyph) const {
  std::lock_guard<std::mutex> lock(m_outlineLock);
  auto it = m_outlines.find(glyph);
  if (it != m_outlines.end()) return it->second;
  auto outline = std::make_shared<Path>();
  if (m_units) {
    // A recording surface has no extents, so nothing of the glyph is culled.
    cairo_surface_t* surface = cairo_recording_surface_create(CAIRO_CONTENT_ALPHA, nullptr);
    cairo_t* cr = cairo_create(surface);
    cairo_set_scaled_font(cr, m_units);
    cairo_glyph_t g{glyph, 0, 0};
    cairo_glyph_path(cr, &g, 1);
    cairo_path_t* path = cairo_copy_path(cr);
    const double unit = 1 / m_unitsPerEm;
    auto at = [unit](const cairo_path_data_t& d) { return PointD{d.point.x * unit, d.point.y * unit}; };
    if (path->status == CAIRO_STATUS_SUCCESS) {
      for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t* d = &path->data[i];
        switch (d->header.type) {
          case CAIRO_PATH_MOVE_TO: outline->MoveTo(at(d[1])); break;
          case CAIRO_PATH_LINE_TO: outline->LineTo(at(d[1])); break;
          case CAIRO_PATH_CURVE_TO: outline->CubicTo(at(d[1]), at(d[2]), at(d[3])); break;
          case CAIRO_PATH_CLOSE_PATH: outline->Close(); break;
        }
      }
    }
    cairo_path_destroy(path);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  m_outlines.emplace(glyph, outline);
  return outline;
}

}  // namespace emf
