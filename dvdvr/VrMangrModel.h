// The contents of one VR_MANGR.IFO ("DVD_RTR_VMG0") as records in memory:
// parsed from the disc's file, copied deeply, sized, placed and serialised
// back into the bytes of a new file. The character-set code and the
// text-data flag, which decide how text blocks and item-text numbers are
// written, belong to each model rather than to the process, so that two
// models never disturb each other.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dvdvr/MakerTable.h"
#include "dvdvr/MovieFileTable.h"
#include "dvdvr/StillFileTable.h"
#include "dvdvr/TextDataTable.h"
#include "dvdvr/UserChainTable.h"
#include "dvdvr/VmgiPart.h"
#include "dvdvr/VrProgramChain.h"

class VobInfoBuilder;

class VrMangrModel {
 public:
  static constexpr size_t kPadding = 2048;
  static constexpr uint8_t kTvSystemMixed = 2;

  VrMangrModel() = default;
  ~VrMangrModel() = default;
  VrMangrModel(const VrMangrModel&) = delete;
  VrMangrModel& operator=(const VrMangrModel&) = delete;

  std::unique_ptr<VmgiPart> vmgi;
  std::unique_ptr<MovieFileTable> movie;
  std::unique_ptr<StillFileTable> still;
  std::unique_ptr<VrProgramChain> recordings;
  std::unique_ptr<UserChainTable> userChains;
  std::unique_ptr<TextDataTable> textData;
  std::unique_ptr<MakerTable> makers;

  void Reset();
  // Replaces the model by the file's contents. False for a file shorter than
  // the 512-byte block, a foreign file (only the block is kept then), and a
  // damaged one: a table, record or count that reaches past the end of the
  // bytes (the model is left empty).
  bool Parse(const uint8_t* data, size_t size);
  void CopyFrom(const VrMangrModel& other);
  // The size of the unpadded file; 0 for an empty model.
  uint32_t ComputeSize() const;
  // Places the tables and sets every start and end address.
  void ComputeAddresses();
  // Builds the image (padded to 2048 bytes); an empty model has none. False,
  // without an image, when a 16-bit address of the text or maker table no
  // longer fits.
  bool Serialize();
  const uint8_t* GetImage(uint32_t* size) const;
  // 0 for 525 lines / 60 fields, 1 for 625 / 50, 2 when the stream records
  // differ or there is none.
  uint8_t GetTvSystem() const;
  void SetTvSystem(uint8_t) {}

  // Adds the recording described by builders[0] (mode must be 1) to the
  // contents of old (null for none); the model then holds the new file and
  // its image. False when the recording cannot be added; no image then.
  bool Update(const VrMangrModel* old, const std::vector<VobInfoBuilder>& builders, int mode);

  uint32_t CharSet() const { return charSet_; }
  void SetCharSet(uint32_t code) { charSet_ = code; }
  bool TextDataFlag() const { return textData != nullptr; }
  size_t PlayListCount() const { return vmgi ? vmgi->playLists.Count() : 0; }

 private:
  bool ParseTables(const uint8_t* data, size_t size);
  bool addressesFit_ = true;
  uint32_t charSet_ = 0;
  std::vector<uint8_t> image_;
};
