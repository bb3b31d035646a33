/*
 * Lays out and encodes the descriptors, entries and folder data of a UDF volume for a given tree;
 * file contents are not copied, only pointed at. Builder works in three phases that must keep
 * their order: Check validates the layout and tree, Place claims sectors for every record, and
 * Encode turns the finished placement into blocks. Placement comes first because descriptors and
 * identifiers name the positions of others that are encoded later. UdfWriter::Write runs the
 * builder on a copy of the free regions and commits that copy only on success.
 */
#include "components/UdfWriter.h"

#include <cctype>
#include <cstdio>
#include <set>

#include "components/UdfCodec.h"

namespace {

constexpr uint32_t kSector = UdfCodec::kSectorSize;
// Only the first six sectors of each extent are encoded; the rest are claimed but get no block.
constexpr uint32_t kSequenceSectors = 16;  // each volume descriptor sequence extent
constexpr uint32_t kIntegritySectors = 2;  // the integrity descriptor and a terminator
constexpr uint32_t kEntryHeader = 176;     // file entry up to its extended attributes
constexpr uint32_t kFidHeader = 38;
constexpr uint8_t kFidDirectory = 0x02;
constexpr uint8_t kFidParent = 0x08;
constexpr uint8_t kFileTypeDirectory = 4;
constexpr uint8_t kFileTypeFile = 5;
constexpr uint16_t kAllocShort = 0;
constexpr uint16_t kAllocEmbedded = 3;
// Permissions are three groups of five bits, shifted by 0, 5 and 10. Read gives 0x1084, execute
// 0x0421, and write, which combines three bits of each group, 0x6B5A.
constexpr uint32_t kReadPermissions = 0x4 | 0x4 << 5 | 0x4 << 10;
constexpr uint32_t kExecutePermissions = 0x1 | 0x1 << 5 | 0x1 << 10;
constexpr uint32_t kWritePermissions = (0x2 | 0x8 | 0x10) * (1 | 1 << 5 | 1 << 10);

// A tree node with its place on the volume. Links between items are indices, because items_ grows
// while they are made. The root is item 0 and its own parent. node points into the caller's tree,
// which must not change while the builder runs.
struct Item {
  const UdfTree::Node* node = nullptr;
  size_t parent = 0;
  uint32_t entryBlock = 0;  // partition-relative
  uint64_t uniqueId = 0;
  // Computed during placement; Identifiers later allocates exactly this many bytes and fills them.
  uint32_t dirBytes = 0;
  uint32_t dirBlock = 0;  // directory data when not embedded
  bool embedded = false;
  std::vector<size_t> children;
};

// Size of a file identifier rounded up to four bytes: 40 without a name, and 44 for a 6-byte
// encoded name, as (38 + 6 + 3) / 4 * 4 = 44.
uint32_t FidSize(size_t nameBytes) { return uint32_t((kFidHeader + nameBytes + 3) / 4 * 4); }

// Writes 16 bytes: the extent's length, its partition-relative block, and the low half of the
// unique id in the last four.
void PutLongAd(bytes::Writer& w, uint32_t length, uint32_t block, uint32_t uniqueId) {
  w.Le32(length);
  w.Le32(block);
  w.Le16(0);  // partition reference
  w.Le16(0);  // ADImpUse flags
  w.Le32(uniqueId);
}

// Carries the placement from Place to Encode. It keeps references to the tree, layout and regions,
// so they must outlive it, and its members are not reset, so it serves one run.
class Builder {
 public:
  Builder(const UdfTree& tree, const UdfWriter::Layout& layout, SectorRegions& space)
      : tree_(tree), layout_(layout), space_(space), label_(UdfCodec::LabelChars(tree.label)) {}

  bool Run(std::vector<UdfWriter::Block>* out, std::string* error) {
    if (!Check() || !Place() || !Encode()) {
      *error = error_;
      return false;
    }
    *out = std::move(blocks_);
    return true;
  }

 private:
  // Replaces any earlier reason, which suits a builder whose callers pass a failure straight up
  // without adding to it.
  bool Fail(const std::string& why) {
    error_ = why;
    return false;
  }

  // First sector after the partition. A partitionEnd of zero means the partition reaches the end
  // of the volume.
  uint32_t PartitionEnd() const { return layout_.partitionEnd ? layout_.partitionEnd : layout_.volumeSectors; }

  // Checks a folder's entries and everything below them before any sector is claimed, so the later
  // phases can rely on valid names and extents.
  bool CheckNode(const UdfTree::Node& n, const std::string& path) {
    // Names as they will be recorded: two that map to the same one clash.
    std::set<std::string> recorded;
    for (const UdfTree::Node& c : n.children) {
      const std::string p = path + "/" + c.name;
      const std::u16string chars = UdfCodec::LabelChars(c.name);
      if (c.name.empty() || c.name == "." || c.name == ".." || c.name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        return Fail("bad file name at " + p);
      // The identifier stores the name's length in one byte. With the compression byte counted,
      // that allows 254 characters in the 8-bit form or 127 in the 16-bit form.
      if (UdfCodec::Cs0(chars).size() > 255) return Fail("file name too long: " + p);
      // Duplicates are looked for after mapping and case folding, so a name with a control
      // character clashes with one that has '_' in its place, and "README" clashes with "readme".
      std::string folded = UdfCodec::ToUtf8(chars);
      for (char& ch : folded) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      if (!recorded.insert(folded).second) return Fail("two entries named " + p);
      if (c.directory) {
        if (!CheckNode(c, p)) return false;
        continue;
      }
      uint32_t ads = 0;
      for (size_t i = 0; i < c.extents.size(); ++i) {
        const UdfTree::Extent& e = c.extents[i];
        if (e.bytes == 0) continue;
        const uint64_t end = uint64_t(e.sector) + (e.bytes + kSector - 1) / kSector;
        // Entry subtracts partitionStart from the sector without checking, so an extent that
        // begins before the partition has to be refused here.
        if (e.sector < layout_.partitionStart || end > PartitionEnd())
          return Fail("file " + p + " lies outside the partition");
        if (i + 1 < c.extents.size() && e.bytes % kSector)
          return Fail("file " + p + ": an extent other than the last is not whole sectors");
        // An extent longer than kMaxExtentBytes takes several descriptors, so the pieces are
        // counted, rounded up.
        ads += uint32_t((e.bytes + UdfWriter::kMaxExtentBytes - 1) / UdfWriter::kMaxExtentBytes);
      }
      // The descriptors must fit the entry's own sector: (2048 - 176) / 8 = 234 at most.
      if (kEntryHeader + uint64_t(ads) * 8 > kSector) return Fail("file " + p + " has too many extents");
    }
    return true;
  }

  bool Check() {
    if (layout_.volumeSectors <= UdfWriter::kAnchorSector + 1)
      return Fail("volume too small for the anchor at sector 256");
    if (layout_.partitionEnd > layout_.volumeSectors) return Fail("partition ends past the volume");
    if (layout_.partitionStart >= PartitionEnd()) return Fail("partition starts past its end");
    return CheckNode(tree_.root, "");
  }

  // Claims sectors for a record inside the partition and returns its partition-relative block. The
  // end is checked afterwards, because the regions may reach past the partition.
  bool TakePartition(uint32_t count, uint32_t* block, const char* what) {
    uint32_t sector = 0;
    if (!space_.Take(count, 1, layout_.partitionStart, &sector) || uint64_t(sector) + count > PartitionEnd())
      return Fail(std::string("no room for the ") + what + " in the regions given");
    *block = sector - layout_.partitionStart;
    return true;
  }

  // Must add up the same sizes that Identifiers will write, so both use FidSize on the same name
  // encoding. A folder holding only "a.txt" needs 40 for the parent link and 44 for the file, 84
  // bytes.
  uint32_t DirectoryBytes(const UdfTree::Node& n) const {
    uint32_t total = FidSize(0);
    for (const UdfTree::Node& c : n.children) total += FidSize(UdfCodec::Cs0(UdfCodec::LabelChars(c.name)).size());
    return total;
  }

  bool Place() {
    // The recognition sequence and the anchor have fixed sectors, so they are claimed before the
    // sequences below can be put there.
    if (!space_.TakeAt(layout_.recognitionSector, 3))
      return Fail("the recognition sequence's sectors are not free");
    if (!space_.TakeAt(UdfWriter::kAnchorSector, 1)) return Fail("sector 256 is not free for the anchor");
    if (!space_.Take(kSequenceSectors, 16, 0, &mainVds_) || !space_.Take(kSequenceSectors, 16, 0, &reserveVds_))
      return Fail("no room for the volume descriptor sequences in the regions given");
    if (!space_.Take(kIntegritySectors, 1, 0, &integrity_))
      return Fail("no room for the integrity descriptor in the regions given");
    if (layout_.fileSetSector) {
      if (layout_.fileSetSector < layout_.partitionStart || !space_.TakeAt(layout_.fileSetSector, 2))
        return Fail("the file set descriptor's sectors are not free");
      fsdBlock_ = layout_.fileSetSector - layout_.partitionStart;
    } else if (!TakePartition(2, &fsdBlock_, "file set descriptor")) {
      return false;
    }
    // Folders breadth first: a folder's entries are numbered before theirs.
    Item root;
    root.node = &tree_.root;
    items_.push_back(root);
    // Walks by index because push_back may reallocate items_, which would break a reference or
    // iterator into it. The inner loop runs over the tree's own vector, which does not change.
    for (size_t i = 0; i < items_.size(); ++i) {
      for (const UdfTree::Node& c : items_[i].node->children) {
        Item child;
        child.node = &c;
        child.parent = i;
        // Ids start at 16 and follow the breadth-first order; the root keeps 0.
        child.uniqueId = nextUniqueId_++;
        items_[i].children.push_back(items_.size());
        items_.push_back(child);
      }
    }
    // A second pass, once the list is complete. Every entry block has to be known before encoding,
    // as a folder's identifiers name the entries of its parent and children.
    for (Item& it : items_) {
      if (!TakePartition(1, &it.entryBlock, "file entries")) return false;
      if (!it.node->directory) continue;
      it.dirBytes = DirectoryBytes(*it.node);
      // Identifiers are embedded when they fit the 1872 bytes after the entry's header. With
      // 6-byte encoded names, 41 files take 40 + 41 * 44 = 1844 bytes and fit; 42 take 1888 and
      // get sectors of their own.
      it.embedded = layout_.embedDirectories && kEntryHeader + it.dirBytes <= kSector;
      if (!it.embedded && !TakePartition((it.dirBytes + kSector - 1) / kSector, &it.dirBlock, "folder data"))
        return false;
    }
    return true;
  }

  // Appends a zero-filled block, so skipped fields stay zero. The returned reference is valid only
  // until the next call, which may move blocks_; callers finish one block before starting another.
  std::vector<uint8_t>& NewBlock(uint32_t sector, uint32_t sectors = 1) {
    blocks_.push_back(UdfWriter::Block{sector, std::vector<uint8_t>(size_t(sectors) * kSector, 0)});
    return blocks_.back().data;
  }

  void RecognitionSequence() {
    const char* ids[] = {"BEA01", "NSR02", "TEA01"};
    for (uint32_t i = 0; i < 3; ++i) {
      auto& d = NewBlock(layout_.recognitionSector + i);
      bytes::Writer w(d.data(), d.size());
      w.U8(0);
      w.Bytes(ids[i], 5);
      w.U8(1);
    }
  }

  // Built from the recording time, a CRC of the label and the item count, 8 + 4 + 4 digits. It
  // depends on nothing else, so the main and reserve sequences get the same id.
  std::string VolumeSetId() const {
    // Sixteen hex digits that make the set unique, then the label.
    const SYSTEMTIME& t = tree_.time;
    // The fields are XORed because the seconds, at bits 26 to 31, overlap the upper bits of the
    // year.
    const uint32_t stamp = uint32_t(t.wYear) << 20 ^ uint32_t(t.wMonth) << 16 ^ uint32_t(t.wDay) << 11 ^
                           uint32_t(t.wHour) << 6 ^ t.wMinute ^ uint32_t(t.wSecond) << 26;
    const std::string cs0 = UdfCodec::Cs0(label_);
    const uint16_t crc = UdfCodec::Crc(reinterpret_cast<const uint8_t*>(cs0.data()), cs0.size());
    char hex[17];
    std::snprintf(hex, sizeof hex, "%08X%04X%04X", stamp, crc, unsigned(items_.size() & 0xFFFF));
    return hex;
  }

  // Encodes one volume descriptor sequence at start. It is called for the main and the reserve
  // copy, which differ only in the locations in their tags and in what follows from those.
  void Sequence(uint32_t start) {
    uint32_t number = 0;
    {  // primary volume descriptor
      auto& d = NewBlock(start);
      bytes::Writer w(d.data(), d.size());
      w.Seek(16);
      w.Le32(number++);
      w.Le32(0);
      UdfCodec::PutDString(w, 32, label_);
      w.Le16(1);
      w.Le16(1);
      w.Le16(2);
      w.Le16(3);
      w.Le32(1);
      w.Le32(1);
      std::u16string set;
      // The unique digits go before the label, so a label too long for the field loses its own end
      // and not the digits.
      for (char c : VolumeSetId()) set += char16_t(c);
      set += label_;
      UdfCodec::PutDString(w, 128, set);
      UdfCodec::PutCharspec(w);
      UdfCodec::PutCharspec(w);
      w.Skip(16);  // abstract, copyright
      UdfCodec::PutImplementation(w);  // application
      UdfCodec::PutTimestamp(w, tree_.time);
      UdfCodec::PutImplementation(w);
      UdfCodec::FinishTag(d.data(), 512, UdfCodec::kPrimaryVolume, start);
    }
    {  // implementation use volume descriptor
      auto& d = NewBlock(start + 1);
      bytes::Writer w(d.data(), d.size());
      w.Seek(16);
      w.Le32(number++);
      UdfCodec::PutUdfRegid(w, "*UDF LV Info");
      UdfCodec::PutCharspec(w);
      UdfCodec::PutDString(w, 128, label_);
      w.Skip(3 * 36);
      UdfCodec::PutImplementation(w);
      UdfCodec::FinishTag(d.data(), 512, UdfCodec::kImplementationUse, start + 1);
    }
    {  // partition descriptor
      auto& d = NewBlock(start + 2);
      bytes::Writer w(d.data(), d.size());
      w.Seek(16);
      w.Le32(number++);
      w.Le16(1);  // allocated
      w.Le16(0);  // partition number
      const uint8_t none[1] = {0};
      UdfCodec::PutRegid(w, "+NSR02", none, 0);
      w.Skip(128);  // no space sets: the volume is written whole
      w.Le32(layout_.accessType);
      w.Le32(layout_.partitionStart);
      w.Le32(PartitionEnd() - layout_.partitionStart);
      UdfCodec::PutImplementation(w);
      UdfCodec::FinishTag(d.data(), 512, UdfCodec::kPartition, start + 2);
    }
    {  // logical volume descriptor
      auto& d = NewBlock(start + 3);
      bytes::Writer w(d.data(), d.size());
      w.Seek(16);
      w.Le32(number++);
      UdfCodec::PutCharspec(w);
      UdfCodec::PutDString(w, 128, label_);
      w.Le32(kSector);
      UdfCodec::PutDomain(w);
      // Two sectors: the file set descriptor and the terminator after it.
      PutLongAd(w, 2 * kSector, fsdBlock_, 0);
      w.Le32(6);  // map table length
      w.Le32(1);  // one partition map
      UdfCodec::PutImplementation(w);
      w.Skip(128);
      w.Le32(kIntegritySectors * kSector);
      w.Le32(integrity_);
      w.U8(1);  // type 1 map
      w.U8(6);
      w.Le16(1);  // volume sequence number
      w.Le16(0);  // partition number
      // The tag goes on last because its CRC covers the body. 446 bytes are the 440-byte fixed
      // part and the single 6-byte partition map.
      UdfCodec::FinishTag(d.data(), 446, UdfCodec::kLogicalVolume, start + 3);
    }
    {  // unallocated space descriptor: none
      auto& d = NewBlock(start + 4);
      bytes::Writer w(d.data(), d.size());
      w.Seek(16);
      w.Le32(number++);
      w.Le32(0);
      UdfCodec::FinishTag(d.data(), 24, UdfCodec::kUnallocatedSpace, start + 4);
    }
    auto& t = NewBlock(start + 5);
    UdfCodec::FinishTag(t.data(), 512, UdfCodec::kTerminating, start + 5);
  }

  // Writes the closed integrity descriptor and its terminator. Place must have run, since the next
  // unique id is what its numbering left: three entries below the root use 16 to 18, and 19 is
  // recorded.
  void Integrity() {
    uint32_t files = 0, dirs = 0;
    tree_.Count(&files, &dirs);
    auto& d = NewBlock(integrity_);
    bytes::Writer w(d.data(), d.size());
    w.Seek(16);
    UdfCodec::PutTimestamp(w, tree_.time);
    w.Le32(1);  // closed
    w.Skip(8);
    w.Le32(uint32_t(nextUniqueId_));  // logical volume header: next unique id
    w.Le32(uint32_t(nextUniqueId_ >> 32));
    w.Skip(24);
    w.Le32(1);
    // Length of the implementation use that ends the descriptor: a 32-byte identifier, two 4-byte
    // counts and three 2-byte revisions make 46.
    w.Le32(46);
    w.Le32(layout_.freeSectors);
    w.Le32(PartitionEnd() - layout_.partitionStart);
    UdfCodec::PutImplementation(w);
    w.Le32(files);
    w.Le32(dirs + 1);  // with the root
    w.Le16(UdfCodec::kUdfRevision);
    w.Le16(UdfCodec::kUdfRevision);
    w.Le16(UdfCodec::kUdfRevision);
    UdfCodec::FinishTag(d.data(), 134, UdfCodec::kIntegrity, integrity_);
    auto& t = NewBlock(integrity_ + 1);
    UdfCodec::FinishTag(t.data(), 512, UdfCodec::kTerminating, integrity_ + 1);
  }

  // Points to both sequences by length and absolute sector, so a reader can fall back to the
  // reserve.
  void Anchor() {
    auto& d = NewBlock(UdfWriter::kAnchorSector);
    bytes::Writer w(d.data(), d.size());
    w.Seek(16);
    w.Le32(kSequenceSectors * kSector);
    w.Le32(mainVds_);
    w.Le32(kSequenceSectors * kSector);
    w.Le32(reserveVds_);
    UdfCodec::FinishTag(d.data(), 512, UdfCodec::kAnchor, UdfWriter::kAnchorSector);
  }

  void FileSet() {
    auto& d = NewBlock(layout_.partitionStart + fsdBlock_);
    bytes::Writer w(d.data(), d.size());
    w.Seek(16);
    UdfCodec::PutTimestamp(w, tree_.time);
    w.Le16(3);
    w.Le16(3);
    w.Le32(1);
    w.Le32(1);
    w.Le32(0);
    w.Le32(0);
    UdfCodec::PutCharspec(w);
    UdfCodec::PutDString(w, 128, label_);
    UdfCodec::PutCharspec(w);
    UdfCodec::PutDString(w, 32, label_);
    w.Skip(64);  // copyright and abstract files: none
    PutLongAd(w, kSector, items_[0].entryBlock, 0);
    UdfCodec::PutDomain(w);
    // Blocks are addressed by absolute sector, but a tag within the partition names the
    // partition-relative block.
    UdfCodec::FinishTag(d.data(), 512, UdfCodec::kFileSet, fsdBlock_);
    auto& t = NewBlock(layout_.partitionStart + fsdBlock_ + 1);
    UdfCodec::FinishTag(t.data(), 512, UdfCodec::kTerminating, fsdBlock_ + 1);
  }

  // The identifiers of folder `it`; blockOf(offset) gives the block a byte
  // of the data lies in (their tags name it).
  std::vector<uint8_t> Identifiers(const Item& it, uint32_t firstBlock, bool embedded) {
    std::vector<uint8_t> data(it.dirBytes, 0);
    size_t pos = 0;
    auto put = [&](uint8_t flags, const std::string& name, const Item& target) {
      const size_t size = FidSize(name.size());
      bytes::Writer w(data.data() + pos, size);
      w.Seek(16);
      w.Le16(1);
      w.U8(flags);
      w.U8(uint8_t(name.size()));
      PutLongAd(w, kSector, target.entryBlock, uint32_t(target.uniqueId));
      w.Le16(0);
      w.Bytes(name.data(), name.size());
      // The tag carries the block in which the identifier starts: at pos 2068 in separate folder
      // data that is firstBlock + 1. Embedded identifiers all name the entry's block.
      const uint32_t block = embedded ? firstBlock : firstBlock + uint32_t(pos / kSector);
      UdfCodec::FinishTag(data.data() + pos, size, UdfCodec::kFileIdentifier, block);
      pos += size;
    };
    // The parent link comes first and has no name. For the root, parent is 0, so it points to
    // itself.
    put(kFidDirectory | kFidParent, std::string(), items_[it.parent]);
    for (size_t c : it.children) {
      const Item& child = items_[c];
      put(child.node->directory ? kFidDirectory : 0, UdfCodec::Cs0(UdfCodec::LabelChars(child.node->name)), child);
    }
    return data;
  }

  // Encodes one file entry, preceded by the folder's data block when that is not embedded. The
  // allocation area is gathered first, because the length and block count stand before it in the
  // entry.
  void Entry(const Item& it) {
    const UdfTree::Node& n = *it.node;
    std::vector<uint8_t> ads;
    uint64_t length = 0, blocks = 0;
    uint16_t alloc = kAllocShort;
    uint16_t links = 1;
    if (n.directory) {
      // Each subfolder's parent identifier is another link to this folder, so a folder with three
      // subfolders has a count of 4.
      for (size_t c : it.children) links = uint16_t(links + (items_[c].node->directory ? 1 : 0));
      std::vector<uint8_t> ids = Identifiers(it, it.embedded ? it.entryBlock : it.dirBlock, it.embedded);
      length = ids.size();
      if (it.embedded) {
        alloc = kAllocEmbedded;
        ads = std::move(ids);
      } else {
        auto& d = NewBlock(layout_.partitionStart + it.dirBlock, uint32_t((ids.size() + kSector - 1) / kSector));
        bytes::Writer(d.data(), d.size()).Bytes(ids.data(), ids.size());
        // Embedded identifiers take no blocks of their own, so the recorded count stays 0 for
        // them.
        blocks = (ids.size() + kSector - 1) / kSector;
        ads.resize(8);
        bytes::Writer w(ads.data(), ads.size());
        w.Le32(uint32_t(ids.size()));
        w.Le32(it.dirBlock);
      }
    } else {
      for (const UdfTree::Extent& e : n.extents) {
        uint64_t left = e.bytes;
        uint32_t sector = e.sector;
        // Splits an extent into descriptors of at most kMaxExtentBytes. Advancing by part /
        // kSector is right only while that limit is whole sectors. An empty extent writes no
        // descriptor, so an empty file has an empty allocation area.
        while (left) {
          const uint64_t part = std::min(left, UdfWriter::kMaxExtentBytes);
          const size_t at = ads.size();
          ads.resize(at + 8);
          bytes::Writer w(ads.data() + at, 8);
          w.Le32(uint32_t(part));
          w.Le32(sector - layout_.partitionStart);
          left -= part;
          sector += uint32_t(part / kSector);
          length += part;
          blocks += (part + kSector - 1) / kSector;
        }
      }
    }
    uint32_t permissions = kReadPermissions;
    if (n.directory) permissions |= kExecutePermissions;
    // Access type 1 is read-only, so write permissions are given for the other types only.
    if (layout_.accessType != 1) permissions |= kWritePermissions;

    auto& d = NewBlock(layout_.partitionStart + it.entryBlock);
    bytes::Writer w(d.data(), d.size());
    w.Seek(16);
    w.Le32(0);  // ICB tag: prior entries
    w.Le16(4);  // strategy 4
    w.Le16(0);
    w.Le16(1);  // one entry
    w.U8(0);
    w.U8(n.directory ? kFileTypeDirectory : kFileTypeFile);
    w.Skip(6);  // parent ICB
    w.Le16(alloc);
    w.Le32(0xFFFFFFFFu);  // owner and group not given
    w.Le32(0xFFFFFFFFu);
    w.Le32(permissions);
    w.Le16(links);
    w.U8(0);
    w.U8(0);
    w.Le32(0);
    w.Le32(uint32_t(length));
    w.Le32(uint32_t(length >> 32));
    w.Le32(uint32_t(blocks));
    w.Le32(uint32_t(blocks >> 32));
    UdfCodec::PutTimestamp(w, tree_.time);
    UdfCodec::PutTimestamp(w, tree_.time);
    UdfCodec::PutTimestamp(w, tree_.time);
    w.Le32(1);  // checkpoint
    w.Skip(16);  // no extended attribute ICB
    UdfCodec::PutImplementation(w);
    w.Le32(uint32_t(it.uniqueId));
    w.Le32(uint32_t(it.uniqueId >> 32));
    w.Le32(0);  // no extended attributes
    w.Le32(uint32_t(ads.size()));
    if (!ads.empty()) w.Bytes(ads.data(), ads.size());
    // The covered length includes the allocation area; the reader insists on exactly 176 plus that
    // area's size.
    UdfCodec::FinishTag(d.data(), kEntryHeader + ads.size(), UdfCodec::kFileEntry, it.entryBlock);
  }

  // Has no failure path of its own, because Check and Place have already settled sizes and
  // positions. The true lets Run chain it with them.
  bool Encode() {
    RecognitionSequence();
    Sequence(mainVds_);
    Sequence(reserveVds_);
    Integrity();
    Anchor();
    FileSet();
    for (const Item& it : items_) Entry(it);
    return true;
  }

  const UdfTree& tree_;
  const UdfWriter::Layout& layout_;
  SectorRegions& space_;
  std::u16string label_;
  std::string error_;
  uint32_t mainVds_ = 0, reserveVds_ = 0, integrity_ = 0, fsdBlock_ = 0;
  uint64_t nextUniqueId_ = 16;  // 0 is the root's; 1-15 are kept free
  // In breadth-first order with the root first; Item::parent and Item::children index into it.
  std::vector<Item> items_;
  std::vector<UdfWriter::Block> blocks_;
};

}  // namespace

// out must not be null, while error may be. On failure out is left empty and space as it was
// given.
bool UdfWriter::Write(const UdfTree& tree, const Layout& layout, SectorRegions& space,
                      std::vector<Block>* out, std::string* error) {
  out->clear();
  std::string why;
  // The grants are used only when the whole volume fits.
  SectorRegions trial = space;
  Builder b(tree, layout, trial);
  if (!b.Run(out, &why)) {
    if (error) *error = why;
    out->clear();
    return false;
  }
  space = trial;
  return true;
}
