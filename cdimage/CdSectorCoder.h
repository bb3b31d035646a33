// The error detection and correction of a 2352-byte CD-ROM Mode 2 sector:
// the EDC, a 32-bit CRC, and for Form 1 the P and Q parity of the
// Reed-Solomon product code over GF(2^8). Form 1 parity leaves out the
// address, so it covers the sector's header as four zero bytes and does not
// depend on where the sector lies.
#pragma once

#include <cstddef>
#include <cstdint>

class CdSectorCoder {
 public:
  static constexpr size_t kRawSectorSize = 2352;
  static constexpr size_t kSyncSize = 12;
  static constexpr size_t kHeaderOffset = 12;     // minute, second, frame (BCD), mode
  static constexpr size_t kHeaderSize = 4;
  static constexpr size_t kSubHeaderOffset = 16;  // two copies of 4 bytes
  static constexpr size_t kDataOffset = 24;
  static constexpr size_t kForm1EdcOffset = 2072;  // behind 2048 bytes of user data
  static constexpr size_t kPOffset = 2076;
  static constexpr size_t kPSize = 172;
  static constexpr size_t kQOffset = 2248;
  static constexpr size_t kQSize = 104;
  static constexpr size_t kForm2EdcOffset = 2348;  // behind 2324 bytes of user data

  // The EDC of `size` bytes: CRC over (x^16 + x^15 + x^2 + 1)(x^16 + x^2 +
  // x + 1), least significant bit first, from zero. Stored least
  // significant byte first.
  static uint32_t Edc(const uint8_t* data, size_t size);

  // Fill in the EDC of sub-header and user data, then the P and Q parity,
  // of a sector whose sub-header and 2048 bytes of user data are in place.
  // The header stays as given. False for a buffer shorter than a sector.
  static bool EncodeForm1(uint8_t* raw, size_t size);
  // Fill in the EDC of sub-header and 2324 bytes of user data.
  static bool EncodeForm2(uint8_t* raw, size_t size);

 private:
  // P over the 2064 bytes from the header, then Q over those and P.
  static void EncodeParity(uint8_t* fromHeader);
};
