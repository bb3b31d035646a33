/*
 * Gathers the attributes and VOBUs of one recording and derives its time map. BeginVob sets the
 * origin that AddVobu subtracts from times and sectors, and BuildTimeMap then turns the records
 * into VOBU entries and time entries. The TV system has to be set before BuildTimeMap, which takes
 * the field rate and the time unit from it.
 */
#include "dvdvr/VobInfoBuilder.h"

void VobInfoBuilder::SetTvSystem(uint8_t value) {
  videoAttribute = uint16_t((videoAttribute & ~0x3000) | (value & 3) << 12);
}

void VobInfoBuilder::SetAc3Audio(uint8_t rateCode) {
  audioAttribute[0] &= 0x1F;
  audioAttribute[1] |= 0xC0;
  audioAttribute[2] = rateCode;
}

void VobInfoBuilder::SetMpegAudio(uint8_t rateCode) {
  audioAttribute[0] = uint8_t((audioAttribute[0] & 0x1F) | 0x40);
  audioAttribute[1] &= 0x3F;
  audioAttribute[2] = rateCode;
}

void VobInfoBuilder::SetLpcmAudio() {
  audioAttribute[0] = uint8_t((audioAttribute[0] & 0x1F) | 0x80);
  audioAttribute[1] = uint8_t((audioAttribute[1] & 0x30) | 0x01);
  audioAttribute[2] = 14;
}

void VobInfoBuilder::SetAudioAttributeCode(int32_t code) {
  // Codes 0 to 7 and 9 go into the low four bits; any other leaves the attribute as it was.
  if (code < 0 || code > 9 || code == 8) return;
  audioAttribute[1] = uint8_t((audioAttribute[1] & 0xF0) | code);
}

void VobInfoBuilder::SetResolution(uint32_t code) {
  uint32_t v = code & 7;
  // Codes 6 and 7 fall back to 0; the result goes into bits 5-3.
  if (v > 5) v = 0;
  videoAttribute = uint16_t((videoAttribute & ~0x38) | v << 3);
}

void VobInfoBuilder::BeginVob(uint64_t sector, uint64_t time) {
  startSector = sector;
  startPtm = time;
  endSector = 0;
  endPtm = 0;
  vobuRecords.clear();
}

bool VobInfoBuilder::AddVobu(uint64_t start, uint64_t nextStart, uint64_t startTime, uint64_t endTime,
                             uint32_t firstRefEnd) {
  VobuRecord rec;
  rec.startTime = startTime - startPtm;
  rec.endTime = endTime - startPtm;
  rec.startSector = start - startSector;
  rec.endSector = nextStart - startSector;
  // 0 stays 0, any other value counts one more and is capped at the VOBU's sectors plus one: for
  // sectors 100 to 110 and a firstRefEnd of 20, the smaller of 21 and 11 is kept.
  uint64_t f = firstRefEnd == 0 ? 0 : uint64_t(firstRefEnd) + 1;
  uint64_t s = nextStart - start + 1;
  rec.referenceSize = uint32_t(s < f ? s : f);
  vobuRecords.push_back(rec);
  return true;
}

void VobInfoBuilder::BuildTimeMap(uint64_t end, uint64_t endTime) {
  endSector = end;
  endPtm = endTime;
  int32_t length = int32_t(uint32_t(endSector - startSector));
  double rate = GetTvSystem() != 0 ? 50 : 60;
  size_t n = vobuRecords.size();
  vobuEntries.assign(n, VrVobuEntry{});
  for (size_t i = 0; i < n; ++i) {
    const VobuRecord& rec = vobuRecords[i];
    int64_t duration = int64_t(rec.endTime - rec.startTime);
    int64_t size = int64_t(rec.endSector - rec.startSector);
    // The last VOBU is stretched or cut to the VOB's end: starting at sector 90 of a VOB of length
    // 105 it gets 15.
    if (i + 1 == n && rec.endSector != uint64_t(int64_t(length))) size = int64_t(length) - int64_t(rec.startSector);
    // Times run at 90 kHz and the cast drops the fraction: 45045 ticks at rate 60 are 30.03,
    // stored as 30 fields.
    int64_t fields = int64_t(double(duration) * rate * (1.0 / 90000.0));
    vobuEntries[i].reference = uint8_t(rec.referenceSize);
    vobuEntries[i].value = VrVobuEntry::Pack(unsigned(fields), unsigned(size));
  }
  timeUnit = GetTvSystem() != 0 ? kUnit50 : kUnit60;
  timeEntries = TimeEntriesFor(vobuEntries, timeUnit);
}

std::vector<VrTimeEntry> VobInfoBuilder::TimeEntriesFor(const std::vector<VrVobuEntry>& vobus, uint32_t unit) {
  std::vector<VrTimeEntry> entries;
  entries.push_back(VrTimeEntry{1, 0, 0});
  uint32_t timeSum = 0, sizeSum = 0;
  for (size_t i = 0; i < vobus.size(); ++i) {
    uint32_t d = vobus[i].Duration(), s = vobus[i].Sectors();
    timeSum += d;
    sizeSum += s;
    // With a unit of 600 and VOBUs of 250 fields and 100 sectors, the third brings the sum to 750
    // and gives the entry 3, 600 - 500 = 100, 200. The 150 fields left over count towards the next
    // unit, while sizeSum keeps running from the VOB's start. A sum of exactly 600 adds nothing
    // yet; the next VOBU with a duration then gets offset 0.
    if (timeSum > unit) {
      entries.push_back(VrTimeEntry{uint16_t(i + 1), uint8_t(unit - (timeSum - d)), sizeSum - s});
      timeSum -= unit;
    }
  }
  return entries;
}
