/*
 * Turns a message box request into one of three windows and returns the id of the answer.
 * AsQuestion first rewrites requests that need their own buttons, and DoMessageBox then picks the
 * window from the rewritten request, running it modally.
 */
#include "LunoqPlayer/dialogs/MessageBoxes.h"

#include "LunoqPlayer/dialogs/DlgMsgBox.h"
#include "LunoqPlayer/dialogs/DlgMsgTip.h"
#include "LunoqPlayer/skin/ShowLoading.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

namespace lunoq::dialogs {

using lunoq::ui::MessageBoxButton;
using lunoq::ui::MessageBoxRequest;

namespace {

int IconOfFlags(unsigned type) {
  // The mask keeps the icon bits only, so button flags in the same value do not disturb the match.
  switch (type & 0xF0) {
    case MB_ICONWARNING:
      return lunoq::ui::kIconWarning;
    case MB_ICONERROR:
      return lunoq::ui::kIconError;
    case MB_ICONQUESTION:
      return lunoq::ui::kIconQuestion;
    case MB_ICONINFORMATION:
      return lunoq::ui::kIconInformation;
    default:
      return lunoq::ui::kIconNone;
  }
}

constexpr int kTextYes = 11117;
constexpr int kTextNo = 11118;
constexpr int kTextOk = 10001;
constexpr int kTextCancel = 10003;

}  // namespace

MessageBoxRequest AsQuestion(const MessageBoxRequest& request) {
  // The type is compared whole here, so MB_YESNOCANCEL with an icon flag passes on to the switch
  // and gets explicit buttons.
  if (request.IsQuestion() || request.type == MB_YESNOCANCEL) return request;
  MessageBoxRequest q = request;
  switch (request.type & 0xF) {
    case MB_OKCANCEL:
      if (request.type == MB_OKCANCEL) return request;  // the tip's own pair
      q.buttons = {{IDOK, LangText(kTextOk)}, {IDCANCEL, LangText(kTextCancel)}};
      break;
    case MB_YESNO:
      // MB_YESNO | MB_ICONQUESTION arrives here because 0xF strips the icon bits; IconOfFlags
      // later reads those bits from the same value.
      q.buttons = {{IDYES, LangText(kTextYes)}, {IDNO, LangText(kTextNo)}};
      break;
    case MB_YESNOCANCEL:
      q.buttons = {{IDYES, LangText(kTextYes)}, {IDNO, LangText(kTextNo)}, {IDCANCEL, LangText(kTextCancel)}};
      break;
    default:
      return request;  // OK alone: the tip
  }
  q.iconType = IconOfFlags(request.type);
  return q;
}

int DoMessageBox(const MessageBoxRequest& asked) {
  CShowLoading* loading = CShowLoading::Instance();
  if (loading && loading->IsVisible()) loading->ShowOverlay(0);
  // Routing must use the rewritten copy: asked may carry no buttons where request now does.
  const MessageBoxRequest request = AsQuestion(asked);
  int result = IDCANCEL;
  if (request.IsQuestion()) {
    CDlgMsgBox box(request.parent);
    box.SetIconType(request.iconType);
    box.SetText(request.text);
    for (const MessageBoxButton& b : request.buttons) box.AddButton(b.id, b.text);
    result = box.DoModal();
  } else if (request.type == MB_YESNOCANCEL) {
    result = lunoq::ui::ShowPlatformMessageBox(request);
  } else {
    CDlgMsgTip tip(static_cast<int>(request.type), request.parent);
    tip.SetTexts(request.text, QString());
    result = tip.DoModal();
  }
  if (loading) loading->ShowOverlay(1);
  return result;
}

void InstallMessageBoxes() { lunoq::ui::SetMessageBoxHandler(&DoMessageBox); }

}  // namespace lunoq::dialogs
