/*
 * Keeps the bitmap as one block in disc form, so Write is a plain copy and Read only checks and
 * replaces it.
 */
#include "dvdvideo/ifo/SpaceBitmap.h"

#include "dvdvideo/ifo/IfoLayout.h"

SpaceBitmap::SpaceBitmap() : block_(kSize, 0) {
  bytes::Writer w(block_.data(), block_.size());
  w.Bytes(kTag, kTagSize);
  w.Seek(kFixedWordAt);
  w.Be32(kFixedWord);
}

bool SpaceBitmap::Write(bytes::Writer& w) const {
  w.Bytes(block_.data(), block_.size());
  return w.ok();
}

bool SpaceBitmap::Read(bytes::Reader& r) {
  if (!r.Has(kSize) || !ifo::TagEquals(r.Data() + r.Pos(), kSize, kTag, kTagSize)) return false;
  std::vector<uint8_t> block(kSize);
  if (!r.Bytes(block.data(), block.size())) return false;
  // The bits have room for 32748 x 8 = 261984 blocks. Checked on the local copy, so a refusal
  // leaves block_ as it was.
  if (bytes::GetBe32(block.data() + kBlockCountAt) > kMaxBitBytes * 8) return false;
  block_ = std::move(block);
  return true;
}
