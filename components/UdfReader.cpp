/*
 * Parses a UDF image strictly, from the recognition sequence down to the last file entry, and
 * builds a UdfTree from it. Parser::Run drives the work: Recognition finds the volume,
 * AnchorAndSequences learns where the partition, file set and integrity descriptor lie, and
 * FileSet starts the recursion in which Node reads an entry and Identifiers calls Node for what a
 * folder names. The steps must run in that order, because the later ones use extents that the
 * earlier ones stored. A failure unwinds the whole parse, and results reach the caller only after
 * a complete one.
 */
#include "components/UdfReader.h"

#include <cstring>
#include <map>
#include <set>

#include "components/UdfCodec.h"
#include "platform/ByteOrder.h"

namespace {

constexpr uint32_t kSector = UdfCodec::kSectorSize;
constexpr uint32_t kAnchorSector = 256;
// Size of a file entry's fixed part. The allocation area follows it directly, since extended
// attributes are refused, and can hold at most 2048 - 176 = 1872 bytes.
constexpr uint32_t kEntryHeader = 176;
constexpr uint32_t kFidHeader = 38;
// Bounds the recursion through Node and Identifiers. The root has depth 0, so an entry 64 levels
// below it is the deepest one accepted.
constexpr uint32_t kMaxDepth = 64;
constexpr uint8_t kFidDirectory = 0x02;
constexpr uint8_t kFidParent = 0x08;

// What Node needs from a file entry. adArea holds either short descriptors (alloc 0) or a folder's
// identifiers themselves (alloc 3); ReadEntry refuses other forms.
struct Entry {
  bool directory = false;
  uint16_t alloc = 0;
  uint64_t length = 0;
  std::vector<uint8_t> adArea;
};

// State of a single parse. visited_ and records_ are not reset, so UdfReader::Read makes a new
// Parser for each call. The read function is held by reference and must outlive the parser.
class Parser {
 public:
  Parser(const UdfReader::ReadSectors& read, uint32_t imageSectors) : read_(read), imageSectors_(imageSectors) {}

  // Fills local copies and moves them out at the end, so a failure leaves both outputs as they
  // were. All three pointers must be non-null.
  bool Run(UdfTree* tree, UdfReader::Volume* volume, std::string* error) {
    UdfTree t;
    UdfReader::Volume v;
    const bool ok = Recognition(&v) && AnchorAndSequences(&t, &v) && FileSet(&t, &v);
    // A damaged recognition sequence before an intact anchor is a damaged
    // volume, not the absence of one.
    if (!ok && noVolume_ && AnchorIntact()) noVolume_ = false;
    if (!ok) {
      *error = error_;
      return false;
    }
    // The map yields runs by ascending first sector, and a run that touches or overlaps the
    // previous one is merged into it. For example, sector 256 with count 1 and sector 257 with
    // count 16 give 256 + 1 >= 257, an end of 273 and one run of 17. The 64-bit sums cannot wrap.
    for (const auto& r : records_) {
      if (!v.records.empty() && uint64_t(v.records.back().first) + v.records.back().second >= r.first) {
        const uint64_t end = std::max<uint64_t>(uint64_t(v.records.back().first) + v.records.back().second,
                                                uint64_t(r.first) + r.second);
        v.records.back().second = uint32_t(end - v.records.back().first);
      } else {
        v.records.push_back(r);
      }
    }
    *tree = std::move(t);
    *volume = std::move(v);
    return true;
  }

  // The last Run failed before any recognition sequence was found.
  bool NoVolume() const { return noVolume_; }

 private:
  // Keeps the first reason, so the innermost failure survives when callers add a more general one
  // on the way out. Code that goes on after a failure must clear error_ first, or later reasons
  // are lost.
  bool Fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
  }

  // Bounds-checks the range before calling read_, which the callback in ReadBuffer depends on. The
  // sum is 64-bit, so a huge sector number cannot wrap back into the image; a count of zero is
  // refused too.
  bool Read(uint32_t sector, uint32_t count, std::vector<uint8_t>* out) {
    if (count == 0 || uint64_t(sector) + count > imageSectors_)
      return Fail("sector " + std::to_string(sector) + " lies past the end of the image");
    out->assign(size_t(count) * kSector, 0);
    if (!read_(sector, count, out->data())) return Fail("sector " + std::to_string(sector) + " cannot be read");
    return true;
  }

  // Records sectors as belonging to the file system. If a start sector is noted twice, the longer
  // count wins.
  void Note(uint32_t sector, uint32_t count) { records_[sector] = std::max(records_[sector], count); }

  // Calls read_ directly and keeps its reason local, because it runs after a failure and must not
  // disturb error_. It therefore needs its own bounds check.
  bool AnchorIntact() {
    if (kAnchorSector >= imageSectors_) return false;
    std::vector<uint8_t> a(kSector, 0);
    size_t len = 0;
    std::string why;
    return read_(kAnchorSector, 1, a.data()) &&
           UdfCodec::CheckTag(a.data(), a.size(), UdfCodec::kAnchor, kAnchorSector, &len, &why);
  }

  bool Recognition(UdfReader::Volume* v) {
    std::vector<uint8_t> s;
    // Until a BEA01 is found, any failure means there is no UDF volume here.
    noVolume_ = true;
    // Stops at sector 253, so that the two descriptors after BEA01 still end at 255, just before
    // the anchor.
    for (uint32_t sector = 16; sector < kAnchorSector - 2; ++sector) {
      if (!Read(sector, 1, &s)) return false;
      if (s[0] == 0 && std::memcmp(s.data() + 1, "BEA01", 5) == 0 && s[6] == 1) {
        // From here on a failure means a damaged volume rather than none.
        noVolume_ = false;
        const char* next[] = {"NSR02", "TEA01"};
        for (uint32_t i = 0; i < 2; ++i) {
          if (!Read(sector + 1 + i, 1, &s)) return false;
          if (s[0] != 0 || std::memcmp(s.data() + 1, next[i], 5) != 0 || s[6] != 1)
            return Fail(std::string("recognition sequence: no ") + next[i] + " after BEA01");
        }
        v->recognitionSector = sector;
        Note(sector, 3);
        return true;
      }
      // Only ISO 9660 volume descriptors may come before it.
      if (std::memcmp(s.data() + 1, "CD001", 5) != 0) break;
    }
    return Fail("no UDF volume recognition sequence");
  }

  // Tries the main sequence, then the reserve. If both fail, the two reasons are combined into one
  // message.
  bool AnchorAndSequences(UdfTree* t, UdfReader::Volume* v) {
    std::vector<uint8_t> a;
    if (!Read(kAnchorSector, 1, &a)) return false;
    size_t len = 0;
    std::string why;
    if (!UdfCodec::CheckTag(a.data(), a.size(), UdfCodec::kAnchor, kAnchorSector, &len, &why))
      return Fail("anchor: " + why);
    Note(kAnchorSector, 1);
    bytes::Reader r(a.data(), a.size());
    r.Seek(16);
    const uint32_t mainLength = r.Le32(), mainStart = r.Le32();
    const uint32_t reserveLength = r.Le32(), reserveStart = r.Le32();
    // Both sequences' extents belong to the file system, whichever is read.
    if (mainLength >= kSector && uint64_t(mainStart) + mainLength / kSector <= imageSectors_) Note(mainStart, mainLength / kSector);
    if (reserveLength >= kSector && uint64_t(reserveStart) + reserveLength / kSector <= imageSectors_)
      Note(reserveStart, reserveLength / kSector);
    std::string mainError;
    if (Sequence(mainStart, mainLength, t, v)) return true;
    mainError = error_;
    // Fail would otherwise keep the main sequence's reason and drop the reserve's.
    error_.clear();
    if (Sequence(reserveStart, reserveLength, t, v)) return true;
    error_ = "main descriptor sequence: " + mainError + "; reserve: " + error_;
    return false;
  }

  // Reads descriptors until the terminating one and stores what FileSet needs. Values left by a
  // failed main sequence do no harm: the reserve must supply its own partition and logical volume
  // descriptors before it can succeed, and those overwrite every stored value.
  bool Sequence(uint32_t start, uint32_t length, UdfTree* t, UdfReader::Volume* v) {
    // Six sectors is the least that holds the descriptors the writer emits: five volume
    // descriptors and the terminator, 6 * 2048 = 12288 bytes.
    if (length < 6 * kSector || length % kSector) return Fail("bad sequence extent length");
    const uint32_t sectors = length / kSector;
    if (uint64_t(start) + sectors > imageSectors_) return Fail("sequence extent past the end of the image");
    bool primary = false, partition = false, logical = false;
    std::vector<uint8_t> s;
    for (uint32_t i = 0; i < sectors; ++i) {
      if (!Read(start + i, 1, &s)) return false;
      const uint16_t id = bytes::GetLe16(s.data());
      size_t len = 0;
      std::string why;
      // The identifier passed in comes from the sector itself, so this call tests the rest of the
      // tag, and the switch below decides whether the kind is allowed.
      if (!UdfCodec::CheckTag(s.data(), s.size(), id, start + i, &len, &why)) return Fail(why);
      bytes::Reader r(s.data(), s.size());
      switch (id) {
        case UdfCodec::kPrimaryVolume:
        case UdfCodec::kImplementationUse:
        case UdfCodec::kUnallocatedSpace:
          primary = primary || id == UdfCodec::kPrimaryVolume;
          break;
        case UdfCodec::kPartition: {
          r.Seek(22);
          const uint16_t number = r.Le16();
          if (number != 0 || !UdfCodec::RegidIs(s.data() + 24, "+NSR02")) return Fail("partition: not an NSR02 partition 0");
          r.Seek(184);
          v->accessType = r.Le32();
          v->partitionStart = r.Le32();
          v->partitionSectors = r.Le32();
          // Keeping the partition's end within 32 bits lets later code add partitionStart_ to any
          // block below partitionSectors_ without wrapping.
          if (uint64_t(v->partitionStart) + v->partitionSectors > 0xFFFFFFFFull || v->partitionSectors == 0)
            return Fail("partition: bad extent");
          partition = true;
          break;
        }
        case UdfCodec::kLogicalVolume: {
          if (!UdfCodec::GetDString(s.data() + 84, 128, &t->label)) return Fail("logical volume: bad identifier");
          r.Seek(212);
          if (r.Le32() != kSector) return Fail("logical volume: block size is not 2048");
          if (!UdfCodec::RegidIs(s.data() + 216, "*OSTA UDF Compliant")) return Fail("logical volume: not an OSTA UDF domain");
          r.Seek(248);
          // File set and integrity positions are only stored here; they are used in FileSet, once
          // the whole sequence has been accepted. The file set's block is relative to the
          // partition, the integrity extent's start is an absolute sector.
          fsdLength_ = r.Le32();
          fsdBlock_ = r.Le32();
          const uint16_t fsdPartition = r.Le16();
          r.Seek(264);
          const uint32_t mapLength = r.Le32(), maps = r.Le32();
          r.Seek(432);
          integrityLength_ = r.Le32();
          integrityStart_ = r.Le32();
          const uint8_t mapType = r.U8(), mapSize = r.U8();
          r.Skip(2);
          const uint16_t mapPartition = r.Le16();
          if (mapLength != 6 || maps != 1 || mapType != 1 || mapSize != 6 || mapPartition != 0 || fsdPartition != 0)
            return Fail("logical volume: not a single type 1 partition map");
          logical = true;
          break;
        }
        case UdfCodec::kTerminating:
          // The order of the descriptors is free, but all three must have been seen before the
          // terminator.
          if (!primary || !partition || !logical) return Fail("sequence ends before its descriptors");
          return true;
        default:
          return Fail("unexpected descriptor " + std::to_string(id) + " in the sequence");
      }
    }
    return Fail("sequence without a terminating descriptor");
  }

  bool FileSet(UdfTree* t, UdfReader::Volume* v) {
    partitionStart_ = v->partitionStart;
    partitionSectors_ = v->partitionSectors;
    // The integrity descriptor: closed.
    std::vector<uint8_t> s;
    // The extent must have room for the descriptor and its terminator. When Read fails, its more
    // exact reason is the one kept.
    if (integrityLength_ < 2 * kSector || !Read(integrityStart_, 1, &s)) return Fail("integrity descriptor missing");
    size_t len = 0;
    std::string why;
    if (!UdfCodec::CheckTag(s.data(), s.size(), UdfCodec::kIntegrity, integrityStart_, &len, &why))
      return Fail("integrity: " + why);
    if (bytes::GetLe32(s.data() + 28) != 1) return Fail("integrity: the volume was left open");
    // Outside the partition a tag names its absolute sector, so both arguments are the same here.
    // For the file set below they differ: the sector is absolute and the location is the block
    // within the partition.
    if (!Terminator(integrityStart_ + 1, integrityStart_ + 1, "integrity sequence")) return false;
    Note(integrityStart_, integrityLength_ / kSector);
    t->time = UdfCodec::GetTimestamp(s.data() + 16);

    if (fsdLength_ < kSector || !Block(fsdBlock_, &s)) return Fail("file set descriptor missing");
    if (!UdfCodec::CheckTag(s.data(), s.size(), UdfCodec::kFileSet, fsdBlock_, &len, &why)) return Fail("file set: " + why);
    if (!UdfCodec::RegidIs(s.data() + 416, "*OSTA UDF Compliant")) return Fail("file set: not an OSTA UDF domain");
    if (fsdBlock_ + 1 >= partitionSectors_ || !Terminator(partitionStart_ + fsdBlock_ + 1, fsdBlock_ + 1, "file set"))
      return false;
    Note(partitionStart_ + fsdBlock_, 2);
    bytes::Reader r(s.data(), s.size());
    r.Seek(400);
    // Skips the length in the root's long descriptor; only its block and partition are used.
    r.Le32();
    const uint32_t rootBlock = r.Le32();
    if (r.Le16() != 0) return Fail("file set: root in another partition");
    t->root = UdfTree::Node();
    // Node compares this flag with the entry it reads, so a root entry that is a plain file is
    // refused.
    t->root.directory = true;
    return Node(rootBlock, &t->root, 0, true);
  }

  // The terminating descriptor that ends a sequence of one descriptor.
  bool Terminator(uint32_t sector, uint32_t location, const char* what) {
    std::vector<uint8_t> s;
    if (!Read(sector, 1, &s)) return false;
    size_t len = 0;
    std::string why;
    if (!UdfCodec::CheckTag(s.data(), s.size(), UdfCodec::kTerminating, location, &len, &why))
      return Fail(std::string(what) + " not terminated: " + why);
    return true;
  }

  // Reads one partition-relative block. Tags inside the partition carry this relative number, not
  // the absolute sector.
  bool Block(uint32_t block, std::vector<uint8_t>* out) {
    if (block >= partitionSectors_) return Fail("block " + std::to_string(block) + " lies outside the partition");
    return Read(partitionStart_ + block, 1, out);
  }

  // Reads the fields at their fixed offsets first and judges them afterwards. The entry's sector
  // is noted only once it has been accepted.
  bool ReadEntry(uint32_t block, Entry* e) {
    std::vector<uint8_t> s;
    if (!Block(block, &s)) return false;
    size_t len = 0;
    std::string why;
    if (!UdfCodec::CheckTag(s.data(), s.size(), UdfCodec::kFileEntry, block, &len, &why)) return Fail("file entry: " + why);
    bytes::Reader r(s.data(), s.size());
    r.Seek(20);
    const uint16_t strategy = r.Le16();
    r.Seek(27);
    const uint8_t type = r.U8();
    r.Seek(34);
    // The low three bits select the allocation form: 0 for short descriptors, 3 for data embedded
    // in the entry.
    e->alloc = r.Le16() & 7;
    r.Seek(56);
    e->length = r.Le32();
    e->length |= uint64_t(r.Le32()) << 32;
    r.Seek(168);
    const uint32_t eaLength = r.Le32(), adLength = r.Le32();
    if (strategy != 4) return Fail("file entry " + std::to_string(block) + ": ICB strategy " + std::to_string(strategy));
    if (type != 4 && type != 5) return Fail("file entry " + std::to_string(block) + ": file type " + std::to_string(type));
    e->directory = type == 4;
    // The CRC-covered length must end exactly where the allocation area does. Limiting adLength
    // first keeps the sum from wrapping and the copy below inside the sector.
    if (eaLength != 0 || adLength > kSector - kEntryHeader || kEntryHeader + adLength != len)
      return Fail("file entry " + std::to_string(block) + ": bad descriptor lengths");
    // An empty file passes with no descriptors at all, since 0 % 8 is 0. Embedded data is accepted
    // for folders only, and must then match the recorded length.
    const bool shortAds = e->alloc == 0 && adLength % 8 == 0;
    const bool embedded = e->alloc == 3 && e->directory && adLength == e->length;
    if (!shortAds && !embedded) return Fail("file entry " + std::to_string(block) + ": unexpected allocation");
    e->adArea.assign(s.begin() + kEntryHeader, s.begin() + kEntryHeader + adLength);
    Note(partitionStart_ + block, 1);
    return true;
  }

  // The entry's short descriptors as absolute extents, checked against the
  // partition; consecutive ones that continue each other are joined.
  bool Extents(uint32_t block, const Entry& e, std::vector<UdfTree::Extent>* out) {
    bytes::Reader r(e.adArea.data(), e.adArea.size());
    uint64_t total = 0;
    const size_t count = e.adArea.size() / 8;
    for (size_t i = 0; i < count; ++i) {
      const uint32_t raw = r.Le32(), position = r.Le32();
      // A short descriptor keeps the extent type in its top two bits and the byte count in the
      // lower 30; type 0 means recorded and allocated.
      const uint32_t bytes = raw & 0x3FFFFFFF;
      const std::string where = "file entry " + std::to_string(block);
      if (raw >> 30) return Fail(where + ": extent not recorded");
      if (bytes == 0) return Fail(where + ": empty extent");
      if (i + 1 < count && bytes % kSector) return Fail(where + ": extent other than the last not whole sectors");
      const uint64_t sectors = (uint64_t(bytes) + kSector - 1) / kSector;
      if (uint64_t(position) + sectors > partitionSectors_) return Fail(where + ": extent outside the partition");
      const uint32_t sector = partitionStart_ + position;
      // Undoes the splitting of long extents. With a partition start of 300, 4096 bytes at
      // position 10 and 100 bytes at position 12 become sectors 310 and 312; 310 + 4096 / 2048 =
      // 312, so they join into one extent of 4196 bytes.
      if (!out->empty() && out->back().bytes % kSector == 0 &&
          uint64_t(out->back().sector) + out->back().bytes / kSector == sector)
        out->back().bytes += bytes;
      else
        out->push_back(UdfTree::Extent{sector, bytes});
      total += bytes;
    }
    if (total != e.length) return Fail("file entry " + std::to_string(block) + ": size differs from its extents");
    return true;
  }

  // Fills n from the entry at block. The caller has already set n->directory from the identifier,
  // and the entry must agree. A file ends here with its extents; a folder goes on to Identifiers,
  // which calls back for each child.
  bool Node(uint32_t block, UdfTree::Node* n, uint32_t depth, bool isRoot) {
    if (depth > kMaxDepth) return Fail("folders nested too deep");
    // An entry may be reached only once. This ends loops between folders, and it also refuses two
    // names that share one entry.
    if (!visited_.insert(block).second) return Fail("file entry " + std::to_string(block) + " is reached twice");
    Entry e;
    if (!ReadEntry(block, &e)) return false;
    if (e.directory != n->directory) return Fail("file entry " + std::to_string(block) + ": kind differs from its identifier");
    if (!n->directory) return Extents(block, e, &n->extents);

    std::vector<uint8_t> data;
    uint32_t dataBlock = block;
    const bool embedded = e.alloc == 3;
    if (embedded) {
      data = e.adArea;
    } else {
      std::vector<UdfTree::Extent> ext;
      if (!Extents(block, e, &ext)) return false;
      // Exactly one descriptor is required; two that Extents joined into a single extent are
      // refused by the area's size.
      if (ext.size() > 1 || e.adArea.size() != 8) return Fail("folder " + std::to_string(block) + ": more than one extent");
      if (!ext.empty()) {
        const uint32_t sectors = uint32_t((ext[0].bytes + kSector - 1) / kSector);
        if (!Read(ext[0].sector, sectors, &data)) return false;
        // The read covers whole sectors. Cutting the data to its recorded length keeps the padding
        // from being parsed as identifiers.
        data.resize(size_t(ext[0].bytes));
        // Identifier tags name partition-relative blocks, so the absolute sector is converted
        // back.
        dataBlock = ext[0].sector - partitionStart_;
        Note(ext[0].sector, sectors);
      }
    }
    return Identifiers(data, dataBlock, embedded, block, n, depth, isRoot);
  }

  bool Identifiers(const std::vector<uint8_t>& data, uint32_t firstBlock, bool embedded, uint32_t self,
                   UdfTree::Node* n, uint32_t depth, bool isRoot) {
    size_t pos = 0;
    bool first = true;
    const std::string where = "folder " + std::to_string(self);
    while (pos < data.size()) {
      const size_t avail = data.size() - pos;
      if (avail < kFidHeader) return Fail(where + ": identifier cut short");
      const uint8_t* f = data.data() + pos;
      // A tag names the block in which its identifier starts, even if the identifier runs into the
      // next. At pos 2068 that is firstBlock + 1; embedded identifiers all lie in the entry's own
      // block.
      const uint32_t block = embedded ? firstBlock : firstBlock + uint32_t(pos / kSector);
      size_t len = 0;
      std::string why;
      if (!UdfCodec::CheckTag(f, avail, UdfCodec::kFileIdentifier, block, &len, &why)) return Fail(where + ": " + why);
      bytes::Reader r(f, avail);
      r.Seek(18);
      const uint8_t flags = r.U8(), nameLength = r.U8();
      r.Le32();
      const uint32_t target = r.Le32();
      const uint16_t targetPartition = r.Le16();
      r.Seek(36);
      const uint16_t iuLength = r.Le16();
      // Identifiers are padded to a multiple of four. A 6-byte name gives (38 + 0 + 6 + 3) / 4 * 4
      // = 44, and an empty one gives 40. The size is never zero, so the loop always advances.
      const size_t size = (kFidHeader + iuLength + nameLength + 3) / 4 * 4;
      if (iuLength != 0 || size != len || size > avail) return Fail(where + ": bad identifier lengths");
      if (targetPartition != 0) return Fail(where + ": entry in another partition");
      if (first) {
        // The first identifier must be the nameless link to the parent. It is checked and skipped,
        // and does not become a child.
        if (flags != (kFidDirectory | kFidParent) || nameLength != 0) return Fail(where + ": no parent identifier first");
        if (isRoot && target != self) return Fail(where + ": the root's parent is not itself");
        first = false;
        pos += size;
        continue;
      }
      // Apart from the directory bit no flag is accepted, so hidden or deleted entries and a
      // second parent are refused.
      if (flags != 0 && flags != kFidDirectory) return Fail(where + ": unexpected identifier flags");
      UdfTree::Node child;
      child.directory = flags == kFidDirectory;
      // The explicit length of 3 makes the NUL part of the forbidden set. Refusing separators
      // keeps each name a single component that UdfTree::Find can match.
      if (!UdfCodec::FromCs0(f + kFidHeader, nameLength, &child.name) || child.name.empty() ||
          child.name.find_first_of(std::string("/\\\0", 3)) != std::string::npos || child.name == "." || child.name == "..")
        return Fail(where + ": bad file name");
      // Child ignores ASCII case, so "A.TXT" beside "a.txt" is a duplicate: a lookup could never
      // reach the second.
      if (n->Child(child.name)) return Fail(where + ": two entries named " + child.name);
      // The child's whole subtree is completed in a local node before it is moved into the parent,
      // so no pointer into n->children is held while that vector grows.
      if (!Node(target, &child, depth + 1, false)) return false;
      n->children.push_back(std::move(child));
      pos += size;
    }
    if (first) return Fail(where + ": no parent identifier");
    return true;
  }

  const UdfReader::ReadSectors& read_;
  uint32_t imageSectors_;
  bool noVolume_ = false;
  std::string error_;
  uint32_t fsdLength_ = 0, fsdBlock_ = 0, integrityLength_ = 0, integrityStart_ = 0;
  uint32_t partitionStart_ = 0, partitionSectors_ = 0;
  // Partition-relative blocks of the entries reached so far.
  std::set<uint32_t> visited_;
  // First sector to sector count, ordered so that Run can merge neighbours in one pass.
  std::map<uint32_t, uint32_t> records_;
};

}  // namespace

// volume and error may be null, while tree may not. The outcome is also kept in failure_ for
// LastFailure.
bool UdfReader::Read(UdfTree* tree, Volume* volume, std::string* error) {
  std::string why;
  Volume v;
  Parser p(read_, imageSectors_);
  if (!p.Run(tree, volume ? volume : &v, &why)) {
    failure_ = p.NoVolume() ? Failure::kNoVolume : Failure::kDamaged;
    if (error) *error = why;
    return false;
  }
  failure_ = Failure::kNone;
  return true;
}

bool UdfReader::ReadBuffer(const uint8_t* data, size_t size, UdfTree* tree, Volume* volume, std::string* error,
                           Failure* failure) {
  // A partial sector at the end of the buffer is not counted: 5000 bytes give 2 sectors. The cap
  // keeps the count within 32 bits.
  const uint32_t sectors = uint32_t(std::min<size_t>(size / kSector, 0xFFFFFFFFu));
  UdfReader reader(
      [data](uint32_t sector, uint32_t count, uint8_t* out) {
        // Does no bounds check of its own; the parser keeps each request below the sector count
        // passed here.
        std::memcpy(out, data + size_t(sector) * kSector, size_t(count) * kSector);
        return true;
      },
      sectors);
  const bool ok = reader.Read(tree, volume, error);
  if (failure) *failure = reader.LastFailure();
  return ok;
}
