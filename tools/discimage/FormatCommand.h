// discimage format --media 0x20|0x80 IMAGE [--label TEXT]: makes IMAGE a
// new DVD-VR disc: the drive's medium of that code (kept in the image's side
// file), an empty file system and an empty DVD_RTAV/VR_MANGR.IFO at byte
// 1,048,576, where the DVD-VR writer expects the management file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class FormatCommand {
 public:
  static constexpr const char* kArguments = "--media 0x20|0x80 IMAGE [--label TEXT]";
  static int Run(const std::vector<std::string>& args, FILE* out, FILE* err);
};
