#include "LunoqPlayer/ui/AccessibleNames.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QVariant>

#include <algorithm>

namespace lunoq::ui {

namespace {

// The fallback name given last, so that a later update knows it for its own.
constexpr const char* kFallbackProperty = "lunoqFallbackAccessibleName";

QString PlainLine(const QString& text) {
  QString plain = Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
  plain.replace(QLatin1Char('&'), QString());  // mnemonic marks
  const qsizetype end = plain.indexOf(QLatin1Char('\n'));
  return (end < 0 ? plain : plain.left(end)).trimmed();
}

QString LabelText(const QLabel* label) {
  QString text = PlainLine(label->text());
  while (text.endsWith(QLatin1Char(':')) || text.endsWith(QChar(0xFF1A))) text.chop(1);
  return text.trimmed();
}

}  // namespace

bool IsInteractiveControl(const QWidget* w) {
  if (!w || w->isWindow()) return false;
  if (qobject_cast<const QScrollBar*>(w) || qobject_cast<const QHeaderView*>(w)) return false;
  // The edit inside a combo box or spin box is part of it.
  if (qobject_cast<const QLineEdit*>(w) && w->parentWidget() &&
      (qobject_cast<const QComboBox*>(w->parentWidget()) || qobject_cast<const QAbstractSpinBox*>(w->parentWidget())))
    return false;
  if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w) ||
      qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
      qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
      qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QTabBar*>(w) ||
      qobject_cast<const QAbstractItemView*>(w))
    return true;
  // A custom window the user works with the keyboard: a widget of ours
  // made straight from QWidget (Qt's containers have classes of their own).
  return w->metaObject() == &QWidget::staticMetaObject && w->focusPolicy() != Qt::NoFocus;
}

QString AccessibleNameOf(QWidget* widget) {
  QAccessibleInterface* face = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
  return face ? face->text(QAccessible::Name).trimmed() : QString();
}

QString FallbackAccessibleName(const QWidget* widget) {
  const QString tip = PlainLine(widget->toolTip());
  if (!tip.isEmpty()) return tip;
  // The label a person reads it by: on its row to its left, else just above.
  const QWidget* parent = widget->parentWidget();
  const QRect place = widget->geometry();
  const QLabel* best = nullptr;
  int bestGap = 0;
  bool bestOnRow = false;
  for (QObject* o : parent ? parent->children() : QObjectList()) {
    const auto* label = qobject_cast<const QLabel*>(o);
    if (!label || label->isHidden() || LabelText(label).isEmpty()) continue;
    const QRect r = label->geometry();
    const bool onRow = r.top() < place.bottom() && r.bottom() > place.top() && r.right() <= place.left() + 2;
    // Above it, or above and to the left (the label over a row of controls).
    const bool above = r.left() < place.right() && r.bottom() <= place.top() + 2 &&
                       place.top() - r.bottom() <= std::max(4, r.height());
    if (!onRow && !above) continue;
    const int gap = onRow ? place.left() - r.right() : place.top() - r.bottom();
    if (!best || (onRow && !bestOnRow) || (onRow == bestOnRow && gap < bestGap)) {
      best = label;
      bestGap = gap;
      bestOnRow = onRow;
    }
  }
  if (best) return LabelText(best);
  // A list or table by its column titles.
  if (const auto* view = qobject_cast<const QAbstractItemView*>(widget)) {
    if (const QAbstractItemModel* model = view->model()) {
      QStringList titles;
      for (int c = 0; c < model->columnCount() && titles.size() < 3; ++c) {
        const QString t = PlainLine(model->headerData(c, Qt::Horizontal).toString());
        if (!t.isEmpty() && t != QString::number(c + 1)) titles << t;
      }
      if (!titles.isEmpty()) return titles.join(QStringLiteral(", "));
    }
  }
  return {};
}

void UpdateAccessibleName(QWidget* widget) {
  if (!IsInteractiveControl(widget)) return;
  const QVariant given = widget->property(kFallbackProperty);
  const QString current = widget->accessibleName();
  // A name the program set itself stays.
  if (!current.isEmpty() && (!given.isValid() || given.toString() != current)) return;
  if (given.isValid()) {
    widget->setAccessibleName(QString());
    widget->setProperty(kFallbackProperty, QVariant());
  }
  if (!AccessibleNameOf(widget).isEmpty()) return;
  const QString fallback = FallbackAccessibleName(widget);
  if (fallback.isEmpty()) return;
  widget->setProperty(kFallbackProperty, fallback);
  widget->setAccessibleName(fallback);
}

bool CAccessibleNames::eventFilter(QObject* watched, QEvent* e) {
  if ((e->type() == QEvent::Show || e->type() == QEvent::ToolTipChange) && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    if (IsInteractiveControl(widget) && (e->type() == QEvent::Show || widget->isVisible())) {
      // Once the show has run its course: a window lays out and names its
      // controls in its own show handler, after its controls got theirs.
      QMetaObject::invokeMethod(
          widget,
          [control = QPointer<QWidget>(widget)] {
            if (control && control->isVisible()) UpdateAccessibleName(control);
          },
          Qt::QueuedConnection);
    }
  }
  return QObject::eventFilter(watched, e);
}

}  // namespace lunoq::ui
