// The desktop backend: design.
//
// In:  running dialog sessions (their templates, their state and every
//      change of it), message box and file dialog requests, from the
//      framework on the host's thread.
// Out: Qt windows that show that state, and the user's clicks and keys as
//      the session's User* operations, which send the dialog the same
//      notifications the scripted backend's actions do.
// Never: keeps state of its own that a dialog could read, writes a
//      control's text on its own (an up-down only reports its arrows), or
//      lets Qt's dialog conventions (default-button handling, exclusive radio
//      buttons, completion in combo boxes) act behind the framework's back.
//
// One DialogWindow per showing dialog (DialogWindow.cpp); nested dialogs run
// nested event loops, innermost last. Changes for a session whose window is
// not built yet (OnInitDialog's) are dropped: the window shows the whole
// state when it is built.
#include "platform/ui/qt/QtBackend.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "platform/ui/qt/DialogWindow.h"
#include "platform/ui/qt/Fonts.h"
#include "platform/ui/qt/Text.h"
#include "platform/win/Paths.h"

namespace ui::desktop {
namespace {

QMessageBox::Icon IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

struct FileDialogTexts {
  const char16_t* title;
  const char16_t* lookIn;
  const char16_t* fileName;
  const char16_t* fileType;
  const char16_t* accept;
  const char16_t* reject;
};

// The classic file dialog's words, in the language of the request. Qt's
// labels for the folder and the type show no mnemonics; the others do.
FileDialogTexts TextsOf(win::Language language, bool save) {
  switch (language) {
    case win::Language::ChineseTraditional:
      return save ? FileDialogTexts{u"另存新檔", u"儲存於:", u"檔案名稱(&N):", u"存檔類型:", u"儲存(&S)", u"取消"}
                  : FileDialogTexts{u"開啟", u"查詢:", u"檔案名稱(&N):", u"檔案類型:", u"開啟(&O)", u"取消"};
    case win::Language::ChineseSimplified:
      return save ? FileDialogTexts{u"另存为", u"保存在:", u"文件名(&N):", u"保存类型:", u"保存(&S)", u"取消"}
                  : FileDialogTexts{u"打开", u"查找范围:", u"文件名(&N):", u"文件类型:", u"打开(&O)", u"取消"};
    case win::Language::Japanese:
      return save ? FileDialogTexts{u"名前を付けて保存", u"保存する場所:", u"ファイル名(&N):",
                                    u"ファイルの種類:", u"保存(&S)", u"キャンセル"}
                  : FileDialogTexts{u"開く", u"ファイルの場所:", u"ファイル名(&N):", u"ファイルの種類:",
                                    u"開く(&O)", u"キャンセル"};
    case win::Language::English: break;
  }
  return save ? FileDialogTexts{u"Save As", u"Save in:", u"File &name:", u"Save as type:", u"&Save", u"Cancel"}
              : FileDialogTexts{u"Open", u"Look in:", u"File &name:", u"Files of type:", u"&Open", u"Cancel"};
}

// One name filter for Qt: the description shown (HideNameFilterDetails
// hides the parenthesis) and the patterns matched, where "*.*", which
// Windows reads as every file, becomes "*".
QString NameFilter(const FileFilter& filter) {
  QStringList patterns;
  for (const QString& pattern : ToQt(filter.pattern).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QString trimmed = pattern.trimmed();
    patterns << (trimmed == QLatin1String("*.*") ? QStringLiteral("*") : trimmed);
  }
  if (patterns.isEmpty()) patterns << QStringLiteral("*");
  QString description = ToQt(filter.description);
  // Qt reads the last parenthesis of a filter as its patterns.
  description.replace(QLatin1Char('('), QChar(0xFF08)).replace(QLatin1Char(')'), QChar(0xFF09));
  if (description.isEmpty()) description = patterns.join(QLatin1Char(' '));
  return description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// After a modal window closes, its owner takes the keyboard again, as a
// window manager would do; without one (the offscreen platform) nobody
// would.
void Reactivate(QWidget* owner) {
  if (owner == nullptr || !owner->isVisible()) return;
  owner->activateWindow();
  QApplication::setActiveWindow(owner);
}

// A modal window of Qt's own (a message box, the file dialog) takes the
// keyboard once its loop shows it, as a window manager would give it; the
// offscreen platform of Qt 6 gives it to nobody, and the file dialog's name
// field then types without focus (and keeps a selection of every folder of a
// typed path).
void ActivateWhenShown(QDialog& dialog) {
  QTimer::singleShot(0, &dialog, [&dialog] {
    if (!dialog.isVisible()) return;
    dialog.activateWindow();
    QApplication::setActiveWindow(&dialog);
  });
}

}  // namespace

QtBackend::QtBackend() {
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows"))) QApplication::setStyle(style);
}

QtBackend::~QtBackend() = default;

DialogWindow* QtBackend::Find(const DialogSession& session) const {
  for (DialogWindow* window : m_windows)
    if (&window->Session() == &session) return window;
  return nullptr;
}

QWidget* QtBackend::WindowOf(const DialogSession& session) const { return Find(session); }

QWidget* QtBackend::WidgetOf(const Control& control) const {
  const DialogWindow* window = Find(control.Dialog());
  return window != nullptr ? window->WidgetOf(control) : nullptr;
}

QWidget* QtBackend::OwnerFor(HWND handle) const {
  if (const DialogSession* session = DialogOfHandle(handle))
    if (DialogWindow* window = Find(*session)) return window;
  return m_windows.empty() ? nullptr : m_windows.back();
}

void QtBackend::RunModal(DialogSession& session) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    session.End(-1);
    return;
  }
  QWidget* parent = nullptr;
  if (const DialogSession* owning = DialogOfHandle(session.Parent())) parent = Find(*owning);
  const auto window = std::make_unique<DialogWindow>(session, parent);
  QEventLoop loop;
  window->SetLoop(&loop);
  m_windows.push_back(window.get());
  struct Forget {
    std::vector<DialogWindow*>& windows;
    DialogWindow* window;
    ~Forget() { windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end()); }
  } forget{m_windows, window.get()};

  window->SyncAll();
  window->show();
  window->raise();
  window->activateWindow();
  // Activation is the window system's; the dialog takes the keyboard now.
  QApplication::setActiveWindow(window.get());
  // Showing may move Qt's focus (to the first button of its own choice).
  window->Sync(nullptr, Change::Focus);
  if (!session.Ended()) loop.exec();
  if (!session.Ended()) session.End(-1);
  window->hide();
  Reactivate(parent);
}

void QtBackend::Changed(DialogSession& session, const Control* control, Change what) {
  if (DialogWindow* window = Find(session)) window->Sync(control, what);
}

int QtBackend::MessageBox(const MessageBoxRequest& request) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return 0;
  QWidget* owner = OwnerFor(request.owner);
  QMessageBox box(owner);
  box.setFont(DialogFont(request.language));
  box.setWindowTitle(ToQt(request.caption));
  box.setTextFormat(Qt::PlainText);
  box.setText(ToQt(request.text));
  box.setIcon(IconOf(request.type));
  QPushButton* ok = box.addButton(ToQt(OkButtonText(request.language)), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  ActivateWhenShown(box);
  box.exec();
  box.hide();
  Reactivate(owner);
  // Escape and the close box count as OK, as in a box with only OK.
  return box.clickedButton() == ok ? IDOK : 0;
}

std::optional<std::u16string> QtBackend::ChooseFile(const FileDialogRequest& request) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return std::nullopt;
  const FileDialogTexts texts = TextsOf(request.language, request.save);
  QWidget* owner = OwnerFor(request.owner);
  QFileDialog dialog(owner);
  dialog.setFont(DialogFont(request.language));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, (request.flags & OFN_OVERWRITEPROMPT) == 0);
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setWindowTitle(request.title.empty() ? ToQt(texts.title) : ToQt(request.title));
  dialog.setLabelText(QFileDialog::LookIn, ToQt(texts.lookIn));
  dialog.setLabelText(QFileDialog::FileName, ToQt(texts.fileName));
  dialog.setLabelText(QFileDialog::FileType, ToQt(texts.fileType));
  dialog.setLabelText(QFileDialog::Accept, ToQt(texts.accept));
  dialog.setLabelText(QFileDialog::Reject, ToQt(texts.reject));
  QStringList filters;
  for (const FileFilter& filter : request.filters) filters << NameFilter(filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.front());
  }
  const QString folder = request.initialFolder.empty()
                             ? QDir::currentPath()
                             : QString::fromStdString(win::ToFsPath(request.initialFolder).string());
  dialog.setDirectory(folder);
  if (!request.fileName.empty()) dialog.selectFile(ToQt(request.fileName));
  // Room for the places list's names ("Computer" and the home folder),
  // which Qt's narrow default cuts.
  if (auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"))) {
    const int total = std::max(splitter->width(), 600);
    splitter->setSizes({total / 5, total - total / 5});
  }
  ActivateWhenShown(dialog);
  const int answer = dialog.exec();
  dialog.hide();
  Reactivate(owner);
  if (answer != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  return FromQt(QDir::toNativeSeparators(chosen.front()));
}

POINT QtBackend::CursorPos() {
  const QPoint point = QCursor::pos();
  return POINT{point.x(), point.y()};
}

RECT QtBackend::DesktopRect() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return RECT{0, 0, 1024, 768};
  const QRect area = screen->availableGeometry();
  return RECT{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
}

SIZE QtBackend::DialogBaseUnits(const DialogTemplate&) { return SIZE{kBaseUnitX, kBaseUnitY}; }

}  // namespace ui::desktop
