/*
 * Builds small VC-1 streams in memory and checks what the probe reports about them: the fields of
 * a sequence header, the size of the leading headers and the size of the first frame.
 * SequenceHeader packs the bit fields by hand, and Join strings its result together with the fixed
 * entry point and frame units. Expected sizes are sums of those parts, so changing a unit's length
 * needs no new numbers.
 */
#include "mpeg/Vc1Probe.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ByteBuffers.h"

namespace {

// An advanced-profile sequence header with the given coded size fields.
Bytes SequenceHeader(int maxCodedWidth, int maxCodedHeight, int frmrtq, bool interlace) {
  // The size arguments are stored as given and must fit in 12 bits. The reader returns (n + 1) *
  // 2, so 359 x 239 stands for 720 x 480. Here 359 = 0x167 puts 0x16 in b[6] and 7 in the top half
  // of b[7].
  Bytes b = {0, 0, 1, 0x0F, 0, 0, 0, 0, 0, 0, 0x80};
  b[4] = uint8_t(0xC0 | (3 << 3) | (1 << 1) | (frmrtq >> 2));  // profile 3, level 3, 4:2:0
  b[5] = uint8_t((frmrtq & 3) << 6);
  b[6] = uint8_t(maxCodedWidth >> 4);
  b[7] = uint8_t((maxCodedWidth & 15) << 4 | maxCodedHeight >> 8);
  b[8] = uint8_t(maxCodedHeight);
  b[9] = interlace ? 0x40 : 0;
  return b;
}

const Bytes kEntry = {0, 0, 1, 0x0E, 0x48, 0x00, 0x40};
const Bytes kFrame = {0, 0, 1, 0x0D, 0x12, 0x34, 0x56};

TEST(Vc1Probe, SequenceHeaderFields) {
  Bytes h = SequenceHeader(359, 239, 7, true);
  int w = 0, ht = 0, profile = 0;
  uint8_t interlace = 9;
  double rate = 0;
  ASSERT_EQ(ReadVc1SequenceHeader(h.data(), h.size(), &w, &ht, &interlace, &profile, &rate), 1);
  EXPECT_EQ(w, 720);
  EXPECT_EQ(ht, 480);
  EXPECT_EQ(interlace, 1);
  EXPECT_EQ(profile, 3);
  EXPECT_DOUBLE_EQ(rate, 30.0);

  Bytes other = SequenceHeader(959, 539, 3, false);
  // Presets a value the reader could not produce, to show that rate is left untouched.
  rate = -1;
  ASSERT_EQ(ReadVc1SequenceHeader(other.data(), other.size(), &w, &ht, &interlace, nullptr,
                                  &rate),
            1);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(ht, 1080);
  EXPECT_EQ(interlace, 0);
  EXPECT_DOUBLE_EQ(rate, -1);  // not written for other FRMRTQ values

  // A header cut short is refused without a read past its length.
  for (size_t n = 0; n < 10; ++n) {
    std::unique_ptr<uint8_t[]> cut(new uint8_t[n ? n : 1]);
    std::copy(h.begin(), h.begin() + long(n), cut.get());
    EXPECT_EQ(ReadVc1SequenceHeader(cut.get(), n, &w, &ht, &interlace, &profile, &rate), 0) << n;
  }
}

TEST(Vc1Probe, HeaderAndFrameSizes) {
  Bytes seq = SequenceHeader(359, 239, 7, false);
  Bytes stream = Join({seq, kEntry, kFrame, kFrame});
  const uint8_t* b = stream.data();
  const uint8_t* e = b + stream.size();
  EXPECT_EQ(GetVc1HeaderSize(b, e), seq.size() + kEntry.size());
  // The range holds nothing but the sequence start code, and all four bytes count as header.
  EXPECT_EQ(GetVc1HeaderSize(b, b + 4), 4u);
  // With no unit following the entry point, the header extends to the end of the range.
  EXPECT_EQ(GetVc1HeaderSize(b, b + seq.size() + kEntry.size()), seq.size() + kEntry.size());
  Bytes noEntry = Join({seq, kFrame});
  EXPECT_EQ(GetVc1HeaderSize(noEntry.data(), noEntry.data() + noEntry.size()), 0u);
  EXPECT_EQ(GetVc1HeaderSize(kFrame.data(), kFrame.data() + kFrame.size()), 0u);

  // Headers before a frame are counted with it: 11 + 7 + 7 = 25 bytes. The frame ends where the
  // next start code begins, so the last frame of a range has no known size and gives 0.
  EXPECT_EQ(GetVc1FrameSize(b, e), seq.size() + kEntry.size() + kFrame.size());
  const uint8_t* frame = b + seq.size() + kEntry.size();
  EXPECT_EQ(GetVc1FrameSize(frame, e), kFrame.size());
  EXPECT_EQ(GetVc1FrameSize(frame, frame + kFrame.size()), 0u);  // no end in the range
  EXPECT_EQ(GetVc1FrameSize(b, b + 3), 0u);
}

}  // namespace
