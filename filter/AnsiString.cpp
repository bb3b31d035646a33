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

namespace {

// One conversion of a format, as both the formatter and the measure read it,
// so that the two always take the same arguments in the same order.
struct Conversion {
  enum Size { kInt, kChar, kShort, kLong, kLongLong, kSize, kMax, kPtrDiff, kLongDouble };
  std::string flags;           // of "#-+0 ", as written
  uint64_t width = 0;
  bool hasPrecision = false;
  uint64_t precision = 0;
  Size size = kInt;
  bool shortPrefix = false;    // 'h': narrow text
  bool longPrefix = false;     // 'l': wide text
  char type = '\0';
  bool leftAlign() const { return flags.find('-') != std::string::npos; }
  // Text and characters are wide (UTF-16) for S and C, reversed by h and l.
  bool wide() const {
    if (shortPrefix) return false;
    if (longPrefix) return true;
    return type == 'S' || type == 'C';
  }
};

// Decimal digits, saturating far above any length a string may hold.
const char* ReadDigits(const char* p, uint64_t& value) {
  for (; *p >= '0' && *p <= '9'; ++p) value = value > 0xFFFFFFFFu ? value : value * 10 + uint64_t(*p - '0');
  return p;
}

// Reads the conversion after a '%' (p points past it), taking '*' widths and
// precisions from args. Answers the position after the type character, or
// null when the format ends inside the conversion.
const char* ReadConversion(const char* p, va_list* args, Conversion& c) {
  for (; *p && std::strchr("#-+0 ", *p); ++p) c.flags += *p;
  if (*p == '*') {
    int w = va_arg(*args, int);
    // A negative width taken from the arguments means left-aligned.
    if (w < 0) c.flags += '-';
    c.width = w < 0 ? uint64_t(-int64_t(w)) : uint64_t(w);
    ++p;
  } else {
    p = ReadDigits(p, c.width);
  }
  if (*p == '.') {
    c.hasPrecision = true;
    ++p;
    if (*p == '*') {
      int pr = va_arg(*args, int);
      // A negative precision from the arguments counts as none.
      c.hasPrecision = pr >= 0;
      c.precision = pr < 0 ? 0 : uint64_t(pr);
      ++p;
    } else {
      p = ReadDigits(p, c.precision);
    }
  }
  for (;;) {
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      c.size = Conversion::kLongLong;
      p += 3;
    } else if (*p == 'h') {
      c.size = c.shortPrefix ? Conversion::kChar : Conversion::kShort;
      c.shortPrefix = true;
      ++p;
    } else if (*p == 'l') {
      c.size = c.longPrefix ? Conversion::kLongLong : Conversion::kLong;
      c.longPrefix = true;
      ++p;
    } else if (*p == 'q') {
      c.size = Conversion::kLongLong;
      ++p;
    } else if (*p == 'z' || *p == 'j' || *p == 't') {
      c.size = *p == 'z' ? Conversion::kSize : *p == 'j' ? Conversion::kMax : Conversion::kPtrDiff;
      ++p;
    } else if (*p == 'L') {
      c.size = Conversion::kLongDouble;
      ++p;
    } else if (*p == 'F' || *p == 'N') {
      ++p;  // far and near pointers: no meaning here
    } else {
      break;
    }
  }
  if (!*p) return nullptr;
  c.type = *p;
  return p + 1;
}

bool IsIntegerType(char t) { return std::strchr("diuxXo", t) != nullptr; }
// 'F' is read as a size prefix, as the measure has always read it.
bool IsFloatType(char t) { return std::strchr("eEgGaAf", t) != nullptr; }

// An integer argument as the size prefix says it was passed.
long long SignedArgument(Conversion::Size size, va_list* args) {
  switch (size) {
    case Conversion::kLong: return va_arg(*args, long);
    case Conversion::kLongLong: return va_arg(*args, long long);
    case Conversion::kSize: return static_cast<long long>(va_arg(*args, size_t));
    case Conversion::kMax: return va_arg(*args, intmax_t);
    case Conversion::kPtrDiff: return va_arg(*args, ptrdiff_t);
    default: return va_arg(*args, int);
  }
}

unsigned long long UnsignedArgument(Conversion::Size size, va_list* args) {
  switch (size) {
    case Conversion::kLong: return va_arg(*args, unsigned long);
    case Conversion::kLongLong: return va_arg(*args, unsigned long long);
    case Conversion::kSize: return va_arg(*args, size_t);
    case Conversion::kMax: return va_arg(*args, uintmax_t);
    case Conversion::kPtrDiff: return static_cast<unsigned long long>(va_arg(*args, ptrdiff_t));
    default: return va_arg(*args, unsigned int);
  }
}

// The C library's spelling of the conversion with its width and precision
// resolved, for a value passed as `cast` says ("ll", "L" or "").
std::string CSpec(const Conversion& c, const char* cast, char type) {
  std::string spec = "%" + c.flags;
  if (c.width) spec += std::to_string(c.width);
  if (c.hasPrecision) spec += "." + std::to_string(c.precision);
  spec += cast;
  spec += type;
  return spec;
}

template <typename T>
bool AppendPrinted(std::string& out, const std::string& spec, T value) {
  int n = std::snprintf(nullptr, 0, spec.c_str(), value);
  if (n < 0) return false;
  size_t at = out.size();
  out.resize(at + size_t(n) + 1);
  std::snprintf(&out[at], size_t(n) + 1, spec.c_str(), value);
  out.resize(at + size_t(n));
  return true;
}

// Text padded to the width; the precision cuts it (in bytes, as the C
// library cuts narrow text), never inside a UTF-8 sequence.
void AppendText(std::string& out, const Conversion& c, const char* text, size_t length) {
  if (c.hasPrecision && c.precision < length) {
    length = size_t(c.precision);
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  size_t pad = c.width > length ? size_t(c.width - length) : 0;
  if (!c.leftAlign()) out.append(pad, ' ');
  out.append(text, length);
  if (c.leftAlign()) out.append(pad, ' ');
}

// Stores the count of bytes produced so far where a %n argument points.
void StoreCount(Conversion::Size size, va_list* args, size_t count) {
  switch (size) {
    case Conversion::kChar: *va_arg(*args, signed char*) = static_cast<signed char>(count); break;
    case Conversion::kShort: *va_arg(*args, short*) = static_cast<short>(count); break;
    case Conversion::kLong: *va_arg(*args, long*) = static_cast<long>(count); break;
    case Conversion::kLongLong: *va_arg(*args, long long*) = static_cast<long long>(count); break;
    case Conversion::kSize: *va_arg(*args, size_t*) = count; break;
    case Conversion::kMax: *va_arg(*args, intmax_t*) = static_cast<intmax_t>(count); break;
    case Conversion::kPtrDiff: *va_arg(*args, ptrdiff_t*) = static_cast<ptrdiff_t>(count); break;
    default: *va_arg(*args, int*) = static_cast<int>(count); break;
  }
}

// Produces one conversion, taking its argument. False for a conversion
// whose argument cannot be known or that the C library refuses.
bool AppendConversion(std::string& out, const Conversion& c, va_list* args) {
  const char t = c.type;
  if (t == 's' || t == 'S') {
    if (c.wide()) {
      // Our wide text is UTF-16, not the C library's 32-bit wchar_t.
      const char16_t* w = va_arg(*args, const char16_t*);
      std::string text = w ? WideToAnsi(w) : std::string("(null)");
      AppendText(out, c, text.data(), text.size());
    } else {
      const char* s = va_arg(*args, const char*);
      if (!s) s = "(null)";
      AppendText(out, c, s, std::strlen(s));
    }
    return true;
  }
  if (t == 'c' || t == 'C') {
    int unit = va_arg(*args, int);
    if (!c.wide() || unit == 0) return AppendPrinted(out, CSpec(c, "", 'c'), unit);
    const char16_t w[2] = {static_cast<char16_t>(unit), u'\0'};
    std::string text = WideToAnsi(w);
    Conversion whole = c;
    whole.hasPrecision = false;
    AppendText(out, whole, text.data(), text.size());
    return true;
  }
  if (t == 'd' || t == 'i') {
    long long v = SignedArgument(c.size, args);
    if (c.size == Conversion::kShort) v = static_cast<short>(v);
    if (c.size == Conversion::kChar) v = static_cast<signed char>(v);
    return AppendPrinted(out, CSpec(c, "ll", t), v);
  }
  if (IsIntegerType(t)) {
    unsigned long long v = UnsignedArgument(c.size, args);
    if (c.size == Conversion::kShort) v = static_cast<unsigned short>(v);
    if (c.size == Conversion::kChar) v = static_cast<unsigned char>(v);
    return AppendPrinted(out, CSpec(c, "ll", t), v);
  }
  if (IsFloatType(t)) {
    if (c.size == Conversion::kLongDouble) return AppendPrinted(out, CSpec(c, "L", t), va_arg(*args, long double));
    return AppendPrinted(out, CSpec(c, "", t), va_arg(*args, double));
  }
  if (t == 'p') return AppendPrinted(out, CSpec(c, "", 'p'), va_arg(*args, void*));
  if (t == 'n') {
    StoreCount(c.size, args, out.size());
    return true;
  }
  return false;
}

}  // namespace

HRESULT AnsiString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  HRESULT hr = FormatV(format, args);
  va_end(args);
  return hr;
}

HRESULT AnsiString::FormatV(const char* format, va_list argsIn) {
  if (!format) {
    Empty();
    return E_POINTER;
  }
  // Each conversion is produced on its own, so that wide text is converted
  // from UTF-16 and the I64 prefix is read as the measure reads them. The
  // arguments may point into our own text: it is replaced only at the end.
  va_list args;
  va_copy(args, argsIn);
  std::string out;
  HRESULT hr = S_OK;
  for (const char* p = format; hr == S_OK && *p;) {
    if (*p != '%') {
      const char* next = std::strchr(p, '%');
      size_t run = next ? size_t(next - p) : std::strlen(p);
      out.append(p, run);
      p += run;
    } else if (p[1] == '%') {
      out += '%';
      p += 2;
    } else {
      Conversion c;
      p = ReadConversion(p + 1, &args, c);
      if (!p) {
        hr = E_INVALIDARG;
      } else if (c.width >= kMaxCapacity || (c.type != 's' && c.type != 'S' && c.precision >= kMaxCapacity)) {
        // At least that many characters: more than a string may hold.
        hr = E_OUTOFMEMORY;
      } else if (!AppendConversion(out, c, &args)) {
        hr = E_INVALIDARG;
      }
    }
    if (out.size() + 1 > kMaxCapacity) hr = E_OUTOFMEMORY;
  }
  va_end(args);
  if (hr == E_INVALIDARG) {
    Empty();
    return hr;
  }
  if (hr == E_OUTOFMEMORY) {
    FreeBuffer();
    return hr;
  }
  // Text after a %c of zero is not part of the string.
  size_t n = std::strlen(out.c_str());
  AnsiString scratch;
  if (FAILED(scratch.Reserve(uint32_t(n) + 1))) {
    FreeBuffer();
    return E_OUTOFMEMORY;
  }
  std::memcpy(scratch.text, out.data(), n);
  scratch.text[n] = '\0';
  scratch.length = uint32_t(n);
  *this = std::move(scratch);
  return S_OK;
}

namespace {
uint32_t SatAdd(uint32_t a, uint64_t b) {
  uint64_t s = uint64_t(a) + b;
  return s > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(s);
}
uint64_t Max(uint64_t a, uint64_t b) { return a > b ? a : b; }
size_t Wide16Length(const char16_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// An upper bound of what one conversion prints, taking its argument.
uint64_t ConversionMaxLength(const Conversion& c, va_list* args) {
  const char t = c.type;
  // '#' may add a "0x" prefix or a point.
  const uint64_t extra = c.flags.find('#') != std::string::npos ? 2 : 0;
  if (t == 's' || t == 'S') {
    uint64_t len;
    if (c.wide()) {
      // A UTF-16 unit becomes up to 3 bytes (a surrogate pair 4 for two).
      const char16_t* s = va_arg(*args, const char16_t*);
      len = s ? 3 * uint64_t(Wide16Length(s)) : 6;
    } else {
      const char* s = va_arg(*args, const char*);
      len = s ? std::strlen(s) : 6;
    }
    if (len < 1) len = 1;
    if (c.hasPrecision && c.precision < len) len = c.precision;
    return Max(len, c.width) + extra;
  }
  if (t == 'c' || t == 'C') {
    (void)va_arg(*args, int);
    return Max(c.wide() ? 3 : 2, c.width) + extra;
  }
  if (IsIntegerType(t)) {
    (void)UnsignedArgument(c.size, args);
    // At most 22 octal digits, or the precision's digits, and a sign.
    return Max(Max(32, c.width + c.precision), Max(c.precision, 22) + 1) + extra;
  }
  if (IsFloatType(t)) {
    if (c.size == Conversion::kLongDouble) (void)va_arg(*args, long double);
    else (void)va_arg(*args, double);
    const bool longDouble = c.size == Conversion::kLongDouble;
    if (t == 'f') {
      // The integer digits of the largest value, a sign, a point and the
      // digits after it (6 unless a precision is given).
      uint64_t digits = longDouble ? 4933 : 309;
      uint64_t fraction = c.hasPrecision ? c.precision : 6;
      return Max(c.width, Max(c.precision + 318, digits + fraction + 2)) + extra;
    }
    // A sign, one digit and a point, the digits, and an exponent such as
    // "e-4951" or "p+16383"; a hexadecimal "0x" and its leading digit.
    return Max(Max(128, c.width + c.precision), c.precision + 16) + extra;
  }
  if (t == 'p') {
    (void)va_arg(*args, void*);
    return Max(32, c.width + c.precision);
  }
  if (t == 'n') (void)va_arg(*args, void*);
  return 0;
}
}  // namespace

uint32_t FormatMaxLength(const char* format, va_list argsIn) {
  if (!format) return 0;
  va_list args;
  va_copy(args, argsIn);
  uint32_t total = 0;
  for (const char* p = format; *p;) {
    if (*p != '%' || p[1] == '%') {
      if (*p == '%') ++p;  // "%%" prints one character
      // An ordinary character adds the rest of the format's length: a
      // generous bound that needs no second pass.
      total = SatAdd(total, std::strlen(p));
      ++p;
      continue;
    }
    Conversion c;
    p = ReadConversion(p + 1, &args, c);
    if (!p) break;
    total = SatAdd(total, ConversionMaxLength(c, &args));
  }
  va_end(args);
  return total;
}
