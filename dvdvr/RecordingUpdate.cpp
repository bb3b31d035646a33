/*
 * Makes the disc's new index model from the old one and a finished recording. Run starts a fresh
 * model or lets Append copy the old one; a recording that starts within the span of the existing
 * VOBs goes on through Overwrite and Replace, which drop or trim the VOBs it covers. Cells refer
 * to VOBs by their 1-based place in the VOB list, so Replace hands a map from old to new numbers
 * to the rebuilding of the recordings and of the user chains. The steps share model_, which is
 * serialized last and may be left half changed when a step fails.
 */
#include "dvdvr/RecordingUpdate.h"

#include <algorithm>
#include <cstring>

#include "dvdvr/VobInfoBuilder.h"
#include "dvdvr/VrMangrModel.h"
#include "dvdvr/VrMangrQueries.h"

namespace {

// Marks a VOB that is gone in the maps from old to new VOB numbers; 0 is free for this because the
// numbers start at 1.
constexpr int kRemoved = 0;
// Ticks of the 90 kHz clock. They are kept for two fields because a single field at the 60 Hz rate
// lasts 1501.5 ticks, which is not a whole number.
constexpr uint32_t kTicksPerTwoFields60 = 3003;
constexpr uint32_t kTicksPerTwoFields50 = 3600;

// Fills only the first audio slot; the rest of the record stays 0.
MovieFileTable::Sti MakeSti(const VobInfoBuilder& record) {
  MovieFileTable::Sti sti{};
  bytes::PutBe16(sti.data() + MovieFileTable::kStiVideoOffset, record.videoAttribute);
  sti[MovieFileTable::kStiAudioCountOffset] = 1;
  std::memcpy(sti.data() + MovieFileTable::kStiAudio0Offset, record.audioAttribute.data(), 3);
  return sti;
}

// The 1-based program that holds cell index i, counting the programs' cell
// counts; cells beyond them belong to one program past the last.
std::vector<int> ProgramNumbers(const VrProgramChain& chain) {
  std::vector<int> numbers(chain.cells.size(), int(chain.programs.size()) + 1);
  size_t at = 0;
  for (size_t p = 0; p < chain.programs.size(); ++p) {
    size_t n = VrProgramChain::ProgramCellCount(chain.programs[p]);
    // Programs of 2 and 1 cells over a chain of 4 cells give 1, 1, 2, 3. The bound on at keeps a
    // program that claims more cells than the chain has from writing past the end.
    for (size_t j = 0; j < n && at < numbers.size(); ++j) numbers[at++] = int(p + 1);
  }
  return numbers;
}

}  // namespace

bool RecordingUpdate::Run(const VrMangrModel* old, const std::vector<VobInfoBuilder>& builders, int mode) {
  // The still-picture way of adding (update mode 1) reads records that no
  // part of this system produces; it is not built.
  if (builders.empty() || builders[0].updateMode == 1 || mode != 1) return false;
  // Only the first builder is used, however many there are.
  const VobInfoBuilder& record = builders[0];
  // A VOB needs at least one complete VOBU.
  if (record.vobuEntries.empty()) return false;
  // An old index without programs is treated like no index at all: NewDisc starts from nothing and
  // takes over none of its content.
  bool done = old && VrMangrQueries::CountPrograms(*old) != 0 ? Append(*old, record) : NewDisc(record);
  return done && AddMakerEntry();
}

// The type stays 0, which announces no optional parts, and none are set. The stream index counts
// from 0, while the record stores it from 1.
MovieVob RecordingUpdate::MakeVob(const VobInfoBuilder& record, size_t streamIndex) const {
  MovieVob vob;
  VrText::PutNow(vob.general.data() + MovieVob::kRecordingTimeOffset);
  vob.general[MovieVob::kStreamNumberOffset] = uint8_t(streamIndex + 1);
  vob.SetStamp(MovieVob::kStartOffset, VrTimeStamp{uint32_t(record.startPtm), 0});
  vob.SetStamp(MovieVob::kEndOffset, VrTimeStamp{uint32_t(record.endPtm), 0});
  vob.timeMap.vobAddress = uint32_t(record.startSector);
  vob.timeMap.timeEntries = record.timeEntries;
  vob.timeMap.vobus = record.vobuEntries;
  return vob;
}

VrCell RecordingUpdate::MakeCell(size_t vobNumber, uint32_t start, uint32_t end, bool entryPoint) const {
  VrCell cell;
  cell.vobNumber = uint16_t(vobNumber);
  cell.start = VrTimeStamp{start, 0};
  cell.end = VrTimeStamp{end, 0};
  // The entry point at the cell's start gets a date text in the model's character set, so that set
  // has to be in place before this call.
  if (entryPoint) {
    VrEntryPoint e;
    e.time = cell.start;
    e.text = VrText::DateBlock(model_.CharSet());
    cell.entryPoints.push_back(e);
  }
  return cell;
}

// A stream record is shared when its video attribute matches and either of its audio slots holds
// the recording's audio attribute; otherwise a new one is appended. Existing records keep their
// places, so the stream numbers stored in older VOBs stay valid.
size_t RecordingUpdate::FindOrAddMovieStreamInfo(const VobInfoBuilder& record) {
  std::vector<MovieFileTable::Sti>& stis = model_.movie->stis;
  for (size_t i = 0; i < stis.size(); ++i) {
    const uint8_t* s = stis[i].data();
    bool video = bytes::GetBe16(s + MovieFileTable::kStiVideoOffset) == record.videoAttribute;
    bool audio0 = std::memcmp(s + MovieFileTable::kStiAudio0Offset, record.audioAttribute.data(), 3) == 0;
    bool audio1 = std::memcmp(s + MovieFileTable::kStiAudio1Offset, record.audioAttribute.data(), 3) == 0;
    if (video && (audio0 || audio1)) return i;
  }
  stis.push_back(MakeSti(record));
  return stis.size() - 1;
}

bool RecordingUpdate::NewDisc(const VobInfoBuilder& record) {
  model_.Reset();
  model_.vmgi = std::make_unique<VmgiPart>(VmgiPart::New());
  // Set before any program or cell is made, because their texts are built for this character set.
  model_.SetCharSet(VmgiPart::kNewCharSet);
  model_.movie = std::make_unique<MovieFileTable>();
  model_.movie->vobs.emplace();
  size_t sti = FindOrAddMovieStreamInfo(record);
  model_.movie->vobs->records.push_back(MakeVob(record, sti));
  model_.still = std::make_unique<StillFileTable>();
  model_.recordings = std::make_unique<VrProgramChain>();
  AppendProgramAndCell(1, record);
  return true;
}

// The whole VOB becomes one program of one cell, placed after the existing ones. The VOB must
// already be in the list, as vobNumber is its 1-based place there.
void RecordingUpdate::AppendProgramAndCell(size_t vobNumber, const VobInfoBuilder& record) {
  VrProgramChain& chain = *model_.recordings;
  chain.programs.push_back(VrProgramChain::NewProgram(1, model_.CharSet()));
  chain.cells.push_back(MakeCell(vobNumber, uint32_t(record.startPtm), uint32_t(record.endPtm), true));
}

bool RecordingUpdate::Append(const VrMangrModel& old, const VobInfoBuilder& record) {
  model_.CopyFrom(old);
  // Later steps use these four parts without asking again, so an index that lacks one is refused
  // here.
  if (!model_.movie || !model_.vmgi || !model_.still || !model_.recordings) return false;
  MovieFileTable& movie = *model_.movie;
  if (!movie.vobs) {
    // Without a VOB table nothing refers to the old stream records, so they give way to a single
    // new one, which the lookup below then finds at index 0.
    movie.stis.assign(1, MakeSti(record));
    movie.vobs.emplace();
    movie.vobs->records.push_back(MakeVob(record, FindOrAddMovieStreamInfo(record)));
    AppendProgramAndCell(1, record);
    return true;
  }
  std::vector<MovieVob>& vobs = movie.vobs->records;
  if (!vobs.empty()) {
    uint64_t first = vobs.front().timeMap.vobAddress;
    uint64_t lastEnd = vobs.back().EndSector();
    // The end sector is the first one after the last VOB. With VOBs on sectors 0-99 and 100-199, a
    // start at 100 records over the second, while a start at 200 is appended.
    if (first <= record.startSector && record.startSector < lastEnd) return Overwrite(record);
  }
  // A VOB before the first one is appended like one after the last.
  vobs.push_back(MakeVob(record, FindOrAddMovieStreamInfo(record)));
  // After the push the list's size is the new VOB's 1-based number.
  AppendProgramAndCell(vobs.size(), record);
  return true;
}

// Finds the range of VOBs the recording covers. k is the first VOB at or after its start, and m
// the first from there that reaches beyond its end. With VOBs on sectors 0-99, 100-199 and 200-299
// and a recording from 100 up to, but not including, 250, k is 1, m is 2, and the third VOB is
// trimmed.
bool RecordingUpdate::Overwrite(const VobInfoBuilder& record) {
  const std::vector<MovieVob>& vobs = model_.movie->vobs->records;
  uint64_t s = record.startSector, e = record.endSector;
  size_t n = vobs.size(), k = n;
  for (size_t i = 0; i < n; ++i) {
    if (vobs[i].timeMap.vobAddress <= s && s < vobs[i].EndSector()) {
      if (vobs[i].timeMap.vobAddress != s) return false;  // inside a VOB, not at its start
      k = i;
      break;
    }
  }
  if (k == n) {
    // In a gap: the VOBs from the next one on are the ones it may cover.
    for (size_t i = 0; i < n && k == n; ++i) {
      // Takes the first VOB in list order that begins after the recording's start; the loop ends
      // once k is set.
      if (vobs[i].timeMap.vobAddress > s) k = i;
    }
    if (k == n) return false;
  }
  // m may stay equal to k. Then no VOB is removed: the new one goes in before VOB k, which is
  // trimmed if the recording reaches into it.
  size_t m = k;
  while (m < n && vobs[m].EndSector() <= e) ++m;
  bool trimM = m < n && vobs[m].timeMap.vobAddress < e;
  return Replace(record, k, m, trimM);
}

// VOBs k to m - 1 are replaced by the new VOB; VOB m (when there is one)
// lives on, trimmed to what follows the new VOB when trimM.
bool RecordingUpdate::Replace(const VobInfoBuilder& record, size_t k, size_t m, bool trimM) {
  // The new list is built beside the old one, which is still read until the move below. The map is
  // indexed by old number minus 1: with 4 VOBs, k = 1 and m = 2 it becomes 1, 0, 3, 4, and the new
  // VOB is number 2.
  std::vector<MovieVob>& vobs = model_.movie->vobs->records;
  size_t n = vobs.size();
  std::vector<int> map(n, kRemoved);
  std::vector<MovieVob> list(vobs.begin(), vobs.begin() + k);
  for (size_t i = 0; i < k; ++i) map[i] = int(i + 1);
  list.push_back(MakeVob(record, FindOrAddMovieStreamInfo(record)));
  size_t newNumber = list.size();
  int trimmedOld = -1;
  if (m < n) {
    list.push_back(trimM ? TrimVobHead(vobs[m], record.endSector, vobs[m].EndSector()) : vobs[m]);
    map[m] = int(list.size());
    // This is the old 1-based number, because the cells still carry old numbers when they are
    // compared with it.
    if (trimM) trimmedOld = int(m + 1);
    for (size_t i = m + 1; i < n; ++i) {
      list.push_back(vobs[i]);
      map[i] = int(list.size());
    }
  }
  // The new list must be in place before the chains are rebuilt, since they look up the times of
  // the trimmed and the new VOB by their new numbers.
  vobs = std::move(list);
  RebuildRecordings(map, k, newNumber, trimmedOld);
  RebuildUserChains(map, trimmedOld);
  return true;
}

// Renumbers the cells of the recordings, drops those of removed VOBs, inserts the new VOB's cell
// and forms the programs again. The working program number in each cell carries the old grouping
// through these changes.
void RecordingUpdate::RebuildRecordings(const std::vector<int>& map, size_t k, size_t newNumber, int trimmedOld) {
  VrProgramChain& chain = *model_.recordings;
  std::vector<int> programOf = ProgramNumbers(chain);
  const MovieVob* trimmed = trimmedOld > 0 ? &model_.movie->vobs->records[map[trimmedOld - 1] - 1] : nullptr;
  std::vector<VrCell> cells;
  size_t insertAt = SIZE_MAX;
  for (size_t i = 0; i < chain.cells.size(); ++i) {
    VrCell cell = chain.cells[i];
    cell.programNumber = programOf[i];
    // Cells that are not movie cells, or whose VOB number lies outside the old list, pass through
    // unchanged.
    bool known = cell.IsMovie() && cell.vobNumber >= 1 && cell.vobNumber <= map.size();
    if (known && map[cell.vobNumber - 1] == kRemoved) {
      // Remembers where the first cell of the first removed VOB stood, counted in the new cell
      // list, so the new recording takes its place in playing order.
      if (cell.vobNumber == k + 1 && insertAt == SIZE_MAX) insertAt = cells.size();
      continue;
    }
    if (known && int(cell.vobNumber) == trimmedOld) {
      uint16_t number = uint16_t(map[cell.vobNumber - 1]);
      VrCell rebuilt = MakeCell(number, trimmed->Stamp(MovieVob::kStartOffset).ptm,
                                trimmed->Stamp(MovieVob::kEndOffset).ptm, false);
      // Entry points move to VOBU boundaries of the trimmed VOB. A time that now lies outside it
      // becomes 0, which InsertEntryPoint turns down unless the cell itself starts at 0.
      for (const VrEntryPoint& e : cell.entryPoints) InsertEntryPoint(rebuilt, SnapToVobu(number, e.time.ptm));
      if (cell.entryPoints.empty()) InsertEntryPoint(rebuilt, rebuilt.start.ptm);
      rebuilt.programNumber = cell.programNumber;
      cell = rebuilt;
    } else if (known) {
      cell.vobNumber = uint16_t(map[cell.vobNumber - 1]);
    }
    cells.push_back(cell);
  }
  if (insertAt == SIZE_MAX) {
    // No cell played the first VOB recorded over (or none was): the new cell
    // goes before the first movie cell of a later VOB.
    insertAt = cells.size();
    for (size_t i = 0; i < cells.size(); ++i) {
      if (cells[i].IsMovie() && cells[i].vobNumber > newNumber) {
        insertAt = i;
        break;
      }
    }
  }
  const MovieVob& fresh = model_.movie->vobs->records[newNumber - 1];
  VrCell cell = MakeCell(newNumber, fresh.Stamp(MovieVob::kStartOffset).ptm, fresh.Stamp(MovieVob::kEndOffset).ptm, true);
  // Differs from the old program numbers, which start at 1, so the new cell forms a program of its
  // own. Inside an old program it splits that program: 1, 1, -1, 1 gives programs of 2, 1 and 1
  // cells.
  cell.programNumber = -1;
  cells.insert(cells.begin() + ptrdiff_t(insertAt), cell);
  // One program per run of equal program numbers.
  chain.programs.clear();
  for (size_t i = 0; i < cells.size();) {
    size_t j = i;
    while (j < cells.size() && cells[j].programNumber == cells[i].programNumber) ++j;
    chain.programs.push_back(VrProgramChain::NewProgram(uint16_t(j - i), model_.CharSet()));
    i = j;
  }
  // The number served only for the grouping above and is cleared before the cells are stored.
  for (VrCell& c : cells) c.programNumber = 0;
  chain.cells = std::move(cells);
}

// Carries the new VOB numbers into the user chains. A chain that loses its last cell is removed
// together with the play lists that point to it.
void RecordingUpdate::RebuildUserChains(const std::vector<int>& map, int trimmedOld) {
  if (!model_.userChains) return;
  std::vector<VrProgramChain>& chains = model_.userChains->chains;
  std::vector<PlayListTable::Record>& lists = model_.vmgi->playLists.records;
  for (size_t j = 0; j < chains.size();) {
    VrProgramChain& chain = chains[j];
    // Runs backwards because erasing a cell shifts only the cells after it, which have been
    // handled already.
    for (size_t i = chain.cells.size(); i-- > 0;) {
      VrCell& cell = chain.cells[i];
      if (!cell.IsMovie() || cell.vobNumber < 1 || cell.vobNumber > map.size()) continue;
      int number = map[cell.vobNumber - 1];
      if (number == kRemoved) {
        DeleteCells(chain, i, 1);
      } else if (int(cell.vobNumber) == trimmedOld) {
        const MovieVob& vob = model_.movie->vobs->records[number - 1];
        // The cell now plays all that is left of the VOB, and its old entry points give way to one
        // at the start.
        cell = MakeCell(number, vob.Stamp(MovieVob::kStartOffset).ptm, vob.Stamp(MovieVob::kEndOffset).ptm, true);
      } else {
        cell.vobNumber = uint16_t(number);
      }
    }
    if (!chain.cells.empty()) {
      ++j;
      continue;
    }
    // j is not advanced here, because the next chain moves into this place.
    chains.erase(chains.begin() + ptrdiff_t(j));
    uint8_t removed = uint8_t(j + 1);
    lists.erase(std::remove_if(lists.begin(), lists.end(),
                               [&](const PlayListTable::Record& r) {
                                 return r[PlayListTable::kChainNumberOffset] == removed;
                               }),
                lists.end());
    // Chain numbers count from 1, so those above the removed one drop by one to follow their
    // chains: when chain 2 goes, a play list of chain 3 points to chain 2.
    for (PlayListTable::Record& r : lists) {
      if (r[PlayListTable::kChainNumberOffset] > removed) --r[PlayListTable::kChainNumberOffset];
    }
  }
  if (chains.empty()) {
    model_.userChains.reset();
    lists.clear();
  }
}

// Removes count cells from index first on and adjusts the cell counts and thumbnails of the
// programs; programs left without cells are dropped. A range beyond the chain's end changes
// nothing and returns false.
bool RecordingUpdate::DeleteCells(VrProgramChain& chain, size_t first, size_t count) {
  if (first + count > chain.cells.size()) return false;
  size_t at = 0;
  std::vector<VrProgramChain::Program> kept;
  for (VrProgramChain::Program& p : chain.programs) {
    size_t n = VrProgramChain::ProgramCellCount(p);
    // The overlap of this program with the deleted range, in old cell indexes. With programs of 3
    // and 2 cells, deleting 2 cells from index 2 takes one from each and leaves 2 and 1.
    size_t from = std::max(at, first), to = std::min(at + n, first + count);
    size_t inRange = to > from ? to - from : 0;
    // Advances by the old count, since first refers to the chain before the deletion.
    at += n;
    VrProgramChain::SetProgramCellCount(p, uint16_t(n - inRange));
    // The thumbnail names its cell by 1-based number within the chain, with 0xFFFF for none. When
    // cells 3 and 4 are deleted, a thumbnail in either is blanked and one in cell 5 moves to cell
    // 3.
    uint16_t thumb = bytes::GetBe16(p.data() + VrProgramChain::kProgramThumbnailOffset);
    if (thumb != 0xFFFF && thumb >= first + 1 && thumb <= first + count) {
      std::memset(p.data() + VrProgramChain::kProgramThumbnailOffset, 0xFF, VrProgramChain::kThumbnailSize);
    } else if (thumb != 0xFFFF && thumb > first + count) {
      bytes::PutBe16(p.data() + VrProgramChain::kProgramThumbnailOffset, uint16_t(thumb - count));
    }
    if (n - inRange > 0) kept.push_back(p);
  }
  chain.programs = std::move(kept);
  chain.cells.erase(chain.cells.begin() + ptrdiff_t(first), chain.cells.begin() + ptrdiff_t(first + count));
  if (chain.programs.empty()) chain.cells.clear();
  return true;
}

// A stream number of 0 or beyond the stream records counts as the 60 Hz system, as do TV system
// bits of 0.
bool RecordingUpdate::IsPal(const MovieVob& vob) const {
  size_t sti = vob.StreamNumber();
  const std::vector<MovieFileTable::Sti>& stis = model_.movie->stis;
  return sti >= 1 && sti <= stis.size() && MovieFileTable::TvSystemBits(stis[sti - 1]) != 0;
}

unsigned RecordingUpdate::FieldUnitOf(const MovieVob& vob) const {
  return IsPal(vob) ? VobInfoBuilder::kUnit50 : VobInfoBuilder::kUnit60;
}

// Gives the end time of the first VOBU that ends at or after t, or 0 when t lies outside the VOB
// or the VOB number is not valid. The VOB's own start and end are returned as they are.
uint32_t RecordingUpdate::SnapToVobu(size_t vobNumber, uint32_t t) const {
  const std::vector<MovieVob>& vobs = model_.movie->vobs->records;
  if (vobNumber < 1 || vobNumber > vobs.size()) return 0;
  const MovieVob& vob = vobs[vobNumber - 1];
  uint32_t s0 = vob.Stamp(MovieVob::kStartOffset).ptm, s1 = vob.Stamp(MovieVob::kEndOffset).ptm;
  if (t < s0 || t > s1) return 0;
  if (t == s0 || t == s1) return t;
  uint64_t ticks = IsPal(vob) ? kTicksPerTwoFields50 : kTicksPerTwoFields60;
  uint64_t fields = 0;
  uint32_t snapped = s0;
  for (const VrVobuEntry& e : vob.timeMap.vobus) {
    fields += e.Duration();
    // Computed from the total of fields so far, so that half ticks do not add up to an error. At
    // 60 Hz with VOBUs of 30 fields the boundaries lie 45045 ticks apart: a time 50000 ticks after
    // the start moves to 90090.
    snapped = uint32_t(s0 + ticks * fields / 2);
    if (snapped >= t) break;
  }
  return snapped;
}

// Keeps the entry points in ascending order and returns the new one's 1-based position. It returns
// 0 when nothing was added: not a movie cell, a time outside the cell, or a time that already has
// an entry point.
uint16_t RecordingUpdate::InsertEntryPoint(VrCell& cell, uint32_t t) const {
  if (!cell.IsMovie() || t < cell.start.ptm || t > cell.end.ptm) return 0;
  auto make = [&](uint32_t at) {
    VrEntryPoint e;
    e.time = VrTimeStamp{at, 0};
    e.text = VrText::DateBlock(model_.CharSet());
    return e;
  };
  std::vector<VrEntryPoint>& eps = cell.entryPoints;
  if (eps.empty()) {
    // The first insertion also puts an entry point at the cell's start, so a later time comes
    // second.
    eps.push_back(make(cell.start.ptm));
    if (t == cell.start.ptm) return 1;
    eps.push_back(make(t));
    return 2;
  }
  if (t < eps[0].time.ptm) {
    eps.insert(eps.begin(), make(t));
    return 1;
  }
  for (size_t j = 0; j < eps.size(); ++j) {
    uint32_t next = j + 1 < eps.size() ? eps[j + 1].time.ptm : cell.end.ptm;
    // Behind the last entry point the cell's end itself is still allowed. With points at 0 and 100
    // in a cell ending at 300, 50 goes to position 2 and 300 to position 3.
    if (t > eps[j].time.ptm && (t < next || (j + 1 == eps.size() && t <= next))) {
      eps.insert(eps.begin() + ptrdiff_t(j + 1), make(t));
      return uint16_t(j + 2);
    }
  }
  return 0;
}

// Returns the VOB without its sectors before cut. The sizes of the kept VOBUs still add up to the
// old end sector, which keeps EndSector unchanged.
MovieVob RecordingUpdate::TrimVobHead(const MovieVob& vob, uint64_t cut, uint64_t oldEnd) const {
  unsigned unit = FieldUnitOf(vob);
  const std::vector<VrVobuEntry>& in = vob.timeMap.vobus;
  uint64_t at = vob.timeMap.vobAddress;
  std::vector<VrVobuEntry> kept;
  size_t i = 0;
  // Stops at the VOBU that contains the cut or ends exactly on it; in the second case nothing of
  // that VOBU is kept.
  for (; i < in.size() && at + in[i].Sectors() < cut; ++i) at += in[i].Sectors();
  if (i < in.size()) {
    uint64_t end = at + in[i].Sectors();
    if (end > cut) {
      unsigned r = unsigned((end - cut) & VrVobuEntry::kSizeMask);
      // The rest of the cut VOBU gets its share of the duration, but at least one field: 100
      // sectors left of 400 with 30 fields give 7.
      unsigned fields = std::max(1u, in[i].Sectors() ? r * in[i].Duration() / in[i].Sectors() : 1u);
      // The rest begins in the middle of a VOBU, so it is joined to the next one when the sums fit
      // the entry's size and duration fields. Otherwise it becomes an entry of its own.
      bool merge = i + 1 < in.size() && in[i + 1].Sectors() + r <= VrVobuEntry::kSizeMask &&
                   in[i + 1].Duration() + fields <= VrVobuEntry::kDurationMask;
      if (merge) {
        VrVobuEntry next = in[i + 1];
        next.value = VrVobuEntry::Pack(next.Duration() + fields, next.Sectors() + r);
        kept.push_back(next);
        // Steps onto the merged VOBU, so the loop below, which first moves on by one, does not add
        // it again.
        ++i;
      } else {
        kept.push_back(VrVobuEntry{0, VrVobuEntry::Pack(fields, r)});
      }
    }
    for (++i; i < in.size(); ++i) kept.push_back(in[i]);
  }
  MovieVob out = vob;
  uint64_t sum = vob.timeMap.SectorSum();
  VrTimeStamp start = vob.Stamp(MovieVob::kStartOffset), endStamp = vob.Stamp(MovieVob::kEndOffset);
  uint64_t duration = uint64_t(endStamp.ptm) - start.ptm;
  // Time is taken as proportional to sectors. For a VOB of 1000 sectors that lasts 900000 ticks, a
  // cut after 250 sectors moves the start by 225000 ticks. A VOB without sectors keeps its times,
  // which also avoids a division by 0.
  if (sum > 0) {
    VrTimeStamp s = start, e = endStamp;
    s.ptm = uint32_t(start.ptm + (cut - vob.timeMap.vobAddress) * duration / sum);
    e.ptm = uint32_t(start.ptm + (oldEnd - vob.timeMap.vobAddress) * duration / sum);
    out.SetStamp(MovieVob::kStartOffset, s);
    out.SetStamp(MovieVob::kEndOffset, e);
  }
  out.timeMap.vobAddress = uint32_t(cut);
  out.timeMap.field4 = 0;
  out.timeMap.vobus = std::move(kept);
  // The old time entries described the untrimmed VOBU list, so they are computed again from the
  // new one, which must be in place first.
  out.timeMap.timeEntries = VobInfoBuilder::TimeEntriesFor(out.timeMap.vobus, unit);
  return out;
}

// Last step of Run. The entry is added before the addresses are computed because it changes the
// table sizes, and the addresses must be right when the model is serialized.
bool RecordingUpdate::AddMakerEntry() {
  if (!model_.makers) model_.makers = std::make_unique<MakerTable>();
  model_.makers->AddOurEntry();
  model_.ComputeAddresses();
  return model_.Serialize();
}
