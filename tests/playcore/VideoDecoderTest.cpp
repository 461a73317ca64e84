/*
 * Checks the video decoders against ffmpeg's own results. The ffmpeg tool encodes a synthetic
 * stream, libavformat cuts it into packets, the decoders under test turn those into pictures, and
 * the pictures are compared by MD5 with the sums of ffmpeg's framemd5 output. A helper reports
 * failure through an empty string or list, so the tests assert on size or emptiness before they
 * index a result. Other tests feed hand-made buffers to pin down key frame gating, size
 * announcements, stride handling, codec detection and the replacement of one stored picture by
 * another.
 */
#include "playcore/codecs/VideoDecoders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/md5.h>
}

#include "playcore/MediaTools.h"
#include "playcore/output/Bridges.h"
#include "playcore/players/EngineChannel.h"
#include "support/TempDir.h"

using namespace playcore::test;

namespace {

struct Packet {
  std::vector<uint8_t> data;
  bool key = false;
};

// The packets of a raw elementary stream, as FFmpeg's demuxer cuts them.
std::vector<Packet> DemuxRaw(const std::string& path) {
  std::vector<Packet> packets;
  AVFormatContext* format = nullptr;
  // A failed open gives an empty list. libavformat frees the context itself in that case, so there
  // is nothing to close on this path.
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return packets;
  // Packets read here for probing are kept by libavformat and handed out again by av_read_frame,
  // so the list still starts at the first packet.
  avformat_find_stream_info(format, nullptr);
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    // The bytes are copied because the unref below gives up the packet's buffer, while the list
    // outlives the demuxer.
    packets.push_back(
        {std::vector<uint8_t>(packet->data, packet->data + packet->size), (packet->flags & AV_PKT_FLAG_KEY) != 0});
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return packets;
}

std::vector<std::string> FrameMd5s(const std::string& path) {
  std::vector<std::string> sums;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The sum is the last comma-separated field of a framemd5 line: "0, 0, 0, 1, 123840, <sum>"
    // leaves " <sum>", and the loop below strips the blank. A line without a comma is kept whole,
    // since npos + 1 wraps to 0.
    sums.push_back(line.substr(line.rfind(',') + 1));
    while (!sums.back().empty() && sums.back().front() == ' ') sums.back().erase(0, 1);
  }
  return sums;
}

std::string Md5(const std::vector<uint8_t>& bytes) {
  uint8_t sum[16];
  av_md5_sum(sum, bytes.data(), static_cast<int>(bytes.size()));
  char text[33];
  // Each step writes two digits and a terminator that the next step overwrites. The last one
  // starts at offset 30 and ends at 32, which is why text holds 33 characters.
  for (int i = 0; i < 16; ++i) snprintf(text + 2 * i, 3, "%02x", sum[i]);
  return text;
}

// Records each size announcement in order, so a test can check how many came as well as their
// values.
class Owner : public CVDECOwner {
 public:
  void OnInitDraw(int width, int height) override { sizes.emplace_back(width, height); }
  std::vector<std::pair<int, int>> sizes;
};

// Returns the path of the new stream, or an empty string when ffmpeg fails. The codec text is
// pasted into the command line, so it can carry several encoder options.
std::string MakeStream(const lunoq::test::TempDir& dir, const std::string& name, const std::string& codec,
                       const std::string& format, const std::string& size = "320x240", int frames = 30) {
  const std::string out = dir / name;
  const std::string command = "ffmpeg -y -f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v " +
                              std::to_string(frames) + " -pix_fmt yuv420p " + codec + " -f " + format + " " + out;
  return RunTool(command) == 0 ? out : std::string();
}

struct CodecCase {
  const char* name;
  int kind;
  const char* encoder;
  const char* format;
};

// B-frames are switched off for H.264 and HEVC so that pictures come out in packet order; the test
// below allows one picture at most to be held back. A key interval of 12 puts several key frames
// into the default 30 pictures.
const CodecCase kCodecs[] = {
    {"h264", kVideoKindH264, "-c:v libx264 -bf 0 -g 12", "h264"},
    {"hevc", kVideoKindH265, "-c:v libx265 -x265-params bframes=0:keyint=12:log-level=none", "hevc"},
    {"mpeg4", kVideoKindMpeg4, "-c:v mpeg4 -g 12 -q:v 4", "m4v"},
};

// The MD5 of a picture handed on with its strides, packed row by row.
void CollectDrawn(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride, int width,
                  int height, uint32_t, uint32_t, int, intptr_t user) {
  // Dropping the padding at the end of each row gives the layout framemd5 hashes. At 344x240 that
  // is 82560 luma bytes and two chroma planes of 172 * 120 = 20640, together 123840.
  std::vector<uint8_t> packed;
  for (int row = 0; row < height; ++row) packed.insert(packed.end(), y + row * yStride, y + row * yStride + width);
  for (const uint8_t* plane : {u, v})
    for (int row = 0; row < height / 2; ++row)
      packed.insert(packed.end(), plane + row * uvStride, plane + row * uvStride + width / 2);
  // user is the address of the test's string vector, as passed to SetPictureCallback, so that
  // vector has to live as long as pictures can be drawn.
  reinterpret_cast<std::vector<std::string>*>(user)->push_back(Md5(packed));
}

// Every decoded picture, as three packed planes, as the conversion source
// copies it out and as drawn through the display (both from the decoder's
// own frame, with its strides), has the MD5 that
// ffmpeg's framemd5 gives the same stream. The width is no multiple of the
// codec's row alignment, so the strides are wider than the picture.
TEST(VideoDecoders, PicturesMatchFfmpegFrameMd5) {
  // SDL's dummy driver lets the display be created on a machine without a screen. It has to be set
  // before the CDraw below exists.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  for (const CodecCase& c : kCodecs) {
    lunoq::test::TempDir dir;
    const std::string stream = MakeStream(dir, std::string("in.") + c.format, c.encoder, c.format, "344x240");
    ASSERT_FALSE(stream.empty()) << c.name;
    ASSERT_EQ(RunTool("ffmpeg -y -i " + stream + " -f framemd5 -pix_fmt yuv420p " + dir / "ref.md5"), 0);
    const auto reference = FrameMd5s(dir / "ref.md5");
    const auto packets = DemuxRaw(stream);
    ASSERT_FALSE(packets.empty()) << c.name;

    std::unique_ptr<CVDEC> decoder(CreateVideoDecoder(c.kind));
    EXPECT_EQ(decoder->GetKind(), c.kind);
    ASSERT_EQ(decoder->Open(0), 1) << c.name;
    Owner owner;
    decoder->SetOwner(&owner);
    CDraw draw;
    ASSERT_NE(draw.Handle(), nullptr);
    decoder->SetDisplay(&draw);
    std::vector<std::string> drawn;
    decoder->SetPictureCallback(reinterpret_cast<intptr_t>(&drawn), &CollectDrawn);
    std::vector<std::string> ours, copied;
    // One buffer for three packed planes: Y at 0, U at 344 * 240 = 82560 and V at 82560 * 5 / 4 =
    // 103200. It is hashed whole, so the copy must leave no padding between rows.
    std::vector<uint8_t> planes(344 * 240 * 3 / 2);
    int64_t pts = 0;
    for (const Packet& packet : packets) {
      pts += 40000;
      const int kind = packet.key ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO;
      // A packet that yields no picture is skipped, not failed. If the decoder is merely late, the
      // Drain below has to bring the missing picture, or the comparison with the reference fails.
      if (!decoder->DecodeFrame(kind, packet.data.data(), static_cast<int>(packet.data.size()),
                                static_cast<uint32_t>(pts), 0, nullptr))
        continue;
      int yStride = 0, uvStride = 0;
      ASSERT_EQ(decoder->CopyScaledPlanes(planes.data(), &yStride, planes.data() + 344 * 240,
                                          planes.data() + 344 * 240 * 5 / 4, &uvStride, 0),
                1);
      copied.push_back(Md5(planes));
      ours.push_back(Md5(decoder->PictureBytes()));
    }
    // Drain is reached through CVDECH264 for all three kinds, so the test also requires the HEVC
    // and MPEG-4 decoders to be derived from that class.
    auto* ffmpegDecoder = dynamic_cast<CVDECH264*>(decoder.get());
    ASSERT_NE(ffmpegDecoder, nullptr);
    const size_t before = ours.size();
    // A decoder may keep its last picture until it is told that the stream has ended. One late
    // picture is accepted; more would mean that playback lags behind its input.
    if (ffmpegDecoder->Drain() > 0) ours.push_back(Md5(decoder->PictureBytes()));
    EXPECT_LE(ours.size(), before + 1) << c.name << ": pictures held back";
    EXPECT_EQ(ours, reference) << c.name;
    // The callback list is compared with the full reference, so a picture that comes out of Drain
    // has to reach the callback too.
    EXPECT_EQ(drawn, reference) << c.name;
    // CopyScaledPlanes runs inside the loop, so a drained picture is missing from this list. With
    // 29 copies and 30 reference sums the first 29 are compared; the resize keeps the range below
    // from running past the reference.
    copied.resize(std::min(copied.size(), reference.size()));
    EXPECT_EQ(copied, std::vector<std::string>(reference.begin(), reference.begin() + copied.size())) << c.name;
    EXPECT_EQ(decoder->GetWidth(), 344);
    EXPECT_EQ(decoder->GetHeight(), 240);
    ASSERT_EQ(owner.sizes.size(), 1u);
    // The decoder holds pointers to owner, draw and drawn, which are declared after it and would
    // otherwise be destroyed first.
    decoder.reset();  // before its display
  }
}

// A picture of the caller's planes (a raw picture of the channel) replaces a
// decoded one and a decoded one replaces it again: the stored picture, its
// snapshot planes and the redraw are always the newest.
TEST(VideoDecoders, CallersPictureAndDecodedPictureReplaceEachOther) {
  lunoq::test::TempDir dir;
  const std::string stream = MakeStream(dir, "in.h264", "-c:v libx264 -bf 0", "h264", "344x240", 1);
  ASSERT_FALSE(stream.empty());
  ASSERT_EQ(RunTool("ffmpeg -y -i " + stream + " -f framemd5 -pix_fmt yuv420p " + dir / "ref.md5"), 0);
  const auto reference = FrameMd5s(dir / "ref.md5");
  const auto packets = DemuxRaw(stream);
  ASSERT_EQ(reference.size(), 1u);
  ASSERT_FALSE(packets.empty());
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  CDraw draw;
  CVDECH264 decoder;
  ASSERT_EQ(decoder.Open(0), 1);
  decoder.SetDisplay(&draw);
  std::vector<std::string> drawn;
  decoder.SetPictureCallback(reinterpret_cast<intptr_t>(&drawn), &CollectDrawn);
  const Packet& key = packets.front();
  // One value in all three planes makes the caller's picture easy to tell from the decoded test
  // pattern.
  const std::vector<uint8_t> raw(344 * 240 * 3 / 2, 77);
  // Kind 0 and pts 1 are what PictureBytes must report further down. Repeating the same packet is
  // fine here: unlike CVDECHis, this class does not skip a frame with the kind and pts of the one
  // before.
  const auto decode = [&] {
    return decoder.DecodeFrame(0, key.data.data(), static_cast<int>(key.data.size()), 1, 0, nullptr);
  };
  // Hands planes straight to OnPicture without passing through the codec. The strides equal the
  // plane widths, 344 and 172, so PictureBytes must return exactly the bytes of raw.
  const auto store = [&] {
    return decoder.OnPicture(344, 240, raw.data(), 344, raw.data() + 344 * 240, raw.data() + 344 * 240 * 5 / 4, 172, 4,
                             2, 0);
  };
  ASSERT_EQ(decode(), 1);
  EXPECT_EQ(Md5(decoder.PictureBytes()), reference[0]);
  ASSERT_EQ(store(), 1);
  EXPECT_EQ(decoder.PictureBytes(), raw);
  decoder.Redraw();
  ASSERT_EQ(decode(), 1);
  EXPECT_EQ(Md5(decoder.PictureBytes()), reference[0]);
  int64_t pts = 0;
  int kind = -1;
  decoder.PictureBytes(&pts, &kind);
  EXPECT_EQ(pts, 1);
  EXPECT_EQ(kind, 0);
  decoder.Redraw();  // a redraw draws without the picture callback
  ASSERT_EQ(store(), 1);
  std::vector<uint8_t> y(344 * 240), u(172 * 120), v(172 * 120);
  int yStride = 0, uvStride = 0;
  ASSERT_EQ(decoder.CopyScaledPlanes(y.data(), &yStride, u.data(), v.data(), &uvStride, 0), 1);
  EXPECT_EQ(y, std::vector<uint8_t>(raw.begin(), raw.begin() + 344 * 240));
  // Two decodes and two stores give four entries in call order; the two redraws add none.
  EXPECT_EQ(drawn, (std::vector<std::string>{reference[0], Md5(raw), reference[0], Md5(raw)}));
}

TEST(VideoDecoders, WaitsForAKeyFrameAndAfterElevenFailures) {
  lunoq::test::TempDir dir;
  // With a key interval of 50 and six pictures, the interval calls for no second key frame, so
  // packets[1] can serve as a valid frame that depends on packets[0].
  const auto packets = DemuxRaw(MakeStream(dir, "in.h264", "-c:v libx264 -bf 0 -g 50", "h264", "160x120", 6));
  ASSERT_GE(packets.size(), 3u);
  CVDECH264 decoder;
  ASSERT_EQ(decoder.Open(0), 1);
  // A stream that starts with a non-key frame decodes nothing until kind 0.
  EXPECT_EQ(decoder.DecodeFrame(1, packets[1].data.data(), static_cast<int>(packets[1].data.size()), 1, 0, nullptr), 0);
  EXPECT_TRUE(decoder.PictureBytes().empty());
  ASSERT_EQ(decoder.DecodeFrame(0, packets[0].data.data(), static_cast<int>(packets[0].data.size()), 2, 0, nullptr), 1);
  // The repeated byte contains no start code, so nothing in the buffer can be parsed as H.264.
  const std::vector<uint8_t> garbage(64, 0x5A);
  for (int i = 0; i < 10; ++i) decoder.DecodeFrame(1, garbage.data(), static_cast<int>(garbage.size()), 3, 0, nullptr);
  EXPECT_FALSE(decoder.ResetPending());  // 10 failures do not
  decoder.DecodeFrame(1, garbage.data(), static_cast<int>(garbage.size()), 3, 0, nullptr);
  EXPECT_TRUE(decoder.ResetPending());  // the 11th does
  // This packet is intact and follows the picture decoded earlier, yet it is refused because a
  // reset is pending. The key frame on the next call is accepted and clears that state.
  EXPECT_EQ(decoder.DecodeFrame(1, packets[1].data.data(), static_cast<int>(packets[1].data.size()), 4, 0, nullptr), 0);
  EXPECT_EQ(decoder.DecodeFrame(0, packets[0].data.data(), static_cast<int>(packets[0].data.size()), 5, 0, nullptr), 1);
  EXPECT_FALSE(decoder.ResetPending());
}

TEST(VideoDecoders, SizeChangeIsAnnouncedOnce) {
  lunoq::test::TempDir dir;
  const auto big = DemuxRaw(MakeStream(dir, "a.h264", "-c:v libx264 -bf 0", "h264", "320x240", 2));
  const auto small = DemuxRaw(MakeStream(dir, "b.h264", "-c:v libx264 -bf 0", "h264", "160x240", 2));
  ASSERT_FALSE(big.empty());
  ASSERT_FALSE(small.empty());
  CVDECH264 decoder;
  Owner owner;
  decoder.SetOwner(&owner);
  ASSERT_EQ(decoder.Open(0), 1);
  // The third stream repeats the second one's size and must add no entry. The height stays at 240
  // throughout, so a change of width alone has to be enough for an announcement.
  for (const auto* stream : {&big, &small, &small}) {
    const Packet& key = stream->front();
    ASSERT_EQ(decoder.DecodeFrame(0, key.data.data(), static_cast<int>(key.data.size()), 1, 0, nullptr), 1);
  }
  const std::vector<std::pair<int, int>> expected = {{320, 240}, {160, 240}};
  EXPECT_EQ(owner.sizes, expected);
}

TEST(VideoDecoders, PictureWiderThanItsStrideUsesTheStride) {
  CVDECH264 decoder;
  std::vector<uint8_t> y(96 * 16, 10), u(48 * 8, 20), v(48 * 8, 30);
  // OnPicture works without Open, as no codec is involved. A width of 100 over a stride of 96 is
  // cut to 96, because a row holds no more bytes than its stride.
  EXPECT_EQ(decoder.OnPicture(100, 16, y.data(), 96, u.data(), v.data(), 48, 0, 0, 0), 1);
  EXPECT_EQ(decoder.GetWidth(), 96);
  EXPECT_EQ(decoder.OnPicture(0, 16, y.data(), 96, u.data(), v.data(), 48, 0, 0, 0), 0);
  EXPECT_EQ(decoder.OnPicture(96, 16, y.data(), 96, nullptr, v.data(), 48, 0, 0, 0), 0);
  // Every second column when the target is half as wide.
  std::vector<uint8_t> oy(96 * 16), ou(48 * 8), ov(48 * 8);
  int yStride = 0, uvStride = 0;
  // The two refused calls above leave the first picture in place, so there is still one to copy. A
  // target of 48 from 96 columns gives a luma stride of 48 and a chroma stride of 24.
  ASSERT_EQ(decoder.CopyScaledPlanes(oy.data(), &yStride, ou.data(), ov.data(), &uvStride, 48), 1);
  EXPECT_EQ(yStride, 48);
  EXPECT_EQ(uvStride, 24);
}

// The fallback decoder works on its own copy: the caller's frame keeps its
// bytes, and the same kind and pts twice decode once.
TEST(VideoDecoders, FallbackDecoderLeavesTheCallersFrameAlone) {
  lunoq::test::TempDir dir;
  const auto packets = DemuxRaw(MakeStream(dir, "in.h264", "-c:v libx264 -bf 0", "h264", "160x120", 2));
  ASSERT_FALSE(packets.empty());
  std::vector<uint8_t> frame = packets[0].data;
  // A recorder frame whose four-byte head is a length instead of a start code.
  ASSERT_EQ(frame[3], 1);
  frame[0] = 0x12;
  frame[1] = 0x34;
  frame[2] = 0x56;
  frame[3] = 0x78;
  const std::vector<uint8_t> before = frame;
  CVDECHis decoder;
  EXPECT_EQ(decoder.OpenWithKey(0, "key", "user"), 0);  // no decoder yet
  ASSERT_EQ(decoder.Open(0), 1);
  // Decoding succeeds although the head is no start code, so the decoder has to put one into its
  // own copy before parsing.
  EXPECT_EQ(decoder.DecodeFrame(0, frame.data(), static_cast<int>(frame.size()), 7, 0, nullptr), 1);
  EXPECT_EQ(frame, before);
  EXPECT_EQ(decoder.DecodeFrame(0, frame.data(), static_cast<int>(frame.size()), 7, 0, nullptr), 0);
}

// The channel player's output decodes a stream with the decoder of its
// kind: MPEG-4 part 2 with the MPEG-4 decoder whatever the codec text says,
// an H.264 stream that begins with a delimiter (detected as "other") with
// the H.264 decoder, a stream of another codec than its text with its own.
TEST(VideoDecoders, ChannelOutputDecodesWithTheStreamsDecoder) {
  struct Case {
    const char* text;
    const char* encoder;
    const char* format;
    int kind;
  };
  // Text, encoder and container format of each stream, then the kind that must win. The aud=insert
  // filter puts an access unit delimiter in front, and DetectVideoCodec answers 2 for that, the
  // same as for MPEG-4.
  const Case cases[] = {
      {"mpeg4", "-c:v mpeg4 -g 12 -q:v 4", "m4v", kVideoKindMpeg4},
      {"h264", "-c:v mpeg4 -g 12 -q:v 4", "m4v", kVideoKindMpeg4},
      {"h264", "-c:v libx264 -bf 0 -g 12 -bsf:v h264_metadata=aud=insert", "h264", kVideoKindH264},
      {"h265", "-c:v libx264 -bf 0 -g 12", "h264", kVideoKindH264},
      {"h264", "-c:v libx265 -x265-params bframes=0:keyint=12:log-level=none", "hevc", kVideoKindH265},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.encoder);
    lunoq::test::TempDir dir;
    const auto packets = DemuxRaw(MakeStream(dir, std::string("in.") + c.format, c.encoder, c.format, "176x144", 12));
    ASSERT_EQ(packets.size(), 12u);
    const int textKind = std::string(c.text) == "h265" ? kVideoKindH265 : VideoKindFromCodecText(c.text);
    // The text kind is just the starting point; DecoderKind is read after the frames have been
    // shown and must then match the stream itself.
    CDecoderOutput output(nullptr, 0, 176, 144, textKind);
    int shown = 0;
    int64_t pts = 0;
    for (const Packet& packet : packets) {
      pts += 40000;
      const int kind = packet.key ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO;
      if (output.ShowFrame(kind, packet.data.data(), static_cast<int>(packet.data.size()), pts)) ++shown;
    }
    EXPECT_EQ(output.DecoderKind(), c.kind);
    // One picture of the twelve may still be inside the decoder, as this test does not drain it.
    EXPECT_GE(shown, 11);
    int width = 0, height = 0;
    ASSERT_TRUE(output.GetPictureSize(&width, &height));
    EXPECT_EQ(width, 176);
    EXPECT_EQ(height, 144);
  }
}

TEST(VideoDecoders, CodecDetectionAndChoice) {
  struct Case {
    std::vector<uint8_t> bytes;
    int detected;
  };
  // The byte after a three- or four-byte start code decides. 0x67 has 7 in its low five bits, an
  // H.264 parameter set; 0x40 >> 1 is 32 and 0x26 >> 1 is 19, both HEVC types. A start code with
  // nothing behind it gives -1, as does no start code.
  const Case cases[] = {
      {{0, 0, 0, 1, 0x67}, 0}, {{0, 0, 1, 0x40}, 1},    {{0, 0, 1, 0xB6}, 2}, {{0, 0, 2}, -1},
      {{0, 0, 0, 1, 0x09}, 2}, {{0, 0, 0, 1, 0x26}, 1}, {{0, 0, 0, 1}, -1},   {{}, -1},
  };
  // The empty case passes a null pointer with length 0, which must give -1 without a read.
  for (const Case& c : cases)
    EXPECT_EQ(DetectVideoCodec(c.bytes.empty() ? nullptr : c.bytes.data(), static_cast<int>(c.bytes.size())),
              c.detected);
  // MPEG-4 part 2 is decoded by the MPEG-4 decoder, never the H.264 one.
  const uint8_t vop[] = {0, 0, 1, 0xB6, 0x10};
  const uint8_t aud[] = {0, 0, 0, 1, 0x09, 0xF0};
  // Both buffers are detected as 2, so that code alone cannot settle the choice. The 0xB6 start
  // code overrides the text "h264", whereas a delimiter leaves the decision to the text, in either
  // letter case.
  EXPECT_EQ(ChooseVideoKind(VideoKindFromCodecText("h264"), vop, sizeof(vop)), kVideoKindMpeg4);
  EXPECT_EQ(ChooseVideoKind(VideoKindFromCodecText("H264"), aud, sizeof(aud)), kVideoKindH264);
  EXPECT_EQ(ChooseVideoKind(VideoKindFromCodecText("mpeg4"), aud, sizeof(aud)), kVideoKindMpeg4);
  std::unique_ptr<CVDEC> mpeg4(CreateVideoDecoder(kVideoKindMpeg4));
  EXPECT_NE(dynamic_cast<CVDECMPEG4*>(mpeg4.get()), nullptr);
  // An unknown kind falls back to the H.264 decoder instead of returning null.
  std::unique_ptr<CVDEC> other(CreateVideoDecoder(7));
  EXPECT_EQ(other->GetKind(), kVideoKindH264);
  std::unique_ptr<CVDEC> fallback(CreateConversionVideoDecoder("avc"));
  EXPECT_NE(dynamic_cast<CVDECHis*>(fallback.get()), nullptr);
  std::unique_ptr<CVDEC> hev1(CreateConversionVideoDecoder("hev1"));
  EXPECT_EQ(hev1->GetKind(), kVideoKindH265);
  // A frame rate of 0 is unknown, never a division by zero.
  EXPECT_EQ(FrameIntervalMs(0), 0);
  EXPECT_EQ(FrameIntervalMs(-5), 0);
  EXPECT_EQ(FrameIntervalMs(25), 40);
}

TEST(VideoDecoders, DetectionBoxesQueueOnlyWithBoxes) {
  CVDECH264 decoder;
  ST_BFrameAiBoxes boxes{};
  decoder.SetAlgInfo(&boxes);
  decoder.SetAlgInfo(nullptr);
  EXPECT_EQ(decoder.PendingAlgInfo(), 0);
  // Neither a null pointer nor a zero count was queued above. Two boxes handed over in one call
  // count as one pending entry.
  boxes.count = 2;
  decoder.SetAlgInfo(&boxes);
  EXPECT_EQ(decoder.PendingAlgInfo(), 1);
}

}  // namespace
