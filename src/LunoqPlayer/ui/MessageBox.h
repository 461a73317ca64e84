// The one entry point of the program's message boxes (AfxMessageBox and
// MessageBox): the Win32 type flags in, the button pressed out. A handler
// can replace how boxes are shown, which is how tests answer them without
// a person, and how the program's skinned boxes take over from QMessageBox
// (the general dialogs install theirs at start-up).
//
// Two kinds of request reach the handler: an ordinary box (type flags, no
// buttons of its own), and a question whose buttons the caller chooses
// (ShowQuestionBox: an icon kind and buttons with their own result ids).
#pragma once

#include <QString>

#include <functional>
#include <vector>

class QWidget;

inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

namespace lunoq::ui {

// Icon kinds of a question box.
enum MessageBoxIcon { kIconNone = 0, kIconWarning = 1, kIconError = 2, kIconQuestion = 3, kIconInformation = 4 };

struct MessageBoxButton {
  int id = 0;  // the result when this button is pressed
  QString text;
};

struct MessageBoxRequest {
  QWidget* parent = nullptr;
  QString text;
  QString caption;
  unsigned type = MB_OK;
  // A question box: its icon kind and its buttons, left to right. Empty
  // for an ordinary box.
  int iconType = kIconNone;
  std::vector<MessageBoxButton> buttons;

  bool IsQuestion() const { return !buttons.empty(); }
};
using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// Shows the box (through the handler when one is set) and returns IDOK,
// IDCANCEL, IDYES or IDNO.
int ShowMessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned type = MB_OK);
// A question with the caller's buttons: the id of the button pressed, or
// IDOK (Enter) or IDCANCEL (Esc, the close button), which may be neither.
int ShowQuestionBox(QWidget* parent, const QString& text, int iconType, std::vector<MessageBoxButton> buttons);
// Sets the handler (an empty one restores QMessageBox); returns the previous one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
// The toolkit's own box (QMessageBox) for a request, whatever handler is set.
int ShowPlatformMessageBox(const MessageBoxRequest& request);

}  // namespace lunoq::ui
