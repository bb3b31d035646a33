// The state of the medium in a virtual drive: what kind of disc it is, its
// geometry, what has been written and how the written part is cut into
// tracks. Pure bookkeeping; the drive table does the image file I/O.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/ComBase.h"

class DriveMedium {
 public:
  // A track of a sequential medium: reserved ahead of writing (write
  // parameters) or closed after writing (CloseTrack, FinishSession).
  struct Track {
    uint32_t start = 0;
    uint32_t length = 0;
    bool reserved = false;
  };

  uint32_t mediaCode = 0;
  bool holdsData = false;
  uint32_t capacity = 0;  // sectors
  uint32_t sectorSize = 2048;
  uint32_t blockingFactor = 16;
  GUID targetKind{};
  // Write-once media are written track by track from the next writable
  // sector; on both kinds a write that ends past nextWritable moves it.
  bool sequential = false;
  uint32_t linkSectors = 0;  // sectors lost between two tracks of a sequential medium
  uint32_t nextWritable = 0;
  uint32_t openTrackStart = 0;  // first sector of the track being written
  bool complete = false;        // closed for good (CompleteMedium(1) on a sequential medium)
  uint32_t completeBusyCalls = 3;  // Wait answers busy this many times after CompleteMedium(1)
  uint32_t property = 0;           // the last ApplyProperty value
  std::vector<Track> tracks;       // in disc order, before the open track
  std::map<uint32_t, uint32_t> recorded;  // written sector extents: start -> end (exclusive)

  // A blank medium of the given MediaCode with its usual geometry, target
  // kind and capacity (capacity 0: the kind's nominal size).
  static DriveMedium ForCode(uint32_t mediaCode, uint32_t capacity = 0);
  static bool IsCdCode(uint32_t mediaCode) { return mediaCode == 2 || mediaCode == 4; }
  static bool IsRewritableCode(uint32_t mediaCode);

  // The fourth word of the medium record: blank, appendable or complete.
  uint32_t Status() const;

  // A CD stores whole sectors of one size: the first write on a blank CD
  // in units of 2332 bytes makes it a Mode 2 (Video CD) disc, and a write
  // that is not whole sectors is refused (it would overlap the next
  // sector's bytes in the image). Other media take a short last sector.
  HRESULT PrepareWrite(uint32_t byteCount);
  // Bookkeeping of a write of `sectors` sectors at `sector`; the caller has
  // checked the capacity.
  void NoteWrite(uint32_t sector, uint32_t sectors);
  bool IsRecorded(uint32_t sector, uint32_t sectors) const;
  uint32_t RecordedEnd() const;  // one past the highest recorded sector; 0 when blank
  // A reserved track's next writable sector: its start plus the sectors
  // written contiguously from its start.
  uint32_t ReservedTrackNext(const Track& t) const;
  bool OpenTrackHasData() const { return nextWritable > openTrackStart; }

  // Write parameters: on a sequential medium with an empty open track,
  // reserves a track of `count` sectors there (count 0 reserves nothing).
  // Block type 13 selects 2332-byte Mode 2 sectors on a blank CD, 8 the
  // 2048-byte data sectors. Answers S_OK or a failure.
  HRESULT SetWriteParameters(uint32_t writeType, uint32_t blockType, uint32_t count);
  // Closes track `number` (1-based); the open track is number tracks + 1.
  HRESULT CloseTrack(uint32_t number);
  // Closes the open track when it holds data. A CD track's length takes in
  // the link sectors after its data; the next track starts behind them on
  // every medium.
  void FinishSession();
  // Back to a blank medium of the same kind (erase, format).
  void Erase();

  // The track table as the drive component reports it: every track, then
  // the open (invisible) track; records of 32 bytes, at most maxRecords.
  uint32_t FillTrackTable(uint8_t* table, uint32_t maxRecords) const;

  // The sidecar text that keeps a medium across runs of the host.
  std::string ToText() const;
  // Parses ToText's output; false for anything malformed or inconsistent.
  bool FromText(const std::string& text);

 private:
  void AddExtent(uint32_t start, uint32_t end);
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" to a GUID; false when malformed.
bool ParseGuidText(const std::string& text, GUID* out);
