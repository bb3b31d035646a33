// The command line of discimage: `discimage COMMAND ARGS...`, one entry of
// a table per command, each with its own usage and arguments.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class DiscImageTool {
 public:
  enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

  DiscImageTool(FILE* out, FILE* err) : out_(out), err_(err) {}

  // The whole program: picks the command, runs it, answers the exit status.
  int Main(int argc, const char* const* argv);

  static std::string HelpText();

 private:
  struct Command {
    const char* name;
    const char* arguments;  // for the usage line
    const char* summary;
    size_t argumentCount;
    int (DiscImageTool::*run)(const std::vector<std::string>& args);
  };
  static const std::vector<Command>& Commands();

  int RunBinCue(const std::vector<std::string>& args);
  // Commands with options check their own arguments (argumentCount
  // kOwnArguments).
  static constexpr size_t kOwnArguments = size_t(-1);
  int RunFormat(const std::vector<std::string>& args);
  int RunExport(const std::vector<std::string>& args);
  int RunList(const std::vector<std::string>& args);

  int Usage(const std::string& message);
  int Failure(const char* command, const std::string& message);

  FILE* out_;
  FILE* err_;
};
