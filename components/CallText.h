// Arguments of a component call as the call log shows them: numbers in
// decimal, strings as they stand, separated by ", ".
#pragma once

#include <sstream>
#include <string>

#include "platform/ComBase.h"

inline void AppendCallArg(std::ostringstream& o, BSTR s) { o << WideToAnsi(s); }
inline void AppendCallArg(std::ostringstream& o, const std::string& s) { o << s; }
inline void AppendCallArg(std::ostringstream& o, const char* s) { o << s; }
inline void AppendCallArg(std::ostringstream& o, uint32_t v) { o << v; }

template <class... A>
std::string CallArgs(const A&... args) {
  std::ostringstream o;
  bool first = true;
  ((o << (first ? "" : ", "), AppendCallArg(o, args), first = false), ...);
  return o.str();
}
