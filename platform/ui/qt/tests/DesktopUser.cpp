#include "platform/ui/qt/tests/DesktopUser.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QtTest/QTest>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/ui/Session.h"

namespace desktoptest {
namespace {

constexpr int kTickMs = 10;
constexpr int kStepTimeoutMs = 10000;
// A dropped list ignores the release of the click that opened it for a
// double-click interval; a user's second click comes later.
constexpr int kListSettleMs = 450;

struct Application {
  ~Application() {
    backend.reset();
    application.reset();
  }
  Application() {
    // Real widgets without a display, and the same pixels on every machine.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    argv[0] = name.data();
    application = std::make_unique<QApplication>(argc, argv);
    backend = std::make_unique<ui::desktop::QtBackend>();
    ui::SetBackend(backend.get());
  }
  std::string name = "ui_desktop_test";
  int argc = 1;
  char* argv[2] = {nullptr, nullptr};
  std::unique_ptr<QApplication> application;
  std::unique_ptr<ui::desktop::QtBackend> backend;
};

std::unique_ptr<Application>& TheApplicationSlot() {
  static std::unique_ptr<Application> application;
  return application;
}

Application& TheApplication() {
  std::unique_ptr<Application>& application = TheApplicationSlot();
  if (!application) application = std::make_unique<Application>();
  return *application;
}

// The application object goes before main returns: Qt's own globals, made
// after it, are gone by the time statics are destroyed.
class ApplicationEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    if (auto& application = TheApplicationSlot()) {
      ui::SetBackend(nullptr);
      application.reset();
    }
  }
};
// Owned by the test library from here on.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

}  // namespace

ui::desktop::QtBackend& Backend() { return *TheApplication().backend; }

QWidget* Front() {
  QWidget* modal = QApplication::activeModalWidget();
  return modal != nullptr && modal->isVisible() ? modal : nullptr;
}

// --- Window -------------------------------------------------------------------

unsigned Window::TemplateId() const { return m_window->property("vexTemplateId").toUInt(); }

QWidget* Window::Control(int id) const {
  for (QWidget* child : m_window->findChildren<QWidget*>()) {
    const QVariant value = child->property("vexControlId");
    if (value.isValid() && value.toInt() == id && child->parentWidget() == m_window) return child;
  }
  ADD_FAILURE() << "dialog " << TemplateId() << " has no control " << id;
  return m_window;
}

QLineEdit* Window::Edit(int id) const {
  QWidget* widget = Control(id);
  if (auto* edit = dynamic_cast<QLineEdit*>(widget)) return edit;
  if (auto* combo = dynamic_cast<QComboBox*>(widget); combo != nullptr && combo->lineEdit() != nullptr)
    return combo->lineEdit();
  ADD_FAILURE() << "control " << id << " has no edit field";
  return nullptr;
}

void Window::Click(int id) const {
  QWidget* widget = Control(id);
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

void Window::ClickArrow(int id, bool up) const {
  QWidget* widget = Control(id);
  const QRect r = widget->rect();
  const QPoint point(r.center().x(), up ? r.top() + r.height() / 4 : r.bottom() - r.height() / 4);
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, point);
}

void Window::ClickInto(int id) const {
  QLineEdit* edit = Edit(id);
  if (edit == nullptr) return;
  QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(edit->width() - 4, edit->height() / 2));
}

void Window::ReplaceText(int id, const QString& text) const {
  ClickInto(id);
  Key(Qt::Key_A, Qt::ControlModifier);
  Type(text);
}

void Window::Key(Qt::Key key, Qt::KeyboardModifiers modifiers) const {
  QWidget* focus = QApplication::focusWidget();
  QTest::keyClick(focus != nullptr ? focus : m_window, key, modifiers);
}

void Window::Type(const QString& text) const {
  QWidget* focus = QApplication::focusWidget();
  QTest::keyClicks(focus != nullptr ? focus : m_window, text);
}

void Window::ChooseWithMouse(int id, int row) const {
  auto* combo = dynamic_cast<QComboBox*>(Control(id));
  ASSERT_NE(combo, nullptr) << id;
  desktoptest::ChooseWithMouse(*combo, row);
}

void ChooseWithMouse(QComboBox& combo, int row) {
  // The arrow at the right opens the list, also for a combo box with an edit field.
  QTest::mouseClick(&combo, Qt::LeftButton, Qt::NoModifier, QPoint(combo.width() - 6, combo.height() / 2));
  QAbstractItemView* view = combo.view();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, 2000)) << "the list did not drop";
  QTest::qWait(kListSettleMs);
  const QPoint point = view->visualRect(view->model()->index(row, 0)).center();
  QMouseEvent move(QEvent::MouseMove, point, view->viewport()->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(view->viewport(), &move);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
}

void Press(QMessageBox& box, int index) {
  const QList<QAbstractButton*> buttons = box.buttons();
  ASSERT_GT(buttons.size(), index);
  QAbstractButton* button = buttons[index];
  QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

// --- User -----------------------------------------------------------------------

User::User() { TheApplication(); }

User::~User() {
  if (m_next < m_steps.size() && !m_timedOut) GiveUp("the test ended before step \"" + m_steps[m_next].what + "\"");
}

User& User::OnDialog(unsigned templateId, std::string what, std::function<void(Window&)> act,
                     std::function<bool(Window&)> ready) {
  m_steps.push_back(Step{
      std::move(what),
      [templateId, ready] {
        QWidget* front = Front();
        if (front == nullptr || front->property("vexTemplateId").toUInt() != templateId) return false;
        Window window(front);
        return !ready || ready(window);
      },
      [act] {
        Window window(Front());
        act(window);
      }});
  return *this;
}

User& User::OnMessageBox(std::string what, std::function<void(QMessageBox&)> act) {
  m_steps.push_back(Step{std::move(what), [] { return dynamic_cast<QMessageBox*>(Front()) != nullptr; },
                         [act] { act(*dynamic_cast<QMessageBox*>(Front())); }});
  return *this;
}

User& User::OnFileDialog(std::string what, std::function<void(QFileDialog&)> act,
                         std::function<bool(QFileDialog&)> ready) {
  m_steps.push_back(Step{std::move(what),
                         [ready] {
                           auto* dialog = dynamic_cast<QFileDialog*>(Front());
                           return dialog != nullptr && (!ready || ready(*dialog));
                         },
                         [act] { act(*dynamic_cast<QFileDialog*>(Front())); }});
  return *this;
}

void User::Start() { QTimer::singleShot(kTickMs, &m_ticks, [this] { Tick(); }); }

void User::Tick() {
  if (m_timedOut) return;
  if (m_next >= m_steps.size()) {
    // Every step is done: a window that still shows waits for nobody.
    if (Front() == nullptr) return;
    m_waited += kTickMs;
    if (m_waited > kStepTimeoutMs) {
      GiveUp(std::string("every step is done, but a ") + Front()->metaObject()->className() + " \"" +
             Front()->windowTitle().toStdString() + "\" is still open");
      return;
    }
    QTimer::singleShot(kTickMs, &m_ticks, [this] { Tick(); });
    return;
  }
  // An act that waits (for a dropped list, say) lets events run; the next
  // step waits for it unless the act opened a window of its own.
  if (!m_acting.empty() && Front() == m_acting.back()) {
    QTimer::singleShot(kTickMs, &m_ticks, [this] { Tick(); });
    return;
  }
  const Step& step = m_steps[m_next];
  if (!step.ready()) {
    m_waited += kTickMs;
    if (m_waited > kStepTimeoutMs) {
      QWidget* front = Front();
      GiveUp("step \"" + step.what + "\" found no window to act on; in front: " +
             (front == nullptr ? std::string("nothing")
                               : front->metaObject()->className() + std::string(" \"") +
                                     front->windowTitle().toStdString() + "\""));
      return;
    }
    QTimer::singleShot(kTickMs, &m_ticks, [this] { Tick(); });
    return;
  }
  ++m_next;
  m_waited = 0;
  // The next step is on its way before this one acts: the act may block
  // in a modal window's loop, where the next step has to run.
  QTimer::singleShot(kTickMs, &m_ticks, [this] { Tick(); });
  m_acting.push_back(Front());
  step.act();
  m_acting.pop_back();
}

void User::GiveUp(const std::string& why) {
  m_timedOut = true;
  m_failure = why;
  ADD_FAILURE() << why;
  // Nobody is left to act: end whatever still shows, innermost first.
  for (int round = 0; round < 20; ++round) {
    QWidget* front = Front();
    if (front == nullptr) break;
    if (const ui::DialogSession* session = ui::ActiveDialog();
        session != nullptr && Backend().WindowOf(*session) == front) {
      const_cast<ui::DialogSession*>(session)->End(-1);
    } else if (auto* dialog = dynamic_cast<QDialog*>(front)) {
      dialog->done(0);
    } else {
      front->close();
    }
    QApplication::processEvents();
  }
}

void User::Finish() {
  QApplication::processEvents();
  if (!m_timedOut && m_next < m_steps.size())
    ADD_FAILURE() << "step \"" << m_steps[m_next].what << "\" was never done";
  m_next = m_steps.size();
}

void ExpectMirrorsSession() {
  const ui::DialogSession* session = ui::ActiveDialog();
  ASSERT_NE(session, nullptr);
  for (const auto& control : session->Controls()) {
    QWidget* widget = Backend().WidgetOf(*control);
    ASSERT_NE(widget, nullptr) << control->Id();
    SCOPED_TRACE("control " + std::to_string(control->Id()));
    EXPECT_EQ(widget->isEnabled(), control->Enabled());
    const QString text = QString::fromUtf16(control->Text().data(), static_cast<int>(control->Text().size()));
    if (auto* label = dynamic_cast<QLabel*>(widget)) {
      EXPECT_EQ(label->text(), text);
    }
    if (auto* edit = dynamic_cast<QLineEdit*>(widget)) {
      EXPECT_EQ(edit->text(), text);
    }
    if (auto* button = dynamic_cast<QAbstractButton*>(widget)) {
      EXPECT_EQ(button->text(), text);
      if (button->isCheckable()) {
        EXPECT_EQ(button->isChecked(), control->Check() == BST_CHECKED);
      }
    }
    if (auto* combo = dynamic_cast<QComboBox*>(widget)) {
      ASSERT_EQ(combo->count(), static_cast<int>(control->Items().size()));
      for (int i = 0; i < combo->count(); ++i) {
        const std::u16string& item = control->Items()[static_cast<size_t>(i)].text;
        EXPECT_EQ(combo->itemText(i), QString::fromUtf16(item.data(), static_cast<int>(item.size())));
      }
      EXPECT_EQ(combo->currentIndex(), control->Selection());
      EXPECT_EQ(combo->currentText(), text);
    }
  }
}

// --- Screenshots ------------------------------------------------------------------

QImage Screenshot(QWidget& window) {
  const QImage client = window.grab().toImage();
  const int caption = 18;
  QImage shot(client.width() + 2, client.height() + caption + 2, QImage::Format_RGB32);
  shot.fill(QColor(0xD4, 0xD0, 0xC8));
  QPainter painter(&shot);
  painter.fillRect(QRect(1, 1, client.width(), caption), QColor(0x0A, 0x24, 0x6A));
  QFont font = window.font();
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(5, 1, client.width() - 8, caption), Qt::AlignVCenter | Qt::AlignLeft, window.windowTitle());
  painter.drawImage(1, caption + 1, client);
  painter.setPen(QColor(0x40, 0x40, 0x40));
  painter.drawRect(shot.rect().adjusted(0, 0, -1, -1));
  return shot;
}

void SaveScreenshot(QWidget& window, const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(VEX_BINARY_DIR) / "artefacts" / "desktop-dialogs";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const std::filesystem::path file = folder / (name + ".png");
  EXPECT_TRUE(Screenshot(window).save(QString::fromStdString(file.string()), "PNG")) << file;
}

}  // namespace desktoptest
