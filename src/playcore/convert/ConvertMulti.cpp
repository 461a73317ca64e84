/*
 * Turns segments of recordings, each one or more files tiled into one picture, into a converted
 * video or a track file. OpenFile adds segments, the setters adjust ranges and overlays, and Start
 * or StartExport checks everything, opens the output and starts one worker thread. ConvertProcess
 * pulls frames segment by segment into the shared writer, queues audio until its pictures are
 * written, and splits the output at key frames. MP4 and overlay jobs also need a second pass on
 * its own thread, which reads the part while it grows. Stop or Close must end the worker before
 * writer and segments are freed.
 */
#include "playcore/convert/ConvertMulti.h"

#include <fcntl.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>

#include "helper/Helpers.h"
#include "helper/LogFile.h"
#include "platform/Path.h"
#include "platform/SystemTime.h"

namespace {

// lstat looks at the name itself, so a symbolic link whose target is gone still counts as taken.
bool PathExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// An empty range counts as digits, so the callers check the length first.
bool IsDigits(const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// Checks neither for digits nor for overflow: callers pass at most nine characters already known
// to be digits, which fit an int.
int Number(const char* text, size_t n) {
  int v = 0;
  for (size_t i = 0; i < n; ++i) v = v * 10 + (text[i] - '0');
  return v;
}

// Takes the capacity from the array type and cuts longer text to N - 1 bytes. The result is
// terminated in each case.
template <size_t N>
void CopyBounded(char (&to)[N], const char* from) {
  const size_t n = strnlen(from, N - 1);
  memcpy(to, from, n);
  to[n] = '\0';
}

}  // namespace

// Moves a file without ever overwriting the target. Answers 0 or -1, with the reason left in
// errno.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only these two errors mean that the flag or the call is not supported. Any other one, such as
  // EEXIST for a taken name, is the final answer and must not reach the fallback.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // No no-replace move on this file system: a hard link never replaces either.
  if (link(from.c_str(), to.c_str()) != 0) return -1;
  // Between link and unlink the file has both names, so its data can be reached at every moment of
  // the move.
  return unlink(from.c_str());
}

// Picks the smallest listed grid that holds the count: 5 files give 2 rows of 3 with one cell
// empty. A count of 0 or less, or above 12, falls through to 4 by 4.
void GetChannelGrid(int count, int* rows, int* perRow) {
  int r = 4, c = 4;
  if (count == 1) r = c = 1;
  else if (count == 2) r = 1, c = 2;
  else if (count == 3 || count == 4) r = c = 2;
  else if (count == 5 || count == 6) r = 2, c = 3;
  else if (count >= 7 && count <= 9) r = c = 3;
  else if (count >= 10 && count <= 12) r = 3, c = 4;
  *rows = r;
  *perRow = c;
}

// Answers 0 for unusable arguments, leaving width and height untouched, 1 for the plain sum and 2
// when it was scaled down to 1920 wide. Four files of 1280x720 with two a row sum to 2560x1440 and
// come out as 1920x1080.
int ComputeSideBySideSize(int count, int perRow, const int* widths, const int* heights, int* width, int* height) {
  if (count <= 0 || perRow <= 0 || !widths || !heights) return 0;
  int64_t w = 0, h = 0;
  // The first row alone gives the width, and the first file of each row gives the height. Three
  // files of 704x576 with two a row make 1408x1152.
  for (int i = 0; i < std::min(count, perRow); ++i) w += widths[i];
  for (int i = 0; i < count; i += perRow) h += heights[i];
  int result = 1;
  if (w > 1920) {
    // The height must be scaled before w is overwritten, as it needs the old width. The 64-bit
    // type keeps the product from overflowing.
    h = h * 1920 / w;
    w = 1920;
    result = 2;
  }
  // Rounds down to a multiple of four, so 1350 becomes 1348. Zero and negative sums pass
  // unchanged, and ComputeOutputSize refuses them later.
  auto down4 = [](int64_t v) { return v > 0 ? v - v % 4 : v; };
  *width = static_cast<int>(down4(w));
  *height = static_cast<int>(down4(h));
  return result;
}

// Accepts two forms at the start of the text: one character, a '-' or '_' and yymmdd, as in
// "1-240131", or yyyymmdd, as in "20240131". The second character decides which. The day is held
// to 1..31 whatever the month.
bool ParseNameDate(const char* text, size_t length) {
  if (!text || length < 8) return false;
  int year, month, day;
  if (text[1] == '-' || text[1] == '_') {
    if (!IsDigits(text + 2, 6)) return false;
    year = 2000 + Number(text + 2, 2);
    month = Number(text + 4, 2);
    day = Number(text + 6, 2);
  } else {
    if (!IsDigits(text, 8)) return false;
    year = Number(text, 4);
    month = Number(text + 4, 2);
    day = Number(text + 6, 2);
  }
  // Only the year is taken from tomorrow's date, so on 31 December names of the coming year
  // already pass.
  const lunoq::SystemTime tomorrow = lunoq::MicrosToLocal(lunoq::UtcNowMicros() + 24LL * 3600 * 1000000);
  return year > 1969 && year <= tomorrow.wYear && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Reads hhmmss from the first six characters; whatever follows them is ignored. A second of 60 is
// refused.
bool ParseNameTime(const char* text, size_t length) {
  if (!text || length < 6 || !IsDigits(text, 6)) return false;
  return Number(text, 2) <= 23 && Number(text + 2, 2) <= 59 && Number(text + 4, 2) <= 59;
}

// The re-encoder lives as long as the object, so Stop can ask it to abort even when no post-pass
// was ever started.
CAVConvertMulti::CAVConvertMulti() : m_reencoder(std::make_unique<FilterVideoScale>()) {}

CAVConvertMulti::~CAVConvertMulti() { Close(); }

// Appends one segment and answers 0, or answers 1 for missing arguments or the source's own error,
// in which case no segment is added. The segments are later converted in the order of these calls.
int CAVConvertMulti::OpenFile(const char* pluginName, const char (*files)[260], const int* channels, int count, int mp4,
                              int audioFile, AVFILEPassword_S* passwords, int passwordCount, int* widths, int* heights,
                              int* segment) {
  if (!files || count < 1) return 1;
  // The codec and the MP4 flag belong to the whole job, not to the segment. Each call sets them
  // before anything is opened, so the last call decides for all segments.
  CopyBounded(m_codec, mp4 ? "xvid" : "h264");
  m_mp4 = mp4;
  auto source = std::make_unique<CSrcDataMulti>();
  int localWidths[16] = {};
  int localHeights[16] = {};
  const int result =
      source->OpenFile(pluginName, files, channels, count, mp4, audioFile, &SegmentAudioEntry, passwords, passwordCount,
                       this, widths ? widths : localWidths, heights ? heights : localHeights);
  if (result != 0) return result;
  ConvertSegment seg;
  // The segment is made of the files that opened; the others are told.
  const int n = source->FileCount();
  GetLogFile()->WriteLog(kLogInfo, "CAVConvertMulti::OpenFile: nMinNum=%d", n);
  // SegmentCount() is the index this segment is about to get, since it is only appended at the end
  // of the method.
  for (const CSrcDataMulti::SkippedFile& f : source->Skipped())
    m_leftOut.push_back({SegmentCount(), f.index, f.channel, f.path, f.result});
  seg.fileCount = n;
  seg.audioFile = source->AudioFile();
  // Until SetRange or SetRanges is called, a file runs to the end of the timeline. Entries past
  // the opened files end at 0.
  for (int i = 0; i < 16; ++i) seg.end[i] = i < n ? source->TimelineDuration() : 0;
  for (int i = 0; i < n; ++i) {
    // Opened files are packed together, so their position can differ from the caller's index. If
    // file 1 of 0, 1, 2 did not open, position 1 stands for file 2 and takes its size, path and
    // channel.
    const int given = source->InputIndex(i);
    seg.inputIndex[i] = given;
    seg.widths[i] = widths ? widths[given] : localWidths[given];
    seg.heights[i] = heights ? heights[given] : localHeights[given];
    memcpy(seg.paths[i], files[given], 259);
    seg.paths[i][259] = '\0';
    seg.channels[i] = channels ? channels[given] : 0;
  }
  // Copied because the passwords are looked up again for each output part, long after this call
  // has returned. FindEncryptedSource indexes this list by the matched password's number.
  if (passwords && passwordCount > 0) seg.passwords.assign(passwords, passwords + passwordCount);
  CSrcFile* timeline = source->Timeline();
  // Only a lone file in an AVI job passes its H.265 codec name on to the output. Several files, or
  // an MP4 job, keep the name set at the top.
  if (!mp4 && n == 1 && timeline) {
    const char* codec = timeline->VideoParam().szCodec;
    if (!strncmp(codec, "h265", 4) || !strncmp(codec, "hev1", 4) || !strncmp(codec, "H265", 4) ||
        !strncmp(codec, "hevc", 4))
      CopyBounded(m_codec, codec);
  }
  if (timeline) {
    const int type = timeline->AudioType();
    const int sub = timeline->AudioSubType() != 0 ? timeline->AudioSubType() : 1;
    // Each timeline gets a decoder: a type not listed falls to the last branch, G.726 with a
    // second argument of 0. OnSegmentAudio drops the audio of a segment that has none.
    CADEC* decoder;
    if (type == AVFILE_AUDIO_TYPE_ADPCM) decoder = new CADECAdpcm(0);
    else if (type == 4 || type == AVFILE_AUDIO_TYPE_G711A || type == AVFILE_AUDIO_TYPE_G711U)
      decoder = new CADECG711(sub, 0, type);
    else if (type == AVFILE_AUDIO_TYPE_PCM) decoder = new CADECPcm();
    else if (type == AVFILE_AUDIO_TYPE_G726) decoder = new CADECG726(sub, 1);
    else decoder = new CADECG726(sub, 0);
    decoder->Init();
    seg.audioDecoder.reset(decoder);
  }
  // The source moves into the segment last, because the lines above still read it and its
  // timeline.
  seg.source = std::move(source);
  m_segments.push_back(std::move(seg));
  if (segment) *segment = SegmentCount() - 1;
  return 0;
}

// Gives every file of the segment the same range in milliseconds. Nothing is checked here:
// CheckRanges refuses a negative or inverted range when a job starts. An unknown segment is
// ignored.
void CAVConvertMulti::SetRange(int segment, int beginMs, int endMs) {
  if (segment < 0 || segment >= SegmentCount()) return;
  ConvertSegment& seg = m_segments[static_cast<size_t>(segment)];
  for (int i = 0; i < std::min(seg.fileCount, 16); ++i) {
    seg.begin[i] = beginMs;
    seg.end[i] = endMs;
  }
}

void CAVConvertMulti::SetRanges(int segment, const int begin[16], const int end[16]) {
  if (segment < 0 || segment >= SegmentCount() || !begin || !end) return;
  ConvertSegment& seg = m_segments[static_cast<size_t>(segment)];
  // Entries are by the files given; a file left out is skipped.
  for (int i = 0; i < 16; ++i) {
    // With file 1 of 0, 1, 2 left out, entry 1 belongs to file 2 and takes begin[2]. Entries past
    // the opened files use their own index, and CheckRanges does not look at them.
    const int given = i < seg.fileCount ? seg.inputIndex[i] : i;
    seg.begin[i] = begin[given];
    seg.end[i] = end[given];
    GetLogFile()->WriteLog(kLogInfo, "CAVConvertMulti::SetRanges BeigMs:%d, EndMs:%d,,file:%s", begin[given],
                           end[given], seg.paths[i]);
  }
}

void CAVConvertMulti::SetFZ(int segment, int value) {
  if (segment >= 0 && segment < SegmentCount()) m_segments[static_cast<size_t>(segment)].fz = value;
}

// A null name clears the stored one, and a long name is cut to the field.
int CAVConvertMulti::SetUserName(const char* name) {
  CopyBounded(m_userName, name ? name : "");
  return 0;
}

void CAVConvertMulti::EnableLogoFliter(int value) {
  m_logoEnabled = value;
  // Switching the logo off turns the overlay off only if the text is off too. With the text still
  // enabled the line changes nothing, so the text goes on being drawn.
  if (value != 0 || !m_textEnabled) m_overlayOn = value != 0;
}

void CAVConvertMulti::EnableTextFliter(int value) {
  m_textEnabled = value;
  // The mirror of the logo's rule: the overlay survives the text being switched off as long as the
  // logo is enabled.
  if (value != 0 || !m_logoEnabled) m_overlayOn = value != 0;
}

// All checks come before the first assignment, so a refused call (1) leaves the earlier logo as it
// was.
int CAVConvertMulti::SetLogoFliterInfo(const char* path, int x, int y) {
  if (!path || x < 0 || y < 0) return 1;
  const std::string normal = lunoq::NormalizePath(path);
  const size_t slash = normal.rfind('/');
  if (slash == std::string::npos) return 1;
  const std::string name = normal.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return 1;
  const std::string ext = name.substr(dot + 1);
  // The comparison is case-sensitive: "logo.PNG" is refused.
  if (ext != "png" && ext != "jpg") return 1;
  // Refused rather than cut, as a shortened path would name another file.
  if (normal.size() >= sizeof(m_logoPath)) return 1;
  m_logoName = name;
  CopyBounded(m_logoPath, normal.c_str());
  m_logoX = x;
  m_logoY = y;
  return 0;
}

// Unlike the logo's path, a text that is too long is cut to the field and still accepted.
int CAVConvertMulti::SetTextFliterInfo(const char* text, int x, int y) {
  if (!text || x < 0 || y < 0) return 1;
  memset(m_text, 0, sizeof(m_text));
  CopyBounded(m_text, text);
  m_textX = x;
  m_textY = y;
  return 0;
}

std::string CAVConvertMulti::OverlayFilter() const {
  // Moving overlays: the text jumps every 100 frames, the logo every 200.
  // The overlay filter's first frame may not be its frame 0, and its place
  // starts unset: the logo gets one at once, inside the picture.
  static const OverlayPlacement kMoving{
      ":x='if(eq(mod(n,100),0),rand(0,(W-tw)),x)':y='if(eq(mod(n,100),0),rand(0,(H-th)),y)'",
      "overlay=x='if(eq(mod(n,200),0)+isnan(x),sin(random(1))*(W-w),x)':"
      "y='if(eq(mod(n,200),0)+isnan(y),sin(random(1))*(H-h),y)'"};
  // Each part needs both its switch and its content, so an enabled logo without a path is left
  // out. PostPassWanted reads an empty result as nothing to draw.
  return BuildOverlayFilter(m_logoEnabled && m_logoPath[0], m_logoPath, m_textEnabled && m_text[0], m_text, kMoving);
}

// Finds the first file, in segment order, that is encrypted and whose password is known. Without
// one the answer is segment 0, an empty password and a null header. The header points into the
// source file, so it is valid only while that segment exists.
void CAVConvertMulti::FindEncryptedSource(int* segment, std::string* password, const AviExtendHeader** header) {
  *segment = 0;
  password->clear();
  *header = nullptr;
  for (int s = 0; s < SegmentCount(); ++s) {
    const ConvertSegment& seg = m_segments[static_cast<size_t>(s)];
    for (int i = 0; i < seg.source->FileCount(); ++i) {
      const CSrcFile* f = seg.source->File(i);
      const int index = f->MatchedPassword();
      // A negative index or one beyond this segment's list means that no password is at hand, and
      // the search goes on with the next file.
      if (!f->Encrypted() || index < 0 || index >= static_cast<int>(seg.passwords.size())) continue;
      *segment = s;
      *password = std::string(seg.passwords[static_cast<size_t>(index)].szPassword,
                              strnlen(seg.passwords[static_cast<size_t>(index)].szPassword, 32));
      *header = &f->ExtendHeader();
      return;
    }
  }
}

// Works in two passes because all segments share one output size: the first finds the largest
// width and height, the second lays every segment out at that size. Segments of 704x576 and
// 1280x720 both end up at 1280x720.
bool CAVConvertMulti::ComputeOutputSize() {
  if (m_segments.empty()) return false;
  for (ConvertSegment& seg : m_segments) {
    const int n = std::min(seg.fileCount, 16);
    GetChannelGrid(n, &seg.rows, &seg.perRow);
    int w = 0, h = 0;
    ComputeSideBySideSize(n, seg.perRow, seg.widths, seg.heights, &w, &h);
    // The maximum starts from the size already stored, so the size can't shrink when a split
    // prepares its next part.
    m_outputWidth = std::max(m_outputWidth, w);
    m_outputHeight = std::max(m_outputHeight, h);
  }
  if (m_outputWidth <= 0 || m_outputHeight <= 0) return false;
  for (ConvertSegment& seg : m_segments)
    if (!seg.source->SetLayout(seg.rows, seg.perRow, m_outputWidth, m_outputHeight, m_maxFrame)) return false;
  return true;
}

// An explicit bit rate wins over the quality setting. With neither, the sources keep the rate they
// have.
void CAVConvertMulti::ApplyBitRate() {
  for (ConvertSegment& seg : m_segments) {
    if (m_bitRate != 0) {
      seg.source->SetBitRate(m_bitRate);
    } else if (m_quality != 0 && seg.source->DefaultBitRate() != 0) {
      // Quality 4 leaves the default rate alone and each step away from it changes the rate by an
      // eighth. Quality 2 gives a factor of 1.25, so 2,000,000 becomes 2,500,000; quality 6 gives
      // 0.75.
      const int step = 4 - m_quality;
      const double factor = 1.0 + step / 8.0;
      // Computed from the default rate, not the current one, so that running this again for each
      // part of a split does not multiply the factor.
      seg.source->SetBitRate(static_cast<int>(static_cast<unsigned>(seg.source->DefaultBitRate() * factor)));
    }
  }
}

// "out.mp4" is first written as "out.mp4.xvid.avi". Callers compare the result with the path to
// learn whether there is an intermediate file.
std::string CAVConvertMulti::WorkPath(const std::string& path) const {
  // An MP4 output never holds the intermediate AVI: it is written beside it.
  return m_mp4 ? path + ".xvid.avi" : path;
}

// Returns false so that callers can write "return Fail(...)". A later failure replaces the stored
// reason.
bool CAVConvertMulti::Fail(const std::string& reason) {
  m_failure = reason;
  GetLogFile()->WriteLog(kLogError, "CAVConvertMulti: %s", reason.c_str());
  return false;
}

// Runs before an output is opened, so a bad range leaves no file behind. The first bad file ends
// the check and is named in the reason.
bool CAVConvertMulti::CheckRanges() {
  for (int s = 0; s < SegmentCount(); ++s) {
    const ConvertSegment& seg = m_segments[static_cast<size_t>(s)];
    const int64_t duration = seg.source->TimelineDuration();
    bool inside = false;
    for (int i = 0; i < std::min(seg.fileCount, 16); ++i) {
      char text[160];
      if (seg.begin[i] < 0) {
        snprintf(text, sizeof text, "segment %d file %d: the range begins at %d ms, before the recording", s, i,
                 seg.begin[i]);
        return Fail(text);
      }
      // Equal begin and end pass; only an end before the begin is refused.
      if (seg.end[i] < seg.begin[i]) {
        snprintf(text, sizeof text, "segment %d file %d: the range %d..%d ms is inverted", s, i, seg.begin[i],
                 seg.end[i]);
        return Fail(text);
      }
      // One file that begins inside the timeline is enough for the segment. With 60000 ms, begins
      // of 70000 and 10000 pass because of the second. A begin of 0 passes even when the duration
      // is 0.
      inside = inside || seg.begin[i] == 0 || seg.begin[i] < duration;
    }
    // A range that begins at or after the recording's end has nothing to convert.
    if (!inside) {
      char text[160];
      snprintf(text, sizeof text, "segment %d: the range %d..%d ms holds nothing of its %lld ms", s, seg.begin[0],
               seg.end[0], static_cast<long long>(duration));
      return Fail(text);
    }
  }
  return true;
}

// Runs once for the first part and again for each part of a split, so it sets values afresh
// instead of adding to them. Everything that can be checked without the output comes before the
// writer opens it.
bool CAVConvertMulti::PrepareConvert(const char* outputPath) {
  if (m_segments.empty() || !outputPath) return Fail("no recording to convert");
  if (!CheckRanges()) return false;
  if (m_maxFrame < 1) return Fail("the key-frame interval " + std::to_string(m_maxFrame) + " is below 1");
  m_totalDuration = 0;
  for (const ConvertSegment& seg : m_segments) {
    // 64 bits: the offsets may span the whole int range.
    int64_t longest = 0;
    // Files of a segment play together, so the longest one counts; segments play in turn, so their
    // lengths add up. A range of 10000..90000 in a recording of 60000 ms counts as 50000.
    for (int i = 0; i < std::min(seg.fileCount, 16); ++i)
      longest = std::max(longest, std::min<int64_t>(seg.end[i], seg.source->TimelineDuration()) - seg.begin[i]);
    m_totalDuration += longest;
  }
  if (!ComputeOutputSize()) return Fail("the recordings give no picture size");
  ApplyBitRate();
  int refSegment = 0;
  std::string password;
  const AviExtendHeader* header = nullptr;
  // The segment found here also lends the output its frame rate and audio format; without an
  // encrypted source that is segment 0.
  FindEncryptedSource(&refSegment, &password, &header);
  const std::string path = lunoq::NormalizePath(outputPath);
  // Encryption is kept only for an AVI output. For any other extension the plain writer is used,
  // even when the source is encrypted.
  const bool encrypted = header && m_keepEncrypted && lunoq::LowerExtension(path) == ".avi";
  CLibAvi* normal = m_normalBinding ? m_normalBinding : &CLibAviNormal::Instance();
  CLibAvi* special = m_specialBinding ? m_specialBinding : &CLibAviSpecial::Instance();
  // An encrypted source stays encrypted through the encrypting library.
  m_password = encrypted ? password : std::string();
  // The password sits in a member, not in the local string, so the characters handed to the writer
  // outlast this call.
  if (encrypted) m_writer = std::make_unique<MyEncryptAviWriter>(special, m_password.c_str());
  else m_writer = std::make_unique<CLibAviWriter>(normal);
  // Must come before the copy into m_outputPath: the post-pass and the split names work from that
  // field, and a cut path would lead them to another file.
  if (path.size() >= sizeof(m_outputPath)) return Fail("the output path " + path + " is too long");
  if (!m_writer->Open(WorkPath(path).c_str())) {
    m_writer.reset();
    return Fail("cannot write " + WorkPath(path) + " (" + std::strerror(errno) + ")");
  }
  CopyBounded(m_outputPath, path.c_str());
  m_outputs.push_back(path);
  // An AVI part is written in place; an MP4 part only exists once its pass moved it there.
  m_partWritten = WorkPath(path) == path;
  // Set only once the file is open and listed. DiscardOutputs relies on it: a failure above this
  // point must not delete the part that was finished before.
  m_partOpen = true;
  if (encrypted) m_writer->SetHeaderBits(header, static_cast<int>(sizeof(AviExtendHeader)));
  const ConvertSegment& ref = m_segments[static_cast<size_t>(refSegment)];
  m_partFps = ref.source->FrameRate();
  m_writer->SetVideo(m_outputWidth, m_outputHeight, m_partFps, m_codec);
  if (ref.source->HasAudio()) {
    if (strncasecmp(m_codec, "xvid", 4) == 0) {
      // An Xvid output carries one fixed sound format whatever the source has: one channel, 8000
      // Hz, 16 bits, PCM.
      m_writer->SetAudio(1, 8000, 16, 1, 128);
      m_outputAudioFormat = 1;
    } else {
      AVFILEAudioParam_S audio{};
      CSrcFile* file = ref.source->File(ref.audioFile);
      if (file && file->GetAudioParam(&audio) == 0) {
        // The plain writer carries PCM; the encrypting one the source's format.
        const int format = encrypted ? audio.nFormat : 1;
        m_outputAudioFormat = format;
        m_writer->SetAudio(audio.nChannels, audio.nSampleRate, audio.nBitsPerSample, format, audio.nExtra);
      }
    }
  }
  // The duration is summed in 64 bits and capped to what an int can hold, about 24.8 days in
  // milliseconds.
  m_writer->SetTotalTime(static_cast<int>(std::min<int64_t>(m_totalDuration, INT32_MAX)));
  return true;
}

// Answers 0 once the worker runs and 1 otherwise, with the reason in m_failure if preparing or
// starting failed. While a thread is held the call is refused, and Stop has to come first.
int CAVConvertMulti::Start(const char* outputPath) {
  if (m_segments.empty() || m_thread.IsThreadHeld()) return 1;
  m_currentSegment = 0;
  m_outputs.clear();
  // Audio left from an earlier job would otherwise be written into this one. Splits don't clear
  // these queues, since they carry audio over to the next part.
  m_audioRest.clear();
  m_audioPending.clear();
  m_failure.clear();
  if (!PrepareConvert(outputPath)) {
    DiscardOutputs();
    return 1;
  }
  if (m_thread.StartThread(&ConvertEntry, this)) return 0;
  Fail("the conversion thread did not start");
  DiscardOutputs();
  return 1;
}

// The order matters: the post-pass reads the part and the writer holds it open, so both end before
// the files are deleted.
void CAVConvertMulti::DiscardOutputs() {
  EndPostPass(false);
  CloseWriter();
  // The parts a split finished before are whole files and stay; the part
  // under way and its intermediate file go.
  if (m_partOpen && !m_outputs.empty()) {
    const std::string path = m_outputs.back();
    // An MP4 part whose pass has not moved its result yet has written nothing under this path. A
    // file found there is not this job's and stays.
    if (m_partWritten) unlink(path.c_str());
    if (WorkPath(path) != path) unlink(WorkPath(path).c_str());
    m_outputs.pop_back();
  }
  m_partWritten = false;
  m_partOpen = false;
}

// Mirrors PrepareConvert for a track file: the same range and layout checks, but no video writer
// and no total duration.
bool CAVConvertMulti::PrepareExport(const char* outputPath) {
  if (m_segments.empty() || !outputPath) return Fail("no recording to export");
  if (!CheckRanges()) return false;
  if (!ComputeOutputSize()) return Fail("the recordings give no picture size");
  ApplyBitRate();
  m_trackWriter.reset(
      CreateGpsWriter(m_exportType, lunoq::NormalizePath(outputPath), AVFILE_FRAME_SIDEDATA, SIDEDATA_GPS));
  if (!m_trackWriter) return Fail("no track file of type " + std::to_string(m_exportType));
  if (!m_trackWriter->Open()) {
    // The text is built before the reset, as it needs the writer's path.
    const std::string reason = "cannot write " + m_trackWriter->Path() + " (" + std::strerror(errno) + ")";
    m_trackWriter.reset();
    return Fail(reason);
  }
  m_outputs.assign(1, m_trackWriter->Path());
  return true;
}

int CAVConvertMulti::StartExport(const char* outputPath) {
  if (m_segments.empty() || m_thread.IsThreadHeld()) return 1;
  m_currentSegment = 0;
  m_failure.clear();
  m_outputs.clear();
  // Nothing has to be deleted here: PrepareExport lists the output only after it was opened.
  if (!PrepareExport(outputPath)) return 1;
  if (m_thread.StartThread(&ExportEntry, this)) return 0;
  Fail("the export thread did not start");
  m_trackWriter->Close();
  m_trackWriter.reset();
  for (const std::string& path : m_outputs) unlink(path.c_str());
  m_outputs.clear();
  return 1;
}

// The thread's return value carries nothing; the outcome reaches the caller through the
// kConvertReportEnd notice.
uint32_t CAVConvertMulti::ConvertEntry(void* self) {
  static_cast<CAVConvertMulti*>(self)->ConvertProcess();
  return 0;
}

uint32_t CAVConvertMulti::ExportEntry(void* self) {
  static_cast<CAVConvertMulti*>(self)->ExportProcess();
  return 0;
}

// Runs on the worker thread. A callback must not call Stop or Close: they wait for the thread to
// end, and it cannot end before the callback returns.
void CAVConvertMulti::Notify(int type, int value) {
  if (m_callback) m_callback(type, value, m_callbackUser);
}

// Half of the second of two segments gives (1 + 0.5) / 2 = 0.75. With a scale of 0.5, because a
// post-pass follows, the reports are 3750 in ten-thousandths and 37 percent.
void CAVConvertMulti::ReportStep(ProgressState* state, CSrcDataMulti* source, int positionMs, double scale) {
  // Held to 0.99 so that the full value is only reported by the worker once all segments are done.
  const double s = std::min(0.99, source->GetProgress());
  const double p = std::min(0.99, (m_currentSegment + s) / SegmentCount());
  // Reports only when the value grows: fine progress by more than 1/10000.
  const double fine = p * scale;
  if (fine - state->lastFine > 0.0001) {
    state->lastFine = fine;
    Notify(kConvertReportProgress, static_cast<int>(fine * 10000));
  }
  const int percent = static_cast<int>(fine * 100);
  if (percent > state->bestPercent) {
    state->bestPercent = percent;
    Notify(kConvertReportPercent, percent);
  }
  // The position goes out on the first frame and then on every twentieth, independent of whether
  // the progress grew.
  if (state->frames % 20 == 0) Notify(kConvertReportPosition, static_cast<int>(positionMs * scale));
  ++state->frames;
}

void CAVConvertMulti::ConvertProcess() {
  TraceOut("ConvertProcess Begin ");
  ProgressState progress;
  int converted = 0;
  // With a post-pass, the frame loop fills the first half of the progress and the pass the second.
  const double f = NeedsPostPass() ? 0.5 : 1.0;
  bool failed = false;
  // One variable serves all segments through the pointer given to each source. It must live until
  // the last EndConvert.
  int64_t timeBase = 0;
  const int segments = SegmentCount();
  // The post-pass reads the part while this pass writes it.
  std::string filter;
  if (m_writer && NeedsPostPass() && PostPassWanted(&filter)) StartPostPass(true, filter);
  while (m_currentSegment < segments && !StopRequested() && !failed) {
    ConvertSegment& seg = m_segments[static_cast<size_t>(m_currentSegment)];
    CSrcDataMulti* source = seg.source.get();
    source->SetRanges(seg.begin, seg.end);
    source->SetWriter(m_writer.get());
    source->SetTimeBase(&timeBase);
    source->SetOutputAudioFormat(m_outputAudioFormat);
    source->InitConvert();
    // Starts anew with each segment, so a different frame rate in the next recording is not by
    // itself taken for a change that needs a split.
    double previousRate = 0;
    bool ended = false;
    m_splitWanted = false;
    // The loop below only asks for a split; this hook carries it out just before a key frame, so
    // the new part can be decoded from its first picture. The request is cleared first, so one
    // request gives one split.
    source->SetKeyFrameHook([this, source, &failed]() {
      if (m_splitWanted && !failed) {
        m_splitWanted = false;
        if (!SplitOutput(source)) failed = true;
      }
    });
    while (!StopRequested() && !failed) {
      // A part that is full, or whose frame rate moved, ends before the next key frame.
      if (m_writer && m_writer->ByteCount() >= m_splitBytes) m_splitWanted = true;
      double rate = 0;
      // Acts only on a measurement that differs from the last one. The first in a segment just
      // sets previousRate; later ones ask for a split if they moved by more than the threshold.
      if (m_splitThreshold > 0 && m_writer && m_writer->MeasuredFrameRate(&rate) && rate > 0 && rate != m_lastRate) {
        m_lastRate = rate;
        if (previousRate > 0 && std::fabs(rate - previousRate) > m_splitThreshold) m_splitWanted = true;
        previousRate = rate;
      }
      int position = 0;
      // False means the range is used up. Leaving the loop by a stop or a failed split keeps ended
      // false, so the segment isn't counted.
      if (!source->ConvertFrame(&position)) {
        ended = true;
        break;
      }
      WritePendingAudio(false);
      ReportStep(&progress, source, position, f);
    }
    source->EndConvert();
    // The hook holds a reference to a local variable of this method and must not outlive it.
    source->SetKeyFrameHook(nullptr);
    WritePendingAudio(false);
    // The segment is done when its timeline file reached the end of its range.
    if (ended) ++converted;
    if (StopRequested() || failed) break;
    // Moves on only after the segment's last audio call, because WritePendingAudio asks the
    // current segment for its last video stamp.
    ++m_currentSegment;
  }
  const bool stopped = StopRequested();
  if (converted >= segments && !stopped && !failed) {
    // ReportStep stops at 0.99, so the rest is reported here: 100 percent, or 50 when a post-pass
    // has still to run.
    if (static_cast<int>(100 * f) > progress.bestPercent) Notify(kConvertReportPercent, static_cast<int>(100 * f));
    Notify(kConvertReportProgress, static_cast<int>(10000 * f));
  }
  int end = stopped ? kConvertEndStopped : failed ? kConvertEndFailed : kConvertEndFinished;
  if (m_writer) {
    // The last chance for queued audio: everything goes out now, including a rest shorter than a
    // block.
    WritePendingAudio(true);
    if (end == kConvertEndFinished && m_writer->VideoFrameCount() == 0) {
      Fail("no picture of the range could be converted");
      end = kConvertEndFailed;
    }
    // The file must be complete before FinishPart, which may read it again from the start.
    m_writer->Close();
    if (end != kConvertEndFailed && !FinishPart()) {
      // FinishPart also answers false when it was interrupted, so the stop request decides between
      // stopped and failed.
      end = StopRequested() ? kConvertEndStopped : kConvertEndFailed;
    } else if (NeedsPostPass() && end == kConvertEndFinished) {
      Notify(kConvertReportPercent, 100);
      Notify(kConvertReportProgress, 10000);
    }
  } else if (end == kConvertEndFinished) {
    Fail("the conversion lost its output");
    end = kConvertEndFailed;
  }
  m_writer.reset();
  // A failed job leaves no part of its own; a stopped one keeps what was written.
  if (end == kConvertEndFailed) DiscardOutputs();
  else if (!m_partWritten && !m_outputs.empty()) m_outputs.pop_back();
  EndPostPass(false);
  // Sent after the post-pass has ended and the files have their final names.
  Notify(kConvertReportEnd, end);
  TraceOut("ConvertProcess End ");
}

// Brings the closed part to its final form. True means the part is complete and DiscardOutputs
// will leave it alone; false means the pass was stopped or failed.
bool CAVConvertMulti::FinishPart() {
  if (!NeedsPostPass()) {
    m_partOpen = false;
    return true;
  }
  const std::string path = m_outputPath;
  const std::string work = WorkPath(path);
  bool done = false;
  std::string filter;
  if (StopRequested()) {
    EndPostPass(false);
  } else if (!PostPassWanted(&filter)) {
    EndPostPass(false);
    done = true;  // nothing to draw on an AVI part
  } else {
    // The pass that ran alongside is used only if the header it read still holds. After a split
    // with a newly measured frame rate it is cancelled, and done stays false for the second run.
    if (m_postPass.joinable() && !m_postPassStale) done = EndPostPass(true);
    else EndPostPass(false);
    // A pass that read a header rewritten since, or that failed on the
    // growing file, runs again over the finished one.
    if (!done && !StopRequested()) {
      GetLogFile()->WriteLog(kLogInfo, "CAVConvertMulti::FinishPart: post-pass over the finished %s", work.c_str());
      // The file no longer grows, so the pass can read straight to its end while EndPostPass waits
      // and reports.
      done = StartPostPass(false, filter) && EndPostPass(true);
    }
  }
  if (done) {
    if (work != path) unlink(work.c_str());
    m_partWritten = true;
    // From here a failure in a later part does not delete this one.
    m_partOpen = false;
    return true;
  }
  if (!StopRequested()) Fail("the " + std::string(m_mp4 ? "MP4" : "overlay") + " pass over " + work + " failed");
  // An MP4 output is only ever the pass's result; an AVI keeps its first pass.
  if (work != path) unlink(work.c_str());
  return false;
}

// Fills the filter as well as answering: an MP4 job with nothing to draw gets true and an empty
// filter.
bool CAVConvertMulti::PostPassWanted(std::string* filter) const {
  *filter = m_overlayOn ? OverlayFilter() : std::string();
  // An MP4 part always needs its pass; an AVI one only to draw something.
  return m_mp4 || !filter->empty();
}

// Starts the pass over the current part on its own thread. growing tells the re-encoder that the
// writer is still adding to its input. False means no pass is running.
bool CAVConvertMulti::StartPostPass(bool growing, const std::string& filter) {
  // A std::thread that is still joinable must not be assigned to, as that ends the process.
  EndPostPass(false);
  const std::string path = m_outputPath;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  // The result is built in the output's own directory, so that the final rename stays on one file
  // system. "/a/b.mp4" gives "/a/Fliter_b.mp4".
  m_postPassTemp = path.substr(0, slash + 1) + "Fliter_" + path.substr(slash + 1);
  // All shared state is reset before the thread exists, so no value of an earlier pass can be read
  // as this one's.
  m_postPassFirstMs = -1;
  m_postPassMs = -1;
  m_postLastPosition = 0;
  m_postPassStale = false;
  m_postPassResult = 0;
  m_postPassDone.Reset();
  m_reencoder->SetProgressCallback(&PostPassEntry, this);
  if (m_mp4) m_reencoder->SetMp4Mode(1);
  m_reencoder->SetVideoBitRate(PostPassBitRate());
  m_reencoder->SetGrowingInput(growing);
  const bool mp4 = m_mp4 != 0;
  try {
    // The paths and the filter are captured by value, because the locals are gone while the thread
    // still runs.
    m_postPass = std::thread([this, input = WorkPath(path), temp = m_postPassTemp, filter, mp4] {
      const int ok = mp4 ? m_reencoder->doVideoFliterFoMp4(input.c_str(), temp.c_str(), filter.c_str())
                         : m_reencoder->doVideoScale(input.c_str(), temp.c_str(), filter.c_str());
      m_reencoder->Release();
      // The result is stored before the event is set, since EndPostPass reads it once the event
      // has fired.
      m_postPassResult = ok;
      m_postPassDone.Set();
    });
  } catch (const std::system_error& e) {
    m_reencoder->SetGrowingInput(false);
    GetLogFile()->WriteLog(kLogError, "CAVConvertMulti::StartPostPass: no thread (%s)", e.what());
    // Not fatal while the part is growing: FinishPart finds no thread to join and tries a pass
    // over the finished file.
    return false;
  }
  m_postPassRunning = true;
  return true;
}

// With keep, lets the pass finish and moves its result into place; without it, cancels the pass
// and deletes its file. True only if a kept result was moved. Calling it with no pass running does
// nothing.
bool CAVConvertMulti::EndPostPass(bool keep) {
  if (!m_postPass.joinable()) return false;
  if (keep) m_reencoder->EndGrowingInput();
  else m_reencoder->CancelGrowingInput();
  // Waits in short slices, so that progress is still reported on the job's thread while the pass
  // works.
  while (!m_postPassDone.Wait(kPostPassReportMs))
    if (keep) ReportPostPassProgress();
  m_postPass.join();
  m_postPassRunning = false;
  const std::string path = m_outputPath;
  const std::string& temp = m_postPassTemp;
  if (!keep || m_postPassResult != 1) {
    if (keep)
      GetLogFile()->WriteLog(kLogError, "CAVConvertMulti::EndPostPass: pass over %s failed", WorkPath(path).c_str());
    unlink(temp.c_str());
    return false;
  }
  ReportPostPassProgress();
  // rename replaces the target in one step: for an AVI part with an overlay the drawn version
  // takes the place of the first pass.
  if (rename(temp.c_str(), path.c_str()) != 0) {
    GetLogFile()->WriteLog(kLogError, "CAVConvertMulti::EndPostPass: %s not moved to %s (errno %d)", temp.c_str(),
                           path.c_str(), errno);
    unlink(temp.c_str());
    return false;
  }
  return true;
}

int64_t CAVConvertMulti::PostPassBitRate() const {
  // The job's rate as it was asked for.
  if (m_bitRate != 0) return m_bitRate;
  // Else the rate the first pass's encoder was set to, never below a rate
  // at which a text or logo moving over a flat picture stays legible (the
  // first pass of such a picture is only a few kbit/s).
  int64_t rate = 0;
  double fps = 0;
  for (const ConvertSegment& seg : m_segments) {
    rate = std::max<int64_t>(rate, seg.source->BitRate());
    fps = std::max(fps, seg.source->FrameRate());
  }
  // Written as a negation so that a NaN rate also falls back to the default.
  if (!(fps > 0)) fps = CSrcFile::kDefaultFrameRate;
  // A picture of 1280x720 at 25 frames has 23,040,000 pixels a second; that number times the bits
  // per pixel is the lowest rate.
  const double floor = static_cast<double>(m_outputWidth) * m_outputHeight * fps * kPostPassMinBitsPerPixel;
  return std::max(rate, static_cast<int64_t>(floor));
}

void CAVConvertMulti::PostPassEntry(uint32_t low, uint32_t high, void* user) {
  // On the pass's thread: the job reports it.
  auto* self = static_cast<CAVConvertMulti*>(user);
  const auto t = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
  // The exchange succeeds only while the field is still -1, so the first stamp of the pass is kept
  // and later ones change m_postPassMs alone.
  int64_t none = -1;
  self->m_postPassFirstMs.compare_exchange_strong(none, t);
  self->m_postPassMs = t;
}

// Maps the pass's time to the second half of the job. With 60000 ms in all and 30000 ms done, x is
// 15000 + 30000 = 45000, reported as that position and as a progress of 7500. Nothing is sent
// before the first stamp arrives.
void CAVConvertMulti::ReportPostPassProgress() {
  const int64_t first = m_postPassFirstMs;
  const int64_t t = m_postPassMs;
  if (first < 0 || t < first) return;
  const double x = (t - first) * 0.5 + m_totalDuration * 0.5;
  if (x - m_postLastPosition > 0.0001) {
    m_postLastPosition = x;
    Notify(kConvertReportPosition, static_cast<int>(x));
    if (m_totalDuration > 0)
      Notify(kConvertReportProgress, static_cast<int>(std::min(1.0, x / m_totalDuration) * 10000));
  }
}

void CAVConvertMulti::SegmentAudioEntry(const uint8_t* data, int length, uint32_t low, uint32_t high, void* user) {
  static_cast<CAVConvertMulti*>(user)->OnSegmentAudio(data, length,
                                                      static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low));
}

// Collects audio into blocks and queues them with a time. Data without a writer, decoder or
// current segment is dropped.
void CAVConvertMulti::OnSegmentAudio(const uint8_t* data, int length, int64_t time) {
  if (!m_writer || !data || length <= 0 || m_currentSegment < 0 || m_currentSegment >= SegmentCount()) return;
  ConvertSegment& seg = m_segments[static_cast<size_t>(m_currentSegment)];
  if (!seg.audioDecoder) return;
  int block = kAudioBlockBytes;
  const CSrcFile* timeline = seg.source->Timeline();
  // These two pairs of type and subtype are cut into blocks of 320 bytes; everything else uses
  // kAudioBlockBytes.
  if (timeline && ((timeline->AudioType() == 3 && timeline->AudioSubType() == 4) ||
                   (timeline->AudioType() == 2 && timeline->AudioSubType() == 0)))
    block = 320;
  // Whole blocks go out; a rest waits for the next data, so no sample is lost.
  time += seg.source->StampOffset();
  m_audioRest.insert(m_audioRest.end(), data, data + length);
  size_t at = 0;
  // With blocks of 320, 700 bytes give two blocks and leave 60 for the next call. Blocks cut in
  // one call share its time, and the 60 bytes take the time of the call that completes them.
  while (m_audioRest.size() - at >= static_cast<size_t>(block)) {
    m_audioPending.push_back(
        {time, std::vector<uint8_t>(m_audioRest.begin() + static_cast<std::ptrdiff_t>(at),
                                    m_audioRest.begin() + static_cast<std::ptrdiff_t>(at) + block)});
    at += static_cast<size_t>(block);
  }
  m_audioRest.erase(m_audioRest.begin(), m_audioRest.begin() + static_cast<std::ptrdiff_t>(at));
  WritePendingAudio(false);
}

// Writes queued audio up to the last picture's stamp, or all of it at the end of the job.
void CAVConvertMulti::WritePendingAudio(bool all) {
  if (!m_writer) return;
  if (all && !m_audioRest.empty()) {
    // The short rest has no time of its own: it takes that of the last queued block or, with an
    // empty queue, the writer's last time.
    m_audioPending.push_back({m_audioPending.empty() ? m_writer->LastTime() : m_audioPending.back().time, m_audioRest});
    m_audioRest.clear();
  }
  // Audio follows the pictures written: it waits while the encoder holds
  // pictures back (and before a part's first key picture) instead of being
  // dropped, and each part of a split gets the audio of its own pictures.
  if (m_writer->VideoFrameCount() == 0) return;
  int64_t until = INT64_MAX;
  if (!all && m_currentSegment >= 0 && m_currentSegment < SegmentCount())
    until = m_segments[static_cast<size_t>(m_currentSegment)].source->LastVideoStamp();
  size_t n = 0;
  // Stops at the first block that is too late, which keeps the queue's order. What remains waits
  // for a later call, possibly with the next part's writer.
  for (; n < m_audioPending.size() && m_audioPending[n].time <= until; ++n) {
    const PendingAudio& a = m_audioPending[n];
    m_writer->WriteFrame(a.data.data(), static_cast<int>(a.data.size()), kAviWriteAudio, 0, a.time, a.time);
  }
  m_audioPending.erase(m_audioPending.begin(), m_audioPending.begin() + static_cast<std::ptrdiff_t>(n));
}

// Builds the next part's name from a time in the current one. For "ch1-20240131-100000-110000.avi"
// split at 10:30:00, the next part is "ch1-20240131-103000-110000.avi" and the finished one
// becomes "ch1-20240131-100000-103000.avi". False if the name holds no date and time.
bool CAVConvertMulti::MakeTimedFileName(int64_t timeStamp, std::string* name) {
  const std::string path = m_outputPath;
  const size_t slash = path.rfind('/');
  const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  const char* file = path.c_str() + nameAt;
  const size_t length = path.size() - nameAt;
  size_t timeAt = std::string::npos;  // in the file name
  for (size_t i = 0; i < length && timeAt == std::string::npos; ++i) {
    if (file[i] != '-') continue;
    // The dash may stand between date and time, as in "20240131-100000", or in front of the date,
    // as in "ch1-20240131-100000". The first match from the left is used.
    if (i >= 8 && ParseNameDate(file + i - 8, 8) && ParseNameTime(file + i + 1, length - i - 1)) timeAt = i + 1;
    else if (i + 9 < length && ParseNameDate(file + i + 1, length - i - 1) &&
             ParseNameTime(file + i + 10, length - i - 10))
      timeAt = i + 10;
  }
  if (timeAt == std::string::npos) return false;
  // The division cuts the microseconds to whole seconds, and the name gets the time in UTC.
  const lunoq::SystemTime t = lunoq::MicrosToUtc(timeStamp / 1000000 * 1000000);
  char hhmmss[16];
  snprintf(hhmmss, sizeof(hhmmss), "%02d%02d%02d", t.wHour, t.wMinute, t.wSecond);
  const size_t at = nameAt + timeAt;
  *name = path.substr(0, at) + hhmmss + path.substr(at + 6);
  if (at + 6 < path.size() && path[at + 6] == '-' && ParseNameTime(path.c_str() + at + 7, path.size() - at - 7)) {
    // "-begin-end": the finished part ends at the split.
    const std::string finished = path.substr(0, at + 7) + hhmmss + path.substr(at + 13);
    // If the new name is taken, the finished part keeps its old one; only the list entry of a
    // renamed part changes.
    if (RenameNoReplace(path, finished) == 0) m_outputs.back() = finished;
    else
      GetLogFile()->WriteLog(kLogError, "CAVConvertMulti::MakeTimedFileName: %s not renamed to %s", path.c_str(),
                             finished.c_str());
  }
  return true;
}

// "rec.avi" is renamed to "rec#1.avi" and the next part is "rec#2.avi"; from "rec#2.avi" the next
// is "rec#3.avi" without a rename.
bool CAVConvertMulti::NextSplitFileName(std::string* name) {
  const std::string path = m_outputPath;
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // The dot must belong to the file name: one in a directory's name is no extension.
  if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot < slash)) return false;
  size_t i = dot;
  while (i > 0 && path[i - 1] >= '0' && path[i - 1] <= '9') --i;
  if (i == 0) return false;
  int n = 1;
  std::string base;
  // At most nine digits are read as a number, so that n + 1 still fits an int. A longer run is
  // treated as part of the base name.
  if (path[i - 1] == '#' && i < dot && dot - i <= 9) {
    n = Number(path.c_str() + i, dot - i);
    base = path.substr(0, i - 1);
  } else {
    base = path.substr(0, dot);
  }
  // AVI parts end in ".avi"; MP4 parts keep their own extension.
  const std::string ext = m_mp4 ? path.substr(dot) : std::string(".avi");
  const std::string current = base + "#" + std::to_string(n) + ext;
  if (current != path) {
    if (RenameNoReplace(path, current) == 0) m_outputs.back() = current;
    else
      GetLogFile()->WriteLog(kLogError, "CAVConvertMulti::NextSplitFileName: %s not renamed to %s", path.c_str(),
                             current.c_str());
  }
  *name = base + "#" + std::to_string(n + 1) + ext;
  return true;
}

// Called from the key-frame hook on the worker thread. Closes the current part, finishes it, and
// opens the next one before the key picture is written. On false the source has no writer, or one
// that is closed, and the caller must end the job.
bool CAVConvertMulti::SplitOutput(CSrcDataMulti* source) {
  if (!m_writer) return false;
  const int64_t last = m_writer->LastTime();
  const int64_t durationMs = (last - m_writer->FirstTime()) / 1000;
  // The real rate of the part: 250 pictures over 10000 ms give 25. A part without a measurable
  // length keeps the source's rate.
  const double fps = durationMs > 0 ? m_writer->VideoFrameCount() / (durationMs / 1000.0) : source->FrameRate();
  // Audio up to the last picture belongs to this part. Later blocks stay queued for the next
  // writer.
  WritePendingAudio(false);
  // The header is written again with the measured rate: a post-pass that
  // read the first one does not give this part.
  if (fps != m_partFps) m_postPassStale = true;
  m_writer->SetVideo(m_outputWidth, m_outputHeight, fps, m_codec);
  m_writer->SetTotalTime(static_cast<int>(std::min<int64_t>(durationMs, INT32_MAX)));
  m_writer->Close();
  m_writer.reset();
  source->SetWriter(nullptr);
  // Must come before the next name is chosen: PrepareConvert overwrites m_outputPath, which
  // FinishPart still needs.
  if (!FinishPart()) return false;
  std::string next;
  // A time-stamped name that is taken (a split within the same second) gives way to the numbered one.
  const bool timed = MakeTimedFileName(last, &next) && next != m_outputs.back() && !PathExists(next);
  if (!timed && !NextSplitFileName(&next)) return Fail("no name for the part after " + m_outputs.back());
  // Both names are tested, since an MP4 part would otherwise write over an intermediate file that
  // is already there.
  if (PathExists(next) || PathExists(WorkPath(next))) return Fail("the next part " + next + " exists, not replaced");
  if (!PrepareConvert(next.c_str())) {
    CloseWriter();
    return false;
  }
  source->SetWriter(m_writer.get());
  std::string filter;
  // The result isn't needed: if this pass does not start, FinishPart runs one over the finished
  // part.
  if (NeedsPostPass() && PostPassWanted(&filter)) StartPostPass(true, filter);
  return true;
}

void CAVConvertMulti::CloseWriter() {
  if (m_writer) m_writer->Close();
  m_writer.reset();
}

// The same walk over the segments as ConvertProcess, but with a track writer, no splits and no
// second pass, so progress runs over the full scale.
void CAVConvertMulti::ExportProcess() {
  TraceOut("ConvertProcess Begin ");
  ProgressState progress;
  int converted = 0;
  const int segments = SegmentCount();
  while (m_currentSegment < segments && !StopRequested()) {
    ConvertSegment& seg = m_segments[static_cast<size_t>(m_currentSegment)];
    CSrcDataMulti* source = seg.source.get();
    source->SetRanges(seg.begin, seg.end);
    source->SetTrackWriter(m_trackWriter.get());
    source->SetTimeBase(nullptr);
    bool ended = false;
    source->InitConvert();
    while (!StopRequested()) {
      int position = 0;
      if (!source->ExportFrame(&position)) {
        ended = true;
        break;
      }
      ReportStep(&progress, source, position, 1.0);
    }
    source->EndConvert();
    if (ended) ++converted;
    if (StopRequested()) break;
    ++m_currentSegment;
  }
  const bool stopped = StopRequested();
  if (converted >= segments && !stopped) {
    Notify(kConvertReportPercent, 100);
    Notify(kConvertReportProgress, 10000);
  }
  Notify(kConvertReportEnd, stopped ? kConvertEndStopped : kConvertEndFinished);
  // Closed here but not freed: StopExport does that after the thread has ended.
  if (m_trackWriter) m_trackWriter->Close();
  TraceOut("ConvertProcess End ");
}

// Answers 0 when the job has ended or none was running, and 1 when the worker is still busy after
// kStopWaitMs. After a 1 the thread is still held and Stop may be called again.
int CAVConvertMulti::Stop() {
  if (!m_thread.IsThreadHeld() && !m_writer) return 0;
  // The stop request first, so that a post-pass ended by the abort below
  // counts as stopped; the pass stops at its next packet, whichever it is.
  if (m_thread.IsThreadHeld()) m_thread.StopEvent().Set();
  // The worker may be waiting inside EndPostPass, where it does not look at the stop event.
  // Aborting the pass lets that wait end.
  m_reencoder->RequestAbort();
  if (m_thread.IsThreadHeld()) {
    const uint64_t start = lunoq::UpTimeMs();
    while (!m_thread.HasEnded() && lunoq::UpTimeMs() - start < kStopWaitMs)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!m_thread.HasEnded()) {
      GetLogFile()->WriteLog(kLogError, "CAVConvertMulti::Stop: the conversion thread has not ended in %u ms",
                             kStopWaitMs);
      // The writer is left alone here, because the running worker still uses it.
      return 1;
    }
    m_thread.StopThread(lunoq::kInfinite);
  }
  CloseWriter();
  return 0;
}

// Waits without a time limit. The thread ends before the writer is freed, as the source works with
// a plain pointer to it.
int CAVConvertMulti::StopExport() {
  if (!m_trackWriter) return 0;
  if (m_thread.IsThreadHeld()) m_thread.StopThread(lunoq::kInfinite);
  m_trackWriter->Close();
  m_trackWriter.reset();
  return 0;
}

void CAVConvertMulti::Close() {
  if (Stop() != 0) m_thread.StopThread(lunoq::kInfinite);  // nothing may be freed under the worker
  StopExport();
  // Covers a thread that is held while there is no track writer, in which case StopExport returned
  // at once.
  if (m_thread.IsThreadHeld()) m_thread.StopThread(lunoq::kInfinite);
  m_segments.clear();
}

// Ends the export first, so the track writer is already gone when Close releases the segments.
void CAVConvertMulti::CloseExport() {
  StopExport();
  Close();
}
