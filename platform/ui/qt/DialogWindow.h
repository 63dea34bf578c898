// One running dialog as a Qt window: a widget for every control of the
// template, at the template's place, mirroring the session's state, and
// handing what the user does to the session's User* operations.
//
// The session holds the state; this window only shows it. Qt may change a
// widget as the user works it (a checked box, typed text, a chosen entry);
// the session's answer then sets the widget to what the framework decided,
// so a refused action leaves no trace.
//
// Keys follow the dialog manager, not Qt: Tab and Shift+Tab walk the
// template order (Tab through the session), Enter presses the focused or the
// default button, Escape and the close box cancel (nothing happens while a
// Cancel button is disabled), arrows move within a group of buttons (and
// check automatic radio buttons), Up and Down in an up-down's buddy step it,
// and Alt with a mnemonic focuses the control after a label or clicks a
// button.
#pragma once

#include <QDialog>
#include <cstddef>
#include <unordered_map>
#include <vector>

#include "platform/ui/Session.h"

class QComboBox;
class QEventLoop;
class QLineEdit;

namespace ui::desktop {

class DialogWindow : public QDialog {
 public:
  DialogWindow(DialogSession& session, QWidget* parent);
  ~DialogWindow() override;
  DialogWindow(const DialogWindow&) = delete;
  DialogWindow& operator=(const DialogWindow&) = delete;

  DialogSession& Session() const { return *m_session; }
  QWidget* WidgetOf(const Control& control) const;

  // The loop that runs while the dialog shows; Ended leaves it.
  void SetLoop(QEventLoop* loop) { m_loop = loop; }

  // Shows the whole state of the session, or one change of it.
  void SyncAll();
  void Sync(const Control* control, Change what);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct Entry {
    Control* control = nullptr;
    QWidget* widget = nullptr;
    QRect home;                   // the template's place, in pixels
    QLineEdit* edit = nullptr;    // edits and the edit field of a combo box
    QComboBox* combo = nullptr;
  };
  static constexpr size_t kNone = static_cast<size_t>(-1);

  void Build();
  QWidget* Make(Entry& entry, size_t index);
  QRect PixelRect(const DialogRect& rect) const;
  void PlaceUpDowns();
  void FitText(Entry& entry);
  size_t IndexOf(const Control* control) const;

  void SyncControl(Entry& entry);
  void SyncText(Entry& entry);
  void SyncItems(Entry& entry);
  void SyncSelection(Entry& entry);
  void SyncEditSelection(Entry& entry);
  void SyncCheck(Entry& entry);
  void SyncFocus();
  void SyncPlacement();

  // The user's actions, handed to the session.
  bool Key(size_t index, QKeyEvent* event);
  void Mnemonic(size_t index);
  void TabBackward();
  void MoveInGroup(size_t index, bool forward);
  Control* UpDownOfBuddy(const Control& edit) const;

  DialogSession* m_session;
  std::vector<Entry> m_entries;
  std::unordered_map<const QObject*, size_t> m_indexOf;
  QEventLoop* m_loop = nullptr;
  int m_syncing = 0;
};

}  // namespace ui::desktop
