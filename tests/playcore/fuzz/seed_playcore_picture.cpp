// Seeds for fuzz_playcore_picture: a BMP and a JPEG snapshot written by the
// decoders' own capture, an H.264 key frame from our encoder, and a small
// uncompressed picture.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "playcore/codecs/VideoDecoders.h"
#include "tools/DatWriter.h"

namespace {

// Writes seeds whose three leading bytes select the fuzz target's path and, for raw planes, the
// picture size. main draws a synthetic picture, has the decoder save it as BMP and JPEG, and wraps
// those files through ReadAll and Write. It then adds one encoded frame and the planes themselves.
// A seed whose capture or encoding fails is left out, and the others are still written.
void Write(const std::string& path, uint8_t mode, uint8_t b1, uint8_t b2, const std::vector<uint8_t>& body) {
  std::ofstream out(path, std::ios::binary);
  out.put(static_cast<char>(mode));
  out.put(static_cast<char>(b1));
  out.put(static_cast<char>(b2));
  out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string folder = argv[1];
  const int w = 24, h = 16;
  std::vector<uint8_t> planes(static_cast<size_t>(w) * h * 3 / 2);
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<uint8_t>(i * 13);
  CVDECH264 decoder;
  // The luma plane takes 24 * 16 = 384 bytes and each chroma plane 96, so u starts at 384 and v at
  // 480.
  const uint8_t* u = planes.data() + w * h;
  const uint8_t* v = u + w * h / 4;
  const std::string bmp = folder + "/snapshot.bmp.tmp";
  const std::string jpg = folder + "/snapshot.jpg.tmp";
  if (decoder.CapturePictureBMP(w, h, planes.data(), w, u, v, w / 2, bmp.c_str()))
    Write(folder + "/bmp", 0, 0, 0, ReadAll(bmp));
  if (decoder.CapturePictureJPEG(w, h, planes.data(), w, u, v, w / 2, jpg.c_str()))
    Write(folder + "/jpg", 0, 0, 0, ReadAll(jpg));
  std::remove(bmp.c_str());
  std::remove(jpg.c_str());
  std::vector<lunoq::datgen::EncodedFrame> frames;
  std::string error;
  if (lunoq::datgen::EncodeH264Frames(64, 48, 25, 10, 1, &frames, &error) && !frames.empty())
    Write(folder + "/h264", 1, 0, 0, frames[0].data);
  // The target adds 1 to the size bytes, so 23 and 15 come back as 24 x 16, which needs exactly
  // these 576 bytes.
  Write(folder + "/planes", 2, w - 1, h - 1, planes);
  return 0;
}
