// Adds one recording, described by a VobInfoBuilder, to the contents of a
// disc's old VR_MANGR.IFO.
#pragma once

#include <vector>

class VrMangrModel;
class VobInfoBuilder;

class RecordingUpdate {
 public:
  explicit RecordingUpdate(VrMangrModel& model) : model_(model) {}
  bool Run(const VrMangrModel* old, const std::vector<VobInfoBuilder>& builders, int mode);

 private:
  VrMangrModel& model_;
};
