// The program's message boxes behind the window layer's one entry point
// (ui/MessageBox.h). InstallMessageBoxes() makes DoMessageBox the layer's
// handler at start-up; tests replace the handler to answer boxes.
//
// DoMessageBox hides the loading overlay while a box is up and routes:
// - a question with the caller's buttons: the question box (CDlgMsgBox);
// - exactly MB_YESNOCANCEL: the toolkit's box;
// - a box whose buttons the tip cannot offer (Yes/No, or OK/Cancel or
//   Yes/No/Cancel with icon flags): the question box with those buttons,
//   so the answer is one the caller can tell apart;
// - every other type: the tip window (CDlgMsgTip), with an empty caption.
#pragma once

#include "LunoqPlayer/ui/MessageBox.h"

namespace lunoq::dialogs {

int DoMessageBox(const lunoq::ui::MessageBoxRequest& request);
// The question a typed request becomes when the tip cannot answer it (the
// request unchanged when it can, or when it is already a question).
lunoq::ui::MessageBoxRequest AsQuestion(const lunoq::ui::MessageBoxRequest& request);
void InstallMessageBoxes();

}  // namespace lunoq::dialogs
