// The module's dialog templates: 101 (driver properties), 102 (custom paper)
// and 4012 (overwrite confirmation), each in English, Chinese in
// traditional and in simplified characters, and Japanese.
//
// Each control is one row with its id, kind, styles and place, and its text
// in the four languages side by side, so the variants cannot drift apart:
// they share ids, kinds, order and layout by construction and differ only
// in their texts. The order of the rows is the order of creation and of
// tabbing, and an up-down control takes the control in the row before it
// as its buddy.
//
// The Chinese and Japanese texts are ours; where a template carries a
// static text that is empty in English, the other languages put a unit
// there (their group captions then leave the unit out).
#include <array>
#include <cstddef>

#include "platform/ui/Template.h"
#include "resources/Resources.h"

namespace {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::DialogRect;
using ui::DialogTemplate;

constexpr size_t kLanguages = static_cast<size_t>(win::kLanguageCount);
// English, traditional Chinese, simplified Chinese, Japanese (win::Language order).
using Texts = std::array<const char16_t*, kLanguages>;

struct Row {
  int32_t id;
  ControlKind kind;
  DWORD style;
  DialogRect rect;
  Texts text{};  // null: no text
};

constexpr DWORD kDialogStyle = DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kDefaultButton = BS_DEFPUSHBUTTON | WS_TABSTOP;
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kLabel = SS_LEFT;
constexpr DWORD kGroup = BS_GROUPBOX;
constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_TABSTOP;
constexpr DWORD kShownEdit = ES_AUTOHSCROLL | WS_DISABLED | WS_TABSTOP;  // shows a value, never edited
constexpr DWORD kDropList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
// Steps its buddy's value through the dialog; never writes the buddy's text.
constexpr DWORD kUpDown = UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_ARROWKEYS;

constexpr Texts kOk{u"OK", u"確定", u"确定", u"OK"};
constexpr Texts kCancel{u"Cancel", u"取消", u"取消", u"キャンセル"};
constexpr Texts kTop{u"Top:", u"上：", u"上：", u"上:"};
constexpr Texts kBottom{u"Bottom:", u"下：", u"下：", u"下:"};
constexpr Texts kLeft{u"Left:", u"左：", u"左：", u"左:"};
constexpr Texts kRight{u"Right:", u"右：", u"右：", u"右:"};
constexpr Texts kMm{u"mm", u"mm", u"mm", u"mm"};  // the dialog writes "mm", "inch" or "pixel" here
constexpr Texts kMmUnit{u"", u"公釐", u"毫米", u"mm"};

// --- 101: driver properties -------------------------------------------------

constexpr Row kPropertiesRows[] = {
    {IDOK, ControlKind::PushButton, kDefaultButton, {167, 212, 50, 14}, kOk},
    {IDCANCEL, ControlKind::PushButton, kButton, {221, 212, 50, 14}, kCancel},
    {IDC_STATIC, ControlKind::Static, kLabel, {15, 145, 28, 8}, kTop},
    {1005, ControlKind::Edit, kShownEdit, {46, 143, 60, 14}},
    {1009, ControlKind::UpDown, kUpDown, {95, 143, 11, 14}},
    {IDC_STATIC, ControlKind::Static, kLabel, {140, 145, 32, 8}, kBottom},
    {1006, ControlKind::Edit, kShownEdit, {176, 143, 60, 14}},
    {1013, ControlKind::UpDown, kUpDown, {225, 143, 11, 14}},
    {IDC_STATIC, ControlKind::Static, kLabel, {15, 163, 28, 8}, kLeft},
    {1007, ControlKind::Edit, kShownEdit, {46, 161, 60, 14}},
    {1014, ControlKind::UpDown, kUpDown, {95, 161, 11, 14}},
    {IDC_STATIC, ControlKind::Static, kLabel, {140, 163, 32, 8}, kRight},
    {1008, ControlKind::Edit, kShownEdit, {176, 161, 60, 14}},
    {1015, ControlKind::UpDown, kUpDown, {225, 161, 11, 14}},
    {IDC_STATIC, ControlKind::GroupBox, kGroup, {7, 131, 264, 56},
     {u"Margin(0.1mm)", u"邊界", u"页边距", u"余白"}},
    {IDC_STATIC, ControlKind::GroupBox, kGroup, {7, 7, 264, 40},
     {u"Resolution(DPI)", u"解析度(DPI)", u"分辨率(DPI)", u"解像度(DPI)"}},
    {IDC_STATIC, ControlKind::Static, kLabel, {15, 19, 120, 8},
     {u"Ma&ximum raster resolution:", u"最大點陣解析度(&X)：", u"最大光栅分辨率(&X)：", u"最大ラスター解像度(&X):"}},
    {3003, ControlKind::ComboBox, kDropList, {140, 17, 124, 100}},
    {IDC_STATIC, ControlKind::Static, kLabel, {15, 33, 120, 8},
     {u"Customized raster resolu&tion:", u"自訂點陣解析度(&T)：", u"自定义光栅分辨率(&T)：",
      u"カスタム ラスター解像度(&T):"}},
    {3004, ControlKind::Edit, ES_NUMBER | ES_AUTOHSCROLL | WS_TABSTOP, {140, 31, 60, 14}},
    {IDC_STATIC, ControlKind::Static, kLabel, {7, 196, 124, 8},
     {u"Sh&ow background color in view:", u"在檢視中顯示背景色(&O)：", u"在视图中显示背景色(&O)：",
      u"ビューに表示する背景色(&O):"}},
    {3002, ControlKind::ComboBox, kDropList, {134, 194, 90, 100}},
    {IDC_STATIC, ControlKind::GroupBox, kGroup, {7, 51, 264, 76}, {u"Paper", u"紙張", u"纸张", u"用紙"}},
    {IDC_STATIC, ControlKind::Static, kLabel, {15, 65, 50, 8},
     {u"Paper size:", u"紙張大小：", u"纸张大小：", u"用紙サイズ:"}},
    {IDC_STATIC, ControlKind::Static, kLabel, {15, 84, 36, 8}, {u"&Width:", u"寬度(&W)：", u"宽度(&W)：", u"幅(&W):"}},
    {IDC_STATIC, ControlKind::Static, kLabel, {15, 102, 36, 8},
     {u"&Height:", u"高度(&H)：", u"高度(&H)：", u"高さ(&H):"}},
    {1061, ControlKind::ComboBox, kDropList, {68, 63, 122, 120}},
    {1062, ControlKind::Edit, kShownEdit, {54, 82, 58, 14}},
    {1063, ControlKind::Edit, kShownEdit, {54, 100, 58, 14}},
    {3005, ControlKind::Static, kLabel, {116, 84, 26, 8}, kMm},
    {3006, ControlKind::Static, kLabel, {116, 102, 26, 8}, kMm},
    {IDC_STATIC, ControlKind::GroupBox, kGroup, {146, 79, 118, 43}, {u"Units", u"單位", u"单位", u"単位"}},
    {3007, ControlKind::RadioButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, {154, 89, 100, 10},
     {u"Metric", u"公制", u"公制", u"メートル法"}},
    {3008, ControlKind::RadioButton, BS_AUTORADIOBUTTON, {154, 99, 100, 10},
     {u"English", u"英制", u"英制", u"ヤード・ポンド法"}},
    {3010, ControlKind::RadioButton, BS_AUTORADIOBUTTON, {154, 109, 100, 10},
     {u"Pixels", u"像素", u"像素", u"ピクセル"}},
    // WS_GROUP ends the unit buttons' group.
    {3011, ControlKind::PushButton, kButton | WS_GROUP, {194, 62, 70, 14},
     {u"Customized paper...", u"自訂紙張...", u"自定义纸张...", u"カスタム用紙..."}},
    {IDC_STATIC, ControlKind::Static, kLabel, {15, 177, 249, 8},
     {u"", u"（邊界單位：0.1 公釐）", u"（页边距单位：0.1 毫米）", u"（余白の単位: 0.1 mm）"}},
};
constexpr Texts kPropertiesCaption{u"Orvenpad EPS Driver", u"KORV EPS Driver", u"Orvenpad EPS Driver",
                                   u"KORV EPS Driver"};

// --- 102: custom paper ------------------------------------------------------

constexpr Row kCustomPaperRows[] = {
    {3004, ControlKind::Edit, kEdit, {41, 56, 40, 14}},  // top margin
    {1015, ControlKind::UpDown, kUpDown, {70, 56, 11, 14}},
    {3003, ControlKind::Edit, kEdit, {131, 94, 40, 14}},  // valid height
    {1011, ControlKind::UpDown, kUpDown, {160, 94, 11, 14}},
    {1062, ControlKind::Edit, kEdit, {41, 94, 40, 14}},  // valid width
    {1012, ControlKind::UpDown, kUpDown, {70, 94, 11, 14}},
    {IDC_STATIC, ControlKind::GroupBox, kGroup, {7, 82, 186, 32},
     {u"Valid area size(mm)", u"有效區域大小", u"有效区域大小", u"有効領域のサイズ"}},
    {1063, ControlKind::Edit, kEdit, {41, 38, 40, 14}},  // left margin
    {1010, ControlKind::UpDown, kUpDown, {70, 38, 11, 14}},
    {IDOK, ControlKind::PushButton, kDefaultButton, {199, 7, 50, 14}, kOk},
    {IDCANCEL, ControlKind::PushButton, kButton, {199, 24, 50, 14}, kCancel},
    {IDC_STATIC, ControlKind::Static, kLabel, {7, 10, 52, 8}, {u"Paper name:", u"紙張名稱：", u"纸张名称：", u"用紙名:"}},
    {IDC_STATIC, ControlKind::Static, kLabel, {13, 40, 26, 8}, kLeft},
    {IDC_STATIC, ControlKind::Static, kLabel, {101, 40, 28, 8}, kRight},
    {IDC_STATIC, ControlKind::Static, kLabel, {13, 58, 26, 8}, kTop},
    {IDC_STATIC, ControlKind::Static, kLabel, {101, 58, 28, 8}, kBottom},
    {IDC_STATIC, ControlKind::Static, kLabel, {13, 96, 26, 8}, {u"Width:", u"寬度：", u"宽度：", u"幅:"}},
    {IDC_STATIC, ControlKind::Static, kLabel, {101, 96, 28, 8}, {u"Height:", u"高度：", u"高度：", u"高さ:"}},
    {IDC_STATIC, ControlKind::Static, kLabel, {83, 96, 17, 8}, kMmUnit},   // unit of the width
    {IDC_STATIC, ControlKind::Static, kLabel, {173, 96, 17, 8}, kMmUnit},  // unit of the height
    {IDC_STATIC, ControlKind::GroupBox, kGroup, {7, 26, 186, 50}, {u"Margin(mm)", u"邊界", u"页边距", u"余白"}},
    {3, ControlKind::PushButton, kButton, {199, 41, 50, 14}, {u"Delete", u"刪除", u"删除", u"削除"}},
    {1003, ControlKind::ComboBox, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, {62, 8, 131, 100}},
    {3013, ControlKind::Edit, kEdit, {131, 56, 40, 14}},  // bottom margin
    {1021, ControlKind::UpDown, kUpDown, {160, 56, 11, 14}},
    {1023, ControlKind::Edit, kEdit, {131, 38, 40, 14}},  // right margin
    {1024, ControlKind::UpDown, kUpDown, {160, 38, 11, 14}},
    {IDC_STATIC, ControlKind::Static, kLabel, {173, 48, 17, 8}, kMmUnit},  // unit of the margins
};
constexpr Texts kCustomPaperCaption{u"Customized Paper", u"自訂紙張", u"自定义纸张", u"カスタム用紙"};

// --- 4012: overwrite confirmation ---------------------------------------------

constexpr Row kOverwriteRows[] = {
    {IDOK, ControlKind::PushButton, kDefaultButton, {129, 7, 50, 14}, kOk},
    {IDCANCEL, ControlKind::PushButton, kButton, {129, 24, 50, 14}, kCancel},
    {IDC_STATIC, ControlKind::Static, kLabel, {12, 22, 112, 8},
     {u"You are about to overwrite a plot file.", u"您即將覆寫出圖檔案。", u"您即将覆盖打印文件。",
      u"このファイルを上書きします。"}},
    {4013, ControlKind::CheckBox, BS_AUTOCHECKBOX | WS_TABSTOP, {12, 63, 136, 10},
     {u"Don't warn me before overwriting plot files.", u"覆寫出圖檔案前不再警告", u"覆盖打印文件前不再警告",
      u"今後、上書き前に警告しない"}},
};
constexpr Texts kOverwriteCaption{u"Plot File Exists", u"出圖檔案已存在", u"打印文件已存在",
                                  u"プロット ファイルが存在します"};

// --- Building the variants ----------------------------------------------------

template <size_t N>
using Variants = std::array<std::array<ControlTemplate, N>, kLanguages>;

template <size_t N>
constexpr Variants<N> Localize(const Row (&rows)[N]) {
  Variants<N> variants{};
  for (size_t language = 0; language < kLanguages; ++language)
    for (size_t i = 0; i < N; ++i) {
      const Row& row = rows[i];
      const char16_t* text = row.text[language];
      variants[language][i] = ControlTemplate{row.id, row.kind, row.style, row.rect, text ? text : u""};
    }
  return variants;
}

template <size_t N>
constexpr std::array<DialogTemplate, kLanguages> Dialogs(uint32_t id, DialogRect rect, const Texts& caption,
                                                         const Variants<N>& controls) {
  std::array<DialogTemplate, kLanguages> dialogs{};
  for (size_t language = 0; language < kLanguages; ++language)
    dialogs[language] = DialogTemplate{id, static_cast<win::Language>(language), kDialogStyle, rect,
                                       caption[language], u"MS Shell Dlg", 8, controls[language]};
  return dialogs;
}

constexpr auto kPropertiesControls = Localize(kPropertiesRows);
constexpr auto kCustomPaperControls = Localize(kCustomPaperRows);
constexpr auto kOverwriteControls = Localize(kOverwriteRows);

constexpr auto kProperties = Dialogs(101, {0, 0, 278, 233}, kPropertiesCaption, kPropertiesControls);
constexpr auto kCustomPaper = Dialogs(102, {0, 0, 256, 125}, kCustomPaperCaption, kCustomPaperControls);
constexpr auto kOverwrite = Dialogs(4012, {0, 0, 186, 90}, kOverwriteCaption, kOverwriteControls);

// Every up-down control stands right after the edit it steps.
template <size_t N>
constexpr bool BuddiesAreEdits(const Row (&rows)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (rows[i].kind == ControlKind::UpDown && (i == 0 || rows[i - 1].kind != ControlKind::Edit)) return false;
  return true;
}
static_assert(BuddiesAreEdits(kPropertiesRows) && BuddiesAreEdits(kCustomPaperRows));

}  // namespace

const void* FindModuleDialog(win::Language language, uint32_t id) {
  const auto index = static_cast<size_t>(language);
  if (index >= kLanguages) return nullptr;
  switch (id) {
    case 101: return &kProperties[index];
    case 102: return &kCustomPaper[index];
    case 4012: return &kOverwrite[index];
    default: return nullptr;
  }
}
