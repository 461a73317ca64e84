// The Windows faces the program's texts ask for ("微软雅黑", "宋体",
// "Microsoft YaHei", "MS Shell Dlg", "Tahoma", "Arial", ...) mapped onto the
// installed fonts: the CJK face (WenQuanYi Micro Hei or Noto Sans CJK) and
// DejaVu Sans. Installed once at start-up, before the first window.
#pragma once

#include <QString>
#include <QStringList>

namespace lunoq::ui {

// The installed faces that stand in for a Windows face, best first.
QStringList FontSubstitutesFor(const QString& windowsFace);
// QFont::insertSubstitutions for every Windows face the program names.
void InstallFontSubstitutions();
// The face the program's own texts use by default (the CJK face).
QString DefaultUiFace();

}  // namespace lunoq::ui
