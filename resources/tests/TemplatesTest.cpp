// The dialog templates: the controls, order, styles and texts the dialogs
// rely on, the same structure in all four languages, a layout without
// overlaps inside each dialog, and the up-down buddies as the framework
// makes them.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Scripted.h"
#include "resources/Resources.h"

namespace {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::DialogTemplate;

constexpr win::Language kLanguages[] = {win::Language::English, win::Language::ChineseTraditional,
                                        win::Language::ChineseSimplified, win::Language::Japanese};

const DialogTemplate& Template(uint32_t id, win::Language language) {
  const auto* found = static_cast<const DialogTemplate*>(FindModuleDialog(language, id));
  if (found == nullptr) throw std::runtime_error("no template " + std::to_string(id));
  return *found;
}

std::vector<int> Ids(const DialogTemplate& t) {
  std::vector<int> ids;
  for (const ControlTemplate& c : t.controls) ids.push_back(c.id);
  return ids;
}

const ControlTemplate& Control(const DialogTemplate& t, int id) {
  for (const ControlTemplate& c : t.controls)
    if (c.id == id) return c;
  throw std::runtime_error("no control " + std::to_string(id));
}

TEST(Templates, EveryLanguageHasTheSameControlsInTheSameOrderAndPlace) {
  for (const uint32_t id : {101u, 102u, 4012u}) {
    const DialogTemplate& english = Template(id, win::Language::English);
    for (const win::Language language : kLanguages) {
      SCOPED_TRACE(std::to_string(id) + " language " + std::to_string(static_cast<int>(language)));
      const DialogTemplate& t = Template(id, language);
      EXPECT_EQ(t.id, id);
      EXPECT_EQ(t.language, language);
      EXPECT_EQ(t.style, DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU);
      EXPECT_EQ(std::u16string(t.fontName), u"MS Shell Dlg");
      EXPECT_EQ(t.fontPointSize, 8);
      EXPECT_EQ(t.rect.cx, english.rect.cx);
      EXPECT_EQ(t.rect.cy, english.rect.cy);
      EXPECT_NE(std::u16string(t.caption), u"");
      ASSERT_EQ(t.controls.size(), english.controls.size());
      for (size_t i = 0; i < t.controls.size(); ++i) {
        const ControlTemplate& a = english.controls[i];
        const ControlTemplate& b = t.controls[i];
        EXPECT_EQ(b.id, a.id) << i;
        EXPECT_EQ(b.kind, a.kind) << i;
        EXPECT_EQ(b.style, a.style) << i;
        EXPECT_EQ(b.rect.x, a.rect.x) << i;
        EXPECT_EQ(b.rect.y, a.rect.y) << i;
        EXPECT_EQ(b.rect.cx, a.rect.cx) << i;
        EXPECT_EQ(b.rect.cy, a.rect.cy) << i;
        ASSERT_NE(b.caption, nullptr);
        // Texts are translated, never left out; an empty English static
        // carries a unit in the other languages.
        const std::u16string text(b.caption);
        const bool hasText = a.kind != ControlKind::Edit && a.kind != ControlKind::ComboBox &&
                             a.kind != ControlKind::UpDown;
        EXPECT_EQ(!text.empty(), hasText && (language != win::Language::English || !std::u16string(a.caption).empty()))
            << i;
      }
    }
  }
  EXPECT_EQ(FindModuleDialog(win::Language::English, 100), nullptr);
  EXPECT_EQ(FindModuleDialog(static_cast<win::Language>(win::kLanguageCount), 101), nullptr);
}

TEST(Templates, PropertiesDialog) {
  const DialogTemplate& t = Template(101, win::Language::English);
  EXPECT_EQ(t.rect.cx, 278);
  EXPECT_EQ(t.rect.cy, 233);
  const int S = IDC_STATIC;
  EXPECT_EQ(Ids(t), (std::vector<int>{1,    2,    S,    1005, 1009, S,    1006, 1013, S,    1007, 1014, S,
                                      1008, 1015, S,    S,    S,    3003, S,    3004, S,    3002, S,    S,
                                      S,    S,    1061, 1062, 1063, 3005, 3006, S,    3007, 3008, 3010, 3011, S}));
  const std::vector<std::u16string> statics = {
      u"Top:",   u"Bottom:",
      u"Left:",  u"Right:",
      u"Margin(0.1mm)",  u"Resolution(DPI)",
      u"Ma&ximum raster resolution:", u"Customized raster resolu&tion:",
      u"Sh&ow background color in view:", u"Paper",
      u"Paper size:", u"&Width:",
      u"&Height:", u"Units",
      u"",
  };
  std::vector<std::u16string> captions;
  for (const ControlTemplate& c : t.controls)
    if (c.id == S) captions.emplace_back(c.caption);
  EXPECT_EQ(captions, statics);
  EXPECT_EQ(std::u16string(t.caption), u"Orvenpad EPS Driver");
  EXPECT_EQ(std::u16string(Template(101, win::Language::ChineseTraditional).caption), u"KORV EPS Driver");
  EXPECT_EQ(std::u16string(Template(101, win::Language::Japanese).caption), u"KORV EPS Driver");
  EXPECT_EQ(std::u16string(Template(101, win::Language::ChineseSimplified).caption), u"Orvenpad EPS Driver");

  EXPECT_EQ(Control(t, 1).style & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  EXPECT_EQ(std::u16string(Control(t, 3011).caption), u"Customized paper...");
  for (const int list : {3003, 1061, 3002}) {
    EXPECT_EQ(Control(t, list).kind, ControlKind::ComboBox);
    EXPECT_EQ(Control(t, list).style & (CBS_TYPEMASK | CBS_SORT | WS_VSCROLL), CBS_DROPDOWNLIST | WS_VSCROLL);
  }
  EXPECT_EQ(Control(t, 3004).style & (ES_NUMBER | ES_AUTOHSCROLL | WS_DISABLED), ES_NUMBER | ES_AUTOHSCROLL);
  for (const int shown : {1005, 1006, 1007, 1008, 1062, 1063}) EXPECT_NE(Control(t, shown).style & WS_DISABLED, 0u);
  EXPECT_EQ(std::u16string(Control(t, 3005).caption), u"mm");
  // The unit buttons are one automatic radio group, started by Metric.
  EXPECT_EQ(Control(t, 3007).style, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP);
  EXPECT_EQ(Control(t, 3008).style & (BS_TYPEMASK | WS_GROUP), BS_AUTORADIOBUTTON);
  EXPECT_EQ(Control(t, 3010).style & (BS_TYPEMASK | WS_GROUP), BS_AUTORADIOBUTTON);
  EXPECT_NE(Control(t, 3011).style & WS_GROUP, 0u);
  EXPECT_EQ(std::u16string(Control(t, 3008).caption), u"English");
}

TEST(Templates, CustomPaperDialog) {
  const DialogTemplate& t = Template(102, win::Language::English);
  EXPECT_EQ(t.rect.cx, 256);
  EXPECT_EQ(t.rect.cy, 125);
  EXPECT_EQ(std::u16string(t.caption), u"Customized Paper");
  const int S = IDC_STATIC;
  EXPECT_EQ(Ids(t), (std::vector<int>{3004, 1015, 3003, 1011, 1062, 1012, S, 1063, 1010, 1, 2, S, S, S,
                                      S, S, S, S, S, S, S, 3, 1003, 3013, 1021, 1023, 1024, S}));
  EXPECT_EQ(std::u16string(t.controls[6].caption), u"Valid area size(mm)");
  EXPECT_EQ(std::u16string(t.controls[20].caption), u"Margin(mm)");
  std::vector<std::u16string> labels;
  for (size_t i = 11; i <= 19; ++i) labels.emplace_back(t.controls[i].caption);
  labels.emplace_back(t.controls.back().caption);
  EXPECT_EQ(labels, (std::vector<std::u16string>{u"Paper name:", u"Left:", u"Right:", u"Top:", u"Bottom:", u"Width:",
                                                 u"Height:", u"", u"", u""}));
  EXPECT_EQ(std::u16string(Control(t, 3).caption), u"Delete");
  EXPECT_EQ(Control(t, 1).style & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  EXPECT_EQ(Control(t, 1003).style & (CBS_TYPEMASK | CBS_AUTOHSCROLL | CBS_SORT | WS_VSCROLL),
            CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL);
}

TEST(Templates, OverwriteConfirmationStandsWhereItAlwaysStood) {
  const DialogTemplate& t = Template(4012, win::Language::English);
  EXPECT_EQ(t.rect.cx, 186);
  EXPECT_EQ(t.rect.cy, 90);
  EXPECT_EQ(std::u16string(t.caption), u"Plot File Exists");
  const struct {
    int id;
    ControlKind kind;
    DWORD type;
    ui::DialogRect rect;
    const char16_t* text;
  } expected[] = {
      {1, ControlKind::PushButton, BS_DEFPUSHBUTTON, {129, 7, 50, 14}, u"OK"},
      {2, ControlKind::PushButton, BS_PUSHBUTTON, {129, 24, 50, 14}, u"Cancel"},
      {-1, ControlKind::Static, SS_LEFT, {12, 22, 112, 8}, u"You are about to overwrite a plot file."},
      {4013, ControlKind::CheckBox, BS_AUTOCHECKBOX, {12, 63, 136, 10}, u"Don't warn me before overwriting plot files."},
  };
  ASSERT_EQ(t.controls.size(), std::size(expected));
  for (size_t i = 0; i < t.controls.size(); ++i) {
    const ControlTemplate& c = t.controls[i];
    EXPECT_EQ(c.id, expected[i].id);
    EXPECT_EQ(c.kind, expected[i].kind);
    EXPECT_EQ(c.style & 0xF, expected[i].type);
    EXPECT_EQ(c.rect.x, expected[i].rect.x);
    EXPECT_EQ(c.rect.y, expected[i].rect.y);
    EXPECT_EQ(c.rect.cx, expected[i].rect.cx);
    EXPECT_EQ(c.rect.cy, expected[i].rect.cy);
    EXPECT_EQ(std::u16string(c.caption), expected[i].text);
  }
}

// Nothing sticks out of its dialog, and no two controls share room, except
// what belongs together: a group box and what it frames, an up-down control
// and its buddy. A closed combo box is one line high.
TEST(Templates, LayoutHasNoOverlapsAndStaysInsideTheDialog) {
  for (const uint32_t id : {101u, 102u, 4012u}) {
    const DialogTemplate& t = Template(id, win::Language::English);
    const auto box = [](const ControlTemplate& c) {
      ui::DialogRect r = c.rect;
      if (c.kind == ControlKind::ComboBox) r.cy = 14;
      return r;
    };
    for (size_t i = 0; i < t.controls.size(); ++i) {
      const ui::DialogRect a = box(t.controls[i]);
      EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.cx <= t.rect.cx && a.y + a.cy <= t.rect.cy) << id << " #" << i;
      for (size_t j = i + 1; j < t.controls.size(); ++j) {
        if (t.controls[i].kind == ControlKind::GroupBox || t.controls[j].kind == ControlKind::GroupBox) continue;
        if (ui::AutoBuddyIndex(t.controls, j) == static_cast<int>(i)) continue;
        const ui::DialogRect b = box(t.controls[j]);
        const bool apart = a.x + a.cx <= b.x || b.x + b.cx <= a.x || a.y + a.cy <= b.y || b.y + b.cy <= a.y;
        EXPECT_TRUE(apart) << id << ": #" << i << " (" << t.controls[i].id << ") and #" << j << " ("
                           << t.controls[j].id << ")";
      }
    }
  }
}

TEST(Templates, UpDownControlsStepTheEditBeforeThem) {
  const struct {
    uint32_t dialog;
    std::vector<std::pair<int, int>> buddies;  // up-down, edit
  } cases[] = {
      {101, {{1009, 1005}, {1013, 1006}, {1014, 1007}, {1015, 1008}}},
      {102, {{1015, 3004}, {1011, 3003}, {1012, 1062}, {1010, 1063}, {1021, 3013}, {1024, 1023}}},
  };
  for (const auto& c : cases) {
    for (const win::Language language : kLanguages) {
      ui::CDialog dialog(&Template(c.dialog, language));
      ui::ScriptedBackend backend(ui::Script()
                                      .Inspect([&](ui::DialogSession& session) {
                                        int upDowns = 0;
                                        for (const auto& control : session.Controls())
                                          upDowns += control->Kind() == ControlKind::UpDown;
                                        EXPECT_EQ(upDowns, static_cast<int>(c.buddies.size()));
                                        for (const auto& [upDown, edit] : c.buddies) {
                                          const ui::Control* u = session.Find(upDown);
                                          ASSERT_NE(u, nullptr);
                                          ASSERT_NE(u->Buddy(), nullptr);
                                          EXPECT_EQ(u->Buddy()->Id(), edit) << c.dialog << " " << upDown;
                                          EXPECT_EQ(u->Style() & (UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_ARROWKEYS |
                                                                  UDS_SETBUDDYINT),
                                                    UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_ARROWKEYS);
                                          // Aligned at the buddy's right edge, inside the room it had.
                                          const ui::DialogRect& b = u->Buddy()->Rect();
                                          EXPECT_EQ(u->Rect().x, b.x + b.cx);
                                          EXPECT_EQ(u->Rect().y, b.y);
                                        }
                                      })
                                      .Close());
      ui::BackendScope scope(backend);
      EXPECT_EQ(dialog.DoModal(), IDCANCEL);
      EXPECT_FALSE(backend.Failed()) << backend.GetReport().Text();
    }
  }
}

TEST(Templates, FrameworkMessagesAreInTheStringTable) {
  static_assert(ui::kMessageParseInteger == IDS_FRAMEWORK_PARSE_INT);
  static_assert(ui::kMessageParseNumber == IDS_FRAMEWORK_PARSE_REAL);
  static_assert(ui::kMessageParseUnsigned == IDS_FRAMEWORK_PARSE_UINT);
  for (const win::Language language : kLanguages)
    for (const uint32_t id : {IDS_FRAMEWORK_PARSE_INT, IDS_FRAMEWORK_PARSE_REAL, IDS_FRAMEWORK_PARSE_UINT})
      EXPECT_NE(FindModuleString(language, id), nullptr) << id;
  // The framework's English fallback is the module's English.
  EXPECT_EQ(std::u16string(FindModuleString(win::Language::English, IDS_FRAMEWORK_PARSE_REAL)),
            ui::LoadResourceString(ui::kMessageParseNumber));
}

}  // namespace
