/*
 * Exercises the growable byte string and its printf-style formatter with small fixed cases. The
 * first tests cover storage: how capacity follows length, which calls keep the buffer and which
 * drop it, and what happens when the source text lies inside the string itself. The rest cover
 * formatting, where ExpectFormat runs the same arguments through FormatV and FormatMaxLength, so
 * that text and estimate are checked together. Printed takes wanted text from the C library, and
 * MaxLength pins exact estimates.
 */
#include "filter/AnsiString.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cinttypes>
#include <cstdio>
#include <string>

namespace {

uint32_t MaxLength(const char* format, ...) {
  va_list args;
  va_start(args, format);
  uint32_t n = FormatMaxLength(format, args);
  va_end(args);
  return n;
}

TEST(AnsiString, CapacityGrowsInSteps) {
  struct Case {
    size_t chars;
    uint32_t capacity;
  } cases[] = {{1, 64}, {63, 64}, {64, 128}, {127, 128}, {128, 192}};
  // The terminator counts towards capacity, which grows in steps of 64: 63 characters need 64
  // bytes and fit one step, while 64 need 65 and take two.
  for (const Case& c : cases) {
    AnsiString s(std::string(c.chars, 'x').c_str());
    EXPECT_EQ(s.Capacity(), c.capacity) << c.chars;
    EXPECT_EQ(s.Length(), c.chars);
  }
  AnsiString e;
  EXPECT_FALSE(e.HasBuffer());
  EXPECT_STREQ(e.c_str(), "");
}

TEST(AnsiString, ConstructAppendAssign) {
  // A bare nullptr would fit the narrow and the wide constructor alike, so the cast picks one.
  AnsiString a((const char*)nullptr), b(""), w(u"VIDEO_TS\u00e9");
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(w, "VIDEO_TS\xc3\xa9");

  AnsiString s("abc");
  uint32_t cap = s.Capacity();
  s.Append((const char*)nullptr);
  s.Append("");
  s.Append((const char16_t*)nullptr);
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(s.Capacity(), cap);
  s.Append(u"de");
  EXPECT_EQ(s, "abcde");

  AnsiString t = s + "/VTS_01_0.IFO";
  EXPECT_EQ(t, "abcde/VTS_01_0.IFO");
  EXPECT_EQ(s + nullptr, "abcde");
  t = t;  // self-assignment keeps the text
  EXPECT_EQ(t, "abcde/VTS_01_0.IFO");
  t = s;
  EXPECT_EQ(t, "abcde");
  // Appending and assigning our own text.
  t.Append(t.c_str());
  EXPECT_EQ(t, "abcdeabcde");
  // The source points into t's own buffer, so the tail "abcde" has to survive until it has been
  // copied to the front.
  t = t.c_str() + 5;
  EXPECT_EQ(t, "abcde");
}

TEST(AnsiString, EmptyKeepsCapacityFreeBufferDrops) {
  AnsiString s(std::string(100, 'y').c_str());
  s.Empty();
  EXPECT_EQ(s.Length(), 0u);
  EXPECT_EQ(s.Capacity(), 128u);
  EXPECT_STREQ(s.c_str(), "");
  s.FreeBuffer();
  EXPECT_EQ(s.Capacity(), 0u);
  EXPECT_FALSE(s.HasBuffer());
  s.Append("z");
  EXPECT_EQ(s, "z");
}

TEST(AnsiString, Mid) {
  AnsiString s("abcdef");
  struct Case {
    uint32_t start, count;
    const char* want;
  } cases[] = {{2, AnsiString::kAll, "cdef"}, {6, 1, ""}, {7, 1, ""}, {0, 3, "abc"},
               {4, 100, "ef"}, {1, 0, ""}, {5, 0xFFFFFFFEu, "f"}};
  // In the last row start plus count wraps in 32 bits to 3, so the count has to be limited to the
  // 1 character left after start 5.
  for (const Case& c : cases) EXPECT_EQ(s.Mid(c.start, c.count), c.want) << c.start << "," << c.count;
  EXPECT_EQ(AnsiString().Mid(0, 1), "");
}

TEST(AnsiString, ReserveRefusedLeavesNoBuffer) {
  AnsiString s("keep");
  EXPECT_EQ(s.Reserve(200), S_OK);
  EXPECT_EQ(s.Capacity(), 256u);
  EXPECT_EQ(s, "keep");
  EXPECT_EQ(s.Reserve(10), S_OK);  // never shrinks
  EXPECT_EQ(s.Capacity(), 256u);
  // A refused reservation also gives up the old text, so "keep" is gone afterwards and not just
  // left at its old capacity.
  EXPECT_EQ(s.Reserve(0x80000000u), E_OUTOFMEMORY);
  EXPECT_FALSE(s.HasBuffer());
  EXPECT_EQ(s.Length(), 0u);
  EXPECT_STREQ(s.c_str(), "");
}

// Formats through AnsiString::FormatV and measures through FormatMaxLength
// over the same arguments: the text must be the one wanted, and the measure
// must not fall short of it.
void ExpectFormat(const std::string& want, const char* format, ...) {
  SCOPED_TRACE(format);
  va_list args, measure;
  va_start(args, format);
  // FormatV consumes args, so measuring needs its own copy, taken before that call.
  va_copy(measure, args);
  AnsiString s;
  HRESULT hr = s.FormatV(format, args);
  uint32_t bound = FormatMaxLength(format, measure);
  va_end(measure);
  va_end(args);
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(std::string(s.c_str()), want);
  EXPECT_EQ(s.Length(), want.size());
  EXPECT_GE(bound, want.size());
}

// The attribute needs a separate declaration, since GCC does not accept it in this position on a
// definition. ExpectFormat goes without it because formats such as %I64d would draw warnings.
std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printed(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // vsnprintf returns the full length even when it truncates, and that length sizes the result, so
  // the buffer has to be larger than the longest text asked for.
  char buf[8192];
  int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return std::string(buf, size_t(n));
}

TEST(AnsiString, FormatWideTextAndFieldsWithinTheMeasure) {
  const char16_t* euro3 = u"\u20ac\u20ac\u20ac";  // three 3-byte characters
  const std::string euro = "\xe2\x82\xac";
  std::u16string longWide(3000, u'\u20ac');
  std::string longWideText;
  for (int i = 0; i < 3000; ++i) longWideText += euro;

  // Wide text is UTF-16: read as 32-bit wchar_t it would misprint and run
  // past the end of the argument.
  ExpectFormat("VIDEO_TS" + euro, "%ls", u"VIDEO_TS\u20ac");
  ExpectFormat("VTS_01_0.IFO", "%S", u"VTS_01_0.IFO");
  ExpectFormat(longWideText, "%ls", longWide.c_str());
  ExpectFormat("narrow", "%hS", "narrow");
  ExpectFormat("\xf0\x9f\x98\x80", "%ls", u"\U0001F600");
  ExpectFormat("(null)", "%ls", static_cast<const char16_t*>(nullptr));
  // Precision counts bytes and never cuts a character in two.
  ExpectFormat(euro, "%.5ls", euro3);
  // Six bytes hold two 3-byte characters; with five, the second would end at byte 6 and is left
  // out whole.
  ExpectFormat(euro + euro, "%.6S", euro3);
  // Widths pad the converted text.
  ExpectFormat("  " + euro + euro + euro, "%11ls", euro3);
  ExpectFormat(euro + "  |", "%-*.3ls|", -5, euro3);  // a negative width aligns left
  ExpectFormat(euro, "%lc", u'\u20ac');
  ExpectFormat("x" + euro + "y", "x%Cy", u'\u20ac');

  // Fields wider than the rule of thumb: each must be inside the measure.
  ExpectFormat(Printed("%0200d|%s|%-300s|", 7, "x", "y"), "%0200d|%s|%-300s|", 7, "x", "y");
  ExpectFormat(std::string(5, ' ') + "q", "%6c", 'q');
  ExpectFormat(Printed("%+.40d", -5), "%+.40d", -5);
  ExpectFormat(Printed("%.200e", -1.5e300), "%.200e", -1.5e300);
  ExpectFormat(Printed("%Lf", -LDBL_MAX), "%Lf", -LDBL_MAX);
  ExpectFormat(Printed("%f", -DBL_MAX), "%f", -DBL_MAX);
  ExpectFormat(Printed("%#llo", ~0ull), "%#llo", ~0ull);
  ExpectFormat("-1234567890123 ffffffffffffffff", "%I64d %I64x", int64_t(-1234567890123LL), ~uint64_t(0));
  // The arguments arrive as int, so the h and hh prefixes have to narrow them: 456 keeps its low
  // byte, which is 200.
  ExpectFormat(Printed("%hd %hhu", short(-2), (unsigned char)200), "%hd %hhu", -2, 200 + 256);
  std::string big(5000, 'q');
  ExpectFormat(big + big, "%s%s", big.c_str(), big.c_str());

  int count = -1;
  // %n stores the 2 bytes produced so far and prints nothing; the c after it is plain text.
  ExpectFormat("abc", "ab%nc", &count);
  EXPECT_EQ(count, 2);
}

TEST(AnsiString, FormatRefusesWhatItCannotRead) {
  AnsiString s("old");
  EXPECT_EQ(s.Format("abc%"), E_INVALIDARG);
  EXPECT_STREQ(s.c_str(), "");
  EXPECT_EQ(s.Format("%y", 1), E_INVALIDARG);
  // The format is well formed but its width is INT_MAX, so the answer is a memory error instead of
  // an argument error, and the buffer is dropped.
  EXPECT_EQ(s.Format("%*d", 0x7FFFFFFF, 1), E_OUTOFMEMORY);
  EXPECT_FALSE(s.HasBuffer());
  EXPECT_EQ(s.Format(nullptr), E_POINTER);
}

TEST(AnsiString, Format64BitAndNames) {
  AnsiString s;
  int64_t neg = -1234567890123LL;
  uint64_t big = 0xFFFFFFFFFFFFFFFFull;
  ASSERT_EQ(s.Format("%" PRId64 " %" PRIu64 " %s", neg, big, "end"), S_OK);
  EXPECT_EQ(s, "-1234567890123 18446744073709551615 end");
  ASSERT_EQ(s.Format("%sVTS_%02d_%01d.VOB", "/tmp/VIDEO_TS/", 3, 1), S_OK);
  EXPECT_EQ(s, "/tmp/VIDEO_TS/VTS_03_1.VOB");
  // Formatting from our own text.
  ASSERT_EQ(s.Format("%s!", s.c_str()), S_OK);
  EXPECT_EQ(s, "/tmp/VIDEO_TS/VTS_03_1.VOB!");
}

TEST(AnsiString, FormatMaxLengthBounds) {
  EXPECT_EQ(MaxLength("ab"), 2u + 1u);  // each character adds the rest of the text
  EXPECT_EQ(MaxLength("%d", 5), 32u);
  // Width and precision add up here, 40 + 10, while the plain %d above is a flat 32.
  EXPECT_EQ(MaxLength("%40.10d", 5), 50u);
  EXPECT_EQ(MaxLength("%c", 'a'), 2u);
  EXPECT_EQ(MaxLength("%s", (const char*)nullptr), 6u);
  EXPECT_EQ(MaxLength("%s", ""), 1u);
  EXPECT_EQ(MaxLength("%.2s", "abcdef"), 2u);
  EXPECT_EQ(MaxLength("%10s", "abc"), 10u);
  EXPECT_EQ(MaxLength("%#x", 1), 34u);
  EXPECT_EQ(MaxLength("%f", 1.0), 318u + 0u);
  EXPECT_EQ(MaxLength("%g", 1.0), 128u);
  // The I64 prefix consumes a 64-bit argument, so the next one is read right.
  EXPECT_EQ(MaxLength("%I64d%s", int64_t(1), "abcdefghijklmnopqrstuvwxyz0123456789abcdefghij"), 32u + 46u);
  // The starred width is read as an argument of its own; 40 exceeds the flat 32 and takes its
  // place.
  EXPECT_EQ(MaxLength("%*d", 40, 1), 40u);
}

}  // namespace
