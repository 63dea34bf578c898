// The widgets that stand for the template's controls where Qt's own do not
// behave as the dialog framework needs:
// - every widget with a mnemonic hands its shortcut to the dialog window,
//   which does what the dialog manager does (focus the next control after a
//   label, click a button);
// - check boxes and radio buttons never change their own state: a click is
//   reported, and the framework's state (which checks automatic buttons and
//   clears a radio button's group) comes back to them;
// - the up-down control is two arrow buttons that report a step up or down
//   and nothing else; its buddy's text is the dialog's business.
#pragma once

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace ui::desktop {

template <typename Base>
class WithMnemonic : public Base {
 public:
  using Base::Base;
  std::function<void()> onMnemonic;

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::Shortcut && onMnemonic) {
      onMnemonic();
      return true;
    }
    return Base::event(event);
  }
};

class Label : public WithMnemonic<QLabel> {
 public:
  using WithMnemonic::WithMnemonic;
};

class GroupBox : public WithMnemonic<QGroupBox> {
 public:
  using WithMnemonic::WithMnemonic;
};

class PushButton : public WithMnemonic<QPushButton> {
 public:
  using WithMnemonic::WithMnemonic;
};

// A click anywhere on the control counts, as on the classic control, not
// only on the box and its text.
class CheckBox : public WithMnemonic<QCheckBox> {
 public:
  using WithMnemonic::WithMnemonic;

 protected:
  void nextCheckState() override {}
  bool hitButton(const QPoint& point) const override { return rect().contains(point); }
};

class RadioButton : public WithMnemonic<QRadioButton> {
 public:
  using WithMnemonic::WithMnemonic;

 protected:
  void nextCheckState() override {}
  bool hitButton(const QPoint& point) const override { return rect().contains(point); }
};

class UpDown : public QWidget {
 public:
  UpDown(bool horizontal, QWidget* parent);
  // Called with +1 for the up (or right) arrow and -1 for the other, once
  // a press and again while the button is held.
  std::function<void(int arrow)> onArrow;
  // The arrow held down: +1, -1 or 0.
  int Pressed() const { return m_pressed; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QRect ArrowRect(int arrow) const;
  void Release();

  bool m_horizontal;
  int m_pressed = 0;
  QTimer m_repeat;
};

}  // namespace ui::desktop
