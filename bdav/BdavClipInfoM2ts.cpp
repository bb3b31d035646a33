/*
 * Builds the clip information of a transport-stream clip from a recorded clip, serialises it,
 * parses it, and answers look-ups between times and source packets. The data lies in blocks that
 * follow one another, and the size methods supply both the header's addresses and the blocks'
 * length fields, so each must match its writer byte for byte. Reading goes the same way block by
 * block, and SequenceInfo has to come before the CPI because a time map is laid out by ATC
 * sequence. The look-ups share AtOrBefore, which bisects an EP map stream by time or by packet
 * number after Consistent has accepted the stream.
 */
#include "bdav/BdavClipInfoM2ts.h"

#include <algorithm>
#include <cstring>

#include "bdav/TsAnalyzer.h"

namespace {
constexpr char kType[] = "M2TS";
constexpr char kVersion[] = "0100";
constexpr uint8_t kTsTypeLength = 30;
constexpr uint8_t kEpMap = 1;
constexpr uint8_t kTimeMap = 2;
constexpr size_t kEpStreamEntry = 12;

// Halves the value, so a 33-bit PTS fits into 32 bits: 90000 becomes 45000.
uint32_t Time45k(uint64_t pts90k) { return uint32_t(pts90k * 45 / 90); }

using EpStream = BdavClipInfoM2ts::EpStream;

// An entry point of an EP map stream: its coarse entry and its fine entry.
struct EpAt {
  size_t coarse = 0, fine = 0;
};

// The coarse entries must reference the fine entries from the first one in
// rising order; a map read from a file that does not is answered as empty.
bool Consistent(const EpStream& e) {
  // A first reference other than 0 would leave the fine entries before it without a coarse entry.
  if (e.coarse.empty() || e.fine.empty() || e.coarse[0].fineRef != 0) return false;
  for (size_t k = 1; k < e.coarse.size(); ++k)
    if (e.coarse[k].fineRef <= e.coarse[k - 1].fineRef) return false;
  // With the rising order checked above, this gives each coarse entry at least one fine entry and
  // keeps the references in range.
  return e.coarse.back().fineRef < e.fine.size();
}

// One past the last fine entry of coarse entry k; the last coarse entry runs to the end of the
// list.
size_t FineEnd(const EpStream& e, size_t k) {
  return k + 1 < e.coarse.size() ? e.coarse[k + 1].fineRef : e.fine.size();
}

// The coarse PTS holds PTS bits 32-19 and the fine PTS bits 19-9: bit 19 is
// in both, and is taken from the fine one.
uint64_t EpPts(const EpStream& e, EpAt a) {
  // PTS 1000000 is stored as coarse 1 and fine 1953. The mask drops the coarse bit 19, and 1953 <<
  // 9 gives 999936: the low 9 bits are lost, so an answer can be up to 511 ticks early.
  return (uint64_t(e.coarse[a.coarse].pts & 0x3FFE) << 19) + (uint64_t(e.fine[a.fine].pts & 0x7FF) << 9);
}

uint64_t EpSpn(const EpStream& e, EpAt a) {
  // Packet 300000 takes 262144 from the coarse entry and 37856 from the fine one.
  return (e.coarse[a.coarse].spn & ~0x1FFFFu) | (e.fine[a.fine].spn & 0x1FFFF);
}

// The last entry point whose key (its PTS or its packet number) is not
// beyond the value: bisection over the coarse entries by the key of their
// first entry point, then a walk over that coarse entry's fine entries.
template <class Key>
bool AtOrBefore(const EpStream& e, uint64_t value, Key key, EpAt* at) {
  size_t lo = 0, hi = e.coarse.size();  // coarse entries before lo start at or before value, from hi beyond it
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (key(e, EpAt{mid, e.coarse[mid].fineRef}) <= value) lo = mid + 1;
    else hi = mid;
  }
  // The value lies before the first entry point.
  if (lo == 0) return false;
  EpAt a{lo - 1, e.coarse[lo - 1].fineRef};
  // Stays inside this coarse entry, because the next fine entry past end needs the high bits of
  // the next coarse entry.
  for (size_t end = FineEnd(e, a.coarse); a.fine + 1 < end && key(e, EpAt{a.coarse, a.fine + 1}) <= value;) ++a.fine;
  *at = a;
  return true;
}
}  // namespace

// Each list in the record becomes one block: entry points give both the STC sequences and the EP
// map, and the stream lists give the single program.
BdavClipInfoM2ts::BdavClipInfoM2ts(uint32_t clipNumber, const BdavClipRecord& clip) : BdavClipInfo(clipNumber) {
  packetCount_ = clip.packetCount;
  std::memcpy(formatId_.data(), clip.formatId, 4);
  SetTsFlags(clip.streamStatus);

  // One ATC sequence; an STC sequence per run of entry points of one sequence number.
  AtcSequence atc;
  const std::vector<BdavEntryPoint>& eps = clip.entryPoints;
  // PositionToTime adds a sequence's index to this offset: entry points numbered 3, 3, 4 give two
  // STC sequences, answered as ids 3 and 4.
  if (!eps.empty()) atc.offsetStcId = uint8_t(eps.front().sequence);
  for (size_t i = 0; i < eps.size(); ++i) {
    if (i == 0 || eps[i].sequence != eps[i - 1].sequence) {
      StcSequence s;
      s.pcrPid = clip.pcrPid;
      // The first sequence starts at packet 0, so packets ahead of the first entry point belong to
      // it too.
      s.spnStart = i == 0 ? 0 : eps[i].packetNumber;
      s.startTime = Time45k(eps[i].pts);
      atc.stc.push_back(s);
    }
    bool lastOfRun = i + 1 == eps.size() || eps[i + 1].sequence != eps[i].sequence;
    // Each entry point of a run overwrites the end time, and the last one takes it from EndAfter,
    // as no later entry point of the run marks the end.
    atc.stc.back().endTime = Time45k(lastOfRun ? clip.EndAfter(eps[i].sequence, eps[i].pts) : eps[i].pts);
  }
  // Added even without entry points; it then holds no STC sequence and PositionToTime fails.
  atc_.push_back(atc);

  Program p;
  p.spnStart = clip.programStart;
  p.pmtPid = clip.pmtPid;
  p.groupCount = clip.groupCount;
  for (size_t i = 0; i < clip.streamPids.size(); ++i) {
    ProgramStream s;
    s.pid = clip.streamPids[i];
    // A stream without a matching coding keeps the default one.
    if (i < clip.streamCodings.size()) s.coding = clip.streamCodings[i];
    p.streams.push_back(s);
  }
  programs_.push_back(p);

  // A coarse entry groups the fine entries that share the PTS bits above 19
  // and the packet-number bits above 17: a reader composes each entry point
  // from its coarse entry's high bits and its fine entry's low ones.
  EpStream ep;
  ep.pid = clip.videoPid;
  for (size_t i = 0; i < eps.size(); ++i) {
    const BdavEntryPoint& e = eps[i];
    EpFine f;
    f.iEndOffset = e.flag & 7;
    f.pts = uint16_t((e.pts >> 9) & 0x7FF);
    f.spn = e.packetNumber & 0x1FFFF;
    // Comparing with the previous entry is enough to find a change: PTS 1000000 then 1100000 moves
    // the upper bits from 1 to 2, packet 131071 then 131072 from 0 to 1, and either opens a coarse
    // entry.
    if (i == 0 || (e.pts >> 19) != (eps[i - 1].pts >> 19) || (e.packetNumber >> 17) != (eps[i - 1].packetNumber >> 17))
      ep.coarse.push_back(EpCoarse{uint32_t(ep.fine.size()), uint16_t((e.pts >> 19) & 0x3FFF), e.packetNumber});
    // Has to follow the coarse entry, whose fineRef took the list size before this push and so
    // names this element.
    ep.fine.push_back(f);
  }
  // One stream is added even without entry points; Consistent then rejects its empty lists.
  epMap_.push_back(ep);
}

// Bits are cleared but not set here, and a status above 2 leaves the flags as they are.
void BdavClipInfoM2ts::SetTsFlags(uint8_t status) {
  if (status == 0) flags_ &= uint8_t(~0x0C);
  else if (status == 1) flags_ &= uint8_t(~0x08);
  else if (status == 2) flags_ &= uint8_t(~0x04);
}

// Counts the length byte and what it covers, but not the PID. Video takes length, type and two
// packed bytes, plus two more when flagB is set; audio takes length, type and two bytes.
size_t BdavClipInfoM2ts::CodingSize(const BdavClipRecord::StreamCoding& c) {
  if (TsAnalyzer::IsVideoStreamType(c.streamType)) return c.flagB ? 6 : 4;
  if (TsAnalyzer::IsAudioStreamType(c.streamType)) return 4;
  return 2;
}

size_t BdavClipInfoM2ts::SequenceInfoSize() const {
  // The 6 are the length, a zero byte and the ATC count. Each ATC sequence adds 6 and each STC
  // sequence 14, so one of each makes 26.
  size_t n = 6;
  for (const AtcSequence& a : atc_) n += 6 + 14 * a.stc.size();
  return n;
}

size_t BdavClipInfoM2ts::ProgramInfoSize() const {
  size_t n = 6;
  for (const Program& p : programs_) {
    n += 8;
    for (const ProgramStream& s : p.streams) n += 2 + CodingSize(s.coding);
    // A group is its count byte and its indexes, padded to an even size: two indexes take 4 bytes,
    // and so do three.
    if (p.groupCount >= 2)
      for (const std::vector<uint8_t>& g : p.groups) n += 1 + g.size() + (g.size() % 2 == 0 ? 1 : 0);
  }
  return n;
}

size_t BdavClipInfoM2ts::CpiSize() const {
  if (cpiType_ != kEpMap) return 4 + otherCpi_.size();
  // Length, zero byte and type make 6, and the EP map's own zero byte and stream count 2. One
  // stream with one coarse and one fine entry gives 8 + 12 + 4 + 8 + 4 = 36.
  size_t n = 6 + 2 + kEpStreamEntry * epMap_.size();
  for (const EpStream& e : epMap_) n += 4 + 8 * e.coarse.size() + 4 * e.fine.size();
  return n;
}

size_t BdavClipInfoM2ts::Size() const {
  return kHeaderSize + ClipInfoSize() + SequenceInfoSize() + ProgramInfoSize() + CpiSize() + 4 + clipMark_.size();
}

// Addresses are computed before anything is written, so they hold only while the blocks are
// written in this order and at these sizes. With stream type 1, SequenceInfo starts at 40 + 180 =
// 220.
bool BdavClipInfoM2ts::Write(bytes::Writer& w) const {
  uint32_t seq = uint32_t(kHeaderSize + ClipInfoSize());
  uint32_t prog = uint32_t(seq + SequenceInfoSize());
  uint32_t cpi = uint32_t(prog + ProgramInfoSize());
  uint32_t mark = uint32_t(cpi + CpiSize());
  w.Bytes(kType, 4);
  w.Bytes(kVersion, 4);
  w.Be32(seq);
  w.Be32(prog);
  w.Be32(cpi);
  w.Be32(mark);
  w.Be32(0);
  w.Skip(12);
  WriteClipInfo(w);
  WriteSequenceInfo(w);
  WriteProgramInfo(w);
  WriteCpi(w);
  w.Be32(uint32_t(clipMark_.size()));
  if (!clipMark_.empty()) w.Bytes(clipMark_.data(), clipMark_.size());
  return w.ok();
}

void BdavClipInfoM2ts::WriteClipInfo(bytes::Writer& w) const {
  // A block's length field leaves out its own four bytes.
  w.Be32(uint32_t(ClipInfoSize() - 4));
  w.Skip(2);
  w.U8(streamType_);
  w.U8(flags_);
  w.Be32(reservedNumber_);
  w.Be32(recordingRate_);
  w.Be32(packetCount_);
  w.Skip(128);
  // The 30 bytes counted are the validity byte, the 4 of formatId_, the 9 of network_ and the 16
  // of name_.
  w.Be16(kTsTypeLength);
  w.U8(validity_);
  w.Bytes(formatId_.data(), 4);
  w.Bytes(network_.data(), network_.size());
  w.Bytes(name_.data(), name_.size());
  if (streamType_ != 1) w.Bytes(extra_.data(), extra_.size());
}

void BdavClipInfoM2ts::WriteSequenceInfo(bytes::Writer& w) const {
  w.Be32(uint32_t(SequenceInfoSize() - 4));
  w.U8(0);
  w.U8(uint8_t(atc_.size()));
  for (const AtcSequence& a : atc_) {
    w.Be32(a.spnStart);
    w.U8(uint8_t(a.stc.size()));
    w.U8(a.offsetStcId);
    for (const StcSequence& s : a.stc) {
      w.Be16(s.pcrPid);
      w.Be32(s.spnStart);
      w.Be32(s.startTime);
      w.Be32(s.endTime);
    }
  }
}

void BdavClipInfoM2ts::WriteProgramInfo(bytes::Writer& w) const {
  w.Be32(uint32_t(ProgramInfoSize() - 4));
  w.U8(0);
  w.U8(uint8_t(programs_.size()));
  for (const Program& p : programs_) {
    w.Be32(p.spnStart);
    w.Be16(p.pmtPid);
    w.U8(uint8_t(p.streams.size()));
    w.U8(p.groupCount);
    for (const ProgramStream& s : p.streams) {
      const BdavClipRecord::StreamCoding& c = s.coding;
      w.Be16(s.pid);
      // The length byte does not count itself: 3 for audio, 3 or 5 for video, 1 for other stream
      // types.
      w.U8(uint8_t(CodingSize(c) - 1));
      w.U8(c.streamType);
      if (TsAnalyzer::IsVideoStreamType(c.streamType)) {
        // Two 4-bit codes share a byte: format 4 with frame rate 1 gives 0x41.
        w.U8(uint8_t(c.videoFormat << 4 | (c.frameRate & 0x0F)));
        w.U8(uint8_t(c.aspectRatio << 4 | (c.flagA & 1) << 1 | (c.flagB & 1)));
        // These two bytes are the ones CodingSize adds for flagB.
        if (c.flagB) {
          w.U8(c.extraCodes);
          w.U8(0);
        }
      } else if (TsAnalyzer::IsAudioStreamType(c.streamType)) {
        w.U8(uint8_t(c.presentationType << 4 | (c.samplingFrequency & 0x0F)));
        w.U8(0);
      }
    }
    if (p.groupCount >= 2) {
      for (const std::vector<uint8_t>& g : p.groups) {
        w.U8(uint8_t(g.size()));
        if (!g.empty()) w.Bytes(g.data(), g.size());
        // The count byte and an even number of indexes make an odd size, so a zero byte follows.
        if (g.size() % 2 == 0) w.U8(0);
      }
    }
  }
}

void BdavClipInfoM2ts::WriteCpi(bytes::Writer& w) const {
  if (cpiType_ != kEpMap) {
    // The carried bytes already begin with the zero byte and the type, so neither is written
    // separately.
    w.Be32(uint32_t(otherCpi_.size()));
    if (!otherCpi_.empty()) w.Bytes(otherCpi_.data(), otherCpi_.size());
    return;
  }
  w.Be32(uint32_t(CpiSize() - 4));
  w.U8(0);
  w.U8(kEpMap);
  w.U8(0);
  w.U8(uint8_t(epMap_.size()));
  // Addresses count from the EP map's start, its zero byte after the type. With one stream the
  // first map lies at 2 + 12 = 14.
  uint32_t address = uint32_t(2 + kEpStreamEntry * epMap_.size());
  for (const EpStream& e : epMap_) {
    w.Be16(e.pid);
    // Type (4 bits), coarse count (16) and fine count (18) fill the low 38 bits of a 48-bit field.
    // Type 1 with 1 coarse and 3 fine entries is written as 0x0004 and then 0x00040003.
    uint64_t v = uint64_t(e.type & 0x0F) << 34 | uint64_t(e.coarse.size() & 0xFFFF) << 18 | (e.fine.size() & 0x3FFFF);
    w.Be16(uint16_t(v >> 32));
    w.Be32(uint32_t(v));
    w.Be32(address);
    // Must equal the bytes the second loop writes for this stream, or the later addresses miss
    // their maps.
    address += uint32_t(4 + 8 * e.coarse.size() + 4 * e.fine.size());
  }
  for (const EpStream& e : epMap_) {
    // Where the fine entries start, counted from this field: 20 for two coarse entries.
    w.Be32(uint32_t(4 + 8 * e.coarse.size()));
    for (const EpCoarse& c : e.coarse) {
      w.Be32((c.fineRef & 0x3FFFF) << 14 | (c.pts & 0x3FFF));
      w.Be32(c.spn);
    }
    // Four fields fill the 32 bits: 1 for the angle change, 3 for the I-end offset, 11 of the PTS
    // and 17 of the packet number.
    for (const EpFine& f : e.fine)
      w.Be32(uint32_t(f.angleChange & 1) << 31 | uint32_t(f.iEndOffset & 7) << 28 | uint32_t(f.pts & 0x7FF) << 17 |
             (f.spn & 0x1FFFF));
  }
}

bool BdavClipInfoM2ts::Read(bytes::Reader& r) {
  if (r.Size() < kHeaderSize) return false;
  char type[4];
  r.Seek(0);
  r.Bytes(type, 4);
  if (std::memcmp(type, kType, 4) != 0) return false;
  r.Skip(4);
  uint32_t seq = r.Be32(), prog = r.Be32(), cpi = r.Be32(), mark = r.Be32();
  // The blocks fill a separate object, so a failure halfway leaves this one as it was.
  BdavClipInfoM2ts parsed(ClipNumber());
  r.Seek(kHeaderSize);
  if (!parsed.ReadClipInfo(r)) return false;
  // The blocks follow one another; each is read inside its own span.
  if (seq < r.Pos() || prog < seq || cpi < prog || mark < cpi || !r.HasAt(mark, 4)) return false;
  // ReadSequenceInfo has to run before ReadCpi, since ReadTimeMap takes the number of its headers
  // from atc_.
  if (!parsed.ReadSequenceInfo(r, seq, prog) || !parsed.ReadProgramInfo(r, prog, cpi) ||
      !parsed.ReadCpi(r, cpi, mark))
    return false;
  uint32_t markLength = r.Be32At(mark);
  if (!r.HasAt(mark + size_t(4), markLength)) return false;
  parsed.clipMark_.assign(r.Data() + mark + 4, r.Data() + mark + 4 + markLength);
  if (!r.ok()) return false;
  *this = std::move(parsed);
  return true;
}

bool BdavClipInfoM2ts::ReadClipInfo(bytes::Reader& r) {
  // Covers the fixed fields at once; the extra_ bytes of other stream types are checked on their
  // own below.
  if (!r.Has(180)) return false;
  r.Skip(4 + 2);
  streamType_ = r.U8();
  flags_ = r.U8();
  reservedNumber_ = r.Be32();
  recordingRate_ = r.Be32();
  packetCount_ = r.Be32();
  // Passes over the 128 reserved bytes and the two-byte type length.
  r.Skip(128 + 2);
  validity_ = r.U8();
  r.Bytes(formatId_.data(), 4);
  r.Bytes(network_.data(), network_.size());
  r.Bytes(name_.data(), name_.size());
  if (streamType_ != 1 && !r.Bytes(extra_.data(), extra_.size())) return false;
  return r.ok();
}

bool BdavClipInfoM2ts::ReadSequenceInfo(bytes::Reader& r, size_t start, size_t end) {
  if (start + 6 > end) return false;
  bytes::Reader b(r.Data() + start, end - start);
  uint32_t length = b.Be32();
  // The zero byte and the count are the least a block can hold.
  if (length < 2 || !b.Has(length)) return false;
  b.Skip(1);
  uint8_t count = b.U8();
  for (uint8_t i = 0; i < count; ++i) {
    AtcSequence a;
    a.spnStart = b.Be32();
    uint8_t stcCount = b.U8();
    a.offsetStcId = b.U8();
    // Checked before the loop, so a count the block cannot hold adds no sequences.
    if (!b.Has(14 * size_t(stcCount))) return false;
    for (uint8_t s = 0; s < stcCount; ++s) {
      StcSequence st;
      st.pcrPid = b.Be16();
      st.spnStart = b.Be32();
      st.startTime = b.Be32();
      st.endTime = b.Be32();
      a.stc.push_back(st);
    }
    if (!b.ok()) return false;
    atc_.push_back(std::move(a));
  }
  // The reader spans the whole block up to the next address, so the stated length needs this check
  // of its own.
  return b.ok() && b.Pos() <= 4 + size_t(length);
}

bool BdavClipInfoM2ts::ReadProgramInfo(bytes::Reader& r, size_t start, size_t end) {
  if (start + 6 > end) return false;
  bytes::Reader b(r.Data() + start, end - start);
  uint32_t length = b.Be32();
  if (length < 2 || !b.Has(length)) return false;
  // From here on reading is confined to the stated length, not to the whole block.
  bytes::Reader p(r.Data() + start, 4 + size_t(length));
  p.Seek(5);
  uint8_t count = p.U8();
  for (uint8_t i = 0; i < count; ++i) {
    Program prog;
    prog.spnStart = p.Be32();
    prog.pmtPid = p.Be16();
    uint8_t streams = p.U8();
    prog.groupCount = p.U8();
    for (uint8_t s = 0; s < streams; ++s) {
      ProgramStream ps;
      ps.pid = p.Be16();
      uint8_t len = p.U8();
      // The end comes from the length byte, so bytes of a coding that are not understood are
      // passed over by the seek below.
      size_t next = p.Pos() + len;
      if (len < 1 || !p.Has(len)) return false;
      BdavClipRecord::StreamCoding& c = ps.coding;
      c.streamType = p.U8();
      // Three bytes are the stream type and the two packed ones; a shorter coding keeps its
      // default fields.
      if (TsAnalyzer::IsVideoStreamType(c.streamType) && len >= 3) {
        uint8_t a = p.U8(), b2 = p.U8();
        c.videoFormat = a >> 4;
        c.frameRate = a & 0x0F;
        c.aspectRatio = b2 >> 4;
        c.flagA = (b2 >> 1) & 1;
        c.flagB = b2 & 1;
        // Read only when the length covers both extra bytes; otherwise extraCodes keeps its
        // default.
        if (c.flagB && len >= 5) c.extraCodes = p.U8();
      } else if (TsAnalyzer::IsAudioStreamType(c.streamType) && len >= 3) {
        uint8_t a = p.U8();
        c.presentationType = a >> 4;
        c.samplingFrequency = a & 0x0F;
      }
      p.Seek(next);
      prog.streams.push_back(ps);
    }
    // With a group count of 0 or 1 no group list is stored, and LookupStream then considers the
    // program's whole stream list.
    if (prog.groupCount >= 2) {
      for (uint8_t g = 0; g < prog.groupCount; ++g) {
        uint8_t refs = p.U8();
        std::vector<uint8_t> group(refs);
        if (refs && !p.Bytes(group.data(), refs)) return false;
        if (refs % 2 == 0) p.Skip(1);
        prog.groups.push_back(std::move(group));
      }
    }
    if (!p.ok()) return false;
    programs_.push_back(std::move(prog));
  }
  return p.ok();
}

bool BdavClipInfoM2ts::ReadCpi(bytes::Reader& r, size_t start, size_t end) {
  if (start + 4 > end) return false;
  bytes::Reader b(r.Data() + start, end - start);
  uint32_t length = b.Be32();
  if (!b.Has(length)) return false;
  // Too short for a type byte: type 0 sends the bytes through the carrying branch of WriteCpi.
  if (length < 2) {
    cpiType_ = 0;
    otherCpi_.assign(r.Data() + start + 4, r.Data() + start + 4 + length);
    return true;
  }
  b.Skip(1);
  cpiType_ = b.U8() & 0x0F;
  if (cpiType_ != kEpMap) {
    // carried as it stands for writing back; a time map is also read
    otherCpi_.assign(r.Data() + start + 4, r.Data() + start + 4 + length);
    if (cpiType_ != kTimeMap) return true;
    bytes::Reader t(r.Data() + start, 4 + size_t(length));
    return ReadTimeMap(t);
  }
  // The EP map starts behind the length, the zero byte and the type, and stream addresses count
  // from here.
  const size_t mapStart = 6;
  bytes::Reader m(r.Data() + start, 4 + size_t(length));
  m.Seek(mapStart + 1);
  uint8_t count = m.U8();
  if (!m.Has(kEpStreamEntry * size_t(count))) return false;
  struct Entry {
    EpStream stream;
    size_t coarse, fine;
    uint32_t address;  // of the stream's map, from the EP map's start
  };
  std::vector<Entry> entries;
  for (uint8_t i = 0; i < count; ++i) {
    Entry en;
    en.stream.pid = m.Be16();
    uint64_t v = uint64_t(m.Be16()) << 32 | m.Be32();
    en.stream.type = uint8_t((v >> 34) & 0x0F);
    en.coarse = size_t((v >> 18) & 0xFFFF);
    en.fine = size_t(v & 0x3FFFF);
    en.address = m.Be32();
    entries.push_back(std::move(en));
  }
  for (Entry& en : entries) {
    EpStream& e = en.stream;
    size_t at = mapStart + size_t(en.address);
    if (!m.HasAt(at, 4)) return false;
    // Relative to this stream's map, not to the EP map.
    uint32_t fineStart = m.Be32At(at);
    // Both lists are checked before the resizes, so counts the block cannot hold allocate nothing.
    if (!m.HasAt(at + 4, 8 * en.coarse) || !m.HasAt(at + size_t(fineStart), 4 * en.fine)) return false;
    e.coarse.resize(en.coarse);
    e.fine.resize(en.fine);
    m.Seek(at + 4);
    for (EpCoarse& c : e.coarse) {
      uint32_t x = m.Be32();
      c.fineRef = x >> 14;
      c.pts = uint16_t(x & 0x3FFF);
      c.spn = m.Be32();
    }
    m.Seek(at + fineStart);
    for (EpFine& f : e.fine) {
      uint32_t x = m.Be32();
      f.angleChange = uint8_t(x >> 31);
      f.iEndOffset = uint8_t((x >> 28) & 7);
      f.pts = uint16_t((x >> 17) & 0x7FF);
      f.spn = x & 0x1FFFF;
    }
    // The order of the references is not checked here; the look-ups ask Consistent and treat a bad
    // stream as empty.
    epMap_.push_back(std::move(e));
  }
  return m.ok();
}

// A time map: the time unit, then a start value and an entry count for each
// ATC sequence of SequenceInfo, then the entries of all ATC sequences.
bool BdavClipInfoM2ts::ReadTimeMap(bytes::Reader& m) {
  // Skips the length, the zero byte and the type.
  m.Seek(6);
  timeUnit_ = m.Be32();
  if (!m.ok() || !m.Has(8 * atc_.size())) return false;
  std::vector<uint32_t> counts;
  for (AtcSequence& a : atc_) {
    a.timeMapStart = m.Be32();
    counts.push_back(m.Be32());
  }
  for (size_t i = 0; i < atc_.size(); ++i) {
    // Checked before the resize, so a count beyond the data allocates nothing.
    if (!m.Has(4 * size_t(counts[i]))) return false;
    atc_[i].timeMap.resize(counts[i]);
    for (uint32_t& position : atc_[i].timeMap) position = m.Be32();
  }
  return m.ok();
}

uint32_t BdavClipInfoM2ts::GetStreamCount() const {
  // Zero without programs, which lets GetStream index programs_[0] after its range check alone.
  return HasEpMap() && !programs_.empty() ? uint32_t(programs_[0].streams.size()) : 0;
}

bool BdavClipInfoM2ts::GetStream(uint32_t index, uint16_t* pid, BdavClipRecord::StreamCoding* coding) const {
  if (index >= GetStreamCount()) return false;
  const ProgramStream& stream = programs_[0].streams[index];
  if (pid) *pid = stream.pid;
  if (coding) *coding = stream.coding;
  return true;
}

uint32_t BdavClipInfoM2ts::GetProgramCount() const { return HasEpMap() ? uint32_t(programs_.size()) : 0; }

bool BdavClipInfoM2ts::GetProgram(uint32_t index, uint32_t* spnStart, uint16_t* pmtPid,
                                  uint32_t* streamCount) const {
  if (index >= GetProgramCount()) return false;
  const Program& program = programs_[index];
  if (spnStart) *spnStart = program.spnStart;
  if (pmtPid) *pmtPid = program.pmtPid;
  if (streamCount) *streamCount = uint32_t(program.streams.size());
  return true;
}

int64_t BdavClipInfoM2ts::TimeToPosition(uint64_t pts) const {
  // Only the first EP map stream is consulted for a time.
  if (cpiType_ != kEpMap || epMap_.empty() || !Consistent(epMap_[0])) return kNotFound;
  EpAt at;
  if (!AtOrBefore(epMap_[0], pts, EpPts, &at)) return kNotFound;
  return int64_t(EpSpn(epMap_[0], at));
}

int64_t BdavClipInfoM2ts::TimeToPositionByMap(uint64_t time) const {
  if (cpiType_ != kTimeMap || timeUnit_ == 0 || atc_.empty() || atc_[0].timeMap.empty()) return kNotFound;
  const std::vector<uint32_t>& map = atc_[0].timeMap;
  // A time beyond the map answers its last position: with unit 100 and three entries, time 250
  // takes entry 2 and so does time 900.
  return map[size_t(std::min<uint64_t>(time / timeUnit_, map.size() - 1))];
}

// The EP map stream of the packet's program: that of its first video stream,
// else its first audio stream, among the given group's streams when the
// program has groups.
const BdavClipInfoM2ts::EpStream* BdavClipInfoM2ts::LookupStream(uint32_t group, uint64_t packet) const {
  if (cpiType_ != kEpMap) return nullptr;
  const Program* program = nullptr;
  // The last program in the list that starts at or before the packet wins, which relies on rising
  // start packets.
  for (const Program& p : programs_)
    if (p.spnStart <= packet) program = &p;
  if (!program) return nullptr;
  std::vector<size_t> streams;
  if (program->groups.empty()) {
    for (size_t i = 0; i < program->streams.size(); ++i) streams.push_back(i);
  } else {
    if (group >= program->groups.size()) return nullptr;
    for (uint8_t i : program->groups[group])
      if (i < program->streams.size()) streams.push_back(i);
  }
  const ProgramStream* chosen = nullptr;
  // The whole list is tried for video before audio is considered, so a video stream wins even when
  // it is listed after an audio stream.
  for (bool (*is)(uint8_t) : {TsAnalyzer::IsVideoStreamType, TsAnalyzer::IsAudioStreamType}) {
    for (size_t i : streams)
      if (!chosen && is(program->streams[i].coding.streamType)) chosen = &program->streams[i];
  }
  if (!chosen) return nullptr;
  // The first map with the chosen PID decides; if it is inconsistent, no other is tried.
  for (const EpStream& e : epMap_)
    if (e.pid == chosen->pid) return Consistent(e) ? &e : nullptr;
  return nullptr;
}

bool BdavClipInfoM2ts::PositionToTime(uint32_t group, uint64_t position, uint64_t* pts, uint32_t* stcId) const {
  if (!pts || !stcId) return false;
  const EpStream* e = LookupStream(group, position);
  EpAt at;
  if (!e || !AtOrBefore(*e, position, EpSpn, &at)) return false;
  // the STC sequence of the ATC sequence holding the packet
  const AtcSequence* atc = nullptr;
  for (const AtcSequence& a : atc_)
    if (a.spnStart <= position) atc = &a;
  if (!atc) return false;
  // Counts the STC sequences that start at or before the packet; the holding one is the last of
  // them, hence the - 1 below.
  size_t stc = 0;
  while (stc < atc->stc.size() && atc->stc[stc].spnStart <= position) ++stc;
  if (stc == 0) return false;
  *pts = EpPts(*e, at);
  *stcId = uint32_t(atc->offsetStcId) + uint32_t(stc - 1);
  return true;
}

bool BdavClipInfoM2ts::SnapToEntryPoint(uint32_t group, uint64_t* position, uint32_t mode) const {
  if (!position || mode > 2) return false;
  const EpStream* e = LookupStream(group, *position);
  if (!e) return false;
  EpAt at;
  bool before = AtOrBefore(*e, *position, EpSpn, &at);
  if (mode == 0) {
    // The position is before the first entry point and stays unchanged.
    if (!before) return false;
    *position = EpSpn(*e, at);
    return true;
  }
  // forward from the entry point at or before the packet, or from the first
  EpAt a = before ? at : EpAt{0, 0};
  // Fine indexes run through the whole stream, so the coarse index has to catch up before EpSpn
  // takes its high bits.
  for (; a.fine < e->fine.size(); ++a.fine) {
    while (a.coarse + 1 < e->coarse.size() && e->coarse[a.coarse + 1].fineRef <= a.fine) ++a.coarse;
    // The start can lie before the position, hence the comparison. With entry points at packets 0,
    // 500 and 900, position 600 goes to 500 in mode 0 and to 900 in mode 1; mode 2 passes over an
    // entry whose iEndOffset is 0.
    if (EpSpn(*e, a) >= *position && (mode == 1 || e->fine[a.fine].iEndOffset != 0)) {
      *position = EpSpn(*e, a);
      return true;
    }
  }
  return false;
}
