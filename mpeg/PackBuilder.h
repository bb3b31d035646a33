// Pack headers and system headers of the five multiplex kinds. Each builder
// writes into the caller's buffer and answers the bytes written, 0 when an
// argument is missing. The SCR bytes of a pack header are left to the
// caller (WriteScr / WriteMpeg1Scr), except for the Video CD form.
#pragma once

#include <cstdint>

#include "mpeg/MuxParameters.h"

constexpr uint8_t kPackStartCode = 0xBA;
constexpr uint8_t kSystemHeaderStartCode = 0xBB;

// MPEG-2 pack header: 00 00 01 BA, SCR (bytes 4-9, not written), the mux
// rate in units of 50 bytes/s (6972 for Super Video CD, 25200 for DVD, else
// muxRate), then `stuffing` (0-7) 0xFF bytes. With count > 0 a system
// header of the streams follows the stuffing. Answers 14 + stuffing + the
// system header.
int BuildPackHeader(uint8_t* out, int count, const PsStreamInfo* streams, int muxKind, int stuffing, uint32_t muxRate);
// BuildPackHeader of a DVD pack.
int BuildDvdPackHeader(uint8_t* out, int count, const PsStreamInfo* streams, int stuffing, uint32_t muxRate);
// MPEG-1 pack header: 00 00 01 BA, SCR (bytes 4-8, not written), mux rate;
// with count > 0 an MPEG-1 system header at byte 12. Answers 12 + it.
int BuildMpeg1PackHeader(uint8_t* out, int count, const PsStreamInfo* streams, uint32_t muxRate);
// Video CD pack header with its SCR (five 0xFF bytes for a negative SCR)
// and mux rate 3528; the third argument is not used. Answers 12.
int BuildVcdPackHeader(uint8_t* out, int64_t scr, int unused = 0);
// System header: rate bound of the kind, audio and video bound 1, one
// 3-byte entry per stream (DVD: the fixed DVD list). Answers its length.
int BuildSystemHeader(uint8_t* out, int restrictionFlag, int count, const PsStreamInfo* streams, int muxKind);
// The one-stream system header that Video CD packs carry, for the stream of
// streams[index]. Answers 15.
int BuildVcdSystemHeader(uint8_t* out, int index, const PsStreamInfo* streams);
