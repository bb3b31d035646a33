// The recording of one DVD-Video title, shared by the writers that record
// into a folder and onto a disc: the classification of the first packs, the
// processing of each navigation pack (cells, VOBUs, chapter marks, the
// rewritten cell number, times and search pointers) and the title's VTSI
// builder. Where the bytes go is the writer's business; the recorder is told
// the title byte offset of each navigation pack and asks the writer, through
// VobRewriter, to set right the pointers of packs already handed on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dvdvideo/writer/ProbePack.h"
#include "dvdvideo/writer/StreamAttributeProbe.h"
#include "dvdvideo/writer/VobuVideoClock.h"
#include "mpeg/NavPackPatcher.h"

class TempVmgi;
class VtsiBuilder;

class TitleRecorder {
 public:
  static constexpr uint32_t kNavPackSize = 2048;
  static constexpr uint32_t kMaxPrograms = 99;
  static constexpr uint32_t kMaxCells = 255;
  static constexpr uint32_t kDefaultVobuBudget = 240;
  static constexpr uint64_t kTicksPerMinute = 5400000;
  static constexpr uint64_t kNoChapters = ~uint64_t(0);
  static constexpr uint32_t kNtscFrameTicks = 3003;
  static constexpr uint32_t kPalFrameTicks = 3600;

  // Writes bytes over what the title's VOB holds at a title byte offset.
  class VobRewriter {
   public:
    virtual bool RewriteAt(uint64_t offset, const uint8_t* data, uint32_t length) = 0;
    // After the rewrites of one cell: keep them (false when that failed),
    // or, with keep false, let go of whatever they held open.
    virtual bool EndRewrites(bool keep) = 0;

   protected:
    ~VobRewriter() = default;
  };

  // The time stamps of the open VOBU, when its navigation pack gave none.
  struct VobuClock : VobuVideoClock {
    bool timeless = false;
  };
  // A VOBU of the open cell, whose pointers ahead are set right once the
  // cell's end is known.
  struct PendingVobu {
    uint64_t offset = 0;  // of the navigation pack in the title's VOB
    NavPackPatcher::ForwardLinks links;
  };
  // What one recording builds up; a new title starts from a fresh one.
  // Sectors count from the title set's first VOB sector, times are 90 kHz.
  struct TitleState {
    uint8_t cellId = 0xFF;  // of the open cell; 0xFF when none is open
    uint32_t cellVobus = 0;
    uint8_t cellsClosed = 0;
    uint8_t pal = 0;
    uint32_t cellFirstSector = 0;
    uint32_t lastCellLastSector = 0;
    uint32_t titleLastSector = 0;
    uint32_t largestLastSector = 0;
    uint32_t cellStartTime = ~0u;  // all ones until the first VOBU's time is known
    uint32_t latestEndTime = 0;
    uint32_t titleStartTime = ~0u;  // of the program stream being recorded
    uint32_t earlierStreamsTicks = 0;  // length of the program streams before it
    bool lastVobuSaidFinal = false;    // the VOBU before named no next VOBU
    // Added to the stream's times from a jump in them on (two streams put
    // end to end, a clock reset), so that the title's time runs on.
    uint32_t clockShift = 0;
    uint32_t titleTicks = 0;  // the closed cells' length
    uint64_t ticksSinceMark = 0;
    uint32_t markTime = ~0u;  // start of the VOBU of the last chapter mark
    uint32_t vobuBudget = kDefaultVobuBudget;
    uint32_t programs = 0;
    bool discarded = false;    // a stop request threw the recording away
    bool writeFailed = false;  // the title or one of its files was lost
    bool titleFull = false;    // the title set's VOB room is full
    bool navGaveRate = false;  // a navigation pack named the frame rate
    uint32_t videoStandard = kStandardUnknown;  // from the first sequence header
    uint32_t subpictureStreams = 0;  // sub-streams 0x20 + n seen, bit n
    VobuClock vobuClock;
    std::vector<PendingVobu> pendingVobus;
    std::vector<uint32_t> cellVobuStarts;  // their sectors, one for each
    std::string problem;
    StreamAttributeProbe attributes;  // fed the packs of the first VOBUs
  };

  // audioType and pictureSize are the writer's classification fields, which
  // the recorder fills in; rewriter sets right packs already handed on.
  TitleRecorder(uint32_t* audioType, uint32_t* pictureSize, VobRewriter* rewriter);
  ~TitleRecorder();
  TitleRecorder(const TitleRecorder&) = delete;
  TitleRecorder& operator=(const TitleRecorder&) = delete;

  // A fresh title, whose chapters go into tempVmgi (the writer's).
  void Reset(TempVmgi* tempVmgi);

  // Feeds the stream-attribute probe with the packs of a sample.
  void FeedAttributeProbe(const uint8_t* data, uint32_t length);
  // ProbePack over each 2048-byte pack of a sample while a type is unknown,
  // and the video timing of a VOBU whose navigation pack gives no times.
  void ProbePacks(const uint8_t* data, uint32_t length);
  // Cell and VOBU bookkeeping and the rewriting of the pack's cell number,
  // times and search pointers, for the navigation pack at a title byte offset.
  void ProcessNavPack(uint8_t* pack, uint64_t offset);
  // Closes the open cell, if it holds a sector before s, as the title's last.
  void CloseOpenCell(uint32_t s);
  // Closes the open cell at lastSector.
  void CloseCell(uint32_t lastSector);

  // Before the title's VTSI is built: the frame rate when no navigation pack
  // named it, the stream attributes and the fixed settings. Answers the
  // title's length as the program chain's BCD time.
  uint32_t FinishTitle(uint32_t menuProhibitedOps);

  // The chapter interval in ticks (kNoChapters for none).
  void SetChapterInterval(uint64_t ticks);

  // For a writer that cannot go back to packs it has handed on (a
  // write-once disc): a navigation pack that says neither where its VOBU
  // ends nor where the next begins (a multiplexer that leaves its DSI
  // blank) is given both as soon as the next VOBU arrives, while the pack
  // is still the writer's, instead of at the cell's end.
  void SetLinkBlankVobusEarly(bool on) { linkBlankEarly_ = on; }
  // The stream ends before sector s: the last VOBU seen, blank or not, is
  // given its links as the title's last (a stream cut short leaves them
  // pointing past its end).
  void LinkLastVobu(uint32_t s);

  TitleState& State() { return title_; }
  const TitleState& State() const { return title_; }
  VtsiBuilder& Vtsi() { return *vtsi_; }

 private:
  // The times of a VOBU as its navigation pack gives them, or as the VOBUs
  // before it give them when the pack is blank (fromPack false).
  struct VobuTimes {
    bool fromPack = false;
    bool known = false;  // false for a blank first VOBU: nothing is known yet
    uint32_t start = 0;
    uint32_t end = 0;
  };
  VobuTimes TakeVobuTimes(const uint8_t* pack);
  // A VOBU that starts at start on the title's clock: when that is no
  // continuation of the VOBU before, the clock is shifted so that it is.
  // Answers the start on the shifted clock.
  uint32_t ContinueClock(uint32_t start);
  void OpenCell(uint32_t sector);
  // Closes the open cell before a program stream that follows another.
  void StartFollowingStream(uint32_t sector, const VobuTimes& times);
  void SplitCellIfDue(uint32_t sector, bool chapterDue);
  void MarkChapter(const VobuTimes& times);
  // Gives the VOBU that a blank navigation pack began the times its video
  // time stamps show, once all its packs have been seen.
  void CompleteTimelessVobu();
  // Sets the VOBU's pointers back right (inside its cell, at VOBUs that are
  // there), and remembers those ahead until the cell's end is known.
  void RememberVobuLinks(uint8_t* pack, uint32_t sector, uint64_t offset);
  // Rewrites, in the VOB, the pointers ahead of the cell's VOBUs that reach
  // past its last sector or name no VOBU, and their end addresses.
  void BoundCellLinks(uint32_t lastSector);
  // Gives the pack of the index-th VOBU of the open cell (only a blank one
  // when onlyBlank) its end address and next_vobu, the cell taken to end at
  // lastSector.
  void LinkVobu(size_t index, uint32_t lastSector, bool onlyBlank);

  uint32_t* audioType_;
  uint32_t* pictureSize_;
  VobRewriter* rewriter_;
  TempVmgi* tempVmgi_ = nullptr;
  std::unique_ptr<VtsiBuilder> vtsi_;
  uint64_t chapterInterval_ = kNoChapters;
  bool linkBlankEarly_ = false;
  TitleState title_;
};
