/*
 * Turns a page bitmap into an MPEG-2 still through swscale and libavcodec, and goes the other way
 * from program-stream bytes to a bitmap. Encoding converts the frame once to YUV 4:2:0 and sends
 * that same picture kStillPictures times, while DrainPackets gathers the packets. Decoding first
 * reduces the data to bare video with VideoPayload, then splits it with the libavcodec parser and
 * feeds the decoder until ReceiveIntraPicture reports a picture. The deleters below release the
 * libav objects on early returns too.
 */
#include "components/MenuRendererVideo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cstring>

#include "mpeg/PsPrimitives.h"

namespace {

struct CodecContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ParserFree {
  void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
};
struct SwsFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;

// DVD video limits: 9.8 Mbit/s at most, a 224 KiB video buffer.
constexpr int64_t kDvdMaxVideoRate = 9800000;
// libavcodec counts rc_buffer_size in bits, hence the factor 8: 1835008 bits.
constexpr int kDvdVideoBuffer = 224 * 1024 * 8;

// True means either that the encoder wants more input or that it is fully drained, so the same
// call serves after a frame and after the closing null frame. The offset is noted before the
// append, so it points at the packet's first byte.
bool DrainPackets(AVCodecContext* c, AVPacket* packet, MenuRendererVideo::Encoded* out) {
  for (;;) {
    const int r = avcodec_receive_packet(c, packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return false;
    out->pictureStarts.push_back(out->stream.size());
    out->stream.insert(out->stream.end(), packet->data, packet->data + packet->size);
    av_packet_unref(packet);
  }
}

// Predicted pictures that come before the first intra picture are dropped, since their reference
// pictures may be absent. False means that none is ready yet, and the caller may send more data
// and ask again.
bool ReceiveIntraPicture(AVCodecContext* c, AVFrame* decoded) {
  while (avcodec_receive_frame(c, decoded) == 0) {
    if (decoded->pict_type == AV_PICTURE_TYPE_I || decoded->key_frame) return true;
    av_frame_unref(decoded);
  }
  return false;
}

}  // namespace

bool MenuRendererVideo::EncodeStill(MemoryImage* frame, bool pal, int q, Encoded* out) {
  if (!frame || frame->bitsPerPixel != 24) return false;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
  if (!codec) return false;
  CodecContext c(avcodec_alloc_context3(codec));
  if (!c) return false;
  c->width = frame->width;
  c->height = frame->height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = pal ? AVRational{1, 25} : AVRational{1001, 30000};
  c->framerate = pal ? AVRational{25, 1} : AVRational{30000, 1001};
  // 4:3 pictures of 720 pixels a line.
  c->sample_aspect_ratio = pal ? AVRational{16, 15} : AVRational{8, 9};
  c->gop_size = kStillPictures;
  // Without B pictures the packets come out in display order, so pictureStarts follows the order
  // of the frames sent.
  c->max_b_frames = 0;
  c->flags |= AV_CODEC_FLAG_QSCALE;
  // Constant quality is given in lambda units, FF_QP2LAMBDA (118) for each quantiser step: q = 4
  // gives 472.
  c->global_quality = FF_QP2LAMBDA * q;
  c->rc_max_rate = kDvdMaxVideoRate;
  c->rc_buffer_size = kDvdVideoBuffer;
  c->thread_count = 1;
  if (avcodec_open2(c.get(), codec, nullptr) < 0) return false;

  Frame yuv(av_frame_alloc());
  Packet packet(av_packet_alloc());
  if (!yuv || !packet) return false;
  yuv->format = AV_PIX_FMT_YUV420P;
  yuv->width = c->width;
  yuv->height = c->height;
  if (av_frame_get_buffer(yuv.get(), 0) < 0) return false;
  std::unique_ptr<SwsContext, SwsFree> sws(sws_getContext(frame->width, frame->height, AV_PIX_FMT_BGR24, c->width,
                                                          c->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
                                                          nullptr, nullptr));
  uint8_t* rgb = nullptr;
  if (!sws || FAILED(frame->Lock(&rgb)) || !rgb) return false;
  const uint8_t* srcPlanes[1] = {rgb};
  const int srcStride[1] = {int(frame->pitch)};
  sws_scale(sws.get(), srcPlanes, srcStride, 0, frame->height, yuv->data, yuv->linesize);
  frame->Unlock();

  *out = Encoded();
  for (int i = 0; i < kStillPictures; ++i) {
    // One tick of time_base is one picture, so the index itself is the timestamp.
    yuv->pts = i;
    if (avcodec_send_frame(c.get(), yuv.get()) < 0 || !DrainPackets(c.get(), packet.get(), out)) return false;
  }
  // A null frame puts the encoder into draining, and it then gives up the packets it still holds.
  if (avcodec_send_frame(c.get(), nullptr) < 0 || !DrainPackets(c.get(), packet.get(), out)) return false;
  // The offsets are only meaningful with one packet for each picture, so any other count fails. On
  // this and the failures just above, *out may already hold part of a stream.
  if (out->pictureStarts.size() != size_t(kStillPictures)) return false;
  const uint8_t sequenceEnd[4] = {0x00, 0x00, 0x01, 0xB7};
  out->stream.insert(out->stream.end(), sequenceEnd, sequenceEnd + 4);
  return true;
}

std::vector<uint8_t> MenuRendererVideo::VideoPayload(const uint8_t* data, size_t size) {
  std::vector<uint8_t> es;
  if (!data) return es;
  const uint8_t* end = data + size;
  size_t pos = 0;
  while (pos + 4 <= size) {
    const uint8_t* p = FindStartCode(data + pos, end);
    if (!p) break;
    pos = size_t(p - data);
    const uint8_t id = p[3];
    if (id == 0xBA) {
      // MPEG-2 pack header: 14 bytes and its stuffing; MPEG-1: 12.
      if (size - pos < 14) break;
      // The top bits 01 of byte 4 mark MPEG-2, where the low three bits of byte 13 count the
      // stuffing: 0xFB there means 3 more bytes, 17 in all.
      pos += (p[4] & 0xC0) == 0x40 ? 14 + (p[13] & 7) : 12;
      continue;
    }
    // Other codes below 0xBB carry no packet length, so only the start code is stepped over and
    // the search goes on behind it.
    if (id < 0xBB) {
      pos += 4;
      continue;
    }
    const uint32_t length = PesPacketLength(p, end);
    // A zero length would leave pos where it is and loop for ever. A packet cut off by the end of
    // the data ends the walk and adds nothing.
    if (length == 0 || length > size - pos) break;
    // The top bits 10 of byte 6 mark an MPEG-2 packet header, and byte 8 counts the header bytes
    // after the first nine: a value of 5 puts the payload at offset 14.
    if (id == 0xE0 && length >= 9 && (p[6] & 0xC0) == 0x80) {
      const size_t header = 9 + size_t(p[8]);
      if (header <= length) es.insert(es.end(), p + header, p + length);
    }
    pos += length;
  }
  return es;
}

std::unique_ptr<MemoryImage> MenuRendererVideo::DecodeFirstPicture(const uint8_t* data, size_t size) {
  std::vector<uint8_t> es = VideoPayload(data, size);
  if (es.empty()) return nullptr;
  // libavcodec may read a little past the end of its input, so zeroed padding must follow the
  // data; esSize keeps it out of what is parsed.
  es.resize(es.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  const size_t esSize = es.size() - AV_INPUT_BUFFER_PADDING_SIZE;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
  if (!codec) return nullptr;
  CodecContext c(avcodec_alloc_context3(codec));
  std::unique_ptr<AVCodecParserContext, ParserFree> parser(av_parser_init(AV_CODEC_ID_MPEG2VIDEO));
  Frame decoded(av_frame_alloc());
  Packet packet(av_packet_alloc());
  if (!c || !parser || !decoded || !packet) return nullptr;
  c->thread_count = 1;
  if (avcodec_open2(c.get(), codec, nullptr) < 0) return nullptr;

  bool have = false;
  size_t offset = 0;
  bool flushed = false;
  while (!have && !flushed) {
    uint8_t* out = nullptr;
    int outSize = 0;
    const int left = int(esSize - offset);
    const int used = av_parser_parse2(parser.get(), c.get(), &out, &outSize, es.data() + offset, left, AV_NOPTS_VALUE,
                                      AV_NOPTS_VALUE, 0);
    if (used < 0) return nullptr;
    offset += size_t(used);
    // The call with no input left makes the parser release the last picture it was holding back,
    // so the loop must run once more after the data is used up.
    if (left == 0) flushed = true;
    if (outSize > 0) {
      // The packet only borrows this memory and has no reference-counted buffer, so
      // avcodec_send_packet makes its own copy where it needs one.
      packet->data = out;
      packet->size = outSize;
      if (avcodec_send_packet(c.get(), packet.get()) < 0) continue;
    } else {
      continue;
    }
    have = ReceiveIntraPicture(c.get(), decoded.get());
  }
  // A title that holds only its first picture: the decoder gives it up at the end.
  if (!have && avcodec_send_packet(c.get(), nullptr) >= 0) have = ReceiveIntraPicture(c.get(), decoded.get());
  if (!have || decoded->width < 1 || decoded->height < 1) return nullptr;
  auto image = std::make_unique<MemoryImage>(decoded->width, decoded->height, 24, 1);
  uint8_t* rgb = nullptr;
  if (FAILED(image->Lock(&rgb)) || !rgb) return nullptr;
  std::unique_ptr<SwsContext, SwsFree> sws(sws_getContext(decoded->width, decoded->height,
                                                          AVPixelFormat(decoded->format), decoded->width,
                                                          decoded->height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr,
                                                          nullptr, nullptr));
  if (!sws) return nullptr;
  uint8_t* dstPlanes[1] = {rgb};
  const int dstStride[1] = {int(image->pitch)};
  sws_scale(sws.get(), decoded->data, decoded->linesize, 0, decoded->height, dstPlanes, dstStride);
  image->Unlock();
  return image;
}
