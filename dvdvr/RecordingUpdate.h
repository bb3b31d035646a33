// Adds one recording, described by a VobInfoBuilder, to the contents of a
// disc's old VR_MANGR.IFO: a new disc, an append behind the existing VOBs or
// a recording over some of them (the VOBs it covers removed, the one it cuts
// into trimmed to what is left, cells and programs renumbered); then the
// maker entry, the addresses and the image.
#pragma once

#include <cstdint>
#include <vector>

#include "dvdvr/MovieFileTable.h"
#include "dvdvr/VrProgramChain.h"

class VrMangrModel;
class VobInfoBuilder;

class RecordingUpdate {
 public:
  explicit RecordingUpdate(VrMangrModel& model) : model_(model) {}

  bool Run(const VrMangrModel* old, const std::vector<VobInfoBuilder>& builders, int mode);

  // The steps, open to tests.
  bool NewDisc(const VobInfoBuilder& record);
  bool Append(const VrMangrModel& old, const VobInfoBuilder& record);
  bool AddMakerEntry();
  size_t FindOrAddMovieStreamInfo(const VobInfoBuilder& record);
  // Removes count cells from first on, taking them off their programs
  // (dropping programs left empty) and the thumbnails; false when the range
  // does not fit.
  static bool DeleteCells(VrProgramChain& chain, size_t first, size_t count);
  // The start of the VOBU of VOB vobNumber (1-based) at or after t.
  uint32_t SnapToVobu(size_t vobNumber, uint32_t t) const;
  // The 1-based number of the new entry point, or 0.
  uint16_t InsertEntryPoint(VrCell& cell, uint32_t t) const;
  // The part of vob from sector cut on (oldEnd is the VOB's end sector). A
  // remainder of the cut VOBU that no later VOBU can take (the last one, or
  // one whose 10-bit size or 6-bit duration would overflow) stays an entry
  // of its own.
  MovieVob TrimVobHead(const MovieVob& vob, uint64_t cut, uint64_t oldEnd) const;

 private:
  bool Overwrite(const VobInfoBuilder& record);
  bool Replace(const VobInfoBuilder& record, size_t k, size_t m, bool trimM);
  void RebuildRecordings(const std::vector<int>& map, size_t k, size_t newNumber, int trimmedOld);
  void RebuildUserChains(const std::vector<int>& map, int trimmedOld);
  MovieVob MakeVob(const VobInfoBuilder& record, size_t streamIndex) const;
  VrCell MakeCell(size_t vobNumber, uint32_t start, uint32_t end, bool entryPoint) const;
  void AppendProgramAndCell(size_t vobNumber, const VobInfoBuilder& record);
  unsigned FieldUnitOf(const MovieVob& vob) const;
  bool IsPal(const MovieVob& vob) const;

  VrMangrModel& model_;
};
