// Snapshots, magnifier pictures, the report sheet, the on-screen texts and
// vehicle lamps, mirror, zoom and pan.
#include <QFileDialog>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "helper/LogFile.h"
#include "LunoqPlayer/playback/VideoGrid.h"
#include "LunoqPlayer/services/GPSTool.h"
#include "LunoqPlayer/services/GeneralHelpers.h"
#include "LunoqPlayer/services/Language.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "platform/Codepage.h"
#include "LunoqPlayer/ui/WindowLayer.h"

namespace {

// Takes pictures from the player for snapshots, magnifiers, the mosaic dialog and the report, and
// sends texts, mirroring and colour values back to it. Free functions build the names and texts,
// and the CDlgVideo methods add the settings, the pane state and the calls to player and host.
// Internal pictures pass through temporary bitmap files, so it matters who deletes each one. Zoom
// and pan move a pane's surface inside the grid and share its layout lock as the sign that the
// pane is zoomed.
constexpr int kSnapshotNameText = 11300;    // the snapshot needs a .jpg or .bmp name
constexpr int kSnapshotFailedText = 11301;  // the snapshot could not be written
constexpr int kYesText = 11225;
constexpr int kNoText = 11226;
// COLORREF keeps red in the lowest byte, so 0x0000FF is red and not blue.
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr int kZoomMaxCells = 10;

CSetting& Settings() { return *CSetting::GetInstance(); }
std::string Text(int id) { return CLanguage::GetInstance()->GetString(id); }
int Video(const char* key, int defaultValue) { return Settings().ReadInt("VIDEO", key, defaultValue); }

// The length is bounded by the field size because a full field may have no terminating zero.
std::string TerminalText(const AVFILETerminalInfo_S& t, int i) {
  return std::string(t.szText[i], strnlen(t.szText[i], sizeof t.szText[i]));
}

}  // namespace

// ---- Plain rules ---------------------------------------------------------------------------

std::string MakeSnapshotName(const lunoq::SystemTime& now, int channel) {
  char text[64];
  // Channels count from 0 in the code and from 1 in the name, so channel 0 at 07:08:09 ends in
  // "07-08-09_1". The time uses dashes because a colon is not allowed in Windows file names.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d-%02d-%02d_%d", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond, channel + 1);
  return text;
}

// Returns the type number that Capture takes, 0 for .bmp and 1 for .jpg, or -1 for anything else.
// The comparison is case-sensitive, so "a.JPG" gives -1, as does a path shorter than four
// characters.
int SnapshotTypeOfPath(const std::string& path) {
  if (path.size() < 4) return -1;
  const std::string tail = path.substr(path.size() - 4);
  if (tail == ".bmp") return 0;
  if (tail == ".jpg") return 1;
  return -1;
}

// Either output may be null when the caller does not need it. Zero counts as north and east.
void GetHemisphereLetters(double longitude, double latitude, std::string* northSouth, std::string* eastWest) {
  if (northSouth) *northSouth = latitude < 0 ? "S" : "N";
  if (eastWest) *eastWest = longitude < 0 ? "W" : "E";
}

std::string BuildIOOSDText(const ST_BFrameStatus& status, const AVFILEIOName_S& names) {
  std::string text;
  for (int i = 0; i < 8; ++i) {
    if (!(status.AlarmIn & (1 << i))) continue;
    const size_t length = strnlen(names.szName[i], sizeof names.szName[i]);
    // An empty name, or one of 20 or more characters, is replaced by the input's number counted
    // from 1. With AlarmIn 5 and no names set, bits 0 and 2 give "IO_1, IO_3".
    std::string name = length > 0 && length < 20 ? std::string(names.szName[i], length) : "IO_" + std::to_string(i + 1);
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

std::string BuildStatusOSDText(const ST_BFrameStatus& status) {
  static const int kWinkerTexts[8] = {10029, 10030, 11238, 11239, 11240, 11241, 11242, 11243};
  auto text8 = [](int id) { return Text(id); };
  // The ignition text is always present, so each later part can put the separator in front of
  // itself without checking for an empty text. Brake set and Winker 3 give four parts: ignition,
  // brake, then the texts of bits 0 and 1.
  std::string text = text8(status.AccStatus ? 10027 : 10028);
  const std::string separator = text8(10033);
  if (status.Brake) text += separator + text8(10034);
  for (int bit = 0; bit < 8; ++bit)
    if (status.Winker & (1 << bit)) text += separator + text8(kWinkerTexts[bit]);
  return text;
}

// Field 1 is preferred and field 2 stands in only when it is empty. Field 3 is added after a
// comma, or stands alone when both are empty.
std::string BuildDriverOSDText(const AVFILETerminalInfo_S& terminal) {
  std::string text = TerminalText(terminal, 1);
  if (text.empty()) text = TerminalText(terminal, 2);
  const std::string fourth = TerminalText(terminal, 3);
  if (!fourth.empty()) text += (text.empty() ? "" : ", ") + fourth;
  return text;
}

// The quarter is taken from the current size in whole pixels, so a step in and a step out do not
// cancel: 100 grows to 125, and 125 shrinks to 94.
int ZoomStep(int size, bool zoomIn) { return zoomIn ? size + size / 4 : size - size / 4; }

// ---- Snapshots -------------------------------------------------------------------------

void CDlgVideo::CaptureSnapshot() {
  if (!m_player.IsPlaying() || !m_pGroupList) return;
  const int n = GetActiveChannel();
  // The active pane can show a channel number that the current group does not have, and there is
  // nothing to capture then.
  if (n >= GetCurrentGroup().nCount) return;
  const std::string path = m_pHost->ChooseSnapshotPath(MakeSnapshotName(lunoq::LocalNow(), n));
  if (path.empty()) return;
  const int type = SnapshotTypeOfPath(path);
  if (type < 0) {
    GetLogFile()->WriteLog(kLogError, "CDlgVideo::CaptureSnapshot: a name without .jpg or .bmp, nothing written");
    lunoq::ui::ShowMessageBox(this, QString::fromStdString(Text(kSnapshotNameText)), QString(), MB_OK);
    return;
  }
  if (!m_player.Capture(n, path.c_str(), type, 1)) {
    GetLogFile()->WriteLog(kLogError, "CDlgVideo::CaptureSnapshot: channel %d, the capture failed", n);
    lunoq::ui::ShowMessageBox(this, QString::fromStdString(Text(kSnapshotFailedText)), QString(), MB_OK);
  }
}

void CDlgVideo::UpdateMagnifierPicture(int pane, int on) {
  if (!IsValidWndIndex(pane)) return;
  CWndVideo* p = m_wndVideo[pane];
  if (on) {
    char folder[260] = {};
    lunoq::CopyToField(folder, Settings().GetTempDir());
    char path[300];
    // The file name is joined directly to the folder, so the temp folder setting has to end with
    // its separator. The pane number keeps the panes' files apart.
    std::snprintf(path, sizeof path, "%sMagnifier%d.bmp", folder, pane);
    ::unlink(path);
    if (m_player.Capture(p->m_nChannel, path, 0, 0)) p->ShowMagnifier(path);
  } else {
    p->ShowMagnifier(nullptr);
  }
  // The flag records what was asked for, even when the capture failed. TakeStillsAway reads it to
  // find the panes whose still must go.
  p->Surface()->m_bMagnifierOn = on;
}

void CDlgVideo::RefreshMagnifiers() {
  const int paused = m_player.IsPaused();
  std::vector<int> panes;
  MapFilesToWnds(GetCurrentGroup(), &panes);
  // Only panes that hold a file of the current group are visited. An open one gets a fresh still
  // while paused, and in every other case its still is removed.
  for (int pane : panes)
    if (IsValidWndIndex(pane)) UpdateMagnifierPicture(pane, paused && m_wndVideo[pane]->m_bOpen);
}

// The path is written to out even when the capture fails, so the return value decides whether
// there is a picture. Deleting the file is left to the caller.
bool CDlgVideo::CaptureToTempFile(int channel, std::string* out) {
  *out = MakeTempFilePath("ravelle", ".bmp");
  return m_player.Capture(channel, out->c_str(), 0, 0);
}

QImage CDlgVideo::PanePicture(int pane) {
  if (pane < 0 || pane >= kGridPanes || !m_wndVideo[pane]->m_bOpen) return QImage();
  std::string path;
  if (!CaptureToTempFile(m_wndVideo[pane]->m_nChannel, &path)) return QImage();
  // QImage reads the whole file here, so the file can be deleted right after.
  QImage picture(QString::fromStdString(path));
  std::remove(path.c_str());
  return picture;
}

void CDlgVideo::CaptureLayoutCells(std::vector<std::string>* out) {
  if (!m_pGroupList) return;
  const int cells = m_arrange.GetLayoutCells();
  for (int pane = 0; pane < cells && pane < kGridPanes; ++pane) {
    std::string path;
    if (m_wndVideo[pane]->m_bOpen) CaptureToTempFile(m_wndVideo[pane]->m_nChannel, &path);
    // A closed pane adds an empty path, so that entry n still belongs to layout cell n.
    out->push_back(path);
  }
}

// ---- Colour parameters and mosaic -------------------------------------------------------

void CDlgVideo::ShowVideoParam() {
  ST_VideoParams result;
  if (!m_pHost->ShowVideoParam(&result)) return;
  m_player.SetVideoSHParam(result.flags, result.saturation, result.hue, result.brightness, result.contrast);
}

intptr_t CDlgVideo::OnMsgVideoParam(uintptr_t dialog, intptr_t) {
  ST_VideoParams now;
  if (!m_pHost->ReadVideoParams(reinterpret_cast<HWND>(dialog), &now)) return 1;
  // A channel turned off since the last change goes back to the defaults.
  for (int i = 0; i < 16; ++i) {
    if (m_videoParamFlags[i] == 0 || (now.flags[i] != 0) == (m_videoParamFlags[i] != 0)) continue;
    // The flags select channels, so an array with a single 1 resets just this channel and leaves
    // the others alone. If channel 3 was on and is now off, only one[3] is set for the call with
    // the defaults.
    int one[16] = {};
    one[i] = 1;
    m_player.SetVideoSHParam(one, now.defSaturation, now.defHue, now.defBrightness, now.defContrast);
  }
  m_player.SetVideoSHParam(now.flags, now.saturation, now.hue, now.brightness, now.contrast);
  // Remembered only after the comparison above, which needs the flags of the previous change.
  std::memcpy(m_videoParamFlags, now.flags, sizeof m_videoParamFlags);
  return 1;
}

void CDlgVideo::ShowMosaic() {
  bool pausedHere = false;
  if (m_player.IsPlaying() && !m_player.IsPaused()) {
    SetPause(1);
    // Records that the pause was made here, so that a video the user had already paused stays
    // paused after the dialog.
    pausedHere = true;
  }
  CWndVideo* pane = m_wndVideo[m_nActiveIndex];
  // The dialog draws over the engine's picture of the pane, never the screen.
  std::string picture;
  // A closed pane or a failed capture leaves the path empty, and the dialog is then opened without
  // a picture. The file is deleted below once the dialog has returned.
  if (pane->m_bOpen && !CaptureToTempFile(pane->m_nChannel, &picture)) picture.clear();
  std::vector<MosaicRegion> regions;
  if (m_pHost->ShowMosaic(lunoq::ui::HandleOf(pane->Surface()), picture, &regions))
    pane->Surface()->SetMosaicRegions(regions);
  if (!picture.empty()) std::remove(picture.c_str());
  if (pausedHere && m_player.IsPlaying() && m_player.IsPaused()) SetPause(0);
}

void CDlgVideo::ShowReport() {
  if (!m_player.IsPlaying() || !m_pGroupList) return;
  // The sheet's pictures, position and moment should belong to the same frame, so playback is
  // paused first. This method does not resume it.
  if (!m_player.IsPaused()) PlayPause();
  ST_ReportSheet sheet;
  std::vector<std::string> pictures;
  std::string single;
  // A single-cell layout captures the active channel. If that fails, or there are more cells, the
  // pictures come from the layout's panes.
  if (m_arrange.GetLayoutCells() == 1 && CaptureToTempFile(GetActiveChannel(), &single)) pictures.push_back(single);
  else CaptureLayoutCells(&pictures);
  if (pictures.empty()) return;
  sheet.pictures = std::move(pictures);
  sheet.gps = m_gpsSection;
  sheet.status = m_statusSection;
  sheet.terminal = m_terminalInfo;
  // The sheet's names count the terminal fields from 1 and the array from 0, so terminal4 is
  // szText[3] and terminal2 is szText[1].
  sheet.terminal4 = lunoq::FieldText(m_terminalInfo.szText[3], 20);
  sheet.terminal2 = lunoq::FieldText(m_terminalInfo.szText[1], 20);
  sheet.longitude = m_strLongitude;
  sheet.latitude = m_strLatitude;
  sheet.speed = FormatSpeedText(m_nSpeed, m_nSpeedUnit, 10);
  sheet.direction = m_nDirection;
  sheet.moment = AddSecondsToSystemTime(GetCurrentGroup().stStart, m_player.GetPlayTime() / 1000);
  const lunoq::SystemTime& m = sheet.moment;
  const std::string yes = Text(kYesText), no = Text(kNoText);
  auto line = [](const char* format, auto... args) {
    // The first snprintf only measures the text, so a long translation is not cut off. The second
    // writes it, with one extra byte for the terminating zero that std::string already holds.
    std::string text(static_cast<size_t>(std::max(0, std::snprintf(nullptr, 0, format, args...))), '\0');
    std::snprintf(text.data(), text.size() + 1, format, args...);
    return text;
  };
  // The conditional picks one of two existing strings without a copy, so the pointer stays valid
  // while yes and no are in scope.
  auto yesNo = [&](bool v) { return (v ? yes : no).c_str(); };
  auto field = [this](int i) { return std::string(lunoq::FieldText(m_terminalInfo.szText[i], 20)); };
  const ST_BFrameStatus& s = m_statusSection;
  sheet.lines = {
      line("%s %04d-%02d-%02d", Text(11214).c_str(), m.wYear, m.wMonth, m.wDay),
      line("%s %02d:%02d:%02d", Text(11215).c_str(), m.wHour, m.wMinute, m.wSecond),
      line("%s %s", Text(11216).c_str(), field(2).c_str()),
      line("%s %s", Text(11235).c_str(), field(4).c_str()),
      line("%s %s", Text(11236).c_str(), field(0).c_str()),
      line("%s %s", Text(11237).c_str(), field(1).c_str()),
      line("%s %d%s", Text(11227).c_str(), m_nSpinValue, Text(10662).c_str()),
      line("%s %s", Text(11217).c_str(), yesNo(s.AccStatus != 0)),
      line("%s %s", Text(11218).c_str(), yesNo(s.Brake != 0)),
  };
  // Winker bits 2 to 7 take consecutive text numbers, from 11219 for bit 2 to 11224 for bit 7.
  for (int bit = 2; bit <= 7; ++bit)
    sheet.lines.push_back(line("%s %s", Text(11219 + bit - 2).c_str(), yesNo((s.Winker >> bit) & 1)));
  m_pHost->ShowReportSheet(sheet);
}

// ---- Side data and on-screen texts -----------------------------------------------------

void CDlgVideo::SetGpsPosition(const std::string& longitude, const std::string& latitude) {
  m_strLongitude = longitude;
  m_strLatitude = latitude;
}

void CDlgVideo::SetStatusInfo(const ST_BFrameStatus& status) {
  m_statusSection = status;
  // Each lamp reads its own bit: the turn signals are Winker bits 0 and 1,
  // as the status text reads them; the alarm lamps are inputs 6 and 7.
  m_pCtrlBar->SetLamp(kIdLampAlarm1, (status.AlarmIn >> 5) & 1);
  m_pCtrlBar->SetLamp(kIdLampAlarm2, (status.AlarmIn >> 6) & 1);
  m_pCtrlBar->SetLamp(kIdLampLeftTurn, status.Winker & 1);
  m_pCtrlBar->SetLamp(kIdLampBrake, status.Brake != 0);
  m_pCtrlBar->SetLamp(kIdLampRightTurn, (status.Winker >> 1) & 1);
}

void CDlgVideo::ShowIOOSD(const ST_BFrameStatus& status) {
  const std::string text = Video("IOALARM", 1) ? BuildIOOSDText(status, m_ioName) : "";
  m_player.ShowOSDText(-1, 0, text.c_str(), Video("OSDLEFT", 60), Video("OSDTOP", 70), Video("OSDPOS", 0), kRed);
}

void CDlgVideo::ShowStatusOSD(const ST_BFrameStatus& status) {
  const std::string text = Video("ACC", 0) ? BuildStatusOSDText(status) : "";
  m_player.ShowOSDText(-1, 1, text.c_str(), Video("ACCOSDLEFT", 60), Video("ACCOSDTOP", 70), Video("ACCOSDPOS", 0),
                       kWhite);
}

void CDlgVideo::ShowDriverOSD() {
  if (!m_player.IsPlaying()) return;
  const std::string text = Video("DRIVER", 0) ? BuildDriverOSDText(m_terminalInfo) : "";
  m_player.ShowOSDText(-1, 2, text.c_str(), Video("DRIVEROSDLEFT", 60), Video("DRIVEROSDTOP", 70),
                       Video("DRIVEROSDPOS", 0), kWhite);
}

void CDlgVideo::ShowGpsOSD(const ST_BFrameGps* gps) {
  if (!gps || !Video("ShowGPS", 1)) return;
  std::string longitudeText, latitudeText;
  if (!FormatLatLonText(*gps, longitudeText, latitudeText)) return;  // no fix
  // The hemisphere letter already carries the sign, so a leading minus is cut: a longitude text of
  // "-12.5" becomes "12.5W".
  auto unsigned_ = [](const std::string& t) { return !t.empty() && t[0] == '-' ? t.substr(1) : t; };
  std::string northSouth, eastWest;
  GetHemisphereLetters(gps->lng, gps->lat, &northSouth, &eastWest);
  const std::string text = unsigned_(longitudeText) + eastWest + "," + unsigned_(latitudeText) + northSouth;
  m_player.ShowOSDText(-1, kGpsOsdLine, text.c_str(), Video("GPSOSDLEFT", 70), Video("GPSOSDTOP", 90),
                       Video("GPSOSDPOS", 1), kWhite);
}

// ---- Mirror --------------------------------------------------------------------------------

void CDlgVideo::ToggleMirror(int pane) {
  if (!m_player.IsPlaying() || !IsValidWndIndex(pane)) return;
  CWndVideo* p = m_wndVideo[pane];
  p->m_bMirrored = p->m_bMirrored == 1 ? 0 : 1;
  m_player.SetMirrorMode(p->m_nChannel, p->m_bMirrored);
}

// One open pane that is not mirrored makes the answer false, and closed panes do not count. With
// no pane open the answer is true.
bool CDlgVideo::IsAllMirrored() {
  if (!m_player.IsPlaying()) return false;
  if (!m_pGroupList) return true;
  for (CWndVideo* p : m_wndVideo)
    if (p->m_bOpen && p->m_bMirrored != 1) return false;
  return true;
}

void CDlgVideo::ToggleMirrorAll() {
  if (!m_player.IsPlaying() || !m_pGroupList) return;
  // A mixed grid is first mirrored as a whole. Only when every open pane is mirrored does the
  // toggle switch them all back.
  SetAllMirrored(!IsAllMirrored());
}

void CDlgVideo::SetAllMirrored(bool mirrored) {
  if (!m_player.IsPlaying() || !m_pGroupList) return;
  for (CWndVideo* p : m_wndVideo) {
    if (!p->m_bOpen) continue;
    p->m_bMirrored = mirrored ? 1 : 0;
    m_player.SetMirrorMode(p->m_nChannel, p->m_bMirrored);
  }
}

bool CDlgVideo::IsWndMirrored(int pane) { return IsValidWndIndex(pane) && m_wndVideo[pane]->m_bMirrored == 1; }

// ---- Zoom and pan (grid coordinates; the cursor comes in screen coordinates) -------

RECT CDlgVideo::PaneCellScreenRect(int pane) const {
  RECT cell = m_arrange.IsZoomed() ? GetVideoRect() : m_arrange.GetCellRect(pane);
  return cell;
}

void CDlgVideo::ZoomWnd(int pane, int, int delta, int x, int y) {
  if (pane != m_nActiveIndex || !IsValidWndIndex(pane) || !m_wndVideo[pane]->m_bOpen) return;
  CWndVideo* p = m_wndVideo[pane];
  const RECT cell = PaneCellScreenRect(pane);
  const int cw = cell.right - cell.left, ch = cell.bottom - cell.top;
  if (cw <= 0 || ch <= 0) return;
  const QPoint at = mapFromGlobal(QPoint(x, y));
  // The cursor's share of the cell decides how the picture's growth is split between its sides. In
  // a cell from 0 to 400 with the cursor at 100 the share is 0.25, so a width of 500 starts at 100
  // - 125 = -25 and ends at 475, still covering the cell.
  const double rx = static_cast<double>(at.x() - cell.left) / cw;
  const double ry = static_cast<double>(at.y() - cell.top) / ch;
  QWidget* view = p->Surface();
  const int w = view->width(), h = view->height();
  auto place = [&](int nw, int nh) {
    const int left = at.x() - static_cast<int>(rx * nw);
    const int top = at.y() - static_cast<int>(ry * nh);
    // A set lock marks the pane as zoomed, and PanWnd does nothing without it.
    p->Surface()->SetLayoutLock(1);
    // The position was worked out in grid coordinates, but a child widget is placed relative to
    // its parent, so the pane's own position is taken off.
    view->setGeometry(left - p->x(), top - p->y(), nw, nh);
  };
  if (delta > 0) {
    // The limit is tested before the step, so the last step can end above ten cell widths, though
    // below 12.5.
    if (w >= kZoomMaxCells * cw) return;
    place(ZoomStep(w, true), ZoomStep(h, true));
    return;
  }
  if (w <= cw && h <= ch) {
    p->Surface()->SetLayoutLock(0);
    p->setGeometry(cell.left, cell.top, cw, ch);
    p->UpdateOverlayPos();
    return;
  }
  const int nw = ZoomStep(w, false), nh = ZoomStep(h, false);
  // A step that would leave either side smaller than the cell snaps back to the exact fit: in a
  // cell 400 wide, 500 would shrink to 375, so the pane returns to 400 and the lock is cleared.
  if (nw < cw || nh < ch) {
    p->Surface()->SetLayoutLock(0);
    p->setGeometry(cell.left, cell.top, cw, ch);
    p->UpdateOverlayPos();
    return;
  }
  place(nw, nh);
}

void CDlgVideo::PanWnd(int pane, int dx, int dy) {
  if (pane != m_nActiveIndex || !IsValidWndIndex(pane) || !m_wndVideo[pane]->m_bOpen) return;
  CWndVideo* p = m_wndVideo[pane];
  if (!p->Surface()->LayoutLock()) return;  // not zoomed
  const RECT cell = PaneCellScreenRect(pane);
  QWidget* view = p->Surface();
  // The view's geometry is relative to its pane, so it is shifted by the pane's position to be
  // comparable with the cell.
  QRect r = view->geometry().translated(p->pos());  // grid coordinates
  int mx = 0, my = 0;
  // The picture moves only as far as it overhangs the cell on the side being pulled in, so no gap
  // opens. If it spans -25 to 475 over a cell of 0 to 400, a dx of -100 is cut to -75. The + 1 is
  // needed because QRect::right() is the last pixel inside the rectangle, while the cell's right
  // edge lies one past it.
  if (dx < 0 && r.right() + 1 > cell.right) mx = -std::min(-dx, r.right() + 1 - cell.right);
  if (dx > 0 && r.left() < cell.left) mx = std::min(dx, cell.left - r.left());
  if (dy < 0 && r.bottom() + 1 > cell.bottom) my = -std::min(-dy, r.bottom() + 1 - cell.bottom);
  if (dy > 0 && r.top() < cell.top) my = std::min(dy, cell.top - r.top());
  if (mx == 0 && my == 0) return;
  view->move(view->x() + mx, view->y() + my);
}
