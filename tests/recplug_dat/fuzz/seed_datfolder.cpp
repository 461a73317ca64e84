// Writes seeds for fuzz_datfolder with our writers: recorder folders of
// small recordings with their "reclog.bin" and logs, laid out flat, inside a
// day folder, and with a file still being recorded, each encoded as the
// target's folder-tree string.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FolderTree.h"
#include "tools/DatWriter.h"

using namespace lunoq::datgen;

namespace {

// Microseconds since 1970 on a whole second, so dividing by 1000000 for the folder log loses
// nothing. In UTC it falls on the day that names the day folder in main.
constexpr int64_t kStart = 1694773230LL * 1000000;

// Twelve frames 40 ms apart put the last one 440 ms after start, inside the one second that the
// folder log gives each file. The first failed write ends the recording and answers false.
bool WriteSmallDat(const std::string& path, uint8_t channel, int64_t start, bool unclosed) {
  DatWriterOptions o;
  o.extInfo = false;
  o.indexCapacity = 8;
  o.channel = channel;
  o.leaveUnclosed = unclosed;
  CDatWriter w;
  if (!w.Open(path, o)) return false;
  std::vector<uint8_t> video(48, 0x22);
  video[3] = 1;
  for (int i = 0; i < 12; ++i) {
    const int64_t t = start + i * 40000;
    if (!w.WriteVideo(video.data(), video.size(), t, i % 4 == 0)) return false;
    const std::vector<uint8_t> audio = MakeG711Frame(o.audioCodec, 16, i, true);
    if (!w.WriteAudio(audio.data(), audio.size(), t)) return false;
  }
  return w.Close();
}

// Two channels of two files each, their folder log and the two text logs.
bool WriteFolder(const std::filesystem::path& folder, bool lastUnclosed) {
  std::filesystem::create_directories(folder);
  std::vector<RecLogEntrySpec> entries;
  for (int i = 0; i < 4; ++i) {
    // Integer division pairs the files: 0 and 1 start together on channels 0 and 1, and 2 and 3
    // follow one second later on the same two channels.
    const int64_t start = kStart + (i / 2) * 1000000;
    char name[32];
    std::snprintf(name, sizeof name, "%08d.dat", i);
    const bool unclosed = lastUnclosed && i == 3;
    if (!WriteSmallDat((folder / name).string(), static_cast<uint8_t>(i % 2), start, unclosed)) return false;
    RecLogEntrySpec e;
    e.startTime = static_cast<uint32_t>(start / 1000000);
    // In whole seconds a recording of 440 ms would start and end at the same value, so the end is
    // put one second on to give the entry a span.
    e.endTime = e.startTime + 1;
    e.channel = static_cast<uint32_t>(i % 2);
    if (unclosed) e.fileState = kRecFileRecording;
    entries.push_back(e);
  }
  const lunoq::SystemTime t = lunoq::MicrosToUtc(kStart);
  return WriteRecLogBin((folder / "reclog.bin").string(), 2, entries) &&
         WriteTextLog((folder / "guilog1.txt").string(), {{t, "IO_IN_1 alarm start"}, {t, "IO_IN_1 alarm end"}}) &&
         WriteTextLog((folder / "operate1.txt").string(), {{t, "system start"}, {t, "admin-Login"}});
}

// Encodes what lies inside tree, without tree's own name. The day tree becomes an entry for its
// day folder, seven files and a leave entry: 9 of the 64 entries that LayOutTree reads.
bool Emit(const std::filesystem::path& tree, const std::string& out) {
  std::vector<uint8_t> bytes;
  lunoq::fuzz::EncodeTree(tree, &bytes);
  std::ofstream file(out, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed_datfolder CORPUS_DIR\n");
    return 2;
  }
  const std::string corpus = argv[1];
  const std::filesystem::path work =
      std::filesystem::temp_directory_path() / ("seed-datfolder-" + std::to_string(static_cast<long>(getpid())));
  std::error_code ec;
  // EncodeTree takes in whatever it finds, so files left under the same process number would end
  // up in the seeds.
  std::filesystem::remove_all(work, ec);
  const bool ok = WriteFolder(work / "flat", false) && WriteFolder(work / "day" / "20230915", false) &&
                  WriteFolder(work / "recording", true) && Emit(work / "flat", corpus + "/folder-flat.bin") &&
                  Emit(work / "day", corpus + "/folder-day.bin") &&
                  Emit(work / "recording", corpus + "/folder-recording.bin");
  std::filesystem::remove_all(work, ec);
  if (!ok) std::fprintf(stderr, "seed_datfolder: cannot write the seeds\n");
  return ok ? 0 : 1;
}
