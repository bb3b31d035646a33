// What a public reader prints: a command's output (standard error with it)
// and the title lengths of an lsdvd listing.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

inline std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen((command + " 2>&1 </dev/null").c_str(), "r")) {
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, p)) > 0;) out.append(chunk, n);
    pclose(p);
  }
  return out;
}

// "Title: 01, Length: 00:02:00.967 ..." lines of lsdvd: the lengths in seconds.
inline std::vector<double> TitleLengths(const std::string& listing) {
  std::vector<double> lengths;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    int title = 0, h = 0, m = 0;
    double s = 0;
    if (std::sscanf(line.c_str(), "Title: %d, Length: %d:%d:%lf", &title, &h, &m, &s) == 4)
      lengths.push_back(h * 3600.0 + m * 60.0 + s);
  }
  return lengths;
}
