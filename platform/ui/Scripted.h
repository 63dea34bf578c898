// The scripted backend: a test or a batch command hands it the user's
// actions, it plays them into the dialogs in order, and it reports what the
// user would have seen.
//
// Script text, one action a line ('#' starts a comment line; texts are in
// double quotes, with \" and \\ inside; ids are the controls' ids):
//
//   type 3004 "555"      replace an edit's (or a combo box's edit) text
//   select 3003 "96  dpi" choose the list entry of that text, or
//   select 1061 2        ... by its index
//   step 1009 +1         press an up-down arrow (+1 up, -1 down)
//   click 3007           click a button, check box or radio button
//   check 4013           check a check box (a click when it is clear)
//   uncheck 4013         clear a check box (a click when it is checked)
//   focus 1005           move the focus to a control (as Tab would)
//   tab                  press Tab: the next control in template order
//   enter                press Enter (the default button)
//   close                press Escape / the close box (IDCANCEL)
//   message ok           close the message box that is showing
//   file "out/plan.eps"  answer the file dialog with a name, or
//   file accept          ... with the name it proposes, or
//   file cancel          ... cancel it
//   cursor 500 400       move the mouse pointer (screen pixels)
//   snapshot             record what the innermost dialog shows now
//
// Every action is for the window in front: a dialog action while a message
// box or a file dialog shows, or an answer while only a dialog shows, fails
// the script. So does an action the user could not do (no such control, a
// disabled one, the wrong kind). A script that runs out while a dialog is
// open fails too. Once failed, every dialog still running and every one
// opened later ends at once with -1, message boxes answer 0 and file
// dialogs cancel, so nothing waits for a user who is not there.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Backend.h"

namespace ui {

struct Action {
  enum class Kind : uint8_t {
    Type, Select, Step, Click, Check, Uncheck, Focus, Tab, Enter, Close,
    AnswerMessage, AnswerFile, Cursor, Snapshot, Inspect,
  };
  Kind kind = Kind::Snapshot;
  int id = 0;            // the control
  int number = 0;        // Select: index (when text is empty); Step: delta; Cursor: x
  int number2 = 0;       // Cursor: y
  std::u16string text;   // Type, Select, AnswerFile
  bool hasText = false;  // Select by text; AnswerFile with a name
  bool cancel = false;   // AnswerFile: Cancel
  std::function<void(DialogSession&)> inspect;  // Inspect: a test's look at the live dialog
  int line = 0;          // script line, for messages
};

struct ScriptParseResult {
  std::vector<Action> actions;
  std::string error;  // empty on success: "line 3: ..."
};
VEX_EXPORT ScriptParseResult ParseScript(std::string_view text);  // UTF-8
VEX_EXPORT ScriptParseResult ReadScriptFile(const std::string& path);

// Builds scripts in code.
class VEX_EXPORT Script {
 public:
  Script& Type(int id, std::u16string text);
  Script& Select(int id, int index);
  Script& Select(int id, std::u16string text);
  Script& Step(int id, int delta);
  Script& Click(int id);
  Script& Check(int id);
  Script& Uncheck(int id);
  Script& Focus(int id);
  Script& Tab();
  Script& Enter();
  Script& Close();
  Script& AnswerMessage();
  Script& AnswerFile(std::u16string path);
  Script& AcceptFile();
  Script& CancelFile();
  Script& Cursor(int x, int y);
  Script& Snapshot();
  // Runs `look` on the innermost running dialog when its turn comes.
  Script& Inspect(std::function<void(DialogSession&)> look);

  std::vector<Action> actions;
};

// --- What the user saw ------------------------------------------------------

struct ControlView {
  int id = 0;
  ControlKind kind = ControlKind::Static;
  std::u16string text;
  bool enabled = true;
  int check = BST_UNCHECKED;
  std::vector<std::u16string> items;  // combo boxes
  int selection = CB_ERR;
  std::u16string selectedText;  // edits and combo edit fields
  bool focused = false;
  int rangeMin = 0, rangeMax = 0, position = 0;  // up-downs
  int buddyId = 0;                               // up-downs; 0 for none
};

struct DialogView {
  UINT templateId = 0;
  std::u16string caption;
  RECT placement{};  // screen pixels
  std::vector<ControlView> controls;
  std::optional<int> focusId;
  const ControlView* Find(int id) const;
};
VEX_EXPORT DialogView ViewOf(const DialogSession& session);

struct ReportEvent {
  enum class Kind : uint8_t {
    Opened,     // view: as the dialog first showed
    Snapshot,   // view: on request
    Closed,     // view: as it showed last; result
    Action,     // text: the action done
    Note,       // text: something the user noticed (a refused key, a refused close)
    Message,    // caption, text: a message box
    FileDialog, // file: the request; answer: the path or none
    Failure,    // text: why the script failed
  };
  Kind kind = Kind::Note;
  std::optional<DialogView> view;
  INT_PTR result = 0;
  std::u16string caption;
  std::u16string text;
  std::optional<FileDialogRequest> file;
  std::optional<std::u16string> answer;
};

struct VEX_EXPORT Report {
  std::vector<ReportEvent> events;
  bool failed = false;
  std::string failure;  // the first failure, UTF-8

  // Texts of the message boxes shown, in order.
  std::vector<std::u16string> Messages() const;
  // The last view of a dialog of that template (its Closed view once closed).
  const DialogView* LastView(UINT templateId) const;
  const ReportEvent* LastFileDialog() const;
  // Readable UTF-8 text of everything, one event after another.
  std::string Text() const;
};

class VEX_EXPORT ScriptedBackend : public Backend {
 public:
  ScriptedBackend() = default;
  explicit ScriptedBackend(std::vector<Action> actions);
  explicit ScriptedBackend(Script script) : ScriptedBackend(std::move(script.actions)) {}
  ~ScriptedBackend() override;

  void Append(std::vector<Action> actions);
  void Append(Script script) { Append(std::move(script.actions)); }
  const Report& GetReport() const { return m_report; }
  bool Failed() const { return m_report.failed; }
  size_t ActionsLeft() const { return m_actions.size() - m_next; }

  void SetCursorPos(POINT point) { m_cursor = point; }
  void SetDesktopRect(RECT rect) { m_desktop = rect; }
  void SetBaseUnits(SIZE units) { m_baseUnits = units; }
  // Called with every message box as it shows (for a batch command that
  // echoes them).
  void SetMessageListener(std::function<void(const MessageBoxRequest&)> listener) {
    m_listener = std::move(listener);
  }

  void RunModal(DialogSession& session) override;
  int MessageBox(const MessageBoxRequest& request) override;
  std::optional<std::u16string> ChooseFile(const FileDialogRequest& request) override;
  POINT CursorPos() override { return m_cursor; }
  RECT DesktopRect() override { return m_desktop; }
  SIZE DialogBaseUnits(const DialogTemplate&) override { return m_baseUnits; }

 private:
  // The next action for the window in front, after the ones that concern
  // no window (cursor, snapshot, inspect); null when the script is done or
  // failed, which fails the script with `what` as the window left open.
  const Action* Next(const std::string& what);
  void Fail(std::string why);
  void Record(ReportEvent::Kind kind, std::u16string text);
  std::string Perform(DialogSession& session, const Action& action);

  std::vector<Action> m_actions;
  size_t m_next = 0;
  Report m_report;
  POINT m_cursor{640, 400};
  RECT m_desktop{0, 0, 1920, 1080};
  SIZE m_baseUnits{6, 13};
  std::function<void(const MessageBoxRequest&)> m_listener;
};

}  // namespace ui
