// lunoq-skin-demo: shows a popup dialog of the main program's skin in the
// current theme (the theme of the program folder): the frame with its
// caption and close button, image buttons, a text button and a combo box.
//
//   lunoq-skin-demo [--pos X,Y] [--screenshot out.png [--screen-grab raw.png]]
//
// With --screenshot the dialog is shown, grabbed from the screen and written
// as PNG (what lies outside the window's rounded shape is transparent; the
// raw screen grab can be kept beside it), then the program ends. It prints
// the caption's font and whether that font has every glyph of the texts.
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstring>
#include <string>

#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/DlgPopupBase.h"
#include "LunoqPlayer/skin/DrawHelpers.h"
#include "LunoqPlayer/skin/PathManager.h"
#include "LunoqPlayer/skin/SkinComboBox.h"
#include "LunoqPlayer/ui/Fonts.h"
#include "LunoqPlayer/ui/ScreenGrab.h"
#include "LunoqPlayer/ui/WindowLayer.h"

namespace {

const char16_t kCaption[] = u"皮肤演示 Skin demo — 弹出对话框 Popup dialog";
const char16_t kBody[] = u"录像文件已找到 Recordings found: 12\n选择通道 Choose a channel:";

class CDlgSkinDemo : public CDlgPopupBase {
 public:
  CDlgSkinDemo() : CDlgPopupBase(0) {
    setWindowTitle(QString::fromUtf16(kCaption));
    resize(460, 260);
  }

 protected:
  int OnCreateClient() override {
    m_pText = new QLabel(QString::fromUtf16(kBody), this);
    m_pText->setFont(GlobalFonts().GetNormalFont());
    m_pText->setStyleSheet(QStringLiteral("color: rgb(40, 44, 52); background: transparent;"));
    m_pCombo = new CMyComboBox(this);
    for (const char16_t* item : {u"通道 1 Channel 1", u"通道 2 Channel 2", u"全部通道 All channels"})
      m_pCombo->addItem(QString::fromUtf16(item));
    m_pCombo->resize(200, 24);
    m_pLong = new CCxTextButton(this);
    m_pLong->LoadImages((ThemePaths().GetThemeFolder() + "btn_long_bk.jpg").c_str(),
                        (ThemePaths().GetThemeFolder() + "btn_long_bk_over.jpg").c_str(), nullptr,
                        (ThemePaths().GetThemeFolder() + "btn_long_bk_unenable.jpg").c_str());
    m_pLong->SetText(QString::fromUtf16(u"打开文件夹 Open"));
    const char16_t* captions[] = {u"确定 OK", u"取消 Cancel", u"应用 Apply"};
    for (int i = 0; i < 3; ++i) {
      m_pButtons[i] = new CCxButton(this);
      m_pButtons[i]->LoadImages();
      m_pButtons[i]->SetText(QString::fromUtf16(captions[i]));
    }
    m_pButtons[2]->setEnabled(false);
    QObject::connect(m_pButtons[0], &QPushButton::clicked, this, &QDialog::accept);
    QObject::connect(m_pButtons[1], &QPushButton::clicked, this, &QDialog::reject);
    return 0;
  }

  void OnSizeClient(unsigned, int cx, int) override {
    if (!m_pText) return;
    m_pText->setGeometry(20, 44, cx - 40, 44);
    MoveChild(20, 98, m_pCombo);
    MoveChild(240, 98, m_pLong);
    ArrangeButtons(this, {m_pButtons[0], m_pButtons[1], m_pButtons[2]});
  }

  void OnDrawClient(QPainter& painter) override {
    // A thin rule under the texts, in the frame's colour.
    DrawLine(&painter, QPoint(20, 140), QPoint(width() - 20, 140), ThemePaths().m_dwRGBDlgPopupBase);
  }

 private:
  QLabel* m_pText = nullptr;
  CMyComboBox* m_pCombo = nullptr;
  CCxTextButton* m_pLong = nullptr;
  CCxButton* m_pButtons[3] = {};
};

// Whether the font has a glyph for every character of the text.
bool HasAllGlyphs(const QFont& font, const QString& text) {
  const QFontMetrics metrics(font);
  for (const QChar ch : text)
    if (!ch.isSpace() && !metrics.inFont(ch)) return false;
  return true;
}

bool WriteScreenshot(CDlgSkinDemo& dlg, const QString& out, const QString& raw) {
  QImage shot = lunoq::ui::GrabOncePainted(dlg);
  if (shot.isNull()) return false;
  if (!raw.isEmpty() && !shot.save(raw)) return false;
  shot = shot.convertToFormat(QImage::Format_ARGB32);
  const QRegion shape = dlg.mask().isEmpty() ? QRegion(dlg.rect()) : dlg.mask();
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (!shape.contains(QPoint(x, y))) shot.setPixel(x, y, 0);
  return shot.save(out);
}

}  // namespace

int main(int argc, char** argv) {
  QString screenshot, raw;
  int x = -1, y = -1;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc) screenshot = QString::fromLocal8Bit(argv[++i]);
    else if (!std::strcmp(argv[i], "--screen-grab") && i + 1 < argc) raw = QString::fromLocal8Bit(argv[++i]);
    else if (!std::strcmp(argv[i], "--pos") && i + 1 < argc) std::sscanf(argv[++i], "%d,%d", &x, &y);
    else {
      std::fprintf(stderr, "usage: lunoq-skin-demo [--pos X,Y] [--screenshot out.png [--screen-grab raw.png]]\n");
      return 2;
    }
  }
  lunoq::ui::InstallFontSubstitutions();
  QApplication app(argc, argv);
  lunoq::ui::CWindowLayer layer;
  CPathManager paths;
  CGlobalFont fonts;

  CDlgSkinDemo dlg;
  if (x >= 0 && y >= 0) dlg.move(x, y);
  const QFont& captionFont = fonts.GetNormalFont();
  std::printf("theme: %s\n", paths.GetThemeFolder().c_str());
  std::printf("caption font: %s, all glyphs: %s\n", QFontInfo(captionFont).family().toUtf8().constData(),
              HasAllGlyphs(captionFont, QString::fromUtf16(kCaption) + QString::fromUtf16(kBody)) ? "yes" : "no");
  std::fflush(stdout);
  if (screenshot.isEmpty()) return dlg.exec() == QDialog::Accepted ? 0 : 1;

  int result = 1;
  dlg.show();
  // Taken once the screen shows what the dialog paints.
  QTimer::singleShot(0, &dlg, [&] {
    result = WriteScreenshot(dlg, screenshot, raw) ? 0 : 1;
    if (result) std::fprintf(stderr, "lunoq-skin-demo: cannot write the screenshot\n");
    dlg.done(0);
    app.quit();
  });
  app.exec();
  return result;
}
