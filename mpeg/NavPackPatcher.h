// Changes to the fields of a recorded DVD navigation pack (the 2048-byte
// pack that NavPackBuilder's layout describes): the search pointers kept
// inside their cell, the cell number and cell time, the user operations.
// Every function takes a whole 2048-byte pack.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mpeg/NavPackBuilder.h"

class NavPackPatcher {
 public:
  // Offsets of the fields in the pack.
  static constexpr size_t kPciLogicalBlockAt = kNavPciBodyOffset + kPciLogicalBlock;
  static constexpr size_t kUserOpsAt = kNavPciBodyOffset + kPciUserOps;
  static constexpr size_t kVobuStartTimeAt = kNavPciBodyOffset + kPciVobuStartTime;
  static constexpr size_t kVobuEndTimeAt = kNavPciBodyOffset + kPciVobuEndTime;
  static constexpr size_t kPciCellElapsedAt = kNavPciBodyOffset + kPciCellElapsed;
  static constexpr size_t kDsiLogicalBlockAt = kNavDsiBodyOffset + kDsiLogicalBlock;
  static constexpr size_t kCellNumberAt = kNavDsiBodyOffset + kDsiCellNumber;
  static constexpr size_t kDsiCellElapsedAt = kNavDsiBodyOffset + kDsiCellElapsed;
  static constexpr size_t kVobuEndAddressAt = kNavDsiBodyOffset + kDsiVobuEndAddress;
  static constexpr size_t kSearchTableAt = kNavDsiBodyOffset + kDsiVobuSearchBodyOffset;
  static constexpr size_t SearchEntryAt(int index) { return kSearchTableAt + 4 * size_t(index); }

  // Whether the first length bytes hold a whole navigation pack: an MPEG-2
  // pack header without stuffing, the system header, then the PCI (private
  // stream 2, sub-stream 0) and DSI (sub-stream 1) packets, each at its
  // fixed offset with its fixed length.
  static bool IsNavPack(const uint8_t* pack, size_t length);
  // Whether a whole pack holds a navigation pack's PCI or DSI start code at
  // its place: a pack that players will take for a navigation pack, whole
  // or not.
  // Inline: the folder writer asks it of every pack it records.
  static bool ClaimsNavPack(const uint8_t* pack, size_t length) {
    if (!pack || length < size_t(kNavPackSize) || !IsStartCodeAt(pack, 0xBA)) return false;
    return IsStartCodeAt(pack + kNavPciPacketOffset, 0xBF) || IsStartCodeAt(pack + kNavDsiPacketOffset, 0xBF);
  }

  // The frame-rate code of the PCI cell elapsed time (kNavFrameRate25,
  // kNavFrameRate30; anything else names no rate).
  static uint8_t FrameRateCode(const uint8_t* pack) { return pack[kPciCellElapsedAt + 3] >> 6; }
  static uint32_t VobuStartTime(const uint8_t* pack);
  static uint32_t VobuEndTime(const uint8_t* pack);
  // The DSI's nv_pck_lbn: the pack's sector counted from its VOB's start.
  static uint32_t LogicalBlock(const uint8_t* pack);

  // The pack's sector counted from the start of its title's VOBs, in the
  // PCI and the DSI (nv_pck_lbn): players take the VOBU's place from it.
  static void SetLogicalBlock(uint8_t* pack, uint32_t sector);
  // Lifts the prohibition of user operation `bit` (0-7) in the last byte of
  // the PCI's user-operation word.
  static void AllowUserOperation(uint8_t* pack, int bit);
  // The DSI cell number, and the time since the cell's start as whole
  // seconds (BCD, frames cleared, frame-rate bits kept) in the PCI and the
  // DSI cell elapsed times.
  static void SetCellTime(uint8_t* pack, uint8_t cellNumber, uint32_t seconds);
  // For the vobusInCell-th VOBU (from 1) of its cell, while the cell holds
  // fewer than 16: the pointers back that, at half a second a VOBU, would
  // lead out of the cell point nowhere; prev_vobu becomes the half-second
  // entry and prev_video the nearest entry that holds video.
  static void LimitBackwardToCellStart(uint8_t* pack, uint32_t vobusInCell);
  // Once the cell holds budget - 10 of its budget of VOBUs: the pointers
  // ahead that, at half a second a VOBU, would lead past the budget point
  // nowhere; next_vobu becomes the half-second entry and next_video the
  // nearest entry left that holds video.
  static void LimitForwardToBudget(uint8_t* pack, uint32_t vobusInCell, uint32_t budget);

  // The pointers of a VOBU that reach ahead: its end address and the first
  // entries of the search table, next_video up to next_vobu. Kept for a VOBU
  // until it is known where its cell ends.
  static constexpr int kForwardEntries = kSearchNextVobu + 1;
  struct ForwardLinks {
    uint32_t vobuEndAddress = 0;
    uint32_t entries[kForwardEntries] = {};
  };
  static ForwardLinks ReadForwardLinks(const uint8_t* pack);
  static void WriteForwardLinks(const ForwardLinks& links, uint8_t* pack);
  // Keeps them within the cell, which ends sectorsLeft sectors after the
  // VOBU's navigation pack: the end address ends there at the latest, an
  // entry that points past it points nowhere (next_vobu so marks the cell's
  // last VOBU), and next_video falls back to the nearest search entry left
  // that holds video. Answers whether anything changed.
  static bool BoundForwardLinks(ForwardLinks& links, uint32_t sectorsLeft);
  // The same for the pointers back, in place: the cell began sectorsBack
  // sectors before the VOBU's navigation pack.
  static bool BoundBackwardLinks(uint8_t* pack, uint32_t sectorsBack);

  // Beyond bounding, every pointer must name a VOBU that is there: a stream
  // with packs dropped or doubled leaves pointers into the middle of a VOBU,
  // where players look for a navigation pack in vain. starts[0 .. count)
  // are the sectors at which the cell's VOBUs begin, ascending.
  //
  // Ahead, for the VOBU starts[self] of a cell that ends at lastSector:
  // bounded as above; next_vobu names the VOBU that follows; the end
  // address ends before it; any other entry that
  // names no VOBU names the last one before the sector it named, or nothing.
  static bool AlignForwardLinks(ForwardLinks& links, const uint32_t* starts, size_t count, size_t self,
                                uint32_t lastSector);
  // Back, in place, for the VOBU at sector whose cell began at cellFirst,
  // the count VOBUs before it in starts: bounded as above; prev_vobu names
  // the VOBU before when it names none; any other entry that names no VOBU
  // names the first one after the sector it named, or nothing.
  static bool AlignBackwardLinks(uint8_t* pack, uint32_t sector, uint32_t cellFirst, const uint32_t* starts,
                                 size_t count);

 private:
  static bool IsStartCodeAt(const uint8_t* p, uint8_t id) { return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == id; }
};
