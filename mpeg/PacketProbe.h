// Read-only probes of program-stream packets: where a pack's first packet
// starts, the time stamps of a PES header, and what kind of stream a packet
// carries. Every function takes the end of the caller's buffer and reads
// nothing at or beyond it; a short buffer answers not-found.
#pragma once

#include <cstdint>

// The first packet after the pack header and a system header; null unless
// the pack begins 00 00 01 BA, at least 4 bytes follow the pack header and a
// system header there fits the buffer.
const uint8_t* SkipPackHeaders(const uint8_t* pack, const uint8_t* end);
// The packet after this one, or null when this one does not fit the buffer.
const uint8_t* NextPacket(const uint8_t* packet, const uint8_t* end);
// The time stamps of an MPEG-2 PES header. The PTS is set to all ones first;
// flags = PTS_DTS_flags; each stamp is read when flagged and inside the
// buffer; dts may be null. Answers the payload, or null for a short buffer,
// a non-MPEG-2 header or a header that runs past end.
const uint8_t* ReadPesTimeStamps(const uint8_t* packet, const uint8_t* end, int* flags,
                                 uint64_t* pts, uint64_t* dts);
// The time stamps of an MPEG-1 PES header (stuffing, buffer field, then PTS
// or PTS and DTS). flags gets 2 or 3 as the header carries a PTS or both
// (0 otherwise), pts all ones and dts 0 unless read. Null for an MPEG-2
// header or a header that runs past end; else answers the payload.
const uint8_t* ReadMpeg1PesTimeStamps(const uint8_t* packet, const uint8_t* end, uint8_t* flags,
                                      uint64_t* pts, uint64_t* dts);
// 1 for a packet of an MPEG audio stream (0xC0-0xDF).
int IsMpegAudioPacket(const uint8_t* packet, const uint8_t* end);
// MPEG audio, or private stream 1 whose sub-stream (MPEG-2 headers only) is
// AC-3, DTS or LPCM.
bool IsAudioPacket(const uint8_t* packet, const uint8_t* end);
// 1 for a video PES header (0xE0-0xEF) whose time-stamp flags agree with the
// stamp's prefix (MPEG-2) or whose MPEG-1 header begins as one does.
int IsValidVideoPesHeader(const uint8_t* packet, const uint8_t* end);
