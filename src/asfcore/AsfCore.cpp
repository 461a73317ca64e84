// The ASF objects asfcore reads and writes, its readers (the file's frames
// indexed once at open, read back piece by piece) and its writers (data
// packets written as frames come, the header written last).
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "asfcore/asfcore.h"

namespace {

// ---- GUIDs of the objects used ----------------------------------------------------------------

struct Guid {
  // The sixteen bytes in file order, so they can be compared and written without conversion.
  uint8_t b[16];
};

// The first three parts are stored low byte first and the last eight bytes as given: 0x75B22630
// becomes 30 26 B2 75.
constexpr Guid MakeGuid(uint32_t d1, uint16_t d2, uint16_t d3, uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e,
                        uint8_t f, uint8_t g, uint8_t h) {
  return Guid{{static_cast<uint8_t>(d1), static_cast<uint8_t>(d1 >> 8), static_cast<uint8_t>(d1 >> 16),
               static_cast<uint8_t>(d1 >> 24), static_cast<uint8_t>(d2), static_cast<uint8_t>(d2 >> 8),
               static_cast<uint8_t>(d3), static_cast<uint8_t>(d3 >> 8), a, b, c, d, e, f, g, h}};
}

constexpr Guid kHeader = MakeGuid(0x75B22630, 0x668E, 0x11CF, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C);
constexpr Guid kData = MakeGuid(0x75B22636, 0x668E, 0x11CF, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C);
constexpr Guid kFileProperties = MakeGuid(0x8CABDCA1, 0xA947, 0x11CF, 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65);
constexpr Guid kStreamProperties = MakeGuid(0xB7DC0791, 0xA9B7, 0x11CF, 0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65);
constexpr Guid kHeaderExtension = MakeGuid(0x5FBF03B5, 0xA92E, 0x11CF, 0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65);
constexpr Guid kReserved1 = MakeGuid(0xABD3D211, 0xA9BA, 0x11CF, 0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65);
constexpr Guid kVideoMedia = MakeGuid(0xBC19EFC0, 0x5B4D, 0x11CF, 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B);
constexpr Guid kAudioMedia = MakeGuid(0xF8699E40, 0x5B4D, 0x11CF, 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B);
constexpr Guid kCommandMedia = MakeGuid(0x59DACFC0, 0x59E6, 0x11D0, 0xA3, 0xAC, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6);
constexpr Guid kNoErrorCorrection =
    MakeGuid(0x20FB5700, 0x5B55, 0x11CF, 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B);
// The recorder's private header block, an object of its own in the header.
constexpr Guid kPrivateHeader = MakeGuid(0x4C554E4F, 0x5150, 0x4856, 0x80, 0x01, 0x4C, 0x55, 0x4E, 0x4F, 0x51, 0x31);

bool SameGuid(const uint8_t* p, const Guid& g) { return std::memcmp(p, g.b, 16) == 0; }

// Fixed for files written here; the reader takes the packet size from the file's own header.
constexpr uint32_t kPacketSize = 2048;
constexpr int64_t kHundredNs = 10000;           // 100-ns units in a millisecond
constexpr int kVideoCodecTagH264 = 0x34363248;  // "H264"
constexpr int kG726FormatTag = 69;

// ---- Little-endian reading within bounds -----------------------------------------------------------

struct Cursor {
  // Borrows the bytes, so the buffer must outlive the cursor. Once a read or skip fails, ok stays
  // false and later ones fail too, so a run of reads needs only one check at the end.
  const uint8_t* p;
  size_t size;
  size_t at = 0;
  bool ok = true;

  // Compares with the bytes left instead of adding n to at, which could overflow for a huge length
  // from the file.
  bool Has(size_t n) const { return ok && at <= size && n <= size - at; }
  uint64_t Read(size_t n) {
    if (!Has(n)) {
      ok = false;
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[at + i]) << (8 * i);
    at += n;
    return v;
  }
  // A field of the 2-bit length types of a data packet: 0 absent, 1 byte, 2 word, 3 dword.
  uint64_t ReadType(unsigned type, uint64_t absent = 0) {
    // The absent value replaces a field of type 0; IndexPacket uses this to give a packet without
    // a length the file's packet size.
    static constexpr size_t kBytes[4] = {0, 1, 2, 4};
    return type == 0 ? absent : Read(kBytes[type & 3]);
  }
  void Skip(size_t n) {
    if (!Has(n)) {
      ok = false;
      return;
    }
    at += n;
  }
};

struct Bytes {
  std::vector<uint8_t> v;
  // Low byte first. Bytes beyond the eighth are zero, so Put(0, 16) writes a block of zeros
  // without shifting past the width of the value.
  void Put(uint64_t value, size_t n) {
    for (size_t i = 0; i < n; ++i) v.push_back(i < 8 ? static_cast<uint8_t>(value >> (8 * i)) : 0);
  }
  void Put(const Guid& g) { v.insert(v.end(), g.b, g.b + 16); }
  void PutBytes(const void* data, size_t n) {
    const auto* b = static_cast<const uint8_t*>(data);
    v.insert(v.end(), b, b + n);
  }
};

// Either fills all n bytes or fails; short reads are continued, and end of file counts as failure.
// pread leaves the file position alone, so reads may come in any order.
bool ReadAt(int fd, int64_t offset, void* out, size_t n) {
  auto* b = static_cast<uint8_t*>(out);
  size_t done = 0;
  while (done < n) {
    const ssize_t r = pread(fd, b + done, n - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

// Writes at the file position and carries on after short writes. A failure may leave part of the
// data in the file.
bool WriteAll(int fd, const void* data, size_t n) {
  const auto* b = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const ssize_t w = write(fd, b, n);
    if (w <= 0) return false;
    b += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// ---- Reader -----------------------------------------------------------------------------------

struct Piece {
  int64_t offset;  // in the file
  // These bytes go to objectOffset within the frame, so Deliver can copy each piece straight to
  // its place.
  uint32_t length;
  uint32_t objectOffset;
};

struct FrameEntry {
  int64_t time = 0;  // ms
  int32_t stream = 0;
  int32_t key = 0;
  uint32_t size = 0;
  // Bytes noted so far, and so also the offset the next piece must have. The frame is whole when
  // this equals size.
  uint32_t filled = 0;
  std::vector<Piece> pieces;
};

// Open must succeed before anything else is called. It reads the header and builds an index of
// whole frames in file order; frame bytes are read only on delivery. ReadNext, Seek and StepKey
// share the position in m_next and m_last, without a lock of their own.
class Reader {
 public:
  ~Reader() {
    if (m_fd >= 0) close(m_fd);
  }

  bool Open(const char* path) {
    // The descriptor is kept when a later check fails; the destructor closes it.
    m_fd = open(path, O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) return false;
    struct stat st {};
    if (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    m_fileSize = st.st_size;
    return ReadHeader() && IndexPackets();
  }

  void FileInfo(ASF_FileInfo* info) const {
    std::memset(info, 0, sizeof *info);
    // Ten million 100-ns units make a second: 37250000000 gives 3725 s, which is 1 h, 2 min, 5 s.
    const int64_t seconds = m_playDuration100ns / 10000000;
    info->nHours = static_cast<int32_t>(seconds / 3600);
    info->nMinutes = static_cast<int32_t>(seconds / 60 % 60);
    info->nSeconds = static_cast<int32_t>(seconds % 60);
    info->nVideoStream = m_videoStream;
    info->nAudioStream = m_audioStream;
    info->nBinaryStream = m_binaryStream;
    info->nWidth = m_width;
    info->nHeight = m_height;
    info->uFrameRate = m_frameRate;
    info->nAudioChannels = m_channels;
    info->nAudioSampleRate = m_sampleRate;
    info->usAudioBits = m_bits;
    // Points into the reader's own buffer, so it is valid only while the reader exists.
    info->pPrivateHeader = m_private.empty() ? nullptr : m_private.data();
    info->nPrivateHeaderLength = static_cast<int32_t>(m_private.size());
  }

  // Returns 1 for the end of the index as well as for a failed allocation or read, and then
  // neither the position nor *frame changes. On success the caller owns pData and releases it
  // through ASF_FreeFrame.
  int Deliver(size_t index, ASF_Frame* frame) {
    if (index >= m_frames.size()) return 1;
    const FrameEntry& e = m_frames[index];
    // At least one byte is asked for, so that null can only mean the allocation failed.
    auto* data = static_cast<uint8_t*>(std::calloc(e.size ? e.size : 1, 1));
    if (!data) return 1;
    for (const Piece& piece : e.pieces) {
      if (!ReadAt(m_fd, piece.offset, data + piece.objectOffset, piece.length)) {
        std::free(data);
        return 1;
      }
    }
    std::memset(frame, 0, sizeof *frame);
    frame->llTime = e.time;
    frame->pData = data;
    frame->nLength = static_cast<int32_t>(e.size);
    frame->nStream = e.stream;
    frame->nKeyFrame = e.key;
    m_last = index;
    m_next = index + 1;
    return 0;
  }

  int ReadNext(ASF_Frame* frame) { return Deliver(m_next, frame); }

  // Chooses the last video key frame at or before timeMs, or the first key frame when they are all
  // later. With keys at 1000, 3000 and 5000, seeking 4000 picks 3000 and seeking 500 picks 1000.
  // Stopping at the first later key relies on key times rising through the file.
  int Seek(int64_t timeMs) {
    size_t chosen = m_frames.size();
    for (size_t i = 0; i < m_frames.size(); ++i) {
      const FrameEntry& e = m_frames[i];
      if (e.stream != m_videoStream || !e.key) continue;
      if (chosen == m_frames.size() || e.time <= timeMs) chosen = i;
      if (e.time > timeMs) break;
    }
    // Without a video key frame the position goes back to the start.
    if (chosen == m_frames.size()) chosen = 0;
    m_next = chosen;
    // Both positions take the chosen frame: ReadNext delivers it next, while StepKey starts from
    // it and moves on to a neighbouring key frame.
    m_last = chosen;
    return 0;
  }

  int StepKey(ASF_Frame* frame, bool forward) {
    if (m_frames.empty()) return 1;
    if (forward) {
      for (size_t i = m_next; i < m_frames.size(); ++i) {
        if (m_frames[i].stream == m_videoStream && m_frames[i].key && i != m_last) return Deliver(i, frame);
      }
      return 1;
    }
    // Starts just below the last frame and counts down to index 0; testing before decrementing
    // keeps the unsigned index from wrapping.
    for (size_t i = std::min(m_last, m_frames.size()); i-- > 0;) {
      if (m_frames[i].stream == m_videoStream && m_frames[i].key) return Deliver(i, frame);
    }
    return 1;
  }

 private:
  // Checks the fixed 30-byte head, then loads the whole header and walks its objects, skipping
  // unknown ones by their size. It succeeds only when the file has both a packet size and a video
  // stream.
  bool ReadHeader() {
    uint8_t head[30];
    if (m_fileSize < 30 || !ReadAt(m_fd, 0, head, sizeof head) || !SameGuid(head, kHeader)) return false;
    Cursor c{head, sizeof head};
    c.Skip(16);
    const uint64_t size = c.Read(8);
    // The size comes from the file, so it is bounded before it decides an allocation.
    if (size < 30 || size > static_cast<uint64_t>(ASF_MAX_HEADER_BYTES) || static_cast<int64_t>(size) > m_fileSize) {
      return false;
    }
    std::vector<uint8_t> header(size);
    if (!ReadAt(m_fd, 0, header.data(), header.size())) return false;
    Cursor h{header.data(), header.size(), 30};
    while (h.Has(24)) {
      const uint8_t* guid = h.p + h.at;
      // A second cursor reads the size, so h stays at the start of the object for the step at the
      // end of the loop.
      Cursor sz{h.p, h.size, h.at + 16};
      const uint64_t objectSize = sz.Read(8);
      // A size below the 24-byte object head could keep the loop from advancing, and one past the
      // end would reach outside the buffer.
      if (objectSize < 24 || objectSize > h.size - h.at) return false;
      Cursor body{h.p + h.at + 24, static_cast<size_t>(objectSize - 24)};
      if (SameGuid(guid, kFileProperties)) {
        // Passes the file id, file size, creation time and packet count, the order BuildHeader
        // writes them in.
        body.Skip(16 + 8 + 8 + 8);
        // Dropping the top bit keeps the duration from turning negative as a signed number.
        m_playDuration100ns = static_cast<int64_t>(body.Read(8) & 0x7fffffffffffffffULL);
        body.Skip(8);
        m_preroll = static_cast<int64_t>(body.Read(8) & 0xffffffffULL);
        body.Skip(4);
        m_packetSize = static_cast<uint32_t>(body.Read(4));
        const uint32_t maxPacket = static_cast<uint32_t>(body.Read(4));
        // Smallest and largest packet size must agree, because IndexPackets finds packets by
        // stepping a fixed distance.
        if (!body.ok || m_packetSize != maxPacket || m_packetSize < 16 || m_packetSize > 65536) return false;
      } else if (SameGuid(guid, kStreamProperties)) {
        ReadStream(body);
      } else if (SameGuid(guid, kPrivateHeader)) {
        m_private.assign(body.p, body.p + body.size);
      }
      h.at += static_cast<size_t>(objectSize);
    }
    // The data object starts right where the header ends.
    m_dataOffset = static_cast<int64_t>(size);
    return m_packetSize != 0 && m_videoStream != 0;
  }

  void ReadStream(Cursor body) {
    // The fixed part is 54 bytes: two GUIDs, 8 for the time offset, two 4-byte lengths, 2 for
    // flags and 4 reserved. A shorter object is ignored without failing the file.
    if (!body.Has(54)) return;
    const uint8_t* type = body.p;
    body.Skip(32 + 8);
    const uint32_t typeLength = static_cast<uint32_t>(body.Read(4));
    body.Skip(4);
    // The low seven bits are the stream number. Zero is not a valid number, and here it also
    // stands for a stream that is absent.
    const int number = static_cast<int>(body.Read(2) & 0x7f);
    body.Skip(4);
    if (!body.Has(typeLength) || number == 0) return;
    Cursor specific{body.p + body.at, typeLength};
    if (SameGuid(type, kVideoMedia)) {
      // When a file has several streams of one kind, the last one read wins.
      m_videoStream = number;
      m_width = static_cast<int32_t>(specific.Read(4));
      m_height = static_cast<int32_t>(specific.Read(4));
      // Passes the flag byte, the 2-byte format size and the 40-byte picture format to reach the
      // rate.
      specific.Skip(1 + 2 + 40);
      // Our own writer keeps the frame rate after the picture format.
      const uint32_t rate = static_cast<uint32_t>(specific.Read(4));
      if (specific.ok) m_frameRate = rate;
    } else if (SameGuid(type, kAudioMedia)) {
      m_audioStream = number;
      const int tag = static_cast<int>(specific.Read(2));
      m_channels = static_cast<int32_t>(specific.Read(2));
      m_sampleRate = static_cast<int32_t>(specific.Read(4));
      specific.Skip(4 + 2);
      m_bits = static_cast<uint16_t>(specific.Read(2));
      // Undoes the writer's conversion: 32 bits are stored as a code size of 4, and 4 becomes 32
      // again here.
      if (tag == kG726FormatTag && m_bits <= 5) m_bits = static_cast<uint16_t>(m_bits * 8);
    } else if (SameGuid(type, kCommandMedia)) {
      m_binaryStream = number;
    }
  }

  // Walks every data packet once and notes where each media object's pieces lie.
  bool IndexPackets() {
    std::vector<uint8_t> packet(m_packetSize);
    // Holds indexes instead of pointers, since m_frames moves its entries as it grows.
    std::map<std::pair<int, uint32_t>, size_t> open;  // (stream, object number) -> frame being filled
    // 50 bytes: the 24-byte object head, a 16-byte file id, the 8-byte packet count and 2 reserved
    // bytes.
    const int64_t start = m_dataOffset + 50;          // the data object's own head
    // Goes by the file's size, not the stored packet count, and leaves out a cut-off packet at the
    // end.
    for (int64_t at = start; at + m_packetSize <= m_fileSize; at += m_packetSize) {
      if (!ReadAt(m_fd, at, packet.data(), packet.size())) break;
      // A malformed packet does not end the index; frames begun before the error remain.
      if (!IndexPacket(packet, at, &open)) continue;
      if (m_frames.size() >= ASF_MAX_FRAMES) break;
    }
    // Objects whose pieces did not all arrive are left out.
    std::vector<FrameEntry> whole;
    // Keeps the order in which the frames' first pieces appeared, which is the order ReadNext
    // delivers.
    whole.reserve(m_frames.size());
    for (FrameEntry& e : m_frames) {
      if (e.filled == e.size) whole.push_back(std::move(e));
    }
    m_frames.swap(whole);
    return true;
  }

  bool IndexPacket(const std::vector<uint8_t>& packet, int64_t fileOffset,
                   std::map<std::pair<int, uint32_t>, size_t>* open) {
    Cursor c{packet.data(), packet.size()};
    uint8_t flags = static_cast<uint8_t>(c.Read(1));
    // A set top bit means error-correction bytes come first, with their count in the low four
    // bits; the real flags follow. The writer's 0x82 announces two such bytes.
    if (flags & 0x80) {
      c.Skip(flags & 0x0f);
      flags = static_cast<uint8_t>(c.Read(1));
    }
    const uint8_t property = static_cast<uint8_t>(c.Read(1));
    // Each length type is a 2-bit field of the flags. The writer's 0x10 gives packet length type
    // 0, so the file's packet size applies, and padding type 2, a word.
    const uint64_t packetLength = c.ReadType((flags >> 5) & 3, m_packetSize);
    c.ReadType((flags >> 1) & 3);
    const uint64_t padding = c.ReadType((flags >> 3) & 3);
    c.Skip(4 + 2);
    if (!c.ok || packetLength > m_packetSize || padding > m_packetSize) return false;
    // End of the payload, before the padding. For a 100-byte frame from our writer the padding is
    // 1920, so end is 128: 28 bytes of heads and 100 of data.
    const size_t end = static_cast<size_t>(packetLength) > padding ? static_cast<size_t>(packetLength - padding) : 0;
    if (end > packet.size() || end < c.at) return false;
    const bool multiple = flags & 1;
    unsigned count = 1;
    unsigned lengthType = 2;
    // With several payloads, one byte holds their count in the low six bits and the type of their
    // length fields in the top two. A single payload has no length field and runs up to end.
    if (multiple) {
      const uint8_t m = static_cast<uint8_t>(c.Read(1));
      count = m & 0x3f;
      lengthType = (m >> 6) & 3;
    }
    for (unsigned k = 0; k < count && c.ok; ++k) {
      const uint8_t streamByte = static_cast<uint8_t>(c.Read(1));
      // The property byte gives the widths: the writer's 0x5D means a byte object number, a dword
      // offset and a byte replicated length.
      const uint32_t objectNumber = static_cast<uint32_t>(c.ReadType((property >> 4) & 3));
      const uint64_t objectOffset = c.ReadType((property >> 2) & 3);
      const uint64_t replicated = c.ReadType(property & 3);
      // The replicated data must hold at least the object's size and its time, 4 bytes each;
      // payloads with less are refused.
      if (!c.ok || replicated < 8 || !c.Has(static_cast<size_t>(replicated))) return false;
      Cursor r{c.p + c.at, static_cast<size_t>(replicated)};
      const uint64_t objectSize = r.Read(4);
      const int64_t time = static_cast<int64_t>(r.Read(4));
      c.Skip(static_cast<size_t>(replicated));
      size_t length = 0;
      if (multiple) {
        length = static_cast<size_t>(c.ReadType(lengthType));
      } else {
        length = end > c.at ? end - c.at : 0;
      }
      // Order matters: objectOffset is known not to exceed objectSize before the two are
      // subtracted, and the min keeps end - c.at from wrapping when the heads ran past end.
      if (!c.ok || length > end - std::min(end, c.at) || objectSize == 0 ||
          objectSize > static_cast<uint64_t>(ASF_MAX_OBJECT_BYTES) || objectOffset > objectSize ||
          length > objectSize - objectOffset) {
        return false;
      }
      const int stream = streamByte & 0x7f;
      const auto keyOf = std::make_pair(stream, objectNumber);
      auto found = open->find(keyOf);
      // Object numbers repeat, so offset 0 starts a new frame even when the same number is still
      // open. The older frame then stays incomplete and is dropped by IndexPackets.
      if (objectOffset == 0 || found == open->end() || m_frames[found->second].size != objectSize) {
        if (objectOffset != 0) {
          c.Skip(length);
          continue;  // a piece of an object whose start was not seen
        }
        if (m_frames.size() >= ASF_MAX_FRAMES) return false;
        FrameEntry e;
        e.time = time;
        e.stream = stream;
        e.key = (streamByte & 0x80) ? 1 : 0;
        e.size = static_cast<uint32_t>(objectSize);
        m_frames.push_back(std::move(e));
        (*open)[keyOf] = m_frames.size() - 1;
        found = open->find(keyOf);
      }
      FrameEntry& e = m_frames[found->second];
      // Only the piece that continues exactly where the last one stopped is taken. A repeated
      // piece is ignored, and after a gap the frame cannot become whole.
      if (objectOffset == e.filled && length > 0) {
        e.pieces.push_back(Piece{fileOffset + static_cast<int64_t>(c.at), static_cast<uint32_t>(length),
                                 static_cast<uint32_t>(objectOffset)});
        e.filled += static_cast<uint32_t>(length);
      }
      // Frees the number, so a later object with the same one starts afresh.
      if (e.filled == e.size) open->erase(keyOf);
      c.Skip(length);
    }
    return c.ok;
  }

  int m_fd = -1;
  int64_t m_fileSize = 0;
  int64_t m_dataOffset = 0;
  uint32_t m_packetSize = 0;
  int64_t m_playDuration100ns = 0;
  int64_t m_preroll = 0;
  int32_t m_videoStream = 0;
  int32_t m_audioStream = 0;
  int32_t m_binaryStream = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  uint32_t m_frameRate = 0;
  int32_t m_channels = 0;
  int32_t m_sampleRate = 0;
  uint16_t m_bits = 0;
  std::vector<uint8_t> m_private;
  std::vector<FrameEntry> m_frames;
  // The frame ReadNext takes next, as an index into m_frames; equal to its size at the end.
  size_t m_next = 0;
  // The frame last delivered or sought, from which StepKey goes backwards.
  size_t m_last = 0;
};

// ---- Writer -----------------------------------------------------------------------------------

// Whether a video frame holds a key picture: an H.264 IDR slice or
// sequence parameters, or an H.265 random-access picture or parameter sets.
bool IsKeyVideo(const uint8_t* data, size_t length, bool hevc) {
  // Searches the first 256 bytes for the start code 00 00 01 and tests the byte after it; the
  // four-byte form matches one position later. An H.264 byte of 0x65 gives type 5 and an H.265
  // byte of 0x26 gives type 19, both key pictures.
  for (size_t i = 0; i + 4 < length && i < 256; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    const uint8_t h = data[i + 3];
    if (!hevc) {
      const int type = h & 0x1f;
      if (type == 5 || type == 7) return true;
    } else {
      const int type = (h >> 1) & 0x3f;
      if ((type >= 16 && type <= 21) || type == 32 || type == 33) return true;
    }
  }
  return false;
}

// Streams and the private header have to be set before Begin, because their sizes fix the length
// of the header. Begin reserves that space with zeros, Write appends packets behind it, and End
// fills in the real header. There is no lock of its own, so calls on one writer must not overlap.
class Writer {
 public:
  ~Writer() {
    if (m_fd >= 0) close(m_fd);
  }

  bool Create(const char* path) {
    m_fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return m_fd >= 0;
  }

  int AddVideo(const ASF_VideoParams& p) {
    // A second call returns the first stream's number and ignores the new values. After writing
    // has begun, a stream that was not added yields 0.
    if (m_started || m_video.number) return m_video.number;
    // Rounded to a whole rate, so 29.97 becomes 30; values outside 1 to 240 become 25.
    const int rate = p.dFrameRate >= 1 && p.dFrameRate <= 240 ? static_cast<int>(p.dFrameRate + 0.5) : 25;
    m_video = {NextNumber(), std::clamp(p.nWidth, 0, 65535), std::clamp(p.nHeight, 0, 65535), rate};
    // Compares four characters without regard to case. The result selects the test IsKeyVideo
    // applies.
    m_hevc = strncasecmp(p.szCodec, "h265", 4) == 0 || strncasecmp(p.szCodec, "hevc", 4) == 0;
    return m_video.number;
  }
  int AddAudio(const ASF_AudioParams& p) {
    if (m_started || m_audio.number) return m_audio.number;
    // Each value out of range is replaced on its own: one channel, 8000 Hz, 16 bits, G.726.
    m_audio = {NextNumber(), p.nChannels > 0 && p.nChannels <= 8 ? p.nChannels : 1,
               p.nSampleRate > 0 && p.nSampleRate <= 192000 ? p.nSampleRate : 8000,
               p.nBitsPerSample > 0 && p.nBitsPerSample <= 32 ? p.nBitsPerSample : 16,
               p.nFormatTag > 0 && p.nFormatTag <= 0xffff ? p.nFormatTag : kG726FormatTag};
    return m_audio.number;
  }
  int AddBinary() {
    if (m_started || m_binary) return m_binary;
    m_binary = NextNumber();
    return m_binary;
  }
  bool SetPrivate(const void* data, int32_t length) {
    // Refused once writing has begun, as the reserved header space could no longer hold it. An
    // earlier block is replaced.
    if (m_started || length < 0 || length > 65536) return false;
    m_private.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
    return true;
  }

  bool Begin() {
    // Safe to repeat: Write and End call it too, so an explicit start is optional.
    if (m_started) return true;
    if (!m_video.number) return false;
    m_started = true;
    // Fixed-width fields make the header's length independent of packet count and times, so it can
    // be measured now. The extra 50 bytes are the data object's head.
    m_headerSize = BuildHeader().size() + 50;
    const std::vector<uint8_t> zeros(m_headerSize, 0);
    return WriteAll(m_fd, zeros.data(), zeros.size());
  }

  bool Write(int stream, int64_t timeMs, const uint8_t* data, int32_t length, bool key) {
    if (!Begin() || stream <= 0 || stream > 127 || length < 0 || !data) return false;
    // The number must be one an Add call returned; 0, the mark of an absent stream, was already
    // refused above.
    if (stream != m_video.number && stream != m_audio.number && stream != m_binary) return false;
    const int64_t pres = std::max<int64_t>(0, timeMs) + ASF_PREROLL_MS;
    // Times are stored in 32 bits, so a later one is refused instead of wrapping.
    if (pres > 0xffffffffLL) return false;
    // One counter per stream, wrapping from 255 to 0; the pieces of one frame share the number.
    const uint8_t number = m_objectNumbers[stream]++;
    uint32_t offset = 0;
    // Adds up to 28 bytes, one term per field or group below, and leaves 2020 for data. A
    // 5000-byte frame takes three packets with 2020, 2020 and 960 bytes, the last padded by 1060.
    // Changing a field means changing this sum.
    constexpr size_t kHead = 3 + 2 + 2 + 4 + 2 + 1 + 1 + 4 + 1 + 8;
    do {
      const uint32_t room = kPacketSize - kHead;
      const uint32_t piece = std::min<uint32_t>(room, static_cast<uint32_t>(length) - offset);
      Bytes p;
      p.Put(0x82, 1);
      p.Put(0, 2);
      p.Put(0x10, 1);  // padding length as a word; no packet length, no sequence
      p.Put(0x5D, 1);  // byte replicated length, dword offset, byte object number, byte stream
      // Has to equal the zeros the resize below adds, since a reader finds the end of the data
      // through it.
      p.Put(room - piece, 2);
      p.Put(static_cast<uint64_t>(pres), 4);
      p.Put(0, 2);
      p.Put(static_cast<uint64_t>(stream | (key ? 0x80 : 0)), 1);
      p.Put(number, 1);
      p.Put(offset, 4);
      // Eight replicated bytes follow, the frame's full size and its time, repeated in each packet
      // so that a reader can check every piece.
      p.Put(8, 1);
      p.Put(static_cast<uint64_t>(length), 4);
      p.Put(static_cast<uint64_t>(pres), 4);
      p.PutBytes(data + offset, piece);
      p.v.resize(kPacketSize, 0);
      if (!WriteAll(m_fd, p.v.data(), p.v.size())) return false;
      ++m_packets;
      offset += piece;
      m_firstTime = std::min(m_firstTime, pres);
      m_lastTime = std::max(m_lastTime, pres);
    } while (offset < static_cast<uint32_t>(length));
    return true;
  }

  bool End() {
    // Also lets a file without frames get a complete header, provided a video stream was added.
    if (!Begin()) return false;
    const std::vector<uint8_t> header = BuildHeader();
    Bytes data;
    data.Put(kData);
    data.Put(50 + m_packets * kPacketSize, 8);
    data.Put(Guid{}), data.Put(m_packets, 8), data.Put(0x0101, 2);
    // The header must fill the reserved space exactly; a longer one would overwrite packets and a
    // shorter one would leave a gap before the data.
    if (header.size() + 50 != m_headerSize) return false;
    // pwrite puts the header at the front without moving the position at the end of the packets.
    if (pwrite(m_fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) return false;
    return pwrite(m_fd, data.v.data(), data.v.size(), static_cast<off_t>(header.size())) ==
           static_cast<ssize_t>(data.v.size());
  }

  int Fd() const { return m_fd; }
  int VideoNumber() const { return m_video.number; }
  bool Hevc() const { return m_hevc; }

 private:
  struct Video {
    int number = 0;
    int width = 0;
    int height = 0;
    int rate = 25;
  };
  struct Audio {
    int number = 0;
    int channels = 1;
    int rate = 8000;
    int bits = 16;
    int tag = kG726FormatTag;
  };

  int NextNumber() { return ++m_streams; }

  static void Object(Bytes* out, const Guid& guid, const Bytes& body) {
    out->Put(guid);
    // An object's size includes its own 24-byte head, the GUID and this field.
    out->Put(24 + body.v.size(), 8);
    out->PutBytes(body.v.data(), body.v.size());
  }

  // Writes the 54 fixed bytes in the order ReadStream takes them apart, then the data special to
  // the stream type.
  void StreamObject(Bytes* out, const Guid& type, int number, const Bytes& specific) const {
    Bytes s;
    s.Put(type);
    s.Put(kNoErrorCorrection);
    s.Put(0, 8);
    s.Put(specific.v.size(), 4);
    s.Put(0, 4);
    s.Put(static_cast<uint64_t>(number), 2);
    s.Put(0, 4);
    s.PutBytes(specific.v.data(), specific.v.size());
    Object(out, kStreamProperties, s);
  }

  std::vector<uint8_t> BuildHeader() const {
    Bytes objects;
    // One frame's duration is added for the last picture: times from 3000 to 4960 at 25 frames a
    // second give 1960 + 40 = 2000 ms. Without packets the span is 0.
    const int64_t span = m_packets ? m_lastTime - m_firstTime + 1000 / std::max(1, m_video.rate) : 0;
    Bytes file;
    file.Put(Guid{});
    file.Put(m_headerSize + m_packets * kPacketSize, 8);
    file.Put(0, 8);
    file.Put(m_packets, 8);
    file.Put(static_cast<uint64_t>((span + ASF_PREROLL_MS) * kHundredNs), 8);  // play duration
    file.Put(static_cast<uint64_t>(span * kHundredNs), 8);                     // send duration
    file.Put(ASF_PREROLL_MS, 8);
    file.Put(0x02, 4);  // seekable
    // Smallest and largest packet size are written alike, as the reader demands.
    file.Put(kPacketSize, 4);
    file.Put(kPacketSize, 4);
    file.Put(8000000, 4);
    Object(&objects, kFileProperties, file);

    Bytes video;
    video.Put(static_cast<uint64_t>(m_video.width), 4);
    video.Put(static_cast<uint64_t>(m_video.height), 4);
    video.Put(2, 1);
    video.Put(40, 2);
    // The 40 bytes announced above start with this field and end with the 16 zeros. The frame rate
    // comes after them and is not counted.
    video.Put(40, 4);
    video.Put(static_cast<uint64_t>(m_video.width), 4);
    video.Put(static_cast<uint64_t>(m_video.height), 4);
    video.Put(1, 2);
    video.Put(24, 2);
    video.Put(kVideoCodecTagH264, 4);
    video.Put(static_cast<uint64_t>(m_video.width) * m_video.height * 3, 4);
    video.Put(0, 16);
    video.Put(static_cast<uint64_t>(m_video.rate), 4);  // after the picture format: our frame rate
    StreamObject(&objects, kVideoMedia, m_video.number, video);
    if (m_audio.number) {
      Bytes audio;
      // G.726 keeps its code size (2 to 5 bits a sample) where other formats keep the sample size:
      // the recorders' 16 and 32 are its 16 and 32 kbit/s.
      const int stored = m_audio.tag == kG726FormatTag ? std::clamp(m_audio.bits / 8, 2, 5) : m_audio.bits;
      audio.Put(static_cast<uint64_t>(m_audio.tag), 2);
      audio.Put(static_cast<uint64_t>(m_audio.channels), 2);
      audio.Put(static_cast<uint64_t>(m_audio.rate), 4);
      // Bytes per second: 8000 Hz mono G.726 at 4 bits gives 4000. The block size after it would
      // round down to 0 there, so it is held at 1.
      audio.Put(static_cast<uint64_t>(m_audio.rate) * m_audio.channels * stored / 8, 4);
      audio.Put(static_cast<uint64_t>(std::max(1, m_audio.channels * stored / 8)), 2);
      audio.Put(static_cast<uint64_t>(stored), 2);
      audio.Put(0, 2);
      StreamObject(&objects, kAudioMedia, m_audio.number, audio);
    }
    if (m_binary) StreamObject(&objects, kCommandMedia, m_binary, Bytes{});
    Bytes extension;
    extension.Put(kReserved1);
    extension.Put(6, 2);
    extension.Put(0, 4);
    Object(&objects, kHeaderExtension, extension);
    if (!m_private.empty()) {
      Bytes priv;
      priv.PutBytes(m_private.data(), m_private.size());
      Object(&objects, kPrivateHeader, priv);
    }
    // Must match the objects written above: file properties, video and the extension are fixed,
    // the others optional. A new object needs its own term here.
    const int count = 2 + (m_audio.number ? 1 : 0) + (m_binary ? 1 : 0) + 1 + (m_private.empty() ? 0 : 1);
    Bytes header;
    header.Put(kHeader);
    // 30 is the header's fixed part: GUID, size, count and two reserved bytes.
    header.Put(30 + objects.v.size(), 8);
    header.Put(static_cast<uint64_t>(count), 4);
    header.Put(1, 1);
    header.Put(2, 1);
    header.PutBytes(objects.v.data(), objects.v.size());
    return header.v;
  }

  int m_fd = -1;
  bool m_started = false;
  int m_streams = 0;
  Video m_video;
  Audio m_audio;
  int m_binary = 0;
  bool m_hevc = false;
  std::vector<uint8_t> m_private;
  size_t m_headerSize = 0;
  uint64_t m_packets = 0;
  // Starts at the largest value so that the first packet's time replaces it.
  int64_t m_firstTime = INT64_MAX;
  int64_t m_lastTime = 0;
  // Indexed by stream number; Write accepts only 1 to 127.
  uint8_t m_objectNumbers[128] = {};
};

// ---- Handle tables ----------------------------------------------------------------------------

template <class T>
class Table {
 public:
  // Handles count up from 1 and are not given out again after removal, so 0 can mean no object.
  int Add(std::unique_ptr<T> object) {
    std::lock_guard<std::mutex> lock(m_lock);
    const int handle = ++m_last;
    m_objects[handle] = std::move(object);
    return handle;
  }
  // The shared pointer keeps the object alive for the caller even if another thread removes the
  // handle meanwhile. The lock covers only the table, not the object's own calls.
  std::shared_ptr<T> Get(int handle) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_objects.find(handle);
    return it == m_objects.end() ? nullptr : it->second;
  }
  void Remove(int handle) {
    // Declared before the lock so that it is destroyed after it: if this is the last reference,
    // the file is closed with the table unlocked.
    std::shared_ptr<T> gone;
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_objects.find(handle);
    if (it == m_objects.end()) return;
    gone = it->second;
    m_objects.erase(it);
  }

 private:
  std::mutex m_lock;
  int m_last = 0;
  std::map<int, std::shared_ptr<T>> m_objects;
};

// Readers and writers are numbered separately, so the same number can name one of each. The table
// is created on first use.
Table<Reader>& Readers() {
  static Table<Reader> t;
  return t;
}
Table<Writer>& Writers() {
  static Table<Writer> t;
  return t;
}

}  // namespace

LUNOQ_EXPORT int32_t ASF_LibInit(void) { return 0; }

// Returns 0 on success. Once the arguments pass the first check, *handle is 0 unless the file
// could be opened and indexed.
LUNOQ_EXPORT int32_t ASF_CreateReader(int32_t* handle, const char* path) {
  if (!handle || !path) return 1;
  *handle = 0;
  auto reader = std::make_unique<Reader>();
  if (!reader->Open(path)) return 1;
  *handle = Readers().Add(std::move(reader));
  return 0;
}

LUNOQ_EXPORT void ASF_DestroyReader(int32_t handle) { Readers().Remove(handle); }

LUNOQ_EXPORT int32_t ASF_ReadFileInfo(int32_t handle, ASF_FileInfo* info) {
  auto r = Readers().Get(handle);
  if (!r || !info) return 1;
  r->FileInfo(info);
  return 0;
}

LUNOQ_EXPORT int32_t ASF_ReadFrame(int32_t handle, ASF_Frame* frame) {
  auto r = Readers().Get(handle);
  return r && frame ? r->ReadNext(frame) : 1;
}

// Clearing the pointer makes a second call on the same frame harmless.
LUNOQ_EXPORT void ASF_FreeFrame(ASF_Frame* frame) {
  if (!frame) return;
  std::free(frame->pData);
  frame->pData = nullptr;
  frame->nLength = 0;
}

// Stream and flags have no effect; the position is always chosen by the video stream's key frames.
LUNOQ_EXPORT int32_t ASF_SeekFrame(int32_t handle, int32_t stream, int64_t timeMs, int32_t flags) {
  (void)stream, (void)flags;
  auto r = Readers().Get(handle);
  return r ? r->Seek(timeMs) : 1;
}

LUNOQ_EXPORT int32_t ASF_BackwardIFrame(int32_t handle, ASF_Frame* frame) {
  auto r = Readers().Get(handle);
  return r && frame ? r->StepKey(frame, false) : 1;
}

LUNOQ_EXPORT int32_t ASF_ForwardIFrame(int32_t handle, ASF_Frame* frame) {
  auto r = Readers().Get(handle);
  return r && frame ? r->StepKey(frame, true) : 1;
}

// Returns the handle itself, so 0 means failure here, unlike the other calls, where 0 means
// success.
LUNOQ_EXPORT int32_t ASF_CreateWriter(int32_t* handle, const char* path) {
  if (!handle) return 0;
  *handle = 0;
  if (!path) return 0;
  auto writer = std::make_unique<Writer>();
  if (!writer->Create(path)) return 0;
  *handle = Writers().Add(std::move(writer));
  return *handle;
}

LUNOQ_EXPORT int32_t ASF_SetVideoStreamParams(int32_t handle, int32_t* stream, const void* params) {
  auto w = Writers().Get(handle);
  if (!w || !params) return 1;
  ASF_VideoParams p;
  // Copied out because params is untyped and may not be aligned; a whole ASF_VideoParams must be
  // readable there.
  std::memcpy(&p, params, sizeof p);
  const int number = w->AddVideo(p);
  if (stream) *stream = number;
  return number ? 0 : 1;
}

LUNOQ_EXPORT int32_t ASF_SetAudioStreamParams(int32_t handle, int32_t* stream, const void* params) {
  auto w = Writers().Get(handle);
  if (!w || !params) return 1;
  ASF_AudioParams p;
  std::memcpy(&p, params, sizeof p);
  const int number = w->AddAudio(p);
  if (stream) *stream = number;
  return number ? 0 : 1;
}

LUNOQ_EXPORT int32_t ASF_SetBinaryStreamParams(int32_t handle, int32_t* stream, int32_t a, int32_t b) {
  (void)a, (void)b;
  auto w = Writers().Get(handle);
  if (!w) return 1;
  const int number = w->AddBinary();
  if (stream) *stream = number;
  return number ? 0 : 1;
}

LUNOQ_EXPORT int32_t ASF_SetPrivateHeader(int32_t handle, const void* data, int32_t length) {
  auto w = Writers().Get(handle);
  // Null data is accepted only with length 0, which leaves the file without a private header
  // object.
  return w && (data || length == 0) && w->SetPrivate(data, length) ? 0 : 1;
}

LUNOQ_EXPORT int32_t ASF_BeginWriting(int32_t handle) {
  auto w = Writers().Get(handle);
  return w && w->Begin() ? 0 : 1;
}

LUNOQ_EXPORT int32_t ASF_WriteFrameEx(int32_t handle, int32_t stream, int64_t timeMs, const void* data, int32_t length,
                                      int32_t keyFrame) {
  auto w = Writers().Get(handle);
  return w && w->Write(stream, timeMs, static_cast<const uint8_t*>(data), length, keyFrame != 0) ? 0 : 1;
}

LUNOQ_EXPORT int32_t ASF_WriteFrame(int32_t handle, int32_t stream, int64_t timeMs, const void* data, int32_t length) {
  // Works out the key flag from the data, for callers that do not know it; ASF_WriteFrameEx takes
  // it from the caller.
  auto w = Writers().Get(handle);
  if (!w) return 1;
  // Only the video stream has frames that are not key frames.
  const bool key =
      stream != w->VideoNumber() ||
      (data && length > 0 && IsKeyVideo(static_cast<const uint8_t*>(data), static_cast<size_t>(length), w->Hevc()));
  return w->Write(stream, timeMs, static_cast<const uint8_t*>(data), length, key) ? 0 : 1;
}

LUNOQ_EXPORT int32_t ASF_EndWriting(int32_t handle) {
  auto w = Writers().Get(handle);
  return w && w->End() ? 0 : 1;
}

LUNOQ_EXPORT int32_t ASF_Fd(int32_t handle) {
  auto w = Writers().Get(handle);
  // Flushes what has been written so far to the disk. The header area stays zeros until
  // ASF_EndWriting.
  return w ? (fsync(w->Fd()) == 0 ? 0 : 1) : 1;
}

LUNOQ_EXPORT int32_t ASF_DestroyWriter(int32_t handle) {
  // Only closes the file once no call uses the writer any more; it does not write the header, so
  // ASF_EndWriting has to come first.
  Writers().Remove(handle);
  return 0;
}
