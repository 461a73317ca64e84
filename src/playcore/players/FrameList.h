// The locked first-in-first-out queue of frames between a channel's reader
// and its consumers (the channel thread for video and side data, the wave
// thread for audio). Every queued frame owns a copy of its payload.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "helper/Lock.h"

struct FrameHeader {
  int32_t kind = 0;    // frame kind as the plug-in reports it
  int32_t length = 0;  // payload bytes
  int64_t pts = 0;     // microseconds; compared as unsigned
};

struct FrameNode {
  int32_t kind = 0;
  int64_t pts = 0;
  std::vector<uint8_t> data;
};

class CFrameList {
 public:
  CFrameList() = default;
  ~CFrameList();
  CFrameList(const CFrameList&) = delete;
  CFrameList& operator=(const CFrameList&) = delete;

  // Copies header.length bytes from payload (a negative length counts as 0).
  int PushBack(const FrameHeader& header, const uint8_t* payload);
  // The destination must hold the front frame's payload (see PeekFront).
  int PopFront(FrameHeader* header, uint8_t* destination);
  // Pops into a buffer that grows (in steps of growStep bytes, never shrinking)
  // to the front frame's length under the list's lock.
  int PopFrontInto(FrameHeader* header, std::vector<uint8_t>& buffer, size_t growStep);
  int PeekFront(FrameHeader* header);
  int PeekKind(int32_t* kind);
  int GetFrontPts(int64_t* pts);
  int GetCount();
  int FindPts(int64_t* pts, const int32_t* kinds, int kindCount);
  // Position from the front of the last frame of one of the kinds whose pts
  // is at or before time (signed comparison), with its pts; -1 when none.
  int FindLastAtOrBefore(int64_t time, const int32_t* kinds, int kindCount, int64_t* pts);
  // Removes every frame whose pts is at or before time (unsigned comparison).
  int DropThrough(uint64_t time);
  int Clear();

 private:
  CMutexLock m_lock;
  std::list<std::shared_ptr<FrameNode>> m_nodes;
};
