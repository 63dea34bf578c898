// The scripted backend: plays actions into the window in front and records
// what the user would have seen.
#include "platform/ui/Scripted.h"

#include "platform/win/WideText.h"

namespace ui {
namespace {

// Adds the quotes but escapes nothing, unlike the function of the same name in the report; a text
// with quotes inside shows them raw.
std::string Quoted(std::u16string_view text) { return "\"" + win::Utf16ToUtf8(text) + "\""; }

// The index counts from 0 and the message from 1, so index 0 without a script line reads "action
// 1".
std::string Where(const Action& action, size_t index) {
  return action.line > 0 ? "line " + std::to_string(action.line) : "action " + std::to_string(index + 1);
}

// Gives the action back in the form of the script text, for the report and for failure messages.
std::string Describe(const Action& action) {
  using K = Action::Kind;
  const std::string id = std::to_string(action.id);
  switch (action.kind) {
    case K::Type: return "type " + id + " " + Quoted(action.text);
    case K::Select:
      return "select " + id + " " + (action.hasText ? Quoted(action.text) : std::to_string(action.number));
    // to_string writes the minus itself, so only a positive number needs its sign added: 1 becomes
    // "+1", -1 stays "-1".
    case K::Step: return "step " + id + " " + (action.number > 0 ? "+" : "") + std::to_string(action.number);
    case K::Click: return "click " + id;
    case K::Check: return "check " + id;
    case K::Uncheck: return "uncheck " + id;
    case K::Focus: return "focus " + id;
    case K::Tab: return "tab";
    case K::Enter: return "enter";
    case K::Close: return "close";
    case K::AnswerMessage: return "message ok";
    case K::AnswerFile:
      return action.cancel ? "file cancel" : action.hasText ? "file " + Quoted(action.text) : "file accept";
    case K::Cursor: return "cursor " + std::to_string(action.number) + " " + std::to_string(action.number2);
    case K::Snapshot: return "snapshot";
    case K::Inspect: return "inspect";
  }
  return "action";
}

std::string DialogName(const DialogSession& session) {
  return "dialog " + std::to_string(session.Template().id) + " " + Quoted(session.Caption());
}

}  // namespace

ScriptedBackend::ScriptedBackend(std::vector<Action> actions) : m_actions(std::move(actions)) {}

ScriptedBackend::~ScriptedBackend() = default;

// Adds behind the actions still waiting, and m_next stays where it is, so a script that has played
// to its end goes on with the new ones. After a failure they are never played, as nothing here
// resets the failed flag.
void ScriptedBackend::Append(std::vector<Action> actions) {
  for (Action& action : actions) m_actions.push_back(std::move(action));
}

void ScriptedBackend::Record(ReportEvent::Kind kind, std::u16string text) {
  ReportEvent event;
  event.kind = kind;
  event.text = std::move(text);
  m_report.events.push_back(std::move(event));
}

// Only the first failure counts. Windows further out may report trouble that follows from it, and
// the early return keeps the original reason and a single Failure event.
void ScriptedBackend::Fail(std::string why) {
  if (m_report.failed) return;
  m_report.failed = true;
  m_report.failure = why;
  Record(ReportEvent::Kind::Failure, win::Utf8ToUtf16(why));
}

// A null result means the script has failed, now or earlier, so callers need no test of their own.
// The pointer leads into m_actions and can dangle once Append makes the vector grow.
const Action* ScriptedBackend::Next(const std::string& what) {
  while (!m_report.failed && m_next < m_actions.size()) {
    // Moves m_next on before the action runs: an inspect function may open another window, whose
    // own call of Next must get the following action and not this one again.
    const Action& action = m_actions[m_next++];
    switch (action.kind) {
      case Action::Kind::Cursor:
        m_cursor = POINT{action.number, action.number2};
        Record(ReportEvent::Kind::Action, win::Utf8ToUtf16(Describe(action)));
        continue;
      case Action::Kind::Snapshot:
        // Without a running dialog, as when a message box shows on its own, a snapshot is used up
        // and records nothing.
        if (const DialogSession* session = ActiveDialog()) {
          ReportEvent event;
          event.kind = ReportEvent::Kind::Snapshot;
          event.view = ViewOf(*session);
          m_report.events.push_back(std::move(event));
        }
        continue;
      case Action::Kind::Inspect:
        if (DialogSession* session = ActiveDialog(); session && action.inspect) action.inspect(*session);
        continue;
      default: return &action;
    }
  }
  if (!m_report.failed) Fail("the script has no action left while " + what + " is open");
  return nullptr;
}

// Does one action on the dialog and returns an empty string, or the reason why a user could not do
// it, which RunModal turns into a failure. Enter, Tab and Close come first because they name no
// control and their id is just 0.
std::string ScriptedBackend::Perform(DialogSession& session, const Action& action) {
  using K = Action::Kind;
  if (action.kind == K::Enter) {
    // A refused key is something a user can really meet, so it becomes a note and the script goes
    // on; the same holds for a refused close below.
    if (!session.UserEnter()) Record(ReportEvent::Kind::Note, u"Enter did nothing: the default button is disabled");
    return {};
  }
  if (action.kind == K::Tab) {
    session.UserTab();
    return {};
  }
  if (action.kind == K::Close) {
    if (!session.UserClose()) Record(ReportEvent::Kind::Note, u"close did nothing: Cancel is disabled");
    return {};
  }
  Control* control = session.Find(action.id);
  if (control == nullptr) return DialogName(session) + " has no control " + std::to_string(action.id);
  switch (action.kind) {
    case K::Type: {
      // Only notes what the field refuses: typing 12a3 records that "a" was refused. The whole
      // text still goes to UserType.
      if (control->IsDigitsOnly()) {
        std::u16string refused;
        for (const char16_t c : action.text)
          if (c < u'0' || c > u'9') refused.push_back(c);
        if (!refused.empty())
          Record(ReportEvent::Kind::Note,
                 win::Utf8ToUtf16("edit " + std::to_string(action.id) + " takes digits only and refused " +
                                  Quoted(refused)));
      }
      return session.UserType(*control, action.text);
    }
    case K::Select: {
      int index = action.number;
      if (action.hasText) {
        // -1 stands for not found and also keeps the loop running, so the first of several equal
        // entries wins. The comparison is exact, down to case and spaces.
        index = -1;
        const auto& items = control->Items();
        for (size_t i = 0; i < items.size() && index < 0; ++i)
          if (items[i].text == action.text) index = static_cast<int>(i);
        if (index < 0 && control->Kind() == ControlKind::ComboBox)
          return "combo box " + std::to_string(action.id) + " has no entry " + Quoted(action.text);
      }
      return session.UserSelect(*control, index);
    }
    case K::Step: return session.UserStep(*control, action.number);
    case K::Click: return session.UserClick(*control);
    case K::Check:
    case K::Uncheck: {
      if (control->Kind() != ControlKind::CheckBox && control->Kind() != ControlKind::RadioButton)
        return "control " + std::to_string(action.id) + " is not a check box";
      const bool wanted = action.kind == K::Check;
      // Already in the wanted state means nothing to do, so a repeated check does not toggle the
      // box back. An indeterminate box counts as not checked: check clicks it once and uncheck
      // leaves it alone.
      if ((control->Check() == BST_CHECKED) == wanted) return {};
      return session.UserClick(*control);
    }
    case K::Focus: return session.UserFocus(*control);
    default: return "unexpected action";
  }
}

// Plays actions until the dialog ends or the script fails. Perform may open message boxes, file
// dialogs or further dialogs, which take their actions from the same queue before control comes
// back here. An Opened and a Closed event are recorded in either case.
void ScriptedBackend::RunModal(DialogSession& session) {
  {
    ReportEvent opened;
    opened.kind = ReportEvent::Kind::Opened;
    opened.view = ViewOf(session);
    m_report.events.push_back(std::move(opened));
  }
  while (!session.Ended()) {
    const Action* action = Next(DialogName(session));
    if (action == nullptr) break;
    // Taken before Perform, since windows opened by the action move m_next further and a later
    // m_next - 1 would name the wrong action in the failure message.
    const size_t index = m_next - 1;
    if (action->kind == Action::Kind::AnswerMessage || action->kind == Action::Kind::AnswerFile) {
      Fail(Where(*action, index) + ": " + Describe(*action) + ", but no " +
           (action->kind == Action::Kind::AnswerMessage ? "message box" : "file dialog") + " shows; " +
           DialogName(session) + " is in front");
      break;
    }
    // Recorded before it is performed, so that the report lists the action ahead of the message
    // boxes and dialogs it causes.
    Record(ReportEvent::Kind::Action, win::Utf8ToUtf16(Describe(*action)));
    const std::string why = Perform(session, *action);
    if (!why.empty()) {
      Fail(Where(*action, index) + ": " + Describe(*action) + ": " + why);
      break;
    }
    // A window opened by the action can fail the script although Perform itself found nothing
    // wrong.
    if (m_report.failed) break;
  }
  // Only a dialog that is still running gets -1; one that ended by itself keeps its result.
  if (!session.Ended()) session.End(-1);
  ReportEvent closed;
  closed.kind = ReportEvent::Kind::Closed;
  closed.view = ViewOf(session);
  closed.result = session.Result();
  m_report.events.push_back(std::move(closed));
}

int ScriptedBackend::MessageBox(const MessageBoxRequest& request) {
  ReportEvent event;
  event.kind = ReportEvent::Kind::Message;
  event.caption = request.caption;
  event.text = request.text;
  m_report.events.push_back(std::move(event));
  // Called before the answer is looked up, so the listener hears of the message even when the
  // script has failed and the box returns 0.
  if (m_listener) m_listener(request);
  const Action* action = Next("the message box " + Quoted(request.text));
  if (action == nullptr) return 0;
  if (action->kind != Action::Kind::AnswerMessage) {
    Fail(Where(*action, m_next - 1) + ": " + Describe(*action) + ", but the message box " + Quoted(request.text) +
         " is in front");
    return 0;
  }
  Record(ReportEvent::Kind::Action, win::Utf8ToUtf16(Describe(*action)));
  return IDOK;
}

std::optional<std::u16string> ScriptedBackend::ChooseFile(const FileDialogRequest& request) {
  m_report.events.push_back(ReportEvent{});
  // Keeps the index and not a reference: Next and Record add events, which can move the whole
  // vector. The answer is filled in at this place later, so request and answer stay one event.
  const size_t at = m_report.events.size() - 1;
  m_report.events[at].kind = ReportEvent::Kind::FileDialog;
  m_report.events[at].file = request;
  const Action* action = Next(std::string("the ") + (request.save ? "save" : "open") + " dialog");
  if (action == nullptr) return std::nullopt;
  if (action->kind != Action::Kind::AnswerFile) {
    Fail(Where(*action, m_next - 1) + ": " + Describe(*action) + ", but the file dialog is in front");
    return std::nullopt;
  }
  Record(ReportEvent::Kind::Action, win::Utf8ToUtf16(Describe(*action)));
  if (action->cancel) return std::nullopt;
  // With file "out/plan.eps" the answer is that path; with file accept it is the name the request
  // proposes, even if that is empty.
  std::u16string answer = action->hasText ? action->text : request.fileName;
  m_report.events[at].answer = answer;
  return answer;
}

}  // namespace ui
