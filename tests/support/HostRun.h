// Runs the command-line host in process (so that failures injected into the
// drive table reach it) and collects what it says on standard error.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/discwrite/DiscWriteHost.h"

// args without the program name; answers the exit status.
inline int RunHostInProcess(const std::vector<std::string>& args, std::string* messages) {
  std::vector<std::string> all = {"discwrite"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<const char*> argv;
  for (const std::string& a : all) argv.push_back(a.c_str());
  FILE* err = std::tmpfile();
  int status;
  {
    DiscWriteHost host(err, false);
    status = host.Main(int(argv.size()), argv.data());
  }
  if (messages) messages->clear();
  std::rewind(err);
  char text[4096];
  while (size_t n = std::fread(text, 1, sizeof text, err))
    if (messages) messages->append(text, n);
  std::fclose(err);
  return status;
}
