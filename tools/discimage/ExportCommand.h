// discimage export IMAGE DIR: copies the files of an image's file system to
// a folder tree under DIR (created when missing).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class ExportCommand {
 public:
  static constexpr const char* kArguments = "IMAGE DIR";
  static int Run(const std::vector<std::string>& args, FILE* out, FILE* err);
};
