/*
 * Implements the COM core: GUID comparison and text, BSTR blocks, UTF-8 and UTF-16 conversion,
 * per-thread initialisation depth, and the class table. CoCreateInstance goes to the one
 * ClassTable, which finds the entry under its lock, runs the factory outside it and then counts
 * the success. Registrars are kept apart from the entries, so Reset can empty the table and fill
 * it again.
 */
#include "platform/ComBase.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool operator==(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, 8) == 0;
}

// Orders by the fields in turn, then by the last eight bytes as unsigned values, which agrees with
// operator== and so suits sorted containers.
bool operator<(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
  if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
  if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
  return std::memcmp(a.Data4, b.Data4, 8) < 0;
}

std::string GuidToString(const GUID& g) {
  // The text takes 38 characters and the terminator.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                unsigned(g.Data1), unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

// ---- BSTR ----

size_t WideLength(LPCWSTR text) {
  size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

BSTR SysAllocStringLen(LPCWSTR text, uint32_t length) {
  // At the largest accepted length, 2147483643, the whole block is 4294967292 bytes, so neither
  // the size nor the 32-bit byte count wraps.
  if (length > (UINT32_MAX - 8) / 2) return nullptr;
  auto* block = static_cast<uint8_t*>(std::malloc(4 + (size_t(length) + 1) * 2));
  if (!block) return nullptr;
  uint32_t bytes = length * 2;
  std::memcpy(block, &bytes, 4);
  // The caller gets a pointer just past the prefix. For "abc" the block is 12 bytes: the prefix
  // holding 6, three characters and the terminator, which the prefix does not count.
  auto* s = reinterpret_cast<char16_t*>(block + 4);
  if (text)
    std::memcpy(s, text, size_t(length) * 2);
  else
    std::memset(s, 0, size_t(length) * 2);
  s[length] = 0;
  return s;
}

BSTR SysAllocString(LPCWSTR text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<uint32_t>(WideLength(text)));
}

uint32_t SysStringLen(BSTR text) {
  if (!text) return 0;
  uint32_t bytes;
  // The length comes from the prefix, so zero characters inside the text are counted too.
  std::memcpy(&bytes, reinterpret_cast<uint8_t*>(text) - 4, 4);
  return bytes / 2;
}

void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<uint8_t*>(text) - 4);
}

// ---- text conversions (UTF-8 <-> UTF-16) ----

std::string WideToAnsi(LPCWSTR text) {
  std::string out;
  if (!text) return out;
  for (size_t i = 0; text[i]; ++i) {
    uint32_t c = text[i];
    // Looking one unit ahead stays within the string, because the current unit is not the
    // terminator. The pair D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600, written below as
    // F0 9F 98 80.
    if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner becomes the replacement character.
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string AnsiToWide(const char* text) {
  std::u16string out;
  if (!text) return out;
  const auto* s = reinterpret_cast<const uint8_t*>(text);
  const size_t n = std::strlen(text);
  for (size_t i = 0; i < n;) {
    uint32_t c = s[i];
    // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot start a
    // character.
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    // A sequence cut off by the end of the text is bad: with n = 2, a three-byte lead at 0 gives 0
    // + 2 >= 2. The added 1 keeps a plain ASCII last byte from failing this test.
    bool bad = extra < 0 || i + size_t(extra) >= n + (extra == 0 ? 1 : 0);
    if (!bad && extra > 0) {
      // Keeps the payload bits of the lead byte: masks 0x1F, 0x0F and 0x07 for one, two and three
      // extra bytes.
      c &= 0x3Fu >> extra;
      for (int k = 1; k <= extra; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) {
          bad = true;
          break;
        }
        c = (c << 6) | (s[i + k] & 0x3F);
      }
    }
    if (bad) {
      out += u'\uFFFD';
      // Just one byte is skipped, so decoding can resume at the next one. E2 82 41 gives two
      // replacement characters and then "A".
      ++i;
      continue;
    }
    i += size_t(extra) + 1;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

// ---- task memory ----

void* CoTaskMemAlloc(size_t size) { return std::malloc(size ? size : 1); }
void CoTaskMemFree(void* block) { std::free(block); }

// ---- CoInitialize ----

namespace {
thread_local int tComDepth = 0;
}

// The first call on a thread gives S_OK and nested ones S_FALSE; both raise the depth, so each
// needs its own CoUninitialize.
HRESULT CoInitialize(void*) { return tComDepth++ == 0 ? S_OK : S_FALSE; }
void CoUninitialize() {
  if (tComDepth > 0) --tComDepth;
}
int CoInitializeDepth() { return tComDepth; }

// ---- class table ----

namespace {
// A function-local static is built on first use, so registrars can be added during static
// initialisation in whatever order the source files run.
std::vector<ClassTable::Registrar>& Registrars() {
  static std::vector<ClassTable::Registrar> list;
  return list;
}
}  // namespace

bool ClassTable::AddRegistrar(Registrar r) {
  Registrars().push_back(r);
  // A registrar added after the table exists registers at once.
  r(Instance());
  return true;
}

ClassTable::ClassTable() = default;

ClassTable& ClassTable::Instance() {
  static ClassTable table;
  return table;
}

// Callers hold lock_. The pointer is good until entries_ next grows or shrinks.
ClassTable::Entry* ClassTable::Find(REFCLSID clsid) {
  for (auto& e : entries_)
    if (e.clsid == clsid) return &e;
  return nullptr;
}

const ClassTable::Entry* ClassTable::Find(REFCLSID clsid) const {
  for (auto& e : entries_)
    if (e.clsid == clsid) return &e;
  return nullptr;
}

void ClassTable::Register(REFCLSID clsid, Factory factory) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (Entry* e = Find(clsid)) {
    // Replacing the factory keeps the entry's forced failure and creation count.
    e->factory = std::move(factory);
    return;
  }
  entries_.push_back(Entry{clsid, std::move(factory), S_OK, 0});
}

void ClassTable::Unregister(REFCLSID clsid) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&](const Entry& e) { return e.clsid == clsid; }),
                 entries_.end());
}

void ClassTable::SetFailure(REFCLSID clsid, HRESULT hr) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (Entry* e = Find(clsid)) {
    e->failure = hr;
    return;
  }
  // An unknown class gets an entry without a factory. IsRegistered still answers false for it, and
  // clearing the failure with S_OK makes Create answer REGDB_E_CLASSNOTREG.
  entries_.push_back(Entry{clsid, nullptr, hr, 0});
}

int ClassTable::CreationCount(REFCLSID clsid) const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const Entry* e = Find(clsid);
  return e ? e->created : 0;
}

bool ClassTable::IsRegistered(REFCLSID clsid) const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const Entry* e = Find(clsid);
  return e && e->factory;
}

void ClassTable::Reset() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  entries_.clear();
  // The registrars call Register, which takes lock_ again on this thread, so the mutex has to be
  // recursive.
  for (Registrar r : Registrars()) r(*this);
}

HRESULT ClassTable::Create(REFCLSID clsid, IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  Factory factory;
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    Entry* e = Find(clsid);
    if (!e) return REGDB_E_CLASSNOTREG;
    if (FAILED(e->failure)) return e->failure;
    if (!e->factory) return REGDB_E_CLASSNOTREG;
    // A copy is taken because the entry may be replaced or removed once the lock is dropped.
    factory = e->factory;
  }
  // The factory runs outside the lock: it may create other classes.
  HRESULT hr = factory(outer, iid, out);
  if (SUCCEEDED(hr)) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // The entry is looked up afresh, since the factory may have changed the table and left the
    // earlier pointer dangling.
    if (Entry* e = Find(clsid)) ++e->created;
  }
  return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t, REFIID iid, void** out) {
  return ClassTable::Instance().Create(clsid, outer, iid, out);
}

ULONG RefCounted::ReleaseImpl() {
  // The new count is kept in a local, because refs_ is gone after the delete.
  ULONG n = --refs_;
  if (n == 0) delete this;
  return n;
}
