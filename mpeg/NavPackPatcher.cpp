#include "mpeg/NavPackPatcher.h"

#include "platform/ByteOrder.h"

namespace {

bool Points(uint32_t entry) { return (entry & kVobuSearchDistance) != kVobuSearchDistance; }

uint32_t Distance(uint32_t entry) { return entry & kVobuSearchDistance; }

}  // namespace

NavPackPatcher::ForwardLinks NavPackPatcher::ReadForwardLinks(const uint8_t* pack) {
  ForwardLinks links;
  links.vobuEndAddress = bytes::GetBe32(pack + kVobuEndAddressAt);
  for (int i = 0; i < kForwardEntries; ++i) links.entries[i] = bytes::GetBe32(pack + SearchEntryAt(i));
  return links;
}

void NavPackPatcher::WriteForwardLinks(const ForwardLinks& links, uint8_t* pack) {
  bytes::PutBe32(pack + kVobuEndAddressAt, links.vobuEndAddress);
  for (int i = 0; i < kForwardEntries; ++i) bytes::PutBe32(pack + SearchEntryAt(i), links.entries[i]);
}

uint32_t NavPackPatcher::Reach(const ForwardLinks& links) {
  uint32_t reach = links.vobuEndAddress;
  for (uint32_t e : links.entries)
    if (Points(e) && Distance(e) > reach) reach = Distance(e);
  return reach;
}

bool NavPackPatcher::BoundForwardLinks(ForwardLinks& links, uint32_t sectorsLeft) {
  bool changed = false;
  if (links.vobuEndAddress > sectorsLeft) {
    links.vobuEndAddress = sectorsLeft;
    changed = true;
  }
  for (uint32_t& e : links.entries) {
    if (Points(e) && Distance(e) > sectorsLeft) {
      e = kVobuSearchNone;
      changed = true;
    }
  }
  uint32_t& nextVideo = links.entries[kSearchNextVideo];
  if (changed && !Points(nextVideo)) {
    for (int i = kSearchForwardFirst + kSearchForwardCount - 1; i >= kSearchForwardFirst; --i) {
      if (Points(links.entries[i]) && (links.entries[i] & kVobuSearchVideo)) {
        nextVideo = links.entries[i];
        break;
      }
    }
  }
  return changed;
}

bool NavPackPatcher::BoundBackwardLinks(uint8_t* pack, uint32_t sectorsBack) {
  bool changed = false;
  for (int i = kSearchPrevVobu; i <= kSearchPrevVideo; ++i) {
    uint8_t* at = pack + SearchEntryAt(i);
    if (Points(bytes::GetBe32(at)) && Distance(bytes::GetBe32(at)) > sectorsBack) {
      bytes::PutBe32(at, kVobuSearchNone);
      changed = true;
    }
  }
  if (changed && !Points(bytes::GetBe32(pack + SearchEntryAt(kSearchPrevVideo)))) {
    for (int i = kSearchBackwardFirst; i < kSearchBackwardFirst + kSearchBackwardCount; ++i) {
      const uint32_t e = bytes::GetBe32(pack + SearchEntryAt(i));
      if (Points(e) && (e & kVobuSearchVideo)) {
        bytes::PutBe32(pack + SearchEntryAt(kSearchPrevVideo), e);
        break;
      }
    }
  }
  return changed;
}
