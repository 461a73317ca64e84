// Snapshot inputs as a damaged recording or a foreign file may give them.
// Byte 0 picks the path: 0 a picture file through the overlay passes
// (converted, filtered to BMP and to JPEG; the filters stay cheap, the
// drawing filters load fonts); 1 a compressed key frame through
// the decoders' capture slots; 2 an uncompressed picture of the size in
// bytes 1 and 2 (at most 64 x 64) through the BMP and JPEG snapshots.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "playcore/capture/FilterVideoScale.h"
#include "playcore/codecs/VideoDecoders.h"
#include "support/FuzzScratch.h"

namespace {

const std::string& Scratch() {
  static const std::string folder = lunoq::test::MakeFuzzScratchFolder("playcore-picture");
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  av_log_set_level(AV_LOG_QUIET);
  const std::string in = Scratch() + "/in.pic";
  const std::string bmp = Scratch() + "/out.bmp";
  const std::string jpg = Scratch() + "/out.jpg";
  const uint8_t mode = data[0] % 3;
  const uint8_t* body = data + 3;
  const size_t bodySize = size - 3;
  if (mode == 0) {
    if (!lunoq::test::WriteFuzzInput(in, body, bodySize)) return 0;
    FilterVideoScale pass;
    pass.ConvertPictureToBmp(in.c_str(), bmp.c_str());
    pass.doPictureFliter(in.c_str(), bmp.c_str(), "hflip");
    pass.doPictureFliterJpeg(in.c_str(), jpg.c_str(), "null");
  } else if (mode == 1) {
    const int length = static_cast<int>(bodySize);
    CVDECH264 h264;
    if (h264.Open(0)) {
      h264.DecodeCaptureBMP(AVFILE_FRAME_VIDEO_KEY, body, length, 0, 0, bmp.c_str());
      h264.DecodeCaptureJPEG(AVFILE_FRAME_VIDEO_KEY, body, length, 0, 0, jpg.c_str());
    }
    CVDECHis fallback;
    if (fallback.Open(0)) fallback.DecodeCaptureBMP(AVFILE_FRAME_VIDEO_KEY, body, length, 0, 0, bmp.c_str());
  } else {
    const int width = 1 + data[1] % 64;
    const int height = 1 + data[2] % 64;
    const size_t luma = static_cast<size_t>(width) * height;
    const int chromaStride = (width + 1) / 2;
    const size_t chroma = static_cast<size_t>(chromaStride) * ((height + 1) / 2);
    if (bodySize < luma + 2 * chroma) return 0;
    CVDECH264 decoder;
    decoder.SetMirrorMode(data[1] & 1);
    decoder.CapturePictureBMP(width, height, body, width, body + luma, body + luma + chroma, chromaStride, bmp.c_str());
    decoder.CapturePictureJPEG(width, height, body, width, body + luma, body + luma + chroma, chromaStride,
                               jpg.c_str());
  }
  return 0;
}
