// Load and unload of libworkpool.so: the logger is named when the library
// is loaded and released when it is unloaded.
#include "DetachedThreads.h"
#include "helper/LogFile.h"

LUNOQ_LOG_MODULE("workpool")

namespace {

__attribute__((destructor)) void WorkPoolUnload() {
  workpool::ReapDetachedThreads();
  ReleaseLogFile();
}

}  // namespace
