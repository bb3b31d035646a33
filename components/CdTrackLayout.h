// The layout of a track-at-once CD that the recorder, the finalising
// workers and the image export share.
#pragma once

#include <cstdint>

// Sectors between the data of one track and the next: the run-out and link
// blocks behind a track and the next track's two-second pre-gap.
constexpr uint32_t kCdTrackLinkSectors = 152;
// Of those, the two-second pre-gap (index 0) in front of the next track.
constexpr uint32_t kCdPregapSectors = 150;
static_assert(kCdPregapSectors < kCdTrackLinkSectors, "the link sectors hold the pre-gap");
