/*
 * Owns an error's text in a heap buffer and prints it on request. Every allocation is the
 * non-throwing kind, because these objects are themselves exceptions: when memory runs out the
 * message stays null and Show reports that nothing was shown. Copies hold their own text.
 */
#include "imaging/EMyError.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {
constexpr size_t kMessageBuffer = 1024;
}

EMyError::EMyError(const EMyError& other) {
  if (other.message_) {
    size_t n = std::strlen(other.message_) + 1;
    message_ = new (std::nothrow) char[n];
    if (message_) std::memcpy(message_, other.message_, n);
  }
}

EMyError& EMyError::operator=(const EMyError& other) {
  if (this != &other) {
    // Copying first and swapping leaves the old text in copy, whose destructor frees it.
    EMyError copy(other);
    std::swap(message_, copy.message_);
  }
  return *this;
}

EMyError::~EMyError() { delete[] message_; }

void EMyError::SetMessage(const char* format, ...) {
  if (!message_) {
    message_ = new (std::nothrow) char[kMessageBuffer];
    if (!message_) return;
    message_[kMessageBuffer - 1] = 0;
  }
  va_list args;
  va_start(args, format);
  std::vsnprintf(message_, kMessageBuffer, format, args);
  va_end(args);
  message_[kMessageBuffer - 1] = 0;
}

int EMyError::Show(void* /*owner*/, const char* caption) const {
  if (!message_ || !*message_) return 0;
  std::fprintf(stderr, "%s: %s\n", caption ? caption : "", message_);
  return 1;
}
