/*
 * Carries the side data attached to video frames from the player's callback to the views and the
 * map. MainBFrameCallBack has CBFrameQueue check and copy each frame, and DrainBFrameQueue later
 * takes frames out for a limited time. HandleBFrame finds the sections in a frame and passes their
 * addresses to a sender, and CSideDataDispatcher turns such a message back into a typed section
 * for its handlers. The handlers share state: a status message leaves its speed, unit and flags
 * behind, and the next GPS message shows them on the map. The queue has its own lock, while the
 * dispatcher takes none.
 */
#include "LunoqPlayer/services/SideDataQueue.h"

#include <cstring>

#include "LunoqPlayer/services/GPSTool.h"
#include "LunoqPlayer/services/GeneralHelpers.h"
#include "LunoqPlayer/services/Messages.h"
#include "helper/Helpers.h"
#include "helper/LogFile.h"
#include "utility/StringUtil.h"
#include "platform/Codepage.h"

namespace {

constexpr size_t kHeadBytes = sizeof(AVFILESideData_S);
// The level of the refused-frame line.
constexpr int kLogRefused = 0;

// The sections that the length check covers, in the frame's order.
constexpr uint16_t kCheckedFlags[] = {SIDEDATA_GSENSOR, SIDEDATA_ACCEL, SIDEDATA_STATUS, SIDEDATA_GPS, SIDEDATA_GYRO};

// Copied with memcpy because the address may be odd, where reading through a uint16_t pointer
// would be undefined.
uint16_t ReadU16(const void* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Copies a section out, since its offset need not suit the alignment of T. Nothing is checked
// here: the caller must know that offset plus sizeof(T) lies within the data.
template <class T>
T Section(const uint8_t* data, int offset) {
  T section;
  std::memcpy(&section, data + offset, sizeof section);
  return section;
}

}  // namespace

MillisClock DefaultMillisClock() {
  return [] { return GetUpTimeMs(); };
}

// Adds the size of each flagged section to the head and accepts any length from that sum upwards.
// A frame that is only a head is refused. Box data is not in the sum, so HandleBFrame checks its
// length itself.
bool IsBFrameLengthValid(const void* data, int length) {
  // A negative length is no frame (taken as unsigned it would pass).
  if (!data || length < 0 || static_cast<uint32_t>(length) <= kHeadBytes) return false;
  const uint16_t flags = ReadU16(data);
  size_t needed = kHeadBytes;
  for (uint16_t flag : kCheckedFlags)
    if (flags & flag) needed += SideDataSectionSize(flag);
  return static_cast<uint32_t>(length) >= needed;
}

// A capacity of 0 becomes 1; otherwise Push would find the empty queue full and call pop_front on
// it.
CBFrameQueue::CBFrameQueue(size_t capacity) : m_nCapacity(capacity ? capacity : 1) {}

bool CBFrameQueue::Push(int channel, const void* data, int length, uint32_t ptsLow, uint32_t ptsHigh) {
  if (!IsBFrameLengthValid(data, length)) {
    // The two head words are read for the log only when the head is really there; a null or short
    // frame logs zeros. The size is cast to int so that a negative length compares as too short.
    const bool head = data && length >= static_cast<int>(kHeadBytes);
    GetLogFile()->WriteLog(kLogRefused,
                           "CRavelleDlg::DoBFrameCB: text frame lenght(%d) error(usDataType=%d, usDataLen=%d)", length,
                           head ? ReadU16(data) : 0, head ? ReadU16(static_cast<const uint8_t*>(data) + 2) : 0);
    return false;
  }
  ST_BFrameItem item;
  item.nPlayer = channel;
  item.uPtsLow = ptsLow;
  item.uPtsHigh = ptsHigh;
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. High
  // 1 and low 5 give 4294967301.
  item.llTime = static_cast<int64_t>((static_cast<uint64_t>(ptsHigh) << 32) | ptsLow);
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The item owns its bytes, so the caller may reuse its buffer after the call. Copying before the
  // lock is taken keeps the locked part short.
  item.data.assign(bytes, bytes + length);

  uint64_t dropped = 0;
  {
    CAutoLock guard(&m_lock);
    // A full queue gives up its oldest frame for the new one: with capacity 3, A B C becomes B C
    // D. Push still returns true then, as false means only a refused frame.
    if (m_items.size() >= m_nCapacity) {
      m_items.pop_front();
      dropped = ++m_nDropped;
    }
    m_items.push_back(std::move(item));
  }
  // Logged after the lock is released, for the first loss and then at every kDropLogEvery-th. The
  // test for non-zero matters, because 0 % kDropLogEvery is also 0 and would log on each push
  // without a loss.
  if (dropped == 1 || (dropped && dropped % kDropLogEvery == 0))
    GetLogFile()->WriteLog(kLogError, "CRavelleDlg::DoBFrameCB: side-data queue full (%zu), %llu oldest frames dropped",
                           m_nCapacity, static_cast<unsigned long long>(dropped));
  return true;
}

bool CBFrameQueue::Pop(ST_BFrameItem* item) {
  CAutoLock guard(&m_lock);
  if (m_items.empty()) return false;
  *item = std::move(m_items.front());
  m_items.pop_front();
  return true;
}

// The count of dropped frames is kept, so it runs on across a clear.
void CBFrameQueue::Clear() {
  CAutoLock guard(&m_lock);
  m_items.clear();
}

size_t CBFrameQueue::Size() const {
  CAutoLock guard(&m_lock);
  return m_items.size();
}

uint64_t CBFrameQueue::DroppedCount() const {
  CAutoLock guard(&m_lock);
  return m_nDropped;
}

// The user pointer must be the address of a CBFrameQueue that outlives the callback's
// registration.
void MainBFrameCallBack(int channel, const void* data, int length, unsigned ptsLow, unsigned ptsHigh, void* user) {
  if (user) static_cast<CBFrameQueue*>(user)->Push(channel, data, length, ptsLow, ptsHigh);
}

// Returns the number of routed sections found, counted even when no sender is given. The addresses
// handed to send point into item, so the receiver must be done with them before item changes;
// DrainBFrameQueue reuses one item for all its frames.
int HandleBFrame(ST_BFrameItem& item, const SectionSender& send) {
  if (item.data.size() <= kHeadBytes) return 0;
  const uint16_t flags = ReadU16(item.data.data());
  uint8_t* base = item.data.data();
  // The time goes by address because a 64-bit value need not fit into intptr_t; DispatchSection
  // reads it back through the pointer.
  const intptr_t time = reinterpret_cast<intptr_t>(&item.llTime);
  GetLogFile()->WriteLog(kLogInfo, "CRavelleDlg::HandleBFrame: usDataType=%u", flags);

  struct Route {
    uint16_t flag;
    uint32_t message;
    const char* label;
  };
  // The table order is the sending order. STATUS stands before GPS so that, in a frame with both,
  // the map is drawn with that frame's own speed and status.
  static constexpr Route kRoutes[] = {
      {SIDEDATA_GSENSOR, WM_MSG_SENSOR_INFO, "GSENSOR"},
      {SIDEDATA_STATUS, WM_MSG_STATUS_INFO, "STATUS"},
      {SIDEDATA_GPS, WM_MSG_GPS_INFO, "GPS"},
      {SIDEDATA_GYRO, WM_MSG_NEW_GYRO_SENSOR_INFO, "NEW_GYROSENSOR"},
  };
  int sent = 0;
  for (const Route& route : kRoutes) {
    const int offset = SideDataSectionOffset(flags, route.flag);
    if (offset < 0 || offset + SideDataSectionSize(route.flag) > item.data.size()) continue;
    GetLogFile()->WriteLog(kLogInfo, "CRavelleDlg::HandleBFrame: [%s]", route.label);
    if (send) send(route.message, reinterpret_cast<uintptr_t>(base + offset), time);
    ++sent;
  }

  const int boxOffset = SideDataSectionOffset(flags, SIDEDATA_AIBOXES);
  // This is the check that keeps the box copy within the frame. Boxes are only logged: they are
  // neither sent nor counted in the result.
  if (boxOffset >= 0 && boxOffset + sizeof(ST_BFrameAiBoxes) <= item.data.size()) {
    const auto boxes = Section<ST_BFrameAiBoxes>(base, boxOffset);
    const int count = SideDataBoxCount(boxes);
    for (int i = 0; i < count; ++i)
      GetLogFile()->WriteLog(kLogError,
                             "CRavelleDlg::HandleBFrame: [AI_DRAW_BOX],Index:%d == left:%d, top:%d, right:%d "
                             "bottom:%d, \t\t\t\tnType:%d, Dist:%d, NFVelo:%d, NDangerLevel:%d, ",
                             i, boxes.left[i], boxes.top[i], boxes.right[i], boxes.bottom[i], boxes.nType[i],
                             boxes.Dist[i], boxes.NFVelo[i], boxes.NDangerLevel[i]);
  }
  return sent;
}

int DrainBFrameQueue(CBFrameQueue& queue, uint32_t budgetMs, const SectionSender& send, const MillisClock& clock) {
  const uint64_t start = clock();
  int handled = 0;
  ST_BFrameItem item;
  // Time is tested before Pop, so a frame is not taken out and lost once the budget is spent. A
  // frame already begun is finished: with a budget of 10 ms and 6 ms per frame, two are handled in
  // 12 ms. A budget of 0 handles none.
  while (clock() - start < budgetMs && queue.Pop(&item)) {
    HandleBFrame(item, send);
    ++handled;
  }
  return handled;
}

// ---- Dispatcher ---------------------------------------------------------------------------

CSideDataDispatcher::CSideDataDispatcher(ISideDataViews* views, CGMap* map, MillisClock clock)
    : m_pViews(views), m_pMap(map), m_clock(std::move(clock)) {}

// Both arguments are addresses that must stay valid during the call. Handlers get a temporary copy
// of the section, so they must copy what they want to keep. Returns 0 for a null address or an
// unknown message.
intptr_t CSideDataDispatcher::DispatchSection(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (!wParam || !lParam) return 0;
  const auto* section = reinterpret_cast<const uint8_t*>(wParam);
  const int64_t time = *reinterpret_cast<const int64_t*>(lParam);
  switch (message) {
    case WM_MSG_GPS_INFO:
      return OnMsgGpsInfo(Section<ST_BFrameGps>(section, 0), time);
    case WM_MSG_STATUS_INFO:
      return OnMsgStatusInfo(Section<ST_BFrameStatus>(section, 0), time);
    case WM_MSG_SENSOR_INFO:
      return OnMsgSensorInfo(Section<ST_BFrameGSensor>(section, 0), time);
    case WM_MSG_NEW_GYRO_SENSOR_INFO:
      return OnMsgNewGyroSensorInfo(Section<ST_BFrameGyro>(section, 0), time);
    default:
      return 0;
  }
}

intptr_t CSideDataDispatcher::OnMsgGpsInfo(const ST_BFrameGps& gps, int64_t time) {
  GetLogFile()->WriteLog(kLogInfo,
                         "CRavelleDlg::OnMsgGpsInfo: bGpsValid=%d, lng=%f, lat=%f, cSpeedUnit=%d, usSpeed=%d, "
                         "drivenDistance=%d, nSpinHz=%d, usGpsAngle=%d",
                         gps.bGpsValid, gps.lng, gps.lat, gps.cSpeedUnit, gps.usSpeed, gps.drivenDistance, gps.nSpinHz,
                         gps.usGpsAngle);
  m_nLastGpsTick = static_cast<uint32_t>(m_clock());
  std::string lngText, latText;
  // Without a usable position the map and direction stay as they are, but spin, speed and the
  // on-screen text below are still updated.
  if (FormatLatLonText(gps, lngText, latText)) {
    ShowGpsOnMap(lngText, latText, gps);
    m_pViews->SetMapPosition(lngText, latText);
  }
  m_pViews->SetHoverSpinHz(gps.nSpinHz);
  m_pViews->SetGpsInfo(gps);
  m_pViews->EventSetSpinValue(gps.nSpinHz);
  m_pViews->EventSetSpeedUnit(gps.cSpeedUnit);
  m_pViews->SpeedSetSpeedUnit(gps.cSpeedUnit);
  m_pViews->SpeedAddSpeedInfo(time, gps.usSpeed, gps.cSpeedUnit);
  m_pViews->ShowGpsOSD(gps);
  return 1;
}

// Builds the name from texts 0 and 2: "A12" and "Bus" give "Bus(A12)", and if one is empty the
// other stands alone. The caller's terminal is filled on the way, and ShowGpsOnMap reads further
// texts from it.
std::string CSideDataDispatcher::VehicleName(AVFILETerminalInfo_S* terminal) {
  std::memset(terminal, 0, sizeof *terminal);
  m_pViews->GetTerminalInfo(terminal);
  auto text = [&](int i) { return std::string(lunoq::FieldText(terminal->szText[i], 20)); };
  const std::string first = text(0), third = text(2);
  if (third.empty()) return first;
  if (!first.empty()) return third + "(" + first + ")";
  return third;
}

void CSideDataDispatcher::ShowGpsOnMap(const std::string& lng, const std::string& lat, const ST_BFrameGps& gps) {
  const std::string speedText = FormatSpeedText(m_nLastSpeed, m_nLastSpeedUnit, 10);
  CreateMapTrack();
  // Integer division drops the last two digits, so 9050 becomes 90; the views below receive the
  // undivided angle.
  const int compass = GetDirectionIndex(gps.usGpsAngle / 100);
  m_pViews->SetDirection(compass);
  m_pViews->EventSetPositionText(lng, lat, gps.usGpsAngle);
  m_pViews->EventSetDirectionIndex(compass);
  m_pViews->EventSetSpeed(m_nLastSpeed);
  m_pViews->EventSetSpeedUnit(m_nLastSpeedUnit);

  AVFILETerminalInfo_S terminal;
  const std::string name = VehicleName(&terminal);
  auto text = [&](int i) { return std::string(lunoq::FieldText(terminal.szText[i], 20)); };
  m_pViews->EventSetTerminalText(name, text(3));

  // Both times start zeroed, and now stays so when no playing start is known. Otherwise it is the
  // start plus whole seconds played: 61500 ms adds 61.
  lunoq::SystemTime start{};
  lunoq::SystemTime now{};
  if (m_pViews->GetPlayingStart(&start))
    now = AddSecondsToSystemTime(start, static_cast<int>(m_pViews->GetPlayTimeMs() / 1000));
  m_pViews->EventSetDateTime(now);

  // A status older than 5 s is no longer shown on the map.
  if (static_cast<uint32_t>(static_cast<uint32_t>(m_clock()) - m_nLastStatusTick) > kStaleStatusMs)
    std::memset(&m_keptStatus, 0, sizeof m_keptStatus);

  if (m_pMap) {
    m_pMap->UpdateVehicle(0, name, lng, lat, speedText, compass, gps, m_keptStatus, now, text(3), text(1));
  }
  m_pViews->SetGpsPosition(lng, lat, gps.usGpsAngle);

  // Bit 0 is a one-time request to centre the map, used up by the first position that arrives
  // after it is set.
  if (m_nFlags & 1) {
    m_nFlags &= ~1;
    if (m_pMap) m_pMap->SetCenter(lng, lat);
    m_pViews->SetMapPosition(lng, lat);
  }
}

// Asked at each position, so a change of the track option takes effect with the next GPS section.
void CSideDataDispatcher::CreateMapTrack() {
  if (m_pMap && m_pViews->IsTrackGps()) m_pMap->InsertTrack();
}

intptr_t CSideDataDispatcher::OnMsgStatusInfo(const ST_BFrameStatus& status, int64_t time) {
  GetLogFile()->WriteLog(kLogInfo,
                         "CRavelleDlg::OnMsgStatusInfo: AccStatus=%d, AlarmIn=%d, Brake=%d, speed=%d, SpeedUnit=%d, "
                         "SpeedValid=%d, Temperature=%d, TempUnit=%d, TempValid=%d, Winker=%d",
                         status.AccStatus, status.AlarmIn, status.Brake, status.speed, status.SpeedUnit,
                         status.SpeedValid, status.Temperature, status.TempUnit, status.TempValid, status.Winker);
  m_keptStatus = status;
  // Only the low 32 bits are kept. The age in ShowGpsOnMap is a 32-bit unsigned difference, so it
  // survives the wrap: stored 4294967290 and now 10 give 16 ms.
  m_nLastStatusTick = static_cast<uint32_t>(m_clock());
  m_pViews->SetStatusInfo(m_keptStatus);
  m_pViews->EventSetStatusInfo(m_keptStatus);
  m_pViews->ShowIOOSD(status);
  m_pViews->ShowStatusOSD(status);
  // The status speed is divided by ten without rounding, 605 becoming 60. Later GPS messages show
  // this value on the map, not their own speed.
  m_nLastSpeed = status.speed / 10;
  m_nLastSpeedUnit = status.SpeedUnit;
  m_pViews->SetSpeed(m_nLastSpeed);
  m_pViews->SetSpeedUnit(m_nLastSpeedUnit);
  m_pViews->EventSetSpeed(m_nLastSpeed);
  m_pViews->EventSetSpeedUnit(m_nLastSpeedUnit);
  m_pViews->IOAddIOStatus(time, status.AlarmIn, 0);
  m_pViews->AddTemperature(time, static_cast<uint16_t>(status.Temperature));
  return 1;
}

intptr_t CSideDataDispatcher::OnMsgSensorInfo(const ST_BFrameGSensor& section, int64_t time) {
  GetLogFile()->WriteLog(kLogInfo,
                         "CRavelleDlg::OnMsgSensorInfo: AccelerateX=%d, AccelerateY=%d, AccelerateZ=%d, Unit=%d",
                         section.AccelerateX, section.AccelerateY, section.AccelerateZ, section.Unit);
  m_pViews->AddGSensorInfo(time, section);
  return 1;
}

intptr_t CSideDataDispatcher::OnMsgNewGyroSensorInfo(const ST_BFrameGyro& section, int64_t time) {
  GetLogFile()->WriteLog(kLogInfo, "CRavelleDlg::OnMsgNewGyroSensorInfo: GyroX=%d, GyroY=%d, GyroZ=%d, Unit=%d",
                         section.GyroX, section.GyroY, section.GyroZ, section.Unit);
  m_pViews->AddGyroSensorInfo(time, section);
  return 1;
}

void CSideDataDispatcher::ClearPlaybackInfo(CBFrameQueue& queue) {
  if (m_pMap) {
    m_pMap->DeleteVehicle();
    m_pMap->DeleteTrack();
  }
  // Emptied before the curves are cleared, so that waiting frames of the old playback cannot add
  // points to them afterwards.
  queue.Clear();
  m_pViews->ClearSensorCurves();
  m_pViews->ClearVideoWnds();
}

// Affects only the status given to the map; the last speed and its unit are separate fields and
// keep their values.
void CSideDataDispatcher::ClearKeptStatus() { std::memset(&m_keptStatus, 0, sizeof m_keptStatus); }
