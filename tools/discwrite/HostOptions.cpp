/*
 * Turns the command line into a filled HostOptions, or into a one-line reason why it cannot.
 * ParseArgs walks the arguments once, hands each option to ParseOption, which passes those with
 * checked values on to ParseValue, and runs CheckCombination only when every argument has been
 * taken. The first answer other than Ok ends the parse and goes back to the caller unchanged. Two
 * constant tables pair names with codes; the same tables serve parsing and naming, and the media
 * table also supplies its lines of the help text.
 */
#include "tools/discwrite/HostOptions.h"

#include <cerrno>
#include <cstdio>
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

// The media of the virtual drive, by the names printed on the discs.
struct MediaEntry {
  const char* name;
  uint32_t code;
  // Shown in the help text only; no check here compares a chosen format with it.
  const char* formats;  // what it takes, the first its default
};
constexpr MediaEntry kMedia[] = {
    {"cd-r", 0x2, "vcd, svcd, data"},
    {"cd-rw", 0x4, "vcd, svcd, data"},
    {"dvd-r", 0x10, "dvd-video (the default medium)"},
    {"dvd-rw", 0x20, "dvd-vr, dvd-video"},
    {"dvd-ram", 0x40, "dvd-vrm (dvd-video also goes there)"},
    {"dvd+rw", 0x80, "dvd-vr, dvd-video"},
    {"dvd+r", 0x100, "dvd-vrm, on an exclusive volume handle"},
    {"bd-re", 0x4000, "bdav or bdav-dv, by the input without --format"},
};

// A name of a table of names and codes, or a number that valid() takes.
template <typename Entry, size_t N, typename Valid>
bool ParseNameOrCode(const Entry (&table)[N], const std::string& text, uint32_t& code, Valid valid) {
  // Names are compared first, exactly and with case, so "DVD-R" matches none and then fails as a
  // number too.
  for (const Entry& e : table)
    if (text == e.name) {
      code = e.code;
      return true;
    }
  // Parsed into a local so that the caller's code keeps its value when the number is malformed or
  // valid() refuses it.
  uint32_t v = 0;
  if (!HostOptions::ParseNumber(text, v) || !valid(v)) return false;
  code = v;
  return true;
}
}  // namespace

// The base is 10 unless a 0x or 0X prefix is followed by something: "0x1F" gives 31, while "010"
// gives 10, not octal 8. A bare "0x" stays decimal and fails at the x. The result is written on
// success only.
bool HostOptions::ParseNumber(const std::string& text, uint32_t& value) {
  // strtoull takes a leading sign and negates modulo 2^64 instead of failing, so a sign in first
  // place is refused beforehand.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  int base = 10;
  std::string digits = text;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    digits = text.substr(2);
  }
  if (digits.empty()) return false;
  // strtoull sets errno on overflow but does not clear it on success; a value left by an earlier
  // call would look like a failure.
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(digits.c_str(), &end, base);
  // The end test refuses trailing characters ("12a") and text without digits. The last test is
  // needed because the parse is wider than the result: 4294967296 fits the 64 bits but would be
  // cut to 0 by the cast.
  if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

// "dvd-r", "16" and "0x10" all give 0x10. Code 0 is not in the table and is refused, which leaves
// 0 free to mean that no medium was given.
bool HostOptions::ParseMedia(const std::string& text, uint32_t& code) {
  // Only the codes listed: the drive keeps its medium in a side file, and a
  // code no writer knows would make every later run on the image fail.
  return ParseNameOrCode(kMedia, text, code, [](uint32_t v) { return *MediaName(v) != '\0'; });
}

// The answer is never null: ParseMedia reads its first character to tell a listed code from an
// unlisted one.
const char* HostOptions::MediaName(uint32_t code) {
  for (const MediaEntry& m : kMedia)
    if (m.code == code) return m.name;
  return "";
}

// As a number, 0, 5 and 7 pass too, though the table has no name for them.
bool HostOptions::ParseFormat(const std::string& text, uint32_t& code) {
  return ParseNameOrCode(kFormats, text, code, [](uint32_t v) { return v <= 10; });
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
  std::string media;
  for (const MediaEntry& m : kMedia) {
    // The longest table line comes to fewer than 100 characters. snprintf would cut one that
    // outgrew the buffer and lose its newline, so check this size when lengthening an entry.
    char code[16], line[128];
    std::snprintf(code, sizeof code, "0x%X", m.code);
    std::snprintf(line, sizeof line, "                        %-8s %-7s %s\n", m.name, code, m.formats);
    media += line;
  }
  return
      "Usage: discwrite [options] INPUT...\n"
      "       discwrite --folder DIR | --drive IMAGE --finalize\n"
      "Records each INPUT as one recording (title, VOB or track) onto a virtual\n"
      "drive or into a folder; '-' reads standard input. With --finalize and no\n"
      "INPUT, finalises the folder or disc as it stands.\n"
      "\n"
      "Target (exactly one):\n"
      "  --folder DIR        record into a folder (DVD-Video VIDEO_TS or BDAV);\n"
      "                      the format defaults to dvd-video there\n"
      "  --drive IMAGE       record onto a virtual drive whose disc image is IMAGE\n"
      "                      (created when missing), as drive \"X:\\\"\n"
      "  --media MEDIUM      medium of the virtual drive, by name or code (decimal\n"
      "                      or 0x hex), and the formats it takes (the first is\n"
      "                      its default):\n" +
      media +
      "                      data (8) stages AVI files under --work and burns\n"
      "                      them at --finalize, one recording a disc, onto any\n"
      "                      of these media but bd-re (cd-r, dvd-r and dvd+r\n"
      "                      when blank)\n"
      "\n"
      "Recording:\n"
      "  --format F          dvd-video (1), dvd-vrm (2), dvd-vr (3), vcd (4),\n"
      "                      svcd (6), data (8), bdav (9), bdav-dv (10), or a\n"
      "                      code 0-10; default: the medium's default (0)\n"
      "  --label TEXT        volume label\n"
      "  --chapters MINUTES  automatic chapter marks every MINUTES (1-120)\n"
      "  --mode N            recording mode (the dvd-vrm writer on a drive)\n"
      "  --work DIR          working folder for staged and image files\n"
      "  --image-mode        record the Video CD tracks into image folders under\n"
      "                      --work, burnt onto the drive's disc at --finalize\n"
      "  --next-disc IMAGE   a further blank disc of the same medium, loaded when\n"
      "                      the job asks for the next disc (repeatable, in order)\n"
      "  --istream           write through the input pin's IStream (data discs)\n"
      "  --finalize          finalise the disc or folder after the recordings,\n"
      "                      also when one of them failed\n"
      "  --quiet             no progress output\n"
      "  --help              this text\n"
      "\n"
      "Inputs: MPEG program streams go one pack per sample (navigation packs as\n"
      "sync samples; for the DVD formats in whole 2048-byte packs, dropping\n"
      "damaged and partial packs with a note), transport streams in whole\n"
      "188/192-byte packets, DV in whole 80-byte blocks, AVI with byte offsets\n"
      "as sample times. Each input is recorded when it can be; a failed one is\n"
      "reported and the others go on.\n"
      "\n"
      "Exit status: 0 success, 1 a recording or finalising failed, 2 bad usage.\n";
}

// On return i stands on the last argument used: the option itself, or its value when that was a
// separate argument.
HostOptions::Parse HostOptions::ParseOption(int argc, const char* const* argv, int& i, HostOptions& out,
                                            std::string& error) {
  std::string arg = argv[i];
  std::string value;
  bool hasInline = false;
  const size_t eq = arg.find('=');
  // Split at the first '=' only, so "--label=a=b" gives the value "a=b". Short options are not
  // split: "-q=1" stays whole and is refused as unknown.
  if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
    value = arg.substr(eq + 1);
    arg = arg.substr(0, eq);
    hasInline = true;
  }
  auto flag = [&](bool& target) {
    if (hasInline) {
      error = "option " + arg + " takes no value";
      return Parse::Bad;
    }
    target = true;
    return Parse::Ok;
  };
  // The next argument is the value even when it begins with a dash, so a label may do so. An
  // inline value wins, even an empty one, and then i does not move.
  auto takeValue = [&]() {
    if (hasInline) return true;
    if (i + 1 >= argc) {
      error = "option " + arg + " needs a value";
      return false;
    }
    // Moves the caller's loop index as well, so that the value is not read again as an input.
    value = argv[++i];
    return true;
  };
  // A value that must not be empty, into target.
  auto name = [&](std::string& target, const char* what) {
    if (!takeValue()) return Parse::Bad;
    if (value.empty()) {
      error = arg + " needs " + what;
      return Parse::Bad;
    }
    target = value;
    return Parse::Ok;
  };
  auto refuse = [&](const std::string& why) {
    error = why;
    return Parse::Bad;
  };
  if (arg == "--help" || arg == "-h") return Parse::Help;
  if (arg == "--istream") return flag(out.useIStream);
  if (arg == "--finalize") return flag(out.finalize);
  if (arg == "--quiet" || arg == "-q") return flag(out.quiet);
  if (arg == "--folder") return name(out.folder, "a folder name");
  if (arg == "--drive") return name(out.driveImage, "an image file name");
  if (arg == "--work") return name(out.workFolder, "a folder name");
  if (arg == "--image-mode") return flag(out.imageMode);
  if (arg == "--next-disc") {
    // Read into a local and then appended: repeating this option adds a disc, where repeating
    // --folder or --drive replaces the name.
    std::string image;
    if (name(image, "an image file name") != Parse::Ok) return Parse::Bad;
    out.nextDiscs.push_back(image);
    return Parse::Ok;
  }
  // Tested before a value is taken, so that an unknown option at the end of the line is called
  // unknown rather than short of a value. An option added here needs its own branch in ParseValue,
  // whose last branch treats whatever is left as --mode.
  if (arg != "--format" && arg != "--media" && arg != "--label" && arg != "--chapters" && arg != "--mode")
    return refuse("unknown option '" + arg + "'");
  if (!takeValue()) return Parse::Bad;
  return ParseValue(arg, value, out, error);
}

HostOptions::Parse HostOptions::ParseValue(const std::string& arg, const std::string& value, HostOptions& out,
                                           std::string& error) {
  auto refuse = [&](const std::string& why) {
    error = why;
    return Parse::Bad;
  };
  if (arg == "--format") {
    if (!ParseFormat(value, out.format))
      return refuse("unknown format '" + value +
                    "' (dvd-video, dvd-vrm, dvd-vr, vcd, svcd, data, bdav, bdav-dv or 0-10)");
    // Keeps an explicit "--format 0" apart from no --format at all; CheckCombination puts in the
    // folder default only for the latter.
    out.formatGiven = true;
    // No name in the table begins with a digit, so the first character tells "vcd" from "4"
    // although both give code 4.
    out.formatNamed = !value.empty() && (value[0] < '0' || value[0] > '9');
  } else if (arg == "--media") {
    if (!ParseMedia(value, out.media))
      return refuse("unknown media '" + value + "' (cd-r, cd-rw, dvd-r, dvd-rw, dvd-ram, dvd+rw, dvd+r, " +
                    "bd-re or their codes, see --help)");
  } else if (arg == "--label") {
    // An empty label is accepted, and labelGiven is what tells it from no label.
    out.label = value;
    out.labelGiven = true;
  } else if (arg == "--chapters") {
    if (!ParseNumber(value, out.chapterMinutes) || out.chapterMinutes < 1 || out.chapterMinutes > 120)
      return refuse("bad chapter interval '" + value + "' (minutes, 1-120)");
    out.chaptersGiven = true;
  } else {
    if (!ParseNumber(value, out.mode)) return refuse("bad recording mode '" + value + "'");
    out.modeGiven = true;
  }
  return Parse::Ok;
}

// Runs after the whole line is read, so the order of the options does not matter. The first rule
// broken gives the message, and later rules rely on earlier ones: past the first, exactly one
// target is set.
HostOptions::Parse HostOptions::CheckCombination(HostOptions& out, std::string& error) {
  // Equal emptiness means both targets or neither; the message is then chosen by which of the two
  // it is.
  if (out.folder.empty() == out.driveImage.empty()) {
    error = out.folder.empty() ? "no target: give --folder DIR or --drive IMAGE"
                               : "give either --folder or --drive, not both";
    return Parse::Bad;
  }
  if (!out.folder.empty() && out.media != 0) {
    error = "--media applies to --drive only";
    return Parse::Bad;
  }
  if (!out.folder.empty() && (out.imageMode || !out.nextDiscs.empty())) {
    error = std::string(out.imageMode ? "--image-mode" : "--next-disc") + " applies to --drive only";
    return Parse::Bad;
  }
  if (out.imageMode && out.workFolder.empty()) {
    error = "--image-mode needs --work DIR for the image folders";
    return Parse::Bad;
  }
  if (!out.folder.empty() && out.modeGiven) {
    // Neither folder writer has recording modes.
    error = "--mode applies to the dvd-vrm writer on a drive; the folder writers take no recording mode";
    return Parse::Bad;
  }
  // Compares the code, so "data" and "8" are caught alike.
  if (out.format == 8 && !out.folder.empty()) {
    error = "data discs are recorded onto a --drive (the recordings are staged under --work and burnt at "
            "--finalize)";
    return Parse::Bad;
  }
  if (!out.folder.empty() && !out.formatGiven) out.format = 1;
  if (out.inputs.empty() && !out.finalize) {
    error = "no input files (give --finalize alone to finalise the target as it stands)";
    return Parse::Bad;
  }
  size_t stdinCount = 0;
  // Each match adds 1. A "-" given after "--" is stored as the same string and counts as standard
  // input too.
  for (const std::string& in : out.inputs) stdinCount += in == "-";
  if (stdinCount > 1) {
    error = "standard input ('-') can be given once only";
    return Parse::Bad;
  }
  return Parse::Ok;
}

HostOptions::Parse HostOptions::ParseArgs(int argc, const char* const* argv, HostOptions& out,
                                          std::string& error) {
  // Starts from the defaults, so nothing from an earlier parse into the same object remains.
  out = HostOptions();
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" and an empty argument are both shorter than two characters and go in as inputs;
    // after "--" everything does, so a file name may begin with a dash.
    if (optionsEnded || arg == "-" || arg.size() < 2 || arg[0] != '-') {
      out.inputs.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else {
      const Parse p = ParseOption(argc, argv, i, out, error);
      // Help leaves here before the combinations are checked, so "--help" works without a target.
      // A bad option before it is still reported first.
      if (p != Parse::Ok) return p;
    }
  }
  return CheckCombination(out, error);
}
