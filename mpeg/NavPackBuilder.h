// DVD navigation packs: the PCI and DSI bodies, the search for the PCI and
// DSI packets in a pack, and the VOBU search pointers of the DSI.
//
// A navigation pack is 2048 bytes: pack header (14), system header (24), the
// PCI packet of private stream 2 (6-byte header, sub-stream 0, 979 bytes)
// and the DSI packet (6-byte header, sub-stream 1, 1017 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kNavPackSize = 2048;
constexpr int kNavPciBodySize = 979;
constexpr int kNavDsiBodySize = 1017;
constexpr uint8_t kNavPciSubStream = 0;
constexpr uint8_t kNavDsiSubStream = 1;
constexpr int kVobuSearchEntryCount = 42;
constexpr int kVobuSearchSize = kVobuSearchEntryCount * 4;
// Offsets of the VOBU search entries: in the DSI packet and in its body.
constexpr int kDsiVobuSearchPacketOffset = 241;
constexpr int kDsiVobuSearchBodyOffset = 234;
// A search entry that points nowhere (no VOBU in that direction within the cell).
constexpr uint32_t kVobuSearchNone = 0x3FFFFFFF;
// An entry's distance in sectors (bits 29-0) and its flag that the VOBU it
// points at holds video (bit 31).
constexpr uint32_t kVobuSearchDistance = 0x3FFFFFFF;
constexpr uint32_t kVobuSearchVideo = 0x80000000;
// The entries of the search table in order: next_video; fwda, 19 entries
// from 120 s down to 0.5 s ahead; next_vobu; prev_vobu; bwda, 19 entries from
// 0.5 s up to 120 s back; prev_video.
constexpr int kSearchNextVideo = 0;
constexpr int kSearchForwardFirst = 1;   // the farthest ahead
constexpr int kSearchForwardCount = 19;
constexpr int kSearchNextVobu = 20;
constexpr int kSearchPrevVobu = 21;
constexpr int kSearchBackwardFirst = 22;  // the nearest back
constexpr int kSearchBackwardCount = 19;
constexpr int kSearchPrevVideo = 41;
// Where the two packets of a navigation pack lie (after the 14-byte pack
// header and the 24-byte system header), and where their bodies begin (after
// the 6-byte packet header and the sub-stream byte).
constexpr int kNavSystemHeaderOffset = 14;
constexpr int kNavSystemHeaderSize = 24;
constexpr int kNavPciPacketOffset = 0x26;
constexpr int kNavDsiPacketOffset = 0x400;
constexpr int kNavPciBodyOffset = kNavPciPacketOffset + 7;
constexpr int kNavDsiBodyOffset = kNavDsiPacketOffset + 7;
// The packet lengths (bytes 4-5 of their headers): sub-stream byte and body.
constexpr int kNavPciPacketLength = 1 + kNavPciBodySize;
constexpr int kNavDsiPacketLength = 1 + kNavDsiBodySize;

// Fields of the PCI body (PCI_GI).
constexpr int kPciLogicalBlock = 0;     // nv_pck_lbn
constexpr int kPciUserOps = 8;          // vobu_uop_ctl, 4 bytes
constexpr int kPciVobuStartTime = 12;   // vobu_s_ptm
constexpr int kPciVobuEndTime = 16;     // vobu_e_ptm
constexpr int kPciSequenceEndTime = 20; // vobu_se_e_ptm
constexpr int kPciCellElapsed = 24;     // e_eltm: BCD h, m, s and the frame byte
// Fields of the DSI body (DSI_GI, then the search table and the audio sync).
constexpr int kDsiScr = 0;               // nv_pck_scr
constexpr int kDsiLogicalBlock = 4;      // nv_pck_lbn
constexpr int kDsiVobuEndAddress = 8;    // vobu_ea: last sector, relative
constexpr int kDsiReferenceEnd = 12;     // vobu_1stref_ea .. 3rdref_ea
constexpr int kDsiVobNumber = 24;        // vobu_vob_idn
constexpr int kDsiCellNumber = 27;       // vobu_c_idn
constexpr int kDsiCellElapsed = 28;      // c_eltm
constexpr int kDsiVobVideoStart = 44;    // vob_v_s_s_ptm
constexpr int kDsiVobVideoEnd = 48;      // vob_v_e_e_ptm
constexpr int kDsiAudioSync = 402;       // a_synca, 8 entries of 2 bytes

// Frame-rate codes of the cell elapsed time.
constexpr uint8_t kNavFrameRate25 = 1;
constexpr uint8_t kNavFrameRate30 = 3;

// What the PCI and DSI bodies are built from; times in 90 kHz ticks, of which
// the low 32 bits are written.
struct NavPackInfo {
  uint64_t vobuStartTime = 0;
  uint64_t vobuEndTime = 0;
  uint64_t sequenceEndTime = 0;
  int64_t cellElapsedTime = 0;
  uint32_t logicalBlockNumber = 0;  // of the navigation pack, within the VOB
  uint8_t frameRateCode = 0;        // kNavFrameRate25 or kNavFrameRate30
  uint64_t vobVideoStartTime = 0;
  uint64_t vobVideoEndTime = 0;
  uint16_t vobNumber = 0;
  uint8_t cellNumber = 0;
  uint64_t scr = 0;               // SCR base of the navigation pack
  uint32_t vobuEndAddress = 0;    // last sector of the VOBU, relative to the pack
  uint32_t referenceEndAddress[3] = {0, 0, 0};
  uint32_t referenceCount = 0;
  uint32_t audioSyncOffset[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  uint32_t audioSyncCount = 0;
  const uint32_t* vobuSearch = nullptr;  // up to 42 entries in DSI order
  uint32_t vobuSearchCount = 0;
};

// The 979 bytes of a PCI after its sub-stream byte; answers 979 (0 when an
// argument is null).
int BuildNavPci(uint8_t* out, const NavPackInfo* info);
// The 1017 bytes of a DSI after its sub-stream byte; answers 1017.
int BuildNavDsi(uint8_t* out, const NavPackInfo* info);

// The PCI (wantPci non-zero) or DSI packet of a navigation pack: the pack
// header and a system header are skipped, the first packet must be private
// stream 2. Answers the packet's start code; null when the pack is no
// navigation pack or no such packet's start code and sub-stream byte lie
// before end.
const uint8_t* FindNavPacket(const uint8_t* pack, const uint8_t* end, int wantPci);
uint8_t* FindNavPacket(uint8_t* pack, uint8_t* end, int wantPci);

// Writes value's low 32 bits as the first DSI field (the navigation pack's
// SCR) of the 2048-byte pack; answers 1, or 0 when it has no DSI.
int WriteNavPackScr(uint8_t* pack, uint64_t value);

// Converts the first count (at most 42) big-endian search entries into out.
// The caller guarantees the 168 bytes.
void ReadVobuSearchInfo(const uint8_t* entries, uint32_t* out, int count);
// Bounded form: converts only entries whose 4 bytes lie before end; answers
// how many were converted.
int ReadVobuSearchInfo(const uint8_t* entries, const uint8_t* end, uint32_t* out, int count);
// Writes the first count (at most 42) entries big-endian; the others stay.
void WriteVobuSearchInfo(uint8_t* entries, const uint32_t* in, int count);
// Bounded form: writes only entries whose 4 bytes lie before end; answers
// how many were written.
int WriteVobuSearchInfo(uint8_t* entries, const uint8_t* end, const uint32_t* in, int count);

// The VOBU search entries in the DSI of the pack's first length bytes; null
// when there is no DSI or the 168 bytes do not all lie inside the pack.
const uint8_t* FindVobuSearchInfo(const uint8_t* pack, size_t length);
uint8_t* FindVobuSearchInfo(uint8_t* pack, size_t length);
