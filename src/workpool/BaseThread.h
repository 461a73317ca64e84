// The pool's thread class: the helper library's thread base, built so that
// the stop event is set only by a stop request, never by the work returning.
#pragma once

#include "helper/ThreadBase.h"

class CBaseThread : public CThreadBase {
 public:
  CBaseThread() : CThreadBase(false) {}
};
