// The program behind discwrite: creates the filter through the library's COM
// entry point, sets it up from the command line, connects an output pin of
// its own, feeds each input as one recording and optionally finalises.
#pragma once

#include <cstdio>
#include <string>

#include "tools/discwrite/HostOptions.h"

class DiscWriteHost {
 public:
  enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

  // Messages and progress go to err; a terminal gets a redrawn bar.
  DiscWriteHost(FILE* err, bool terminal) : err_(err), terminal_(terminal) {}

  // The whole program: parses argv, runs, answers the exit status.
  int Main(int argc, const char* const* argv);
  // Runs with parsed options.
  int Run(HostOptions options);

  // An absolute form of path (relative to the working folder), without
  // resolving links; the folder function skips a path's first component.
  static std::string AbsolutePath(const std::string& path);

 private:
  void Error(const std::string& text);

  FILE* err_;
  bool terminal_;
};
