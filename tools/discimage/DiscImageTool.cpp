/*
 * Main looks its first argument up in the table from Commands() and calls that entry's Run method
 * with the remaining arguments. The help text and the usage lines are printed from the same table,
 * so a new row shows up in them by itself. Entries with a fixed argument count are checked in
 * Main, the others by their own command class, and the exit status of the Run method becomes that
 * of the program.
 */
#include "tools/discimage/DiscImageTool.h"

#include <cstring>

#include "tools/discimage/BinCueExport.h"
#include "tools/discimage/ExportCommand.h"
#include "tools/discimage/FormatCommand.h"
#include "tools/discimage/ListCommand.h"

const std::vector<DiscImageTool::Command>& DiscImageTool::Commands() {
  // Built on the first call and shared from then on, so references to its entries stay valid.
  static const std::vector<Command> commands = {
      {"bincue", "IMAGE OUT.bin",
       "a CD drive image (IMAGE with its side file IMAGE.medium) as OUT.bin, 2352-byte sectors,\n"
       "      and the cue sheet OUT.cue",
       2, &DiscImageTool::RunBinCue},
      {"format", FormatCommand::kArguments,
       "makes IMAGE a new DVD-VR disc of that medium: an empty file system and an empty\n"
       "      DVD_RTAV/VR_MANGR.IFO (label QTX unless given)",
       kOwnArguments, &DiscImageTool::RunFormat},
      {"export", ExportCommand::kArguments, "copies the files of IMAGE's file system into the folder DIR",
       kOwnArguments, &DiscImageTool::RunExport},
      {"ls", ListCommand::kArguments, "lists the folders and files of IMAGE with their sectors and sizes",
       kOwnArguments, &DiscImageTool::RunList},
  };
  return commands;
}

std::string DiscImageTool::HelpText() {
  std::string text = "Usage: discimage COMMAND ARGS...\n\nCommands:\n";
  for (const Command& c : Commands())
    text += std::string("  ") + c.name + " " + c.arguments + "\n      " + c.summary + "\n";
  text += "\n`discimage COMMAND --help` shows one command's arguments.\n"
          "Exit status: 0 success, 1 the command failed, 2 bad usage.\n";
  return text;
}

int DiscImageTool::Usage(const std::string& message) {
  std::fprintf(err_, "discimage: %s\nTry 'discimage --help'.\n", message.c_str());
  return kExitUsage;
}

int DiscImageTool::Failure(const char* command, const std::string& message) {
  std::fprintf(err_, "discimage %s: %s\n", command, message.c_str());
  return kExitFailed;
}

int DiscImageTool::Main(int argc, const char* const* argv) {
  if (argc < 2) return Usage("no command given");
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    std::fputs(HelpText().c_str(), out_);
    return kExitOk;
  }
  for (const Command& c : Commands()) {
    if (name != c.name) continue;
    // At least two arguments are present here; with exactly two the range is empty.
    std::vector<std::string> args(argv + 2, argv + argc);
    // Help is answered only when it is the sole argument; beside others it goes through the checks
    // below.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
      std::fprintf(out_, "Usage: discimage %s %s\n      %s\n", c.name, c.arguments, c.summary);
      return kExitOk;
    }
    // Must come before the option test, which would refuse the dashes of these commands' own
    // options.
    if (c.argumentCount == kOwnArguments) return (this->*c.run)(args);
    // A lone "-" is one character long and passes as an ordinary argument.
    for (const std::string& a : args)
      if (a.size() > 1 && a[0] == '-') return Usage(std::string(c.name) + ": unknown option '" + a + "'");
    if (args.size() != c.argumentCount)
      return Usage(std::string(c.name) + ": expected " + c.arguments);
    return (this->*c.run)(args);
  }
  return Usage("unknown command '" + name + "'");
}

// Main has checked that there are exactly two arguments, so both can be indexed. Unusable output
// names end with the usage status 2, other failures with 1.
int DiscImageTool::RunBinCue(const std::vector<std::string>& args) {
  std::string error;
  const BinCueExport::Result r = BinCueExport::Export(args[0], args[1], &error);
  if (r == BinCueExport::Result::BadArgument) return Usage("bincue: " + error);
  if (r != BinCueExport::Result::Ok) return Failure("bincue", error);
  return kExitOk;
}

// These three get both streams, print their own messages and choose their own exit status.
int DiscImageTool::RunFormat(const std::vector<std::string>& args) { return FormatCommand::Run(args, out_, err_); }
int DiscImageTool::RunExport(const std::vector<std::string>& args) { return ExportCommand::Run(args, out_, err_); }
int DiscImageTool::RunList(const std::vector<std::string>& args) { return ListCommand::Run(args, out_, err_); }
