// The video manager's information management table (VMGI_MAT), the first
// 1024 bytes of a VMGI: the disc's volume and title-set counts, the provider,
// where the first-play chain and each table of the VMGI lie, and the menu's
// attributes. The fields every video manager of this system writes alike are
// set by the constructor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/ByteOrder.h"

class VmgiMat {
 public:
  static constexpr size_t kSize = 1024;
  static constexpr size_t kIdentifierSize = 12;
  static constexpr char kIdentifier[] = "DVDVIDEO-VMG";
  static constexpr size_t kProviderSize = 32;
  static constexpr char kProvider[] = "QUILLOTREX";
  // The first-play chain follows the table in the same sector.
  static constexpr uint32_t kFirstPlayOffset = 0x400;

  // Field offsets from the table's first byte (all fields big-endian).
  static constexpr size_t kLastVmgSectorAt = 0x00C;
  static constexpr size_t kLastVmgiSectorAt = 0x01C;
  static constexpr size_t kVersionAt = 0x020;
  static constexpr size_t kVolumeCountAt = 0x026;
  static constexpr size_t kVolumeNumberAt = 0x028;
  static constexpr size_t kSideAt = 0x02A;
  static constexpr size_t kTitleSetCountAt = 0x03E;
  static constexpr size_t kProviderAt = 0x040;
  static constexpr size_t kEndAddressAt = 0x080;
  static constexpr size_t kFirstPlayAt = 0x084;
  static constexpr size_t kMenuVobsAt = 0x0C0;
  static constexpr size_t kTitleSearchAt = 0x0C4;
  static constexpr size_t kMenuPgcUnitsAt = 0x0C8;
  static constexpr size_t kVtsAttributesAt = 0x0D0;
  static constexpr size_t kMenuCellsAt = 0x0D8;
  static constexpr size_t kMenuVobusAt = 0x0DC;
  static constexpr size_t kMenuVideoAttributesAt = 0x100;
  static constexpr size_t kMenuSubpictureCountAt = 0x154;

  // A table for a disc of one volume, volume 1, side 1, this provider.
  VmgiMat();

  // Places the first-play chain of `length` bytes right after the table.
  void SetFirstPlay(size_t length);

  // Sectors count from the VMGI's first sector; a table sector of 0 means
  // the table is absent.
  uint32_t lastVmgSector = 0;
  uint32_t lastVmgiSector = 0;
  uint16_t version = 0x0010;
  uint16_t volumeCount = 1;
  uint16_t volumeNumber = 1;
  uint8_t side = 1;
  uint16_t titleSetCount = 0;
  std::array<uint8_t, kProviderSize> provider{};
  uint32_t endAddress = 0;   // of VMGI_MAT and the first-play chain
  uint32_t firstPlay = 0;    // byte offset of the first-play chain
  uint32_t menuVobsSector = 0;  // counted from the video manager's first sector
  uint32_t titleSearchSector = 0;
  uint32_t menuPgcUnitsSector = 0;
  uint32_t vtsAttributesSector = 0;
  uint32_t menuCellsSector = 0;
  uint32_t menuVobusSector = 0;
  uint8_t menuVideoAttributes = 0;  // byte 0 of the menu's video attributes
  uint16_t menuSubpictureCount = 0;

  static constexpr size_t Size() { return kSize; }
  // Writes the whole table (unnamed bytes 0) at the cursor; false when it
  // does not fit, leaving the cursor's ok() cleared.
  bool Write(bytes::Writer& w) const;
  // Reads the table at the cursor; false (this object unchanged) when fewer
  // than kSize bytes remain or the identifier is missing (compared without
  // regard to case).
  bool Read(bytes::Reader& r);
};
