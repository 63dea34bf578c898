// A running dialog as a Qt window: building the widgets from the template,
// showing the session's state, and handing the user's actions to it.
#include "platform/ui/qt/DialogWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

#include "platform/ui/qt/Fonts.h"
#include "platform/ui/qt/Text.h"
#include "platform/ui/qt/Widgets.h"

namespace ui::desktop {
namespace {

// The closed height of a combo box, in dialog units: what the dialog font
// gives its selection field (the template's height is the dropped list's).
constexpr int kComboClosedDialogUnits = 13;
// Rows of a dropped list, in pixels, to size the list from the template.
constexpr int kListRowPixels = 15;

int MulDiv(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  return static_cast<int>((product + (product >= 0 ? denominator / 2 : -denominator / 2)) / denominator);
}

class SyncGuard {
 public:
  explicit SyncGuard(int& depth) : m_depth(depth) { ++m_depth; }
  ~SyncGuard() { --m_depth; }
  SyncGuard(const SyncGuard&) = delete;
  SyncGuard& operator=(const SyncGuard&) = delete;

 private:
  int& m_depth;
};

bool IsButton(ControlKind kind) {
  return kind == ControlKind::PushButton || kind == ControlKind::CheckBox || kind == ControlKind::RadioButton;
}

bool TakesTab(const Control& control) {
  return (control.Style() & WS_TABSTOP) != 0 && control.Enabled() && control.CanTakeFocus();
}

// Whether the text carries a mnemonic or an escaped ampersand, which the
// widget must interpret rather than show.
bool HasAmpersand(const Control& control) {
  if (control.Kind() == ControlKind::Static && (control.Style() & SS_NOPREFIX) != 0) return false;
  return control.Text().find(u'&') != std::u16string::npos;
}

}  // namespace

DialogWindow::DialogWindow(DialogSession& session, QWidget* parent) : QDialog(parent), m_session(&session) {
  const DialogTemplate& source = session.Template();
  setObjectName(QStringLiteral("dialog-%1").arg(source.id));
  setProperty("vexTemplateId", static_cast<uint>(source.id));
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if ((source.style & WS_SYSMENU) != 0) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  setWindowFlags(flags);
  setWindowModality(Qt::ApplicationModal);
  setSizeGripEnabled(false);
  setFont(DialogFont(source.language));
  installEventFilter(this);
  Build();
}

DialogWindow::~DialogWindow() = default;

QRect DialogWindow::PixelRect(const DialogRect& rect) const {
  const SIZE units = m_session->BaseUnits();
  return QRect(MulDiv(rect.x, units.cx, 4), MulDiv(rect.y, units.cy, 8), MulDiv(rect.cx, units.cx, 4),
               MulDiv(rect.cy, units.cy, 8));
}

size_t DialogWindow::IndexOf(const Control* control) const {
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (m_entries[i].control == control) return i;
  return kNone;
}

QWidget* DialogWindow::WidgetOf(const Control& control) const {
  const size_t index = IndexOf(&control);
  return index == kNone ? nullptr : m_entries[index].widget;
}

void DialogWindow::Build() {
  const auto& controls = m_session->Controls();
  m_entries.resize(controls.size());
  for (size_t i = 0; i < controls.size(); ++i) {
    Entry& entry = m_entries[i];
    entry.control = controls[i].get();
    entry.widget = Make(entry, i);
    QWidget* widget = entry.widget;
    widget->setObjectName(QStringLiteral("control-%1").arg(entry.control->Id()));
    widget->setProperty("vexControlId", entry.control->Id());
    widget->setProperty("vexControlIndex", static_cast<qulonglong>(i));
    widget->installEventFilter(this);
    m_indexOf[widget] = i;
    if (entry.edit != nullptr && entry.edit != widget) {
      entry.edit->installEventFilter(this);
      m_indexOf[entry.edit] = i;
    }
    entry.home = widget->geometry();
    const bool focusable = entry.control->CanTakeFocus();
    widget->setFocusPolicy(!focusable ? Qt::NoFocus
                                      : (entry.control->Style() & WS_TABSTOP) != 0 ? Qt::StrongFocus
                                                                                  : Qt::ClickFocus);
  }
  PlaceUpDowns();
  // Group boxes frame the controls that stand over them; they never take
  // a click from them.
  for (Entry& entry : m_entries)
    if (entry.control->Kind() == ControlKind::GroupBox) entry.widget->lower();
}

// An aligned up-down stands against its buddy's pixels, as the control
// places itself: mapping both from dialog units on their own could leave a
// gap or an overlap of a pixel.
void DialogWindow::PlaceUpDowns() {
  for (Entry& entry : m_entries) {
    const Control& upDown = *entry.control;
    const DWORD style = upDown.Style();
    if (upDown.Kind() != ControlKind::UpDown || upDown.Buddy() == nullptr ||
        (style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) == 0)
      continue;
    const size_t buddy = IndexOf(upDown.Buddy());
    if (buddy == kNone) continue;
    const QRect edit = m_entries[buddy].home;
    const int width = entry.home.width();
    entry.home = (style & UDS_ALIGNRIGHT) != 0 ? QRect(edit.right() + 1, edit.top(), width, edit.height())
                                               : QRect(edit.left() - width, edit.top(), width, edit.height());
    entry.widget->setGeometry(entry.home);
  }
}

// A text that its control cannot show on one line gets the room it needs
// where that room is free: first to the right (up to the next control, the
// frame of its group box or the dialog's edge), then, for a label, in lines
// below. Controls that the templates made too narrow for their texts then
// show them whole instead of cutting them.
void DialogWindow::FitText(Entry& entry) {
  const ControlKind kind = entry.control->Kind();
  if (kind != ControlKind::Static && kind != ControlKind::CheckBox && kind != ControlKind::RadioButton) return;
  const QRect home = entry.home;
  QWidget* widget = entry.widget;
  const QString text = kind == ControlKind::Static ? static_cast<QLabel*>(widget)->text()
                                                   : static_cast<QAbstractButton*>(widget)->text();
  const QFontMetrics metrics(widget->font());
  const QString shown = HasAmpersand(*entry.control) ? WithoutMnemonics(text) : text;
  int need = metrics.horizontalAdvance(shown);
  if (kind != ControlKind::Static) {
    QStyleOptionButton option;
    option.initFrom(widget);
    const bool check = kind == ControlKind::CheckBox;
    need += widget->style()->pixelMetric(check ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth,
                                         &option, widget) +
            widget->style()->pixelMetric(check ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing,
                                         &option, widget) +
            2;
  }
  if (need <= home.width()) {
    widget->setGeometry(home);
    return;
  }
  const SIZE units = m_session->BaseUnits();
  int right = width() - MulDiv(4, units.cx, 4);
  int bottom = height() - MulDiv(4, units.cy, 8);
  for (const Entry& other : m_entries) {
    if (&other == &entry) continue;
    const QRect r = other.widget->geometry();
    if (other.control->Kind() == ControlKind::GroupBox) {
      if (r.contains(home)) {
        right = std::min(right, r.right() - 4);
        bottom = std::min(bottom, r.bottom() - 4);
      }
      continue;
    }
    if (r.bottom() >= home.top() && r.top() <= home.bottom() && r.left() > home.left())
      right = std::min(right, r.left() - 3);
  }
  const int wide = std::max(home.width(), right - home.left());
  if (need <= wide || kind != ControlKind::Static) {
    widget->setGeometry(home.left(), home.top(), std::min(need, wide), home.height());
    return;
  }
  for (const Entry& other : m_entries) {
    if (&other == &entry || other.control->Kind() == ControlKind::GroupBox) continue;
    const QRect r = other.widget->geometry();
    if (r.right() >= home.left() && r.left() < home.left() + wide && r.top() > home.top())
      bottom = std::min(bottom, r.top() - 1);
  }
  const int tall = metrics.boundingRect(QRect(0, 0, wide, 10000), Qt::TextWordWrap | Qt::TextShowMnemonic, text).height();
  widget->setGeometry(home.left(), home.top(), wide, std::max(home.height(), std::min(tall, bottom - home.top())));
}

QWidget* DialogWindow::Make(Entry& entry, size_t index) {
  Control& control = *entry.control;
  const DWORD style = control.Style();
  const QRect rect = PixelRect(control.Rect());
  const auto mnemonic = [this, index] { Mnemonic(index); };
  // Children belong to this window (Qt's parent ownership).
  switch (control.Kind()) {
    case ControlKind::PushButton: {
      auto* button = new PushButton(this);
      button->setAutoDefault(true);
      button->setDefault(control.IsDefaultButton());
      button->onMnemonic = mnemonic;
      QObject::connect(button, &QAbstractButton::clicked, this, [this, index] {
        m_session->UserClick(*m_entries[index].control);
        SyncControl(m_entries[index]);
      });
      button->setGeometry(rect);
      return button;
    }
    case ControlKind::CheckBox:
    case ControlKind::RadioButton: {
      QAbstractButton* button = nullptr;
      if (control.Kind() == ControlKind::CheckBox) {
        auto* box = new CheckBox(this);
        const DWORD type = style & BS_TYPEMASK;
        box->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
        box->onMnemonic = mnemonic;
        button = box;
      } else {
        auto* radio = new RadioButton(this);
        // The framework clears the other buttons of the group.
        radio->setAutoExclusive(false);
        radio->onMnemonic = mnemonic;
        button = radio;
      }
      button->setCheckable(true);
      QObject::connect(button, &QAbstractButton::clicked, this, [this, index] {
        m_session->UserClick(*m_entries[index].control);
        SyncControl(m_entries[index]);
      });
      button->setGeometry(rect);
      return button;
    }
    case ControlKind::GroupBox: {
      auto* group = new GroupBox(this);
      group->onMnemonic = mnemonic;
      group->setAttribute(Qt::WA_TransparentForMouseEvents);
      group->setGeometry(rect);
      return group;
    }
    case ControlKind::Static: {
      auto* label = new Label(this);
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(true);
      Qt::Alignment alignment = Qt::AlignTop | Qt::AlignLeft;
      if ((style & 0x3) == SS_CENTER) alignment = Qt::AlignTop | Qt::AlignHCenter;
      if ((style & 0x3) == SS_RIGHT) alignment = Qt::AlignTop | Qt::AlignRight;
      label->setAlignment(alignment);
      label->onMnemonic = mnemonic;
      label->setGeometry(rect);
      return label;
    }
    case ControlKind::Edit: {
      auto* edit = new QLineEdit(this);
      entry.edit = edit;
      if (control.IsDigitsOnly())
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
      edit->setReadOnly((style & ES_READONLY) != 0);
      if ((style & 0x3) == ES_CENTER) edit->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
      if ((style & 0x3) == ES_RIGHT) edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      QObject::connect(edit, &QLineEdit::textEdited, this, [this, index](const QString& text) {
        m_session->UserType(*m_entries[index].control, FromQt(text));
        SyncControl(m_entries[index]);
      });
      edit->setGeometry(rect);
      return edit;
    }
    case ControlKind::ComboBox: {
      auto* combo = new QComboBox(this);
      entry.combo = combo;
      if (control.HasEditField()) {
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setCompleter(nullptr);
        entry.edit = combo->lineEdit();
        // The edit field is the user's: Qt must not pick an entry because
        // the typed text happens to match one when editing ends.
        entry.edit->disconnect(SIGNAL(editingFinished()), combo);
        entry.edit->disconnect(SIGNAL(returnPressed()), combo);
        QObject::connect(entry.edit, &QLineEdit::textEdited, this, [this, index](const QString& text) {
          m_session->UserType(*m_entries[index].control, FromQt(text));
          SyncControl(m_entries[index]);
        });
      }
      QObject::connect(combo, &QComboBox::activated, this, [this, index](int row) {
        m_session->UserSelect(*m_entries[index].control, row);
        SyncControl(m_entries[index]);
      });
      const SIZE units = m_session->BaseUnits();
      const int closed = MulDiv(kComboClosedDialogUnits, units.cy, 8);
      combo->setMaxVisibleItems(std::max(1, (rect.height() - closed) / kListRowPixels));
      combo->setGeometry(rect.x(), rect.y(), rect.width(), closed);
      return combo;
    }
    case ControlKind::UpDown: {
      auto* upDown = new UpDown((style & UDS_HORZ) != 0, this);
      upDown->onArrow = [this, index](int arrow) {
        Control& self = *m_entries[index].control;
        // An inverted range turns the arrows round, as the control does.
        const int delta = self.RangeMin() > self.RangeMax() ? -arrow : arrow;
        m_session->UserStep(self, delta);
      };
      upDown->setGeometry(rect);
      return upDown;
    }
  }
  return new QWidget(this);
}

// --- Showing the state ---------------------------------------------------------

void DialogWindow::SyncAll() {
  SyncGuard guard(m_syncing);
  setWindowTitle(ToQt(m_session->Caption()));
  // The size first: texts find their room within it.
  SyncPlacement();
  for (Entry& entry : m_entries) {
    SyncControl(entry);
    SyncEditSelection(entry);
  }
  SyncFocus();
}

void DialogWindow::Sync(const Control* control, Change what) {
  SyncGuard guard(m_syncing);
  if (control == nullptr) {
    switch (what) {
      case Change::Text: setWindowTitle(ToQt(m_session->Caption())); break;
      case Change::Placement: SyncPlacement(); break;
      case Change::Ended:
        if (m_loop != nullptr) m_loop->quit();
        break;
      case Change::Focus: SyncFocus(); break;
      default: break;
    }
    return;
  }
  const size_t index = IndexOf(control);
  if (index == kNone) return;
  Entry& entry = m_entries[index];
  switch (what) {
    case Change::Text: SyncText(entry); break;
    case Change::Enabled: entry.widget->setEnabled(control->Enabled()); break;
    case Change::Check: SyncCheck(entry); break;
    case Change::Items: SyncItems(entry); break;
    case Change::Selection: SyncSelection(entry); break;
    case Change::EditSelection: SyncEditSelection(entry); break;
    case Change::Range: entry.widget->update(); break;
    case Change::Focus: SyncFocus(); break;
    case Change::Placement:
    case Change::Ended: break;
  }
}

void DialogWindow::SyncControl(Entry& entry) {
  SyncGuard guard(m_syncing);
  entry.widget->setEnabled(entry.control->Enabled());
  if (entry.combo != nullptr) {
    SyncItems(entry);
  } else {
    SyncText(entry);
    SyncCheck(entry);
  }
}

void DialogWindow::SyncText(Entry& entry) {
  const Control& control = *entry.control;
  const QString text = ToQt(control.Text());
  switch (control.Kind()) {
    case ControlKind::Static: {
      auto* label = static_cast<Label*>(entry.widget);
      if (label->text() != text) label->setText(text);
      // A buddy makes the label show its mnemonic and own the shortcut;
      // the shortcut comes back here (Mnemonic), so it may be the label.
      label->setBuddy(HasAmpersand(control) ? label : nullptr);
      FitText(entry);
      break;
    }
    case ControlKind::GroupBox: static_cast<QGroupBox*>(entry.widget)->setTitle(text); break;
    case ControlKind::PushButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton: {
      auto* button = static_cast<QAbstractButton*>(entry.widget);
      if (button->text() != text) button->setText(text);
      FitText(entry);
      break;
    }
    case ControlKind::Edit:
    case ControlKind::ComboBox:
      if (entry.edit != nullptr && entry.edit->text() != text) entry.edit->setText(text);
      break;
    case ControlKind::UpDown: break;
  }
}

void DialogWindow::SyncItems(Entry& entry) {
  if (entry.combo == nullptr) return;
  QComboBox* combo = entry.combo;
  const auto& items = entry.control->Items();
  bool same = combo->count() == static_cast<int>(items.size());
  for (int i = 0; same && i < combo->count(); ++i)
    same = combo->itemText(i) == ToQt(items[static_cast<size_t>(i)].text);
  if (!same) {
    const QSignalBlocker blocker(combo);
    combo->clear();
    for (const ListItem& item : items) combo->addItem(ToQt(item.text));
  }
  SyncSelection(entry);
}

void DialogWindow::SyncSelection(Entry& entry) {
  if (entry.combo == nullptr) return;
  const int selection = entry.control->Selection();
  const int wanted = selection >= 0 && selection < entry.combo->count() ? selection : -1;
  if (entry.combo->currentIndex() != wanted) {
    const QSignalBlocker blocker(entry.combo);
    entry.combo->setCurrentIndex(wanted);
  }
  SyncText(entry);
}

void DialogWindow::SyncEditSelection(Entry& entry) {
  if (entry.edit == nullptr) return;
  const Control& control = *entry.control;
  // As in the classic edit, only the focused one shows its selection.
  if (m_session->Focus() != &control) {
    if (entry.edit->hasSelectedText()) entry.edit->deselect();
    return;
  }
  const int length = static_cast<int>(entry.edit->text().size());
  const int start = std::clamp(control.SelectionStart(), 0, length);
  const int end = std::clamp(control.SelectionEnd(), start, length);
  if (start == end) {
    entry.edit->setCursorPosition(start);
  } else {
    entry.edit->setSelection(start, end - start);
  }
}

void DialogWindow::SyncCheck(Entry& entry) {
  const ControlKind kind = entry.control->Kind();
  if (kind != ControlKind::CheckBox && kind != ControlKind::RadioButton) return;
  const int check = entry.control->Check();
  if (auto* box = dynamic_cast<QCheckBox*>(entry.widget); box != nullptr && box->isTristate()) {
    box->setCheckState(check == BST_CHECKED         ? Qt::Checked
                       : check == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                    : Qt::Unchecked);
    return;
  }
  static_cast<QAbstractButton*>(entry.widget)->setChecked(check == BST_CHECKED);
}

void DialogWindow::SyncFocus() {
  SyncGuard guard(m_syncing);
  const Control* focus = m_session->Focus();
  if (focus == nullptr) return;
  const size_t index = IndexOf(focus);
  if (index == kNone) return;
  Entry& entry = m_entries[index];
  // Focus the user gave by a click is there already, with the caret
  // where the click put it.
  if (entry.widget->hasFocus()) return;
  for (Entry& other : m_entries)
    if (other.edit != nullptr && other.edit->hasSelectedText()) other.edit->deselect();
  entry.widget->setFocus(Qt::OtherFocusReason);
  SyncEditSelection(entry);
}

void DialogWindow::SyncPlacement() {
  const RECT placement = m_session->Placement();
  setFixedSize(placement.right - placement.left, placement.bottom - placement.top);
  move(placement.left, placement.top);
  // SWP_HIDEWINDOW and SWP_SHOWWINDOW, once the dialog runs.
  if (!m_session->Visible() && isVisible()) hide();
  if (m_session->Visible() && !isVisible() && m_loop != nullptr) show();
}

// --- The user's actions -----------------------------------------------------------

bool DialogWindow::eventFilter(QObject* watched, QEvent* event) {
  size_t index = kNone;
  if (watched != this) {
    const auto found = m_indexOf.find(watched);
    if (found == m_indexOf.end()) return QDialog::eventFilter(watched, event);
    index = found->second;
  }
  switch (event->type()) {
    case QEvent::KeyPress:
      // Only the innermost dialog takes keys; Qt keeps the user's input
      // from windows behind a modal one, and so does this.
      if (ActiveDialog() != m_session) return true;
      if (Key(index, static_cast<QKeyEvent*>(event))) return true;
      break;
    case QEvent::FocusIn:
      // Clicking a control focuses it; focus that Qt moves on its own
      // (activation, a closing popup) follows the session instead.
      if (index != kNone && m_syncing == 0 &&
          static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason)
        m_session->SetFocus(m_entries[index].control);
      break;
    default: break;
  }
  return QDialog::eventFilter(watched, event);
}

void DialogWindow::keyPressEvent(QKeyEvent* event) {
  if (ActiveDialog() != m_session || Key(kNone, event)) return;
  QDialog::keyPressEvent(event);
}

void DialogWindow::reject() { m_session->UserClose(); }

void DialogWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  m_session->UserClose();
}

bool DialogWindow::Key(size_t index, QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  const int key = event->key();
  const bool plain = (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0;
  if (!plain) return false;
  if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && (modifiers & Qt::ShiftModifier) != 0)) {
    TabBackward();
    return true;
  }
  if (key == Qt::Key_Tab) {
    m_session->UserTab();
    return true;
  }
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    m_session->UserEnter();
    return true;
  }
  if (key == Qt::Key_Escape) {
    m_session->UserClose();
    return true;
  }
  if (index == kNone) return false;
  Control& control = *m_entries[index].control;
  const bool up = key == Qt::Key_Up || key == Qt::Key_Right;
  const bool down = key == Qt::Key_Down || key == Qt::Key_Left;
  if (control.Kind() == ControlKind::Edit && (key == Qt::Key_Up || key == Qt::Key_Down)) {
    if (Control* upDown = UpDownOfBuddy(control)) {
      const int arrow = key == Qt::Key_Up ? +1 : -1;
      m_session->UserStep(*upDown, upDown->RangeMin() > upDown->RangeMax() ? -arrow : arrow);
      return true;
    }
    return false;
  }
  if (IsButton(control.Kind()) && (up || down)) {
    MoveInGroup(index, key == Qt::Key_Down || key == Qt::Key_Right);
    return true;
  }
  return false;
}

Control* DialogWindow::UpDownOfBuddy(const Control& edit) const {
  for (const Entry& entry : m_entries) {
    Control& candidate = *entry.control;
    if (candidate.Kind() == ControlKind::UpDown && candidate.Buddy() == &edit &&
        (candidate.Style() & UDS_ARROWKEYS) != 0 && candidate.Enabled())
      return &candidate;
  }
  return nullptr;
}

void DialogWindow::Mnemonic(size_t index) {
  Control& control = *m_entries[index].control;
  if (IsButton(control.Kind())) {
    m_session->UserClick(control);
    SyncControl(m_entries[index]);
    return;
  }
  // A label's mnemonic moves to the control that follows it in tab order.
  const size_t count = m_entries.size();
  for (size_t step = 1; step < count; ++step) {
    Control& next = *m_entries[(index + step) % count].control;
    if (TakesTab(next)) {
      m_session->UserFocus(next);
      return;
    }
  }
}

void DialogWindow::TabBackward() {
  const size_t count = m_entries.size();
  if (count == 0) return;
  size_t start = IndexOf(m_session->Focus());
  if (start == kNone) start = 0;
  for (size_t step = 1; step <= count; ++step) {
    Control& previous = *m_entries[(start + count - step) % count].control;
    if (TakesTab(previous)) {
      m_session->UserFocus(previous);
      return;
    }
  }
}

void DialogWindow::MoveInGroup(size_t index, bool forward) {
  // The group runs from the last WS_GROUP control at or before this one to
  // the next WS_GROUP control, and the arrows wrap round within it.
  size_t first = index;
  while (first > 0 && (m_entries[first].control->Style() & WS_GROUP) == 0) --first;
  size_t last = index + 1;
  while (last < m_entries.size() && (m_entries[last].control->Style() & WS_GROUP) == 0) ++last;
  const size_t size = last - first;
  for (size_t step = 1; step < size; ++step) {
    const size_t offset = forward ? (index - first + step) % size : (index - first + size - step) % size;
    Control& target = *m_entries[first + offset].control;
    if (!target.Enabled() || !target.CanTakeFocus()) continue;
    if (target.IsAutomaticRadio()) {
      m_session->UserClick(target);
    } else {
      m_session->UserFocus(target);
    }
    return;
  }
}

}  // namespace ui::desktop
