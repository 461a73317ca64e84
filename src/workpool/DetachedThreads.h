// Threads that did not stop within their bounded wait. They are never
// killed: each is kept here, with everything it still uses, until its work
// has returned, and the library's code stays loaded for as long as the
// process runs once any thread has been left running.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

class CBaseThread;

namespace workpool {

// Takes ownership of thread objects whose threads were detached. Once every
// one of them has ended, a later ReapDetachedThreads deletes them and then
// calls release, which frees what they shared (it may be empty).
void KeepUntilEnded(std::vector<CBaseThread*> threads, std::function<void()> release = {});
inline void KeepDetachedThread(CBaseThread* thread) { KeepUntilEnded({thread}); }
// Frees what is kept for threads that have all ended; returns how many kept
// threads are still running.
size_t ReapDetachedThreads();

}  // namespace workpool
