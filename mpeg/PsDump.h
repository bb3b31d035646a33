// Text dumps of program-stream units, printed through a PsDumpSink without
// keeping the parsed objects, and the names of streams.
#pragma once

#include <cstddef>
#include <cstdint>

class PsDumpSink;

// Parses the pack at bytes and prints it; answers the parse result, or -1
// after printing "pack[%d]: invalid" ("pack: invalid" for a negative index).
// A pack that end cuts inside a packet prints its whole packets and then the
// cut one, marked "cut after %d bytes"; the answer then reaches end.
int DumpPack(const uint8_t* bytes, const uint8_t* end, PsDumpSink& sink, int index);
// Prints the first unit (pack header, system header or PES packet) found
// from bytes on, after an "invalid size" line for bytes skipped before it;
// answers the bytes skipped plus the unit's length (just the bytes skipped
// when no unit follows; 0 for fewer than 6 bytes).
int DumpPackUnit(const uint8_t* bytes, const uint8_t* end, PsDumpSink& sink, int index);
// The name of the packet's stream ("video<0>", "ac3<1>", "dvd_pci", ...)
// into text (size bytes with its terminator); answers the text length, 0
// for a packet too short to name.
int GetStreamName(const uint8_t* packet, const uint8_t* end, char* text, size_t size);
// The same name from a stream id and, for private streams, a sub-stream id.
int FormatStreamName(uint8_t streamId, uint8_t subStreamId, char* text, size_t size);
