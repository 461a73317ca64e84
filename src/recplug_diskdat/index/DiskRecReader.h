// The disk variant of the .dat reader: the same reader, except that a file
// that cannot be opened fails quietly (the disk index probes many numbered
// files), and an opened file logs its name and times once.
#pragma once

#include "datcore/recRead.h"

class CDiskRecReader : public CRecReader {
 public:
  // As CRecReader::Open, without the error line for a file that cannot be
  // opened; the reader then closes without the close line.
  bool Open(const char* path) { return Open(this, path); }
  // The same open for any .dat reader (a file class that holds a plain one).
  static bool Open(CRecReader* reader, const char* path);
};
