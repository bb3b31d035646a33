// discimage ls IMAGE: every folder and file of an image's file system, with
// the first sector and the size of each file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class ListCommand {
 public:
  static constexpr const char* kArguments = "IMAGE";
  // The exit status; messages go to err.
  static int Run(const std::vector<std::string>& args, FILE* out, FILE* err);
};
