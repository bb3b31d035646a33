// Read-only probes of MPEG-1/MPEG-2 video elementary-stream bytes (start
// codes of ISO/IEC 13818-2): GOP, picture and sequence headers, closed-caption
// user data, the size of an intra picture and the picture types of a pack.
// Every search over [begin, end) steps from start code to start code; a header
// whose fields do not all lie before end counts as not found.
#pragma once

#include <cstdint>

struct GopTimeCode {
  uint8_t dropFrame = 0, hours = 0, minutes = 0, seconds = 0, pictures = 0;
};

const uint8_t* FindGopHeader(const uint8_t* begin, const uint8_t* end);
// 1 for a closed GOP, 2 for an open one, 0 without a (whole) GOP header.
int GetGopClosedState(const uint8_t* begin, const uint8_t* end);
bool IsClosedGop(const uint8_t* begin, const uint8_t* end);
bool IsOpenGop(const uint8_t* begin, const uint8_t* end);
// The time code of the first GOP header; 0 for null pointers, a range of 7
// bytes or fewer, or no whole GOP header.
int ReadGopTimeCode(const uint8_t* begin, const uint8_t* end, GopTimeCode* timeCode);
// After the first GOP header, the first user data 00 00 01 B2 that carries
// DVD closed captions ('C' 'C' 01 F8).
const uint8_t* FindClosedCaptions(const uint8_t* begin, const uint8_t* end);
const uint8_t* FindPictureHeader(const uint8_t* begin, const uint8_t* end);
// picture_coding_type of the first picture header (1 I, 2 P, 3 B); 0 for none.
int FirstPictureType(const uint8_t* begin, const uint8_t* end);
int HasIntraPicture(const uint8_t* begin, const uint8_t* end);
int CountPictures(const uint8_t* begin, const uint8_t* end);
// 0 without a picture header; else 1 with out = 0 when the first picture's
// temporal_reference is 0, 1 otherwise.
int GetFirstTemporalReference(const uint8_t* begin, const uint8_t* end, int* out);
const uint8_t* FindSequenceEnd(const uint8_t* begin, const uint8_t* end);
// The first 10 bytes of the first sequence header (start code included) and
// a zero byte into out[11]; 0 without a whole one.
int ReadSequenceHeader(const uint8_t* begin, const uint8_t* end, uint8_t* out);
// The size of the first intra picture of a run of video PES packets: the
// bytes from its picture header to the end of its packet, plus the bytes of
// the next video packet up to its first picture, GOP or sequence end code
// (its whole length when it holds none). 0 when no such picture is found.
int MeasureIntraPicture(const uint8_t* begin, const uint8_t* end, uint32_t* size);
// Counts the pictures by type from the first pack whose first packet is
// video; endFlag is set when a sequence end code is met.
int CountPictureTypes(const uint8_t* begin, const uint8_t* end, int* iCount, int* bCount,
                      int* pCount, int* endFlag);
