#include "components/DiscFileSystemUdf.h"

#include <algorithm>

#include "components/SectorRegions.h"
#include "components/UdfCodec.h"
#include "components/UdfReader.h"
#include "components/UdfWriter.h"
#include "platform/Clock.h"

namespace {

constexpr uint32_t kSector = DiscFileSystemUdf::kSectorSize;
constexpr uint32_t kRecognitionSector = 16;  // BEA01, NSR02, TEA01
// Sectors 16-65 hold the recognition sequence and, as the writer takes them
// from the regions, the two descriptor sequences at 32 and 48 and the
// integrity descriptor: no file data go there.
constexpr uint32_t kFixedEnd = 66;
constexpr uint32_t kEntryHeader = 176;  // a file entry up to its descriptors
constexpr uint32_t kFidHeader = 38;

// The file set descriptor and its terminator lie just before the last
// sector, which holds a second anchor: a reader that looks for the closing
// anchor right after the last block it read (7-Zip scans 1024 sectors) then
// finds it.
constexpr uint32_t FileSetSector(uint32_t capacity) { return capacity - 3; }
// DVD players (libdvdread among them) do not follow the logical volume's
// pointer to the file set descriptor: they look for one from the
// partition's first block on and give up at the first terminating
// descriptor (the integrity sequence's or the volume sequence's). A copy of
// the descriptor and of its terminator right after the recognition
// sequence is found first.
constexpr uint32_t kFileSetCopySector = kRecognitionSector + 3;

uint64_t SectorsOf(uint64_t bytes) { return (bytes + kSector - 1) / kSector; }

// The sectors the writer may take for records: below the first data sector
// and in the tail, less every sector of a file's data.
SectorRegions RecordSpace(const DiscFileTree& tree, uint32_t capacity) {
  SectorRegions space;
  const uint32_t end = FileSetSector(capacity);
  const uint32_t head = std::min(end, DiscFileSystemUdf::kFirstDataSector);
  const uint32_t tail = end > DiscFileSystemUdf::kTailSectors + head
                            ? capacity - DiscFileSystemUdf::kTailSectors
                            : head;
  space.Add(kRecognitionSector, head - kRecognitionSector);
  if (end > tail) space.Add(tail, end - tail);
  space.Add(end, 2);  // the file set descriptor and its terminator
  space.Withdraw(kFileSetCopySector, 2);
  std::vector<const DiscFileNode*> stack{tree.root.get()};
  while (!stack.empty()) {
    const DiscFileNode* n = stack.back();
    stack.pop_back();
    for (const auto& c : n->children) stack.push_back(c.get());
    if (n->placed && n->size) space.Withdraw(uint32_t(n->location / kSector), SectorsOf(n->size));
  }
  // The recognition sequence and the first anchor stay free for the writer.
  return space;
}

void ToUdf(const DiscFileNode& from, UdfTree::Node* to) {
  to->name = from.name;
  to->directory = from.directory;
  if (!from.directory && from.placed && from.size)
    to->extents.push_back(UdfTree::Extent{uint32_t(from.location / kSector), from.size});
  for (const auto& c : from.children) {
    to->children.emplace_back();
    ToUdf(*c, &to->children.back());
  }
}

// A file's extents as one run of bytes; false when they are not one.
bool FromUdf(const UdfTree::Node& from, DiscFileNode* to, std::string* why) {
  to->name = from.name;
  to->directory = from.directory;
  uint64_t next = 0;
  for (const UdfTree::Extent& e : from.extents) {
    if (e.bytes == 0) continue;
    if (!to->placed) {
      to->placed = true;
      to->location = uint64_t(e.sector) * kSector;
    } else if (e.sector != next || to->size % kSector) {
      *why = "the data of " + from.name + " are not one run";
      return false;
    }
    to->size += e.bytes;
    next = e.sector + uint32_t(SectorsOf(e.bytes));
  }
  for (const UdfTree::Node& c : from.children) {
    auto child = std::make_shared<DiscFileNode>();
    if (!FromUdf(c, child.get(), why)) return false;
    to->children.push_back(child);
  }
  return true;
}

UdfWriter::Layout LayoutFor(uint32_t capacity) {
  UdfWriter::Layout layout;
  layout.recognitionSector = kRecognitionSector;
  layout.volumeSectors = capacity;
  layout.partitionStart = 0;  // every sector of the disc may hold a file
  layout.fileSetSector = FileSetSector(capacity);
  // DVD players read a folder's identifiers only from sectors of their own,
  // never from inside its entry.
  layout.embedDirectories = false;
  return layout;
}

uint32_t IdentifierBytes(const std::string& name) {
  const size_t n = UdfCodec::Cs0(UdfCodec::LabelChars(name)).size();
  return uint32_t((kFidHeader + n + 3) / 4 * 4);
}

// The sectors the writer takes, in its order (both sequences, the integrity
// descriptor, then breadth first an entry per node and a folder's
// identifiers), taken from a copy of the space.
bool Fits(const DiscFileTree& tree, uint32_t capacity) {
  if (capacity < DiscFileSystemUdf::kFirstDataSector) return false;
  SectorRegions space = RecordSpace(tree, capacity);
  uint32_t at = 0;
  if (!space.TakeAt(kRecognitionSector, 3) || !space.TakeAt(DiscFileSystemUdf::kAnchorSector, 1) ||
      !space.Take(16, 16, 0, &at) || !space.Take(16, 16, 0, &at) || !space.Take(2, 1, 0, &at) ||
      !space.TakeAt(FileSetSector(capacity), 2))
    return false;
  std::vector<const DiscFileNode*> queue{tree.root.get()};
  for (size_t i = 0; i < queue.size(); ++i) {
    const DiscFileNode* n = queue[i];
    if (!space.Take(1, 1, 0, &at)) return false;
    if (!n->directory) continue;
    uint32_t bytes = IdentifierBytes("");
    for (const auto& c : n->children) {
      bytes += IdentifierBytes(c->name);
      queue.push_back(c.get());
    }
    if (!space.Take(uint32_t(SectorsOf(bytes)), 1, 0, &at)) return false;
  }
  return true;
}

// A copy of the descriptors of `first` moved to `location`: each sector's
// tag names its own place (the checksum covers it, the CRC does not).
UdfWriter::Block MovedCopy(const UdfWriter::Block& first, uint32_t location) {
  UdfWriter::Block b{location, first.data};
  for (size_t at = 0; at + kSector <= b.data.size(); at += kSector)
    UdfCodec::Relocate(b.data.data() + at, location + uint32_t(at / kSector));
  return b;
}

}  // namespace

bool DiscFileSystemUdf::DataMayLieAt(uint64_t firstSector, uint64_t sectors, uint32_t capacity) {
  auto overlaps = [&](uint64_t a, uint64_t b) {
    return firstSector < b && a < firstSector + sectors;
  };
  return sectors == 0 ||
         (!overlaps(kRecognitionSector, kFixedEnd) && !overlaps(kAnchorSector, kAnchorSector + 1) &&
          !overlaps(FileSetSector(capacity), capacity));
}

bool DiscFileSystemUdf::InRecordSpace(uint64_t firstSector, uint64_t sectors, uint32_t capacity) {
  const uint64_t tail = capacity > kTailSectors ? capacity - kTailSectors : 0;
  return sectors && (firstSector < kFirstDataSector || firstSector + sectors > tail);
}

bool DiscFileSystemUdf::NameFits(const std::string& name) {
  return !name.empty() && UdfCodec::Cs0(UdfCodec::LabelChars(name)).size() <= 255;
}

bool DiscFileSystemUdf::RecordsFit(const DiscFileTree& tree, uint32_t capacity) {
  return Fits(tree, capacity);
}

HRESULT DiscFileSystemUdf::Build(const DiscFileTree& tree, uint32_t capacity,
                                 std::vector<Run>* runs) {
  runs->clear();
  if (capacity < kFirstDataSector) return E_INVALIDARG;
  UdfTree udf;
  udf.label = tree.label;
  udf.time = Clock::Instance().LocalTime();
  ToUdf(*tree.root, &udf.root);
  SectorRegions space = RecordSpace(tree, capacity);
  std::vector<UdfWriter::Block> blocks;
  std::string error;
  if (!UdfWriter::Write(udf, LayoutFor(capacity), space, &blocks, &error))
    return Fits(tree, capacity) ? E_INVALIDARG : QTX_E_NOSPACE;
  const uint32_t fileSet = FileSetSector(capacity);
  for (const auto& b : blocks) {
    if (b.sector == kAnchorSector)
      runs->push_back(Run{capacity - 1, MovedCopy(b, capacity - 1).data});
    if (b.sector >= fileSet && b.sector < fileSet + 2 && b.data.size() <= size_t(fileSet + 2 - b.sector) * kSector)
      runs->push_back(Run{kFileSetCopySector + (b.sector - fileSet),
                          MovedCopy(b, kFileSetCopySector + (b.sector - fileSet)).data});
    runs->push_back(Run{b.sector, b.data});
  }
  return S_OK;
}

HRESULT DiscFileSystemUdf::Read(const SectorReader& read, uint32_t capacity, DiscFileTree* tree,
                                std::string* why) {
  UdfReader reader(read, capacity);
  UdfTree udf;
  UdfReader::Volume volume;
  std::string error;
  if (!reader.Read(&udf, &volume, &error)) {
    if (reader.LastFailure() == UdfReader::Failure::kNoVolume) return E_UNRECOGNIZED_VOLUME;
    if (why) *why = error;
    return E_DISK_CORRUPT;
  }
  auto root = std::make_shared<DiscFileNode>();
  if (!FromUdf(udf.root, root.get(), &error)) {
    if (why) *why = error;
    return E_DISK_CORRUPT;
  }
  tree->root = root;
  tree->label = udf.label;
  return S_OK;
}
