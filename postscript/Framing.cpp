// PostScript output: output context, coordinate transform and document framing.
//
// In:  the host's device callbacks, with coordinates in device dots (origin
//      top-left of the printable area, y down) and the driver's settings record.
// Out: one Encapsulated PostScript page, as 8-bit text with CR LF line ends,
//      sent to the host's stream one piece per write. The driver keeps no
//      output buffer; the host's stream buffers.
// Never: format a number through the C locale (every number goes through
//      postscript/Format.h); write when there is no stream (the text is
//      dropped, the callback still answers); let user text (the title) end a
//      comment line early.
//
// Page start writes the header comments, the procedure-set prolog in one of
// two operator styles (fixed per context at creation), the background and the
// translation by the margins; page end finishes an open stroke and writes the
// trailer. The capability callback tells the host the page in dots.
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "driver/Boundary.h"
#include "driver/DriverSettings.h"
#include "driver/EPSDriver.h"
#include "postscript/Callbacks.h"
#include "postscript/Format.h"
#include "postscript/Framing.h"
#include "postscript/OutputContext.h"

void WritePiece(OutputContext& context, const ps::Piece& piece) { WriteText(context, piece.View()); }

void EndPendingStroke(OutputContext* context) {
  if (context == nullptr || !context->strokePending) return;
  WriteText(*context, context->compactOperators ? "X\r\n" : "stroke\r\n");
  context->strokePending = false;
  context->currentX = kNoPoint;
  context->currentY = kNoPoint;
}

namespace {

// The capability arithmetic is that of 32-bit signed integers. Products and
// differences are formed in 64 bits and wrapped to 32, so that settings with
// absurd values give the wrapped answers rather than undefined behaviour.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
int32_t Mul(int32_t a, int32_t b) { return Wrap(static_cast<int64_t>(a) * b); }
int32_t Sub(int32_t a, int32_t b) { return Wrap(static_cast<int64_t>(a) - b); }

// The title comment: outputPath as 8-bit text. Characters that end or break
// a line (CR, LF, form feed and every other control character) would end the
// comment and let the rest of the name run as PostScript, so they become '?'.
// Characters beyond ASCII are written as their UTF-8 bytes; a lone surrogate
// becomes '?' as well.
void AppendTitleText(ps::Piece& piece, std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      piece.Char('?');
      continue;
    }
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
      piece.Char('?');
    } else if (c < 0x80) {
      piece.Char(static_cast<char>(c));
    } else if (c < 0x800) {
      piece.Char(static_cast<char>(0xC0 | (c >> 6))).Char(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      piece.Char(static_cast<char>(0xE0 | (c >> 12)))
          .Char(static_cast<char>(0x80 | ((c >> 6) & 0x3F)))
          .Char(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      piece.Char(static_cast<char>(0xF0 | (c >> 18)))
          .Char(static_cast<char>(0x80 | ((c >> 12) & 0x3F)))
          .Char(static_cast<char>(0x80 | ((c >> 6) & 0x3F)))
          .Char(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}

// The procedure set, as written before the page body. Each entry is one line
// and one write.
constexpr std::string_view kPrologStart[] = {
    "%%EndComments\r\n",
    "/rezeridov save def\t% prevent residual side effects\r\n",
    "%%BeginProcSet:Adobe_Illustrator_1.2d1 0 0\r\n",
    "/Adobe_Illustrator_1.2d1 dup 100 dict def load begin\r\n",
    "% definition operators\r\n",
};

// The abbreviations the compact style uses; plain style leaves them out.
constexpr std::string_view kPrologProcedures[] = {
    "/bdef {bind def} bind def\r\n",
    "/ldef {load def} bdef\r\n",
    "/xdef {exch def} bdef\r\n",
    "% graphic state operators\r\n",
    "/_K { 3 index add neg dup 0 lt {pop 0} if 3 1 roll } bdef\r\n",
    "/_k /setcmybcolor where {\r\n",
    "    /setcmybcolor get\r\n",
    "} {\r\n",
    "   { 1 sub 4 1 roll _K _K _K setrgbcolor pop } bind\r\n",
    "} ifelse def\r\n",
    "/g {/_b xdef /p {_b setgray} def} bdef\r\n",
    "/G {/_B xdef /P {_B setgray} def} bdef\r\n",
    "/k {/_b xdef /_y xdef /_m xdef /_c xdef /p {_c _m _y _b _k} def} bdef\r\n",
    "/K {/_B xdef /_Y xdef /_M xdef /_C xdef /P {_C _M _Y _B _k} def} bdef\r\n",
    "/d /setdash ldef\r\n",
    "/_i currentflat def\r\n",
    "/i {dup 0 eq {pop _i} if setflat} bdef\r\n",
    "/j /setlinejoin ldef\r\n",
    "/J /setlinecap ldef\r\n",
    "/M /setmiterlimit ldef\r\n",
    "/w /setlinewidth ldef\r\n",
    "% path construction operators\r\n",
    "/_R {.25 sub round .25 add} bdef\r\n",
    "/_r {transform _R exch _R exch itransform} bdef\r\n",
    "/c {_r curveto} bdef\r\n",
    "/C /c ldef\r\n",
    "/v {currentpoint 6 2 roll _r curveto} bdef\r\n",
    "/V /v ldef\r\n",
    "/y {_r 2 copy curveto} bdef\r\n",
    "/Y /y ldef\r\n",
    "/l {_r lineto} bdef\r\n",
    "/L /l ldef\r\n",
    "/m {_r moveto} bdef\r\n",
    "% path painting operators\r\n",
    "/n /newpath ldef\r\n",
    "/N /n ldef\r\n",
    "/F {p fill} bdef\r\n",
    "/f {closepath F} bdef\r\n",
    "/S {P stroke} bdef\r\n",
    "/s {closepath S} bdef\r\n",
    "/B {gsave F grestore S} bdef\r\n",
    "/b {closepath B} bdef\r\n",
    "/x /lineto ldef\r\n",
    "/X /stroke ldef\r\n",
    "/T /fill ldef\r\n",
    "/t {closepath T} bdef\r\n",
    "/Q /eofill ldef\r\n",
    "/q {closepath Q} bdef\r\n",
    "/E /setrgbcolor ldef\r\n",
    "/e {clippath T} bdef\r\n",
    "/A /translate ldef\r\n",
    "/a /closepath ldef\r\n",
    "/H /clip ldef\r\n",
    "/h {closepath H} bdef\r\n",
    "/O /grestore ldef\r\n",
    "/o /gsave ldef\r\n",
    "/rgbimage {\r\n",
    " dup 3 mul string /b exch def\r\n",
    " exch 8 [ 1 0 0 1 0 0 ]\r\n",
    " { currentfile b readhexstring pop } bind false 3 colorimage\r\n",
    "} bind def\r\n",
    "/transmono {\r\n",
    " dup 7 add 8 div cvi string /b exch def\r\n",
    " exch true [ 1 0 0 1 0 0 ]\r\n",
    " { currentfile b readhexstring pop } imagemask\r\n",
    "} bind def\r\n",
};
static_assert(std::size(kPrologProcedures) == 66);

constexpr std::string_view kPrologEnd[] = {
    "end\r\n",
    "%%EndProcSet\r\n",
    "%%EndProlog\r\n",
    "Adobe_Illustrator_1.2d1 begin\r\n",
    "%%Page: 1 1\r\n",
    "\r\n",
};
static_assert(std::size(kPrologStart) + std::size(kPrologProcedures) + std::size(kPrologEnd) == 77);

constexpr std::string_view kTrailer[] = {
    "showpage\r\n", "%%Trailer\r\n", "end\r\n", "rezeridov restore\r\n", "%%EOF\r\n",
};

}  // namespace

namespace ps {

int32_t WriteProlog(OutputContext* context, const DriverSettings& s) {
  if (context == nullptr || context->stream == nullptr) return 0;

  WriteText(*context, "%!PS-Adobe-2.0 EPSF-1.2\r\n");
  {
    // The box is the whole paper, margins included, cut (not rounded) to
    // whole points.
    ps::Piece piece;
    piece.Text("%%BoundingBox: 0 0 ")
        .Int(static_cast<int32_t>(s.paperWidth * 72.0 / 254.0))
        .Char(' ')
        .Int(static_cast<int32_t>(s.paperHeight * 72.0 / 254.0))
        .Text("\r\n");
    WritePiece(*context, piece);
  }
  WriteText(*context, "%%Creator: Quorrel\r\n");
  WriteText(*context, "%%For: OpenWindows Version 2\r\n");
  {
    ps::Piece piece;
    piece.Text("%%Title: ");
    AppendTitleText(piece, context->outputPath);
    piece.Text("\r\n\r\n");
    WritePiece(*context, piece);
  }

  const bool compact = context->compactOperators != 0;
  for (std::string_view line : kPrologStart) WriteText(*context, line);
  if (compact) {
    for (std::string_view line : kPrologProcedures) WriteText(*context, line);
  }
  for (std::string_view line : kPrologEnd) WriteText(*context, line);

  uint32_t background = s.backgroundColor == 0 ? 0x00FFFFFFu : s.backgroundColor;
  if (background != 0xFFFFFFFFu) {
    ps::Piece piece;
    piece.Fixed2(GetRValue(background) / 255.0)
        .Char(' ')
        .Fixed2(GetGValue(background) / 255.0)
        .Char(' ')
        .Fixed2(GetBValue(background) / 255.0)
        .Text(compact ? " E e 0 0 0 E\r\n" : " setrgbcolor clippath fill 0 0 0 setrgbcolor\r\n");
    WritePiece(*context, piece);
  }
  {
    // The top margin, not the bottom one: device y runs down from the top of
    // the printable area, and DeviceToPoints measures from pageHeightDots.
    ps::Piece piece;
    piece.Fixed2(s.marginLeft * 72.0 / 254.0)
        .Char(' ')
        .Fixed2(s.marginTop * 72.0 / 254.0)
        .Text(compact ? " A\r\n" : " translate\r\n");
    WritePiece(*context, piece);
  }

  context->pageHeightDots =
      static_cast<double>(Mul(Sub(Sub(s.paperHeight, s.marginBottom), s.marginTop), SettingsDpi(s))) / 254.0;
  return 1;
}

int32_t WriteTrailer(OutputContext* context) {
  if (context == nullptr || context->stream == nullptr) return 0;
  EndPendingStroke(context);
  for (std::string_view line : kTrailer) WriteText(*context, line);
  return 1;
}

}  // namespace ps

int32_t EpsCreateContext(HostDevice* device) {
  return Guarded<int32_t>(0, [&] {
    if (device == nullptr) return 0;
    auto* context = new (std::nothrow) OutputContext();
    if (context == nullptr) return 0;
    const CEPSDriver* driver = PartsOf(device).driver;
    context->compactOperators = (driver != nullptr && driver->m_epsVersion == 1) ? 0 : 1;
    // A second attach without a detach would otherwise lose the first
    // context; nothing but this record refers to it.
    delete device->context;
    device->context = context;
    return 1;
  });
}

int32_t EpsDestroyContext(HostDevice* device) {
  return Guarded<int32_t>(0, [&] {
    if (device == nullptr) return 0;
    delete device->context;
    device->context = nullptr;
    return 1;
  });
}

int32_t EpsNothing(HostDevice*) { return 1; }
int32_t EpsReturnOne(HostDevice*) { return 1; }

int32_t EpsStartPage(HostDevice* const* page) {
  return Guarded<int32_t>(0, [&] {
    HostDevice* device = page != nullptr ? *page : nullptr;
    if (device == nullptr) return 0;
    if (device->outputFlag == 0) return 1;
    CEPSDriver* driver = PartsOf(device).driver;
    return driver != nullptr ? driver->WriteProlog() : 0;
  });
}

int32_t EpsEndPage(HostDevice* const* page) {
  return Guarded<int32_t>(0, [&] {
    HostDevice* device = page != nullptr ? *page : nullptr;
    if (device == nullptr) return 0;
    if (device->outputFlag == 0) return 1;
    CEPSDriver* driver = PartsOf(device).driver;
    if (driver == nullptr) return 0;
    int32_t result = driver->WriteTrailer();
    if (device->context != nullptr && device->context->stream != nullptr) {
      return device->context->stream->EndPage();
    }
    return result;
  });
}

int32_t EpsEndOutput(HostDevice* device) {
  return Guarded<int32_t>(1, [&] {
    CEPSDriver* driver = PartsOf(device).driver;
    if (driver != nullptr) EpsEndPage(&driver->m_device);
    return 1;
  });
}

int32_t EpsDeviceCaps(HostDevice* device, int32_t index) {
  return Guarded<int32_t>(0, [&]() -> int32_t {
    CEPSDriver* driver = PartsOf(device).driver;
    if (driver == nullptr) return 0;
    driver->ApplyPaper(&driver->m_devMode);
    const DriverSettings& s = driver->m_devMode;
    const bool listed = s.devMode.dmPaperSize != 0;
    const int32_t wp = listed ? s.paperWidth : s.devMode.dmPaperWidth;
    const int32_t hp = listed ? s.paperHeight : s.devMode.dmPaperLength;
    const int32_t dpi = driver->Dpi();
    const int32_t printableWidth = Sub(Sub(wp, s.marginRight), s.marginLeft);
    const int32_t printableHeight = Sub(Sub(hp, s.marginBottom), s.marginTop);
    switch (index) {
      case DRIVERVERSION: return 1;
      case TECHNOLOGY: return 511;
      case HORZSIZE: return printableWidth / 10;
      case VERTSIZE: return printableHeight / 10;
      case HORZRES: return Mul(dpi, printableWidth) / 254;
      case VERTRES: return Mul(dpi, printableHeight) / 254;
      case BITSPIXEL: return 32;
      case PLANES: return 3;
      case NUMBRUSHES:
      case NUMPENS:
      case NUMFONTS:
      case NUMCOLORS: return 255;
      case CLIPCAPS: return 1;
      case LOGPIXELSX: return dpi;
      case LOGPIXELSY: return s.devMode.dmYResolution > 0 ? s.devMode.dmYResolution : dpi;
      case PHYSICALWIDTH: return Mul(dpi, wp) / 254;
      case PHYSICALHEIGHT: return Mul(dpi, hp) / 254;
      case PHYSICALOFFSETX: return Mul(dpi, s.marginLeft) / 254;
      case PHYSICALOFFSETY: return Mul(dpi, s.marginTop) / 254;
      case 175: return 1;
      default: return 0;
    }
  });
}

int32_t EpsSetOwnerWindow(HostDevice* device, HWND window) {
  return Guarded<int32_t>(0, [&] {
    if (device == nullptr || device->context == nullptr) return 0;
    device->context->ownerWindow = window;
    return 1;
  });
}
