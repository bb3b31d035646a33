#include "dvdvideo/writer/TitleRecorder.h"

#include <algorithm>

#include "dvdvideo/ifo/Pgc.h"
#include "dvdvideo/ifo/TempVmgi.h"
#include "dvdvideo/ifo/VtsiBuilder.h"
#include "mpeg/NavPackBuilder.h"

namespace {

constexpr uint32_t kTicksPerSecond = 90000;
constexpr uint64_t kMaxBudgetTicks = 10800000;  // 120 seconds
constexpr uint32_t kMinVobuBudget = 10;
// A VOBU that starts further than this before or after the end of the one
// before it follows a jump in the stream's clock.
constexpr uint32_t kClockJumpTicks = kTicksPerSecond;
// User operation 5 of a VOBU, which the stream may prohibit, stays allowed
// in a recorded title.
constexpr int kAllowedUserOperation = 5;

// The sub-picture stream a pack carries (bit n for sub-stream 0x20 + n of
// private stream 1), or 0: a sub-picture packet is the first of its pack.
uint32_t SubpictureStreamOf(const uint8_t* p, size_t length) {
  if (length < 14 || p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != 0xBA || (p[4] & 0xC0) != 0x40) return 0;
  const size_t h = 14 + (p[13] & 7);
  if (length < h + 9 || p[h] != 0 || p[h + 1] != 0 || p[h + 2] != 1 || p[h + 3] != 0xBD) return 0;
  if ((p[h + 6] & 0xC0) != 0x80) return 0;
  const size_t sub = h + 9 + p[h + 8];
  if (sub >= length || (p[sub] & 0xE0) != 0x20) return 0;
  return 1u << (p[sub] & 0x1F);
}

}  // namespace

TitleRecorder::TitleRecorder(uint32_t* audioType, uint32_t* pictureSize, VobRewriter* rewriter)
    : audioType_(audioType), pictureSize_(pictureSize), rewriter_(rewriter), vtsi_(new VtsiBuilder()) {}

TitleRecorder::~TitleRecorder() = default;

void TitleRecorder::Reset(TempVmgi* tempVmgi) {
  tempVmgi_ = tempVmgi;
  vtsi_.reset(new VtsiBuilder());
  title_ = TitleState();
}

void TitleRecorder::SetChapterInterval(uint64_t ticks) {
  chapterInterval_ = ticks;
  title_.ticksSinceMark = 0;
}

uint32_t TitleRecorder::FinishTitle(uint32_t menuProhibitedOps) {
  if (!title_.navGaveRate) {
    // No navigation pack named the standard: the video's own frame rate
    // does (PAL when the stream has no sequence header either).
    title_.pal = title_.videoStandard != kStandardNtsc;
    vtsi_->SetVideoStandard(title_.pal);
  }
  StreamAttributes attributes = title_.attributes.Result();
  attributes.subpictureStreams = title_.subpictureStreams;
  vtsi_->SetStreamAttributes(attributes);
  vtsi_->SetTimeInTicks(true);
  vtsi_->SetMenuProhibitedOps(menuProhibitedOps);
  // The title's length as BCD with frames.
  const uint32_t frame = title_.pal ? kPalFrameTicks : kNtscFrameTicks;
  return PgcTimeBytes(title_.titleTicks / kTicksPerSecond, title_.titleTicks % kTicksPerSecond / frame,
                      title_.pal);
}

void TitleRecorder::CloseOpenCell(uint32_t s) {
  CompleteTimelessVobu();
  if (title_.cellId != 0xFF && s > title_.cellFirstSector) {
    CloseCell(s - 1);
    title_.titleLastSector = s - 1;
  }
}

void TitleRecorder::FeedAttributeProbe(const uint8_t* data, uint32_t length) {
  // The first VOBUs tell what the title's video and audio streams are.
  for (uint32_t at = 0; at < length && !title_.attributes.Complete(); at += kNavPackSize)
    title_.attributes.Feed(data + at, length - at);
}

void TitleRecorder::ProbePacks(const uint8_t* data, uint32_t length) {
  // A sample may hold several packs (a whole VOBU after its navigation
  // pack): each is looked at until both are known.
  for (uint32_t at = 0; at < length &&
                       (*audioType_ == kAudioUnknown || *pictureSize_ == kPictureUnknown || title_.videoStandard == kStandardUnknown);
       at += kNavPackSize)
    ProbePack(data + at, length - at, audioType_, pictureSize_, &title_.videoStandard);
  // Sub-pictures may first appear anywhere in the title.
  for (uint32_t at = 0; at < length; at += kNavPackSize) title_.subpictureStreams |= SubpictureStreamOf(data + at, length - at);
  // A VOBU whose navigation pack carries no times is timed by the time
  // stamps of its video packets.
  if (!title_.vobuClock.timeless) return;
  for (uint32_t at = 0; at < length; at += kNavPackSize) {
    PackVideoTiming timing;
    if (!ReadVideoTiming(data + at, length - at, &timing)) continue;
    title_.vobuClock.Add(timing);
  }
}

void TitleRecorder::CompleteTimelessVobu() {
  if (!title_.vobuClock.timeless) return;
  title_.vobuClock.timeless = false;
  if (!title_.vobuClock.seen) return;
  // The VOBU ends when its last picture has been shown.
  const uint32_t frame = title_.videoStandard == kStandardPal ? kPalFrameTicks : kNtscFrameTicks;
  const uint32_t vs = ContinueClock(title_.vobuClock.first + title_.clockShift);
  const uint32_t last = title_.vobuClock.last + title_.clockShift;
  const uint32_t shown = title_.vobuClock.ShownUntil(vs, last, frame);
  const uint32_t ve = std::max(shown, title_.latestEndTime);
  if (title_.cellStartTime == ~0u) title_.cellStartTime = vs;
  if (title_.titleStartTime == ~0u) title_.titleStartTime = vs;
  if (title_.markTime == ~0u) title_.markTime = vs;
  title_.latestEndTime = ve;
  // Pictures after the first of a packet carry no time stamp, so a VOBU's
  // end is known only roughly: the time since the mark is measured from the
  // mark's own start, and the shortfall never adds up over the VOBUs.
  if (chapterInterval_ != kNoChapters && chapterInterval_ != 0) title_.ticksSinceMark = ve - title_.markTime;
}

void TitleRecorder::CloseCell(uint32_t lastSector) {
  // In ticks, taken on the title's running time so that the cells add up to
  // the title's length.
  const uint32_t elapsed =
      title_.earlierStreamsTicks +
      (title_.latestEndTime >= title_.titleStartTime ? title_.latestEndTime - title_.titleStartTime : 0);
  const uint32_t ticks = elapsed > title_.titleTicks ? elapsed - title_.titleTicks : 0;
  BoundCellLinks(lastSector);
  vtsi_->AddCell(title_.cellId, title_.cellFirstSector, lastSector, ticks, *audioType_, *pictureSize_);
  title_.largestLastSector = std::max(title_.largestLastSector, lastSector);
  title_.lastCellLastSector = lastSector;
  title_.titleTicks += ticks;
  ++title_.cellsClosed;
  title_.cellId = 0xFF;
}

void TitleRecorder::BoundCellLinks(uint32_t lastSector) {
  if (!title_.discarded && !title_.writeFailed) {
    uint8_t scratch[kNavPackSize] = {};
    const std::vector<uint32_t>& starts = title_.cellVobuStarts;
    for (size_t i = 0; i < title_.pendingVobus.size(); ++i) {
      PendingVobu& v = title_.pendingVobus[i];
      if (!NavPackPatcher::AlignForwardLinks(v.links, starts.data(), starts.size(), i, lastSector)) continue;
      NavPackPatcher::WriteForwardLinks(v.links, scratch);
      const size_t ea = NavPackPatcher::kVobuEndAddressAt;
      const size_t table = NavPackPatcher::kSearchTableAt;
      const size_t tableSize = 4 * NavPackPatcher::kForwardEntries;
      if (!rewriter_->RewriteAt(v.offset + ea, scratch + ea, 4) ||
          !rewriter_->RewriteAt(v.offset + table, scratch + table, tableSize)) {
        title_.writeFailed = true;
        break;
      }
    }
    if (!rewriter_->EndRewrites(true)) title_.writeFailed = true;
  } else {
    rewriter_->EndRewrites(false);
  }
  title_.pendingVobus.clear();
  title_.cellVobuStarts.clear();
}

void TitleRecorder::ProcessNavPack(uint8_t* p, uint64_t offset) {
  const uint32_t s = static_cast<uint32_t>(offset / kNavPackSize);
  // A VOBU that named no next VOBU ended its program stream; when the stream
  // goes on (program streams one after another), players would stop there
  // unless the next one begins a cell of its own.
  const bool streamFollows = title_.lastVobuSaidFinal && title_.cellId != 0xFF && title_.cellVobus > 0;
  const uint32_t nextVobu = NavPackPatcher::ReadForwardLinks(p).entries[kSearchNextVobu];
  title_.lastVobuSaidFinal = (nextVobu & kVobuSearchDistance) == kVobuSearchDistance;
  const VobuTimes t = TakeVobuTimes(p);
  if (streamFollows) StartFollowingStream(s, t);
  if (title_.cellId == 0xFF) OpenCell(s);
  const bool chapters = chapterInterval_ != kNoChapters && chapterInterval_ != 0;
  // A chapter starts at the first VOBU of a VOB and every interval, and the
  // title's first VOBU begins chapter 1 whatever sector its VOB counts from:
  // a title whose first program began later would never play its start.
  // A blank pack's block number says nothing about where its VOB begins.
  const bool chapterDue =
      chapters && (title_.programs == 0 || (t.fromPack && NavPackPatcher::LogicalBlock(p) == 0) ||
                   title_.ticksSinceMark >= chapterInterval_);
  if (chapters) {
    SplitCellIfDue(s, chapterDue);
    const uint32_t sinceCell = t.start >= title_.cellStartTime ? t.start - title_.cellStartTime : 0;
    NavPackPatcher::SetCellTime(p, title_.cellId, sinceCell / kTicksPerSecond);
  }
  NavPackPatcher::AllowUserOperation(p, kAllowedUserOperation);
  // Where the VOBU really lies, whatever the multiplexer counted (blank
  // packs count nothing; a pack dropped or doubled on the way shifts it).
  NavPackPatcher::SetLogicalBlock(p, s);
  vtsi_->AddVobu(s);
  ++title_.cellVobus;
  if (t.fromPack) title_.latestEndTime = t.end;
  if (chapters) {
    if (chapterDue) MarkChapter(t);
    title_.ticksSinceMark += t.end >= t.start ? t.end - t.start : 0;
    // The search pointers reach no further than the cell, as far as its
    // length can be told yet.
    NavPackPatcher::LimitBackwardToCellStart(p, title_.cellVobus);
    NavPackPatcher::LimitForwardToBudget(p, title_.cellVobus, title_.vobuBudget);
  }
  RememberVobuLinks(p, s, offset);
}

TitleRecorder::VobuTimes TitleRecorder::TakeVobuTimes(const uint8_t* p) {
  // The frame-rate code of the PCI elapsed time: 11 is 30 frames (NTSC), 01
  // is 25 (PAL). A pack without one (a multiplexer that leaves its PCI and
  // DSI blank) gives neither the standard nor the VOBU's times: the
  // sequence header and the video time stamps stand in for them.
  const uint8_t rateCode = NavPackPatcher::FrameRateCode(p);
  VobuTimes t;
  t.fromPack = rateCode == kNavFrameRate25 || rateCode == kNavFrameRate30;
  CompleteTimelessVobu();
  title_.vobuClock = VobuClock();
  title_.vobuClock.timeless = !t.fromPack;
  if (t.fromPack) {
    title_.pal = rateCode != kNavFrameRate30;
    title_.navGaveRate = true;
    vtsi_->SetVideoStandard(title_.pal);
  }
  // A timeless VOBU starts where the one before it ended; its own times come
  // with its packs.
  t.known = t.fromPack || title_.titleStartTime != ~0u;
  if (t.fromPack) {
    const uint32_t start = NavPackPatcher::VobuStartTime(p);
    const uint32_t length = NavPackPatcher::VobuEndTime(p) - start;
    t.start = ContinueClock(start + title_.clockShift);
    t.end = t.start + length;
  } else {
    t.start = t.known ? title_.latestEndTime : 0;
    t.end = t.start;
  }
  if (t.known && title_.cellStartTime == ~0u) title_.cellStartTime = t.start;
  if (t.known && title_.titleStartTime == ~0u) title_.titleStartTime = t.start;
  return t;
}

uint32_t TitleRecorder::ContinueClock(uint32_t start) {
  // Only within a title whose clock has begun, after a VOBU of it.
  if (title_.titleStartTime == ~0u || title_.cellId == 0xFF) return start;
  const uint32_t end = title_.latestEndTime;
  const bool back = start < end && end - start > kClockJumpTicks;
  const bool ahead = start > end && start - end > kClockJumpTicks;
  if (!back && !ahead) return start;
  title_.clockShift += end - start;
  return end;
}

void TitleRecorder::StartFollowingStream(uint32_t s, const VobuTimes& t) {
  if (vtsi_->GetNextCellNumber() >= kMaxCells) return;
  CloseCell(s - 1);
  if (!t.known) return;
  // Its clock starts anew: the title's time goes on from where the stream
  // before it ended.
  title_.earlierStreamsTicks +=
      title_.latestEndTime >= title_.titleStartTime ? title_.latestEndTime - title_.titleStartTime : 0;
  title_.titleStartTime = t.start;
  title_.cellStartTime = t.start;
  title_.latestEndTime = t.start;
}

void TitleRecorder::OpenCell(uint32_t s) {
  title_.cellFirstSector = s;
  title_.cellId = static_cast<uint8_t>(vtsi_->GetNextCellNumber());
  title_.cellVobus = 0;
}

void TitleRecorder::SplitCellIfDue(uint32_t s, bool chapterDue) {
  // A cell that holds its budget of VOBUs is closed, and so is a cell that a
  // chapter mark falls into, so that every chapter begins a cell of its own;
  // not once the cell table is full. Chapter 1 is the title's start (cell 1)
  // and splits nothing.
  const bool markInside =
      chapterDue && title_.programs > 0 && title_.cellVobus > 0 && title_.programs < kMaxPrograms;
  if ((title_.cellVobus < title_.vobuBudget && !markInside) || vtsi_->GetNextCellNumber() >= kMaxCells) return;
  const uint32_t closedVobus = title_.cellVobus;
  const uint32_t closedTicks =
      title_.latestEndTime >= title_.cellStartTime ? title_.latestEndTime - title_.cellStartTime : 0;
  CloseCell(s - 1);
  OpenCell(s);
  title_.cellStartTime = title_.latestEndTime;
  // The new cell's budget: as many VOBUs of the closed cell's mean length
  // as the chapter still has room for.
  const int64_t remaining = int64_t(chapterInterval_) - int64_t(title_.ticksSinceMark);
  const uint32_t perVobu = closedVobus ? closedTicks / closedVobus : 0;
  // Navigation times that do not rise give no rate: the budget stays.
  if (remaining >= 0 && uint64_t(remaining) <= kMaxBudgetTicks && perVobu > 0) {
    const uint64_t n = uint64_t(remaining) / perVobu;
    if (n > 0 && n < kDefaultVobuBudget) title_.vobuBudget = std::max<uint32_t>(uint32_t(n), kMinVobuBudget);
  }
}

void TitleRecorder::MarkChapter(const VobuTimes& t) {
  // At the cell just opened for it (chapter 1 at cell 1, also when chapters
  // were turned on during the recording).
  if (title_.programs < kMaxPrograms && vtsi_->AddProgram(1, title_.programs == 0 ? 1 : title_.cellId)) {
    tempVmgi_->AddChapter();
    ++title_.programs;
  }
  title_.vobuBudget = kDefaultVobuBudget;
  title_.ticksSinceMark = 0;
  title_.markTime = t.known ? t.start : ~0u;
}

void TitleRecorder::RememberVobuLinks(uint8_t* p, uint32_t s, uint64_t offset) {
  // Pointers back are set right at once, the VOBUs before being known; those
  // ahead once the cell's end is.
  const std::vector<uint32_t>& starts = title_.cellVobuStarts;
  NavPackPatcher::AlignBackwardLinks(p, s, title_.cellFirstSector, starts.data(), starts.size());
  PendingVobu v;
  v.offset = offset;
  v.links = NavPackPatcher::ReadForwardLinks(p);
  title_.pendingVobus.push_back(v);
  title_.cellVobuStarts.push_back(s);
  // The VOBU before this one ends where this one begins.
  if (linkBlankEarly_ && title_.pendingVobus.size() >= 2) LinkVobu(title_.pendingVobus.size() - 2, s, true);
}

void TitleRecorder::LinkLastVobu(uint32_t s) {
  if (linkBlankEarly_ && !title_.pendingVobus.empty() && s > title_.cellVobuStarts.back())
    LinkVobu(title_.pendingVobus.size() - 1, s - 1, false);
}

void TitleRecorder::LinkVobu(size_t index, uint32_t lastSector, bool onlyBlank) {
  if (title_.discarded || title_.writeFailed) return;
  const PendingVobu& v = title_.pendingVobus[index];
  // Players follow next_vobu from VOBU to VOBU up to the VOBU end address:
  // with both 0 they would read the same pack for ever.
  const bool blank = v.links.vobuEndAddress == 0 && (v.links.entries[kSearchNextVobu] & kVobuSearchDistance) == 0;
  if (onlyBlank && !blank) return;
  NavPackPatcher::ForwardLinks links = v.links;
  const std::vector<uint32_t>& starts = title_.cellVobuStarts;
  if (!NavPackPatcher::AlignForwardLinks(links, starts.data(), starts.size(), index, lastSector)) return;
  // The cell's end may still cut them shorter; v.links stays as the stream
  // gave them for that.
  uint8_t scratch[kNavPackSize] = {};
  NavPackPatcher::WriteForwardLinks(links, scratch);
  const size_t ea = NavPackPatcher::kVobuEndAddressAt;
  const size_t table = NavPackPatcher::kSearchTableAt;
  rewriter_->RewriteAt(v.offset + ea, scratch + ea, 4);
  rewriter_->RewriteAt(v.offset + table, scratch + table, 4 * NavPackPatcher::kForwardEntries);
}
