// The title set's information management table (VTSI_MAT), the first sector
// of a VTSI: the set's and the VTSI's last sectors, where each table of the
// VTSI lies, and the attribute area.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/ByteOrder.h"

class VtsiMat {
 public:
  static constexpr size_t kSize = 2048;
  static constexpr size_t kAttributeAreaSize = 768;
  static constexpr size_t kIdentifierSize = 12;
  static constexpr char kIdentifier[] = "DVDVIDEO-VTS";

  // Field offsets from the table's first byte (all fields big-endian).
  static constexpr size_t kLastSetSectorAt = 0x00C;
  static constexpr size_t kLastVtsiSectorAt = 0x01C;
  static constexpr size_t kVersionAt = 0x020;
  static constexpr size_t kEndAddressAt = 0x080;
  static constexpr size_t kMenuVobsAt = 0x0C0;
  static constexpr size_t kTitleVobsAt = 0x0C4;
  static constexpr size_t kPartOfTitleAt = 0x0C8;
  static constexpr size_t kTitlePgcsAt = 0x0CC;
  static constexpr size_t kMenuPgcUnitsAt = 0x0D0;
  static constexpr size_t kTimeMapsAt = 0x0D4;
  static constexpr size_t kMenuCellsAt = 0x0D8;
  static constexpr size_t kMenuVobusAt = 0x0DC;
  static constexpr size_t kTitleCellsAt = 0x0E0;
  static constexpr size_t kTitleVobusAt = 0x0E4;
  static constexpr size_t kAttributesAt = 0x100;

  // Sectors count from the VTSI's first sector; a table sector of 0 means
  // the table is absent.
  uint32_t lastSetSector = 0;    // the title set's last sector, relative to its first
  uint32_t lastVtsiSector = 0;
  uint16_t version = 0x0010;
  uint32_t endAddress = kSize - 1;  // of VTSI_MAT
  uint32_t menuVobsSector = 0;
  uint32_t titleVobsSector = 0;  // relative to the title set
  uint32_t partOfTitleSector = 0;
  uint32_t titlePgcsSector = 0;
  uint32_t menuPgcUnitsSector = 0;
  uint32_t timeMapsSector = 0;
  uint32_t menuCellsSector = 0;
  uint32_t menuVobusSector = 0;
  uint32_t titleCellsSector = 0;
  uint32_t titleVobusSector = 0;
  // 0x100-0x3FF: menu attributes, then the title attributes from 0x200.
  std::array<uint8_t, kAttributeAreaSize> attributes{};

  static constexpr size_t Size() { return kSize; }
  // Writes the whole table (unnamed bytes 0) at the cursor; false when it
  // does not fit, leaving the cursor's ok() cleared.
  bool Write(bytes::Writer& w) const;
  // Reads the table at the cursor; false (this object unchanged) when fewer
  // than kSize bytes remain or the identifier is missing (compared without
  // regard to case).
  bool Read(bytes::Reader& r);
};
