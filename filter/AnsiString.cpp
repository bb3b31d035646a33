#include "filter/AnsiString.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "filter/HeapFunctions.h"

AnsiStringBase::~AnsiStringBase() {
  HeapFreeChecked(text);
  text = nullptr;
}

AnsiStringCore::~AnsiStringCore() = default;

AnsiString::AnsiString(const char* s) { Append(s); }

AnsiString::AnsiString(const char16_t* s) { Append(s); }

AnsiString::AnsiString(const AnsiString& other) : AnsiStringCore() { Append(other.text); }

AnsiString::AnsiString(AnsiString&& other) noexcept : AnsiStringCore() { TakeBuffer(other); }

AnsiString::~AnsiString() = default;

AnsiString& AnsiString::operator=(const AnsiString& other) {
  if (this == &other) return *this;
  Empty();
  Append(other.text);
  return *this;
}

AnsiString& AnsiString::operator=(AnsiString&& other) noexcept {
  if (this == &other) return *this;
  HeapFreeChecked(text);
  TakeBuffer(other);
  return *this;
}

void AnsiString::TakeBuffer(AnsiString& other) noexcept {
  text = other.text;
  capacity = other.capacity;
  length = other.length;
  other.text = nullptr;
  other.capacity = 0;
  other.length = 0;
}

AnsiString& AnsiString::operator=(const char* s) {
  if (s && text && s >= text && s < text + capacity) {
    // Assigning a part of our own text.
    AnsiString copy(s);
    return *this = std::move(copy);
  }
  Empty();
  Append(s);
  return *this;
}

AnsiString AnsiString::operator+(const char* s) const {
  AnsiString r(*this);
  r.Append(s);
  return r;
}

bool AnsiString::operator==(const char* other) const {
  return std::strcmp(c_str(), other ? other : "") == 0;
}

HRESULT AnsiString::Reserve(uint32_t n) {
  if (n <= capacity && text) return S_OK;
  if (n > kMaxCapacity) {
    FreeBuffer();
    return E_OUTOFMEMORY;
  }
  uint32_t want = n < 64 ? 64 : (n + 63) / 64 * 64;
  if (want < capacity) want = capacity;
  void* p = HeapReAllocZero(text, want);
  if (!p) {
    FreeBuffer();
    return E_OUTOFMEMORY;
  }
  text = static_cast<char*>(p);
  capacity = want;
  return S_OK;
}

void AnsiString::AppendBytes(const char* data, size_t count) {
  if (count == 0) return;
  if (count > kMaxCapacity || size_t(length) + count + 1 > kMaxCapacity) {
    FreeBuffer();
    return;
  }
  // The source may lie inside our own buffer, which Reserve may move.
  std::string keep;
  if (text && data >= text && data < text + capacity) {
    keep.assign(data, count);
    data = keep.data();
  }
  if (FAILED(Reserve(uint32_t(length + count + 1)))) return;
  std::memcpy(text + length, data, count);
  text[length + count] = '\0';
  length = uint32_t(std::strlen(text));
}

void AnsiString::Append(const char* s) {
  if (!s || !*s) return;
  AppendBytes(s, std::strlen(s));
}

void AnsiString::Append(const char16_t* s) {
  if (!s || !*s) return;
  std::string a = WideToAnsi(s);
  AppendBytes(a.data(), a.size());
}

void AnsiString::Empty() {
  if (text) std::memset(text, 0, capacity);
  length = 0;
}

void AnsiString::FreeBuffer() {
  HeapFreeChecked(text);
  text = nullptr;
  capacity = 0;
  length = 0;
}

AnsiString AnsiString::Mid(uint32_t start, uint32_t count) const {
  AnsiString r;
  if (start >= length) return r;
  uint32_t rest = length - start;
  if (count == kAll || count > rest) count = rest;
  r.AppendBytes(text + start, count);
  return r;
}

HRESULT AnsiString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  HRESULT hr = FormatV(format, args);
  va_end(args);
  return hr;
}

HRESULT AnsiString::FormatV(const char* format, va_list args) {
  if (!format) {
    Empty();
    return E_POINTER;
  }
  // Measure exactly over a copy of the arguments, then produce.
  va_list measure;
  va_copy(measure, args);
  int n = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (n < 0) {
    Empty();
    return E_INVALIDARG;
  }
  if (uint64_t(n) + 1 > kMaxCapacity) {
    FreeBuffer();
    return E_OUTOFMEMORY;
  }
  // Format into a scratch block: the arguments may point into our own text.
  AnsiString scratch;
  if (FAILED(scratch.Reserve(uint32_t(n) + 1))) {
    FreeBuffer();
    return E_OUTOFMEMORY;
  }
  va_list produce;
  va_copy(produce, args);
  std::vsnprintf(scratch.text, scratch.capacity, format, produce);
  va_end(produce);
  scratch.length = uint32_t(std::strlen(scratch.text));
  *this = std::move(scratch);
  return S_OK;
}

namespace {
uint32_t SatAdd(uint32_t a, uint64_t b) {
  uint64_t s = uint64_t(a) + b;
  return s > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(s);
}
size_t Wide16Length(const char16_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}
}  // namespace

uint32_t FormatMaxLength(const char* format, va_list argsIn) {
  if (!format) return 0;
  va_list args;
  va_copy(args, argsIn);
  uint32_t total = 0;
  for (const char* p = format; *p; ++p) {
    if (*p != '%' || p[1] == '%') {
      if (*p == '%') ++p;  // "%%" prints one character
      // An ordinary character adds the rest of the format's length: a
      // generous bound that needs no second pass.
      total = SatAdd(total, std::strlen(p));
      continue;
    }
    ++p;
    uint32_t extra = 0;
    for (;; ++p) {
      if (*p == '#') extra += 2;
      else if (*p == '-' || *p == '+' || *p == '0' || *p == ' ') {
      } else break;
    }
    uint64_t width = 0;
    if (*p == '*') {
      int w = va_arg(args, int);
      width = w < 0 ? uint64_t(-int64_t(w)) : uint64_t(w);
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') width = width * 10 + uint64_t(*p++ - '0');
    }
    bool hasPrecision = false;
    uint64_t precision = 0;
    if (*p == '.') {
      hasPrecision = true;
      ++p;
      if (*p == '*') {
        int pr = va_arg(args, int);
        precision = pr < 0 ? 0 : uint64_t(pr);
        hasPrecision = pr >= 0;
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') precision = precision * 10 + uint64_t(*p++ - '0');
      }
    }
    enum { kInt, kLong, kLongLong, kSize } size = kInt;
    bool shortPrefix = false, longPrefix = false, longDouble = false;
    for (;;) {
      if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
        size = kLongLong;
        p += 3;
      } else if (*p == 'h') {
        shortPrefix = true;
        ++p;
      } else if (*p == 'l') {
        longPrefix = true;
        size = size == kLong ? kLongLong : kLong;
        ++p;
      } else if (*p == 'z' || *p == 'j' || *p == 't') {
        size = kSize;
        ++p;
      } else if (*p == 'F' || *p == 'L' || *p == 'N' || *p == 'q') {
        if (*p == 'q') size = kLongLong;
        if (*p == 'L') longDouble = true;
        ++p;
      } else {
        break;
      }
    }
    if (!*p) break;
    uint64_t item = 0;
    switch (*p) {
      case 'c':
      case 'C':
        (void)va_arg(args, int);
        item = 2;
        break;
      case 's':
      case 'S': {
        bool wide = (*p == 'S');
        if (shortPrefix) wide = false;
        if (longPrefix) wide = true;
        uint64_t len;
        if (wide) {
          // Wide text here is UTF-16; an ANSI character takes up to 3 bytes.
          const char16_t* s = va_arg(args, const char16_t*);
          len = s ? 3 * uint64_t(Wide16Length(s)) : 6;
        } else {
          const char* s = va_arg(args, const char*);
          len = s ? std::strlen(s) : 6;
        }
        if (len < 1) len = 1;
        if (hasPrecision && precision < len) len = precision;
        item = len > width ? len : width;
        break;
      }
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
        if (size == kLongLong) (void)va_arg(args, long long);
        else if (size == kLong) (void)va_arg(args, long);
        else if (size == kSize) (void)va_arg(args, size_t);
        else (void)va_arg(args, int);
        item = width + precision > 32 ? width + precision : 32;
        break;
      case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
        if (longDouble) (void)va_arg(args, long double);
        else (void)va_arg(args, double);
        item = width + precision > 128 ? width + precision : 128;
        break;
      case 'f':
      case 'F':
        if (longDouble) (void)va_arg(args, long double);
        else (void)va_arg(args, double);
        item = width > precision + 318 ? width : precision + 318;
        break;
      case 'p':
        (void)va_arg(args, void*);
        item = width + precision > 32 ? width + precision : 32;
        break;
      case 'n':
        (void)va_arg(args, int*);
        break;
      default:
        break;
    }
    total = SatAdd(total, item + extra);
  }
  va_end(args);
  return total;
}
