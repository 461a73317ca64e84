// A library for LogFileTest: its start-up code runs while the dynamic loader
// loads it, under the loader's lock, and calls back into the test program.
extern "C" void LogFileTestWhileLoading();

namespace {
const int g_entry = (LogFileTestWhileLoading(), 0);
}  // namespace
