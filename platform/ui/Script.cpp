// Scripts of user actions: the text form and the builder.
#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/ui/Scripted.h"
#include "platform/win/WideText.h"

namespace ui {
namespace {

// The quoted flag keeps a text apart from a word of the same letters: in a select line "2" is the
// text of an entry, while 2 is an index.
struct Token {
  std::string text;
  bool quoted = false;
};

// Splits a line into words and quoted texts; false (with why) on an
// unterminated quote. '#' outside quotes ends the line.
bool Tokenize(std::string_view line, std::vector<Token>& tokens, std::string& why) {
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // Tested only where a token could start, so a '#' in the middle of a word stays part of that
    // word.
    if (c == '#') break;
    Token token;
    if (c == '"') {
      token.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
          token.text.push_back(line[i++]);
          continue;
        }
        token.text.push_back(d);
      }
      if (!closed) {
        why = "a text has no closing quote";
        return false;
      }
    } else {
      // A quote also ends a word, so 3004"555" gives the two tokens 3004 and 555, the second one
      // quoted.
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '"')
        token.text.push_back(line[i++]);
    }
    tokens.push_back(std::move(token));
  }
  return true;
}

// Accepts a whole decimal number and nothing else: "12x", a lone sign and a value too large for
// int all fail. The leading plus is skipped by hand because from_chars takes a minus but no plus,
// and step lines are written with +1.
bool ToInt(const Token& token, int& value) {
  if (token.quoted || token.text.empty()) return false;
  const char* first = token.text.data();
  const char* last = first + token.text.size();
  if (*first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, value);
  return error == std::errc() && end == last && first != last;
}

// One line into an action; empty answer on success, else the right form.
std::string ParseAction(const std::vector<Token>& t, Action& action) {
  using K = Action::Kind;
  // The caller must pass at least one token. An action may be half filled when a form error comes
  // back, so it is only good for use after an empty answer.
  const std::string& verb = t[0].text;
  // Stores the id as a side effect of the check, which is why each form calls it before accepting
  // the line.
  const auto idAt1 = [&] { return t.size() >= 2 && ToInt(t[1], action.id); };
  if (verb == "type") {
    action.kind = K::Type;
    if (t.size() != 3 || !idAt1() || !t[2].quoted) return "type takes: type ID \"TEXT\"";
    action.text = win::Utf8ToUtf16(t[2].text);
    return {};
  }
  if (verb == "select") {
    action.kind = K::Select;
    if (t.size() != 3 || !idAt1()) return "select takes: select ID \"ENTRY\" or select ID INDEX";
    if (t[2].quoted) {
      action.hasText = true;
      action.text = win::Utf8ToUtf16(t[2].text);
    } else if (!ToInt(t[2], action.number)) {
      return "select takes: select ID \"ENTRY\" or select ID INDEX";
    }
    return {};
  }
  if (verb == "step") {
    action.kind = K::Step;
    // The sign gives the direction, so 0 is refused; numbers beyond +1 and -1 are accepted as
    // well.
    if (t.size() != 3 || !idAt1() || !ToInt(t[2], action.number) || action.number == 0)
      return "step takes: step ID +1 or step ID -1";
    return {};
  }
  const struct {
    const char* name;
    K kind;
  } withId[] = {{"click", K::Click}, {"check", K::Check}, {"uncheck", K::Uncheck}, {"focus", K::Focus}};
  for (const auto& entry : withId) {
    if (verb != entry.name) continue;
    action.kind = entry.kind;
    if (t.size() != 2 || !idAt1()) return verb + " takes: " + verb + " ID";
    return {};
  }
  const struct {
    const char* name;
    K kind;
  } bare[] = {{"tab", K::Tab}, {"enter", K::Enter}, {"close", K::Close}, {"snapshot", K::Snapshot}};
  for (const auto& entry : bare) {
    if (verb != entry.name) continue;
    action.kind = entry.kind;
    if (t.size() != 1) return verb + " takes nothing more";
    return {};
  }
  if (verb == "message") {
    action.kind = K::AnswerMessage;
    if (t.size() != 2 || t[1].quoted || t[1].text != "ok") return "message takes: message ok";
    return {};
  }
  if (verb == "file") {
    action.kind = K::AnswerFile;
    // The quoted form is tested first, so file "cancel" answers with a file of that name, while
    // the bare word cancel dismisses the dialog.
    if (t.size() == 2 && t[1].quoted) {
      action.hasText = true;
      action.text = win::Utf8ToUtf16(t[1].text);
      return {};
    }
    if (t.size() == 2 && t[1].text == "cancel") {
      action.cancel = true;
      return {};
    }
    // Neither hasText nor cancel is set here; ChooseFile reads that combination as taking the
    // proposed name.
    if (t.size() == 2 && t[1].text == "accept") return {};
    return "file takes: file \"PATH\", file accept or file cancel";
  }
  if (verb == "cursor") {
    action.kind = K::Cursor;
    if (t.size() != 3 || !ToInt(t[1], action.number) || !ToInt(t[2], action.number2)) return "cursor takes: cursor X Y";
    return {};
  }
  return "unknown action \"" + verb + "\"";
}

}  // namespace

// All or nothing: the first bad line stops the parse and drops the actions gathered so far, so a
// caller never gets the front half of a broken script. An empty text gives no actions and no
// error.
ScriptParseResult ParseScript(std::string_view text) {
  ScriptParseResult result;
  int lineNumber = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // The last line may lack a line break; the rest then becomes empty, which ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Counted before the line is looked at, so blank and comment lines count too and the numbers
    // match those of a text editor, from 1.
    ++lineNumber;
    std::vector<Token> tokens;
    std::string why;
    if (Tokenize(line, tokens, why) && !tokens.empty()) {
      if (tokens[0].quoted) {
        why = "a line starts with an action, not a text";
      } else {
        Action action;
        action.line = lineNumber;
        why = ParseAction(tokens, action);
        if (why.empty()) result.actions.push_back(std::move(action));
      }
    }
    if (!why.empty()) {
      result.error = "line " + std::to_string(lineNumber) + ": " + why;
      result.actions.clear();
      return result;
    }
  }
  return result;
}

ScriptParseResult ReadScriptFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  // Inserting an empty file sets the fail state on content, not on file. The test below therefore
  // reports only a file that could not be opened or read, and an empty one parses as an empty
  // script.
  if (file) content << file.rdbuf();
  if (!file) {
    ScriptParseResult result;
    result.error = "cannot read the script " + path;
    return result;
  }
  std::string text = content.str();
  // Drops a UTF-8 byte order mark, which would otherwise stick to the first word and make it an
  // unknown action.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  ScriptParseResult result = ParseScript(text);
  if (!result.error.empty()) result.error = path + ": " + result.error;
  return result;
}

namespace {
// Leaves line at 0, by which Where knows that the action was built in code and names it by its
// position instead.
Action Make(Action::Kind kind, int id = 0) {
  Action action;
  action.kind = kind;
  action.id = id;
  return action;
}
}  // namespace

Script& Script::Type(int id, std::u16string text) {
  Action action = Make(Action::Kind::Type, id);
  action.text = std::move(text);
  actions.push_back(std::move(action));
  return *this;
}

// hasText stays false, which makes Perform use the number as the index.
Script& Script::Select(int id, int index) {
  Action action = Make(Action::Kind::Select, id);
  action.number = index;
  actions.push_back(std::move(action));
  return *this;
}

// Perform goes by hasText and not by whether the text is empty, so an entry with an empty text can
// be chosen too.
Script& Script::Select(int id, std::u16string text) {
  Action action = Make(Action::Kind::Select, id);
  action.text = std::move(text);
  action.hasText = true;
  actions.push_back(std::move(action));
  return *this;
}

Script& Script::Step(int id, int delta) {
  Action action = Make(Action::Kind::Step, id);
  action.number = delta;
  actions.push_back(std::move(action));
  return *this;
}

Script& Script::Click(int id) {
  actions.push_back(Make(Action::Kind::Click, id));
  return *this;
}
Script& Script::Check(int id) {
  actions.push_back(Make(Action::Kind::Check, id));
  return *this;
}
Script& Script::Uncheck(int id) {
  actions.push_back(Make(Action::Kind::Uncheck, id));
  return *this;
}
Script& Script::Focus(int id) {
  actions.push_back(Make(Action::Kind::Focus, id));
  return *this;
}
Script& Script::Tab() {
  actions.push_back(Make(Action::Kind::Tab));
  return *this;
}
Script& Script::Enter() {
  actions.push_back(Make(Action::Kind::Enter));
  return *this;
}
Script& Script::Close() {
  actions.push_back(Make(Action::Kind::Close));
  return *this;
}
Script& Script::AnswerMessage() {
  actions.push_back(Make(Action::Kind::AnswerMessage));
  return *this;
}

Script& Script::AnswerFile(std::u16string path) {
  Action action = Make(Action::Kind::AnswerFile);
  action.text = std::move(path);
  action.hasText = true;
  actions.push_back(std::move(action));
  return *this;
}

Script& Script::AcceptFile() {
  actions.push_back(Make(Action::Kind::AnswerFile));
  return *this;
}

// The cancel flag is looked at before any name, both when the action is described and when
// ChooseFile answers.
Script& Script::CancelFile() {
  Action action = Make(Action::Kind::AnswerFile);
  action.cancel = true;
  actions.push_back(std::move(action));
  return *this;
}

Script& Script::Cursor(int x, int y) {
  Action action = Make(Action::Kind::Cursor);
  action.number = x;
  action.number2 = y;
  actions.push_back(std::move(action));
  return *this;
}

Script& Script::Snapshot() {
  actions.push_back(Make(Action::Kind::Snapshot));
  return *this;
}

// There is no text form for this action, so it comes only from scripts built in code. An empty
// function is allowed and is passed over when its turn comes.
Script& Script::Inspect(std::function<void(DialogSession&)> look) {
  Action action = Make(Action::Kind::Inspect);
  action.inspect = std::move(look);
  actions.push_back(std::move(action));
  return *this;
}

}  // namespace ui
