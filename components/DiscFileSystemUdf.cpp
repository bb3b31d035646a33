#include "components/DiscFileSystemUdf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "platform/ByteOrder.h"
#include "platform/Clock.h"

namespace {

constexpr uint32_t kSector = DiscFileSystemUdf::kSectorSize;

// Fixed places of the volume's own records.
constexpr uint32_t kVrsSector = 16;          // BEA01, NSR02, TEA01
constexpr uint32_t kMainVdsSector = 32;
constexpr uint32_t kReserveVdsSector = 48;
constexpr uint32_t kVdsSectors = 16;
constexpr uint32_t kIntegritySector = 64;   // integrity descriptor, then a terminator
constexpr uint32_t kFirstFreeSector = 66;   // file entries and folder data from here
// The file set descriptor lies in the second last sector, next to the
// second anchor: a reader that looks for the closing anchor after the last
// block it read (7-Zip scans 1024 sectors) then finds it.
constexpr uint32_t FileSetSector(uint32_t capacity) { return capacity - 2; }

// Descriptor tag identifiers.
constexpr uint16_t kTagPrimaryVolume = 1;
constexpr uint16_t kTagAnchor = 2;
constexpr uint16_t kTagImplementationUse = 4;
constexpr uint16_t kTagPartition = 5;
constexpr uint16_t kTagLogicalVolume = 6;
constexpr uint16_t kTagUnallocatedSpace = 7;
constexpr uint16_t kTagTerminating = 8;
constexpr uint16_t kTagIntegrity = 9;
constexpr uint16_t kTagFileSet = 256;
constexpr uint16_t kTagFileIdentifier = 257;
constexpr uint16_t kTagFileEntry = 261;

constexpr size_t kTagSize = 16;
constexpr size_t kFileEntryFixed = 176;     // file entry up to its extended attributes
constexpr size_t kFileIdentifierFixed = 38;
constexpr uint8_t kFileTypeDirectory = 4;
constexpr uint8_t kFileTypeFile = 5;
constexpr uint16_t kAllocShort = 0;
constexpr uint16_t kAllocEmbedded = 3;
constexpr uint8_t kCharDirectory = 0x02;
constexpr uint8_t kCharDeleted = 0x04;
constexpr uint8_t kCharParent = 0x08;
// A short allocation descriptor holds at most 2^30 - 1 bytes; every extent
// but a file's last is whole blocks.
constexpr uint64_t kMaxExtentBytes = (1u << 30) - kSector;
constexpr size_t kMaxAllocationDescriptors = (kSector - kFileEntryFixed) / 8;
constexpr uint16_t kUdfRevision = 0x0102;
constexpr uint32_t kFirstUniqueId = 16;  // 0-15 are kept for the root and the system
// Bounds of what the reader takes from a disc.
constexpr size_t kMaxDepth = 64;
constexpr size_t kMaxNodes = 1u << 20;
constexpr uint64_t kMaxDirectoryBytes = 16u << 20;

const char kOstaUnicode[] = "OSTA Compressed Unicode";
const char kDomainId[] = "*OSTA UDF Compliant";
const char kImplementationId[] = "*QTX Disc File System";
const char kLvInfoId[] = "*UDF LV Info";

uint16_t Crc16(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint16_t(p[i]) << 8;
    for (int b = 0; b < 8; ++b) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

uint8_t TagChecksum(const uint8_t* tag) {
  uint8_t sum = 0;
  for (int i = 0; i < 16; ++i)
    if (i != 4) sum = uint8_t(sum + tag[i]);
  return sum;
}

// The tag of a descriptor of `length` bytes at the start of `d`, written
// last: its CRC covers the body.
void PutTag(uint8_t* d, size_t length, uint16_t id, uint32_t location) {
  bytes::Writer w(d, kTagSize);
  w.Le16(id);
  w.Le16(2);  // descriptor version of NSR02
  w.U8(0);    // checksum, below
  w.U8(0);
  w.Le16(1);  // serial number
  w.Le16(Crc16(d + kTagSize, length - kTagSize));
  w.Le16(uint16_t(length - kTagSize));
  w.Le32(location);
  d[4] = TagChecksum(d);
}

// UTF-8 to code points; a byte that does not start a valid sequence stands
// for itself (Latin-1).
std::vector<uint32_t> CodePoints(const std::string& text) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < text.size();) {
    const uint8_t c = uint8_t(text[i]);
    const size_t n = c >= 0xC2 && c < 0xE0 ? 1 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xF0 && c < 0xF5 ? 3 : 0;
    uint32_t v = n ? c & (0x3F >> n) : c;
    bool ok = n > 0 && i + n < text.size();
    for (size_t k = 1; ok && k <= n; ++k) {
      const uint8_t cc = uint8_t(text[i + k]);
      ok = (cc & 0xC0) == 0x80;
      v = v << 6 | (cc & 0x3F);
    }
    out.push_back(ok ? v : c);
    i += ok ? n + 1 : 1;
  }
  return out;
}

void AppendUtf8(std::string* s, uint32_t v) {
  if (v < 0x80) {
    *s += char(v);
  } else if (v < 0x800) {
    *s += char(0xC0 | v >> 6);
    *s += char(0x80 | (v & 0x3F));
  } else {
    *s += char(0xE0 | v >> 12);
    *s += char(0x80 | ((v >> 6) & 0x3F));
    *s += char(0x80 | (v & 0x3F));
  }
}

// A name in OSTA compressed Unicode: 8-bit characters when every one fits,
// else 16-bit (big-endian); characters beyond 16 bits become '_'.
std::vector<uint8_t> EncodeName(const std::string& name) {
  const std::vector<uint32_t> cps = CodePoints(name);
  const bool narrow = std::all_of(cps.begin(), cps.end(), [](uint32_t v) { return v < 0x100; });
  std::vector<uint8_t> out{uint8_t(narrow ? 8 : 16)};
  for (uint32_t v : cps) {
    if (v > 0xFFFF) v = '_';
    if (!narrow) out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
  }
  return out;
}

bool DecodeName(const uint8_t* p, size_t n, std::string* name) {
  name->clear();
  if (n == 0) return false;
  if (p[0] == 8) {
    for (size_t i = 1; i < n; ++i) AppendUtf8(name, p[i]);
  } else if (p[0] == 16 && n % 2 == 1) {
    for (size_t i = 1; i < n; i += 2) AppendUtf8(name, uint32_t(p[i]) << 8 | p[i + 1]);
  } else {
    return false;
  }
  return !name->empty();
}

// A label cut to what a dstring field of `size` bytes holds, with every
// character beyond Latin-1 mapped to '_'.
void PutDString(bytes::Writer& w, const std::string& text, size_t size) {
  std::vector<uint8_t> chars;
  for (uint32_t v : CodePoints(text)) chars.push_back(v < 0x100 ? uint8_t(v) : uint8_t('_'));
  if (chars.size() > size - 2) chars.resize(size - 2);
  const size_t start = w.Pos();
  w.Fill(0, size);
  if (chars.empty()) return;
  const size_t end = w.Pos();
  w.Seek(start);
  w.U8(8);
  w.Bytes(chars.data(), chars.size());
  w.Seek(start + size - 1);
  w.U8(uint8_t(chars.size() + 1));
  w.Seek(end);
}

std::string GetDString(const uint8_t* p, size_t size) {
  const size_t used = p[size - 1];
  std::string s;
  if (used == 0 || used > size - 1 || !DecodeName(p, used, &s)) return std::string();
  return s;
}

void PutCharspec(bytes::Writer& w) {
  w.U8(0);  // CS0
  w.Bytes(kOstaUnicode, sizeof kOstaUnicode - 1);
  w.Fill(0, 63 - (sizeof kOstaUnicode - 1));
}

// An entity identifier; `udfSuffix` gives the UDF revision suffix of the
// domain and UDF identifiers, else the implementation's (no OS named).
void PutRegid(bytes::Writer& w, const char* id, bool udfSuffix) {
  const size_t n = std::strlen(id);
  w.U8(0);
  w.Bytes(id, n);
  w.Fill(0, 23 - n);
  if (udfSuffix) {
    w.Le16(kUdfRevision);
    w.Fill(0, 6);
  } else {
    w.Fill(0, 8);
  }
}

void PutTimestamp(bytes::Writer& w, const SYSTEMTIME& t) {
  w.Le16(0x1000);  // local time, offset from UTC 0 (the process clock is UTC)
  w.Le16(t.wYear);
  w.U8(uint8_t(t.wMonth));
  w.U8(uint8_t(t.wDay));
  w.U8(uint8_t(t.wHour));
  w.U8(uint8_t(t.wMinute));
  w.U8(uint8_t(t.wSecond));
  w.U8(uint8_t(t.wMilliseconds / 10));
  w.U8(uint8_t((t.wMilliseconds % 10) * 10));
  w.U8(0);
}

void PutExtent(bytes::Writer& w, uint32_t length, uint32_t location) {
  w.Le32(length);
  w.Le32(location);
}

void PutLongAd(bytes::Writer& w, uint32_t length, uint32_t block) {
  w.Le32(length);
  w.Le32(block);
  w.Le16(0);  // partition reference
  w.Fill(0, 6);
}

// ---- planning: which sector takes which record ----

// Free sectors as [start, end) intervals in the order they are used.
class SectorPool {
 public:
  SectorPool(uint32_t capacity, const std::vector<std::pair<uint64_t, uint64_t>>& taken) {
    const uint32_t head = std::min(FileSetSector(capacity), DiscFileSystemUdf::kFirstDataSector);
    const uint32_t tail =
        capacity > DiscFileSystemUdf::kTailSectors + head ? capacity - DiscFileSystemUdf::kTailSectors
                                                          : head;
    AddFree(kFirstFreeSector, std::min(head, DiscFileSystemUdf::kAnchorSector));
    AddFree(DiscFileSystemUdf::kAnchorSector + 1, head);
    AddFree(tail, FileSetSector(capacity));
    for (const auto& t : taken) Take(t.first, t.second);
  }
  // The first run of n free sectors; false when there is none.
  bool Allocate(uint32_t n, uint32_t* sector) {
    for (auto& f : free_) {
      if (f.second - f.first >= n) {
        *sector = f.first;
        f.first += n;
        return true;
      }
    }
    return false;
  }

 private:
  void AddFree(uint32_t a, uint32_t b) {
    if (a < b) free_.emplace_back(a, b);
  }
  void Take(uint64_t a, uint64_t b) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto& f : free_) {
      if (b <= f.first || a >= f.second) {
        out.push_back(f);
        continue;
      }
      if (a > f.first) out.emplace_back(f.first, uint32_t(a));
      if (b < f.second) out.emplace_back(uint32_t(b), f.second);
    }
    free_ = std::move(out);
  }
  std::vector<std::pair<uint32_t, uint32_t>> free_;
};

struct PlannedNode {
  const DiscFileNode* node = nullptr;
  size_t parent = 0;  // index into the plan
  uint32_t entrySector = 0;
  uint32_t dataSector = 0;  // folders: their identifiers
  uint32_t dataBytes = 0;
  uint32_t uniqueId = 0;
  uint16_t links = 1;
  std::vector<size_t> children;
};

uint32_t IdentifierSize(size_t nameBytes) {
  return uint32_t((kFileIdentifierFixed + nameBytes + 3) & ~size_t(3));
}

uint64_t SectorsOf(uint64_t bytes) { return (bytes + kSector - 1) / kSector; }

// Every node in pre-order with its sectors; QTX_E_NOSPACE when the pool
// runs dry, E_INVALIDARG for a name or file no record can carry.
HRESULT Plan(const DiscFileTree& tree, uint32_t capacity, std::vector<PlannedNode>* plan) {
  if (capacity < DiscFileSystemUdf::kAnchorSector + 3) return E_INVALIDARG;
  std::vector<std::pair<uint64_t, uint64_t>> taken;
  plan->clear();
  std::vector<std::pair<const DiscFileNode*, size_t>> stack{{tree.root.get(), 0}};
  while (!stack.empty()) {
    auto [node, parent] = stack.back();
    stack.pop_back();
    const size_t index = plan->size();
    PlannedNode p;
    p.node = node;
    p.parent = parent;
    p.uniqueId = index == 0 ? 0 : kFirstUniqueId + uint32_t(index) - 1;
    plan->push_back(p);
    if (index != 0) (*plan)[parent].children.push_back(index);
    if (node->directory) {
      for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
        stack.emplace_back(it->get(), index);
    } else if (node->placed && node->size) {
      if (SectorsOf(node->size) > kMaxAllocationDescriptors * (kMaxExtentBytes / kSector))
        return E_INVALIDARG;
      taken.emplace_back(node->location / kSector, node->location / kSector + SectorsOf(node->size));
    }
  }
  SectorPool pool(capacity, taken);
  for (PlannedNode& p : *plan)
    if (!pool.Allocate(1, &p.entrySector)) return QTX_E_NOSPACE;
  for (PlannedNode& p : *plan) {
    if (!p.node->directory) continue;
    uint64_t bytes = IdentifierSize(0);
    for (size_t c : p.children) {
      const auto name = EncodeName((*plan)[c].node->name);
      if (name.size() > 255) return E_INVALIDARG;
      bytes += IdentifierSize(name.size());
      if ((*plan)[c].node->directory) ++p.links;
    }
    if (bytes > kMaxExtentBytes) return E_INVALIDARG;
    p.dataBytes = uint32_t(bytes);
    if (!pool.Allocate(uint32_t(SectorsOf(bytes)), &p.dataSector)) return QTX_E_NOSPACE;
  }
  return S_OK;
}

// ---- the records ----

using Sector = std::vector<uint8_t>;

Sector VolumeStructure(const char* id) {
  Sector s(kSector, 0);
  bytes::Writer w(s.data(), s.size());
  w.U8(0);
  w.Bytes(id, 5);
  w.U8(1);
  return s;
}

struct VolumeText {
  std::string label;
  std::string volumeSet;
  SYSTEMTIME time;
};

Sector PrimaryVolume(const VolumeText& t, uint32_t location) {
  Sector s(kSector, 0);
  bytes::Writer w(s.data(), s.size());
  w.Skip(kTagSize);
  w.Le32(0);  // descriptor sequence number
  w.Le32(0);  // primary volume descriptor number
  PutDString(w, t.label, 32);
  w.Le16(1);  // volume sequence number
  w.Le16(1);
  w.Le16(2);  // interchange level
  w.Le16(2);
  w.Le32(1);  // character set lists
  w.Le32(1);
  PutDString(w, t.volumeSet, 128);
  PutCharspec(w);
  PutCharspec(w);
  PutExtent(w, 0, 0);  // volume abstract
  PutExtent(w, 0, 0);  // copyright notice
  PutRegid(w, kImplementationId, false);  // application
  PutTimestamp(w, t.time);
  PutRegid(w, kImplementationId, false);
  w.Fill(0, 64);
  w.Le32(0);  // predecessor sequence
  w.Le16(0);  // flags
  w.Fill(0, 22);
  PutTag(s.data(), 512, kTagPrimaryVolume, location);
  return s;
}

Sector ImplementationUse(const VolumeText& t, uint32_t location) {
  Sector s(kSector, 0);
  bytes::Writer w(s.data(), s.size());
  w.Skip(kTagSize);
  w.Le32(1);
  PutRegid(w, kLvInfoId, true);
  PutCharspec(w);
  PutDString(w, t.label, 128);
  w.Fill(0, 36 * 3);
  PutRegid(w, kImplementationId, false);
  w.Fill(0, 128);
  PutTag(s.data(), 512, kTagImplementationUse, location);
  return s;
}

Sector Partition(uint32_t capacity, uint32_t location) {
  Sector s(kSector, 0);
  bytes::Writer w(s.data(), s.size());
  w.Skip(kTagSize);
  w.Le32(2);
  w.Le16(1);  // allocated
  w.Le16(0);  // partition number
  PutRegid(w, "+NSR02", false);
  w.Fill(0, 128);  // no space tables
  w.Le32(1);       // read-only: the volume keeps no free-space map
  w.Le32(0);       // starts at sector 0
  w.Le32(capacity);
  PutRegid(w, kImplementationId, false);
  w.Fill(0, 128 + 156);
  PutTag(s.data(), 512, kTagPartition, location);
  return s;
}

Sector LogicalVolume(const VolumeText& t, uint32_t fileSet, uint32_t location) {
  Sector s(kSector, 0);
  bytes::Writer w(s.data(), s.size());
  w.Skip(kTagSize);
  w.Le32(3);
  PutCharspec(w);
  PutDString(w, t.label, 128);
  w.Le32(kSector);
  PutRegid(w, kDomainId, true);
  PutLongAd(w, kSector, fileSet);
  w.Le32(6);  // partition map table length
  w.Le32(1);
  PutRegid(w, kImplementationId, false);
  w.Fill(0, 128);
  PutExtent(w, 2 * kSector, kIntegritySector);
  w.U8(1);  // type 1 partition map
  w.U8(6);
  w.Le16(1);  // volume sequence number
  w.Le16(0);  // partition number
  PutTag(s.data(), w.Pos(), kTagLogicalVolume, location);
  return s;
}

Sector UnallocatedSpace(uint32_t location) {
  Sector s(kSector, 0);
  bytes::Writer w(s.data(), s.size());
  w.Skip(kTagSize);
  w.Le32(4);
  w.Le32(0);
  PutTag(s.data(), w.Pos(), kTagUnallocatedSpace, location);
  return s;
}

Sector Terminating(uint32_t location) {
  Sector s(kSector, 0);
  PutTag(s.data(), 512, kTagTerminating, location);
  return s;
}

Sector Integrity(const VolumeText& t, uint32_t capacity, uint32_t nextUniqueId, uint32_t files,
                 uint32_t folders) {
  Sector s(kSector, 0);
  bytes::Writer w(s.data(), s.size());
  w.Skip(kTagSize);
  PutTimestamp(w, t.time);
  w.Le32(1);  // closed
  PutExtent(w, 0, 0);
  w.Le32(nextUniqueId);  // logical volume header: the next unique id (64-bit)
  w.Le32(0);
  w.Fill(0, 24);
  w.Le32(1);   // partitions
  w.Le32(46);  // implementation use
  w.Le32(0);   // free space: none kept
  w.Le32(capacity);
  PutRegid(w, kImplementationId, false);
  w.Le32(files);
  w.Le32(folders);
  w.Le16(kUdfRevision);
  w.Le16(kUdfRevision);
  w.Le16(kUdfRevision);
  PutTag(s.data(), w.Pos(), kTagIntegrity, kIntegritySector);
  return s;
}

Sector Anchor(uint32_t location) {
  Sector s(kSector, 0);
  bytes::Writer w(s.data(), s.size());
  w.Skip(kTagSize);
  PutExtent(w, kVdsSectors * kSector, kMainVdsSector);
  PutExtent(w, kVdsSectors * kSector, kReserveVdsSector);
  PutTag(s.data(), 512, kTagAnchor, location);
  return s;
}

Sector FileSet(const VolumeText& t, uint32_t rootSector, uint32_t location) {
  Sector s(kSector, 0);
  bytes::Writer w(s.data(), s.size());
  w.Skip(kTagSize);
  PutTimestamp(w, t.time);
  w.Le16(3);  // interchange level
  w.Le16(3);
  w.Le32(1);
  w.Le32(1);
  w.Le32(0);  // file set number
  w.Le32(0);
  PutCharspec(w);
  PutDString(w, t.label, 128);
  PutCharspec(w);
  PutDString(w, t.label, 32);
  w.Fill(0, 64);  // copyright and abstract files
  PutLongAd(w, kSector, rootSector);
  PutRegid(w, kDomainId, true);
  PutLongAd(w, 0, 0);  // no next extent
  w.Fill(0, 48);
  PutTag(s.data(), 512, kTagFileSet, location);
  return s;
}

Sector FileEntry(const PlannedNode& p, const SYSTEMTIME& time) {
  Sector s(kSector, 0);
  bytes::Writer w(s.data(), s.size());
  const DiscFileNode& n = *p.node;
  // Allocation descriptors: a folder's identifiers, or a file's data in
  // extents of at most kMaxExtentBytes.
  std::vector<std::pair<uint32_t, uint32_t>> ads;
  uint64_t length = n.directory ? p.dataBytes : n.size;
  uint64_t sector = n.directory ? p.dataSector : n.location / kSector;
  if (!n.directory && !n.placed) length = 0;
  while (length) {
    const uint32_t part = uint32_t(std::min(length, kMaxExtentBytes));
    ads.emplace_back(part, uint32_t(sector));
    length -= part;
    sector += part / kSector;
  }
  w.Skip(kTagSize);
  // ICB tag: strategy 4, one entry.
  w.Le32(0);
  w.Le16(4);
  w.Le16(0);
  w.Le16(1);
  w.U8(0);
  w.U8(n.directory ? kFileTypeDirectory : kFileTypeFile);
  w.Fill(0, 6);  // parent ICB
  w.Le16(kAllocShort);
  w.Le32(0xFFFFFFFFu);  // user and group: not recorded
  w.Le32(0xFFFFFFFFu);
  // Read for everyone, and search for folders.
  w.Le32(n.directory ? 0x14A5u : 0x1084u);
  w.Le16(p.links);
  w.U8(0);
  w.U8(0);
  w.Le32(0);
  const uint64_t info = n.directory ? p.dataBytes : (n.placed ? n.size : 0);
  w.Le32(uint32_t(info));
  w.Le32(uint32_t(info >> 32));
  const uint64_t blocks = SectorsOf(info);
  w.Le32(uint32_t(blocks));
  w.Le32(uint32_t(blocks >> 32));
  PutTimestamp(w, time);  // access
  PutTimestamp(w, time);  // modification
  PutTimestamp(w, time);  // attributes
  w.Le32(1);              // checkpoint
  PutLongAd(w, 0, 0);     // no extended attributes
  PutRegid(w, kImplementationId, false);
  w.Le32(p.uniqueId);
  w.Le32(0);
  w.Le32(0);  // extended attributes length
  w.Le32(uint32_t(ads.size() * 8));
  for (const auto& ad : ads) PutExtent(w, ad.first, ad.second);
  PutTag(s.data(), w.Pos(), kTagFileEntry, p.entrySector);
  return s;
}

// The identifiers of a folder: its parent first, then its children.
std::vector<uint8_t> FolderData(const std::vector<PlannedNode>& plan, const PlannedNode& p) {
  std::vector<uint8_t> data(SectorsOf(p.dataBytes) * kSector, 0);
  size_t pos = 0;
  auto put = [&](uint8_t characteristics, uint32_t entrySector, const std::vector<uint8_t>& name) {
    const uint32_t size = IdentifierSize(name.size());
    bytes::Writer w(data.data() + pos, size);
    w.Skip(kTagSize);
    w.Le16(1);  // file version
    w.U8(characteristics);
    w.U8(uint8_t(name.size()));
    PutLongAd(w, kSector, entrySector);
    w.Le16(0);  // implementation use
    w.Bytes(name.data(), name.size());
    PutTag(data.data() + pos, size, kTagFileIdentifier, p.dataSector + uint32_t(pos / kSector));
    pos += size;
  };
  put(kCharDirectory | kCharParent, plan[p.parent].entrySector, {});
  for (size_t c : p.children) {
    const PlannedNode& child = plan[c];
    put(child.node->directory ? kCharDirectory : 0, child.entrySector, EncodeName(child.node->name));
  }
  return data;
}

// ---- reading ----

class VolumeReader {
 public:
  VolumeReader(const DiscFileSystemUdf::SectorReader& read, uint32_t capacity, std::string* why)
      : read_(read), capacity_(capacity), why_(why) {}

  HRESULT Read(DiscFileTree* tree);

 private:
  HRESULT Fail(const std::string& why) {
    if (why_) *why_ = why;
    return E_DISK_CORRUPT;
  }
  bool Sectors(uint32_t sector, uint32_t count, std::vector<uint8_t>* out) {
    if (uint64_t(sector) + count > capacity_) return false;
    out->assign(size_t(count) * kSector, 0);
    return read_(sector, count, out->data());
  }
  // A descriptor whose tag is whole and matches `location`; its identifier.
  static bool ValidTag(const uint8_t* d, size_t size, uint32_t location, uint16_t* id) {
    if (size < kTagSize || TagChecksum(d) != d[4]) return false;
    bytes::Reader r(d, size);
    *id = r.Le16();
    r.Skip(6);
    const uint16_t crc = r.Le16();
    const uint16_t crcLength = r.Le16();
    const uint32_t tagLocation = r.Le32();
    if (!r.ok() || crcLength > size - kTagSize || tagLocation != location) return false;
    return Crc16(d + kTagSize, crcLength) == crc;
  }
  bool HasRecognitionSequence();
  HRESULT ReadDescriptors(uint32_t start, uint32_t bytes);
  HRESULT ReadEntry(uint32_t block, size_t depth, DiscFileNode* node);
  // `block` is the folder data's first block, or with `embedded` the block
  // of the entry that holds them (every identifier then carries it).
  HRESULT ReadFolder(const std::vector<uint8_t>& data, uint32_t block, bool embedded, size_t depth,
                     DiscFileNode* node);

  const DiscFileSystemUdf::SectorReader& read_;
  uint32_t capacity_;
  std::string* why_;
  std::string label_;
  bool havePartition_ = false, haveLogical_ = false;
  uint32_t partitionStart_ = 0, partitionLength_ = 0, fileSetBlock_ = 0;
  std::set<uint32_t> entriesSeen_;
  size_t nodes_ = 0;
};

bool VolumeReader::HasRecognitionSequence() {
  bool nsr = false;
  std::vector<uint8_t> s;
  for (uint32_t sector = kVrsSector; sector < kVrsSector + 64; ++sector) {
    if (!Sectors(sector, 1, &s)) break;
    const std::string id(reinterpret_cast<const char*>(s.data()) + 1, 5);
    if (id == "NSR02" || id == "NSR03") nsr = true;
    if (id == "TEA01") break;
    if (id != "BEA01" && id != "NSR02" && id != "NSR03" && id != "CD001" && id != "BOOT2" &&
        id != "CDW02")
      break;
  }
  return nsr;
}

HRESULT VolumeReader::ReadDescriptors(uint32_t start, uint32_t bytes) {
  const uint32_t count = std::min<uint32_t>(bytes / kSector, 64);
  std::vector<uint8_t> s;
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t id = 0;
    if (!Sectors(start + i, 1, &s) || !ValidTag(s.data(), s.size(), start + i, &id))
      return Fail("an unreadable volume descriptor at sector " + std::to_string(start + i));
    bytes::Reader r(s.data(), s.size());
    if (id == kTagTerminating) break;
    if (id == kTagPartition) {
      r.Seek(20);
      const uint16_t flags = r.Le16();
      const uint16_t number = r.Le16();
      r.Seek(188);
      const uint32_t pstart = r.Le32();
      const uint32_t plength = r.Le32();
      if (!r.ok() || !(flags & 1) || number != 0) return Fail("a partition of another kind");
      if (uint64_t(pstart) + plength > capacity_) return Fail("a partition past the end of the disc");
      partitionStart_ = pstart;
      partitionLength_ = plength;
      havePartition_ = true;
    } else if (id == kTagLogicalVolume) {
      label_ = GetDString(s.data() + 84, 128);
      r.Seek(212);
      const uint32_t blockSize = r.Le32();
      r.Seek(248);
      r.Skip(4);  // file set extent length
      fileSetBlock_ = r.Le32();
      const uint16_t fileSetPartition = r.Le16();
      r.Seek(268);
      const uint32_t maps = r.Le32();
      r.Seek(440);
      const uint8_t mapType = r.U8();
      const uint8_t mapLength = r.U8();
      r.Skip(2);
      const uint16_t mapPartition = r.Le16();
      if (!r.ok() || blockSize != kSector || maps != 1 || mapType != 1 || mapLength != 6 ||
          mapPartition != 0 || fileSetPartition != 0)
        return Fail("a logical volume of another kind");
      haveLogical_ = true;
    }
  }
  if (!havePartition_ || !haveLogical_) return Fail("no partition or logical volume descriptor");
  return S_OK;
}

HRESULT VolumeReader::Read(DiscFileTree* tree) {
  if (!HasRecognitionSequence()) return E_UNRECOGNIZED_VOLUME;
  std::vector<uint8_t> s;
  uint16_t id = 0;
  auto anchorAt = [&](uint32_t sector) {
    return Sectors(sector, 1, &s) && ValidTag(s.data(), s.size(), sector, &id) && id == kTagAnchor;
  };
  if (!anchorAt(DiscFileSystemUdf::kAnchorSector) && !anchorAt(capacity_ - 1))
    return Fail("no anchor at sector 256 or at the last sector");
  bytes::Reader anchor(s.data(), s.size());
  anchor.Seek(16);
  const uint32_t mainBytes = anchor.Le32(), mainStart = anchor.Le32();
  const uint32_t reserveBytes = anchor.Le32(), reserveStart = anchor.Le32();
  HRESULT hr = ReadDescriptors(mainStart, mainBytes);
  if (FAILED(hr)) {
    havePartition_ = haveLogical_ = false;
    hr = ReadDescriptors(reserveStart, reserveBytes);
    if (FAILED(hr)) return hr;
  }
  if (fileSetBlock_ >= partitionLength_) return Fail("the file set lies outside the partition");
  if (!Sectors(partitionStart_ + fileSetBlock_, 1, &s) ||
      !ValidTag(s.data(), s.size(), fileSetBlock_, &id) || id != kTagFileSet)
    return Fail("an unreadable file set descriptor");
  bytes::Reader fsd(s.data(), s.size());
  fsd.Seek(400 + 4);
  const uint32_t rootBlock = fsd.Le32();
  auto result = std::make_unique<DiscFileTree>();
  hr = ReadEntry(rootBlock, 0, result->root.get());
  if (FAILED(hr)) return hr;
  if (!result->root->directory) return Fail("the root is not a folder");
  tree->root = result->root;
  tree->label = label_;
  return S_OK;
}

HRESULT VolumeReader::ReadEntry(uint32_t block, size_t depth, DiscFileNode* node) {
  if (depth > kMaxDepth || ++nodes_ > kMaxNodes) return Fail("folders nested too deep or too many");
  if (!entriesSeen_.insert(block).second) return Fail("a file entry reached twice");
  std::vector<uint8_t> s;
  uint16_t id = 0;
  if (block >= partitionLength_ || !Sectors(partitionStart_ + block, 1, &s) ||
      !ValidTag(s.data(), s.size(), block, &id) || id != kTagFileEntry)
    return Fail("an unreadable file entry at block " + std::to_string(block));
  bytes::Reader r(s.data(), s.size());
  r.Seek(16 + 11);
  const uint8_t fileType = r.U8();
  r.Skip(6);
  const uint16_t allocation = r.Le16() & 7;
  r.Seek(56);
  const uint64_t info = uint64_t(r.Le32()) | uint64_t(r.Le32()) << 32;
  r.Seek(168);
  const uint32_t eaLength = r.Le32();
  const uint32_t adLength = r.Le32();
  if (!r.ok() || eaLength > kSector - kFileEntryFixed ||
      adLength > kSector - kFileEntryFixed - eaLength)
    return Fail("a file entry of another kind");
  if (fileType != kFileTypeDirectory && fileType != kFileTypeFile)
    return Fail("a file entry of another kind");
  node->directory = fileType == kFileTypeDirectory;
  const uint8_t* ad = s.data() + kFileEntryFixed + eaLength;
  if (allocation == kAllocEmbedded) {
    if (!node->directory || info != adLength) return Fail("embedded data of a file");
    return ReadFolder(std::vector<uint8_t>(ad, ad + adLength), block, true, depth, node);
  }
  if (allocation != kAllocShort || adLength % 8) return Fail("allocation descriptors of another kind");
  // The extents must be one contiguous run that holds the whole size.
  uint64_t covered = 0, first = 0, next = 0;
  for (uint32_t i = 0; i < adLength; i += 8) {
    bytes::Reader a(ad + i, 8);
    const uint32_t word = a.Le32();
    const uint32_t position = a.Le32();
    const uint32_t length = word & 0x3FFFFFFF;
    if (length == 0) break;
    if ((word >> 30) > 1) return Fail("an extent of another kind");
    if (covered == 0) {
      first = position;
    } else if (position != next || covered % kSector) {
      return Fail("a file whose data are not one run");
    }
    covered += length;
    next = position + SectorsOf(length);
  }
  if (covered < info || (info && partitionStart_ + next > capacity_))
    return Fail("a file whose data lie past the end of the disc");
  if (!node->directory) {
    node->size = info;
    node->placed = covered > 0;
    node->location = (partitionStart_ + first) * kSector;
    return S_OK;
  }
  if (info > kMaxDirectoryBytes || info == 0) return Fail("a folder of another size");
  std::vector<uint8_t> data;
  if (!Sectors(uint32_t(partitionStart_ + first), uint32_t(SectorsOf(info)), &data))
    return Fail("unreadable folder data");
  data.resize(size_t(info));
  return ReadFolder(data, uint32_t(first), false, depth, node);
}

HRESULT VolumeReader::ReadFolder(const std::vector<uint8_t>& data, uint32_t block, bool embedded,
                                 size_t depth, DiscFileNode* node) {
  size_t pos = 0;
  while (pos + kFileIdentifierFixed <= data.size()) {
    const uint8_t* d = data.data() + pos;
    bytes::Reader r(d, data.size() - pos);
    r.Seek(18);
    const uint8_t characteristics = r.U8();
    const uint8_t nameLength = r.U8();
    r.Seek(24);
    const uint32_t entryBlock = r.Le32();
    r.Seek(36);
    const uint16_t useLength = r.Le16();
    const size_t size = (kFileIdentifierFixed + useLength + nameLength + 3) & ~size_t(3);
    const uint32_t location = embedded ? block : block + uint32_t(pos / kSector);
    uint16_t id = 0;
    if (!r.ok() || kFileIdentifierFixed + useLength + nameLength > data.size() - pos ||
        !ValidTag(d, std::min(size, data.size() - pos), location, &id) || id != kTagFileIdentifier)
      return Fail("an unreadable file identifier");
    pos += size;
    if (characteristics & (kCharParent | kCharDeleted)) continue;
    std::string name;
    if (!DecodeName(d + kFileIdentifierFixed + useLength, nameLength, &name))
      return Fail("a file name of another kind");
    auto child = std::make_shared<DiscFileNode>();
    child->name = name;
    HRESULT hr = ReadEntry(entryBlock, depth + 1, child.get());
    if (FAILED(hr)) return hr;
    if (bool(characteristics & kCharDirectory) != child->directory)
      return Fail("a folder recorded as a file");
    const bool duplicate = std::any_of(node->children.begin(), node->children.end(), [&](const auto& c) {
      return DiscFileTree::SameName(c->name, name);
    });
    if (!duplicate) node->children.push_back(child);
  }
  return S_OK;
}

}  // namespace

bool DiscFileSystemUdf::DataMayLieAt(uint64_t firstSector, uint64_t sectors, uint32_t capacity) {
  auto overlaps = [&](uint64_t a, uint64_t b) { return firstSector < b && a < firstSector + sectors; };
  return sectors == 0 || (!overlaps(kVrsSector, kFirstFreeSector) &&
                          !overlaps(kAnchorSector, kAnchorSector + 1) &&
                          !overlaps(FileSetSector(capacity), capacity));
}

bool DiscFileSystemUdf::NameFits(const std::string& name) {
  return !name.empty() && EncodeName(name).size() <= 255;
}

bool DiscFileSystemUdf::RecordsFit(const DiscFileTree& tree, uint32_t capacity) {
  std::vector<PlannedNode> plan;
  return SUCCEEDED(Plan(tree, capacity, &plan));
}

HRESULT DiscFileSystemUdf::Build(const DiscFileTree& tree, uint32_t capacity, std::vector<Run>* runs) {
  std::vector<PlannedNode> plan;
  HRESULT hr = Plan(tree, capacity, &plan);
  if (FAILED(hr)) return hr;
  VolumeText text;
  text.label = tree.label;
  text.time = Clock::Instance().LocalTime();
  char set[17];
  std::snprintf(set, sizeof set, "%08X%08X", uint32_t(std::hash<std::string>()(tree.label)),
                uint32_t(text.time.wYear << 16 | text.time.wMonth << 8 | text.time.wDay));
  text.volumeSet = std::string(set) + tree.label;
  uint32_t files = 0, folders = 0;
  tree.Count(&files, &folders);

  runs->clear();
  auto add = [&](uint32_t sector, Sector bytes) { runs->push_back(Run{sector, std::move(bytes)}); };
  add(kVrsSector, VolumeStructure("BEA01"));
  add(kVrsSector + 1, VolumeStructure("NSR02"));
  add(kVrsSector + 2, VolumeStructure("TEA01"));
  for (uint32_t base : {kMainVdsSector, kReserveVdsSector}) {
    add(base, PrimaryVolume(text, base));
    add(base + 1, ImplementationUse(text, base + 1));
    add(base + 2, Partition(capacity, base + 2));
    add(base + 3, LogicalVolume(text, FileSetSector(capacity), base + 3));
    add(base + 4, UnallocatedSpace(base + 4));
    add(base + 5, Terminating(base + 5));
  }
  add(kIntegritySector, Integrity(text, capacity, kFirstUniqueId + uint32_t(plan.size()), files, folders));
  add(kIntegritySector + 1, Terminating(kIntegritySector + 1));
  add(FileSetSector(capacity), FileSet(text, plan[0].entrySector, FileSetSector(capacity)));
  add(kAnchorSector, Anchor(kAnchorSector));
  add(capacity - 1, Anchor(capacity - 1));
  for (const PlannedNode& p : plan) {
    add(p.entrySector, FileEntry(p, text.time));
    if (p.node->directory) add(p.dataSector, FolderData(plan, p));
  }
  return S_OK;
}

HRESULT DiscFileSystemUdf::Read(const SectorReader& read, uint32_t capacity, DiscFileTree* tree,
                                std::string* why) {
  VolumeReader reader(read, capacity, why);
  return reader.Read(tree);
}
