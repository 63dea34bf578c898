// The up-down control: two bevelled arrow buttons in the style's manner.
#include "platform/ui/qt/Widgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace ui::desktop {
namespace {

// Held down, the arrow repeats as the classic control does: a pause, then
// steady steps.
constexpr int kFirstRepeatMs = 400;
constexpr int kRepeatMs = 80;

}  // namespace

UpDown::UpDown(bool horizontal, QWidget* parent) : QWidget(parent), m_horizontal(horizontal) {
  setFocusPolicy(Qt::NoFocus);
  m_repeat.setSingleShot(false);
  QObject::connect(&m_repeat, &QTimer::timeout, this, [this] {
    m_repeat.setInterval(kRepeatMs);
    if (m_pressed != 0 && isEnabled() && onArrow) onArrow(m_pressed);
  });
}

QRect UpDown::ArrowRect(int arrow) const {
  const QRect all = rect();
  if (m_horizontal) {
    const int half = all.width() / 2;
    return arrow > 0 ? QRect(all.left() + half, all.top(), all.width() - half, all.height())
                     : QRect(all.left(), all.top(), half, all.height());
  }
  const int half = all.height() / 2;
  return arrow > 0 ? QRect(all.left(), all.top(), all.width(), half)
                   : QRect(all.left(), all.top() + half, all.width(), all.height() - half);
}

void UpDown::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  for (const int arrow : {+1, -1}) {
    QStyleOptionButton button;
    button.initFrom(this);
    button.rect = ArrowRect(arrow);
    button.state |= m_pressed == arrow ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &button, &painter, this);

    QStyleOption indicator;
    indicator.initFrom(this);
    indicator.rect = button.rect.adjusted(2, 2, -2, -2);
    if (m_pressed == arrow) indicator.rect.translate(1, 1);
    const QStyle::PrimitiveElement element =
        m_horizontal ? (arrow > 0 ? QStyle::PE_IndicatorArrowRight : QStyle::PE_IndicatorArrowLeft)
                     : (arrow > 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown);
    style()->drawPrimitive(element, &indicator, &painter, this);
  }
}

void UpDown::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) {
    QWidget::mousePressEvent(event);
    return;
  }
  m_pressed = ArrowRect(+1).contains(event->position().toPoint()) ? +1 : -1;
  update();
  m_repeat.setInterval(kFirstRepeatMs);
  m_repeat.start();
  if (onArrow) onArrow(m_pressed);
}

void UpDown::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Release();
  QWidget::mouseReleaseEvent(event);
}

void UpDown::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange && !isEnabled()) Release();
  QWidget::changeEvent(event);
}

void UpDown::hideEvent(QHideEvent* event) {
  Release();
  QWidget::hideEvent(event);
}

void UpDown::Release() {
  m_repeat.stop();
  if (m_pressed != 0) {
    m_pressed = 0;
    update();
  }
}

}  // namespace ui::desktop
