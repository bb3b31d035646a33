// Runs discwrite (and the public readers) as a user does, through the
// shell, and reads files back: shared by the host's tests.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct RunResult {
  int status = -1;
  std::string output;  // standard output and standard error
};

// s in single quotes for the shell.
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// cmd through sh; standard input is /dev/null unless cmd redirects it.
inline RunResult Shell(const std::string& cmd) {
  RunResult r;
  FILE* p = popen(("exec 2>&1 </dev/null; " + cmd).c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// discwrite with args; redirect is added to the command as it stands.
inline RunResult DiscWrite(const std::vector<std::string>& args, const std::string& redirect = "") {
  std::string cmd = Quote(DISCWRITE_PATH);
  for (const std::string& a : args) cmd += " " + Quote(a);
  return Shell(cmd + (redirect.empty() ? "" : " " + redirect));
}

inline std::vector<uint8_t> ReadFile(const std::string& path, size_t limit = SIZE_MAX) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> v(std::istreambuf_iterator<char>(f), {});
  if (v.size() > limit) v.resize(limit);
  return v;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
