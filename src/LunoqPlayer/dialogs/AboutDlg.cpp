/*
 * Shows a small fixed-size box of labels and one OK button. OnCreateClient makes the controls at
 * dialog-unit places, and OnInitDialog then loads the button's images, fills in the texts and sets
 * the icon, so it needs the controls to exist already. The version line and the rights notice come
 * from static functions that need no open box; the notice takes the clock's year as an argument.
 */
#include "LunoqPlayer/dialogs/AboutDlg.h"

#include <QApplication>
#include <QDate>
#include <QLabel>

#include <algorithm>

#include "LunoqPlayer/services/CustomDefSettings.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/PathManager.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/DialogUnits.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

namespace {

constexpr int kFirstCopyrightYear = 2011;

}  // namespace

CAboutDlg::CAboutDlg() : CDlgPopupBase(kTemplateId, nullptr) {
  setFont(QFont(QStringLiteral("Microsoft YaHei"), 8));
  const lunoq::ui::CDialogUnits du(font());
  resize(du.X(221), du.Y(123));
}

CAboutDlg::~CAboutDlg() = default;

QString CAboutDlg::VersionLine() {
  return QStringLiteral("LunoqPlayer") + "_" + "WIN32" + "_" +
         QString::asprintf("%d.%d.%d.%d", kVersion[0], kVersion[1], kVersion[2], kVersion[3]);
}

// A clock set too early cannot pull the year back: 1980 gives 2020, while 2031 stays 2031.
int CAboutDlg::NoticeYear(int clockYear) { return std::max(clockYear, kFirstNoticeYear); }

// The custom text needs both its switch on and some content; otherwise the language text is used.
// With an empty text no line break is added, so the years stand alone: a clock year of 2019 gives
// "2011-2020".
QString CAboutDlg::RightsNotice(int clockYear) {
  CustomDefSettings* custom = CustomDefSettings::GetInstance();
  QString base = custom && custom->m_bShowCustomCopyrightText && !custom->m_strCopyrightText.empty()
                     ? QString::fromStdString(custom->m_strCopyrightText)
                     : LangText(10203);
  if (!base.isEmpty()) base += QLatin1Char('\n');
  return base + QString::number(kFirstCopyrightYear) + "-" + QString::number(NoticeYear(clockYear));
}

int CAboutDlg::OnCreateClient() {
  const lunoq::ui::CDialogUnits du(font());
  auto make = [&](int id, int x, int y, int cx, int cy) {
    auto* label = new QLabel(this);
    lunoq::ui::SetControlId(label, id);
    label->setGeometry(du.ToPixels(x, y, cx, cy));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
  };
  m_pIcon = make(kIdIcon, 17, 65, 20, 20);
  m_pVersion = make(kIdVersion, 51, 63, 108, 8);
  m_pRights = make(kIdRights, 51, 76, 120, 27);
  m_pRights->setWordWrap(true);
  m_pLogo = make(kIdLogo, 9, 12, 163, 32);
  m_pOk = new CCxTextButton(this);
  lunoq::ui::SetControlId(m_pOk, IDOK);
  m_pOk->setGeometry(du.ToPixels(171, 103, 50, 14));
  connect(m_pOk, &QPushButton::clicked, this, [this] { done(IDOK); });
  return 0;
}

bool CAboutDlg::OnInitDialog() {
  // The plain dialog's initialisation: nothing of the popup base's.
  // The theme's button keeps its own size, 12 px in from the right and the
  // bottom (the template's place is flush with the frame).
  m_pOk->LoadImages();
  // Reckoned from the button's size after LoadImages, so it has to come after that call.
  m_pOk->move(width() - 12 - m_pOk->width(), height() - 12 - m_pOk->height());
  m_pOk->setDefault(true);
  SetTexts();
  QIcon icon = QApplication::windowIcon();
  if (icon.isNull()) icon = QIcon(QString::fromStdString(ThemePaths().GetCommonFolder() + "app.png"));
  if (!icon.isNull()) m_pIcon->setPixmap(icon.pixmap(m_pIcon->size()));
  return true;
}

void CAboutDlg::SetTexts() {
  setWindowTitle(LangText(10201));
  m_pVersion->setText(VersionLine());
  // Fits the label to the version text in place of the 108 units it was made with.
  m_pVersion->adjustSize();
  m_pRights->setText(RightsNotice(QDate::currentDate().year()));
  m_pLogo->hide();
  m_pOk->SetText(LangText(10001));
}
