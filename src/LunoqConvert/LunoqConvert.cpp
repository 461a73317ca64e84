// LunoqConvert: converts one job of the main program's multi-convert run in
// a process of its own. The main program starts it with the name of the
// run's shared memory and the places of its job slot and status entry:
//
//   LunoqConvert NAME PARAM_OFFSET READ_SIZE STATUS_OFFSET WRITE_SIZE [SETTINGS]
//
// SETTINGS is the settings file the main program uses (the user's own copy
// unless root keeps the program folder's); the overlay keys are read from
// it, else from the program folder's Player.ini.
// It reads the header and its slot once, hands the job to the engine's
// multi-convert entries, tells each recording left out because it does not
// open (one message each, taken before the next; a "left out" line on the
// console), copies every progress report into its status entry
// and looks at its slot once a second: a slot no longer running is a stop.
// Exit status: -1 for bad arguments or a section that cannot be opened,
// else 0 when the conversion started, 1 when there was no segment or the
// start failed, or the first failing open's result.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LunoqConvert/ConvertShare.h"
#include "platform/Event.h"
#include "platform/ProfileFile.h"
#include "platform/ProgramDir.h"
#include "platform/SharedMemory.h"
#include "platform/Thread.h"
#include "playcore/ConvertApi.h"
#include "playcore/playcore.h"
#include "recplug_common/OverlayKeys.h"

using namespace lunoq::convert;

namespace {

namespace overlay = lunoq::overlay;

constexpr int kEndFailed = 2;  // the engine's end value of a failed job

ST_ConvertJobStatus* g_status = nullptr;
const ST_ConvertJobSlot* g_slot = nullptr;  // the slot in the section, for a withdrawal
CAVConvertMulti* g_converter = nullptr;  // set before the job starts, for the failure's reason
lunoq::Event g_finished(true, false);

// The number at the start of an argument, as atoi reads it, without
// overflow: anything unreadable is 0.
long long Number(const char* text) {
  errno = 0;
  const long long v = std::strtoll(text, nullptr, 10);
  return errno == ERANGE ? 0 : v;
}

void Post(int type, int value, int user) {
  g_status->nMsgType = type;
  g_status->nMsgValue = value;
  g_status->nUser = user;
  if (type == 1) StoreRelease(g_status->bFinished, 1);
  StoreRelease(g_status->bNewMsg, 1);
}

// Posts a message that must not be overwritten, and waits until the main
// program has taken it (it looks once a second), the slot is withdrawn, or
// kTakeWaitMs passed.
constexpr int kTakeWaitMs = 10000;
void PostAndWaitTaken(int type, int value, int user) {
  Post(type, value, user);
  for (int waited = 0; waited < kTakeWaitMs && LoadAcquire(g_status->bNewMsg) == 1; waited += 20) {
    if (LoadAcquire(g_slot->nState) != 1) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Tells of every recording the job's opens left out: a console line, and a
// message to the main program.
void TellLeftOut(CAVConvertMulti* converter, int user) {
  const int n = AVPLAY_GetConvertLeftOut(converter, nullptr, 0);
  if (n <= 0) return;
  std::vector<ConvertLeftOutFile> left(static_cast<size_t>(n));
  const int got = std::min(AVPLAY_GetConvertLeftOut(converter, left.data(), n), n);
  for (int i = 0; i < got; ++i) {
    const ConvertLeftOutFile& f = left[static_cast<size_t>(i)];
    std::printf("left out %s (channel %d): result %d\n", f.path, f.channel, f.result);
    std::fflush(stdout);
    PostAndWaitTaken(kLeftOutMessage, LeftOutValue(f.segment, f.channel), user);
  }
}

void OnConvertMessage(int type, int value, void* user) {
  const int userValue = static_cast<int>(reinterpret_cast<intptr_t>(user));
  if (type == 1) {
    if (value == 0) std::printf("convert successed\n");
    else std::printf("convert errored(%d)\n", value);
    char reason[512] = {};
    if (value == kEndFailed && AVPLAY_GetConvertFailure(g_converter, reason, sizeof reason) == 0 && reason[0])
      std::printf("failure: %s\n", reason);
    std::fflush(stdout);
  }
  Post(type, value, userValue);
  if (type == 1) g_finished.Set();
}

// The settings text in the form the engine takes: a blank for an empty one.
std::string OverlayText(const std::string& text) { return text.empty() ? " " : text; }

struct Job {
  ST_ConvertShareHeader header;
  ST_ConvertJobSlot slot;
  AVFILEPassword_S passwords[kMaxPasswords];
  int userValue = 0;
  CAVConvertMulti* converter = nullptr;

  ~Job() {
    explicit_bzero(passwords, sizeof passwords);
    explicit_bzero(header.szPwd, sizeof header.szPwd);
  }
};

// Runs the job: the process's exit code.
int RunConvertJob(Job& job, const std::string& ini) {
  const ST_ConvertShareHeader& h = job.header;
  const ST_ConvertJobSlot& s = job.slot;
  const int mp4 = h.nOutputFormat == 1 ? 1 : 0;
  const std::string plugin = TextOf(h.szPluginName);
  int result = 1;
  for (int k = 0; k < s.nSegmentNum; ++k) {
    const ST_ConvertJobSegment& seg = s.stSegment[k];
    if (!job.converter) job.converter = AVPLAY_NewMultiConvert();
    if (!job.converter) break;
    int channels[kMaxSegmentFiles] = {};
    int begins[kMaxSegmentFiles] = {}, ends[kMaxSegmentFiles] = {};
    for (int l = 0; l < seg.nFileNum; ++l) {
      channels[l] = seg.nChannel[l];
      begins[l] = seg.nBeginMs[l];
      ends[l] = seg.nEndMs[l];
    }
    int widths[kMaxSegmentFiles] = {}, heights[kMaxSegmentFiles] = {};
    int segment = -1;
    const int opened = AVPLAY_OpenMultiConvert(job.converter, plugin.c_str(), seg.szFile, channels, seg.nFileNum, mp4,
                                               s.nAudioFile, h.nPwdNum > 0 ? job.passwords : nullptr, h.nPwdNum, widths,
                                               heights, h.nMaxIFrame, &segment);
    if (opened != 0) {
      std::printf("Open Record File(%s) Failed\n", seg.nFileNum > 0 ? TextOf(seg.szFile[0]).c_str() : "");
      return opened;
    }
    AVPLAY_MultiConvertSetRanges(job.converter, segment, begins, ends);
    result = 0;
  }
  if (!job.converter) {
    std::printf("StartA convert failed(%s)\n", TextOf(s.szOutputFile).c_str());
    return 1;
  }
  CAVConvertMulti* c = job.converter;
  if (h.bVideoParamEnable) AVPLAY_SetConvertVideoParam(0, h.nSaturation, h.nHue, h.nBrightness, h.nContrast, 0);
  AVPLAY_SetConvertMultiCallBack(c, reinterpret_cast<void*>(static_cast<intptr_t>(job.userValue)), &OnConvertMessage);
  if (h.nBitRate) AVPLAY_MultiConvertSetBitRate(c, h.nBitRate);
  if (h.nOutputQuality) AVPLAY_MultiConvertSetOutputQuality(c, h.nOutputQuality);
  AVPLAY_MultiConvertSetKeepEncrypted(c, h.bKeepEncrypted);
  if (h.bAutoSplitByFps) AVPLAY_SetMultiConvertAutoSplitByFps(c, FpsThreshold(h));
  char text[kPathBytes] = {};
  if (lunoq::profile::GetInt(overlay::kSection, overlay::kEnableLogo, 0, ini) != 0) {
    AVPLAY_EnAbleLogoFliter(c, 1);
    lunoq::profile::GetString(overlay::kSection, overlay::kLogoPath, "", text, sizeof text, ini);
    AVPLAY_SetLogoFliterInfo(c, OverlayText(text).c_str());
  }
  if (lunoq::profile::GetInt(overlay::kSection, overlay::kEnableText, 0, ini) != 0) {
    AVPLAY_EnAbleTextFliter(c, 1);
    lunoq::profile::GetString(overlay::kSection, overlay::kText, "", text, sizeof text, ini);
    AVPLAY_SetTextFliterInfo(c, OverlayText(text).c_str());
  }
  AVPLAY_SetMultiConvertUserName(c, h.szUserName);
  if (result == 0) TellLeftOut(c, job.userValue);
  g_converter = c;
  if (result == 0 && AVPLAY_StartMultiConvert(c, s.szOutputFile) == 0) return 0;
  std::printf("StartA convert failed(%s)\n", TextOf(s.szOutputFile).c_str());
  char reason[512] = {};
  if (AVPLAY_GetConvertFailure(c, reason, sizeof reason) == 0 && reason[0]) std::printf("failure: %s\n", reason);
  return 1;
}

int ThreadShare(const WorkerPlaces& places) {
  // A count given from outside (a benchmark that runs the same jobs with one
  // slot and with many) stands instead.
  if (const char* given = getenv("LUNOQ_CONVERT_THREADS"); given && std::atoi(given) > 0) return std::atoi(given);
  const long long slots = std::max(1LL, places.writeSize / static_cast<long long>(kStatusSize));
  const long long cores = lunoq::UsableProcessorCount();
  return static_cast<int>(std::max(1LL, cores / slots));
}

}  // namespace

int main(int argc, char** argv) {
  const bool console = isatty(STDOUT_FILENO) != 0;
  if (argc < 6) {
    std::printf("Number Of Input Parameters Is Incorrect\n");
    std::fflush(stdout);
    // A console of its own shows the text for a while before it closes.
    if (console) std::this_thread::sleep_for(std::chrono::seconds(10));
    return -1;
  }
  for (int i = 0; i < argc; ++i) std::printf("Param[%d]=%s\r\n", i + 1, argv[i]);
  WorkerPlaces places;
  places.paramOffset = Number(argv[2]);
  places.readSize = Number(argv[3]);
  places.statusOffset = Number(argv[4]);
  places.writeSize = Number(argv[5]);
  const int groupIndex = GroupIndexOf(places.paramOffset);
  if (console) std::printf("\033]0;LunoqConvert - Group%d\007", groupIndex);
  std::printf("nGroupIndex=%d\r\n", groupIndex);
  std::printf("nParamOffset=%lld\r\n", places.paramOffset);
  std::printf("g_nReadMemorySize=%lld\r\n", places.readSize);
  std::printf("nStatusOffset=%lld\r\n", places.statusOffset);
  std::printf("g_nWriteMemorySize=%lld\r\n", places.writeSize);
  std::fflush(stdout);

  // The places are checked against the layout before the view is touched.
  std::unique_ptr<lunoq::SharedMemory> section;
  std::string error;
  if (PlacesFit(places, ULLONG_MAX))
    section = lunoq::SharedMemory::Open(argv[1], static_cast<size_t>(places.readSize + places.writeSize), &error);
  else error = "places outside the layout";
  if (!section) {
    std::printf("Open File Mapping Failed \n");
    std::fprintf(stderr, "LunoqConvert: %s\n", error.c_str());
    std::fflush(stdout);
    return -1;
  }
  auto* view = static_cast<unsigned char*>(section->Data());
  auto* header = reinterpret_cast<ST_ConvertShareHeader*>(view);
  auto* slot = reinterpret_cast<ST_ConvertJobSlot*>(view + places.paramOffset);
  g_status = reinterpret_cast<ST_ConvertJobStatus*>(view + places.readSize + places.statusOffset);
  g_slot = slot;
  StoreRelease(g_status->bFinished, 0);

  // Header and slot are read once, into the worker's own copies, and the
  // passwords wiped from the section as soon as they are read.
  auto job = std::make_unique<Job>();
  std::memcpy(&job->header, header, sizeof job->header);
  std::memcpy(&job->slot, slot, sizeof job->slot);
  job->userValue = g_status->nUser;
  explicit_bzero(header->szPwd, sizeof header->szPwd);
  StoreRelease(header->nPwdNum, 0);

  int result;
  bool initialized = false;
  if (!SlotFits(job->header, job->slot)) {
    std::printf("Job slot does not fit the layout\n");
    result = 1;
  } else {
    for (int i = 0; i < job->header.nPwdNum; ++i)
      std::memcpy(job->passwords[i].szPassword, job->header.szPwd[i], kPasswordBytes);
    std::fflush(stdout);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    AVPLAY_Initialize();
    initialized = true;
    // As many workers run as the run has slots: each takes its share of the
    // processors, so that together they use the machine without crowding it.
    AVPLAY_SetConvertThreads(ThreadShare(places));
    result = RunConvertJob(*job, argc > 6 && argv[6][0] ? std::string(argv[6]) : lunoq::ProgramDir() + "Player.ini");
  }
  std::fflush(stdout);
  // A job that could not open or start says so, so that the main program
  // frees its slot instead of waiting for it.
  if (result != 0 && !g_finished.IsSet()) {
    Post(1, kEndFailed, job->userValue);
    g_finished.Set();
  }

  // Until the job ends, or the main program withdraws it.
  while (!g_finished.Wait(1000)) {
    if (LoadAcquire(slot->nState) != 1) {
      StoreRelease(g_status->bFinished, 1);
      break;
    }
  }
  if (job->converter) {
    AVPLAY_StopMultiConvert(job->converter);
    AVPLAY_CloseMultiConvert(job->converter);
    job->converter = nullptr;
    g_converter = nullptr;
  }
  if (initialized) AVPLAY_UnInitialize();
  job.reset();
  section.reset();
  std::fflush(stdout);
  return result;
}
