/*
 * Builds the file-system sectors at the head of a disc image: ISO 9660 records, a Joliet tree when
 * names need one, and UDF for DVD-Video. The caller places the file data, and this code only
 * describes where it lies. Init resets the tree, AddDirectory and AddFile grow it, and SetExtent
 * or SetExtent64 gives an existing file its sectors. Build then hands the tree to a new Layout,
 * which derives the identifiers, reserves sectors around the files, encodes the records into
 * blocks and copies these into the caller's buffer. Before Init, those calls fail with
 * E_UNEXPECTED.
 */
#include "components/IsoImageBuilder.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <set>

#include "components/CallText.h"
#include "components/DriveTable.h"
#include "components/SectorRegions.h"
#include "components/UdfTree.h"
#include "components/UdfCodec.h"
#include "components/UdfWriter.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"

namespace {

constexpr uint32_t kSector = 2048;
constexpr uint32_t kCdRecordsEnd = 150;  // the Video CD's descriptor files start here
constexpr uint32_t kUdfPartitionStart = 257;
// The largest multiple of 2048 below 4 GiB. A file's next extent can therefore start on a sector
// boundary, 2097151 sectors further on.
constexpr uint64_t kMaxIsoExtentBytes = 0xFFFFF800ull;  // one directory record's extent
constexpr uint8_t kIsoDirectory = 0x02;
constexpr uint8_t kIsoMultiExtent = 0x80;
// Size of the system-use field that Record appends: group, user and attributes (2 bytes each),
// "XA" (2), the file number (1) and 5 skipped bytes.
constexpr uint32_t kXaSize = 14;
// CD-ROM XA attributes: read and execute for owner, group and world, then
// the sector form and the directory bit.
constexpr uint16_t kXaPermissions = 0x0555;
constexpr uint16_t kXaForm1 = 0x0800;
constexpr uint16_t kXaForm2 = 0x1000;
constexpr uint16_t kXaDirectory = 0x8000;
constexpr HRESULT kFileNotFound = MakeHr(0x80070002u);

HRESULT CreateBuilder(IUnknown* outer, REFIID iid, void** out) { return IsoImageBuilder::Create(outer, iid, out); }

void RegisterClasses(ClassTable& table) { table.Register(CLSID_IsoImageBuilder, CreateBuilder); }

[[maybe_unused]] const bool registered = ClassTable::AddRegistrar(RegisterClasses);

using Entry = IsoImageBuilder::Entry;

// Rounds up: 0 bytes take no sector, 2048 take one and 2049 take two.
uint32_t SectorsOf(uint64_t bytes) { return uint32_t((bytes + kSector - 1) / kSector); }

// The distance of the local time t from UTC in 15-minute units, as ISO 9660
// dates carry it (readers show the date in their own zone from it).
int8_t ZoneQuarters(const SYSTEMTIME& t) {
  std::tm tm{};
  tm.tm_year = t.wYear - 1900;
  tm.tm_mon = t.wMonth - 1;
  tm.tm_mday = t.wDay;
  tm.tm_hour = t.wHour;
  tm.tm_min = t.wMinute;
  tm.tm_sec = t.wSecond;
  // A negative value lets mktime decide whether daylight saving applies at that date. localtime_r
  // then supplies the matching offset, so UTC+2 gives 7200 / 900 = 8.
  tm.tm_isdst = -1;
  const std::time_t at = std::mktime(&tm);
  std::tm local{};
  if (at == std::time_t(-1) || !localtime_r(&at, &local)) return 0;
  return int8_t(std::clamp<long>(local.tm_gmtoff / 900, -48, 52));
}

// ---- names ----

std::string DChars(const std::string& s, size_t max) {
  // The length is tested after a character is added, so max must be at least 1; the smallest limit
  // passed here is 8. Letters become upper case, and whatever is not an ASCII letter, digit or '_'
  // turns into '_'.
  std::string out;
  for (char c : s) {
    // A character beyond ASCII becomes one '_', however many UTF-8 bytes
    // it takes.
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
    const unsigned char u = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c)));
    out += (std::isalnum(u) && u < 0x80) || u == '_' ? char(u) : '_';
    if (out.size() == max) break;
  }
  return out;
}

// The ISO 9660 identifier of a name (level 2: name and extension at most 30
// characters, files with ";1").
std::string IsoName(const std::string& name, bool directory) {
  if (directory) {
    std::string d = DChars(name, 31);
    return d.empty() ? "_" : d;
  }
  // Only the last dot separates the extension; earlier ones become '_'. "my.movie.mpeg" gives
  // "MY_MOVIE.MPEG;1", and "README" gives "README.;1", because the dot stays even without an
  // extension.
  const size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : DChars(name.substr(dot + 1), 8);
  std::string base = DChars(dot == std::string::npos ? name : name.substr(0, dot), 30 - ext.size());
  if (base.empty() && ext.empty()) base = "_";
  return base + "." + ext + ";1";
}

std::u16string JolietChars(const std::string& name, bool directory) {
  std::u16string chars = UdfCodec::LabelChars(name);
  for (char16_t& c : chars)
    if (c == u'*' || c == u'/' || c == u':' || c == u';' || c == u'?' || c == u'\\') c = u'_';
  // With ";1" a file identifier reaches at most 64 characters, or 128 bytes. Its directory record
  // then still fits the one-byte length field, even with the XA bytes.
  if (chars.size() > 62) chars.resize(62);
  if (!directory) chars += u";1";
  return chars;
}

// Joliet stores the high byte first. Identifiers are kept in this byte form so that sorting and
// record sizes work on what lands on the disc.
std::string Ucs2(const std::u16string& chars) {
  std::string out;
  for (char16_t c : chars) {
    out += char(c >> 8);
    out += char(c & 0xFF);
  }
  return out;
}

// Makes an identifier unique among `taken` by replacing the end of its name
// part with "~n"; *counter carries n on between the names of a folder.
std::string Unique(const std::string& id, const std::set<std::string>& taken, bool ucs2, unsigned* counter) {
  if (!taken.count(id)) return id;
  for (;;) {
    const std::string tag = "~" + std::to_string(++*counter);
    std::string out;
    if (ucs2) {
      std::string t;
      for (char c : tag) t += std::string(1, '\0') + c;
      // The literal is split so that the zero byte and the digit 1 are not read as one octal
      // escape. The explicit length keeps the embedded zeros.
      const std::string version("\0;\0" "1", 4);
      const size_t semi = id.size() >= 4 && id.compare(id.size() - 4, 4, version) == 0 ? id.size() - 4 : id.size();
      std::string stem = id.substr(0, semi);
      // The limit of 124 bytes is 62 two-byte characters, the same bound JolietChars keeps before
      // it adds the version.
      if (stem.size() + t.size() > 124) stem.resize(124 - t.size());
      out = stem + t + id.substr(semi);
    } else {
      // Level 2: name and extension together at most 30 characters.
      const size_t cut = std::min(id.find('.'), id.find(';'));
      const std::string rest = cut == std::string::npos ? std::string() : id.substr(cut);
      const size_t ext = rest.size() > 3 ? rest.size() - 3 : 0;  // without '.' and ";1"
      std::string stem = id.substr(0, cut);
      // With extension "MPG" and tag "~1" the stem keeps 30 - 5 = 25 characters, so the result
      // again has 30 without the dot and version. A folder identifier has neither '.' nor ';', and
      // its tag goes at the very end.
      const size_t room = 30 - std::min<size_t>(30, ext + tag.size());
      if (stem.size() > room) stem.resize(room);
      out = stem + tag + rest;
    }
    if (!taken.count(out)) return out;
  }
}

// ---- the layout ----

struct Node {
  const Entry* entry = nullptr;
  std::string iso, joliet;  // identifiers
  // Both lists hold the same children as indexes into Layout::nodes_, each in its own order.
  // Indexes stay valid when that vector grows, which pointers would not.
  std::vector<size_t> isoKids, jolietKids;  // sorted by their identifiers
  // The root keeps 0, so it is its own parent. Its ".." record and its path-table entry rely on
  // that.
  size_t parent = 0;
  uint32_t isoSector = 0, isoBytes = 0, jolietSector = 0, jolietBytes = 0;
  uint16_t isoNumber = 0, jolietNumber = 0;
};

// Working state of a single build. Nodes, blocks and reserved sectors accumulate and are never
// reset, so each build needs a new object.
class Layout {
 public:
  Layout(const Entry& root, uint32_t flags, const std::string& label, uint32_t sectors)
      : root_(root), dvd_(flags == kIsoFlagsDvdVideo), label_(label), given_(sectors) {}

  // The order matters. Collect decides joliet_ and xa_, on which the terminator's sector and the
  // record sizes depend. The files' sectors leave the free space before any record is placed, and
  // Encode runs last because records refer to each other's sectors. Buffer sectors without a block
  // keep what they held.
  HRESULT Build(uint8_t* buffer) {
    time_ = Clock::Instance().LocalTime();
    zone_ = ZoneQuarters(time_);
    bufferSectors_ = dvd_ ? kIsoDvdVideoSectors : kIsoCdSectors;
    const uint32_t recordsEnd = dvd_ ? kIsoDvdVideoSectors : kCdRecordsEnd;
    nodes_.push_back(Node{});
    nodes_[0].entry = &root_;
    Collect(0);
    // Sectors 0 to 15 are the system area and are never offered for records. For a CD this leaves
    // 16 to 149, which is 134 sectors.
    space_.Add(16, recordsEnd - 16);
    uint32_t firstFile = UINT32_MAX;
    for (const Node& n : nodes_) {
      // An empty file occupies no sectors; its start must not pull firstFile or lastEnd_ along.
      if (n.entry->directory || n.entry->bytes == 0) continue;
      space_.Withdraw(n.entry->start, SectorsOf(n.entry->bytes));
      firstFile = std::min(firstFile, n.entry->start);
      lastEnd_ = std::max<uint64_t>(lastEnd_, uint64_t(n.entry->start) + SectorsOf(n.entry->bytes));
    }
    if (!space_.TakeAt(16, 1)) return E_FAIL;
    if (joliet_ && !space_.TakeAt(17, 1)) return E_FAIL;
    terminator_ = joliet_ ? 18 : 17;
    if (!space_.TakeAt(terminator_, 1)) return E_FAIL;
    if (dvd_) {
      // The DVD volume size has to be known before Udf uses it. It covers the size given to Init,
      // the last file and the whole buffer, whichever reaches furthest, capped at 32 bits.
      volume_ = uint32_t(std::min<uint64_t>(0xFFFFFFFFu, std::max<uint64_t>({given_, lastEnd_, bufferSectors_})));
      // The partition must include every file, so it starts before sector 257 when a file does: a
      // first file at 200 moves the start to 200.
      if (!Udf(std::min(kUdfPartitionStart, firstFile))) return QTX_E_LIMIT;
    }
    if (!Place()) return QTX_E_LIMIT;
    // A CD volume ends with its last file or last record, so its size is known only once Place has
    // run.
    if (!dvd_) volume_ = uint32_t(std::max<uint64_t>(lastEnd_, ownEnd_));
    Encode();
    // Each block is checked before the first is copied, so a failed build leaves the caller's
    // buffer as it was.
    for (const UdfWriter::Block& b : blocks_) {
      if (uint64_t(b.sector) * kSector + b.data.size() > uint64_t(bufferSectors_) * kSector) return E_FAIL;
    }
    for (const UdfWriter::Block& b : blocks_) std::memcpy(buffer + size_t(b.sector) * kSector, b.data.data(), b.data.size());
    return S_OK;
  }

 private:
  // Appends the children of one folder, sorts them, then descends. Identifiers need to be unique
  // only within their folder, hence the local sets and counters.
  void Collect(size_t at) {
    std::set<std::string> isoTaken, jolietTaken;
    unsigned isoCounter = 0, jolietCounter = 0;
    for (const Entry& c : nodes_[at].entry->children) {
      Node n;
      n.entry = &c;
      n.parent = at;
      n.iso = Unique(IsoName(c.name, c.directory), isoTaken, false, &isoCounter);
      isoTaken.insert(n.iso);
      n.joliet = Unique(Ucs2(JolietChars(c.name, c.directory)), jolietTaken, true, &jolietCounter);
      jolietTaken.insert(n.joliet);
      const std::string plain = c.directory ? n.iso : n.iso.substr(0, n.iso.size() - 2);
      // An ISO file identifier always has a dot, so "README" is compared as "README." and does not
      // count as changed. "Movie.dat" becomes "MOVIE.DAT" and does; one such name anywhere
      // switches the Joliet tree on for the whole volume.
      const std::string asGiven = c.directory || c.name.find('.') != std::string::npos ? c.name : c.name + ".";
      if (plain != asGiven) joliet_ = true;
      if (!c.directory && (c.kind == kIsoFileDescriptor || c.kind == kIsoFileMpegTrack)) xa_ = true;
      nodes_[at].isoKids.push_back(nodes_.size());
      nodes_[at].jolietKids.push_back(nodes_.size());
      nodes_.push_back(std::move(n));
    }
    auto& iso = nodes_[at].isoKids;
    std::sort(iso.begin(), iso.end(), [&](size_t a, size_t b) { return nodes_[a].iso < nodes_[b].iso; });
    auto& jol = nodes_[at].jolietKids;
    std::sort(jol.begin(), jol.end(), [&](size_t a, size_t b) { return nodes_[a].joliet < nodes_[b].joliet; });
    // The recursion appends to nodes_ and may move its elements, so the loop runs over a copy of
    // the list.
    const std::vector<size_t> kids = nodes_[at].isoKids;
    for (size_t k : kids)
      if (nodes_[k].entry->directory) Collect(k);
  }

  bool Udf(uint32_t partitionStart) {
    UdfTree tree;
    tree.label = label_;
    tree.time = time_;
    AddToUdf(root_, &tree.root);
    UdfWriter::Layout layout;
    layout.recognitionSector = terminator_ + 1;
    layout.volumeSectors = volume_;
    layout.partitionStart = partitionStart;
    // The partition holds the records and the files; sectors of the volume
    // past them (the closing anchor's block) lie outside it.
    layout.partitionEnd = uint32_t(std::min<uint64_t>(volume_, std::max<uint64_t>(lastEnd_, bufferSectors_)));
    // libdvdread reads a folder's identifiers only through its descriptors.
    layout.embedDirectories = false;
    std::vector<UdfWriter::Block> udf;
    std::string error;
    if (!UdfWriter::Write(tree, layout, space_, &udf, &error)) return false;
    for (auto& b : udf) {
      ownEnd_ = std::max<uint64_t>(ownEnd_, b.sector + b.data.size() / kSector);
      blocks_.push_back(std::move(b));
    }
    return true;
  }

  static void AddToUdf(const Entry& e, UdfTree::Node* n) {
    for (const Entry& c : e.children) {
      UdfTree::Node k;
      k.name = c.name;
      k.directory = c.directory;
      // Empty files get no extent. UDF receives the names as given, not the shortened ISO or
      // Joliet identifiers.
      if (!c.directory && c.bytes) k.extents.push_back(UdfTree::Extent{c.start, c.bytes});
      AddToUdf(c, &k);
      n->children.push_back(std::move(k));
    }
  }

  // Records have an even length: 33 fixed bytes, the identifier, and a pad byte when the
  // identifier's length is even. One byte gives 34, twelve give 46, and XA adds 14.
  uint32_t RecordSize(size_t idBytes, bool xa) const {
    return uint32_t(33 + idBytes + (idBytes % 2 == 0 ? 1 : 0) + (xa ? kXaSize : 0));
  }
  uint32_t RecordSize(size_t idBytes) const { return RecordSize(idBytes, xa_); }

  // Bytes of a folder's records, none crossing a sector.
  uint32_t FolderBytes(const Node& n, bool joliet) const {
    // Must follow the same steps as Folder, or the reserved sectors will not match what is
    // written. At position 2000 a 58-byte record would cross the sector end, so it moves to 2048
    // and ends at 2106.
    uint32_t pos = 0;
    auto add = [&](uint32_t size) {
      if (pos % kSector + size > kSector) pos = (pos / kSector + 1) * kSector;
      pos += size;
    };
    add(RecordSize(1));
    add(RecordSize(1));
    for (size_t k : joliet ? n.jolietKids : n.isoKids) {
      const Node& c = nodes_[k];
      const uint32_t parts = c.entry->directory ? 1 : std::max<uint32_t>(1, uint32_t((c.entry->bytes + kMaxIsoExtentBytes - 1) / kMaxIsoExtentBytes));
      for (uint32_t p = 0; p < parts; ++p) add(RecordSize(joliet ? c.joliet.size() : c.iso.size()));
    }
    return SectorsOf(pos) * kSector;
  }

  // The folders in path-table order: by level, then parent, then name.
  std::vector<size_t> Folders(bool joliet) {
    // The list grows while it is walked, which yields the folders level by level; an index is used
    // because push_back may move the elements.
    std::vector<size_t> order{0};
    for (size_t i = 0; i < order.size(); ++i)
      for (size_t k : joliet ? nodes_[order[i]].jolietKids : nodes_[order[i]].isoKids)
        if (nodes_[k].entry->directory) order.push_back(k);
    return order;
  }

  bool Take(uint32_t sectors, uint32_t* first) {
    if (!space_.Take(sectors, 1, 16, first)) return false;
    ownEnd_ = std::max<uint64_t>(ownEnd_, uint64_t(*first) + sectors);
    return true;
  }

  // Numbers the folders and reserves sectors for both path tables and each folder, without writing
  // anything. Parents and children can then refer to each other freely in Encode.
  bool Place() {
    for (int j = 0; j < (joliet_ ? 2 : 1); ++j) {
      const bool joliet = j == 1;
      Tree& t = joliet ? jolietTree_ : isoTree_;
      t.folders = Folders(joliet);
      uint32_t tableBytes = 0;
      for (size_t i = 0; i < t.folders.size(); ++i) {
        Node& n = nodes_[t.folders[i]];
        (joliet ? n.jolietNumber : n.isoNumber) = uint16_t(i + 1);
        const size_t id = i == 0 ? 1 : (joliet ? n.joliet.size() : n.iso.size());
        tableBytes += uint32_t(8 + id + id % 2);
      }
      // Path tables hold the parent number in 16 bits. Numbers that wrapped in the loop above do
      // no harm, as the build ends here.
      if (t.folders.size() > 0xFFFF) return false;
      t.tableBytes = tableBytes;
      if (!Take(SectorsOf(tableBytes), &t.lTable) || !Take(SectorsOf(tableBytes), &t.mTable)) return false;
      for (size_t f : t.folders) {
        Node& n = nodes_[f];
        uint32_t& sector = joliet ? n.jolietSector : n.isoSector;
        uint32_t& bytes = joliet ? n.jolietBytes : n.isoBytes;
        bytes = FolderBytes(n, joliet);
        if (!Take(bytes / kSector, &sector)) return false;
      }
    }
    return true;
  }

  struct Tree {
    std::vector<size_t> folders;
    uint32_t tableBytes = 0, lTable = 0, mTable = 0;
  };

  // The block starts zeroed, so skipped fields and sector tails read as zero. The reference holds
  // only until the next NewBlock, which may move the list's elements.
  std::vector<uint8_t>& NewBlock(uint32_t sector, uint32_t sectors) {
    blocks_.push_back(UdfWriter::Block{sector, std::vector<uint8_t>(size_t(sectors) * kSector, 0)});
    return blocks_.back().data;
  }

  static void Both32(bytes::Writer& w, uint32_t v) {
    w.Le32(v);
    w.Be32(v);
  }
  static void Both16(bytes::Writer& w, uint16_t v) {
    w.Le16(v);
    w.Be16(v);
  }

  // n counts bytes in both forms. A UCS-2 field takes n / 2 characters, so n must be even there to
  // fill the field.
  void Text(bytes::Writer& w, const std::string& s, size_t n, bool ucs2) {
    if (!ucs2) {
      std::string t = s.substr(0, n);
      t.resize(n, ' ');
      w.Bytes(t.data(), n);
      return;
    }
    std::u16string c = UdfCodec::LabelChars(s);
    if (c.size() > n / 2) c.resize(n / 2);
    c.resize(n / 2, u' ');
    const std::string b = Ucs2(c);
    w.Bytes(b.data(), b.size());
  }

  // Writes 17 bytes: 16 digits and the zone. The remainders keep each number to its digits, and
  // 987 ms gives the hundredths 98. An unset date is sixteen '0' characters and a zero byte.
  void LongDate(bytes::Writer& w, bool set) {
    char text[17];
    if (set)
      std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02u%02u", unsigned(time_.wYear) % 10000,
                    unsigned(time_.wMonth) % 100, unsigned(time_.wDay) % 100, unsigned(time_.wHour) % 100,
                    unsigned(time_.wMinute) % 100, unsigned(time_.wSecond) % 100,
                    unsigned(time_.wMilliseconds / 10) % 100);
    else
      std::memset(text, '0', 16);
    w.Bytes(text, 16);
    w.U8(set ? uint8_t(zone_) : 0);
  }

  void ShortDate(bytes::Writer& w) {
    w.U8(uint8_t(time_.wYear >= 1900 ? std::min(255, time_.wYear - 1900) : 0));
    w.U8(uint8_t(time_.wMonth));
    w.U8(uint8_t(time_.wDay));
    w.U8(uint8_t(time_.wHour));
    w.U8(uint8_t(time_.wMinute));
    w.U8(uint8_t(time_.wSecond));
    w.U8(uint8_t(zone_));  // offset from UTC
  }

  uint16_t XaAttributes(const Entry& e) const {
    if (e.directory) return kXaDirectory | kXaForm1 | kXaPermissions;
    return uint16_t((e.kind == kIsoFileMpegTrack ? kXaForm2 : kXaForm1) | kXaPermissions);
  }

  // A directory record; the volume descriptor's root record (34 bytes) has
  // no system use.
  void Record(bytes::Writer& w, uint32_t extent, uint32_t length, uint8_t flags, const std::string& id,
              const Entry& e, bool inDescriptor = false) {
    const bool xa = xa_ && !inDescriptor;
    const uint32_t size = RecordSize(id.size(), xa);
    w.U8(uint8_t(size));
    w.U8(0);
    Both32(w, extent);
    Both32(w, length);
    ShortDate(w);
    w.U8(flags);
    w.U8(0);
    w.U8(0);
    Both16(w, 1);
    w.U8(uint8_t(id.size()));
    w.Bytes(id.data(), id.size());
    if (id.size() % 2 == 0) w.U8(0);
    if (xa) {
      w.Be16(0);  // group
      w.Be16(0);  // user
      w.Be16(XaAttributes(e));
      w.Bytes("XA", 2);
      w.U8(0);  // file number
      w.Skip(5);
    }
  }

  // Writes the folder's own record, its parent's, then its children in sorted order.
  void Folder(const Node& n, bool joliet) {
    const uint32_t sector = joliet ? n.jolietSector : n.isoSector;
    const uint32_t bytes = joliet ? n.jolietBytes : n.isoBytes;
    auto& d = NewBlock(sector, bytes / kSector);
    bytes::Writer w(d.data(), d.size());
    auto next = [&](uint32_t size) {
      if (w.Pos() % kSector + size > kSector) w.Seek((w.Pos() / kSector + 1) * kSector);
    };
    const Node& parent = nodes_[n.parent];
    Record(w, sector, bytes, kIsoDirectory, std::string(1, '\0'), *n.entry);
    next(RecordSize(1));
    Record(w, joliet ? parent.jolietSector : parent.isoSector, joliet ? parent.jolietBytes : parent.isoBytes,
           kIsoDirectory, std::string(1, '\1'), *parent.entry);
    for (size_t k : joliet ? n.jolietKids : n.isoKids) {
      const Node& c = nodes_[k];
      const std::string& id = joliet ? c.joliet : c.iso;
      if (c.entry->directory) {
        next(RecordSize(id.size()));
        Record(w, joliet ? c.jolietSector : c.isoSector, joliet ? c.jolietBytes : c.isoBytes, kIsoDirectory, id, *c.entry);
        continue;
      }
      uint64_t left = c.entry->bytes;
      uint32_t start = left ? c.entry->start : 0;
      // Runs at least once, so an empty file still gets a record. A file of 5000000000 bytes gets
      // two: 4294965248 bytes flagged as continued, then 705034752 bytes starting 2097151 sectors
      // later.
      do {
        const uint64_t part = std::min(left, kMaxIsoExtentBytes);
        left -= part;
        next(RecordSize(id.size()));
        Record(w, start, uint32_t(part), left ? kIsoMultiExtent : 0, id, *c.entry);
        start += uint32_t(part / kSector);
      } while (left);
    }
  }

  // Both tables list the same folders in the same order and differ only in the byte order of the
  // sector and parent number.
  void PathTable(const Tree& t, bool joliet, bool bigEndian) {
    auto& d = NewBlock(bigEndian ? t.mTable : t.lTable, SectorsOf(t.tableBytes));
    bytes::Writer w(d.data(), d.size());
    for (size_t i = 0; i < t.folders.size(); ++i) {
      const Node& n = nodes_[t.folders[i]];
      const std::string id = i == 0 ? std::string(1, '\0') : (joliet ? n.joliet : n.iso);
      const Node& parent = nodes_[n.parent];
      w.U8(uint8_t(id.size()));
      w.U8(0);
      const uint32_t sector = joliet ? n.jolietSector : n.isoSector;
      const uint16_t parentNumber = joliet ? parent.jolietNumber : parent.isoNumber;
      if (bigEndian) {
        w.Be32(sector);
        w.Be16(parentNumber);
      } else {
        w.Le32(sector);
        w.Le16(parentNumber);
      }
      w.Bytes(id.data(), id.size());
      if (id.size() % 2) w.U8(0);
    }
  }

  void Descriptor(uint32_t sector, bool joliet) {
    const Tree& t = joliet ? jolietTree_ : isoTree_;
    const Node& root = nodes_[0];
    auto& d = NewBlock(sector, 1);
    bytes::Writer w(d.data(), d.size());
    w.U8(joliet ? 2 : 1);
    w.Bytes("CD001", 5);
    w.U8(1);
    w.U8(0);
    Text(w, xa_ ? "CD-RTOS CD-BRIDGE" : "", 32, joliet);
    Text(w, joliet ? label_ : DChars(label_, 32), 32, joliet);
    w.Skip(8);
    Both32(w, volume_);
    if (joliet) {
      w.Bytes("%/E", 3);  // UCS-2 level 3
      w.Skip(29);
    } else {
      w.Skip(32);
    }
    Both16(w, 1);
    Both16(w, 1);
    Both16(w, kSector);
    Both32(w, t.tableBytes);
    w.Le32(t.lTable);
    w.Le32(0);
    w.Be32(t.mTable);
    w.Be32(0);
    Record(w, joliet ? root.jolietSector : root.isoSector, joliet ? root.jolietBytes : root.isoBytes, kIsoDirectory,
           std::string(1, '\0'), *root.entry, true);
    w.Seek(190);
    Text(w, joliet ? label_ : DChars(label_, 128), 128, joliet);
    Text(w, "", 128, joliet);  // publisher
    Text(w, "", 128, joliet);  // data preparer
    Text(w, "", 128, joliet);  // application
    // These three fields are 37 bytes wide. Two-byte characters would fill only 36 and shift the
    // dates behind them, so both descriptors use single-byte spaces.
    Text(w, "", 37, false);
    Text(w, "", 37, false);
    Text(w, "", 37, false);
    LongDate(w, true);
    LongDate(w, true);
    LongDate(w, false);
    LongDate(w, false);
    w.U8(1);  // file structure version
    if (xa_ && !joliet) {
      w.Seek(1024);
      w.Bytes("CD-XA001", 8);
    }
  }

  void Encode() {
    Descriptor(16, false);
    if (joliet_) Descriptor(17, true);
    auto& term = NewBlock(terminator_, 1);
    bytes::Writer w(term.data(), term.size());
    w.U8(255);
    w.Bytes("CD001", 5);
    w.U8(1);
    for (int j = 0; j < (joliet_ ? 2 : 1); ++j) {
      const bool joliet = j == 1;
      const Tree& t = joliet ? jolietTree_ : isoTree_;
      PathTable(t, joliet, false);
      PathTable(t, joliet, true);
      for (size_t f : t.folders) Folder(nodes_[f], joliet);
    }
  }

  // Refers to the builder's own tree, as the nodes do, so that tree must not change while the
  // layout is in use.
  const Entry& root_;
  bool dvd_;
  std::string label_;
  uint32_t given_;
  SYSTEMTIME time_{};
  int8_t zone_ = 0;
  uint32_t bufferSectors_ = 0;
  bool joliet_ = false, xa_ = false;
  uint32_t terminator_ = 17;
  uint32_t volume_ = 0;
  uint64_t lastEnd_ = 0, ownEnd_ = 0;
  SectorRegions space_;
  std::vector<Node> nodes_;
  Tree isoTree_, jolietTree_;
  std::vector<UdfWriter::Block> blocks_;
};

}  // namespace

HRESULT IsoImageBuilder::Create(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  IsoImageBuilder* b = new IsoImageBuilder;
  HRESULT hr = b->QueryInterface(iid, out);
  b->Release();
  return hr;
}

HRESULT IsoImageBuilder::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IIsoImageBuilder) {
    *out = static_cast<IIsoImageBuilder*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT IsoImageBuilder::Enter(const char* operation, const std::string& arguments) {
  return DriveTable::Instance().Enter(std::string("IsoImageBuilder.") + operation, arguments);
}

// The arguments are checked before any state changes, so a refused call keeps the earlier tree. A
// DVD build takes sectors as the least volume size, a CD build as the bound for its files.
HRESULT IsoImageBuilder::Init(uint32_t flags, BSTR label, uint32_t sectors) {
  HRESULT hr = Enter("Init", CallArgs(flags, label, sectors));
  if (FAILED(hr)) return hr;
  if (flags != kIsoFlagsDvdVideo && flags != kIsoFlagsCd) return E_INVALIDARG;
  flags_ = flags;
  sectors_ = sectors;
  label_ = label ? WideToAnsi(label) : std::string();
  root_ = Entry();
  root_.directory = true;
  initialised_ = true;
  return S_OK;
}

// Walks the path one component at a time and, with create, adds what is missing. Everything below
// a new folder is new too, so a kind mismatch can only occur before the first addition and a
// refused path leaves the tree unchanged. The pointer is good only until another entry is added.
IsoImageBuilder::Entry* IsoImageBuilder::Lookup(const std::string& path, bool directory, bool create) {
  const std::vector<std::string> parts = UdfTree::SplitPath(path);
  if (parts.empty()) return directory ? &root_ : nullptr;
  Entry* e = &root_;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool leaf = i + 1 == parts.size();
    const bool wantDirectory = !leaf || directory;
    Entry* next = nullptr;
    for (Entry& c : e->children)
      if (UdfTree::SameName(c.name, parts[i])) next = &c;
    if (!next) {
      if (!create) return nullptr;
      Entry n;
      n.name = parts[i];
      n.directory = wantDirectory;
      e->children.push_back(std::move(n));
      next = &e->children.back();
    }
    if (next->directory != wantDirectory) return nullptr;
    e = next;
  }
  return e;
}

HRESULT IsoImageBuilder::AddDirectory(BSTR path) {
  HRESULT hr = Enter("AddDirectory", CallArgs(path));
  if (FAILED(hr)) return hr;
  if (!initialised_) return E_UNEXPECTED;
  return Lookup(WideToAnsi(path), true, true) ? S_OK : E_INVALIDARG;
}

HRESULT IsoImageBuilder::AddFile(BSTR path, uint32_t kind) {
  HRESULT hr = Enter("AddFile", CallArgs(path, kind));
  if (FAILED(hr)) return hr;
  if (!initialised_) return E_UNEXPECTED;
  if (kind != kIsoFilePlain && kind != kIsoFileDescriptor && kind != kIsoFileMpegTrack) return E_INVALIDARG;
  // Adding a file that already exists only changes its kind; its extent stays.
  Entry* e = Lookup(WideToAnsi(path), false, true);
  if (!e) return E_INVALIDARG;
  e->kind = kind;
  return S_OK;
}

HRESULT IsoImageBuilder::Place(const std::string& path, uint32_t start, uint64_t bytes) {
  if (!initialised_) return E_UNEXPECTED;
  Entry* e = Lookup(path, false, false);
  if (!e) return kFileNotFound;
  // The end is exclusive. With a CD bound of 1000, a file of 20481 bytes at sector 990 takes 11
  // sectors, ends at 1001 and is refused.
  const uint64_t end = uint64_t(start) + SectorsOf(bytes);
  if (end > 0xFFFFFFFFull) return E_INVALIDARG;
  // The CD builds take the sector count as a bound no file may pass.
  if (flags_ == kIsoFlagsCd && end > sectors_) return QTX_E_LIMIT;
  e->start = start;
  e->bytes = bytes;
  return S_OK;
}

HRESULT IsoImageBuilder::SetExtent(BSTR path, uint32_t count, const IsoExtent* extent) {
  // Enter runs before the null check below, so the extent's fields are read only when there is
  // one.
  HRESULT hr = Enter("SetExtent", extent ? CallArgs(path, count, extent->startSector, extent->byteSize, extent->count)
                                         : CallArgs(path, count));
  if (FAILED(hr)) return hr;
  if (!extent) return E_POINTER;
  if (count != 1) return E_INVALIDARG;
  return Place(WideToAnsi(path), extent->startSector, extent->byteSize);
}

HRESULT IsoImageBuilder::SetExtent64(BSTR path, uint32_t startSector, uint64_t byteSize) {
  HRESULT hr = Enter("SetExtent64", CallArgs(path, startSector, std::to_string(byteSize)));
  if (FAILED(hr)) return hr;
  return Place(WideToAnsi(path), startSector, byteSize);
}

HRESULT IsoImageBuilder::Build(uint8_t* buffer) {
  HRESULT hr = Enter("Build", "");
  if (FAILED(hr)) return hr;
  if (!buffer) return E_POINTER;
  if (!initialised_) return E_UNEXPECTED;
  // The tree is only read here, so Build can be repeated after further changes. The buffer must
  // hold kIsoDvdVideoSectors or kIsoCdSectors sectors of 2048 bytes, depending on the flags.
  Layout layout(root_, flags_, label_, sectors_);
  return layout.Build(buffer);
}
