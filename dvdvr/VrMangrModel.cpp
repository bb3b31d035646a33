/*
 * Turns the bytes of a VR_MANGR.IFO into separately owned tables and back. Parse finds most tables
 * through the addresses in the 512-byte block. On the way out, ComputeAddresses must run after the
 * last change of content and before Serialize, because Serialize writes the stored addresses as
 * they are and lays the tables end to end in the same order. The finished bytes stay in image_ for
 * GetImage.
 */
#include "dvdvr/VrMangrModel.h"

#include "dvdvr/RecordingUpdate.h"

namespace {

template <typename T>
std::unique_ptr<T> Clone(const std::unique_ptr<T>& p) {
  // Copies the table, not the pointer, so each model owns its own; an absent table stays absent.
  return p ? std::make_unique<T>(*p) : nullptr;
}

// A reader over the file from a table's start address, which must lie
// behind the 512-byte block and inside the file.
bool TableReader(const uint8_t* data, size_t size, uint32_t address, bytes::Reader* out) {
  if (address < VmgiPart::kSize || address >= size) return false;
  *out = bytes::Reader(data + address, size - address);
  return true;
}

template <typename T, typename... Args>
bool ReadTable(const uint8_t* data, size_t size, uint32_t address, std::unique_ptr<T>* out, Args... args) {
  bytes::Reader r(nullptr, 0);
  if (!TableReader(data, size, address, &r)) return false;
  // The table is read into a temporary, so a failed read leaves *out as it was.
  auto table = std::make_unique<T>();
  if (!table->Read(r, args...)) return false;
  *out = std::move(table);
  return true;
}

}  // namespace

void VrMangrModel::Reset() {
  vmgi.reset();
  movie.reset();
  still.reset();
  recordings.reset();
  userChains.reset();
  textData.reset();
  makers.reset();
  image_.clear();
}

bool VrMangrModel::Parse(const uint8_t* data, size_t size) {
  Reset();
  charSet_ = VmgiPart::kNewCharSet;
  if (!data || size < VmgiPart::kSize) return false;
  vmgi = std::make_unique<VmgiPart>();
  std::copy(data, data + VmgiPart::kSize, vmgi->block.begin());
  // A foreign file leaves here with charSet_ still at kNewCharSet, as its own code is read only
  // after this check.
  if (!VmgiPart::HasIdentifier(data, size)) return false;
  charSet_ = vmgi->CharSet();
  if (!ParseTables(data, size)) {
    Reset();
    return false;
  }
  return true;
}

bool VrMangrModel::ParseTables(const uint8_t* data, size_t size) {
  // The play lists have no address of their own: they follow the block directly, at byte 512.
  bytes::Reader playLists(data + VmgiPart::kSize, size - VmgiPart::kSize);
  if (!vmgi->playLists.Read(playLists)) return false;
  const VmgiPart& v = *vmgi;
  if (!ReadTable(data, size, v.Get32(VmgiPart::kMovieTableOffset), &movie)) return false;
  if (!ReadTable(data, size, v.Get32(VmgiPart::kStillTableOffset), &still)) return false;
  if (!ReadTable(data, size, v.Get32(VmgiPart::kRecordingsOffset), &recordings)) return false;
  // Without play lists the address of the user chains is not looked at, so whatever it holds
  // cannot fail the parse.
  size_t chains = v.playLists.Count();
  if (chains > 0 && !ReadTable(data, size, v.Get32(VmgiPart::kUserChainsOffset), &userChains, chains)) {
    return false;
  }
  // Address 0 means that the text or maker table is absent. The movie, still and recordings tables
  // have no such case: 0 lies inside the block, so TableReader refuses it.
  uint32_t text = v.Get32(VmgiPart::kTextDataOffset);
  if (text != 0 && !ReadTable(data, size, text, &textData)) return false;
  uint32_t makerTable = v.Get32(VmgiPart::kMakersOffset);
  if (makerTable != 0 && !ReadTable(data, size, makerTable, &makers)) return false;
  return true;
}

void VrMangrModel::CopyFrom(const VrMangrModel& other) {
  // Reset would destroy the source of a self-copy.
  if (&other == this) return;
  Reset();
  vmgi = Clone(other.vmgi);
  movie = Clone(other.movie);
  still = Clone(other.still);
  recordings = Clone(other.recordings);
  userChains = Clone(other.userChains);
  textData = Clone(other.textData);
  makers = Clone(other.makers);
  // The image is not copied, so GetImage answers null until the copy is serialised.
  charSet_ = vmgi ? vmgi->CharSet() : other.charSet_;
}

uint32_t VrMangrModel::ComputeSize() const {
  if (!vmgi) return 0;
  size_t size = VmgiPart::kSize + vmgi->playLists.Size();
  if (movie) size += movie->Size();
  if (still) size += still->Size();
  if (recordings) size += recordings->Size();
  if (userChains) size += userChains->Size();
  if (textData) size += textData->Size();
  if (makers) size += makers->Size();
  return uint32_t(size);
}

void VrMangrModel::ComputeAddresses() {
  if (!vmgi) return;
  VmgiPart& v = *vmgi;
  v.playLists.ComputeAddresses();
  if (movie) movie->ComputeAddresses();
  if (still) still->ComputeAddresses();
  if (recordings) recordings->ComputeAddresses();
  if (userChains) userChains->ComputeAddresses();
  // If the maker table does not fit, the text table is not placed at all; its old addresses are
  // never written, since Serialize refuses when this flag is false.
  addressesFit_ = (!makers || makers->ComputeAddresses()) && (!textData || textData->ComputeAddresses());
  uint32_t at = uint32_t(VmgiPart::kSize + v.playLists.Size());
  // End addresses name the last byte, not the one after it: with 100 bytes of play lists, at is
  // 612 and the end is 611.
  v.Set32(VmgiPart::kVmgiEndOffset, at - 1);
  v.Set32(VmgiPart::kMovieTableOffset, at);
  at += movie ? uint32_t(movie->Size()) : 0;
  v.Set32(VmgiPart::kStillTableOffset, at);
  at += still ? uint32_t(still->Size()) : 0;
  v.Set32(VmgiPart::kRecordingsOffset, at);
  at += recordings ? uint32_t(recordings->Size()) : 0;
  // From here on an absent table gets address 0, whereas the three before it get the running
  // position even when they are absent.
  v.Set32(VmgiPart::kUserChainsOffset, userChains ? at : 0);
  at += userChains ? uint32_t(userChains->Size()) : 0;
  v.Set32(VmgiPart::kTextDataOffset, textData ? at : 0);
  at += textData ? uint32_t(textData->Size()) : 0;
  v.Set32(VmgiPart::kMakersOffset, makers ? at : 0);
  at += makers ? uint32_t(makers->Size()) : 0;
  v.Set32(VmgiPart::kFileEndOffset, at - 1);
}

bool VrMangrModel::Serialize() {
  image_.clear();
  uint32_t size = ComputeSize();
  if (size == 0) return true;
  if (!addressesFit_) return false;
  // Rounds up without adding a block to an exact fit: 2048 stays 2048, and 2049 becomes 4096. A
  // size of 0 would wrap in the subtraction, but it has returned above. The zero fill is the
  // padding.
  image_.assign((size_t(size) - 1) / kPadding * kPadding + kPadding, 0);
  bytes::Writer w(image_.data(), image_.size());
  bool text = TextDataFlag();
  w.Bytes(vmgi->block.data(), vmgi->block.size());
  vmgi->playLists.Write(w, charSet_, text);
  if (movie) movie->Write(w);
  if (still) still->Write(w);
  if (recordings) recordings->Write(w, charSet_, text);
  if (userChains) userChains->Write(w, charSet_, text);
  if (textData) textData->Write(w);
  if (makers) makers->Write(w);
  // The addresses were derived from the Size methods, so a different end position means that some
  // table wrote more or fewer bytes than it announced, and the tables after it are not where the
  // block says.
  if (!w.ok() || w.Pos() != size) {
    image_.clear();
    return false;
  }
  return true;
}

const uint8_t* VrMangrModel::GetImage(uint32_t* size) const {
  if (size) *size = uint32_t(image_.size());
  return image_.empty() ? nullptr : image_.data();
}

uint8_t VrMangrModel::GetTvSystem() const {
  auto decide = [](const auto& stis, auto bits) -> uint8_t {
    // Reads the first record unconditionally, so the list must not be empty; both calls below
    // check that.
    unsigned first = bits(stis[0]);
    for (const auto& sti : stis) {
      if (bits(sti) != first) return kTvSystemMixed;
    }
    return first == 0 ? 0 : 1;
  };
  // Movie records decide alone when there are any; the still records count only without them.
  if (movie && !movie->stis.empty()) return decide(movie->stis, MovieFileTable::TvSystemBits);
  if (still && !still->stis.empty()) return decide(still->stis, StillFileTable::TvSystemBits);
  return kTvSystemMixed;
}

bool VrMangrModel::Update(const VrMangrModel* old, const std::vector<VobInfoBuilder>& builders, int mode) {
  RecordingUpdate update(*this);
  return update.Run(old, builders, mode);
}
