// A dump sink that formats every line and throws it away, so that fuzzing
// exercises the dumps' format strings and arguments.
#pragma once

#include <cstdio>

#include "mpeg/PsDumpSink.h"

class FuzzNullSink : public PsDumpSink {
 public:
  void PrintV(const char* format, va_list args) override {
    char line[256];
    std::vsnprintf(line, sizeof line, format, args);
  }
  void OpenLevel() override { ++depth; }
  void CloseLevel() override { --depth; }
  int depth = 0;
};
