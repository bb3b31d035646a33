// The per-recording analyser between the incoming stream and a BDAV stream
// file. For an MPEG-2 transport stream it turns each 188-byte transport packet
// into a 192-byte source packet with a synthetic arrival time stamp, keeps
// only the first program (learnt from the PAT and PMT, the PAT rewritten as a
// single-program PAT), and collects what the clip information needs: entry
// points, the packet count, the PIDs and the coding attributes. For DV it
// counts 80-byte DIF blocks and whole frames. It does no I/O and allocates
// nothing per packet.
#pragma once

#include <cstddef>
#include <cstdint>

class TsAnalyzer {
 public:
  static constexpr size_t kTsPacketSize = 188;
  static constexpr size_t kSourcePacketSize = 192;
  static constexpr size_t kDifBlockSize = 80;
  static constexpr int kMaxStreams = 20;
  static constexpr size_t kSectionBufferSize = 1024;
  static constexpr uint32_t kArrivalStep = 1504;             // 188 bytes x 8 bits, in 27 MHz ticks
  static constexpr uint64_t kArrivalStart = 0xFFFFFA41ull;   // 2^32 - 1471: the first stamp is 33
  static constexpr uint16_t kNullPid = 0x1FFF;

  struct StreamEntry {
    uint16_t pid = 0;
    uint8_t streamType = 0;
    uint8_t videoFormat = 0;
    uint8_t frameRate = 0;
    uint8_t aspectRatio = 0;
    uint8_t presentationType = 0;
    uint8_t samplingFrequency = 0;
    // What the codes are derived from: the coded picture size and scan of a
    // video stream; whether an audio stream's first frame header was read.
    uint16_t width = 0;
    uint16_t height = 0;
    bool progressive = false;
    bool audioKnown = false;
  };

  // The packet size of a sample of whole packets, decided by the sync bytes:
  // 192 when every fifth byte of each 192-byte unit is 0x47, else 188 when
  // every 188-byte unit starts with 0x47, else 0. A length that is a multiple
  // of both (9024 bytes) is told apart by its bytes, not by its length.
  static size_t PacketSizeOf(const uint8_t* data, size_t length);

  // One transport packet. With stampFlag set, packet is a bare 188-byte
  // transport packet and output a 192-byte buffer that receives the source
  // packet; with it clear, packet is a 192-byte source packet and nothing is
  // written. True: write the output to the stream file; false: leave it out.
  bool ProcessPacket(const uint8_t* packet, uint8_t* output, bool stampFlag);
  bool GetEntryPoint(uint64_t* pts, uint32_t* packetNumber, uint8_t* flag) const;
  // The end of the video's presentation in an STC sequence (90 kHz, 33
  // bits): the latest PTS of the video PID in it, counted forward from its
  // first, plus one frame; false for a sequence without a video PTS.
  bool GetPresentationEnd(uint64_t* end, uint32_t sequence = 0) const;
  // The STC sequence of the packet just processed: a new one begins where
  // the video's time stamps jump (a stream cut and joined), 0 until then.
  uint32_t GetStcSequence() const { return stcSequence_; }
  uint32_t GetStcSequenceCount() const { return videoPtsSeen_ ? stcSequence_ + 1 : 0; }
  // Sequences past this count go on in the last one.
  static constexpr uint32_t kMaxStcSequences = 11;
  bool MakeNullSourcePacket(uint8_t* output);
  bool CountDvBlock(const uint8_t* block);

  uint32_t GetPacketCount() const { return packetCount_; }
  uint16_t GetPcrPid() const { return pcrPid_; }
  uint16_t GetPmtPid() const { return pmtPid_; }
  uint16_t GetProgramNumber() const { return programNumber_; }
  uint16_t GetVideoPid() const { return videoPid_; }
  uint8_t GetStreamCount() const { return streamCount_; }
  bool IsPmtKnown() const { return pmtKnown_; }
  bool GetStreamInfo(int index, uint16_t* pid, uint8_t* streamType) const;
  bool GetVideoAttributes(int index, uint8_t* videoFormat, uint8_t* frameRate, uint8_t* aspect) const;
  bool GetAudioAttributes(int index, uint8_t* presentationType, uint8_t* samplingFrequency) const;
  bool GetRegistration(uint8_t* out5) const;
  bool GetStreamStatus(uint8_t* out) const;
  uint8_t GetDvSystem() const { return dvDsf_; }
  void GetDvCounters(uint32_t* bytesBeforeHeader, uint32_t* incompleteFrameBytes, uint32_t* frames) const;

  static constexpr uint8_t kAvcStreamType = 0x1B;
  static bool IsVideoStreamType(uint8_t t) { return t == 1 || t == 2 || t == kAvcStreamType; }
  // MPEG audio, AAC, and the audio types of BD streams: LPCM, AC-3, DTS,
  // TrueHD, E-AC-3, DTS-HD and the secondary E-AC-3 and DTS-HD
  static bool IsAudioStreamType(uint8_t t) {
    return t == 3 || t == 4 || t == 15 || (t >= 0x80 && t <= 0x86) || t == 0xA1 || t == 0xA2;
  }

 private:
  // The section being assembled from PAT or PMT packets.
  struct Assembly {
    uint16_t total = 0;      // section_length + 3; 0 when no section is under way
    uint16_t collected = 0;
  };

  static size_t PayloadStart(const uint8_t* ts);  // 0 when the packet carries no payload
  bool IsWantedPid(uint16_t pid) const;
  bool RewritePat(const uint8_t* ts, uint8_t* out) const;
  // Feeds one PAT or PMT packet; true when a whole section with a valid CRC
  // lies in the buffer.
  bool AssembleSection(const uint8_t* ts);
  bool ParsePat(const uint8_t* s, size_t length);
  bool ParsePmt(const uint8_t* s, size_t length);
  void ScanPayload(const uint8_t* ts, uint16_t pid);
  void NoteVideoPts(uint64_t pts);
  // The attributes of an H.264 stream from the sequence parameter set whose
  // payload (after the NAL header byte) runs from sps to end; true when read.
  bool ReadAvcAttributes(StreamEntry& e, const uint8_t* sps, const uint8_t* end);
  // The attributes of an audio stream from the first bytes of a PES payload.
  static bool ReadAudioAttributes(StreamEntry& e, const uint8_t* frame, size_t avail);
  int StreamIndexOf(uint16_t pid) const;

  uint32_t packetCount_ = 0;
  uint32_t entryPointPacket_ = 0;
  bool entryPointFlag_ = false;
  bool pmtKnown_ = false;
  uint64_t lastPts_ = 0;
  uint64_t arrivalCounter_ = kArrivalStart;
  uint8_t registration_[5] = {};
  uint8_t status_ = 0;
  uint16_t programNumber_ = 0;
  uint16_t pmtPid_ = 0;
  uint8_t streamCount_ = 0;
  uint16_t pcrPid_ = 0;
  StreamEntry streams_[kMaxStreams];
  uint16_t networkPid_ = 0;
  bool videoAttributesWanted_ = true;
  bool patWanted_ = true;
  bool pmtWanted_ = true;
  bool videoPidWanted_ = true;
  uint16_t videoPid_ = 0;
  bool videoPtsSeen_ = false;
  uint32_t stcSequence_ = 0;
  uint64_t previousVideoPts_ = 0;
  // per STC sequence: its first video PTS and the largest PTS - first seen, modulo 2^33
  uint64_t firstVideoPts_[kMaxStcSequences] = {};
  uint64_t videoPtsAhead_[kMaxStcSequences] = {};
  uint8_t section_[kSectionBufferSize] = {};
  Assembly assembly_;
  uint8_t patVersion_ = 0xFF;
  uint32_t dvBytesBeforeHeader_ = 0;
  uint32_t dvFrameBytes_ = 0;
  uint32_t dvFrames_ = 0;  // channel frames of 120,000 or 144,000 bytes
  // The channel numbers (FSC and FSP bits) seen on header blocks of DIF
  // sequence 0: a frame has one DIF channel per number (1 for DV, 2 for
  // 50 Mbit/s, 4 for 1080-line DVCPRO HD)
  uint8_t dvChannelMask_ = 0;
  bool dvHeaderPending_ = true;
  uint8_t dvDsf_ = 0;
};
