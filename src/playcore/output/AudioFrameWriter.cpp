/*
 * Cuts a payload along one of three paths picked by sub-flag and audio type: blocks of the
 * decoder's frame size, the payload as a whole, or a walk from frame to frame. With a voice
 * decoder the last two go through Accumulate, which keeps an unfinished tail in m_buffer for the
 * next call. Write is the one exit to the virtual WriteFrame.
 */
#include "playcore/output/AudioFrameWriter.h"

#include <algorithm>
#include <cstring>

CAudioFrameWriter::CAudioFrameWriter(CADEC* decoder, int audioType, bool voiceKitFlag)
    : m_voiceKitFlag(voiceKitFlag), m_audioType(audioType), m_decoder(decoder) {}

bool CAudioFrameWriter::StartsWithVoiceKitFrame(const uint8_t* data, int length) {
  // A count byte of zero is refused, so an accepted header stands for a frame of 6 to 514 bytes.
  return data && length >= 4 && data[0] == 0x00 && data[1] == 0x01 && data[2] != 0 && data[3] == 0x00;
}

int CAudioFrameWriter::GetHisiVoiceFrameLength(const uint8_t* data, int length, bool voiceKitFlag) {
  if (voiceKitFlag) return kVoiceKitWavFrameBytes;
  if (StartsWithVoiceKitFrame(data, length)) return data[2] * 2 + 4;
  return length;
}

void CAudioFrameWriter::Write(const uint8_t* frame, int length, int64_t pts) {
  const auto value = static_cast<uint64_t>(pts);
  WriteFrame(frame, length, static_cast<uint32_t>(value & 0xffffffffu), static_cast<uint32_t>(value >> 32));
}

bool CAudioFrameWriter::WriteFrames(int subFlag, const uint8_t* data, int length, int64_t pts) {
  if (!data || length <= 0) return false;
  bool wrote = false;
  if (subFlag == 2 || m_audioType == kAudioTypePcm) {
    const int size = m_decoder ? m_decoder->GetFrameBytes() : 0;
    if (size <= 0) {
      Write(data, length, pts);
      return true;
    }
    // Only whole blocks go out: with a size of 320, a payload of 1000 bytes gives three writes and
    // its last 40 bytes are dropped.
    for (int at = 0; at + size <= length; at += size) {
      Write(data + at, size, pts);
      wrote = true;
    }
    return wrote;
  }
  if (subFlag == 1) {
    if (IsVoiceKitDecoder()) return Accumulate(data, length, pts);
    Write(data, length, pts);
    return true;
  }
  int at = 0;
  while (at < length) {
    const int rest = length - at;
    const int frame = GetHisiVoiceFrameLength(data + at, rest, m_voiceKitFlag);
    // The length can come from the flag or a header alone, so a frame cut short must end the walk
    // before it is read past the payload.
    if (frame <= 0 || frame > rest) break;
    // Accumulate stands left of the || so that it still runs for each frame once wrote is true.
    if (IsVoiceKitDecoder()) wrote = Accumulate(data + at, frame, pts) || wrote;
    else {
      Write(data + at, frame, pts);
      wrote = true;
    }
    at += frame;
  }
  return wrote;
}

bool CAudioFrameWriter::Accumulate(const uint8_t* data, int length, int64_t pts) {
  if (!data || length <= 0) return false;
  const size_t needed = static_cast<size_t>(m_length) + static_cast<size_t>(length);
  if (needed > m_buffer.size()) m_buffer.resize((needed + kBufferStep - 1) / kBufferStep * kBufferStep);
  memcpy(m_buffer.data() + m_length, data, static_cast<size_t>(length));
  m_length += length;

  // n is the piece size for data without headers, set once before the loop: this call's length up
  // to 320, or for subtype 4 the decoder's frame size less the 4 header bytes added below.
  int n = std::min(kMaxPieceBytes, length);
  if (!StartsWithVoiceKitFrame(m_buffer.data(), m_length) && m_decoder && m_decoder->GetSubType() == 4)
    n = m_decoder->GetFrameBytes() - 4;
  bool wrote = false;
  std::vector<uint8_t> piece;
  int at = 0;
  while (m_length - at > 4) {
    const uint8_t* head = m_buffer.data() + at;
    const int held = m_length - at;
    if (StartsWithVoiceKitFrame(head, held)) {
      const int frame = head[2] * 2 + 4;
      if (frame > held) break;
      Write(head, frame, pts);
      at += frame;
    } else {
      // A piece of n bytes gets a voice-kit header; n / 2 must fit its length byte.
      if (n <= 0 || n > held || n / 2 > 0xff) break;
      piece.assign({0x00, 0x01, static_cast<uint8_t>(n / 2), 0x00});
      piece.insert(piece.end(), head, head + n);
      Write(piece.data(), n + 4, pts);
      at += n;
    }
    wrote = true;
  }
  // The tail moves to the front, where the next call appends to it.
  if (at > 0) {
    memmove(m_buffer.data(), m_buffer.data() + at, static_cast<size_t>(m_length - at));
    m_length -= at;
  }
  // Data that never form a piece are not kept for ever.
  if (m_length > kMaxBufferedBytes) m_length = 0;
  return wrote;
}
