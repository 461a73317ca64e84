// Snapshots of the video decoders: the stored picture as a BMP or a JPEG
// file, optionally with a logo and a text drawn over it.
// jpeglib.h needs FILE and size_t declared first.
#include <stddef.h>
#include <stdio.h>

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "avrender/avrender.h"
#include "helper/LogFile.h"
#include "playcore/output/BmpHeader.h"
#include "platform/Path.h"
#include "playcore/capture/FilterVideoScale.h"
#include "playcore/codecs/VideoDecoders.h"

namespace {

// The stored picture with chroma planes covering every pixel: for an odd
// width or height the last chroma column or row is repeated, so no pixel
// reads past its plane.
struct SnapshotPlanes {
  // The planes are packed without gaps: y has one byte per pixel, u and v have chromaWidth times
  // chromaHeight bytes each.
  std::vector<uint8_t> y, u, v;
  int chromaWidth = 0;
  int chromaHeight = 0;
};

// Expects packed input planes with w * h luma bytes and (w / 2) * (h / 2) bytes of each chroma. A
// 5x3 picture arrives with 2x1 chroma and leaves with 3x2: column 2 repeats column 1, and row 1
// repeats row 0.
void FillPlanes(SnapshotPlanes* out, const std::vector<uint8_t>& y, const std::vector<uint8_t>& u,
                const std::vector<uint8_t>& v, int w, int h, bool mirror) {
  const int storedCw = w / 2;
  const int storedCh = h / 2;
  out->chromaWidth = (w + 1) / 2;
  out->chromaHeight = (h + 1) / 2;
  out->y.assign(y.begin(), y.begin() + static_cast<ptrdiff_t>(w) * h);
  const size_t chroma = static_cast<size_t>(out->chromaWidth) * out->chromaHeight;
  // 128 is neutral chroma, so a picture only one pixel wide or high, which has no stored chroma at
  // all, comes out grey.
  out->u.assign(chroma, 128);
  out->v.assign(chroma, 128);
  if (storedCw > 0 && storedCh > 0) {
    for (int r = 0; r < out->chromaHeight; ++r) {
      const int sr = r < storedCh ? r : storedCh - 1;
      for (int c = 0; c < out->chromaWidth; ++c) {
        const int sc = c < storedCw ? c : storedCw - 1;
        out->u[static_cast<size_t>(r) * out->chromaWidth + c] = u[static_cast<size_t>(sr) * storedCw + sc];
        out->v[static_cast<size_t>(r) * out->chromaWidth + c] = v[static_cast<size_t>(sr) * storedCw + sc];
      }
    }
  }
  // Mirroring swaps left and right only; each plane is reversed row by row at its own width, and
  // the row order stays.
  if (!mirror) return;
  auto reverseRows = [](std::vector<uint8_t>& plane, int width, int height) {
    for (int r = 0; r < height; ++r) {
      uint8_t* row = plane.data() + static_cast<size_t>(r) * width;
      std::reverse(row, row + width);
    }
  };
  reverseRows(out->y, w, h);
  reverseRows(out->u, out->chromaWidth, out->chromaHeight);
  reverseRows(out->v, out->chromaWidth, out->chromaHeight);
}

// libjpeg reports errors by a long jump back here instead of ending the process.
struct JpegError {
  // Must stay the first member: OnJpegError turns the address of this manager back into the
  // address of the whole JpegError.
  jpeg_error_mgr manager;
  jmp_buf back;
};

// libjpeg requires that this handler does not return, so it logs the message and then jumps.
void OnJpegError(j_common_ptr info) {
  char text[JMSG_LENGTH_MAX] = {};
  (*info->err->format_message)(info, text);
  GetLogFile()->WriteLog(kLogError, "CVDEC::CaptureJPEG: libjpeg: %s", text);
  // Control goes on at the setjmp in CompressJpeg, which frees the compressor and reports the
  // failure.
  longjmp(reinterpret_cast<JpegError*>(info->err)->back, 1);
}

// Writes lines of Y, Cb, Cr triplets; false when libjpeg failed.
bool CompressJpeg(FILE* file, const SnapshotPlanes& planes, int w, int h) {
  // Zeroed at the start, so the destroy call on the error path is valid even when creating the
  // compressor is what failed.
  jpeg_compress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = &OnJpegError;
  // Built before setjmp: a long jump runs no destructors, so no object that needs one may be
  // created between setjmp and the libjpeg calls.
  std::vector<uint8_t> line(static_cast<size_t>(w) * 3);
  // Gives 0 on the direct pass and 1 after a jump from OnJpegError. Every libjpeg call that can
  // fail has to come after this line.
  if (setjmp(error.back)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(w);
  info.image_height = static_cast<JDIMENSION>(h);
  info.input_components = 3;
  info.in_color_space = JCS_YCbCr;
  // The defaults depend on in_color_space, so that field has to be set first. The planes already
  // are YCbCr, so no conversion to RGB is needed on the way.
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  for (int r = 0; r < h; ++r) {
    const uint8_t* py = planes.y.data() + static_cast<size_t>(r) * w;
    // Two rows and two columns share one chroma sample. With h = 5 the last row, r = 4, reads
    // chroma row 2, which exists because FillPlanes rounds the chroma size up.
    const uint8_t* pu = planes.u.data() + static_cast<size_t>(r / 2) * planes.chromaWidth;
    const uint8_t* pv = planes.v.data() + static_cast<size_t>(r / 2) * planes.chromaWidth;
    for (int x = 0; x < w; ++x) {
      line[static_cast<size_t>(x) * 3 + 0] = py[x];
      line[static_cast<size_t>(x) * 3 + 1] = pu[x / 2];
      line[static_cast<size_t>(x) * 3 + 2] = pv[x / 2];
    }
    JSAMPROW row = line.data();
    jpeg_write_scanlines(&info, &row, 1);
  }
  // Writes out what libjpeg still holds, so it can fail too and then also ends in the setjmp
  // branch. The file stays open for the caller to close.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

// The path with everything after the file name's last "." replaced by "jpg"; empty without a ".".
std::string JpegSibling(const std::string& path) {
  // A dot before the last separator belongs to a folder: "a.b/shot" gives an empty string,
  // "a/shot.bmp" gives "a/shot.jpg".
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return path.substr(0, dot + 1) + "jpg";
}

}  // namespace

// ---- CVDEC --------------------------------------------------------------------------------

int CVDEC::WriteBmpSnapshot(const char* path, bool filtered) {
  // The overlay methods call in here with this lock already held, so it has to be a lock that the
  // same thread can take again.
  CAutoLock guard(&m_pictureLock);
  PackPicture();
  const int w = m_width;
  const int h = m_height;
  // Tested before the file is opened, so a call without a stored picture leaves the disk
  // untouched.
  if (!path || m_y.empty() || w <= 0 || h <= 0) return 0;
  FILE* file = fopen(path, "wb");
  if (!file) {
    if (filtered) GetLogFile()->WriteLog(kLogError, "CVDEC::CaptureBMP, file open failed, %s\n", path);
    else GetLogFile()->WriteLog(kLogError, "CVDEC::CaptureBMP: file open failed!!!! szBmpFile=%s\n", path);
    return 0;
  }
  // BMP rows are filled up to a multiple of four bytes: a width of 5 has 15 pixel bytes and takes
  // 16 in the file.
  const int rowBytes = BmpRowBytes(w);
  const uint32_t imageSize = static_cast<uint32_t>(rowBytes) * static_cast<uint32_t>(h);
  SnapshotPlanes planes;
  std::vector<uint8_t> rgb;
  // The file is a plain handle that nothing closes by itself, so running out of memory is caught
  // here and not left to the caller.
  try {
    FillPlanes(&planes, m_y, m_u, m_v, w, h, m_mirrorMode == 1);
    rgb.assign(static_cast<size_t>(w) * h * 3, 0);
  } catch (const std::bad_alloc&) {
    if (filtered) GetLogFile()->WriteLog(kLogError, "CVDEC::CaptureBMP, new buffer failed\n");
    else
      GetLogFile()->WriteLog(kLogError, "CVDEC::CaptureBMP: new buffer failed!!!, size=%d",
                             static_cast<int>(imageSize));
    fclose(file);
    return 0;
  }
  // A negative height gives the rows bottom-up, as a BMP stores them.
  AVSHOW_yv12_to_rgb24_c(rgb.data(), w, planes.y.data(), planes.u.data(), planes.v.data(), w, planes.chromaWidth, w,
                         -h);
  uint8_t header[kBmpHeaderBytes];
  FillBmpHeader(header, w, h, imageSize);
  bool ok = fwrite(header, 1, sizeof(header), file) == sizeof(header);
  const uint8_t padding[4] = {};
  const size_t pixelBytes = static_cast<size_t>(w) * 3;
  // The RGB buffer has no gaps between its rows, so the filling bytes, at most three, are written
  // separately after each row.
  for (int r = 0; ok && r < h; ++r) {
    ok = fwrite(rgb.data() + static_cast<size_t>(r) * pixelBytes, 1, pixelBytes, file) == pixelBytes;
    if (ok && rowBytes > static_cast<int>(pixelBytes))
      ok = fwrite(padding, 1, rowBytes - pixelBytes, file) == rowBytes - pixelBytes;
  }
  // fclose stands first so that it runs even after a failed write. It also flushes, so a disk that
  // fills up only now still counts as a failure.
  ok = fclose(file) == 0 && ok;
  if (!ok) {
    GetLogFile()->WriteLog(kLogError, "CVDEC::CaptureBMP: write failed, szBmpFile=%s", path);
    return 0;
  }
  if (filtered) GetLogFile()->WriteLog(kLogInfo, "CVDEC::CaptureBMP OK(%s)\n", path);
  else GetLogFile()->WriteLog(kLogInfo, "CVDEC::CaptureBMP: OK, szBmpFile=%s", path);
  return 1;
}

int CVDEC::WriteJpegSnapshot(const char* path, bool filtered) {
  CAutoLock guard(&m_pictureLock);
  PackPicture();
  const int w = m_width;
  const int h = m_height;
  if (!path || m_y.empty() || w <= 0 || h <= 0) return 0;
  FILE* file = fopen(path, "wb");
  if (!file) {
    if (filtered) GetLogFile()->WriteLog(kLogError, "CVDEC::CaptureJPEG, file open failed, %s\n", path);
    else GetLogFile()->WriteLog(kLogError, "CVDEC::CaptureJPEG: file open failed, szJpegFile=%s\n", path);
    return 0;
  }
  SnapshotPlanes planes;
  bool ok = true;
  try {
    // The JPEG takes the picture as decoded; m_mirrorMode affects only the BMP.
    FillPlanes(&planes, m_y, m_u, m_v, w, h, false);
  } catch (const std::bad_alloc&) {
    GetLogFile()->WriteLog(kLogError, "CVDEC::CaptureJPEG: new buffer failed, %dx%d", w, h);
    ok = false;
  }
  // A failed allocation sets ok and does not return, so that all paths share the one fclose below.
  if (ok) ok = CompressJpeg(file, planes, w, h);
  ok = fclose(file) == 0 && ok;
  return ok ? 1 : 0;
}

int CVDEC::CaptureBMP(const char* path) { return WriteBmpSnapshot(path, false); }

int CVDEC::CaptureJPEG(const char* path) { return WriteJpegSnapshot(path, false); }

int CVDEC::CaptureBMPAndFliter(const char* path, int logoOn, const char* logoPath, int logoX, int logoY, int textOn,
                               const char* text, int textX, int textY) {
  // Held through all steps, so the width and height given to the overlay belong to the picture
  // just written.
  CAutoLock guard(&m_pictureLock);
  if (!logoOn && !textOn) return CaptureBMP(path);
  if (!path) return 0;
  if (!logoOn) {
    // The result tells whether the plain snapshot was written; how the overlay went is not part of
    // it.
    if (!WriteBmpSnapshot(path, true)) return 0;
    RunPictureOverlay(path, false, m_width, m_height, 0, nullptr, 0, 0, textOn, text, textX, textY);
    return 1;
  }
  // A logo is drawn over the JPEG snapshot, which then becomes the BMP.
  const std::string jpeg = JpegSibling(path);
  // The intermediate JPEG needs its own name, so a target without an extension is refused when a
  // logo is wanted.
  if (jpeg.empty()) return 0;
  if (!CaptureJPEGAndFliter(jpeg.c_str(), logoOn, logoPath, logoX, logoY, textOn, text, textX, textY)) return 0;
  FilterVideoScale converter;
  const int written = converter.ConvertPictureToBmp(jpeg.c_str(), path);
  // The JPEG is only a step on the way and goes whether or not the conversion worked.
  remove(jpeg.c_str());
  return written;
}

int CVDEC::CaptureJPEGAndFliter(const char* path, int logoOn, const char* logoPath, int logoX, int logoY, int textOn,
                                const char* text, int textX, int textY) {
  CAutoLock guard(&m_pictureLock);
  if (!WriteJpegSnapshot(path, true)) return 0;
  if (logoOn || textOn)
    RunPictureOverlay(path, true, m_width, m_height, logoOn, logoPath, logoX, logoY, textOn, text, textX, textY);
  return 1;
}

int CVDEC::StoreCapturePicture(int width, int height, const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v,
                               int uvStride, int kind, int64_t pts) {
  // FFmpeg marks bottom-up planes by a negative line size; such pictures are refused here along
  // with empty ones.
  if (width <= 0 || height <= 0 || yStride <= 0 || uvStride <= 0 || !y || !u || !v) return 0;
  // A row holds no more than yStride bytes, so a wider claim is cut down, 1920 with a stride of
  // 1900 to 1900, to keep reads within the row.
  if (width > yStride) width = yStride;
  CAutoLock guard(&m_pictureLock);
  if (!AllocPicture(width, height)) return 0;
  // Made unsigned before the shift so that a negative time splits cleanly. 0x100000002 gives low 2
  // and high 1, and DecodeIntoPicture joins such halves again.
  const auto value = static_cast<uint64_t>(pts);
  StorePicture(kind, static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32), y, yStride, u, v, uvStride);
  return 1;
}

// ---- FFmpeg decoders ----------------------------------------------------------------------

int CVDECH264::DecodeIntoPicture(int kind, const uint8_t* data, int length, uint32_t ptsLow, uint32_t ptsHigh) {
  if (!m_context || !data || length <= 0) return 0;
  if (SendCopy(data, length) < 0) return 0;
  int pictures = 0;
  const int64_t pts = static_cast<int64_t>((static_cast<uint64_t>(ptsHigh) << 32) | ptsLow);
  // One packet can give several pictures or none. Each replaces the one stored before, so the last
  // remains, and all carry the time stamp of this call.
  while (avcodec_receive_frame(m_context, m_frame) == 0) {
    // Both listed formats have the same three-plane layout and differ only in value range, so they
    // are stored directly. Others go through To420, and a null result skips the picture.
    const AVFrame* f =
        m_frame->format == AV_PIX_FMT_YUV420P || m_frame->format == AV_PIX_FMT_YUVJ420P ? m_frame : To420(m_frame);
    if (f && StoreCapturePicture(f->width, f->height, f->data[0], f->linesize[0], f->data[1], f->data[2],
                                 f->linesize[1], kind, pts))
      ++pictures;
    // f may be m_frame itself, so its buffers are released only after the planes have been stored.
    av_frame_unref(m_frame);
  }
  // 0 is also the answer when the decoder accepted the data but has no picture ready yet.
  return pictures > 0 ? 1 : 0;
}

int CVDECH264::CapturePictureBMP(int width, int height, const uint8_t* y, int yStride, const uint8_t* u,
                                 const uint8_t* v, int uvStride, const char* path) {
  // One lock covers storing and writing, so no other picture can come in between. The given planes
  // replace the stored picture, which keeps its kind and time stamp.
  CAutoLock guard(&m_pictureLock);
  if (!StoreCapturePicture(width, height, y, yStride, u, v, uvStride, m_pictureKind, m_picturePts)) return 0;
  return CaptureBMP(path);
}

int CVDECH264::CapturePictureJPEG(int width, int height, const uint8_t* y, int yStride, const uint8_t* u,
                                  const uint8_t* v, int uvStride, const char* path) {
  CAutoLock guard(&m_pictureLock);
  if (!StoreCapturePicture(width, height, y, yStride, u, v, uvStride, m_pictureKind, m_picturePts)) return 0;
  return CaptureJPEG(path);
}

int CVDECH264::DecodeCaptureBMP(int kind, const uint8_t* data, int length, uint32_t ptsLow, uint32_t ptsHigh,
                                const char* path) {
  CAutoLock guard(&m_pictureLock);
  // The callers pass key frames only.
  m_resetPending = 0;
  // The mark is set again when no picture came out, so after this step it is clear only if one was
  // decoded.
  if (!DecodeIntoPicture(kind, data, length, ptsLow, ptsHigh)) {
    m_resetPending = 1;
    return 0;
  }
  // The extension is compared in lower case, and a null path acts as an empty one. With any other
  // extension, ".jpeg" included, the picture is still decoded and stored, but nothing is written
  // and the result is 0.
  const std::string extension = lunoq::LowerExtension(path ? path : "");
  if (extension == ".bmp") return CaptureBMP(path);
  if (extension == ".jpg") return CaptureJPEG(path);
  return 0;
}

int CVDECH264::DecodeCaptureJPEG(int kind, const uint8_t* data, int length, uint32_t ptsLow, uint32_t ptsHigh,
                                 const char* path) {
  // The path's extension picks the format, not the method: a path ending in ".bmp" gives a BMP
  // here as well.
  return DecodeCaptureBMP(kind, data, length, ptsLow, ptsHigh, path);
}

// ---- Fallback H.264 decoder ---------------------------------------------------------------

int CVDECHis::DecodeCaptureBMP(int kind, const uint8_t* data, int length, uint32_t ptsLow, uint32_t ptsHigh,
                               const char* path) {
  CAutoLock guard(&m_pictureLock);
  // Four bytes are the least that can hold the start code written below.
  if (!m_context || !data || length < 4) return 0;
  if (!TakeFrame(kind, ptsLow, ptsHigh)) return 0;
  // The frame's first four bytes become a start code in a private copy.
  std::vector<uint8_t> copy(data, data + length);
  // 00 00 00 01 is the H.264 byte stream start code. The caller's buffer stays as it was.
  copy[0] = 0;
  copy[1] = 0;
  copy[2] = 0;
  copy[3] = 1;
  if (!DecodeIntoPicture(kind, copy.data(), length, ptsLow, ptsHigh)) return 0;
  // The size is known only after decoding, so an oversized picture is already stored at this point
  // but does not reach a file.
  if (m_width > kMaxWidth || m_height > kMaxHeight) return 0;
  // Writes a BMP whatever the extension says, unlike the CVDECH264 method.
  return CaptureBMP(path);
}
