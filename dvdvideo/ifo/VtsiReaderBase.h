// What a title set's information read back from a disc answers to a writer
// that lays its VOBUs down again somewhere else: the cells' flags, where a
// cell's first and last sectors go once its VOBUs have moved, the moves
// themselves, and which streams a title carries under which stream IDs.
//
// Every sector answer is in disc byte order: the four bytes of the returned
// word, as they lie in memory, are the sector big-endian, ready to be copied
// into a navigation pack or table. kNotFound reads the same in either order.
#pragma once

#include <cstdint>

class VtsiReaderBase {
 public:
  // The two domains of a title set: its titles (VTS) and its menus (VTSM).
  enum class Domain : uint8_t { kTitle = 0, kMenu = 1 };

  // A cell or sector that the read-back tables do not hold.
  static constexpr uint32_t kNotFound = 0xFFFFFFFFu;
  // The flag byte answered for a cell that the title's tables do not hold.
  static constexpr uint8_t kUnknownCellFlag = 1;

  virtual ~VtsiReaderBase() = default;

  // The flag byte of the title cell with this VOB ID and cell ID;
  // kUnknownCellFlag when there is none, 0 for the menu domain.
  virtual uint8_t GetCellFlag(Domain domain, uint16_t vobId, uint8_t cellId) const = 0;
  // Where the first sector of a title (menu) cell lies once its VOBUs have
  // moved: the VOBU that began the cell as read back, at its new sector.
  virtual uint32_t MapCellFirstSector(uint16_t vobId, uint8_t cellId) const = 0;
  virtual uint32_t MapMenuCellFirstSector(uint16_t vobId, uint8_t cellId) const = 0;
  // Where its last sector lies: one sector before the new start of the VOBU
  // that follows the cell's last one, or the VOBS size - 1 when no VOBU
  // follows.
  virtual uint32_t MapCellLastSector(Domain domain, uint16_t vobId, uint8_t cellId) const = 0;
  // As MapCellFirstSector, but 0 for a flagged cell (an unknown one reads as
  // flagged) and for a cell that begins at sector 0.
  virtual uint32_t MapUnflaggedCellFirstSector(Domain domain, uint16_t vobId, uint8_t cellId) const = 0;
  // Moves the VOBU that began at oldSector (as read back) of the domain's
  // VOBU map to newSector; the mappings above then follow it. False, and
  // nothing changed, when the map holds no VOBU at oldSector.
  virtual bool ReplaceVobu(Domain domain, uint32_t oldSector, uint32_t newSector) = 0;
  // Where a menu sector lies once its cell has moved: the same distance from
  // the cell's new first sector as it was from its first sector as read back.
  virtual uint32_t MapMenuSector(uint32_t sector) const = 0;
  // Whether a VTSI was parsed.
  virtual bool IsParsed() const = 0;
  // The audio and sub-picture streams that the first chain of the title marks
  // available.
  virtual uint32_t GetAvailableStreamCount(uint32_t title) const = 0;
  // The PES stream ID and the private-stream sub-stream ID (0 where there is
  // none) of the title's available stream n (0-based: the audio streams
  // first, then the sub-picture streams); false when there is no such stream
  // or its audio coding has no stream ID.
  virtual bool GetAvailableStreamId(uint32_t title, uint32_t n, uint8_t* streamId,
                                    uint8_t* subStreamId) const = 0;
};
