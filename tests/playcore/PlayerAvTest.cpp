// The channel player's sound, picture extras and pacing, and the player
// exports of display, sound and information, over generated channel frames,
// a clock the test drives, and spies of the picture and sound outputs.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/FakeWindow.h"
#include "DriveClock.h"
#include "playcore/output/Bridges.h"
#include "playcore/players/EngineChannel.h"
#include "playcore/players/MulPlay.h"
#include "playcore/players/PlayerExtras.h"
#include "playcore/playcore.h"

namespace {

// The wave outputs of the bridges open no sound device.
const bool kDummyAudio = setenv("SDL_AUDIODRIVER", "dummy", 1) == 0;

// Time stamps are in microseconds: 1700000000 seconds times 1000000. Tests measure progress as a
// pts minus this value, so 400000 means 400 ms into the file.
constexpr int64_t kBegin = 1700000000LL * 1000000;
constexpr int64_t kFrameUs = 40000;  // 25 frames per second
// Picture i is a key picture when i % 10 is 0. At 40 ms a picture that makes one key every 400 ms,
// which the seek, the altered-key and the fast-speed tests count on.
constexpr int kKeyEvery = 10;
// At the default step of 40 ms this gives one side-data frame per second of pictures.
constexpr int kSideEvery = 25;
constexpr int kPcmFrameBytes = 512;  // the PCM decoder's frame

struct GenFrame {
  int kind;
  int64_t pts;
  std::vector<uint8_t> data;
};

// One generated file. A Group gives the same spec to all its channels, so their frames and time
// stamps agree and a difference between channels comes from the player.
struct SourceSpec {
  int pictures = 100;
  bool audio = false;         // a 512-byte PCM frame with each picture, filled with the picture's index
  bool voiceAudio = false;    // instead, one G.711 voice-kit frame (00 01 A0 00 and 320 bytes) per picture
  uint16_t sideFlags = 0x08;  // flags of the side-data frame every 25 pictures
  int waterMarkFlag = 0;
  int waterMarkValid = 0;
  int64_t begin = kBegin;
  int64_t stepUs = kFrameUs;  // time stamp step between pictures (larger when a recorder dropped frames)
};

// Side data as a plug-in delivers it: the head, then the sections of the flags.
std::vector<uint8_t> SideFrame(uint16_t flags, int64_t pts) {
  // Four head bytes are reserved first and filled in last, because the length they carry is known
  // only once the sections have been appended.
  std::vector<uint8_t> frame(4, 0);
  // Sections are appended from the lowest flag bit to the highest, so the reader can find one by
  // adding up the sizes of those before it. For 0x88 the 0x08 section follows the head and the
  // 0x80 section comes after that. The loop ends when bit becomes 0x100.
  for (uint16_t bit = 1; bit != 0 && bit <= 0x80; bit <<= 1) {
    if (!(flags & bit)) continue;
    std::vector<uint8_t> section(SideDataSectionSize(bit), 0);
    if (bit == 0x08) memcpy(section.data(), &pts, sizeof(pts));
    if (bit == 0x80) {
      // DetectionBoxesBelowFourTimesSpeed looks for these values: a count of 2, 11 in left[0] and
      // 77 in right[1]. They sit in different slots and differ from the zero fill, so a section
      // read from a wrong offset is noticed.
      ST_BFrameAiBoxes boxes{};
      boxes.count = 2;
      boxes.left[0] = 11;
      boxes.right[1] = 77;
      memcpy(section.data(), &boxes, sizeof(boxes));
    }
    frame.insert(frame.end(), section.begin(), section.end());
  }
  // Both head values are little-endian: the flags in bytes 0 and 1, then the length of the whole
  // frame, these four bytes included, in bytes 2 and 3.
  frame[0] = static_cast<uint8_t>(flags & 0xff);
  frame[1] = static_cast<uint8_t>(flags >> 8);
  frame[2] = static_cast<uint8_t>(frame.size() & 0xff);
  frame[3] = static_cast<uint8_t>(frame.size() >> 8);
  return frame;
}

// A file held in memory. The constructor builds the full frame list in time order, and reading or
// seeking only moves m_pos through it. The list must hold at least one frame before a seek, since
// the seek returns the time stamp of the frame it lands on.
class AvSource : public IChannelSource {
 public:
  explicit AvSource(const SourceSpec& spec) : m_spec(spec) {
    for (int i = 0; i < spec.pictures; ++i) {
      const int64_t pts = spec.begin + i * spec.stepUs;
      // Side data goes in ahead of the picture with the same time stamp, so a plain read delivers
      // it first. Pictures 0, 25 and 50 get one.
      if (i % kSideEvery == 0) m_frames.push_back({AVFILE_FRAME_SIDEDATA, pts, SideFrame(spec.sideFlags, pts)});
      m_frames.push_back(
          {i % kKeyEvery == 0 ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO, pts, std::vector<uint8_t>(16, 1)});
      // The cast wraps at 256, so a byte names its picture without doubt only in files of at most
      // 256 pictures. The refill test reads these bytes back and uses 200.
      if (spec.audio)
        m_frames.push_back({AVFILE_FRAME_AUDIO, pts, std::vector<uint8_t>(kPcmFrameBytes, static_cast<uint8_t>(i))});
      if (spec.voiceAudio) {
        // 324 bytes are the 4-byte voice head and 320 bytes of payload. The payload is one
        // repeated value, so correct decoding gives one repeated sample and a head byte decoded as
        // sound would stand out.
        std::vector<uint8_t> voice(324, 0x55);
        voice[0] = 0x00;
        voice[1] = 0x01;
        voice[2] = 0xA0;
        voice[3] = 0x00;
        m_frames.push_back({AVFILE_FRAME_AUDIO, pts, voice});
      }
    }
  }

  // Returns 0 with the next frame, or 1 at the end of the list, where frame is left untouched. The
  // second frame is emptied on both paths, as this source has none to give.
  int ReadFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override {
    *second = {};
    if (m_pos >= m_frames.size()) return 1;
    Fill(frame, m_frames[m_pos++]);
    return 0;
  }
  // Skips to the next key picture and reads it, which also moves past it, so repeated calls walk
  // from key to key. Sound and side data in between are dropped. With no key left, m_pos reaches
  // the end and ReadFrame returns 1.
  int ForwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override {
    while (m_pos < m_frames.size() && m_frames[m_pos].kind != AVFILE_FRAME_VIDEO_KEY) ++m_pos;
    return ReadFrame(frame, second);
  }
  int BackwardIFrame(AVFILEFrame_S*, AVFILEFrame_S*) override { return 1; }
  int SeekBegin() override {
    m_pos = 0;
    return 0;
  }
  // Lands on the last key picture at or before pts and returns its time stamp. A pts of kBegin +
  // 600000 is picture 15, so the next read gives picture 10, at kBegin + 400000. A pts before the
  // file lands on the first frame. Stopping at the first later frame is right because the list is
  // in time order.
  int64_t SeekIFrameAndGetPts(int64_t pts) override {
    size_t key = 0;
    for (size_t i = 0; i < m_frames.size(); ++i) {
      if (m_frames[i].pts > pts) break;
      if (m_frames[i].kind == AVFILE_FRAME_VIDEO_KEY) key = i;
    }
    m_pos = key;
    return m_frames[key].pts;
  }
  int GetFileInfo(AVFILEFileInfo_S* info) override {
    *info = {};
    info->llFirstTime = m_spec.begin;
    // Microseconds to milliseconds: 100 pictures of 40000 us give 4000. The group's end time in
    // OpenNewFileAppendsAndStartsAChannel rests on this value.
    info->nDuration = static_cast<int>(m_spec.pictures * m_spec.stepUs / 1000);
    info->dFrameRate = 25.0;
    return 0;
  }
  int GetVideoParam(AVFILEVideoParam_S* param) override {
    *param = {};
    // Width and codec are public members, so a test can set them before it hands the source over;
    // the height stays at 288.
    param->nWidth = width;
    param->nHeight = 288;
    param->dFrameRate = 25.0;
    strcpy(param->szCodec, codec.c_str());
    return 0;
  }
  // The format is mono, 8000 samples a second of 16 bits, hence 16000 bytes a second. The 640
  // frame bytes are 320 such samples, the size one 320-byte voice payload decodes to.
  int GetWaveFormat(AVFILEWaveFormat_S* format, int* frameBytes, int* audioType, int* audioSubType) override {
    *format = {1, 1, 8000, 16000, 2, 16, 0};
    *frameBytes = 640;
    *audioType = waveAudioType;
    *audioSubType = 0;
    return 0;
  }
  // The five values all differ, so DisplayAndInformationReachTheChannels can tell that the export
  // puts them in another order: 1, 8000, 16, 22, 5.
  int GetAudioParam(AVFILEAudioParam_S* param) override {
    *param = {16, 22, 1, 8000, 5};
    return 0;
  }
  int GetTerminalInfo(AVFILETerminalInfo_S* info) override {
    *info = {};
    strcpy(info->szText[0], "terminal");
    return 0;
  }
  int GetWaterMarkFlag() override { return m_spec.waterMarkFlag; }
  int CheckWaterMark(const uint8_t*, int) override { return m_spec.waterMarkValid; }

  int width = 352;
  std::string codec = "h264";
  int waveAudioType = AVFILE_AUDIO_TYPE_PCM;

 private:
  // The data pointer is borrowed from the source's own list. It stays good as long as the source
  // lives, because the list does not change after the constructor.
  static void Fill(AVFILEFrame_S* out, GenFrame& in) {
    *out = {};
    out->llTime = in.pts;
    out->pData = in.data.data();
    out->nLength = static_cast<int>(in.data.size());
    out->nFrameType = in.kind;
    // .dat readers: 0 when the payload begins with 00 01.
    out->nAudioSubFlag = in.kind == AVFILE_FRAME_AUDIO && in.data.size() > 1 && in.data[1] == 0x01 ? 0 : 2;
  }
  SourceSpec m_spec;
  std::vector<GenFrame> m_frames;
  // Index of the next frame to read; equal to the list's size at the end of the file.
  size_t m_pos = 0;
};

struct OsdCall {
  int line;
  std::string text;
  int x, y, anchor;
  COLORREF colour;
};

// What the channels showed and what reached their displayers.
struct Recorder {
  // Guards all the fields below. The spies append under it while channels play, and Get and Shown
  // return copies made under it, so a test can walk a result without holding the lock.
  std::mutex lock;
  // One list per channel, indexed by channel number, holding the time stamps in the order shown.
  // Sixteen lists match the most channels a group takes.
  std::vector<std::vector<int64_t>> shown = std::vector<std::vector<int64_t>>(16);
  std::vector<std::pair<std::string, int>> waterMarks;
  std::vector<OsdCall> osd;
  std::vector<ST_BFrameAiBoxes> boxes;
  std::vector<int> colourChannels;
  int adjusted = 0;
  int displayCallbacks = 0;

  // Takes a pointer to a member, as in Get(&Recorder::osd), so one function gives a locked copy of
  // whichever field a test asks for.
  template <typename T>
  T Get(T Recorder::*member) {
    std::lock_guard<std::mutex> g(lock);
    return this->*member;
  }
  std::vector<int64_t> Shown(int ch) {
    std::lock_guard<std::mutex> g(lock);
    return shown[ch];
  }
};

// Stands in for the picture output: it decodes nothing, notes what it was asked to do in the
// shared Recorder, and plays the part of a decoder through alterKeyFrames and decoderKind. Many
// spies share one Recorder, which must outlive them.
class SpyOutput : public IChannelOutput {
 public:
  SpyOutput(Recorder* r, int ch) : m_r(r), m_ch(ch) {}
  bool ShowFrame(int kind, const uint8_t*, int, int64_t pts) override {
    // The sink is called at the first picture and then dropped, so one channel reports its new
    // picture size once. The call comes before the recorder's lock is taken, so the sink does not
    // run under it.
    if (m_sink) {
      m_sink();
      m_sink = nullptr;
    }
    if (kind == AVFILE_FRAME_VIDEO_KEY && alterKeyFrames) m_altered = 1;
    std::lock_guard<std::mutex> g(m_r->lock);
    m_r->shown[m_ch].push_back(pts);
    return true;
  }
  void Redraw() override {}
  void Reset() override {}
  void SkipFrame(int kind, const uint8_t*, int, int64_t) override {
    // Decoded, not shown: the decoder still finds the alteration.
    if (kind == AVFILE_FRAME_VIDEO_KEY && alterKeyFrames) m_altered = 1;
  }
  // Reading the mark clears it, so one altered key picture is reported once and not again with
  // each of the pictures that follow it.
  int TakeAltered() override { return std::exchange(m_altered, 0); }
  int SetOSDText(int line, const char* text, int x, int y, int anchor, COLORREF colour) override {
    std::lock_guard<std::mutex> g(m_r->lock);
    // Null text is stored as an empty string, since building a std::string from a null pointer is
    // undefined.
    m_r->osd.push_back({line, text ? text : "", x, y, anchor, colour});
    return 0;
  }
  int SetWaterMarkText(const char* text, int valid) override {
    std::lock_guard<std::mutex> g(m_r->lock);
    m_r->waterMarks.push_back({text, valid});
    return 0;
  }
  void SetAlgInfo(const ST_BFrameAiBoxes& boxes) override {
    std::lock_guard<std::mutex> g(m_r->lock);
    m_r->boxes.push_back(boxes);
  }
  int AdjustedWnd() override {
    std::lock_guard<std::mutex> g(m_r->lock);
    ++m_r->adjusted;
    return 0;
  }
  int SetColorParams(int, int, int, int) override {
    std::lock_guard<std::mutex> g(m_r->lock);
    m_r->colourChannels.push_back(m_ch);
    return 0;
  }
  int SetDisplayCB(intptr_t, AVSHOW_DisplayCB fn) override {
    std::lock_guard<std::mutex> g(m_r->lock);
    // Only a real callback is counted; clearing it with null leaves the count as it was.
    if (fn) ++m_r->displayCallbacks;
    return 0;
  }
  // Without a decoder this fails and the caller has to use the size the source states. With one it
  // gives 640x480, unlike the source's 352x288, so a test can see which of the two was taken.
  bool GetPictureSize(int* width, int* height) override {
    if (decoderKind < 0) return false;
    *width = 640;
    *height = 480;
    return true;
  }
  int DecoderKind() override { return decoderKind; }
  void SetInitDrawSink(std::function<void()> sink) override { m_sink = std::move(sink); }

  bool alterKeyFrames = false;
  // -1 means no decoder yet, 0 an H.264 decoder and 1 an H.265 one, as the cases of
  // VideoParamTakesTheDecodersSizeAndKind show. Set it before the output is handed to the group.
  int decoderKind = -1;

 private:
  Recorder* m_r;
  int m_ch;
  int m_altered = 0;
  std::function<void()> m_sink;
};

// A wave output that is never started: the test pulls the refill itself, as
// the output library's wave thread would.
class SpySound : public IChannelSound {
 public:
  int SetWaveFormat(const AVFILEWaveFormat_S&, int frameBytes) override {
    this->frameBytes = frameBytes;
    return 0;
  }
  // List, decoder and chooser go to a real CWave, so a test that calls wave.Fill runs the real
  // refill over the channel's own queue.
  void SetAudioList(CFrameList* list) override { wave.SetAudioList(list); }
  void SetDecoder(CADEC* decoder) override { wave.SetDecoder(decoder); }
  void SetDecoderChooser(DecoderChooser chooser) override { wave.SetDecoderChooser(std::move(chooser)); }
  // The settings are passed on, so that Fill obeys them, and also noted, so that a test can see
  // them arrive.
  void SetPlayMode(int mode, int maxDelayMs) override {
    wave.SetPlayMode(mode);
    wave.SetMaxDelayMs(maxDelayMs);
    playMode = mode;
    maxDelay = maxDelayMs;
  }
  void SetVideoPts(int64_t pts) override {
    wave.SetVideoPts(pts);
    videoPts = pts;
  }
  int Play() override {
    playing = true;
    return 0;
  }
  int Stop() override {
    playing = false;
    return 0;
  }
  int Pause(int pause) override {
    paused = pause;
    return 0;
  }
  int SetVolume(int volume) override {
    this->volume = volume;
    return 0;
  }

  CWave wave;
  std::atomic<bool> playing{false};
  // Atomic, as the tests poll these while the channels play. A -1 means the call has not come,
  // which tells a channel that was never paused from one that was paused and resumed (0).
  std::atomic<int> paused{-1};
  std::atomic<int> volume{-1};
  std::atomic<int> playMode{-1};
  std::atomic<int> maxDelay{-1};
  std::atomic<int64_t> videoPts{0};
  int frameBytes = 0;
};

using lunoq::test::Drive;

// A player with spies on all its channels. Members are destroyed in reverse order, so the player
// goes before the clock and the recorder it and its outputs point to; keep both declared above it.
struct Group {
  CTestPlayClock clock;
  Recorder rec;
  CMulPlay play{&clock};
  // Borrowed pointers: the player owns the sounds, outputs and sources, and these are good only
  // while it keeps its channels.
  std::vector<SpySound*> sounds;
  std::vector<SpyOutput*> outputs;
  std::vector<AvSource*> sources;

  explicit Group(int channels, SourceSpec spec = {}, const std::string& extension = ".dat") {
    std::vector<ChannelOpen> open;
    for (int i = 0; i < channels; ++i) {
      auto source = std::make_unique<AvSource>(spec);
      auto output = std::make_unique<SpyOutput>(&rec, i);
      auto sound = std::make_unique<SpySound>();
      // The raw pointers are taken here because the moves below leave the unique_ptrs empty.
      sources.push_back(source.get());
      outputs.push_back(output.get());
      sounds.push_back(sound.get());
      ChannelOpen one{std::move(source), std::move(output), "ch" + std::to_string(i) + extension};
      one.sound = std::move(sound);
      open.push_back(std::move(one));
    }
    // EXPECT and not ASSERT: a fatal assertion returns from its function, which a constructor does
    // not allow.
    EXPECT_EQ(play.OpenFile(std::move(open)), 0);
  }
  bool AllShown(size_t n) {
    for (int i = 0; i < play.Count(); ++i)
      if (rec.Shown(i).size() < n) return false;
    return true;
  }
  // Lets the channels run with the clock standing still. The condition is never met, so Drive uses
  // up all its turns: Idle(200) makes 20.
  void Idle(int64_t ms) {
    Drive(
        clock, 0, [] { return false; }, static_cast<int>(ms / 10));
  }
};

// The index a generated PCM frame carries in every byte.
int64_t AudioPts(uint8_t index) { return kBegin + index * kFrameUs; }

}  // namespace

// Opening a file must pick a decoder from the wave format's audio type and give that same decoder
// to the wave output. Each case opens a fresh player, so no choice carries over from the one
// before.
TEST(ChannelSoundTest, OpenChoosesTheDecoderByAudioType) {
  struct Case {
    int waveType;
    int channelType;  // after the ADPCM and AVI codes are taken as 0
    int decodeMode;
  };
  const Case cases[] = {
      {AVFILE_AUDIO_TYPE_PCM, AVFILE_AUDIO_TYPE_PCM, kAudioDecodeCopy},
      {AVFILE_AUDIO_TYPE_ADPCM, 0, kAudioDecodeVoice},
      {AVFILE_AUDIO_TYPE_AVI, 0, kAudioDecodeVoice},
      {AVFILE_AUDIO_TYPE_G711U, AVFILE_AUDIO_TYPE_G711U, kAudioDecodeVoice},
      {AVFILE_AUDIO_TYPE_GENERAL, AVFILE_AUDIO_TYPE_GENERAL, kAudioDecodeBuffer},
  };
  for (const Case& c : cases) {
    CTestPlayClock clock;
    Recorder rec;
    CMulPlay play(&clock);
    auto source = std::make_unique<AvSource>(SourceSpec{});
    source->waveAudioType = c.waveType;
    auto sound = std::make_unique<SpySound>();
    SpySound* spy = sound.get();
    std::vector<ChannelOpen> open;
    open.push_back({std::move(source), std::make_unique<SpyOutput>(&rec, 0), "a.dat"});
    open.back().sound = std::move(sound);
    ASSERT_EQ(play.OpenFile(std::move(open)), 0);
    CPlayer* ch = play.Channel(0);
    EXPECT_EQ(ch->AudioType(), c.channelType) << c.waveType;
    // Fatal, because the next line uses the pointer.
    ASSERT_NE(ch->AudioDecoder(), nullptr) << c.waveType;
    EXPECT_EQ(ch->AudioDecoder()->GetDecodeMode(), c.decodeMode) << c.waveType;
    EXPECT_EQ(spy->wave.Decoder(), ch->AudioDecoder()) << c.waveType;
    EXPECT_EQ(spy->frameBytes, 640);
  }
}

TEST(ChannelSoundTest, RefillThroughTheChannelFollowsThePlayMode) {
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode);
    SourceSpec spec;
    // 200 pictures keep the index byte of the sound from wrapping, so the order check can add 1
    // and AudioPts can turn a byte back into a time.
    spec.pictures = 200;
    spec.audio = true;
    Group g(1, spec, ".mp4");
    // Mode and delay are set before Play, as a channel takes them over when it starts.
    g.play.SetAudioPlayMode(mode);
    g.play.SetAudioMaxDelayMs(1000);
    ASSERT_EQ(g.play.Play(), 0);
    SpySound* sound = g.sounds[0];
    ASSERT_TRUE(Drive(g.clock, 10, [&] { return g.rec.Shown(0).size() >= 20; }));
    EXPECT_EQ(sound->playMode.load(), mode);
    EXPECT_EQ(sound->maxDelay.load(), 1000);
    ASSERT_EQ(g.play.PlaySound(0), 0);
    EXPECT_TRUE(sound->playing.load());
    // The clock stands still: the channel shows what is due and waits.
    g.Idle(200);
    const int64_t video = sound->videoPts.load();
    ASSERT_GT(video, kBegin);
    const int queued = g.play.Channel(0)->AudioListCount();
    ASSERT_GT(queued, 3);
    // As many frames as are queued now (the channel may queue more meanwhile).
    std::vector<uint8_t> pcm(static_cast<size_t>(queued) * kPcmFrameBytes, 0xff);
    // Fill returns the bytes it wrote, which may be fewer than asked. The checks below read only
    // that part of the buffer, in whole frames of 512 bytes.
    const int got = sound->wave.Fill(pcm.data(), static_cast<int>(pcm.size()));
    ASSERT_GT(got, 0);
    ASSERT_EQ(got % kPcmFrameBytes, 0);
    // The sound comes in the order it was queued.
    for (int at = kPcmFrameBytes; at < got; at += kPcmFrameBytes)
      EXPECT_EQ(pcm[at], static_cast<uint8_t>(pcm[at - kPcmFrameBytes] + 1)) << at;
    // The last byte written names the newest sound frame: a 21 stands for kBegin + 840000.
    const int64_t last = AudioPts(pcm[got - 1]);
    if (mode == 1) {
      // Sound plays as it comes, far ahead of the pictures.
      EXPECT_EQ(got, static_cast<int>(pcm.size()));
      EXPECT_GT(last, video + 40000);
    } else {
      // Sound more than 40 ms ahead of the pictures waits for them.
      EXPECT_LT(got, static_cast<int>(pcm.size()));
      // With the picture at index 20, 800 ms into the file, the sound may reach index 21 at 840 ms
      // but not 22. The lower bound shows that the refill did catch up with the picture.
      EXPECT_LE(last, video + 40000);
      EXPECT_GE(last, video - 40000);
    }
    g.play.Stop();
    EXPECT_FALSE(sound->playing.load()) << "the channel's end stops its sound";
  }
}

TEST(ChannelSoundTest, VoiceKitAudioDecodesThroughTheChannel) {
  SourceSpec spec;
  spec.pictures = 200;
  spec.voiceAudio = true;
  CTestPlayClock clock;
  Recorder rec;
  CMulPlay play(&clock);
  auto source = std::make_unique<AvSource>(spec);
  source->waveAudioType = AVFILE_AUDIO_TYPE_G711U;
  auto sound = std::make_unique<SpySound>();
  SpySound* spy = sound.get();
  std::vector<ChannelOpen> open;
  open.push_back({std::move(source), std::make_unique<SpyOutput>(&rec, 0), "a.mp4"});
  open.back().sound = std::move(sound);
  ASSERT_EQ(play.OpenFile(std::move(open)), 0);
  ASSERT_EQ(play.Play(), 0);
  ASSERT_EQ(play.PlaySound(0), 0);
  // Fill is asked for four frames at once, so four must be queued first or it would come back
  // short.
  ASSERT_TRUE(Drive(clock, 10, [&] { return play.Channel(0)->AudioListCount() >= 4; }));
  // Four voice frames of 320 G.711 bytes: 320 samples of 16 bits each.
  std::vector<uint8_t> pcm(4 * 640, 0);
  ASSERT_EQ(spy->wave.Fill(pcm.data(), static_cast<int>(pcm.size())), static_cast<int>(pcm.size()));
  // mu-law 0x55 is one value; every sample decodes to it.
  int16_t first;
  // Copied with memcpy because a byte buffer need not be aligned for int16_t.
  memcpy(&first, pcm.data(), sizeof(first));
  // The buffer was filled with zeros, so a sample other than 0 proves that decoded sound was
  // written.
  EXPECT_NE(first, 0);
  for (size_t at = 0; at < pcm.size(); at += 2) {
    int16_t sample;
    memcpy(&sample, pcm.data() + at, sizeof(sample));
    ASSERT_EQ(sample, first) << at;
  }
  play.Stop();
}

TEST(ChannelSoundTest, SoundOnOneChannelVolumeRateAndPause) {
  SourceSpec spec;
  // 3000 pictures last 120 seconds, so the file does not end while the rate, volume and pause
  // steps run.
  spec.pictures = 3000;
  spec.audio = true;
  Group g(3, spec);
  ASSERT_EQ(g.play.Play(), 0);
  ASSERT_TRUE(Drive(g.clock, 10, [&] { return g.AllShown(2); }));
  auto playing = [&] {
    std::vector<bool> out;
    for (SpySound* s : g.sounds) out.push_back(s->playing.load());
    return out;
  };
  EXPECT_EQ(g.play.PlaySound(7), 1);
  // At most one channel of a group sounds: turning on another stops the first. A channel number
  // outside the group is refused with 1.
  ASSERT_EQ(g.play.PlaySound(1), 0);
  EXPECT_EQ(playing(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(g.play.Channel(1)->PlaySound(), 1) << "already on";
  ASSERT_EQ(g.play.PlaySound(2), 0);
  EXPECT_EQ(playing(), (std::vector<bool>{false, false, true}));
  EXPECT_FALSE(g.play.Channel(1)->SoundOn());

  // The low 16 bits of the volume reach every wave output.
  for (int volume : {50, 0x10000 + 50}) {
    EXPECT_EQ(AVPLAY_SetVolume(&g.play, volume), 0);
    for (SpySound* s : g.sounds) EXPECT_EQ(s->volume.load(), 50);
  }

  // Away from normal speed the sound stops, and comes back at normal speed.
  ASSERT_EQ(g.play.SetRate(1, 0), 0);
  ASSERT_TRUE(Drive(g.clock, 0, [&] { return !g.sounds[2]->playing.load(); }));
  EXPECT_TRUE(g.play.Channel(2)->SoundOn());
  ASSERT_EQ(g.play.SetRate(0, 0), 0);
  ASSERT_TRUE(Drive(g.clock, 0, [&] { return g.sounds[2]->playing.load(); }));
  // Sound turned on away from normal speed starts when the rate returns to 0.
  ASSERT_EQ(g.play.SetRate(-1, 0), 0);
  // Waits for the new rate to take effect; otherwise PlaySound could still find normal speed and
  // start the wave output at once.
  ASSERT_TRUE(Drive(g.clock, 0, [&] { return g.play.GetPlayRate() == -1; }));
  ASSERT_EQ(g.play.PlaySound(0), 0);
  EXPECT_TRUE(g.play.Channel(0)->SoundOn());
  EXPECT_FALSE(g.sounds[0]->playing.load());
  ASSERT_EQ(g.play.SetRate(0, 0), 0);
  ASSERT_TRUE(Drive(g.clock, 0, [&] { return g.sounds[0]->playing.load(); }));
  ASSERT_EQ(g.play.PlaySound(2), 0);

  // Pause pauses the sound of the channel whose sound is on.
  ASSERT_EQ(g.play.Pause(1), 0);
  ASSERT_TRUE(Drive(g.clock, 0, [&] { return g.sounds[2]->paused.load() == 1; }));
  // Still -1: the pause did not reach a channel whose sound is off.
  EXPECT_EQ(g.sounds[0]->paused.load(), -1);
  ASSERT_EQ(g.play.Pause(0), 0);
  ASSERT_TRUE(Drive(g.clock, 0, [&] { return g.sounds[2]->paused.load() == 0; }));

  EXPECT_EQ(AVPLAY_StopSound(&g.play), 0);
  EXPECT_EQ(playing(), (std::vector<bool>{false, false, false}));
  // The channel itself answers 1 when there is nothing to stop, while the group's StopSound above
  // reports 0.
  EXPECT_EQ(g.play.Channel(2)->StopSound(), 1) << "already off";
  g.play.Stop();
}

TEST(ChannelSoundTest, AudioIsNotKeptWhileTheSoundIsOff) {
  SourceSpec spec;
  spec.pictures = 400;
  spec.audio = true;
  Group g(1, spec);
  ASSERT_EQ(g.play.Play(), 0);
  // The clock moves one picture per turn. By picture 150 at least as many sound frames have been
  // read, so a count below 75 shows that the old ones were thrown away.
  ASSERT_TRUE(Drive(g.clock, 40, [&] { return g.rec.Shown(0).size() >= 150; }));
  // What was read ahead, not everything played so far.
  EXPECT_LT(g.play.Channel(0)->AudioListCount(), 75);
  g.play.Stop();
}

TEST(PictureExtrasTest, WaterMarkLineFollowsTheSwitchAndTheCheck) {
  struct Case {
    int enabled;
    int flag;
    int valid;
    std::string text;  // "-": the line is left alone
    int lineValid;
  };
  const Case cases[] = {
      {0, 1, 1, "", 1},
      {1, 0, 1, "-", 0},
      {1, 1, 1, "WaterMark: Valid", 1},
      {1, 1, 0, "WaterMark: UnValid", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The switch takes no player, so it holds for all of them. It is set before the group is
    // opened and put back to 0 at the end of the test, or later tests would see it.
    SetWaterMarkSwitch(c.enabled);
    SourceSpec spec;
    spec.pictures = 20;
    spec.waterMarkFlag = c.flag;
    spec.waterMarkValid = c.valid;
    Group g(1, spec);
    ASSERT_EQ(g.play.Play(), 0);
    ASSERT_TRUE(Drive(g.clock, 10, [&] { return g.rec.Shown(0).size() >= 5; }));
    g.play.Stop();
    auto marks = g.rec.Get(&Recorder::waterMarks);
    if (c.text == "-") {
      EXPECT_TRUE(marks.empty());
    } else {
      // The line is set again with each picture shown, so five pictures give at least five
      // entries, all alike.
      ASSERT_GE(marks.size(), 5u);
      for (auto& m : marks) EXPECT_EQ(m, std::make_pair(c.text, c.lineValid));
    }
  }
  SetWaterMarkSwitch(0);
}

TEST(PictureExtrasTest, AlteredKeyFrameShowsTheWarning) {
  // Key frames at 0 and 10; the second is shown on time, or is too late to
  // show when the clock jumps past it (a loaded machine): it warns either way.
  for (bool late : {false, true}) {
    SCOPED_TRACE(late ? "key frame too late to show" : "on time");
    SourceSpec spec;
    spec.pictures = 20;
    Group g(1, spec);
    g.outputs[0]->alterKeyFrames = true;
    ASSERT_EQ(g.play.Play(), 0);
    if (late) {
      ASSERT_TRUE(Drive(g.clock, 10, [&] { return g.rec.Shown(0).size() >= 3; }));
      // Three pictures shown put the clock near 80 ms. Adding 520 - 80 = 440 ms brings it to about
      // 520 ms, the time of picture 13, so the key picture at 400 ms is already past.
      g.clock.Advance(13 * kFrameUs / 1000 - 80);
    }
    ASSERT_TRUE(Drive(g.clock, 10, [&] {
      const auto shown = g.rec.Shown(0);
      return !shown.empty() && shown.back() >= kBegin + 15 * kFrameUs;
    }));
    g.play.Stop();
    auto osd = g.rec.Get(&Recorder::osd);
    // Twenty pictures hold two keys, 0 and 10, so exactly two warnings are due. One more would
    // mean the mark was not cleared, one fewer that a skipped key was missed.
    ASSERT_EQ(osd.size(), 2u);
    for (const OsdCall& c : osd) {
      EXPECT_EQ(c.line, 3);
      EXPECT_EQ(c.text, "This File has juggled,Please Note it");
      EXPECT_EQ(c.x, 10);
      EXPECT_EQ(c.y, 50);
      EXPECT_EQ(c.anchor, 0);
      // A COLORREF keeps red in its lowest byte, so 255 is pure red.
      EXPECT_EQ(c.colour, 255u);
    }
  }
}

TEST(PictureExtrasTest, DetectionBoxesBelowFourTimesSpeed) {
  for (int exponent : {1, 2}) {
    SCOPED_TRACE(exponent);
    SourceSpec spec;
    spec.pictures = 3000;
    // Flags 0x08 and 0x80 together, so the boxes lie behind another section and their offset is
    // tested too.
    spec.sideFlags = 0x88;
    Group g(1, spec);
    ASSERT_EQ(g.play.Play(), 0);
    ASSERT_TRUE(Drive(g.clock, 10, [&] { return g.rec.Shown(0).size() >= 2; }));
    ASSERT_EQ(g.play.SetRate(exponent, 1), 0);
    ASSERT_TRUE(Drive(g.clock, 0, [&] { return g.play.GetPlayRate() == exponent; }));
    // Gives pictures read at the old speed time to get through, so that before counts their boxes
    // and the end count holds only what came at the new speed.
    g.Idle(50);
    const size_t before = g.rec.Get(&Recorder::boxes).size();
    const size_t shownBefore = g.rec.Shown(0).size();
    // At 2x, 80 pictures span at least three side-data frames. At 4x, 15 key pictures span about
    // 150 pictures of the file, so boxes would have had several chances to appear if they were not
    // held back.
    const size_t more = exponent == 1 ? 80 : 15;  // above 2x only key pictures are read
    ASSERT_TRUE(Drive(g.clock, 10, [&] { return g.rec.Shown(0).size() >= shownBefore + more; }));
    g.play.Stop();
    auto boxes = g.rec.Get(&Recorder::boxes);
    if (exponent == 1) {
      ASSERT_GT(boxes.size(), before);
      // The boxes section follows the 44-byte GPS section.
      EXPECT_EQ(boxes.back().count, 2);
      EXPECT_EQ(boxes.back().left[0], 11);
      EXPECT_EQ(boxes.back().right[1], 77);
    } else {
      EXPECT_EQ(boxes.size(), before);
    }
  }
}

TEST(PictureExtrasTest, PlayFirstFrameShowsTheFirstPictureAgain) {
  Group g(2);
  ASSERT_EQ(g.play.Play(), 0);
  ASSERT_TRUE(Drive(g.clock, 10, [&] { return g.AllShown(30); }));
  ASSERT_EQ(g.play.Pause(1), 0);
  ASSERT_TRUE(Drive(g.clock, 0, [&] { return g.play.IsPaused(); }));
  g.Idle(50);
  ASSERT_EQ(AVPLAY_PlayFirstFrame(&g.play), 0);
  // The clock step is 0 and the group is paused, so the first picture must come from the request
  // itself and not from playing on.
  ASSERT_TRUE(Drive(g.clock, 0, [&] { return g.rec.Shown(0).back() == kBegin && g.rec.Shown(1).back() == kBegin; }));
  g.play.Stop();
}

TEST(PictureExtrasTest, NewPictureSizePostsTheInitDrawMessage) {
  Group g(2);
  lunoq::FakeWindow window(320, 240);
  ASSERT_EQ(AVPLAY_SetMsgInitDraw(&g.play, &window, lunoq::kWmUser + 7), 0);
  ASSERT_EQ(g.play.Play(), 0);
  ASSERT_TRUE(Drive(g.clock, 10, [&] { return window.PendingMessages() >= 2; }));
  g.play.Stop();
  std::vector<uintptr_t> channels;
  lunoq::WindowMessage m;
  while (window.TakeMessage(&m)) {
    EXPECT_EQ(m.message, lunoq::kWmUser + 7);
    channels.push_back(m.wParam);
  }
  // Either channel may show its first picture before the other, so the channel numbers are sorted
  // before the comparison.
  std::sort(channels.begin(), channels.end());
  EXPECT_EQ(channels, (std::vector<uintptr_t>{0, 1}));
}

TEST(GroupPacingTest, GroupKeepsRealSpeed) {
  // Other files show pictures up to 50 ms early, recorder files up to 15 ms;
  // neither may pull the clock ahead of the uptime.
  for (const char* extension : {".mp4", ".dat"}) {
    SCOPED_TRACE(extension);
    SourceSpec spec;
    spec.pictures = 3000;
    Group g(2, spec, extension);
    ASSERT_EQ(g.play.Play(), 0);
    ASSERT_TRUE(Drive(g.clock, 0, [&] { return g.AllShown(1); }));
    // Measured after both channels have shown a picture, so the time taken to start does not count
    // as movement.
    const int64_t from = g.play.GetPlayPts();
    Drive(
        g.clock, 10, [] { return false; }, 200);  // 2 s of uptime
    // A channel that lags on a busy machine holds the clock back, so only the
    // upper bound is tight.
    const int64_t moved = g.play.GetPlayPts() - from;
    EXPECT_GT(moved, 1000000);
    // 200 turns of 10 ms are 2000000 us; the bound leaves 100 ms of slack. A clock that took over
    // each early picture would gain on every one and pass it.
    EXPECT_LT(moved, 2100000) << "the clock ran with the pictures";
    for (int ch = 0; ch < 2; ++ch) {
      const auto shown = g.rec.Shown(ch);
      EXPECT_LT(shown.back() - kBegin, 2200000) << ch;
      EXPECT_GT(shown.back() - kBegin, 900000) << ch;
    }
    g.play.Stop();
  }
}

TEST(GroupPacingTest, RecorderPicturesAheadOfTheirStepPullTheClock) {
  // A recorder that dropped every other frame: pictures stamped 80 ms apart
  // in a 25 fps file come one per 40 ms, and the clock follows them, so the
  // channel never runs away from the group.
  SourceSpec spec;
  spec.pictures = 3000;
  spec.stepUs = 2 * kFrameUs;
  Group g(1, spec);
  ASSERT_EQ(g.play.Play(), 0);
  ASSERT_TRUE(Drive(g.clock, 0, [&] { return g.AllShown(1); }));
  int64_t widest = 0;
  Drive(
      g.clock, 10,
      [&] {
        // The condition is used as a probe: it samples the lead of the last picture over the clock
        // on each turn and returns false so that all 200 turns run. The list is not empty, since a
        // first picture was awaited above.
        const auto shown = g.rec.Shown(0);
        widest = std::max(widest, shown.back() - g.play.GetPlayPts());
        return false;
      },
      200);
  g.play.Stop();
  EXPECT_LT(widest, 500000) << "the channel ran ahead of the clock";
  // Two seconds at one picture per 40 ms are 50 pictures, and at 80 ms a stamp they cover about 4
  // s of the file. At plain real speed they would cover 2 s, so 2.5 s shows that the clock was
  // pulled.
  EXPECT_GT(g.rec.Shown(0).back() - kBegin, 2500000);
}

TEST(GroupPacingTest, ClockOffersResyncAtOnceAndQueueNothing) {
  Group g(1);  // one .dat channel, opened, not playing
  CMulPlay& play = g.play;
  // The result 1 means the offer was taken. The clock follows within the call, so the last of the
  // 100 offers, 4 s in, is what it shows at the end, and no command is left waiting.
  for (int i = 1; i <= 100; ++i) EXPECT_EQ(play.SetPlayPtsByPlayers(0, kBegin + i * kFrameUs), 1);
  EXPECT_EQ(play.PendingCommands(), 0u);
  EXPECT_EQ(play.GetPlayPts(), kBegin + 100 * kFrameUs);
}

TEST(GroupPacingTest, PictureFromBeforeAQueuedSeekDoesNotMoveTheClock) {
  Group g(1);  // one .dat channel, opened, not playing
  CMulPlay& play = g.play;
  const int64_t target = kBegin + 3000000;
  play.SetClock(target);
  // The group has handed the seek on; the channel has not run it yet.
  play.Channel(0)->PostSeek(target);
  // The offered picture is 40 ms into the file and the seek target 3 s. Taking the offer would
  // throw the clock back to before the seek, so it is refused with 0 until the channel has caught
  // up.
  EXPECT_EQ(play.SetPlayPtsByPlayers(0, kBegin + kFrameUs), 0);
  EXPECT_EQ(play.GetPlayPts(), target);
}

TEST(GroupPlayerTest, OpenNewFileAppendsAndStartsAChannel) {
  Group g(1);  // one .dat channel, opened, not playing
  CMulPlay& play = g.play;
  Recorder& rec = g.rec;
  SourceSpec later;
  later.begin = kBegin + 2000000;
  later.pictures = 200;
  int channel = -1;
  // The new file begins 2 s after the first, so the group keeps its start, and its end moves to 2
  // s + 200 pictures of 40 ms = 10 s after kBegin.
  ASSERT_EQ(
      play.OpenNewFile({std::make_unique<AvSource>(later), std::make_unique<SpyOutput>(&rec, 1), "b.dat"}, &channel),
      0);
  EXPECT_EQ(channel, 1);
  EXPECT_EQ(play.Count(), 2);
  EXPECT_EQ(play.BeginPts(), kBegin);
  EXPECT_EQ(play.EndPts(), later.begin + 200 * kFrameUs);
  // Play is not called in this test: a channel added by OpenNewFile starts by itself.
  ASSERT_TRUE(Drive(g.clock, 10, [&] { return !rec.Shown(1).empty(); }));
  EXPECT_EQ(rec.Shown(1).front(), later.begin);
  // A failed open reports its error and leaves the group as it was.
  ChannelOpen failed;
  // Stands for a file that could not be opened. The code is handed back as it is, and no channel
  // is added.
  failed.openResult = 2;
  EXPECT_EQ(play.OpenNewFile(std::move(failed), &channel), 2);
  EXPECT_EQ(play.Count(), 2);
  // Sixteen channels are the most.
  for (int i = 2; i < CMulPlay::kMaxChannels; ++i)
    ASSERT_EQ(play.OpenNewFile(
                  {std::make_unique<AvSource>(SourceSpec{}), std::make_unique<SpyOutput>(&rec, i), "c.dat"}, &channel),
              0);
  EXPECT_EQ(channel, 15);
  // One more than the limit: channels 0 to 15 are taken, so this returns 1.
  EXPECT_EQ(play.OpenNewFile({std::make_unique<AvSource>(SourceSpec{}), std::make_unique<SpyOutput>(&rec, 0), "d.dat"},
                             &channel),
            1);
  play.Stop();
}

TEST(PlayerExportTest, NullHandleAndBadChannel) {
  int w = 0, h = 0;
  int audio[5] = {};
  AVFILEVideoParam_S video{};
  AVFILETerminalInfo_S terminal{};
  AVFILEIOName_S io{};
  RECT rect{0, 0, 10, 10};
  const int flags[16] = {1};
  Group g(2);
  CMulPlay* good = &g.play;
  struct Case {
    const char* name;
    std::function<int(CMulPlay*)> call;
    int nullResult;
    int badChannelResult;  // -1: the export takes no channel
  };
  const std::vector<Case> cases = {
      {"GetPlayRate", [](CMulPlay* p) { return AVPLAY_GetPlayRate(p); }, 1, -1},
      {"GetCount", [](CMulPlay* p) { return AVPLAY_GetCount(p); }, 1, -1},
      {"PlayFirstFrame", [](CMulPlay* p) { return AVPLAY_PlayFirstFrame(p); }, 1, -1},
      {"SeekPlay", [](CMulPlay* p) { return AVPLAY_SeekPlay(p, 5); }, 1, -1},
      {"SetVideoGroupPlayMode", [](CMulPlay* p) { return AVPLAY_SetVideoGroupPlayMode(p, 1); }, 1, -1},
      {"SetDisplayCallBack", [](CMulPlay* p) { return AVPLAY_SetDisplayCallBack(p, nullptr, nullptr); }, 1, -1},
      {"SetMsgInitDraw", [](CMulPlay* p) { return AVPLAY_SetMsgInitDraw(p, nullptr, 0); }, 1, -1},
      {"AdjustedWnd", [](CMulPlay* p) { return AVPLAY_AdjustedWnd(p); }, 1, -1},
      {"SetVideoSHParam", [&](CMulPlay* p) { return AVPLAY_SetVideoSHParam(flags, p, 1, 2, 3, 4); }, 1, -1},
      {"StopSound", [](CMulPlay* p) { return AVPLAY_StopSound(p); }, 1, -1},
      {"SetVolume", [](CMulPlay* p) { return AVPLAY_SetVolume(p, 50); }, 1, -1},
      {"SetAudioPlayMode", [](CMulPlay* p) { return AVPLAY_SetAudioPlayMode(p, 0); }, 1, -1},
      {"SetAudioMaxDelayTime", [](CMulPlay* p) { return AVPLAY_SetAudioMaxDelayTime(p, 500); }, 1, -1},
      {"GetTerminalInfo", [&](CMulPlay* p) { return AVPLAY_GetTerminalInfo(p, &terminal); }, 1, -1},
      {"OpenNewFile",
       [](CMulPlay* p) { return AVPLAY_OpenNewFile(nullptr, "x.dat", 0, nullptr, 0, nullptr, nullptr, 0, 0, p); }, 1,
       -1},
  };
  // A null player must be answered with the error value and not be used. The calls on a good
  // player follow separately, because their results differ from export to export.
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(nullptr), c.nullResult) << c.name;
  }
  EXPECT_EQ(AVPLAY_GetCount(good), 2);
  EXPECT_EQ(AVPLAY_GetIOName(good, &io), 1) << "the source has no IO names";
  EXPECT_EQ(AVPLAY_GetTerminalInfo(good, &terminal), 0);
  EXPECT_STREQ(terminal.szText[0], "terminal");

  struct ChannelCase {
    const char* name;
    std::function<int(CMulPlay*, int)> call;
  };
  const std::vector<ChannelCase> perChannel = {
      {"SetPlayRect", [&](CMulPlay* p, int ch) { return AVPLAY_SetPlayRect(p, ch, &rect); }},
      {"SetMirrorMode", [](CMulPlay* p, int ch) { return AVPLAY_SetMirrorMode(p, ch, 1); }},
      {"ShowOSDText", [](CMulPlay* p, int ch) { return AVPLAY_ShowOSDText(p, ch, 1, "t", 0, 0, 0, 0); }},
      {"ShowGps", [](CMulPlay* p, int ch) { return AVPLAY_ShowGps(p, ch, 1); }},
      {"PlaySound", [](CMulPlay* p, int ch) { return AVPLAY_PlaySound(p, ch); }},
      {"GetVideoParam", [&](CMulPlay* p, int ch) { return AVPLAY_GetVideoParam(p, ch, &video); }},
      {"GetVideoSize", [&](CMulPlay* p, int ch) { return AVPLAY_GetVideoSize(p, ch, &w, &h); }},
      {"GetAudioParam", [&](CMulPlay* p, int ch) { return AVPLAY_GetAudioParam(p, ch, audio); }},
  };
  for (const ChannelCase& c : perChannel) {
    EXPECT_EQ(c.call(nullptr, 0), 1) << c.name;
    // The group has channels 0 and 1, so 2 is the first number past the end. -2 is used below the
    // range because -1 means all channels to some exports, such as ShowOSDText and ShowGps.
    EXPECT_EQ(c.call(good, 2), 1) << c.name;
    EXPECT_EQ(c.call(good, -2), 1) << c.name;
  }
}

TEST(PlayerExportTest, DisplayAndInformationReachTheChannels) {
  Group g(3);
  CMulPlay* p = &g.play;
  // Before a decoder exists.
  int w = 0, h = 0;
  // The spy has no decoder here, so the size is the 352x288 of the source's video record.
  ASSERT_EQ(AVPLAY_GetVideoSize(p, 1, &w, &h), 0);
  EXPECT_EQ(w, 352);
  EXPECT_EQ(h, 288);
  EXPECT_EQ(AVPLAY_SetMirrorMode(p, 1, 1), 1) << "no decoder yet";
  // The GPS display flag.
  EXPECT_EQ(AVPLAY_ShowGps(p, 1, 1), 1);
  EXPECT_EQ(g.play.Channel(1)->ShowGps(), 1);
  EXPECT_EQ(AVPLAY_ShowGps(p, -1, 0), 0);
  for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(g.play.Channel(ch)->ShowGps(), 0);
  // OSD text on one channel, then on all.
  EXPECT_EQ(AVPLAY_ShowOSDText(p, 2, 1, "one", 3, 4, 0, 0x00ff00), 0);
  EXPECT_EQ(AVPLAY_ShowOSDText(p, -1, 2, "all", 3, 4, 1, 0x0000ff), 0);
  auto osd = g.rec.Get(&Recorder::osd);
  // One call for channel 2 and one for each of the three channels make four entries, so the last
  // one belongs to the second text.
  ASSERT_EQ(osd.size(), 4u);
  EXPECT_EQ(osd[0].text, "one");
  EXPECT_EQ(osd[3].text, "all");
  // Colour only where the flag is set; the window size everywhere; the display callback everywhere.
  const int flags[3] = {1, 0, 1};
  EXPECT_EQ(AVPLAY_SetVideoSHParam(flags, p, 10, 20, 30, 40), 0);
  EXPECT_EQ(g.rec.Get(&Recorder::colourChannels), (std::vector<int>{0, 2}));
  EXPECT_EQ(AVPLAY_AdjustedWnd(p), 0);
  EXPECT_EQ(g.rec.Get(&Recorder::adjusted), 3);
  EXPECT_EQ(AVPLAY_SetDisplayCallBack(
                p, nullptr, [](int, HDC, int, int, uint32_t, uint32_t, int, int, int, intptr_t) { return 0; }),
            0);
  EXPECT_EQ(g.rec.Get(&Recorder::displayCallbacks), 3);
  // Sound parameters reach a channel when it starts.
  EXPECT_EQ(AVPLAY_SetAudioPlayMode(p, 0), 0);
  EXPECT_EQ(AVPLAY_SetAudioMaxDelayTime(p, 300), 0);
  ASSERT_EQ(g.play.Play(), 0);
  ASSERT_TRUE(Drive(g.clock, 10, [&] { return g.sounds[2]->playMode.load() == 0; }));
  EXPECT_EQ(g.sounds[2]->maxDelay.load(), 300);
  g.play.Stop();

  // The audio parameters in the engine's order.
  int audio[5] = {};
  // Needs room for five ints; a null array is refused with 1.
  ASSERT_EQ(AVPLAY_GetAudioParam(p, 0, audio), 0);
  EXPECT_EQ(std::vector<int>(audio, audio + 5), (std::vector<int>{1, 8000, 16, 22, 5}));
  EXPECT_EQ(AVPLAY_GetAudioParam(p, 0, nullptr), 1);
}

TEST(PlayerExportTest, VideoParamTakesTheDecodersSizeAndKind) {
  struct Case {
    std::string codec;
    int width;
    int decoderKind;
    std::string wantCodec;
    int wantWidth;
  };
  // The decoder's kind replaces the codec name only where the record names the other of H.264 and
  // H.265. A name that already fits keeps its spelling, as "h264" does, and other codecs such as
  // mpeg4 are left alone.
  const Case cases[] = {
      {"h264", 352, -1, "h264", 352},  // no decoder: the plug-in's record
      {"h264", 0, 0, "h264", 640},     // a width of 0 becomes the decoder's
      {"h264", 352, 1, "H265", 352},   // the stream turned out to be H.265
      {"H265", 352, 1, "H265", 352},  {"h265", 352, 0, "H264", 352}, {"mpeg4", 352, 0, "mpeg4", 352},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec + " " + std::to_string(c.decoderKind));
    CTestPlayClock clock;
    Recorder rec;
    CMulPlay play(&clock);
    auto source = std::make_unique<AvSource>(SourceSpec{});
    source->codec = c.codec;
    source->width = c.width;
    auto output = std::make_unique<SpyOutput>(&rec, 0);
    output->decoderKind = c.decoderKind;
    std::vector<ChannelOpen> open;
    open.push_back({std::move(source), std::move(output), "a.dat"});
    ASSERT_EQ(play.OpenFile(std::move(open)), 0);
    AVFILEVideoParam_S video{};
    ASSERT_EQ(AVPLAY_GetVideoParam(&play, 0, &video), 0);
    EXPECT_EQ(std::string(video.szCodec), c.wantCodec);
    // The decoder's 640 is taken only for a recorded width of 0; a recorded 352 stays although the
    // decoder says otherwise.
    EXPECT_EQ(video.nWidth, c.wantWidth);
    EXPECT_EQ(AVPLAY_GetVideoParam(&play, 0, nullptr), 1);
  }
}

TEST(PlayerExportTest, VideoSizeOfTheRealOutputBeforeAPicture) {
  CTestPlayClock clock;
  CMulPlay play(&clock);
  std::vector<ChannelOpen> open;
  // Uses the real output in place of the spy, with no window and no picture decoded, to check that
  // asking for the size and mirroring work out before a decoder exists: the first gives the stated
  // size, the second returns 1.
  open.push_back({std::make_unique<AvSource>(SourceSpec{}),
                  std::make_unique<CDecoderOutput>(nullptr, 0, 352, 288, kVideoKindH264), "a.dat"});
  ASSERT_EQ(play.OpenFile(std::move(open)), 0);
  int w = 0, h = 0;
  ASSERT_EQ(AVPLAY_GetVideoSize(&play, 0, &w, &h), 0);
  EXPECT_EQ(w, 352);
  EXPECT_EQ(h, 288);
  EXPECT_EQ(AVPLAY_SetMirrorMode(&play, 0, 2), 1);
}
