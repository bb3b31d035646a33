// Where the program-stream dumps print: one line per Print, in the manner of
// printf; OpenLevel and CloseLevel bracket the lines of one unit so that a
// sink can indent them. Supplied by the caller.
#pragma once

#include <cstdarg>

class PsDumpSink {
 public:
  virtual ~PsDumpSink();
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  virtual void PrintV(const char* format, va_list args) = 0;
  virtual void OpenLevel() = 0;
  virtual void CloseLevel() = 0;
};
