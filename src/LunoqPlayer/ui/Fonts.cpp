/*
 * Keeps two ordered lists of installed faces, one led by a Chinese face and one by a Latin face,
 * and hands Qt one of them for each known Windows face. Both lists hold the same three faces, so
 * only the preference differs.
 */
#include "LunoqPlayer/ui/Fonts.h"

#include <QFont>

namespace lunoq::ui {

namespace {

const QStringList& CjkFaces() {
  static const QStringList faces{QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                                 QStringLiteral("DejaVu Sans")};
  return faces;
}

const QStringList& LatinFaces() {
  static const QStringList faces{QStringLiteral("DejaVu Sans"), QStringLiteral("WenQuanYi Micro Hei"),
                                 QStringLiteral("Noto Sans CJK SC")};
  return faces;
}

// Faces whose texts are mostly Chinese, and faces of Latin texts.
const char16_t* const kCjkWindowsFaces[] = {
    u"微软雅黑", u"Microsoft YaHei", u"Microsoft YaHei UI", u"宋体", u"SimSun", u"新宋体", u"NSimSun",
    u"黑体",     u"SimHei"};
const char16_t* const kLatinWindowsFaces[] = {u"MS Shell Dlg", u"MS Shell Dlg 2", u"MS Sans Serif", u"Tahoma",
                                              u"Arial",        u"Segoe UI",       u"Verdana"};

}  // namespace

QStringList FontSubstitutesFor(const QString& windowsFace) {
  // Case is ignored, so "tahoma" matches "Tahoma".
  for (const char16_t* face : kLatinWindowsFaces)
    if (windowsFace.compare(QString::fromUtf16(face), Qt::CaseInsensitive) == 0) return LatinFaces();
  // A face in neither table also gets the CJK list, so its Chinese text still finds glyphs.
  return CjkFaces();
}

void InstallFontSubstitutions() {
  for (const char16_t* face : kCjkWindowsFaces) QFont::insertSubstitutions(QString::fromUtf16(face), CjkFaces());
  for (const char16_t* face : kLatinWindowsFaces) QFont::insertSubstitutions(QString::fromUtf16(face), LatinFaces());
}

// Follows the order of CjkFaces: whichever face is put first there becomes the default.
QString DefaultUiFace() { return CjkFaces().front(); }

}  // namespace lunoq::ui
