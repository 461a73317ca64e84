// Threads that did not stop within their bounded wait. They are never
// killed: each is kept here, with everything it still uses, until its work
// has returned, and the library's code stays loaded for as long as the
// process runs once any thread has been left running.
#pragma once

#include <cstddef>

class CBaseThread;

namespace workpool {

// Takes ownership of a thread object whose thread was detached. The object
// is deleted by a later ReapDetachedThreads once its work has returned.
void KeepDetachedThread(CBaseThread* thread);
// Deletes the kept objects whose work has returned; returns how many are
// still running.
size_t ReapDetachedThreads();

}  // namespace workpool
