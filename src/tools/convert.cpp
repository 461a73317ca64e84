// lunoq-convert: converts one recording group through the engine's
// conversion entries and prints the progress.
//
//   lunoq-convert [options] --output PATH FOLDER
//   lunoq-convert [options] --output PATH FILE...
//
// A folder gives its first recording group (a folder of days, its first
// day's); files are converted as one group, side by side. The output's
// extension chooses AVI or MP4 (--mp4 forces MP4); --export txt|csv writes
// the GPS track instead.
//   --begin MS --end MS      range, ms from each file's begin (default: all)
//   --plugin NAME            the plug-in to open the files with
//   --audio N                the file whose audio is converted (default 0; -1 none)
//   --logo PICTURE           logo overlay (.png or .jpg)
//   --text TEXT              text overlay
//   --split-bytes N          start a new part past N bytes
//   --split-fps T            start a new part when the frame rate moves by more than T
//   --bitrate BPS            --quality 1..8        --max-frame N (default 250)
//   --password P             a recording password (repeatable)
//   --keep-encrypted         an encrypted recording stays encrypted (AVI)
//   --quiet                  only the end line
// Lines: "left out PATH (channel C): result R" for every file that did not
// open (the others convert), "progress P" for every percent, then "end R"
// (0 finished, 1 stopped, 2 failed), "output PATH" for every file written
// and, for a failure, "error REASON" (a failed conversion leaves no file).
// Exit status 0 when the conversion finished.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/Path.h"
#include "playcore/ConvertApi.h"
#include "playcore/convert/ConvertMulti.h"
#include "playcore/playcore.h"
#include "tools/GroupInput.h"

namespace {

struct Progress {
  std::atomic<int> end{-1};
  bool quiet = false;
};

void OnProgress(int type, int value, void* user) {
  auto* p = static_cast<Progress*>(user);
  if (type == kConvertReportPercent && !p->quiet) {
    std::printf("progress %d\n", value);
    std::fflush(stdout);
  }
  if (type == kConvertReportEnd) p->end = value;
}

int Usage() {
  std::fprintf(stderr,
               "usage: lunoq-convert [--begin MS] [--end MS] [--mp4] [--plugin NAME] [--audio N] [--logo PICTURE]\n"
               "                     [--text TEXT] [--split-bytes N] [--split-fps T] [--bitrate BPS] [--quality Q]\n"
               "                     [--max-frame N] [--password P]... [--keep-encrypted] [--export txt|csv]\n"
               "                     [--quiet] --output PATH FOLDER|FILE...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int begin = 0, end = 0, audio = 0, bitRate = 0, quality = 0, maxFrame = 250, keep = 0, exportType = -1;
  bool mp4 = false, haveEnd = false;
  long long splitBytes = 0;
  double splitFps = 0;
  std::string plugin, output, logo, text;
  bool haveText = false;
  std::vector<std::string> inputs;
  std::vector<AVFILEPassword_S> passwords;
  Progress progress;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--mp4") mp4 = true;
    else if (a == "--keep-encrypted") keep = 1;
    else if (a == "--quiet") progress.quiet = true;
    else if (a.rfind("--", 0) == 0 && !(v = next())) return Usage();
    else if (a == "--begin") begin = std::atoi(v);
    else if (a == "--end") end = std::atoi(v), haveEnd = true;
    else if (a == "--plugin") plugin = v;
    else if (a == "--audio") audio = std::atoi(v);
    else if (a == "--logo") logo = v;
    else if (a == "--text") text = v, haveText = true;
    else if (a == "--split-bytes") splitBytes = std::atoll(v);
    else if (a == "--split-fps") splitFps = std::atof(v);
    else if (a == "--bitrate") bitRate = std::atoi(v);
    else if (a == "--quality") quality = std::atoi(v);
    else if (a == "--max-frame") maxFrame = std::atoi(v);
    else if (a == "--output") output = v;
    else if (a == "--export") exportType = std::strcmp(v, "csv") == 0 ? 1 : std::strcmp(v, "txt") == 0 ? 0 : -2;
    else if (a == "--password") {
      AVFILEPassword_S p{};
      std::snprintf(p.szPassword, sizeof p.szPassword, "%s", v);
      passwords.push_back(p);
    } else if (a.rfind("--", 0) == 0) return Usage();
    else inputs.push_back(a);
  }
  if (inputs.empty() || output.empty() || exportType == -2) return Usage();
  if (lunoq::LowerExtension(output) == ".mp4") mp4 = true;
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  AVPLAY_InitializeEx(1);
  lunoq::tools::GroupInput group;
  if (!lunoq::tools::FindGroupInput("lunoq-convert", inputs, &plugin, &group)) {
    AVPLAY_UnInitialize();
    return 1;
  }
  const char* pluginName = plugin.empty() ? nullptr : plugin.c_str();
  AVFILEPassword_S* pw = passwords.empty() ? nullptr : passwords.data();
  const int pwCount = static_cast<int>(passwords.size());
  int widths[16] = {}, heights[16] = {};
  CAVConvertMulti* job = nullptr;
  int opened;
  if (exportType >= 0)
    opened = AVPLAY_OpenExportConvert(pluginName, group.files, group.channels, group.count, 0, audio, pw, pwCount,
                                      widths, heights, maxFrame, &job);
  else
    opened = AVPLAY_OpenConvert(pluginName, group.files, group.channels, group.count, mp4 ? 1 : 0, audio, pw, pwCount,
                                widths, heights, maxFrame, &job);
  if (opened != 0 || !job) {
    std::printf("end %d\nerror the recordings did not open (%d)\n", kConvertEndFailed, opened);
    std::fflush(stdout);
    std::fprintf(stderr, "lunoq-convert: the recordings did not open (%d)\n", opened);
    AVPLAY_UnInitialize();
    return 1;
  }
  for (const CAVConvertMulti::LeftOutFile& f : job->LeftOut())
    std::printf("left out %s (channel %d): result %d\n", f.path.c_str(), f.channel, f.result);
  AVPLAY_SetConvertCallBack(job, &progress, &OnProgress);
  if (bitRate) AVPLAY_MultiConvertSetBitRate(job, bitRate);
  if (quality) AVPLAY_MultiConvertSetOutputQuality(job, quality);
  AVPLAY_MultiConvertSetKeepEncrypted(job, keep);
  if (splitFps > 0) AVPLAY_SetConvertAutoSplitByFps(job, splitFps);
  if (splitBytes > 0) job->SetSplitBytes(static_cast<uint32_t>(splitBytes));
  const std::string absolute =
      output[0] == '/' ? output : std::string(getenv("PWD") ? getenv("PWD") : ".") + "/" + output;
  if (!logo.empty()) {
    const std::string logoPath = logo[0] == '/' ? logo : std::string(getenv("PWD") ? getenv("PWD") : ".") + "/" + logo;
    if (AVPLAY_SetLogoFliterInfo(job, logoPath.c_str()) != 0) {
      std::fprintf(stderr, "lunoq-convert: the logo must be a .png or .jpg picture\n");
      AVPLAY_CloseConvert(job);
      AVPLAY_UnInitialize();
      return 2;
    }
    AVPLAY_EnAbleLogoFliter(job, 1);
  }
  if (haveText) {
    AVPLAY_SetTextFliterInfo(job, text.c_str());
    AVPLAY_EnAbleTextFliter(job, 1);
  }
  const auto start = std::chrono::steady_clock::now();
  int started;
  if (exportType >= 0) {
    AVPLAY_SetExportConvertType(job, exportType);
    started = AVPLAY_StartExportConvert(job, begin, haveEnd ? end : job->Segment(0)->end[0], absolute.c_str());
  } else {
    started = AVPLAY_StartConvert(job, begin, haveEnd ? end : job->Segment(0)->end[0], absolute.c_str(), 0, 0);
  }
  if (started != 0) {
    std::printf("end %d\nerror %s\n", kConvertEndFailed, job->FailureText().c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "lunoq-convert: the conversion did not start: %s\n", job->FailureText().c_str());
    exportType >= 0 ? AVPLAY_CloseExportConvert(job) : AVPLAY_CloseConvert(job);
    AVPLAY_UnInitialize();
    return 1;
  }
  while (progress.end.load() < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int result = progress.end.load();
  const std::vector<std::string> outputs = job->Outputs();
  const std::string failure = job->FailureText();
  exportType >= 0 ? AVPLAY_CloseExportConvert(job) : AVPLAY_CloseConvert(job);
  std::printf("end %d after %.3f s\n", result, seconds);
  for (const std::string& path : outputs) std::printf("output %s\n", path.c_str());
  if (result == kConvertEndFailed) std::printf("error %s\n", failure.empty() ? "unknown" : failure.c_str());
  std::fflush(stdout);
  AVPLAY_UnInitialize();
  return result == kConvertEndFinished ? 0 : 1;
}
