// The clip information of a transport-stream clip: ClipInfo (recording rate,
// packet count, TS type), SequenceInfo (ATC and STC sequences), ProgramInfo
// (the program's streams and their coding), CPI (the EP map from a
// presentation time to a source packet) and an empty ClipMark.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "bdav/BdavClipInfo.h"
#include "bdav/BdavClipRecord.h"

class BdavClipInfoM2ts : public BdavClipInfo {
 public:
  static constexpr size_t kHeaderSize = 40;
  static constexpr uint32_t kRecordingRate = 3375001;
  static constexpr uint8_t kValidity = 0x80;

  struct StcSequence {
    uint16_t pcrPid = 0;
    uint32_t spnStart = 0;
    uint32_t startTime = 0;  // 45 kHz
    uint32_t endTime = 0;
  };
  struct AtcSequence {
    uint32_t spnStart = 0;
    uint8_t offsetStcId = 0;
    std::vector<StcSequence> stc;
    // only from a time map (CPI type 2), never written
    uint32_t timeMapStart = 0;
    std::vector<uint32_t> timeMap;  // one position per time unit
  };
  struct ProgramStream {
    uint16_t pid = 0;
    BdavClipRecord::StreamCoding coding;
  };
  struct Program {
    uint32_t spnStart = 0;
    uint16_t pmtPid = 0;
    uint8_t groupCount = 0;
    std::vector<ProgramStream> streams;
    std::vector<std::vector<uint8_t>> groups;  // stream indexes of each group
  };
  struct EpCoarse {
    uint32_t fineRef = 0;  // 18 bits
    uint16_t pts = 0;      // PTS bits 32-19
    uint32_t spn = 0;      // the whole source packet number
  };
  struct EpFine {
    uint8_t angleChange = 0;
    uint8_t iEndOffset = 0;  // 3 bits
    uint16_t pts = 0;        // PTS bits 19-9
    uint32_t spn = 0;        // low 17 bits
  };
  struct EpStream {
    uint16_t pid = 0;
    uint8_t type = 1;
    std::vector<EpCoarse> coarse;
    std::vector<EpFine> fine;
  };

  explicit BdavClipInfoM2ts(uint32_t clipNumber) : BdavClipInfo(clipNumber) {}
  // The clip information of a recorded clip.
  BdavClipInfoM2ts(uint32_t clipNumber, const BdavClipRecord& clip);

  const char* CodecId() const override { return "M2TS"; }
  size_t Size() const override;
  bool Write(bytes::Writer& w) const override;
  bool Read(bytes::Reader& r) override;

  uint32_t PacketCount() const { return packetCount_; }
  const std::array<uint8_t, 4>& FormatId() const { return formatId_; }
  const std::vector<AtcSequence>& Sequences() const { return atc_; }
  const std::vector<Program>& Programs() const { return programs_; }
  uint8_t CpiType() const { return cpiType_; }
  const std::vector<EpStream>& EpMap() const { return epMap_; }
  uint32_t TimeUnit() const { return timeUnit_; }  // of a time map (CPI type 2)

  bool HasEpMap() const override { return cpiType_ == 1; }
  uint32_t GetStreamCount() const override;
  bool GetStream(uint32_t index, uint16_t* pid, BdavClipRecord::StreamCoding* coding) const override;
  uint32_t GetProgramCount() const override;
  bool GetProgram(uint32_t index, uint32_t* spnStart, uint16_t* pmtPid, uint32_t* streamCount) const override;

  int64_t TimeToPosition(uint64_t pts) const override;
  int64_t TimeToPositionByMap(uint64_t time) const override;
  bool PositionToTime(uint32_t group, uint64_t position, uint64_t* pts, uint32_t* stcId) const override;
  bool SnapToEntryPoint(uint32_t group, uint64_t* position, uint32_t mode) const override;

  // The TS flag bits of the ClipInfo: status 0 clears bits 2 and 3, 1 bit 3, 2 bit 2.
  void SetTsFlags(uint8_t status);

 private:
  size_t ClipInfoSize() const { return streamType_ == 1 ? 180 : 208; }
  size_t SequenceInfoSize() const;
  size_t ProgramInfoSize() const;
  size_t CpiSize() const;
  static size_t CodingSize(const BdavClipRecord::StreamCoding& c);
  bool ReadClipInfo(bytes::Reader& r);
  bool ReadSequenceInfo(bytes::Reader& r, size_t start, size_t end);
  bool ReadProgramInfo(bytes::Reader& r, size_t start, size_t end);
  bool ReadCpi(bytes::Reader& r, size_t start, size_t end);
  bool ReadTimeMap(bytes::Reader& m);
  const EpStream* LookupStream(uint32_t group, uint64_t packet) const;
  void WriteClipInfo(bytes::Writer& w) const;
  void WriteSequenceInfo(bytes::Writer& w) const;
  void WriteProgramInfo(bytes::Writer& w) const;
  void WriteCpi(bytes::Writer& w) const;

  uint8_t streamType_ = 1;
  uint8_t flags_ = 0;
  uint32_t reservedNumber_ = 0;
  uint32_t recordingRate_ = kRecordingRate;
  uint32_t packetCount_ = 0;
  uint8_t validity_ = kValidity;
  std::array<uint8_t, 4> formatId_{{'T', 'S', 'H', 'V'}};
  std::array<uint8_t, 9> network_{{0, 0, 0, 0, 0, 0x64, 'U', 'S', 'A'}};
  std::array<uint8_t, 16> name_{{'Q', 'u', 'i', 'l', 'l', 'o', 't', 'r', 'e', 'x', ' ', 'B', 'D', 'A', 'V', ' '}};
  std::array<uint8_t, 28> extra_{};  // ClipInfo fields of other clip stream types, carried
  std::vector<AtcSequence> atc_;
  std::vector<Program> programs_;
  uint8_t cpiType_ = 1;
  uint32_t timeUnit_ = 0;
  std::vector<EpStream> epMap_;
  std::vector<uint8_t> otherCpi_;    // a CPI other than an EP map, carried as it stands
  std::vector<uint8_t> clipMark_;    // ClipMark behind its length field
};
