/*
 * Builds the information block of a new disc and recognises an existing one by its identifier.
 */
#include "dvdvr/VmgiPart.h"

#include <cstring>

VmgiPart VmgiPart::New() {
  VmgiPart v;
  std::memcpy(v.block.data(), kIdentifier, kIdentifierSize);
  bytes::PutBe16(v.block.data() + kVersionOffset, 0x0010);
  bytes::PutBe16(v.block.data() + kField64Offset, 0x1000);
  v.block[kCharSetOffset] = uint8_t(kNewCharSet);
  std::memset(v.block.data() + kMarker1Offset, 0xFF, kMarkerSize);
  std::memset(v.block.data() + kMarker2Offset, 0xFF, kMarkerSize);
  v.playLists.ComputeAddresses();
  return v;
}

bool VmgiPart::HasIdentifier(const uint8_t* data, size_t size) {
  // The size is tested first and must exceed 12, so that byte 12 can be read at the end.
  return size > kIdentifierSize && std::memcmp(data, kIdentifier, kIdentifierSize) == 0 &&
         data[kIdentifierSize] == 0;
}
