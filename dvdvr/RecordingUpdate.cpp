#include "dvdvr/RecordingUpdate.h"

// Not yet: no recording is added.
bool RecordingUpdate::Run(const VrMangrModel*, const std::vector<VobInfoBuilder>&, int) {
  (void)model_;
  return false;
}
