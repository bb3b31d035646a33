#include "tools/discwrite/HostOptions.h"

#include <cerrno>
#include <cstdlib>

namespace {
struct FormatEntry {
  const char* name;
  uint32_t code;
};
// Codes 5 and 7 are the second Video CD and Super Video CD codes: by number only.
constexpr FormatEntry kFormats[] = {
    {"dvd-video", 1}, {"dvd-vrm", 2}, {"dvd-vr", 3}, {"vcd", 4},    {"svcd", 6},
    {"data", 8},      {"bdav", 9},    {"bdav-dv", 10},
};
}  // namespace

bool HostOptions::ParseNumber(const std::string& text, uint32_t& value) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  int base = 10;
  std::string digits = text;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    digits = text.substr(2);
  }
  if (digits.empty()) return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(digits.c_str(), &end, base);
  if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

bool HostOptions::ParseFormat(const std::string& text, uint32_t& code) {
  for (const FormatEntry& f : kFormats)
    if (text == f.name) {
      code = f.code;
      return true;
    }
  uint32_t v = 0;
  if (!ParseNumber(text, v) || v > 10) return false;
  code = v;
  return true;
}

const char* HostOptions::FormatName(uint32_t code) {
  for (const FormatEntry& f : kFormats)
    if (f.code == code) return f.name;
  switch (code) {
    case 0: return "the medium's default format";
    case 5: return "vcd (code 5)";
    case 7: return "svcd (code 7)";
    default: return "unknown";
  }
}

std::string HostOptions::HelpText() {
  return
      "Usage: discwrite [options] INPUT...\n"
      "Records each INPUT as one recording (title, VOB or track) onto a virtual\n"
      "drive or into a folder; '-' reads standard input.\n"
      "\n"
      "Target (exactly one):\n"
      "  --folder DIR        record into a folder (DVD-Video VIDEO_TS or BDAV);\n"
      "                      the format defaults to dvd-video there\n"
      "  --drive IMAGE       record onto a virtual drive whose disc image is IMAGE\n"
      "                      (created when missing), as drive \"X:\\\"\n"
      "  --media CODE        medium of the virtual drive, decimal or 0x hex, and\n"
      "                      the formats it takes (the first is its default):\n"
      "                        0x2, 0x4  CD: vcd, svcd, data\n"
      "                        0x10      dvd-video (default medium)\n"
      "                        0x20      dvd-vr, dvd-video\n"
      "                        0x40      dvd-vrm (dvd-video also goes there)\n"
      "                        0x80      dvd-vr, dvd-video\n"
      "                        0x100     dvd-vrm, on an exclusive volume handle\n"
      "                        0x4000    bdav, bdav-dv\n"
      "                      data (8) stages AVI files on any medium of a drive\n"
      "                      that writes CDs\n"
      "\n"
      "Recording:\n"
      "  --format F          dvd-video (1), dvd-vrm (2), dvd-vr (3), vcd (4),\n"
      "                      svcd (6), data (8), bdav (9), bdav-dv (10), or a\n"
      "                      code 0-10; default: the medium's default (0)\n"
      "  --label TEXT        volume label\n"
      "  --chapters MINUTES  automatic chapter marks every MINUTES (1-120)\n"
      "  --mode N            recording mode (the dvd-vrm writer)\n"
      "  --work DIR          working folder for staged and image files\n"
      "  --istream           write through the input pin's IStream (data discs)\n"
      "  --finalize          finalise the disc or folder after the last recording\n"
      "  --quiet             no progress output\n"
      "  --help              this text\n"
      "\n"
      "Inputs: MPEG program streams go one pack per sample (navigation packs as\n"
      "sync samples), transport streams in whole 188/192-byte packets, DV in\n"
      "whole 80-byte blocks, AVI with byte offsets as sample times.\n"
      "\n"
      "Exit status: 0 success, 1 recording or finalising failed, 2 bad usage.\n";
}

HostOptions::Parse HostOptions::ParseArgs(int argc, const char* const* argv, HostOptions& out,
                                          std::string& error) {
  out = HostOptions();
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnded || arg == "-" || arg.size() < 2 || arg[0] != '-') {
      out.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string value;
    bool hasInline = false;
    size_t eq = arg.find('=');
    if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasInline = true;
    }
    auto flag = [&](bool& target) -> bool {
      if (hasInline) {
        error = "option " + arg + " takes no value";
        return false;
      }
      target = true;
      return true;
    };
    auto takeValue = [&]() -> bool {
      if (hasInline) return true;
      if (i + 1 >= argc) {
        error = "option " + arg + " needs a value";
        return false;
      }
      value = argv[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") return Parse::Help;
    if (arg == "--istream") {
      if (!flag(out.useIStream)) return Parse::Bad;
    } else if (arg == "--finalize") {
      if (!flag(out.finalize)) return Parse::Bad;
    } else if (arg == "--quiet" || arg == "-q") {
      if (!flag(out.quiet)) return Parse::Bad;
    } else if (arg == "--format") {
      if (!takeValue()) return Parse::Bad;
      if (!ParseFormat(value, out.format)) {
        error = "unknown format '" + value +
                "' (dvd-video, dvd-vrm, dvd-vr, vcd, svcd, data, bdav, bdav-dv or 0-10)";
        return Parse::Bad;
      }
      out.formatGiven = true;
    } else if (arg == "--folder") {
      if (!takeValue()) return Parse::Bad;
      if (value.empty()) {
        error = "--folder needs a folder name";
        return Parse::Bad;
      }
      out.folder = value;
    } else if (arg == "--drive") {
      if (!takeValue()) return Parse::Bad;
      if (value.empty()) {
        error = "--drive needs an image file name";
        return Parse::Bad;
      }
      out.driveImage = value;
    } else if (arg == "--media") {
      if (!takeValue()) return Parse::Bad;
      if (!ParseNumber(value, out.media) || out.media == 0) {
        error = "bad media code '" + value + "' (decimal or 0x hex, see --help)";
        return Parse::Bad;
      }
    } else if (arg == "--label") {
      if (!takeValue()) return Parse::Bad;
      out.label = value;
      out.labelGiven = true;
    } else if (arg == "--chapters") {
      if (!takeValue()) return Parse::Bad;
      if (!ParseNumber(value, out.chapterMinutes) || out.chapterMinutes < 1 ||
          out.chapterMinutes > 120) {
        error = "bad chapter interval '" + value + "' (minutes, 1-120)";
        return Parse::Bad;
      }
      out.chaptersGiven = true;
    } else if (arg == "--mode") {
      if (!takeValue()) return Parse::Bad;
      if (!ParseNumber(value, out.mode)) {
        error = "bad recording mode '" + value + "'";
        return Parse::Bad;
      }
      out.modeGiven = true;
    } else if (arg == "--work") {
      if (!takeValue()) return Parse::Bad;
      if (value.empty()) {
        error = "--work needs a folder name";
        return Parse::Bad;
      }
      out.workFolder = value;
    } else {
      error = "unknown option '" + arg + "'";
      return Parse::Bad;
    }
  }
  if (out.folder.empty() == out.driveImage.empty()) {
    error = out.folder.empty() ? "no target: give --folder DIR or --drive IMAGE"
                               : "give either --folder or --drive, not both";
    return Parse::Bad;
  }
  if (!out.folder.empty() && out.media != 0) {
    error = "--media applies to --drive only";
    return Parse::Bad;
  }
  if (!out.folder.empty() && !out.formatGiven) out.format = 1;
  if (out.inputs.empty()) {
    error = "no input files";
    return Parse::Bad;
  }
  size_t stdinCount = 0;
  for (const std::string& in : out.inputs) stdinCount += in == "-";
  if (stdinCount > 1) {
    error = "standard input ('-') can be given once only";
    return Parse::Bad;
  }
  return Parse::Ok;
}
