// What the user saw: views of dialogs and the readable report.
#include "platform/ui/Scripted.h"

#include <cstdio>

#include "platform/win/WideText.h"

namespace ui {
namespace {

// Puts the text in quotes as UTF-8, with a backslash before each quote and backslash, so a"b comes
// out as "a\"b". Testing single bytes is enough: the bytes of a longer UTF-8 sequence are all 0x80
// or above and match neither character. Line breaks pass through unchanged.
std::string Quoted(std::u16string_view text) {
  std::string out = "\"";
  for (const char c : win::Utf16ToUtf8(text)) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

const char* KindWord(const ControlView& control) {
  switch (control.kind) {
    case ControlKind::PushButton: return "button";
    case ControlKind::CheckBox: return "checkbox";
    case ControlKind::RadioButton: return "radio";
    case ControlKind::GroupBox: return "group";
    case ControlKind::Static: return "static";
    case ControlKind::Edit: return "edit";
    case ControlKind::ComboBox: return "combo";
    case ControlKind::UpDown: return "updown";
  }
  return "control";
}

// Adds the placement line, then one line per control in the view's order. States are printed only
// where they differ from the plain case, so an enabled, unchecked button without focus shows just
// its id, kind and text.
void AppendView(std::string& out, const DialogView& view) {
  const RECT& r = view.placement;
  // The size comes from the edges: left 100 and right 340 print as width 240.
  out += "  at " + std::to_string(r.left) + "," + std::to_string(r.top) + " size " +
         std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "\n";
  for (const ControlView& c : view.controls) {
    out += "  " + std::to_string(c.id) + " " + KindWord(c);
    if (c.kind != ControlKind::UpDown) out += " " + Quoted(c.text);
    if (!c.enabled) out += " disabled";
    if (c.check == BST_CHECKED) out += " checked";
    if (c.check == BST_INDETERMINATE) out += " indeterminate";
    if (c.kind == ControlKind::ComboBox) {
      out += " entries [";
      for (size_t i = 0; i < c.items.size(); ++i) out += (i ? " " : "") + Quoted(c.items[i]);
      // The word "selected" gives an index into the entries, counted from 0, while "selection"
      // further down quotes the selected text of an edit field.
      out += "] selected " + std::to_string(c.selection);
    }
    if (c.kind == ControlKind::UpDown)
      out += " range " + std::to_string(c.rangeMin) + ".." + std::to_string(c.rangeMax) + " position " +
             std::to_string(c.position) + " buddy " + std::to_string(c.buddyId);
    if (c.focused) out += " focused";
    if (!c.selectedText.empty()) out += " selection " + Quoted(c.selectedText);
    out += "\n";
  }
}

}  // namespace

// Copies texts and states out of the session, so the view keeps what showed at this moment even
// after the dialog changes or is gone. The events in the report depend on that.
DialogView ViewOf(const DialogSession& session) {
  DialogView view;
  view.templateId = session.Template().id;
  view.caption = session.Caption();
  view.placement = session.Placement();
  // With no focus in the dialog, focusId stays empty and the comparison below marks no control as
  // focused.
  if (session.Focus() != nullptr) view.focusId = session.Focus()->Id();
  for (const auto& control : session.Controls()) {
    ControlView c;
    c.id = control->Id();
    c.kind = control->Kind();
    c.text = control->Text();
    c.enabled = control->Enabled();
    c.check = control->Check();
    for (const ListItem& item : control->Items()) c.items.push_back(item.text);
    c.selection = control->Selection();
    c.selectedText = control->SelectedText();
    c.focused = session.Focus() == control.get();
    c.rangeMin = control->RangeMin();
    c.rangeMax = control->RangeMax();
    c.position = control->Position();
    c.buddyId = control->Buddy() ? control->Buddy()->Id() : 0;
    view.controls.push_back(std::move(c));
  }
  return view;
}

// Where several controls share an id, the first in the view's order is found; null when none has
// it. The pointer leads into this view and lives no longer than it does.
const ControlView* DialogView::Find(int id) const {
  for (const ControlView& control : controls)
    if (control.id == id) return &control;
  return nullptr;
}

std::vector<std::u16string> Report::Messages() const {
  std::vector<std::u16string> texts;
  for (const ReportEvent& event : events)
    if (event.kind == ReportEvent::Kind::Message) texts.push_back(event.text);
  return texts;
}

// Walks back from the newest event and passes over those without a view, such as notes and
// messages. The pointer leads into events, so it must not be kept while more events are being
// added.
const DialogView* Report::LastView(UINT templateId) const {
  for (auto it = events.rbegin(); it != events.rend(); ++it)
    if (it->view && it->view->templateId == templateId) return &*it->view;
  return nullptr;
}

const ReportEvent* Report::LastFileDialog() const {
  for (auto it = events.rbegin(); it != events.rend(); ++it)
    if (it->kind == ReportEvent::Kind::FileDialog) return &*it;
  return nullptr;
}

std::string Report::Text() const {
  std::string out;
  for (const ReportEvent& event : events) {
    switch (event.kind) {
      case ReportEvent::Kind::Opened:
      case ReportEvent::Kind::Snapshot:
      case ReportEvent::Kind::Closed: {
        // Read without a check, so an event of these three kinds must carry a view; RunModal and
        // Next fill it in.
        const DialogView& view = *event.view;
        out += "dialog " + std::to_string(view.templateId) + " " + Quoted(view.caption) + " ";
        if (event.kind == ReportEvent::Kind::Opened) out += "opened";
        if (event.kind == ReportEvent::Kind::Snapshot) out += "shows";
        if (event.kind == ReportEvent::Kind::Closed) {
          // A dialog ended by OK prints "closed with 1 (OK)"; one ended because the script failed
          // prints "closed with -1" and no word after it.
          out += "closed with " + std::to_string(event.result);
          if (event.result == IDOK) out += " (OK)";
          if (event.result == IDCANCEL) out += " (Cancel)";
        }
        out += "\n";
        AppendView(out, view);
        break;
      }
      case ReportEvent::Kind::Action: out += "> " + win::Utf16ToUtf8(event.text) + "\n"; break;
      case ReportEvent::Kind::Note: out += "note: " + win::Utf16ToUtf8(event.text) + "\n"; break;
      case ReportEvent::Kind::Message:
        out += "message box " + Quoted(event.caption) + ": " + Quoted(event.text) + "\n";
        break;
      case ReportEvent::Kind::FileDialog: {
        const FileDialogRequest& file = *event.file;
        out += std::string(file.save ? "save" : "open") + " dialog: name " + Quoted(file.fileName) +
               " extension " + Quoted(file.defaultExtension) + " types [";
        for (size_t i = 0; i < file.filters.size(); ++i)
          out += (i ? " " : "") + Quoted(file.filters[i].description) + "=" + Quoted(file.filters[i].pattern);
        // Room for "0x", eight hex digits and the closing zero, 11 characters for a 32-bit value;
        // flags of 4102 print as 0x1006.
        char flags[16];
        std::snprintf(flags, sizeof flags, "0x%X", static_cast<unsigned>(file.flags));
        // The answer is empty both after a cancel and when the script failed at this dialog, so
        // both print as cancel. A file that is really named cancel differs by its quotes.
        out += "] flags " + std::string(flags) + " -> " + (event.answer ? Quoted(*event.answer) : "cancel") + "\n";
        break;
      }
      case ReportEvent::Kind::Failure: out += "FAILED: " + win::Utf16ToUtf8(event.text) + "\n"; break;
    }
  }
  return out;
}

}  // namespace ui
