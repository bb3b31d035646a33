// A small ANSI (UTF-8) string on the process heap for building names and
// paths. The buffer grows in steps of 64 bytes and never shrinks until freed.
//
// AnsiStringBase holds the fields; AnsiStringCore and AnsiString add only
// behaviour, so the three levels are one object layout.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "platform/ComBase.h"

class AnsiStringBase {
 public:
  virtual ~AnsiStringBase();

 protected:
  AnsiStringBase() = default;
  AnsiStringBase(const AnsiStringBase&) = delete;
  AnsiStringBase& operator=(const AnsiStringBase&) = delete;

  char* text = nullptr;   // zero-terminated, or null when never allocated
  uint32_t capacity = 0;  // 0 or a multiple of 64
  uint32_t length = 0;    // characters before the terminator
};

class AnsiStringCore : public AnsiStringBase {
 public:
  ~AnsiStringCore() override;

 protected:
  AnsiStringCore() = default;
};

class AnsiString : public AnsiStringCore {
 public:
  static constexpr uint32_t kAll = 0xFFFFFFFFu;
  // Largest buffer a string may hold; a larger request is refused like a
  // heap failure.
  static constexpr uint32_t kMaxCapacity = 0x7FFFFFC0u;

  AnsiString() = default;
  AnsiString(const char* text);      // NOLINT: implicit, as names are built from literals
  AnsiString(const char16_t* text);  // NOLINT
  AnsiString(const AnsiString& other);
  AnsiString(AnsiString&& other) noexcept;
  ~AnsiString() override;

  AnsiString& operator=(const AnsiString& other);
  AnsiString& operator=(AnsiString&& other) noexcept;
  AnsiString& operator=(const char* text);

  AnsiString operator+(const char* text) const;
  AnsiString operator+(const AnsiString& other) const { return *this + other.c_str(); }
  AnsiString& operator+=(const char* text) { Append(text); return *this; }

  void Append(const char* text);
  void Append(const char16_t* text);
  // Zeroes the whole buffer; the capacity stays.
  void Empty();
  // Frees the buffer: capacity 0.
  void FreeBuffer();
  // Grows to hold n bytes (text and terminator). E_OUTOFMEMORY when refused;
  // the string then has no buffer.
  HRESULT Reserve(uint32_t n);
  // Up to count characters from start; kAll or a count past the end takes the rest.
  AnsiString Mid(uint32_t start, uint32_t count) const;
  // printf-style formatting into this string: the C library's conversions,
  // with wide text and characters (%S, %ls, %C, %lc) read as UTF-16 and
  // converted to UTF-8, and the "I64" prefix for 64-bit integers (or the
  // <cinttypes> macros). The compiler's printf check would refuse those
  // arguments, so the format is not declared as printf's. E_OUTOFMEMORY, or
  // E_INVALIDARG for a format that ends inside a conversion or has an unknown
  // one, leave the string empty.
  HRESULT Format(const char* format, ...);
  HRESULT FormatV(const char* format, va_list args);

  // Never null: "" without a buffer.
  const char* c_str() const { return text ? text : ""; }
  uint32_t Length() const { return length; }
  uint32_t Capacity() const { return capacity; }
  bool IsEmpty() const { return length == 0; }
  bool HasBuffer() const { return text != nullptr; }
  char operator[](uint32_t i) const { return i < length ? text[i] : '\0'; }
  bool operator==(const char* other) const;
  bool operator!=(const char* other) const { return !(*this == other); }

 private:
  void AppendBytes(const char* data, size_t count);
  // Takes other's buffer (this one's is already freed); other is left empty.
  void TakeBuffer(AnsiString& other) noexcept;
};

// An upper bound of the length that AnsiString::FormatV gives for the format
// and arguments, reading the conversions as it does. For callers that size a
// buffer ahead; FormatV itself measures each conversion exactly.
uint32_t FormatMaxLength(const char* format, va_list args);
