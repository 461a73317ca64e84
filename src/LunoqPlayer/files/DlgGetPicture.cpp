/*
 * Shows a report as a window on the left half of the work area, with a grid of pictures and a map
 * of the vehicle, and a notes window on the right half, and draws the same content for printing.
 * The caller fills the sheet through SetReport and then runs it; the first show creates the
 * picture windows, the notes, the map and the timers from that data. Layout places everything
 * again on a resize and rebuilds the notes text. PrintJob saves the map as a bitmap before the
 * print window runs, and DrawPage reads that file back for page 1.
 */
#include "LunoqPlayer/files/DlgGetPicture.h"

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>

#include <algorithm>

#include "LunoqPlayer/files/DlgPrintNotes.h"
#include "helper/LogFile.h"
#include "LunoqPlayer/services/GeneralHelpers.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/skin/WindowHelpers.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/DrawHelpers.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/DialogUnits.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/ui/WindowTimers.h"
#include "LunoqPlayer/windows/CxImg.h"
#include "LunoqPlayer/windows/WndImg.h"

namespace {

constexpr int kEdge = 10;       // pixels between the sheet's controls and its client edges
constexpr int kGridTopGap = 5;  // between the label row and the picture grid
constexpr int kCellGap = 2;     // between neighbouring picture windows
constexpr int kLabelFontHeight = 15;
constexpr int kMaxPadding = 512;  // spaces an item of the notes text may get at most

// Page 1, in screen pixels scaled to the printer.
constexpr int kPageTop = 60, kPageMargin = 78, kPageGap = 10, kPrintCellGap = 2;

// The grid's report lists its lines date, time, terminals 3, 5, 1, 2, spin,
// ignition, brake and signal bits 2 to 7; where each goes in the sheet.
constexpr CDlgGetPicture::Line kReportLineOrder[CDlgGetPicture::kLineCount] = {
    CDlgGetPicture::kLineDate,      CDlgGetPicture::kLineTime,      CDlgGetPicture::kLineTerminal3,
    CDlgGetPicture::kLineTerminal5, CDlgGetPicture::kLineTerminal1, CDlgGetPicture::kLineTerminal2,
    CDlgGetPicture::kLineSpin,      CDlgGetPicture::kLineIgnition,  CDlgGetPicture::kLineBrake,
    CDlgGetPicture::kLineBit2,      CDlgGetPicture::kLineBit3,      CDlgGetPicture::kLineBit4,
    CDlgGetPicture::kLineBit5,      CDlgGetPicture::kLineBit6,      CDlgGetPicture::kLineBit7,
};

// Timer 101's ticks over the whole run of the program.
int g_nCenterTicks = 0;

}  // namespace

// Only the fixed controls are made here. The picture windows, the notes window, the print window
// and the map wait for OnInitDialog, so methods that can run before the first show test those
// pointers for null.
CDlgGetPicture::CDlgGetPicture(QWidget* parent) : QDialog(parent, Qt::Window | Qt::FramelessWindowHint) {
  // Set before the dialog units are taken from it: the positions below are in units of this font,
  // so another font moves and scales the controls.
  setFont(QFont(QStringLiteral("微软雅黑"), 8));
  const lunoq::ui::CDialogUnits du(font());
  resize(du.X(414), du.Y(349));

  m_pCenter = new CCxTextButton(this);
  lunoq::ui::SetControlId(m_pCenter, kIdCenter);
  m_pCenter->setGeometry(du.ToPixels(360, 328, 50, 14));
  // Qt clicks a focused autoDefault button when Enter is pressed; with it off, Enter does not
  // centre the map.
  m_pCenter->setAutoDefault(false);
  auto label = [this, &du](int id, int x, int y, int cx, int cy) {
    auto* l = new QLabel(this);
    lunoq::ui::SetControlId(l, id);
    l->setGeometry(du.ToPixels(x, y, cx, cy));
    return l;
  };
  m_pSpeed = label(kIdSpeed, 37, 49, 149, 9);
  m_pDriver = label(kIdDriver, 229, 48, 148, 9);
  m_pNotice = label(kIdNotice, 35, 333, 292, 9);
  m_pMapFrame = new QFrame(this);
  lunoq::ui::SetControlId(m_pMapFrame, kIdMapFrame);
  m_pMapFrame->setGeometry(du.ToPixels(1, 240, 409, 73));
  m_pMapFrame->setFrameStyle(QFrame::Box | QFrame::Plain);
  // The map's browser is made inside the frame's own native window.
  m_pMapFrame->setAttribute(Qt::WA_NativeWindow);
  QPalette palette = m_pMapFrame->palette();
  palette.setColor(QPalette::WindowText, Qt::black);
  m_pMapFrame->setPalette(palette);

  connect(m_pCenter, &QPushButton::clicked, this, [this] { OnCenterVehicle(); });
  lunoq::ui::AddMessage(this, kMsgImageClick, &CDlgGetPicture::OnImageDbclick);
  m_pTimers = std::make_unique<lunoq::ui::CWindowTimers>(this, [this](uintptr_t id) { OnTimer(id); });
  m_reportFailure = [this](const QString& text) {
    lunoq::ui::ShowMessageBox(this, text, QString(), MB_OK | MB_ICONWARNING);
  };
}

// Runs while the members and child windows still exist. Left to the base class, the children would
// go only after m_map had already been destroyed.
CDlgGetPicture::~CDlgGetPicture() { OnDestroy(); }

// Must be called before the first show: OnInitDialog reads the picture list, the label texts and
// the position once, and a later call would not reload them.
void CDlgGetPicture::SetReport(const ST_ReportSheet& report) {
  SetPictureFiles(report.pictures);
  // Borrowed, not copied: OnCenterVehicle reads through this pointer on timer ticks and button
  // clicks, so the report must outlive the sheet.
  m_pGpsSection = &report.gps;
  m_statusSection = report.status;
  m_terminalInfo = report.terminal;
  m_strDriver = report.terminal4;
  m_strTerminal2 = report.terminal2;
  m_strLongitude = report.longitude;
  m_strLatitude = report.latitude;
  m_strSpeed = report.speed;
  m_nDirection = report.direction;
  m_stTime = report.moment;
  // The shorter of the two lengths guards both arrays. Line i of the report goes to slot
  // kReportLineOrder[i], so lines[2] lands in kLineTerminal3; slots with no line in the report
  // keep what they held.
  const size_t lines = std::min<size_t>(report.lines.size(), kLineCount);
  for (size_t i = 0; i < lines; ++i) m_lines[kReportLineOrder[i]] = report.lines[i];
}

QWidget* CDlgGetPicture::MapFrame() const { return m_pMapFrame; }

// Lets the next sheet go through the full three-tick centring again instead of stopping after its
// first tick.
void CDlgGetPicture::ResetCenterTicks() { g_nCenterTicks = 0; }

// Always gives a path: an index out of range or an empty entry yields the placeholder bitmap. The
// folder is joined without a separator, so it has to end in one; with no settings the path is
// relative.
std::string CDlgGetPicture::GetPictureFile(int index) const {
  if (index >= 0 && index < PictureCount() && !m_pictureFiles[index].empty()) return m_pictureFiles[index];
  CSetting* settings = CSetting::GetInstance();
  const std::string folder = settings ? settings->GetAppDir() : std::string();
  return folder + "Theme/video_bk_small.bmp";
}

// Picks the first size that holds all the pictures: 5 pictures give 2 rows by 3 columns, 10 give 4
// by 4, and 0 gives 1 by 1.
void CDlgGetPicture::GetGridSize(int pictures, int* rows, int* columns) {
  struct Size {
    int upTo, rows, columns;
  };
  static constexpr Size kSizes[] = {{1, 1, 1}, {2, 1, 2}, {4, 2, 2}, {6, 2, 3}, {9, 3, 3}, {16, 4, 4}, {25, 5, 5}};
  for (const Size& s : kSizes) {
    // The last entry is taken whatever the count, so both results are always set; 30 pictures get
    // 5 by 5 and the last five have no cell.
    if (pictures <= s.upTo || &s == &kSizes[std::size(kSizes) - 1]) {
      *rows = s.rows;
      *columns = s.columns;
      return;
    }
  }
}

// Takes the proportions of the first picture window that has an image, and the fixed cell aspect
// when none has. Used for the printed grid only; the grid on screen always has the fixed aspect.
int CDlgGetPicture::GetCellHeight(double width) const {
  for (CWndImg* window : m_pPictures) {
    int w = 0, h = 0;
    if (window && window->GetImageSize(&w, &h) && w > 0) return HeightForWidth(w, h, static_cast<int>(width));
  }
  return static_cast<int>(width * kCellAspectHeight / kCellAspectWidth);
}

// ---- set-up and layout ---------------------------------------------------------------------

void CDlgGetPicture::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Show events come again after each hide, but the windows may be made only once. The flag is set
  // before the call so that resizes made during set-up already reach Layout.
  if (!m_bInitDone) {
    m_bInitDone = true;
    OnInitDialog();
  }
}

void CDlgGetPicture::setVisible(bool visible) {
  // The first show runs OnInitDialog inside this call, so m_pNotes exists by the time it is tested
  // below.
  QDialog::setVisible(visible);
  if (!visible) {
    qApp->removeEventFilter(this);
    if (m_pNotes) m_pNotes->hide();
    return;
  }
  // The notes window is shown (again) once the sheet is up, modal or not:
  // shown only before, while another modal run was going (the main
  // window's), it would stay blocked by that run, out of the user's reach.
  if (m_pNotes) {
    m_pNotes->hide();
    m_pNotes->show();
  }
  // Qt runs the filter installed last first, and installing again moves this one to the front, so
  // it sees Escape ahead of filters set earlier.
  qApp->installEventFilter(this);
}

bool CDlgGetPicture::eventFilter(QObject* watched, QEvent* e) {
  // Escape in the sheet or the notes window ends the report, before the
  // program's own key routing (which keeps Escape from every other dialog)
  // sees it: a sheet without caption offers no other way out from the keys.
  if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape && watched->isWidgetType()) {
    // isWidgetType was tested first because key events also pass through objects that are not
    // widgets. window() climbs to the top-level window, so a key pressed in the notes editor
    // counts as one in the notes window.
    QWidget* window = static_cast<QWidget*>(watched)->window();
    if (window == this || (m_pNotes && window == m_pNotes)) {
      close();
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

void CDlgGetPicture::OnInitDialog() {
  // The map frame's native window exists before the map is made in it.
  m_pMapFrame->winId();
  if (CSetting* settings = CSetting::GetInstance()) {
    int kind = 0;
    std::string page, longitude, latitude;
    settings->GetMapParam(kind, page, longitude, latitude);
    if (m_map.InitMap(kind, lunoq::ui::HandleOf(m_pMapFrame), longitude, latitude) && !m_strLongitude.empty())
      m_map.SetCenter(m_strLongitude, m_strLatitude);
  }
  // This timer polls until the map page has loaded; the other one centres the vehicle. Both end
  // themselves in OnTimer.
  m_pTimers->SetTimer(kTimerMapLoad, kMapLoadMs);
  m_pTimers->SetTimer(kTimerCenter, kCenterMs);

  setWindowTitle(LangText(kTextTitle));
  m_pCenter->SetText(LangText(kTextCenter));
  m_pNotice->setText(LangText(kTextNotice));
  m_pSpeed->setText(LangText(kTextSpeed) + QLatin1Char(' ') + QString::fromStdString(m_strSpeed));
  m_pDriver->setText(LangText(kTextDriver) + QString::fromStdString(m_strDriver));

  m_pPrintWnd = new CPrintWnd(this);
  lunoq::ui::SetControlId(m_pPrintWnd, CPrintWnd::kId);
  m_pPrintWnd->m_pOwner = this;

  const HWND self = lunoq::ui::HandleOf(this);
  for (int i = 0; i < kPictureWindows; ++i) {
    auto* window = new CWndImg(this);
    lunoq::ui::SetControlId(window, kFirstPictureId + i);
    window->m_nIndex = i;
    // Click and double click are given the same target and message, so either one leads to
    // OnImageDbclick.
    window->m_hClickWnd = window->m_hDblClkWnd = self;
    window->m_nClickMsg = window->m_nDblClkMsg = kMsgImageClick;
    m_pPictures[i] = window;
    if (i < PictureCount()) window->LoadImage(GetPictureFile(i));
    else window->hide();
  }
  // Qt does not show children added to a parent that is already visible, so they are shown
  // explicitly.
  for (int i = 0; i < PictureCount() && i < kPictureWindows; ++i) m_pPictures[i]->show();

  // The notes window comes first because ArrangeWindows places it and Layout measures its editor
  // to pad the text.
  CreateNotesWindow();
  ArrangeWindows();
  Layout();

  QFont labelFont(QStringLiteral("Arial"));
  labelFont.setPixelSize(kLabelFontHeight);
  for (QWidget* w : {static_cast<QWidget*>(m_pNotice), static_cast<QWidget*>(m_pSpeed),
                     static_cast<QWidget*>(m_pDriver), static_cast<QWidget*>(m_pMapFrame)})
    w->setFont(labelFont);
  m_pCenter->LoadImages();
  // The rows at the bottom are placed from the button's size, so the layout is repeated after
  // LoadImages.
  Layout();
  update();
}

void CDlgGetPicture::CreateNotesWindow() {
  // A window of its own beside the sheet, made the sheet's child so that
  // the sheet's modal run leaves it usable (setVisible shows it again).
  m_pNotes = new CDlgPrintNotes(this);
  m_pNotes->SetOwner(this);
  m_pNotes->show();
  // The notes window starts with the first picture that has a path; when none has one, SetPicture
  // is not called.
  for (const std::string& path : m_pictureFiles) {
    if (path.empty()) continue;
    m_pNotes->SetPicture(path);
    break;
  }
  BuildNotesText();
}

void CDlgGetPicture::ArrangeWindows() {
  RECT area{};
  GetWorkArea(&area);
  const int width = area.right - area.left, height = area.bottom - area.top;
  // Without a usable work area the sheet keeps its constructor size and neither lock is set.
  if (width <= 0 || height <= 0) return;
  setGeometry(0, 0, width / 2, height);
  if (m_pNotes) {
    // Subtracting the half gives the odd pixel to the notes: of 1921 pixels the sheet takes 960
    // and the notes 961.
    m_pNotes->setGeometry(width / 2, 0, width - width / 2, height);
    m_pNotes->m_nMoveLock = 1;
  }
  // Neither moved nor sized from now on: the window has no caption to drag
  // and keeps this size.
  m_nPositionLock = 1;
  setFixedSize(width / 2, height);
}

void CDlgGetPicture::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  if (m_bInitDone) Layout();
}

void CDlgGetPicture::Layout() {
  // Resizes can arrive before the picture windows exist, and after OnDestroy has cleared them.
  if (!m_pPictures[0]) return;
  const QRect c = rect();
  const int half = (c.width() - kEdge) / 2;
  const int rowHeight = m_pDriver->height();
  m_pDriver->setGeometry(c.left() + kEdge, c.top(), std::min(m_pDriver->width(), half), rowHeight);
  m_pSpeed->setGeometry(c.left() + c.width() / 2, c.top(), std::min(m_pSpeed->width(), half), rowHeight);
  const int rowBottom = c.top() + rowHeight;

  const QSize button = m_pCenter->size();
  // QRect::bottom() is the last row inside, hence the + 1: a height of 1040 and a button of 30
  // give 1039 + 1 - 30 = 1010.
  const int buttonTop = c.bottom() + 1 - button.height();
  m_pCenter->move(c.right() + 1 - kEdge - button.width(), buttonTop);
  // Kept clear of the button on a narrow sheet.
  const int noticeRoom = std::max(0, c.right() + 1 - 2 * kEdge - button.width() - (c.left() + kEdge));
  m_pNotice->setGeometry(c.left() + kEdge, buttonTop, std::min(m_pNotice->width(), noticeRoom),
                         c.bottom() + 1 - buttonTop);

  int rows = 1, columns = 1;
  GetGridSize(PictureCount(), &rows, &columns);
  const int gridWidth = std::max(0, c.width() - 2 * kEdge);
  const int cellHeight =
      static_cast<int>(static_cast<double>(gridWidth) / columns * kCellAspectHeight / kCellAspectWidth);
  const QRect grid(c.left() + kEdge, rowBottom + kGridTopGap, gridWidth, cellHeight * rows);
  PlacePictureWindows(grid, rows, columns);

  const int mapTop = grid.top() + grid.height() + kEdge;
  // The map gets the height left between the grid and the button row, or 0 when the grid leaves
  // none. The map is moved and redrawn only after the frame has its new geometry.
  m_pMapFrame->setGeometry(c.left() + kEdge, mapTop, gridWidth, std::max(0, buttonTop - kEdge - mapTop));
  m_map.MoveWnd();
  m_map.Redraw();
  BuildNotesText();
}

// Needs rows * columns windows in m_pPictures, up to 25 for the largest grid. Cells beyond the
// last picture are shown too, so 3 pictures fill a 2 by 2 grid with one empty window.
void CDlgGetPicture::PlacePictureWindows(const QRect& grid, int rows, int columns) {
  const int cellWidth = grid.width() / columns, cellHeight = grid.height() / rows;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      CWndImg* window = m_pPictures[j + columns * i];
      const int left = grid.left() + cellWidth * j + (j > 0 ? kCellGap : 0);
      const int top = grid.top() + cellHeight * i + (i > 0 ? kCellGap : 0);
      // The last column runs to the grid's edge and takes up the division's remainder. With 1000
      // pixels and 3 columns, cellWidth is 333 and the windows span 0 to 331, 335 to 664 and 668
      // to 1000.
      const int right = j == columns - 1 ? grid.left() + grid.width() : grid.left() + cellWidth * (j + 1) - kCellGap;
      const int bottom = i == rows - 1 ? grid.top() + grid.height() : grid.top() + cellHeight * (i + 1) - kCellGap;
      window->setGeometry(left, top, std::max(0, right - left), std::max(0, bottom - top));
      window->show();
    }
  }
}

// Run again from Layout because the padding depends on the editor's width. Each run replaces the
// editor's whole text.
void CDlgGetPicture::BuildNotesText() {
  if (!m_pNotes) return;
  auto labelled = [](int id, const std::string& value) {
    return LangText(id) + QLatin1Char(' ') + QString::fromStdString(value);
  };
  auto line = [this](Line l) { return QString::fromStdString(m_lines[l]); };
  // Items pair up by position: even indexes start a line and odd ones follow on it, so these 19
  // give ten lines, the last with one item. Adding or removing one shifts every later pair.
  const QString items[] = {
      line(kLineDate),
      line(kLineTime),
      line(kLineTerminal3),
      labelled(kTextNotesDriver, m_strDriver),
      labelled(kTextNotesLongitude, m_strLongitude),
      labelled(kTextNotesLatitude, m_strLatitude),
      labelled(kTextNotesSpeed, m_strSpeed),
      line(kLineSpin),
      line(kLineIgnition),
      line(kLineBrake),
      line(kLineBit2),
      line(kLineBit3),
      line(kLineBit6),
      line(kLineBit7),
      line(kLineBit4),
      line(kLineBit5),
      line(kLineTerminal5),
      line(kLineTerminal1),
      line(kLineTerminal2),
  };
  QPlainTextEdit* edit = m_pNotes->NotesEdit();
  const QFontMetrics metrics(edit->font());
  const int wanted = static_cast<int>(edit->viewport()->width() * kNotesPadShare);
  QString text;
  for (size_t i = 0; i < std::size(items); ++i) {
    QString item = items[i];
    if (i % 2 == 0) {
      if (!text.isEmpty()) text += QStringLiteral("\r\n");
      // Spaces are added until the item reaches the wanted width, which lines up the second column
      // only roughly, to within one space. The limit ends the loop even if a space has no width in
      // this font.
      for (int pad = 0; pad < kMaxPadding && metrics.horizontalAdvance(item) < wanted; ++pad) item += QLatin1Char(' ');
    }
    text += item;
  }
  // The member keeps the CR LF line ends; the editor gets a copy with plain line feeds, since
  // replace changes the string it is called on.
  m_strNotesText = text;
  QString shown = text;
  edit->setPlainText(shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

// ---- commands and messages -----------------------------------------------------------------

void CDlgGetPicture::OnTimer(uintptr_t id) {
  if (id == kTimerMapLoad) {
    if (!m_map.IsLoadComplete()) return;
    m_map.MoveWnd();
    m_map.Redraw();
    m_pTimers->KillTimer(kTimerMapLoad);
  } else if (id == kTimerCenter) {
    // The counter outlives the sheet. The first sheet centres at count 0, skips 1, centres again
    // at 2 and stops; a later sheet starts at 3 or so, centres once and stops.
    if (g_nCenterTicks == 0) {
      OnCenterVehicle();
    } else if (g_nCenterTicks >= 2) {
      OnCenterVehicle();
      m_pTimers->KillTimer(kTimerCenter);
    }
    ++g_nCenterTicks;
  }
}

// Does nothing unless both coordinates are known. The vehicle's data is handed over before the map
// is centred on it.
void CDlgGetPicture::OnCenterVehicle() {
  if (m_strLongitude.empty() || m_strLatitude.empty()) return;
  const ST_BFrameGps gps = m_pGpsSection ? *m_pGpsSection : ST_BFrameGps{};
  m_map.UpdateVehicle(0, m_lines[kLineTerminal3], m_strLongitude, m_strLatitude, m_strSpeed, m_nDirection, gps,
                      m_statusSection, m_stTime, m_strDriver, m_strTerminal2);
  // Some map types take the latitude as the first argument, so the order is chosen by type.
  if (CentersLatitudeFirst(m_map.GetMapType())) m_map.SetCenter(m_strLatitude, m_strLongitude);
  else m_map.SetCenter(m_strLongitude, m_strLatitude);
}

intptr_t CDlgGetPicture::OnImageDbclick(uintptr_t index, intptr_t) {
  GetLogFile()->WriteLog(kLogError, "CDlgGetPicture::OnImageDbclick");
  for (int i = 0; i < kPictureWindows; ++i) {
    if (!m_pPictures[i]) continue;
    // The index is compared with every window, so the previous selection is cleared in the same
    // pass; an index outside the range selects none.
    m_pPictures[i]->m_bSelected = static_cast<uintptr_t>(i) == index ? 1 : 0;
    m_pPictures[i]->update();
  }
  // A click on an empty cell moves the selection but leaves the picture in the notes window as it
  // was.
  if (index < static_cast<uintptr_t>(PictureCount()) && m_pNotes)
    m_pNotes->SetPicture(GetPictureFile(static_cast<int>(index)));
  return 0;
}

bool CDlgGetPicture::PrintJob() {
  if (!m_pPrintWnd) return false;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The map is captured before the print window runs, because DrawPage loads this file while the
  // pages are drawn.
  m_strMapImage = MakeTempFilePath("ravelle", ".bmp");
  // The map page is a native window of the browser: read from the screen.
  SaveWindowToBmp(m_pMapFrame, m_strMapImage, m_map.HasMap());
  GetLogFile()->WriteLog(kLogError, "CDlgGetPicture::PrintJob: m_strMapImage=%s", m_strMapImage.c_str());
  const bool printed = m_pPrintWnd->PrintJob();
  QApplication::restoreOverrideCursor();
  // A job the user cancelled also returns false but is not reported as a failure. The wait cursor
  // is already gone, so it does not stay over the message.
  if (!printed && !m_pPrintWnd->LastJobCancelled()) {
    GetLogFile()->WriteLog(kLogError, "CDlgGetPicture::PrintJob: the document was not printed");
    if (m_reportFailure) m_reportFailure(LangText(kTextPrintFailed));
  }
  return printed;
}

// ---- printing ------------------------------------------------------------------------------

void CDlgGetPicture::DrawPage(int page, QPainter* painter, const QRect& pageRect, double scaleX, double scaleY) {
  if (!painter) return;
  if (page == 2) {
    if (m_pNotes) m_pNotes->DrawNotesPage(painter, pageRect, scaleX, scaleY);
    return;
  }
  if (page != 1) return;
  // Page constants are screen pixels times the printer's scale. With scaleX 4 the margin is 78 * 4
  // = 312, and a page 2400 wide leaves 2400 - 624 = 1776 for the content.
  int y = static_cast<int>(kPageTop * scaleY);
  const int margin = static_cast<int>(kPageMargin * scaleX);
  const int gap = static_cast<int>(kPageGap * scaleY);
  const int left = pageRect.left() + margin;
  const int contentWidth = pageRect.width() - 2 * margin;
  painter->setPen(Qt::black);
  if (m_pNotes) m_pNotes->DrawTitle(painter, pageRect, scaleX, &y, LangText(kTextTitle));
  y += 2 * gap;

  const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
  const int labelHeight = static_cast<int>(m_pDriver->height() * scaleY);
  // The text rectangle is two label heights tall, while y moves on by one height and a gap.
  painter->drawText(QRect(margin, y, pageRect.width() / 2 - margin, labelHeight * 2), flags, m_pDriver->text());
  painter->drawText(QRect(pageRect.width() / 2, y, pageRect.width() / 2 - margin, labelHeight * 2), flags,
                    m_pSpeed->text());
  y += labelHeight + gap;

  int rows = 1, columns = 1;
  GetGridSize(PictureCount(), &rows, &columns);
  const double cellWidth = static_cast<double>(contentWidth) / columns;
  const QRect grid(left, y, contentWidth, GetCellHeight(cellWidth) * rows);
  DrawPictureGrid(painter, grid, rows, columns, scaleX);

  y = grid.top() + grid.height() + gap;
  // With no saved map, or one that cannot be read, page 1 ends after the pictures.
  const QImage map = m_strMapImage.empty() ? QImage() : QImage(QString::fromStdString(m_strMapImage));
  if (!map.isNull())
    painter->drawImage(QRect(left, y, contentWidth, HeightForWidth(map.width(), map.height(), contentWidth)), map);
}

void CDlgGetPicture::DrawPictureGrid(QPainter* painter, const QRect& grid, int rows, int columns, double scaleX) {
  if (rows <= 0 || columns <= 0) return;
  const int cellWidth = grid.width() / columns, cellHeight = grid.height() / rows;
  const int gap = static_cast<int>(kPrintCellGap * scaleX);
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      const int index = j + columns * i;
      // A cell after the first starts one gap later and is one gap narrower, so it still ends on
      // its column's right edge.
      const QRect cell(grid.left() + cellWidth * j + (j > 0 ? gap : 0), grid.top() + cellHeight * i + (i > 0 ? gap : 0),
                       cellWidth - gap, cellHeight - gap);
      // Cells without a picture print black; a picture that fails to load leaves its cell
      // unpainted.
      if (index >= PictureCount()) {
        painter->fillRect(cell, Qt::black);
        continue;
      }
      CCxImg picture;
      if (picture.Load(GetPictureFile(index))) picture.DrawFit(painter, cell);
    }
  }
}

// ---- painting, keys, closing ---------------------------------------------------------------

void CDlgGetPicture::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  FillClientRect(&painter, this, RGB(255, 255, 255));
}

void CDlgGetPicture::keyPressEvent(QKeyEvent* e) {
  // Enter never closes the sheet (Escape is taken by eventFilter).
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

// Timers stop first so that no tick reaches a map already freed.
void CDlgGetPicture::OnDestroy() {
  qApp->removeEventFilter(this);
  if (m_pTimers) m_pTimers->KillAll();
  // The map lives in the frame that goes with the sheet.
  m_map.FreeMap();
  // Deleting a child removes it from its parent, so Qt does not delete it twice. The pointers are
  // cleared because other methods test them.
  delete m_pNotes;
  m_pNotes = nullptr;
  for (CWndImg*& window : m_pPictures) {
    delete window;
    window = nullptr;
  }
}

void RunReportSheet(const ST_ReportSheet& report) {
  // The sheet lives on the stack and exec returns only when it closes, so the report outlasts the
  // pointer SetReport keeps into it.
  CDlgGetPicture sheet(nullptr);
  sheet.SetReport(report);
  sheet.exec();
}
