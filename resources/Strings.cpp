// The module's string table: every message in English, Chinese in
// traditional and in simplified characters, and Japanese.
//
// The English texts are the ones the driver has always shown, to the byte,
// but for 4001: it carried "£¬" (U+00A3 U+00AC, the two bytes of a
// full-width comma in a Chinese code page read as Latin-1) where a comma
// belongs, and now reads ", " as English does. 4006 is a prefix put before a paper name, so
// each language has the form that reads naturally before a name. 4009 holds
// exactly one %d, which the caller fills in.
#include <algorithm>
#include <array>
#include <iterator>

#include "resources/Resources.h"

namespace {

struct StringEntry {
  uint32_t id;
  // Indexed by win::Language: English, traditional Chinese, simplified
  // Chinese, Japanese.
  std::array<const char16_t*, win::kLanguageCount> text;
};

// Ascending by id.
constexpr StringEntry kStrings[] = {
    {IDS_MODIFY_PAPER_FAILED,
     {u"Fail to Modify paper config information", u"無法修改紙張設定資訊", u"无法修改纸张配置信息",
      u"用紙の設定情報を変更できませんでした"}},
    {IDS_PAPER_NOT_FOUND,
     {u"Specified paper is not existing, can not be deleted", u"指定的紙張不存在，無法刪除",
      u"指定的纸张不存在，无法删除", u"指定された用紙が存在しないため、削除できません"}},
    {IDS_MARGIN_RANGE,
     {u"Please enter an positive integer between 0~200", u"請輸入 0~200 之間的正整數",
      u"请输入 0~200 之间的正整数", u"0~200 の範囲の正の整数を入力してください"}},
    {IDS_PAPER_NAME_TOO_LONG,
     {u"Paper name can not be too long", u"紙張名稱不能太長", u"纸张名称不能太长", u"用紙名が長すぎます"}},
    {IDS_PAPER_NAME_EMPTY,
     {u"Paper name can not be null", u"紙張名稱不能為空", u"纸张名称不能为空", u"用紙名を入力してください"}},
    {IDS_RESOLUTION_RANGE,
     {u"Resolution only can be set between 10~5000", u"解析度只能設定在 10~5000 之間",
      u"分辨率只能设置在 10~5000 之间", u"解像度は 10~5000 の範囲で設定してください"}},
    // Chinese joins the prefix to the name without a blank; Japanese keeps
    // the katakana word apart from the name, as English does.
    {IDS_CUSTOM_PREFIX, {u"Custom ", u"自訂", u"自定义", u"カスタム "}},
    {IDS_POSITIVE_RANGE,
     {u"Please enter an positive integer between 1~%d", u"請輸入 1~%d 之間的正整數",
      u"请输入 1~%d 之间的正整数", u"1~%d の範囲の正の整数を入力してください"}},
    {IDS_BITMAP_FAILED,
     {u"Fail to create bitmap!", u"無法建立點陣圖！", u"无法创建位图！", u"ビットマップを作成できませんでした。"}},
    {IDS_FRAMEWORK_PARSE_INT,
     {u"Please enter an integer.", u"請輸入整數。", u"请输入整数。", u"整数を入力してください。"}},
    {IDS_FRAMEWORK_PARSE_REAL,
     {u"Please enter a number.", u"請輸入數字。", u"请输入数字。", u"数値を入力してください。"}},
    {IDS_FRAMEWORK_PARSE_UINT,
     {u"Please enter zero or a positive integer.", u"請輸入零或正整數。", u"请输入零或正整数。",
      u"0 または正の整数を入力してください。"}},
};

constexpr bool AscendingIds() {
  for (size_t i = 1; i < std::size(kStrings); ++i)
    if (kStrings[i - 1].id >= kStrings[i].id) return false;
  return true;
}
static_assert(AscendingIds(), "the string table is searched by id");

}  // namespace

const char16_t* FindModuleString(win::Language language, uint32_t id) {
  const auto index = static_cast<size_t>(language);
  if (index >= static_cast<size_t>(win::kLanguageCount)) return nullptr;
  const auto* entry = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                                       [](const StringEntry& e, uint32_t wanted) { return e.id < wanted; });
  if (entry == std::end(kStrings) || entry->id != id) return nullptr;
  return entry->text[index];
}
