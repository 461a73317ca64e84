/*
 * Gives the code under test one process-wide fake as its engine.
 */
#include "FakeEngine.h"

FakeEngine& TheFakeEngine() {
  static FakeEngine engine;
  return engine;
}

IBrowserEngine* GetBrowserEngine() { return &TheFakeEngine(); }
