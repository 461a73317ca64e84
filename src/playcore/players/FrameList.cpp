/*
 * Queues frames in arrival order as nodes that own their payload bytes, and hands them out from
 * the front. A producer appends through PushBack; a consumer peeks for the size and then pops, or
 * lets PopFrontInto size the buffer in one step. Every method works on the list under m_lock, and
 * the peek and pop calls return 0 when it is empty.
 */
#include "playcore/players/FrameList.h"

#include <algorithm>

#include <cstring>

CFrameList::~CFrameList() { Clear(); }

int CFrameList::PushBack(const FrameHeader& header, const uint8_t* payload) {
  // The payload is copied before the lock is taken, so a large frame does not hold up other
  // threads.
  auto node = std::make_shared<FrameNode>();
  node->kind = header.kind;
  node->pts = header.pts;
  if (header.length > 0 && payload) node->data.assign(payload, payload + header.length);
  CAutoLock guard(&m_lock);
  m_nodes.push_back(std::move(node));
  return 1;
}

int CFrameList::PopFront(FrameHeader* header, uint8_t* destination) {
  CAutoLock guard(&m_lock);
  if (m_nodes.empty()) return 0;
  const FrameNode& node = *m_nodes.front();
  if (header) {
    header->kind = node.kind;
    header->length = static_cast<int32_t>(node.data.size());
    header->pts = node.pts;
  }
  if (destination && !node.data.empty()) memcpy(destination, node.data.data(), node.data.size());
  m_nodes.pop_front();
  return 1;
}

int CFrameList::PopFrontInto(FrameHeader* header, std::vector<uint8_t>& buffer, size_t growStep) {
  CAutoLock guard(&m_lock);
  if (m_nodes.empty()) return 0;
  const size_t length = m_nodes.front()->data.size();
  if (length > buffer.size()) {
    // Rounds up to whole steps: 5000 bytes with a step of 4096 give 8192. A step of 0 counts as 1.
    const size_t step = growStep ? growStep : 1;
    buffer.resize((length + step - 1) / step * step);
  }
  // PopFront takes m_lock again on this thread, so the lock must be recursive. Holding it
  // throughout ensures that the frame measured is the frame popped.
  return PopFront(header, buffer.data());
}

int CFrameList::PeekFront(FrameHeader* header) {
  CAutoLock guard(&m_lock);
  if (m_nodes.empty()) return 0;
  const FrameNode& node = *m_nodes.front();
  header->kind = node.kind;
  header->length = static_cast<int32_t>(node.data.size());
  header->pts = node.pts;
  return 1;
}

int CFrameList::PeekKind(int32_t* kind) {
  CAutoLock guard(&m_lock);
  if (m_nodes.empty()) return 0;
  *kind = m_nodes.front()->kind;
  return 1;
}

int CFrameList::GetFrontPts(int64_t* pts) {
  CAutoLock guard(&m_lock);
  if (m_nodes.empty()) return 0;
  *pts = m_nodes.front()->pts;
  return 1;
}

int CFrameList::GetCount() {
  CAutoLock guard(&m_lock);
  return static_cast<int>(m_nodes.size());
}

int CFrameList::FindPts(int64_t* pts, const int32_t* kinds, int kindCount) {
  if (!kinds || kindCount <= 0) return 0;
  CAutoLock guard(&m_lock);
  for (const auto& node : m_nodes) {
    for (int i = 0; i < kindCount; ++i) {
      if (node->kind == kinds[i]) {
        *pts = node->pts;
        return 1;
      }
    }
  }
  return 0;
}

int CFrameList::FindLastAtOrBefore(int64_t time, const int32_t* kinds, int kindCount, int64_t* pts) {
  CAutoLock guard(&m_lock);
  int found = -1;
  int index = 0;
  // Runs to the end of the list, since a later match replaces an earlier one and pts order is not
  // assumed.
  for (const auto& node : m_nodes) {
    if (node->pts <= time && std::find(kinds, kinds + kindCount, node->kind) != kinds + kindCount) {
      found = index;
      if (pts) *pts = node->pts;
    }
    ++index;
  }
  return found;
}

int CFrameList::DropThrough(uint64_t time) {
  CAutoLock guard(&m_lock);
  for (auto it = m_nodes.begin(); it != m_nodes.end();) {
    // A negative pts becomes a huge unsigned value here, so an ordinary time leaves that frame
    // queued.
    if (static_cast<uint64_t>((*it)->pts) > time) ++it;
    else it = m_nodes.erase(it);
  }
  return 1;
}

int CFrameList::Clear() {
  CAutoLock guard(&m_lock);
  m_nodes.clear();
  return 1;
}
