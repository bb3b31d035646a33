// The command line of discwrite: what to record, where, and how.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HostOptions {
  enum class Parse { Ok, Help, Bad };

  std::vector<std::string> inputs;  // "-" is standard input
  uint32_t format = 0;              // DiscFormatCode; 0 the medium's default
  bool formatGiven = false;
  bool formatNamed = false;         // given by its name, not its code
  std::string folder;               // --folder DIR
  std::string driveImage;           // --drive IMAGE
  uint32_t media = 0;               // --media NAME or CODE (0: not given)
  std::string label;
  bool labelGiven = false;
  uint32_t chapterMinutes = 0;      // --chapters
  bool chaptersGiven = false;
  uint32_t mode = 0;                // --mode
  bool modeGiven = false;
  std::string workFolder;           // --work
  bool imageMode = false;           // --image-mode: record into image folders under --work
  std::vector<std::string> nextDiscs;  // --next-disc IMAGE: blank media queued behind the first
  bool useIStream = false;
  bool finalize = false;
  bool quiet = false;

  // Parses argv[1..argc-1]; on Bad, error holds a one-line reason.
  static Parse ParseArgs(int argc, const char* const* argv, HostOptions& out, std::string& error);
  static std::string HelpText();
  // "dvd-video" and the other names, or a code 0-10.
  static bool ParseFormat(const std::string& text, uint32_t& code);
  // "dvd-r" and the other names of the media --help lists, or their code.
  static bool ParseMedia(const std::string& text, uint32_t& code);
  // Decimal or 0x-prefixed hexadecimal, 32 bits.
  static bool ParseNumber(const std::string& text, uint32_t& value);
  static const char* FormatName(uint32_t code);
  static const char* MediaName(uint32_t code);  // "" for a code --help does not list

 private:
  // One argument at argv[i] (with its value, which may move i on).
  static Parse ParseOption(int argc, const char* const* argv, int& i, HostOptions& out, std::string& error);
  // The value of an option that takes one (--format, --media, --label,
  // --chapters, --mode).
  static Parse ParseValue(const std::string& arg, const std::string& value, HostOptions& out, std::string& error);
  // The options that only go together in some ways, after all are read.
  static Parse CheckCombination(HostOptions& out, std::string& error);
};
