/*
 * Exercises the small COM layer and the byte-order helpers: GUID text, BSTRs, UTF-8 conversion,
 * object creation through the class table, and bounded reads and writes. The tests are independent
 * except for ClassTable::Instance, which is shared by the whole process, so the test that
 * registers a class also resets the table.
 */
#include <gtest/gtest.h>

#include "platform/ByteOrder.h"
#include "platform/ComBase.h"

TEST(ComBase, GuidTextRoundTrip) {
  constexpr GUID g = MakeGuid("{43C9E2EC-3D64-4154-95FF-193FA177D9A3}");
  EXPECT_EQ(g.Data1, 0x43C9E2ECu);
  EXPECT_EQ(g.Data4[7], 0xA3);
  EXPECT_EQ(GuidToString(g), "{43C9E2EC-3D64-4154-95FF-193FA177D9A3}");
}

TEST(ComBase, BstrKeepsLengthAndText) {
  BSTR s = SysAllocString(u"X:\\");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(std::u16string(s), u"X:\\");
  SysFreeString(s);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
}

TEST(ComBase, AnsiIsUtf8) {
  // The literal is split before the e because a hex escape takes every hex digit that follows, and
  // \x9Fe would be read as one number.
  EXPECT_EQ(WideToAnsi(u"Gr\u00FC\u00DFe \u20AC"), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");
  EXPECT_EQ(AnsiToWide("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"), u"Gr\u00FC\u00DFe \u20AC");
  // C3 announces a second byte that never comes, so a single U+FFFD takes its place.
  EXPECT_EQ(AnsiToWide("a\xC3"), u"a\uFFFD");  // cut sequence
  EXPECT_EQ(WideToAnsi(nullptr), "");
}

namespace {
// Minimal object for the class table to create. QueryInterface ignores the requested ID and hands
// out itself with one more reference.
struct Dummy : IUnknown, RefCounted {
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }
};
constexpr GUID kDummy = MakeGuid("{11111111-2222-3333-4444-555555555555}");
}  // namespace

TEST(ComBase, ClassTableCreatesFailsAndResets) {
  auto& table = ClassTable::Instance();
  table.Register(kDummy, [](IUnknown*, REFIID, void** out) {
    *out = static_cast<IUnknown*>(new Dummy);
    return S_OK;
  });
  ComPtr<IUnknown> obj;
  EXPECT_EQ(CoCreateInstance(kDummy, nullptr, 7, IID_IUnknown, obj.ReceiveVoid()), S_OK);
  EXPECT_TRUE(obj);
  EXPECT_EQ(table.CreationCount(kDummy), 1);
  // The forced error wins over the creator, which is still registered. obj must then be empty, not
  // still holding the object from the first call.
  table.SetFailure(kDummy, E_OUTOFMEMORY);
  EXPECT_EQ(CoCreateInstance(kDummy, nullptr, 7, IID_IUnknown, obj.ReceiveVoid()), E_OUTOFMEMORY);
  EXPECT_FALSE(obj);
  // Clears the registration along with the forced error, so the next creation reports an unknown
  // class instead of E_OUTOFMEMORY.
  table.Reset();
  EXPECT_FALSE(table.IsRegistered(kDummy));
  EXPECT_EQ(CoCreateInstance(kDummy, nullptr, 7, IID_IUnknown, obj.ReceiveVoid()), REGDB_E_CLASSNOTREG);
}

TEST(ByteOrder, BoundedReaderRefusesShortBuffers) {
  const uint8_t b[] = {0x12, 0x34, 0x56};
  bytes::Reader r(b, sizeof b);
  EXPECT_EQ(r.Be16(), 0x1234);
  // One byte is left and two are needed, so the read yields 0 and ok() turns false.
  EXPECT_EQ(r.Be16(), 0);
  EXPECT_FALSE(r.ok());
  uint8_t out[4] = {};
  // The limit of 3 is deliberately below the array's real size, so it is the limit that refuses
  // the four-byte write.
  bytes::Writer w(out, 3);
  w.Be32(1);
  EXPECT_FALSE(w.ok());
  EXPECT_EQ(out[0], 0);
}

TEST(ByteOrder, RecordingTimeAndBcd) {
  uint8_t b[5];
  bytes::PutRecordingTime(b, {2026, 12, 27, 14, 35, 59});
  auto t = bytes::GetRecordingTime(b);
  EXPECT_EQ(t.year, 2026u);
  EXPECT_EQ(t.month, 12u);
  EXPECT_EQ(t.second, 59u);
  // Each decimal digit takes one nibble: 59 is 5 << 4 | 9 = 0x59, and 0x27 goes back as 2 * 10 +
  // 7.
  EXPECT_EQ(bytes::ToBcd(59), 0x59);
  EXPECT_EQ(bytes::FromBcd(0x27), 27u);
}
