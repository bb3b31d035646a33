// Fills the navigation packs of a DVD program stream as a DVD multiplexer
// does: the pack's own address, the VOBU's times and end address, the end
// addresses of its first reference pictures, the cell elapsed time, the VOB
// and cell numbers, the VOBU search pointers and the audio sync offsets.
// The stream is one cell of one VOB; every VOBU begins with its navigation
// pack on a 2048-byte boundary.
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>
#include <vector>

class NavFiller {
 public:
  struct Options {
    uint16_t vobNumber = 1;
    uint8_t cellNumber = 1;
    uint32_t firstLbn = 0;  // address of the stream's first pack within its VOB
  };
  struct Vobu {
    size_t navPack = 0;      // pack index of the navigation pack
    size_t packCount = 0;    // packs up to the next navigation pack
    uint64_t startPtm = 0;   // earliest presentation time of its pictures
    uint64_t endPtm = 0;     // presentation end of its last picture
    bool sequenceEnd = false;
    std::vector<uint32_t> referenceEnds;  // relative to navPack
    std::vector<uint32_t> audioSync;      // first pack of each audio stream, relative
  };

  explicit NavFiller(Options options) : options_(options) {}

  // Analyses the stream and rewrites its navigation packs in place. Answers
  // false with Error() set for a stream that is no DVD program stream.
  bool Fill(std::vector<uint8_t>& stream);
  const std::string& Error() const { return error_; }
  const std::vector<Vobu>& Vobus() const { return vobus_; }

 private:
  struct Picture {
    size_t esOffset = 0;
    size_t pack = 0;
    int type = 0;          // 1 I, 2 P, 3 B
    int temporalRef = 0;
    bool hasPts = false;
    uint64_t pts = 0;
    size_t gop = 0;        // index of its GOP
  };

  struct Analysis;

  // The steps of the analysis, each failure with its reason in error_.
  bool Analyse(const std::vector<uint8_t>& stream);
  bool ScanPacks(const std::vector<uint8_t>& stream, Analysis& a);
  void ScanPackets(size_t pack, const uint8_t* first, const uint8_t* end, Analysis& a);
  bool FindPictures(Analysis& a);
  void DerivePictureTimes(Analysis& a) const;
  void BuildVobus(const Analysis& a);
  void SetVobuTimes(const Analysis& a, Vobu& vobu) const;
  void SetAudioSync(const Analysis& a, Vobu& vobu) const;
  void Write(std::vector<uint8_t>& stream) const;

  Options options_;
  std::string error_;
  std::vector<Vobu> vobus_;
  uint64_t frameTicks_ = 3003;
  uint8_t frameRateCode_ = 3;
};
