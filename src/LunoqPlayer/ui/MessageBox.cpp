/*
 * Turns each call into a MessageBoxRequest and passes it to the installed handler, or to
 * QMessageBox when there is none. Both public entry points meet in Show, and the platform box then
 * splits again on whether the request has buttons of its own.
 */
#include "LunoqPlayer/ui/MessageBox.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace lunoq::ui {

namespace {

MessageBoxHandler& Handler() {
  static MessageBoxHandler handler;
  return handler;
}

int Show(const MessageBoxRequest& request) {
  // Works on a copy, so a handler that calls SetMessageBoxHandler while it runs does not destroy
  // itself. A handler that wants the plain box must call ShowPlatformMessageBox, since
  // ShowMessageBox would lead back to it.
  const MessageBoxHandler handler = Handler();
  return handler ? handler(request) : ShowPlatformMessageBox(request);
}

QMessageBox::Icon IconOfType(unsigned type) {
  // The icon sits in the second hex digit and the button set in the first: 0x34 is a warning
  // (0x30) with Yes and No (0x4).
  switch (type & 0xF0) {
    case MB_ICONERROR:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONWARNING:
      return QMessageBox::Warning;
    case MB_ICONINFORMATION:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

QMessageBox::Icon IconOfKind(int kind) {
  switch (kind) {
    case kIconWarning:
      return QMessageBox::Warning;
    case kIconError:
      return QMessageBox::Critical;
    case kIconQuestion:
      return QMessageBox::Question;
    case kIconInformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

int ShowQuestion(const MessageBoxRequest& r) {
  QMessageBox box(IconOfKind(r.iconType), r.caption, r.text, QMessageBox::NoButton, r.parent);
  std::vector<std::pair<QAbstractButton*, int>> ids;
  for (const MessageBoxButton& b : r.buttons) ids.emplace_back(box.addButton(b.text, QMessageBox::ActionRole), b.id);
  // Esc closes with IDCANCEL; there is no button of that role.
  const int shown = box.exec();
  // For added buttons the value of exec is not an id of ours, so the pressed button is found by
  // its pointer.
  for (const auto& [button, id] : ids)
    if (box.clickedButton() == button) return id;
  return shown == QMessageBox::Ok ? IDOK : IDCANCEL;
}

}  // namespace

int ShowPlatformMessageBox(const MessageBoxRequest& r) {
  if (r.IsQuestion()) return ShowQuestion(r);
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  switch (r.type & 0xF) {
    case MB_OKCANCEL:
      buttons = QMessageBox::Ok | QMessageBox::Cancel;
      break;
    case MB_YESNOCANCEL:
      buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
      break;
    case MB_YESNO:
      buttons = QMessageBox::Yes | QMessageBox::No;
      break;
    // A button set not listed here keeps the single OK button.
    default:
      break;
  }
  QMessageBox box(IconOfType(r.type), r.caption, r.text, buttons, r.parent);
  switch (box.exec()) {
    case QMessageBox::Ok:
      return IDOK;
    case QMessageBox::Yes:
      return IDYES;
    case QMessageBox::No:
      return IDNO;
    default:
      return IDCANCEL;
  }
}

int ShowMessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned type) {
  MessageBoxRequest request;
  request.parent = parent;
  request.text = text;
  request.caption = caption;
  request.type = type;
  return Show(request);
}

// With an empty button list the request counts as an ordinary box: one OK button, and iconType is
// not used.
int ShowQuestionBox(QWidget* parent, const QString& text, int iconType, std::vector<MessageBoxButton> buttons) {
  MessageBoxRequest request;
  request.parent = parent;
  request.text = text;
  request.iconType = iconType;
  request.buttons = std::move(buttons);
  return Show(request);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  // A moved-from std::function has an unspecified value, so the next line must assign it even when
  // the new handler is empty.
  MessageBoxHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

}  // namespace lunoq::ui
