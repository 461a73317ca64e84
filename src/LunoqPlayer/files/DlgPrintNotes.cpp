/*
 * Lays out the notes window, hands its print and exit commands to the owner, and draws the second
 * page of the printout. Printing starts here: the notes text is copied into m_noteLines, then the
 * owner runs the job, and DrawNotesPage draws from that copy and from the picture path last given
 * to SetPicture. The copy must therefore be taken before the page is drawn. Layout places every
 * control and runs again after each resize or change of picture.
 */
#include "LunoqPlayer/files/DlgPrintNotes.h"

#include <QCheckBox>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <algorithm>

#include "LunoqPlayer/accounts/UserMgr.h"
#include "LunoqPlayer/files/DlgGetPicture.h"
#include "helper/LogFile.h"
#include "LunoqPlayer/skin/WindowHelpers.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/DrawHelpers.h"
#include "LunoqPlayer/skin/PathManager.h"
#include "LunoqPlayer/windows/WndImg.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/DialogUnits.h"

namespace {

constexpr int kEdge = 5;         // pixels between the controls and the client edges
constexpr int kPictureTop = 22;  // the picture area's top, under the exit button
constexpr int kExitRight = 24;   // the exit button's left edge from the client's right
constexpr int kExitTop = 3;
constexpr int kEditBoxWidth = 100;
constexpr double kPictureAspect = 0.5625;  // of the area width, without a picture

// Page 2, in screen pixels scaled to the printer.
constexpr int kPageTop = 60, kPageMargin = 78, kPageGap = 5, kLineFont = 18, kLineStep = 20, kTitleFont = 20;

}  // namespace

// The product is formed in 64 bits, so large sizes cannot overflow before the division, and the
// result is truncated. 352x288 at height 300 gives 105600 / 288 = 366.
int WidthForHeight(int width, int height, int targetHeight) {
  return height != 0 ? static_cast<int>(static_cast<int64_t>(width) * targetHeight / height) : 0;
}

int HeightForWidth(int width, int height, int targetWidth) {
  return width != 0 ? static_cast<int>(static_cast<int64_t>(height) * targetWidth / width) : 0;
}

CDlgPrintNotes::CDlgPrintNotes(QWidget* parent) : QDialog(parent, Qt::Window | Qt::FramelessWindowHint) {
  // The font comes first because the dialog units that size the window and its controls are built
  // from it.
  setFont(QFont(QStringLiteral("微软雅黑"), 8));
  const lunoq::ui::CDialogUnits du(font());
  resize(du.X(445), du.Y(456));

  m_pPrint = new CCxTextButton(this);
  lunoq::ui::SetControlId(m_pPrint, kIdPrint);
  m_pPrint->setGeometry(du.ToPixels(361, 418, 50, 14));
  m_pExit = new CCxButton(this);
  lunoq::ui::SetControlId(m_pExit, kIdExit);
  m_pExit->setGeometry(du.ToPixels(386, 8, 50, 14));
  m_pNotes = new QPlainTextEdit(this);
  lunoq::ui::SetControlId(m_pNotes, kIdNotes);
  m_pNotes->setGeometry(du.ToPixels(41, 298, 367, 102));
  m_pNotes->setReadOnly(true);
  m_pNotes->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_pEdit = new QCheckBox(this);
  lunoq::ui::SetControlId(m_pEdit, kIdEdit);
  m_pEdit->setGeometry(du.ToPixels(314, 420, 27, 10));
  m_pEdit->setAutoFillBackground(false);
  m_pEdit->setAttribute(Qt::WA_TranslucentBackground);

  // Enter never presses a button of this window.
  m_pPrint->setAutoDefault(false);
  m_pExit->setAutoDefault(false);
  connect(m_pPrint, &QPushButton::clicked, this, [this] { OnPrint(); });
  connect(m_pExit, &QPushButton::clicked, this, [this] { OnExit(); });
  connect(m_pEdit, &QCheckBox::toggled, this, [this] { OnEditToggle(); });
  // Runs last, since it sets texts and images on the controls created above.
  OnInitDialog();
}

CDlgPrintNotes::~CDlgPrintNotes() = default;

void CDlgPrintNotes::OnInitDialog() {
  setWindowTitle(LangText(kTextWindow));
  m_pEdit->setText(LangText(kTextEdit));
  m_pPrint->SetText(LangText(kTextPrint));
  m_pPicture = new CWndImg(this);
  lunoq::ui::SetControlId(m_pPicture, kIdPicture);
  m_pPicture->show();
  m_notesFont = CreateUIFontOfHeight(kNotesFontHeight, 400);
  m_pNotes->setFont(m_notesFont);
  m_pPrint->LoadImages();
  const std::string& theme = ThemePaths().GetThemeFolder();
  m_pExit->LoadImages((theme + "top_tag_btn_exit.jpg").c_str(), (theme + "top_tag_btn_exit_over.jpg").c_str());
  // The picture button and the label-less edit are named for screen readers.
  m_pExit->setToolTip(LangText(kTextClose));
  SetAccessibleNameText(m_pNotes, kTextWindow);
  Layout();
}

// The path is kept even when the picture does not load, so printing tries the file again. Layout
// follows because the picture's proportions decide the size of its window.
void CDlgPrintNotes::SetPicture(const std::string& path) {
  // A picture that does not load leaves the window black, as the page.
  if (!m_pPicture->LoadImage(path)) m_pPicture->Clear();
  m_strPicture = path;
  Layout();
}

void CDlgPrintNotes::Layout() {
  // The picture window is created after all other controls, so once it exists everything placed
  // below does too. Earlier calls do nothing.
  if (!m_pPrint || !m_pPicture) return;
  const QRect client = rect();
  // QRect::right() and bottom() name the last pixel inside, hence the + 1 to reach the true edge.
  m_pExit->move(client.right() + 1 - kExitRight, kExitTop);
  const QSize button = m_pPrint->size();
  const QRect print(client.right() + 1 - kEdge - button.width(), client.bottom() + 1 - kEdge - button.height(),
                    button.width(), button.height());
  m_pPrint->setGeometry(print);

  const int areaWidth = client.width() - 2 * kEdge;
  const int half = static_cast<int>(client.height() * 0.5);
  int w = kNoPictureWidth, h = kNoPictureHeight;
  const bool picture = m_pPicture->GetImageSize(&w, &h) != 0;
  int pictureHeight;
  // For a client area of 800x900, half is 450 and areaWidth 790. A 640x360 picture gets height 360
  // * 790 / 640 = 444, below the limit, and then width 640 * 444 / 360 = 789.
  if (!picture) pictureHeight = static_cast<int>(areaWidth * kPictureAspect);
  else if (h > half) pictureHeight = half;
  else pictureHeight = std::min(HeightForWidth(w, h, areaWidth), half);
  m_pPicture->setGeometry(client.left() + kEdge, client.top() + kPictureTop, WidthForHeight(w, h, pictureHeight),
                          pictureHeight);

  // Measured from half the client height, not from the picture's actual height, so the notes stay
  // in place when the picture changes.
  const int notesTop = client.top() + kPictureTop + half + kEdge;
  // In a very low window the space above the print button can turn negative; the height then stops
  // at 0.
  m_pNotes->setGeometry(client.left() + kEdge, notesTop, areaWidth, std::max(0, print.top() - kEdge - notesTop));
  m_pEdit->setGeometry(client.left() + kEdge, print.top(), kEditBoxWidth, button.height());
}

// Flips the state instead of reading the box. The two agree because the edit starts read-only with
// the box unchecked.
void CDlgPrintNotes::OnEditToggle() { m_pNotes->setReadOnly(!m_pNotes->isReadOnly()); }

// The lines are collected first so that the job prints the text as edited up to this click.
// Without an owner they are collected but nothing is printed.
void CDlgPrintNotes::OnPrint() {
  CollectNoteLines();
  if (m_pOwner) m_pOwner->PrintJob();
}

void CDlgPrintNotes::OnExit() { OnClose(); }

// The exit button, Escape and a close request all end here. The owner is closed, not this window;
// without an owner nothing happens.
void CDlgPrintNotes::OnClose() {
  if (m_pOwner) m_pOwner->close();
}

// Clearing first keeps repeated prints from piling up lines. With wrapping off, each text block is
// one line as seen in the edit. Empty lines are kept here and skipped when drawn.
void CDlgPrintNotes::CollectNoteLines() {
  m_noteLines.clear();
  for (QTextBlock block = m_pNotes->document()->begin(); block.isValid(); block = block.next())
    m_noteLines.append(block.text());
  CUserMgr* users = CUserMgr::GetInstance();
  const QString user = users ? QString::fromStdString(users->GetCurrentUserName()) : QString();
  // Both values go into one arg() call, so a "%1" or "%2" inside a user name is printed as it
  // stands.
  m_noteLines.append(QStringLiteral("%1: %2").arg(LangText(kTextUser), user));
}

void CDlgPrintNotes::DrawTitle(QPainter* painter, const QRect& pageRect, double scaleX, int* y, const QString& text) {
  const QFont previous = painter->font();
  QFont font = CreateUIFontOfHeight(kTitleFont, 700);
  // Qt needs a pixel size above 0, so a very small scale still yields 1.
  font.setPixelSize(std::max(1, static_cast<int>(kTitleFont * scaleX)));
  painter->setFont(font);
  // Measured for the painter's device, so that the centring holds in printer units: a 1000 wide
  // title on a 4800 wide page starts at 2400 - 500 = 1900.
  const QFontMetrics metrics(font, painter->device());
  const int width = metrics.horizontalAdvance(text);
  const int x = pageRect.left() + pageRect.width() / 2 - width / 2;
  painter->drawText(QRect(x, *y, width + 1, metrics.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
  *y += metrics.height();
  painter->setFont(previous);
}

// y runs down the page as a cursor: title, picture, then notes, each starting where the previous
// one ended. CollectNoteLines must have run, or no note lines are drawn.
void CDlgPrintNotes::DrawNotesPage(QPainter* painter, const QRect& pageRect, double scaleX, double scaleY) {
  int y = pageRect.top() + static_cast<int>(kPageTop * scaleY);
  const int margin = static_cast<int>(kPageMargin * scaleX);
  const int gap = static_cast<int>(kPageGap * scaleY);
  const int left = pageRect.left() + margin;
  const int contentWidth = pageRect.width() - 2 * margin;
  painter->setPen(Qt::black);
  DrawTitle(painter, pageRect, scaleX, &y, LangText(kTextWindow));
  y += gap;

  const QImage picture = m_strPicture.empty() ? QImage() : QImage(QString::fromStdString(m_strPicture));
  if (!picture.isNull()) {
    // The picture is stretched or shrunk to the full content width. At width 4024, a 352x288
    // picture becomes 288 * 4024 / 352 = 3292 high.
    const int height = HeightForWidth(picture.width(), picture.height(), contentWidth);
    painter->drawImage(QRect(left, y, contentWidth, height), picture);
    y += height + gap;
  } else if (!m_strPicture.empty()) {
    GetLogFile()->WriteLog(kLogError, "CDlgPrintNotes::DrawNotesPage: picture %s does not load",
                           m_strPicture.c_str());
  }

  const QFont previous = painter->font();
  QFont font = CreateUIFontOfHeight(kLineFont, 400);
  font.setPixelSize(std::max(1, static_cast<int>(kLineFont * scaleY)));
  painter->setFont(font);
  const int step = static_cast<int>(kLineStep * scaleY);
  for (const QString& line : m_noteLines) {
    // Skipped before y advances, so a blank line leaves no gap on paper.
    if (line.isEmpty()) continue;
    painter->drawText(QRect(left, y, contentWidth, step), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line);
    y += step;
  }
  painter->setFont(previous);
}

void CDlgPrintNotes::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  FillClientRect(&painter, this, RGB(255, 255, 255));
}

void CDlgPrintNotes::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  Layout();
}

void CDlgPrintNotes::keyPressEvent(QKeyEvent* e) {
  // QDialog's own Escape handling would hide just this window and leave the owner open.
  if (e->key() == Qt::Key_Escape) {
    OnClose();
    e->accept();
    return;
  }
  // Enter reaches here only when the notes edit did not take it.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

void CDlgPrintNotes::closeEvent(QCloseEvent* e) {
  // Ignoring the event keeps Qt from closing this window by itself; the request goes to the owner
  // instead.
  e->ignore();
  OnClose();
}
