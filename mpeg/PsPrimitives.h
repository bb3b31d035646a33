// Stateless functions on the raw bytes of an MPEG-1 or MPEG-2 program stream:
// packet lengths, the start-code search, the 33-bit clock fields (SCR of a
// pack header, PTS and DTS of a PES header) and the picture size of an MPEG
// video sequence header.
//
// Clock values are unsigned 64-bit integers whose low 33 bits are the 90 kHz
// base; an SCR extension is the 27 MHz remainder (0-299) in the low 9 bits.
#pragma once

#include <cstddef>
#include <cstdint>

// Sizes of the clock fields.
constexpr int kTimeStampSize = 5;  // PES PTS/DTS and the MPEG-1 pack SCR
constexpr int kScrSize = 6;        // MPEG-2 pack SCR with extension
// Prefix nibbles that the caller ORs into byte 0 of a five-byte time stamp.
constexpr uint8_t kPtsOnlyPrefix = 0x20;
constexpr uint8_t kPtsWithDtsPrefix = 0x30;
constexpr uint8_t kDtsPrefix = 0x10;

// The whole length of a packet that begins with its 4-byte start code (PES,
// padding, private stream or system header): the 16-bit length of bytes 4-5
// plus 6. Reads only bytes 4 and 5; the caller has checked that they exist.
uint32_t PesPacketLength(const uint8_t* packet);
// Bounded form: 0 when fewer than 6 bytes lie between packet and end (or
// either is null), otherwise the same value. The packet may still reach
// beyond end; callers that step through a buffer compare it themselves.
uint32_t PesPacketLength(const uint8_t* packet, const uint8_t* end);

// The first p in [begin, end) with p[0..2] = 00 00 01 and p + 3 inside the
// range, so that the whole 4-byte start code can be read; null when none.
const uint8_t* FindStartCode(const uint8_t* begin, const uint8_t* end);
uint8_t* FindStartCode(uint8_t* begin, uint8_t* end);

// Writes the five-byte time stamp of value's low 33 bits with the three
// marker bits set and the prefix nibble 0; answers 5.
int WriteTimeStamp(uint8_t* out, uint64_t value);
// Reads the 33-bit value of a five-byte time stamp; prefix and markers are
// ignored; nothing happens when value is null.
void ReadTimeStamp(const uint8_t* p, uint64_t* value);
// Second entry point of ReadTimeStamp.
void ReadPesTimeStamp(const uint8_t* p, uint64_t* value);

// Reads the 6 SCR bytes of an MPEG-2 pack header (pack offset 4): the 33-bit
// base and the 9-bit extension; each null pointer is skipped.
void DecodeScr(const uint8_t* p, uint64_t* base, uint64_t* extension);
// Second name of DecodeScr.
void ReadPackScr(const uint8_t* p, uint64_t* base, uint64_t* extension);
// The SCR in 27 MHz ticks: base x 300 + extension.
int64_t ReadScrTicks(const uint8_t* p);
// Writes the 6-byte MPEG-2 SCR field with its '01' prefix and markers; answers 6.
int WriteScr(uint8_t* out, uint64_t base, uint64_t extension);
// WriteScr with the base taken modulo 2^32 (bit 32 always 0): the form used
// to re-stamp existing packs; answers 6.
int WritePackScr(uint8_t* out, uint64_t base, uint64_t extension);
// The MPEG-1 pack SCR: a five-byte time stamp with prefix '0010'; answers 5.
int WriteMpeg1Scr(uint8_t* out, uint64_t scr);
// Second entry point of WriteMpeg1Scr.
int WriteMpeg1PackScr(uint8_t* out, uint64_t scr);

// Searches [begin, end) for a sequence header (00 00 01 B3) and stores its
// horizontal and vertical size (each pointer may be null); answers 1 when
// found, 0 otherwise. Any other start code is skipped as a whole (4 bytes). A
// sequence header whose three size bytes do not all lie before end counts as
// not found.
int FindSequenceHeaderSize(const uint8_t* begin, const uint8_t* end, int* width, int* height);
