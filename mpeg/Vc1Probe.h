// The sequence and entry-point headers and the frames of a VC-1 advanced
// profile elementary stream (SMPTE 421M start codes 00 00 01 0F sequence
// header, 0E entry point, 0D frame).
#pragma once

#include <cstddef>
#include <cstdint>

// The size of the sequence header and the entry-point header that follows
// it: the offset of the start code after the entry point, or the range's
// length when the range ends first; 4 for a range of 4 bytes; 0 unless the
// range begins with a sequence header followed by an entry-point header.
size_t GetVc1HeaderSize(const uint8_t* begin, const uint8_t* end);
// The offset from begin of the start code (frame, entry point or sequence
// header) that ends the first frame of the range; 0 when the range ends first.
size_t GetVc1FrameSize(const uint8_t* begin, const uint8_t* end);
// Reads a sequence header that begins with its start code; each output only
// when its pointer is given (width and height together). 0 when fewer than
// the 10 bytes it reads are there, else 1.
int ReadVc1SequenceHeader(const uint8_t* header, size_t length, int* width, int* height,
                          uint8_t* interlace, int* profile, double* frameRate);
