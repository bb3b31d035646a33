// The 2332-byte sector unit of a CD-ROM XA Mode 2 track as the Video CD
// writer hands it to the sector device: the sector without its sync, header
// and EDC. Form 2 units carry a 2324-byte payload (the MPEG tracks), Form 1
// units 2048 bytes of user data and their P and Q parity (the file-system
// track). The parity is the one of the real Form 1 sector, so ToRawSector
// gives a sector that CD-ROM readers check without error.
#pragma once

#include <cstddef>
#include <cstdint>

struct XaSubHeader {
  uint8_t fileNumber = 0;
  uint8_t channel = 0;
  uint8_t submode = 0;
  uint8_t coding = 0;
};

class XaSector {
 public:
  static constexpr size_t kUnitSize = 2332;
  static constexpr size_t kSubHeaderSize = 4;  // stored twice
  static constexpr size_t kPayloadOffset = 8;
  static constexpr size_t kForm2PayloadSize = 2324;
  static constexpr size_t kForm1DataSize = 2048;
  static constexpr size_t kPOffset = 2056;  // P parity, 172 bytes
  static constexpr size_t kQOffset = 2228;  // Q parity, 104 bytes
  // Submode bits: form 2, real-time, and the video, audio and data kinds;
  // 0x80 ends a file.
  static constexpr uint8_t kSubmodeEndOfFile = 0x80;
  static constexpr uint8_t kSubmodeRealTime = 0x40;
  static constexpr uint8_t kSubmodeForm2 = 0x20;
  static constexpr uint8_t kSubmodeData = 0x08;
  static constexpr uint8_t kSubmodeAudio = 0x04;
  static constexpr uint8_t kSubmodeVideo = 0x02;

  enum class PayloadKind { Video, Audio };

  // The sub-headers of a track sector (track numbers count the file-system
  // track as 1) and of a file-system sector.
  static XaSubHeader VideoSubHeader(uint32_t trackNumber);
  static XaSubHeader AudioSubHeader(uint32_t trackNumber);
  static XaSubHeader EmptySubHeader(uint32_t trackNumber);
  static XaSubHeader FileSystemSubHeader(uint32_t sector);

  // Video or audio by the first video (00 00 01 E0) or audio (00 00 01 C0)
  // start code that begins at payload offset 5 to 2320; video when there is
  // none.
  static PayloadKind ClassifyPayload(const uint8_t* payload, size_t size);

  // The units. Each answers false, writing nothing, for a unit buffer
  // shorter than kUnitSize or a short payload.
  static bool BuildForm2(uint8_t* unit, size_t size, const XaSubHeader& header, const uint8_t* payload,
                         size_t payloadSize);
  // A track sector whose sub-header follows the payload's kind.
  static bool BuildTrackSector(uint8_t* unit, size_t size, uint32_t trackNumber, const uint8_t* payload,
                               size_t payloadSize);
  static bool BuildEmpty(uint8_t* unit, size_t size, uint32_t trackNumber);
  static bool BuildForm1(uint8_t* unit, size_t size, const XaSubHeader& header, const uint8_t* data,
                         size_t dataSize);

  // The first sub-header copy; false for a short unit.
  static bool ReadSubHeader(const uint8_t* unit, size_t size, XaSubHeader* out);

  // The 2352-byte sector of a unit at logical sector `lba`: sync, header
  // (the address lba + 150 in BCD minutes, seconds and frames, mode 2), the
  // sub-header, user data and EDC, and for Form 1 (submode bit 5 clear)
  // freshly computed P and Q. False for short buffers or an address past
  // 99:59:74.
  static bool ToRawSector(const uint8_t* unit, size_t unitSize, uint32_t lba, uint8_t* raw, size_t rawSize);
};
