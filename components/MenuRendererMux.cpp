/*
 * Turns an encoded still into a DVD program stream of 2,048-byte packs. The video is first divided
 * into a plan of packs, because the navigation pack at the front must state times and addresses
 * that depend on where each picture ends. Multiplex then writes the navigation pack from that plan
 * and fills one pack per plan entry. The header sizes assumed in planning must equal those written
 * later, or the payload would not end at the pack boundary.
 */
#include "components/MenuRendererMux.h"

#include <cstring>

#include "mpeg/MuxParameters.h"
#include "mpeg/NavPackBuilder.h"
#include "mpeg/PackBuilder.h"
#include "mpeg/PesBuilder.h"
#include "mpeg/PsPrimitives.h"

namespace {

constexpr size_t kPackSize = 2048;
constexpr size_t kPciPacketOffset = 38;
constexpr size_t kDsiPacketOffset = 1024;
constexpr uint8_t kVideoStream = 0xE0;
constexpr int kFlagsPts = 2;
// A gap up to this size is filled inside the PES header; a larger one has room for a padding
// packet with its own 6-byte header.
constexpr int kMaxPesStuffing = 7;
// Time the decoder is given after the first picture has arrived.
constexpr uint64_t kStartupDelay = 9009;

// Where one video pack's payload comes from.
struct VideoPackPlan {
  size_t offset = 0;
  size_t length = 0;
  int picture = -1;  // the picture whose PTS the packet carries
  bool bufferField = false;
  int stuffing = 0;
  size_t padding = 0;  // a padding packet of this whole length ends the pack
};

// Fixed PES header, plus 5 bytes for a PTS and 3 for the buffer field. After the 14-byte pack
// header, that leaves 2017 payload bytes with both, 2020 with a PTS and 2025 with neither.
int HeaderLength(bool pts, bool bufferField) { return 9 + (pts ? 5 : 0) + (bufferField ? 3 : 0); }

std::vector<VideoPackPlan> PlanPacks(const MenuRendererVideo::Encoded& video) {
  std::vector<VideoPackPlan> plan;
  size_t pos = 0;
  size_t nextPicture = 0;
  const size_t room = kPackSize - 14;
  while (pos < video.stream.size()) {
    VideoPackPlan p;
    p.offset = pos;
    p.bufferField = plan.empty();
    // Tested with the smaller capacity, since the PTS itself takes 5 bytes; a picture given a PTS
    // is thus sure to start inside that packet. If several start there, the first one supplies it.
    const size_t capWithPts = room - size_t(HeaderLength(true, p.bufferField));
    while (nextPicture < video.pictureStarts.size() && video.pictureStarts[nextPicture] < pos) ++nextPicture;
    const bool pts = nextPicture < video.pictureStarts.size() && video.pictureStarts[nextPicture] < pos + capWithPts;
    if (pts) p.picture = int(nextPicture);
    const size_t cap = room - size_t(HeaderLength(pts, p.bufferField));
    p.length = std::min(cap, video.stream.size() - pos);
    // Only the last pack can have a gap. With room for 2025 bytes, 2020 left over give 5 stuffing
    // bytes, and 100 give a padding packet of 1925.
    const size_t gap = cap - p.length;
    if (gap > 0 && gap <= size_t(kMaxPesStuffing)) p.stuffing = int(gap);
    else p.padding = gap;
    plan.push_back(p);
    pos += p.length;
  }
  return plan;
}

// The length field leaves out the first 6 bytes, so whole must be at least 6; PlanPacks asks for 8
// or more. A whole of 1925 stores 1919, bytes 0x07 and 0x7F.
void WritePadding(uint8_t* p, size_t whole) {
  p[0] = 0;
  p[1] = 0;
  p[2] = 1;
  p[3] = 0xBE;
  p[4] = uint8_t((whole - 6) >> 8);
  p[5] = uint8_t(whole - 6);
  memset(p + 6, 0xFF, whole - 6);
}

// The pack (counted from the navigation pack) that holds the byte.
uint32_t PackOfByte(const std::vector<VideoPackPlan>& plan, size_t byte) {
  for (size_t i = 0; i < plan.size(); ++i)
    if (byte < plan[i].offset + plan[i].length) return uint32_t(i + 1);
  // A byte past the end counts as lying in the last pack.
  return uint32_t(plan.size());
}

}  // namespace

// Needs a stream that is not empty. The returned count includes the navigation pack, as the
// caller's budget expects.
uint32_t MenuRendererMux::Multiplex(const MenuRendererVideo::Encoded& video, bool pal, std::vector<uint8_t>* out) {
  const std::vector<VideoPackPlan> plan = PlanPacks(video);
  const uint32_t packs = uint32_t(plan.size() + 1);
  // One frame in 90 kHz ticks: 25 or 29.97 frames per second.
  const uint64_t frame = pal ? 3600 : 3003;
  const size_t pictures = video.pictureStarts.size();
  auto lastByteOf = [&](size_t picture) {
    return picture + 1 < pictures ? video.pictureStarts[picture + 1] - 1 : video.stream.size() - 1;
  };
  // The first picture is shown once it has wholly arrived, on a frame boundary.
  const uint64_t arrival = (uint64_t(PackOfByte(plan, lastByteOf(0))) + 1) * kPackTicks + kStartupDelay;
  // Rounds up to a whole frame. If the first picture ends in pack 30, arrival is 31 * 147 + 9009 =
  // 13566, which gives 15015 for NTSC and 14400 for PAL.
  const uint64_t firstPts = (arrival + frame - 1) / frame * frame;

  // Clears the whole buffer, so nothing of an earlier, larger attempt remains when the caller
  // reuses the vector.
  out->assign(size_t(packs) * kPackSize, 0);
  uint8_t* nav = out->data();
  PsStreamInfo streams[1];
  BuildDvdPackHeader(nav, 1, streams, 0, kDvdMuxRate);
  WriteScr(nav + 4, 0, 0);
  uint8_t* pci = nav + kPciPacketOffset;
  uint8_t* dsi = nav + kDsiPacketOffset;
  // The PCI packet runs up to the DSI packet, and that one to the pack's end. The returned header
  // lengths tell where the navigation data starts in each.
  const int pciHeader = BuildDvdPesHeader(pci, dsi, 0xBF, 0, 0, 0, kNavPciSubStream, 0, 0, nullptr, nullptr, nullptr, 0);
  const int dsiHeader = BuildDvdPesHeader(dsi, nav + kPackSize, 0xBF, 0, 0, 0, kNavDsiSubStream, 0, 0, nullptr, nullptr,
                                          nullptr, 0);
  uint32_t search[kVobuSearchEntryCount];
  // The page is a single VOBU, so there are no neighbours to search to.
  for (uint32_t& s : search) s = kVobuSearchNone;
  NavPackInfo info;
  info.vobuStartTime = firstPts;
  info.vobuEndTime = firstPts + frame * pictures;
  info.sequenceEndTime = info.vobuEndTime;
  info.frameRateCode = pal ? kNavFrameRate25 : kNavFrameRate30;
  info.vobVideoStartTime = info.vobuStartTime;
  info.vobVideoEndTime = info.vobuEndTime;
  info.vobNumber = 1;
  info.cellNumber = 1;
  // Relative to the navigation pack, so the last pack of 41 has address 40.
  info.vobuEndAddress = packs - 1;
  // Up to three pictures are listed, and with fewer only that many end addresses are filled in.
  info.referenceCount = uint32_t(std::min<size_t>(3, pictures));
  for (uint32_t r = 0; r < info.referenceCount; ++r) info.referenceEndAddress[r] = PackOfByte(plan, lastByteOf(r));
  info.vobuSearch = search;
  info.vobuSearchCount = kVobuSearchEntryCount;
  BuildNavPci(pci + pciHeader, &info);
  BuildNavDsi(dsi + dsiHeader, &info);

  const PsStreamInfo videoBuffer{kVideoStream, 0, 1, 232};
  for (size_t i = 0; i < plan.size(); ++i) {
    const VideoPackPlan& p = plan[i];
    uint8_t* pack = out->data() + (i + 1) * kPackSize;
    int n = BuildDvdPackHeader(pack, 0, nullptr, 0, kDvdMuxRate);
    // A pack takes about 146.3 ticks at the mux rate; steps of 147 keep the clock from running
    // ahead of delivery.
    WriteScr(pack + 4, (i + 1) * kPackTicks, 0);
    // Pictures are timed in stream order, one frame apart.
    const uint64_t pts = p.picture >= 0 ? firstPts + frame * uint64_t(p.picture) : 0;
    uint8_t* pes = pack + n;
    // The video packet stops where the padding packet begins; headers, payload and padding add up
    // to 2,048 bytes.
    uint8_t* pesEnd = pack + kPackSize - p.padding;
    n += BuildDvdPesHeader(pes, pesEnd, kVideoStream, p.picture >= 0 ? kFlagsPts : 0, pts, 0, 0, p.stuffing,
                           p.bufferField ? 1 : 0, &videoBuffer, nullptr, nullptr, 0);
    memcpy(pack + n, video.stream.data() + p.offset, p.length);
    if (p.padding) WritePadding(pack + kPackSize - p.padding, p.padding);
  }
  return packs;
}
