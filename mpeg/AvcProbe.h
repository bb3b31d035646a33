// Questions about an H.264 Annex B elementary stream: picture size, profile,
// interlacing, frame rate and where a new picture begins. Every function takes
// a byte range [begin, end); a NAL unit counts only when another NAL start
// follows it inside the range.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mpeg/AvcPps.h"
#include "mpeg/AvcSei.h"
#include "mpeg/AvcSliceHeader.h"
#include "mpeg/AvcSps.h"
#include "mpeg/NalUnit.h"

// Each reads the range's first NAL unit when it is of the named type and
// parses it; consumed (may be null) = the offset of the next start code.
int ReadSps(const uint8_t* begin, const uint8_t* end, AvcSps* sps, size_t* consumed);
int ReadPps(const uint8_t* begin, const uint8_t* end, AvcPps* pps, size_t* consumed);
int ReadSei(const uint8_t* begin, const uint8_t* end, const AvcSps& sps, size_t* consumed,
            AvcSei* sei);
// Takes a slice unit (types 1 to 5) and sets the record's IDR flag from its
// type; answers ParseSliceHeader, 0 for a unit of another type.
int ReadSliceHeader(const uint8_t* begin, const uint8_t* end, const AvcSps& sps,
                    const AvcPps& pps, AvcSliceHeader* slice, size_t* consumed);
// Walks the range for an SPS, then a PPS, then a slice header; 1 when all
// three were read. The SEI record is not filled.
int ReadSpsPpsSlice(const uint8_t* begin, const uint8_t* end, AvcSps* sps, AvcPps* pps,
                    AvcSliceHeader* slice, AvcSei* sei);

// Width and height in luma samples from the first SPS (cropping not applied).
int GetAvcPictureSize(const uint8_t* begin, const uint8_t* end, int* width, int* height);
// 1 Baseline, 2 Main, 3 Extended, 4 High, 5 High 10, 6 High 4:2:2,
// 7 High 4:4:4; 0 for any other profile or no SPS.
int GetAvcProfileCode(const uint8_t* begin, const uint8_t* end, int* code);
int IsAvcMbaff(const uint8_t* begin, const uint8_t* end, int* flag);
// Frames per second: time_scale / (2 x num_units_in_tick); 0 when the stream
// gives no tick (no timing information, or a tick count of 0).
int GetAvcFrameRate(const uint8_t* begin, const uint8_t* end, double* rate);
// Whether the range's first NAL unit begins a new picture; keeps the
// process-wide NewPictureDetector (one stream at a time, from one thread).
int DetectNewPicture(const uint8_t* begin, const uint8_t* end);
