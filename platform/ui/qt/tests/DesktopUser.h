// What the desktop backend's tests share: the application on Qt's offscreen
// platform with the desktop backend installed, and a user who works the
// windows in front with the mouse and the keyboard (Qt's test library),
// step by step, while the code under test runs its modal loops.
//
//   desktoptest::User user;
//   user.OnDialog(101, "choose English", [](desktoptest::Window& w) { w.Click(3008); });
//   user.OnMessageBox("answer", [](QMessageBox& box) { desktoptest::Press(box, 0); });
//   user.Start();
//   driver.ShowProperties(nullptr);   // runs while the user acts
//   user.Finish();                    // every step was done, nothing left open
//
// Each step waits (up to a timeout) for its window to be in front and for
// its own condition, then acts. An act may open a modal window (a click on
// OK that shows a message box): the next steps then run inside that
// window's loop. A step that times out fails the test and ends every window
// still open, so nothing waits for a user who is not there.
#pragma once

#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/qt/QtBackend.h"

namespace desktoptest {

// The offscreen application and the desktop backend, made once per process
// and current from then on.
ui::desktop::QtBackend& Backend();

// A dialog of the framework in front.
class Window {
 public:
  explicit Window(QWidget* window) : m_window(window) {}
  QWidget* Widget() const { return m_window; }
  unsigned TemplateId() const;
  QWidget* Control(int id) const;  // fails the test when missing
  template <typename T>
  T* As(int id) const {
    return dynamic_cast<T*>(Control(id));
  }
  QLineEdit* Edit(int id) const;  // an edit, or a combo box's edit field

  // The user's gestures.
  void Click(int id) const;                  // the left button in the middle of the control
  void ClickArrow(int id, bool up) const;    // an up-down's upper or lower arrow
  void ClickInto(int id) const;              // into an edit (focus, caret)
  void ReplaceText(int id, const QString& text) const;  // click in, select all, type
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const;  // to the focus
  void Type(const QString& text) const;      // keys to the focus
  // Opens a drop-down list with the mouse and clicks its entry `row`.
  void ChooseWithMouse(int id, int row) const;

 private:
  QWidget* m_window;
};

// Opens a drop-down list with the mouse and clicks its entry `row`.
void ChooseWithMouse(QComboBox& combo, int row);

// Clicks button `index` of a message box.
void Press(QMessageBox& box, int index = 0);

class User {
 public:
  User();
  ~User();
  User(const User&) = delete;
  User& operator=(const User&) = delete;

  // Steps, in order. `ready` is an extra condition on the window in front.
  User& OnDialog(unsigned templateId, std::string what, std::function<void(Window&)> act,
                 std::function<bool(Window&)> ready = {});
  User& OnMessageBox(std::string what, std::function<void(QMessageBox&)> act);
  User& OnFileDialog(std::string what, std::function<void(QFileDialog&)> act,
                     std::function<bool(QFileDialog&)> ready = {});

  void Start();
  // Fails the test when a step is left or one timed out.
  void Finish();
  bool TimedOut() const { return m_timedOut; }

 private:
  struct Step {
    std::string what;
    std::function<bool()> ready;
    std::function<void()> act;
  };
  void Tick();
  void GiveUp(const std::string& why);

  // Owns the pending ticks: they go with the user.
  QObject m_ticks;
  std::vector<Step> m_steps;
  // The windows that acts in progress work on, innermost last.
  std::vector<QWidget*> m_acting;
  size_t m_next = 0;
  int m_waited = 0;
  bool m_timedOut = false;
  std::string m_failure;
};

// Fails the test where a widget of the innermost running dialog shows
// another state than the framework holds: enabled, text, check, entries,
// selection.
void ExpectMirrorsSession();

// The window in front: the innermost modal window that shows.
QWidget* Front();

// Saves a picture of a window, with a caption bar drawn above it (the
// offscreen platform draws no frames), as <build>/artefacts/desktop-dialogs/<name>.png.
QImage Screenshot(QWidget& window);
void SaveScreenshot(QWidget& window, const std::string& name);

}  // namespace desktoptest
