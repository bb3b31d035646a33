// CPU level decision, aligned memory and FastCopy, exceptions, image model.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/AlignedMemory.h"
#include "imaging/CpuLevel.h"
#include "imaging/EMyDDrawBusyError.h"
#include "imaging/EMyFileFormatError.h"
#include "imaging/ImageView.h"
#include "imaging/MemoryImage.h"
#include "imaging/PlanarYuvImage.h"

namespace {

constexpr uint32_t kMmx = 1u << 23, kSse = 1u << 25, kSse2 = 1u << 26, kExtMmx = 1u << 22;

// DecideCpuLevel works on plain words rather than on the running processor, so the rows can
// describe processors this machine is not. They pin three rules: a highest leaf of 0 voids the
// extended bits too, SSE2 outranks MMX, and the extended word counts once the highest extended
// leaf reaches 0x80000001.
TEST(CpuLevelTest, DecisionOverCpuidWords) {
  struct Case {
    const char* name;
    // In order: CPUID present, highest leaf, feature word of leaf 1, highest extended leaf,
    // extended feature word.
    CpuidWords words;
    uint32_t mmx, sse2;
    int32_t level;
  } cases[] = {
      {"no CPUID", {false, 0, kMmx | kSse2, 0, 0}, 0, 0, kCpuPlain},
      {"highest leaf 0", {true, 0, kMmx | kSse2, 0x80000001u, kExtMmx}, 0, 0, kCpuPlain},
      {"SSE2 with MMX", {true, 1, kMmx | kSse | kSse2, 0, 0}, 1, 1, kCpuSse2},
      {"plain MMX only", {true, 1, kMmx, 0x80000000u, 0}, 1, 0, kCpuPlain},
      {"MMX with SSE", {true, 1, kMmx | kSse, 0, 0}, 1, 0, kCpuMmx},
      {"MMX with extended word", {true, 1, kMmx, 0x80000001u, 1u << 31}, 1, 0, kCpuMmx},
      {"extended MMX only", {true, 1, 0, 0x80000001u, kExtMmx}, 1, 0, kCpuMmx},
      {"extended word ignored below leaf", {true, 1, kMmx, 0x80000000u, kExtMmx}, 1, 0, kCpuPlain},
  };
  for (const Case& c : cases) {
    // Both start at 9, a value no row expects, so an output that is left unwritten fails the test
    // even where 0 is wanted.
    uint32_t mmx = 9, sse2 = 9;
    EXPECT_EQ(DecideCpuLevel(c.words, &mmx, &sse2), c.level) << c.name;
    EXPECT_EQ(mmx, c.mmx) << c.name;
    EXPECT_EQ(sse2, c.sse2) << c.name;
  }
}

TEST(CpuLevelTest, ThisProcessorAndForcedLevels) {
  CpuLevel probed;
  EXPECT_EQ(probed.Level, kCpuSse2);  // every x86-64 processor has SSE2
  for (int32_t level : {kCpuPlain, kCpuSse2, kCpuMmx}) {
    // The override lasts for one pass of the loop. Its destructor runs before the next level is
    // forced, and the check after the loop shows that the probed level is back.
    ScopedCpuLevel forced(level);
    EXPECT_EQ(CpuLevel().Level, level);
    EXPECT_EQ(CpuLevel::Current(), level);
  }
  EXPECT_EQ(CpuLevel().Level, kCpuSse2);
}

TEST(AlignedMemoryTest, BlocksAndRowArrays) {
  // A request for no bytes still yields a distinct, aligned block that has to be freed, so a null
  // result can be read as failure.
  void* zero = AlignedAlloc(0, 1);
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(zero) % 16, 0u);
  AlignedFree(zero);
  AlignedFree(nullptr);
  // Room for alignment or bookkeeping added to this size would wrap past SIZE_MAX. The request has
  // to fail rather than return a tiny block.
  EXPECT_EQ(AlignedAlloc(SIZE_MAX - 4, 1), nullptr);
  auto* z = static_cast<uint8_t*>(AlignedZeroAlloc(37, 0));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 37; ++i) EXPECT_EQ(z[i], 0);
  // The block remembers the 37 bytes asked for, not a rounded size.
  EXPECT_EQ(AlignedBlockSize(z), 37u);
  AlignedFree(z);

  // Rows of 17 bytes are spaced at the next multiple of 16, which is 32, so that each row starts
  // aligned. One FreeRowArray call releases the rows and the pointer array together.
  uint8_t** rows = AllocRowArray(17, 3);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(rows[0]) % 16, 0u);
  EXPECT_EQ(rows[1] - rows[0], 32);
  EXPECT_EQ(rows[2] - rows[1], 32);
  FreeRowArray(rows);
  // SIZE_MAX / 2 rounds up to 2^63, and four such rows make 2^65, which is 0 in 64 bits. An
  // unchecked product would allocate almost nothing.
  EXPECT_EQ(AllocRowArray(SIZE_MAX / 2, 4), nullptr);
}

TEST(AlignedMemoryTest, FastCopyPathsKeepGuardBytes) {
  struct PathCase {
    int32_t level;
    size_t count, srcOffset;
    // The cases put the limits side by side: at the SSE2 level 127 bytes take path 0 and 128
    // aligned bytes path 1, while a source 4 bytes off alignment falls back to 0. At the MMX level
    // an offset of 8 still qualifies for path 2, an offset of 1 does not.
    int path;
  } paths[] = {{kCpuSse2, 127, 0, 0}, {kCpuSse2, 128, 0, 1}, {kCpuSse2, 300, 4, 0},
               {kCpuMmx, 200, 1, 0},  {kCpuMmx, 64, 8, 2},   {kCpuPlain, 4096, 0, 0}};
  std::vector<uint8_t> srcBuf(4096 + 64), dstBuf(4096 + 64);
  uint8_t* src = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(srcBuf.data()) + 15) & ~uintptr_t(15));
  // Adding 31 instead of 15 puts dst at least 16 bytes into the buffer and still on a 16-byte
  // boundary.
  uint8_t* dst = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(dstBuf.data()) + 31) & ~uintptr_t(15));
  for (const PathCase& c : paths) {
    ScopedCpuLevel forced(c.level);
    EXPECT_EQ(FastCopyPath(dst, src + c.srcOffset, c.count), c.path) << c.level << " " << c.count;
  }
  // Every level over sizes and alignments: exact bytes, guards untouched.
  for (int32_t level : {kCpuPlain, kCpuSse2, kCpuMmx}) {
    ScopedCpuLevel forced(level);
    // The sizes straddle 4, 64 and 128, where block loops hand over to their tails.
    for (size_t count : {0u, 1u, 3u, 4u, 63u, 64u, 65u, 127u, 128u, 129u, 1000u, 2048u})
      for (size_t sOff : {0u, 1u, 8u})
        for (size_t dOff : {0u, 3u, 8u}) {
          // As 7 is odd, the pattern repeats only after 256 bytes, so a copy that is off by a few
          // bytes cannot match.
          for (size_t i = 0; i < srcBuf.size() - 32; ++i) src[i] = uint8_t(i * 7 + 1);
          std::memset(dstBuf.data(), 0xCC, dstBuf.size());
          FastCopy(dst + 16 + dOff, src + sOff, count);
          uint8_t* d = dst + 16 + dOff;
          ASSERT_EQ(std::memcmp(d, src + sOff, count), 0) << level << " " << count;
          // The front guard runs from dst to the target, 16 to 24 bytes depending on dOff. The
          // loop below covers 16 bytes behind the last one copied.
          for (uint8_t* g = dst; g < d; ++g) ASSERT_EQ(*g, 0xCC);
          for (size_t i = 0; i < 16; ++i) ASSERT_EQ(d[count + i], 0xCC);
        }
  }
}

TEST(AlignedMemoryTest, Fills) {
  uint8_t b[11];
  std::memset(b, 0, sizeof b);
  FillBytes(b, 0xAB, 10);
  EXPECT_EQ(b[9], 0xAB);
  // Byte 10 lies just past the count and shows an overrun by one.
  EXPECT_EQ(b[10], 0);
  uint32_t w[3] = {};
  // The count is in dwords, not bytes. On a little-endian machine 0x00FF0000 is stored as 00 00 FF
  // 00, hence the check of byte 2.
  FillDwords(w, 0x00FF0000u, 2);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(w)[2], 0xFF);
  EXPECT_EQ(w[2], 0u);
}

TEST(ExceptionTest, FamilyMessagesAndCopies) {
  try {
    throw EMyDDrawBusyError();
  } catch (EMyDDrawError& e) {
    EXPECT_STREQ(e.Message(), "directdraw busy error");
  }
  try {
    throw EMyFileFormatError();
  } catch (EMyError& e) {
    EMyError copy(e);
    EXPECT_STREQ(copy.Message(), "file format error");
    // The copy holds its text in storage of its own. A shared pointer would dangle once the caught
    // exception is destroyed at the end of the handler.
    EXPECT_NE(copy.Message(), e.Message());
  }
  EMyError empty;
  EXPECT_EQ(empty.Show(nullptr, "x"), 0);
  // Formatting to an empty string must leave the same state as never setting a message: Show
  // returns 0 in both.
  empty.SetMessage("%s", "");
  EXPECT_EQ(empty.Show(nullptr, "x"), 0);
  std::string longText(2000, 'a');
  empty.SetMessage("%s", longText.c_str());
  // Long text is cut to 1023 characters, with the terminator after them, instead of overrunning or
  // failing.
  EXPECT_EQ(std::strlen(empty.Message()), 1023u);
}

TEST(ImageModelTest, MemoryImageGeometry) {
  struct Case {
    int32_t w, h, bpp, align16;
    // Rows round up to 4 bytes, and with align16 the pitch rounds up again to 16. For 3 pixels of
    // 24 bits that is 9, then 12, then 16, and two rows make a size of 32.
    size_t rowBytes, pitch, size;
    bool palette;
  } cases[] = {{240, 180, 32, 0, 960, 960, 960 * 180, false},
               {3, 2, 24, 0, 12, 12, 24, false},
               {3, 2, 24, 1, 12, 16, 32, false},
               {5, 1, 8, 0, 8, 8, 8, true}};
  for (const Case& c : cases) {
    MemoryImage image(c.w, c.h, c.bpp, c.align16);
    EXPECT_EQ(image.rowBytes, c.rowBytes);
    EXPECT_EQ(image.pitch, c.pitch);
    EXPECT_EQ(image.size, c.size);
    EXPECT_EQ(image.palette() != nullptr, c.palette);
    uint8_t* p = nullptr;
    ASSERT_EQ(image.Lock(&p), S_OK);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  }
  // Sizes that would wrap, sides below 1 and depths without bytes get no buffer.
  for (auto [w, h, bpp] : {std::tuple{70000, 70000, 32}, {0, 10, 32}, {10, -1, 32}, {16, 16, 4}, {16, 16, 1}}) {
    MemoryImage image(w, h, bpp, 0);
    // A non-null start value proves that Lock itself stores the null. Lock returns S_OK even
    // without a buffer, so callers have to test the pointer as well as the result.
    uint8_t* p = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(image.Lock(&p), S_OK);
    EXPECT_EQ(p, nullptr) << w << "x" << h << "x" << bpp;
  }
  MemoryImage image(2, 2, 32, 0);
  EXPECT_EQ(image.Lock(nullptr), E_FAIL);
}

TEST(ImageModelTest, ImageBufferInterfaceDeletesOnLastRelease) {
  // A new image starts without a counted reference. QueryInterface takes the first one, which is
  // why a single Release brings the count to 0 and deletes the object. The refused query in
  // between must not add a reference.
  auto* image = new MemoryImage(4, 4, 32, 0);
  IImageBuffer* buffer = nullptr;
  ASSERT_EQ(image->QueryInterface(IID_IImageBuffer, reinterpret_cast<void**>(&buffer)), S_OK);
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(image->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  uint32_t rowBytes = 0;
  buffer->GetRowBytes(&rowBytes);
  EXPECT_EQ(rowBytes, 16u);
  EXPECT_EQ(buffer->Release(), 0u);  // deleted; ASan reports a leak otherwise
}

TEST(ImageModelTest, Views) {
  MemoryImage parent(64, 40, 32, 1);
  // Left equals right here, and the view widens the empty side to 1 pixel. Its offset is 10 * 4 +
  // 20 * 256 = 5160 bytes.
  ImageRect r{10, 20, 10, 25};
  ImageView view(&parent, &r);
  EXPECT_EQ(view.width, 1);
  EXPECT_EQ(view.height, 5);
  EXPECT_EQ(view.offset(), 10u * 4 + 20u * parent.pitch);
  uint8_t *pp = nullptr, *vp = nullptr;
  parent.Lock(&pp);
  ASSERT_EQ(view.Lock(&vp), S_OK);
  // A view owns no pixels; it points into the parent's buffer, so the parent has to outlive it.
  EXPECT_EQ(vp, pp + view.offset());

  MemoryImage narrow(3, 4, 24, 1);  // pitch 16, row bytes 12
  ImageView whole(&narrow, nullptr);
  EXPECT_EQ(whole.width, 3);
  // The view keeps the parent's pitch for stepping between rows, but its size counts row bytes
  // alone: 12 * 4 = 48, although the parent's rows span 64. Size is therefore no measure of the
  // span in memory.
  EXPECT_EQ(whole.pitch, 16u);
  EXPECT_EQ(whole.size, 12u * 4);

  MemoryImage empty(0, 0, 32, 0);
  ImageView onEmpty(&empty, nullptr);
  uint8_t* p = nullptr;
  // Unlike an image without a buffer, a view over one reports the failure in its result.
  EXPECT_EQ(onEmpty.Lock(&p), E_FAIL);
}

TEST(ImageModelTest, PlanarGeometryAndRows) {
  PlanarYuvImage odd(7, 3, kPlanar420);
  EXPECT_EQ(odd.ySize, 32u);
  // Chroma for (7 + 1) / 2 columns and (3 + 1) / 2 rows: the last column and row have samples.
  EXPECT_EQ(odd.cbPitch, 4u);
  EXPECT_EQ(odd.ChromaRows(), 2);
  EXPECT_GE(odd.cbSize, 4u * 2);
  // Four columns by two rows need 8 bytes, but the plane gets 16. The total is 32 + 16 + 16 = 64.
  EXPECT_EQ(odd.cbSize, 16u);
  EXPECT_EQ(odd.size, 64u);
  // Walking every row stays inside the chroma planes.
  odd.ResetRows();
  int rows = 0;
  // ResetRows already stands on row 0, so the body runs before the first NextRow, which returns
  // false after the last row.
  do {
    EXPECT_LE(odd.cbRow + odd.cbPitch, odd.CbPlane() + odd.cbSize);
    EXPECT_LE(odd.crRow + odd.crPitch, odd.CrPlane() + odd.crSize);
    ++rows;
  } while (odd.NextRow());
  EXPECT_EQ(rows, 3);

  PlanarYuvImage four(8, 4, kPlanar420);
  four.ResetRows();
  std::vector<uint8_t*> cb{four.cbRow};
  while (four.NextRow()) cb.push_back(four.cbRow);
  ASSERT_EQ(cb.size(), 4u);
  // At 4:2:0 two luma rows share a chroma row, so the chroma pointer moves on every second step.
  EXPECT_EQ(cb[1], cb[0]);
  EXPECT_EQ(cb[2], cb[0] + four.cbPitch);
  EXPECT_EQ(cb[3], cb[2]);

  PlanarYuvImage grey(8, 2, kPlanarGrey);
  grey.Clear();
  EXPECT_EQ(grey.YPlane()[0], 0);
  // A grey image still has chroma planes, and Clear sets them to the neutral 128 so that they
  // carry no colour.
  EXPECT_EQ(grey.CbPlane()[0], 128);
  EXPECT_EQ(grey.CrPlane()[grey.ChromaWidth() - 1], 128);

  PlanarYuvImage full(5, 2, kPlanar444);
  EXPECT_EQ(full.cbPitch, 5u);
  EXPECT_EQ(full.cbSize, full.ySize);
  PlanarYuvImage half(5, 3, kPlanar422);
  // 4:2:2 halves the columns, rounding up, and keeps the rows: (5 + 1) / 2 = 3 by 3.
  EXPECT_EQ(half.cbPitch, 3u);
  EXPECT_EQ(half.ChromaRows(), 3);
}

}  // namespace
