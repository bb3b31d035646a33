/*
 * Writes and reads the building blocks of UDF descriptors: tags, CS0 strings, character sets,
 * identifiers and timestamps. The Put methods fill fixed-size fields through a bytes::Writer and
 * leave it just past the field, so they can be called one after another in layout order. A
 * descriptor's body must be complete before FinishTag, because the tag holds a CRC over it.
 * CheckTag, GetDString, FromCs0 and GetTimestamp are the reading side.
 */
#include "components/UdfCodec.h"

#include <algorithm>
#include <cstring>

namespace {

const char kOstaCs0[] = "OSTA Compressed Unicode";
const char kImplementationId[] = "*QTX Disc Writer";
constexpr uint16_t kNoTimeZone = 0x1000 | 0x801;  // type 1 (local time), offset -2047: not given

}  // namespace

// CRC-16 with polynomial 0x1021 and start value 0, top bit first; empty input gives 0.
uint16_t UdfCodec::Crc(const uint8_t* data, size_t size) {
  uint16_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    crc = uint16_t(crc ^ (uint16_t(data[i]) << 8));
    for (int b = 0; b < 8; ++b) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

void UdfCodec::FinishTag(uint8_t* d, size_t length, uint16_t id, uint32_t location) {
  const size_t body = length > 16 ? length - 16 : 0;
  bytes::Writer w(d, 16);
  w.Le16(id);
  w.Le16(kDescriptorVersion);
  w.U8(0);  // checksum, below
  w.U8(0);
  w.Le16(1);  // serial number
  w.Le16(Crc(d + 16, body));
  w.Le16(uint16_t(body));
  Relocate(d, location);  // the location, then the checksum over the whole tag
}

// The CRC covers only the bytes after the tag, so a descriptor copied to another block needs just
// its new location and a fresh checksum. Byte 4 is the checksum itself and stays out of the sum.
void UdfCodec::Relocate(uint8_t* d, uint32_t location) {
  bytes::Writer w(d, 16);
  w.Seek(12);
  w.Le32(location);
  uint8_t sum = 0;
  for (int i = 0; i < 16; ++i)
    if (i != 4) sum = uint8_t(sum + d[i]);
  w.Seek(4);
  w.U8(sum);
}

bool UdfCodec::CheckTag(const uint8_t* d, size_t available, uint16_t id, uint32_t location,
                        size_t* length, std::string* error) {
  auto fail = [&](const std::string& why) {
    *error = "descriptor " + std::to_string(id) + " at block " + std::to_string(location) + ": " + why;
    return false;
  };
  bytes::Reader r(d, available);
  const uint16_t tagId = r.Le16();
  const uint16_t version = r.Le16();
  const uint8_t checksum = r.U8();
  r.Skip(3);
  const uint16_t crc = r.Le16();
  const uint16_t crcLength = r.Le16();
  const uint32_t where = r.Le32();
  if (!r.ok()) return fail("short tag");
  uint8_t sum = 0;
  for (int i = 0; i < 16; ++i)
    if (i != 4) sum = uint8_t(sum + d[i]);
  // The checksum comes first, so that the messages below speak of a tag that was read intact.
  if (sum != checksum) return fail("tag checksum wrong");
  if (tagId != id) return fail("found tag " + std::to_string(tagId));
  if (version != kDescriptorVersion) return fail("descriptor version " + std::to_string(version));
  if (where != location) return fail("tag names location " + std::to_string(where));
  // The length comes from the data itself and must be checked against what is available before Crc
  // reads that far.
  if (!r.Has(crcLength)) return fail("CRC length past the data");
  if (Crc(d + 16, crcLength) != crc) return fail("CRC wrong");
  *length = size_t(16) + crcLength;
  return true;
}

// Decodes UTF-8 into single 16-bit units, putting an underscore for what a label cannot hold:
// control characters, surrogates and code points above 0xFFFF. The bytes C3 A9 give 3 << 6 | 0x29
// = 0xE9.
std::u16string UdfCodec::LabelChars(const std::string& s) {
  std::u16string out;
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t c = uint8_t(s[i]);
    uint32_t cp = 0;
    size_t more = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      more = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      more = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      more = 3;
    } else {
      out += u'_';
      ++i;
      continue;
    }
    bool ok = i + more < s.size();
    for (size_t k = 1; ok && k <= more; ++k) {
      const uint8_t n = uint8_t(s[i + k]);
      if ((n & 0xC0) != 0x80) ok = false;
      else cp = cp << 6 | (n & 0x3F);
    }
    // Only the lead byte is consumed, so decoding resumes at the very next byte: a text ending in
    // E2 82 gives two underscores.
    if (!ok) {
      out += u'_';
      ++i;
      continue;
    }
    i += more + 1;
    const bool overlong = (more == 1 && cp < 0x80) || (more == 2 && cp < 0x800) || (more == 3 && cp < 0x10000);
    if (overlong || cp > 0xFFFF || cp < 0x20 || cp == 0x7F || (cp >= 0xD800 && cp <= 0xDFFF))
      out += u'_';
    else
      out += char16_t(cp);
  }
  return out;
}

std::string UdfCodec::ToUtf8(const std::u16string& chars) {
  std::string out;
  for (char16_t c : chars) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The first byte tells the width, 8 or 16 bits for each character, and one character above 0xFF
// widens them all, high byte first. Empty text has no width byte either.
std::string UdfCodec::Cs0(const std::u16string& chars) {
  if (chars.empty()) return std::string();
  bool narrow = true;
  for (char16_t c : chars)
    if (c > 0xFF) narrow = false;
  std::string out(1, char(narrow ? 8 : 16));
  for (char16_t c : chars) {
    if (!narrow) out += char(c >> 8);
    out += char(c & 0xFF);
  }
  return out;
}

bool UdfCodec::FromCs0(const uint8_t* data, size_t size, std::string* utf8) {
  utf8->clear();
  if (size == 0) return true;
  std::u16string chars;
  if (data[0] == 8) {
    for (size_t i = 1; i < size; ++i) chars += char16_t(data[i]);
  } else if (data[0] == 16) {
    if ((size - 1) % 2) return false;
    for (size_t i = 1; i + 1 < size; i += 2) chars += char16_t(data[i] << 8 | data[i + 1]);
  } else {
    return false;
  }
  *utf8 = ToUtf8(chars);
  return true;
}

// Skipping the whole field first shows through ok() whether it fits before any text is written.
void UdfCodec::PutDString(bytes::Writer& w, size_t n, const std::u16string& chars) {
  const size_t start = w.Pos();
  w.Skip(n);
  if (n < 2 || !w.ok()) return;
  std::u16string cut = chars;
  std::string cs0 = Cs0(cut);
  // The string is encoded again after each cut, because losing the last wide character halves the
  // size of the rest. With n = 32, 40 Latin characters take 41 bytes and are cut to 30, which fill
  // 31.
  while (cs0.size() > n - 1) {
    cut.pop_back();
    cs0 = Cs0(cut);
  }
  w.Seek(start);
  w.Bytes(cs0.data(), cs0.size());
  w.Seek(start + n - 1);
  w.U8(uint8_t(cs0.size()));
}

bool UdfCodec::GetDString(const uint8_t* field, size_t n, std::string* utf8) {
  utf8->clear();
  if (n < 2) return false;
  // The last byte of the field holds the used length, width byte included, so at most n - 1 is
  // valid and 0 means empty.
  const size_t used = field[n - 1];
  if (used == 0) return true;
  if (used > n - 1) return false;
  return FromCs0(field, used, utf8);
}

void UdfCodec::PutCharspec(bytes::Writer& w) {
  const size_t start = w.Pos();
  w.Skip(64);
  w.Seek(start + 1);
  w.Bytes(kOstaCs0, sizeof kOstaCs0 - 1);
  w.Seek(start + 64);
}

bool UdfCodec::IsOstaCharspec(const uint8_t* p) {
  if (p[0] != 0 || std::memcmp(p + 1, kOstaCs0, sizeof kOstaCs0 - 1) != 0) return false;
  // sizeof counts the terminating zero, which makes up for the type byte in front: the loop starts
  // right behind the text.
  for (size_t i = sizeof kOstaCs0; i < 64; ++i)
    if (p[i]) return false;
  return true;
}

// Layout of the 32 bytes: one flag byte, 23 for the identifier, 8 for the suffix. Longer input is
// cut to its part.
void UdfCodec::PutRegid(bytes::Writer& w, const char* id, const uint8_t* suffix, size_t suffixSize) {
  const size_t start = w.Pos();
  w.Skip(32);
  w.Seek(start + 1);
  w.Bytes(id, std::min<size_t>(23, std::strlen(id)));
  w.Seek(start + 24);
  w.Bytes(suffix, std::min<size_t>(8, suffixSize));
  w.Seek(start + 32);
}

// Flags and suffix are not compared, so an identifier matches whatever revision it carries. The id
// must have at most 23 characters to stay within its part of the field.
bool UdfCodec::RegidIs(const uint8_t* p, const char* id) {
  const size_t n = std::strlen(id);
  if (std::memcmp(p + 1, id, n) != 0) return false;
  for (size_t i = 1 + n; i < 24; ++i)
    if (p[i]) return false;
  return true;
}

void UdfCodec::PutDomain(bytes::Writer& w) {
  const uint8_t suffix[] = {uint8_t(kUdfRevision), uint8_t(kUdfRevision >> 8), 0};
  PutRegid(w, "*OSTA UDF Compliant", suffix, sizeof suffix);
}

void UdfCodec::PutImplementation(bytes::Writer& w) {
  const uint8_t suffix[] = {0, 0};  // OS class and identifier not given
  PutRegid(w, kImplementationId, suffix, sizeof suffix);
}

void UdfCodec::PutUdfRegid(bytes::Writer& w, const char* id) {
  const uint8_t suffix[] = {uint8_t(kUdfRevision), uint8_t(kUdfRevision >> 8), 0, 0};
  PutRegid(w, id, suffix, sizeof suffix);
}

void UdfCodec::PutTimestamp(bytes::Writer& w, const SYSTEMTIME& t) {
  w.Le16(kNoTimeZone);
  w.Le16(t.wYear);
  w.U8(uint8_t(t.wMonth));
  w.U8(uint8_t(t.wDay));
  w.U8(uint8_t(t.wHour));
  w.U8(uint8_t(t.wMinute));
  w.U8(uint8_t(t.wSecond));
  // Milliseconds are split into hundredths of a second and units of 100 microseconds: 347 is
  // stored as 34 and 70, and GetTimestamp gets back 34 * 10 + 70 / 10 = 347.
  w.U8(uint8_t(t.wMilliseconds / 10));
  w.U8(uint8_t(t.wMilliseconds % 10 * 10));
  w.U8(0);
}

SYSTEMTIME UdfCodec::GetTimestamp(const uint8_t* p) {
  bytes::Reader r(p, 12);
  SYSTEMTIME t{};
  // The type and time zone are read only to move past them, so the time is returned as it was
  // recorded.
  r.Le16();
  t.wYear = r.Le16();
  t.wMonth = r.U8();
  t.wDay = r.U8();
  t.wHour = r.U8();
  t.wMinute = r.U8();
  t.wSecond = r.U8();
  const unsigned centi = r.U8();
  const unsigned hundredMicro = r.U8();
  t.wMilliseconds = WORD(centi * 10 + hundredMicro / 10);
  return t;
}
