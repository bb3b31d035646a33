#include "tools/discwrite/DiscWriteHost.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "cdimage/AviDataDiscBurner.h"
#include "components/DriveMedium.h"
#include "components/DriveTable.h"
#include "components/IDriveInfo.h"
#include "filter/DllEntry.h"
#include "filter/IDiscWriteControl.h"
#include "filter/ProgressEvent.h"
#include "platform/MediaSample.h"
#include "platform/WinApi.h"

namespace {

constexpr char kDriveLetter = 'X';
constexpr uint32_t kFinalizeQuietLimitMs = 10 * 60 * 1000;
constexpr size_t kDvdPackSize = 2048;
// Notes of dropped damage per input; the rest is summed up.
constexpr size_t kDroppedNotesShown = 10;

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(hr));
  return text;
}

// A reason a user can act on, with the code for a bug report.
std::string Describe(HRESULT hr) {
  std::string what;
  switch (static_cast<uint32_t>(hr)) {
    case 0x80004001u: what = "the writer for this medium and format is not built yet"; break;
    case 0x80004005u: what = "the operation failed"; break;
    case 0x80070057u: what = "a value was refused"; break;
    case 0x8007000Eu: what = "out of memory"; break;
    case 0x80070005u: what = "access denied"; break;
    case 0x80041002u: what = "the drive is busy"; break;
    case 0x80041004u: what = "not possible with this drive, medium or format"; break;
    case 0x80041019u: what = "too little free space"; break;
    case 0x8004101Au: what = "a limit of the disc format is exceeded (at most 99 titles)"; break;
    case 0x80030070u: what = "the disk is full"; break;
    case 0x8003001Du: what = "a write failed"; break;
    case 0x80070490u: what = "the writer does not take this property"; break;
    case 0x80040154u: what = "a component is not available"; break;
    default: what = "failure"; break;
  }
  return what + " (" + Hex(hr) + ")";
}

// What the burn of a data disc takes.
const char* const kDataDiscMedia =
    "a data disc is burnt onto a blank cd-r, dvd-r or dvd+r, or onto a rewritable disc (erased first)";

// A file of the user's that is no disc image of the recorder: it has bytes
// but no side file telling its medium, so the drive would take it for a
// blank disc and record over it (a copy made without its side file, or any
// file named by mistake).
std::string ForeignImage(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return {};
  struct stat side {};
  if (::stat((path + ".medium").c_str(), &side) == 0) return {};
  return "it holds " + std::to_string(st.st_size) + " bytes but no side file '" + path +
         ".medium' tells its medium (it is no disc image of this recorder, or it was copied without its side "
         "file), so it is not recorded over";
}

// Where a path leads, for telling two names of one image apart.
std::string SameFileKey(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : p.string();
}

bool IsWriteOnce(uint32_t media) { return media == kMediaCdR || media == kMediaDvdR || media == kMediaDvdPlusR; }

// The first component of path that exists but is not a folder, or "".
std::string NonFolderComponent(const std::string& path) {
  std::string prefix;
  size_t at = 0;
  while (at < path.size()) {
    size_t next = path.find('/', at + 1);
    prefix = path.substr(0, next == std::string::npos ? path.size() : next);
    struct stat st {};
    if (!prefix.empty() && ::stat(prefix.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return prefix;
    if (next == std::string::npos) break;
    at = next;
  }
  return "";
}

size_t CountTitleSetFiles(const std::string& dir) {
  size_t n = 0;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  while (dirent* e = ::readdir(d)) {
    const char* s = e->d_name;
    if (std::strlen(s) == 12 && ::strncasecmp(s, "vts_", 4) == 0 && ::strcasecmp(s + 6, "_0.ifo") == 0)
      ++n;
  }
  ::closedir(d);
  return n;
}

// Title sets of a DVD-Video folder target (in it or in its VIDEO_TS).
size_t CountTitleSets(const std::string& folder) {
  size_t n = CountTitleSetFiles(folder);
  if (n) return n;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return 0;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, "VIDEO_TS") == 0) n += CountTitleSetFiles(folder + e->d_name + "/");
  }
  ::closedir(d);
  return n;
}

}  // namespace

DiscWriteHost::DiscWriteHost(FILE* err, bool terminal) : err_(err), terminal_(terminal) {}

DiscWriteHost::~DiscWriteHost() { ReleaseFilter(); }

void DiscWriteHost::OpenStandardFiles() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is the one closed.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

std::string DiscWriteHost::AbsolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return path;
  std::string base = cwd;
  if (base.empty() || base.back() != '/') base += '/';
  std::string rest = path;
  while (rest.compare(0, 2, "./") == 0) rest.erase(0, 2);
  if (rest == ".") rest.clear();
  return base + rest;
}

void DiscWriteHost::Error(const std::string& text) {
  if (progress_) progress_->Close();
  std::fprintf(err_, "discwrite: %s\n", text.c_str());
  std::fflush(err_);
}

int DiscWriteHost::Main(int argc, const char* const* argv) {
  HostOptions options;
  std::string error;
  switch (HostOptions::ParseArgs(argc, argv, options, error)) {
    case HostOptions::Parse::Help:
      std::fputs(HostOptions::HelpText().c_str(), stdout);
      return kExitOk;
    case HostOptions::Parse::Bad:
      Error(error);
      std::fprintf(err_, "Try 'discwrite --help'.\n");
      return kExitUsage;
    case HostOptions::Parse::Ok:
      break;
  }
  return Run(options);
}

bool DiscWriteHost::IsDvdFolder() const { return !onDrive_ && o_.format == kFormatDvdVideo; }

bool DiscWriteHost::NeedsNewWriterPerRecording() const {
  // The writers that end their session (or close themselves) when a
  // recording ends need a new writer before the next recording.
  if (o_.format >= 4 && o_.format <= 8) return false;  // Video CD tracks, staged AVI files
  if ((o_.format == 9 || o_.format == 10) && !o_.folder.empty()) return false;  // BDAV folder
  return true;
}

size_t DiscWriteHost::WholePackSize() const {
  // The DVD formats lay a program stream down pack by pack in 2048-byte
  // sectors; the medium's default on a DVD medium is one of them.
  if (o_.format >= 1 && o_.format <= 3) return kDvdPackSize;
  if (o_.format == 0 && onDrive_) {
    const uint32_t media = o_.media ? o_.media : kMediaDvdR;
    if (!DriveMedium::IsCdCode(media) && media != kMediaBd) return kDvdPackSize;
  }
  return 0;
}

void DiscWriteHost::NormalisePaths() {
  if (!o_.folder.empty()) {
    o_.folder = AbsolutePath(o_.folder);
    if (o_.folder.back() != '/') o_.folder += '/';
  }
  if (!o_.driveImage.empty()) o_.driveImage = AbsolutePath(o_.driveImage);
  for (std::string& next : o_.nextDiscs) next = AbsolutePath(next);
  if (!o_.workFolder.empty()) o_.workFolder = AbsolutePath(o_.workFolder);
  for (std::string& image : o_.nextDiscs) image = AbsolutePath(image);
}

DiscWriteHost::Outcome DiscWriteHost::ValidateInputs() {
  // Every file is opened once, before anything is recorded: a name that is
  // wrong records nothing. A named pipe (or standard input) is only looked
  // at now and opened when its turn comes: its producer may be waiting for
  // the one before it to be read, and what is read from it to tell its kind
  // stays with its reader for the recording.
  readers_.clear();
  for (const std::string& in : o_.inputs) {
    struct stat st {};
    if (in != "-" && ::stat(in.c_str(), &st) != 0)
      return {"cannot open input '" + in + "': " + std::strerror(errno)};
    if (in == "-" || S_ISFIFO(st.st_mode)) {
      if (in != "-" && ::access(in.c_str(), R_OK) != 0)
        return {"cannot open input '" + in + "': " + std::strerror(errno)};
      readers_.push_back(nullptr);
      continue;
    }
    auto reader = std::make_unique<InputReader>();
    std::string error;
    if (!reader->Open(in, error)) return {error};
    readers_.push_back(std::move(reader));
  }
  return {};
}

DiscWriteHost::Outcome DiscWriteHost::PrepareTarget() {
  DriveTable& drives = DriveTable::Instance();
  onDrive_ = !o_.driveImage.empty();
  if (onDrive_) {
    targetText_ = "disc image '" + o_.driveImage + "'";
    // Each disc of a job is an image of its own: one named twice would be
    // recorded over by the next disc of the same job.
    std::vector<std::string> keys{SameFileKey(o_.driveImage)};
    for (const std::string& image : o_.nextDiscs) {
      const std::string key = SameFileKey(image);
      if (std::find(keys.begin(), keys.end(), key) != keys.end())
        return {"disc image '" + image + "' is named twice: each disc of the job needs an image of its own"};
      keys.push_back(key);
    }
    const std::string foreign = ForeignImage(o_.driveImage);
    if (!foreign.empty()) return {"cannot use '" + o_.driveImage + "' as a disc image: " + foreign};
    for (const std::string& image : o_.nextDiscs) {
      const std::string foreign = ForeignImage(image);
      if (!foreign.empty()) return {"cannot queue '" + image + "' as a next disc: " + foreign};
    }
    int fd = ::open(o_.driveImage.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return {"cannot open disc image '" + o_.driveImage + "': " + std::strerror(errno)};
    ::close(fd);
    const uint32_t media = o_.media ? o_.media : kMediaDvdR;
    drives.RemoveDrive(kDriveLetter);
    HRESULT hr = drives.AddDrive(kDriveLetter, o_.driveImage, DriveMedium::ForCode(media));
    if (FAILED(hr)) return {"cannot use disc image '" + o_.driveImage + "': " + Describe(hr)};
    DriveMedium loaded;
    const bool known = drives.GetMedium(kDriveLetter, &loaded);
    if (o_.media && known && loaded.mediaCode != o_.media) {
      drives.RemoveDrive(kDriveLetter);
      return {"disc image '" + o_.driveImage + "' already holds a medium of code " +
              Hex(HRESULT(loaded.mediaCode)) + " (" + HostOptions::MediaName(loaded.mediaCode) + "), not " +
              Hex(HRESULT(o_.media)) + " (" + HostOptions::MediaName(o_.media) + ")"};
    }
    // Without --media an image made before keeps its medium: the choices
    // below, and the discs queued behind it, follow that one.
    if (!o_.media && known) o_.media = loaded.mediaCode;
    // Blank media of the same kind behind the first, for a job of several
    // discs; the drive loads each when the one before is finished. A name
    // the drive could not open then is told now, before anything is
    // recorded.
    const uint32_t queued = o_.media ? o_.media : media;
    for (const std::string& next : o_.nextDiscs) {
      struct stat st {};
      const bool exists = ::stat(next.c_str(), &st) == 0;
      const std::string parent = next.substr(0, next.rfind('/') + 1);
      if (exists ? ::access(next.c_str(), R_OK | W_OK) != 0 : ::access(parent.c_str(), W_OK | X_OK) != 0)
        return {"cannot open disc image '" + next + "': " + std::strerror(errno)};
      // The drive loads an image with the medium its side file keeps: a
      // write-once disc burnt before cannot take a data disc, and finding
      // that out after the first disc would throw the rest of the job away.
      DriveMedium kept;
      std::ifstream side(next + ".medium", std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(side)), std::istreambuf_iterator<char>());
      if (o_.format == kFormatAviDataDisc && exists && st.st_size > 0 && !text.empty() && kept.FromText(text) &&
          kept.holdsData && IsWriteOnce(kept.mediaCode)) {
        drives.RemoveDrive(kDriveLetter);
        return {"the " + std::string(HostOptions::MediaName(kept.mediaCode)) + " in disc image '" + next +
                "' already holds data: " + kDataDiscMedia};
      }
      hr = drives.QueueMedium(kDriveLetter, next, DriveMedium::ForCode(queued));
      if (FAILED(hr)) return {"cannot queue disc image '" + next + "': " + Describe(hr)};
    }
    nextDiscsLeft_ = o_.nextDiscs.size();
    DriveMedium medium;
    if (drives.GetMedium(kDriveLetter, &medium)) discSectors_ = medium.capacity;
    if (o_.format == kFormatAviDataDisc && medium.holdsData && IsWriteOnce(medium.mediaCode)) {
      drives.RemoveDrive(kDriveLetter);
      return {"the " + std::string(HostOptions::MediaName(medium.mediaCode)) + " in disc image '" + o_.driveImage +
              "' already holds data: " + kDataDiscMedia};
    }
    driveString_ = u"X:\\";
    driveIndex_ = static_cast<uint32_t>(drives.DriveIndex(kDriveLetter));
    return {};
  }
  targetText_ = "folder '" + o_.folder + "'";
  const std::string bad = NonFolderComponent(o_.folder);
  if (!bad.empty()) return {"cannot record into folder '" + o_.folder + "': '" + bad + "' is not a folder"};
  driveString_ = AnsiToWide(o_.folder.c_str());
  return {};
}

std::string DiscWriteHost::StagingFolder() const {
  std::string work = o_.workFolder.empty() ? TempPath() : o_.workFolder;
  if (work.back() != '/') work += '/';
  return work;
}

DiscWriteHost::Outcome DiscWriteHost::PrepareWorkFolder() {
  // A burn onto it would only say "not possible" after every recording.
  if (onDrive_ && o_.media == kMediaBd) return {"data discs go onto CD and DVD media, not bd-re"};
  const std::string work = StagingFolder();
  const std::string why = "cannot stage the recordings in the working folder '" + work + "': ";
  const std::string bad = NonFolderComponent(work);
  if (!bad.empty()) return {why + "'" + bad + "' is not a folder"};
  for (size_t at = work.find('/', 1); at != std::string::npos; at = work.find('/', at + 1)) {
    const std::string part = work.substr(0, at);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return {why + std::strerror(errno)};
  }
  if (::access(work.c_str(), W_OK | X_OK) != 0) return {why + std::strerror(errno)};
  if (o_.workFolder.empty()) {
    // Without --work the recordings are staged in a folder of this run's
    // own: runs side by side in the shared temporary folder would number
    // their disc folders into one another's and burn each other's files.
    std::string name = work + "discwrite-XXXXXX";
    if (!::mkdtemp(&name[0])) return {why + std::strerror(errno)};
    o_.workFolder = name + "/";
    ownWorkFolder_ = true;
  }
  return {};
}

void DiscWriteHost::RemoveOwnWorkFolder() {
  if (!ownWorkFolder_) return;
  // Only what is empty goes: recordings kept by a failed burn stay.
  const std::string work = o_.workFolder;
  if (DIR* d = ::opendir(work.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (std::strncmp(e->d_name, "DISC_", 5) != 0) continue;
      ::rmdir((work + e->d_name + "/HDImage").c_str());
      ::rmdir((work + e->d_name).c_str());
    }
    ::closedir(d);
  }
  ::rmdir(work.c_str());
}

DiscWriteHost::Outcome DiscWriteHost::CheckFitsDisc(const InputReader& reader) const {
  const uint32_t media = o_.media ? o_.media : kMediaDvdR;
  uint32_t sectors = discSectors_;
  // A CD's file system keeps its files within a bound of its own.
  if (DriveMedium::IsCdCode(media)) sectors = std::min(sectors, AviDataDiscBurner::kCdVolumeSectors);
  if (o_.format != kFormatAviDataDisc || !onDrive_ || sectors <= AviDataDiscBurner::kFirstFileSector) return {};
  // The size of a pipe is not known: the burn checks it.
  const uint64_t room = uint64_t(sectors - AviDataDiscBurner::kFirstFileSector) * AviDataDiscBurner::kSectorSize;
  if (reader.Size() <= room) return {};
  return {"'" + reader.Name() + "' (" + std::to_string(reader.Size()) + " bytes) does not fit on one disc: a " +
          HostOptions::MediaName(media) + " data disc holds a recording of at most " + std::to_string(room) +
          " bytes, and a recording is not spread over discs"};
}

DiscWriteHost::Outcome DiscWriteHost::CreateFilter() {
  ComPtr<IClassFactory> factory;
  HRESULT hr = DllGetClassObject(CLSID_DiscWriteFilter, IID_IClassFactory, factory.ReceiveVoid());
  if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, IID_IBaseFilter, filter_.ReceiveVoid());
  if (SUCCEEDED(hr)) hr = filter_->QueryInterface(IID_IDiscWriteControl, control_.ReceiveVoid());
  if (SUCCEEDED(hr)) hr = filter_->QueryInterface(IID_IKsPropertySet, props_.ReceiveVoid());
  if (FAILED(hr)) return {"cannot create the disc-write filter: " + Describe(hr)};
  auto refused = [](HRESULT r, const std::string& what) -> Outcome {
    if (SUCCEEDED(r)) return {};
    return {"the filter refused " + what + ": " + Describe(r)};
  };
  Outcome r = refused(control_->SetDriveIndex(driveIndex_), "the drive index");
  if (r.Ok())
    r = refused(control_->SetDiscFormat(o_.format), std::string("the format ") + HostOptions::FormatName(o_.format));
  if (r.Ok() && !o_.workFolder.empty())
    r = refused(control_->SetWorkFolder(AnsiToWide(o_.workFolder.c_str()).c_str()),
                "the working folder '" + o_.workFolder + "'");
  if (r.Ok() && o_.imageMode) r = refused(control_->SetImageMode(1), "image mode");
  if (!r.Ok()) return r;
  graph_.reset(new GraphDriver(filter_.Get()));
  hr = graph_->Connect();
  if (FAILED(hr)) return {"cannot connect to the filter's input pin: " + Describe(hr)};
  return {};
}

DiscWriteHost::Outcome DiscWriteHost::SelectWriter() {
  // The label and the properties are set again for every writer: each new
  // writer starts from its own defaults.
  writerReady_ = false;
  writerChosen_ = false;
  const std::string format = HostOptions::FormatName(o_.format);
  if (o_.labelGiven) {
    HRESULT r = control_->SetVolumeLabel(AnsiToWide(o_.label.c_str()).c_str());
    if (FAILED(r)) return {"the filter refused the volume label: " + Describe(r)};
  }
  HRESULT r = control_->SetRecordingDrive(driveString_.c_str());
  CheckClosingEvents();
  if (r != S_OK)
    return {"cannot record " + format + " into " + targetText_ + ": " +
                (r == S_FALSE ? std::string("the writer took nothing") : Describe(r)),
            r};
  writerChosen_ = writerUnused_ = true;
  if (o_.chaptersGiven) {
    uint32_t minutes = o_.chapterMinutes;
    r = props_->Set(kDiscWritePropertySet, kPropMaxDuration, nullptr, 0, &minutes, sizeof minutes);
    if (r == E_NOTIMPL) return {"the " + format + " writer takes no chapter interval"};
    if (FAILED(r)) return {"the filter refused the chapter interval: " + Describe(r)};
  }
  if (o_.modeGiven) {
    uint32_t mode = o_.mode;
    r = props_->Set(kDiscWritePropertySet, kPropRecordMode, nullptr, 0, &mode, sizeof mode);
    if (r == E_NOTIMPL) return {"the " + format + " writer takes no recording mode"};
    if (FAILED(r)) return {"the filter refused the recording mode: " + Describe(r)};
  }
  writerReady_ = writerChosen_ = writerUnused_ = true;
  return {};
}

DiscWriteHost::Outcome DiscWriteHost::CheckStreamKind(const InputReader& reader) const {
  using Kind = InputReader::Kind;
  const std::string name = "'" + reader.Name() + "'";
  const Kind kind = reader.GetKind();
  if (reader.IsEmpty()) return {"input " + name + " is empty"};
  if (kind == Kind::Unknown)
    return {"cannot tell what kind of stream " + name +
            " is (expected an MPEG program stream, a transport stream, DV or AVI)"};
  uint32_t format = o_.format;
  bool bdavMedium = false;
  if (format == 0 && onDrive_) {
    // The medium's default format decides.
    const uint32_t media = o_.media ? o_.media : kMediaDvdR;
    bdavMedium = media == kMediaBd;
    format = DriveMedium::IsCdCode(media) ? 4 : bdavMedium ? 9 : 1;
  }
  std::vector<Kind> takes = {Kind::ProgramStream};
  if (format == 8) takes = {Kind::Avi};
  if (format == 9) takes = bdavMedium ? std::vector<Kind>{Kind::TransportStream, Kind::Dv}
                                      : std::vector<Kind>{Kind::TransportStream};
  if (format == 10) takes = {Kind::Dv};
  for (Kind k : takes)
    if (k == kind) return {};
  std::string wanted;
  for (Kind k : takes)
    wanted += std::string(wanted.empty() ? "" : " or ") + InputReader::KindWithArticle(k);
  return {name + " is " + InputReader::KindWithArticle(kind) + ", but " + HostOptions::FormatName(o_.format) +
          " takes " + wanted};
}

DiscWriteHost::Outcome DiscWriteHost::StreamInput(InputReader& reader) {
  ComPtr<IStream> pinStream;
  if (o_.useIStream) {
    pinStream = graph_->InputStream();
    if (!pinStream) return {"the input pin offers no IStream"};
  }
  HRESULT hr = graph_->Pause();
  if (FAILED(hr)) return {"the filter did not pause: " + Describe(hr)};
  hr = graph_->Run(0);
  if (FAILED(hr)) return {"the filter did not run: " + Describe(hr)};
  const bool aviTimes = reader.GetKind() == InputReader::Kind::Avi;
  InputReader::Sample s;
  std::string error;
  // Where the sample goes: the input's offset less what was dropped.
  uint64_t position = 0;
  const bool wholePacks = WholePackSize() != 0;
  for (; reader.Next(s, error); position += s.length) {
    if (reader.HasDropped()) ReportDropped(reader);
    if (wholePacks && !s.sync && InputReader::HasNavPacket(s.data, s.length)) {
      // Players read it as a navigation pack (and libdvdnav has crashed on
      // such a pack): no title may hold it.
      brokenNavPack_ = true;
      return {"pack " + std::to_string(position / kDvdPackSize) + " (at byte " + std::to_string(s.offset) +
              " of the input) is a navigation pack whose layout does not hold (pack header, system header, "
              "PCI and DSI of their fixed lengths); the recording is refused"};
    }
    if (pinStream) {
      ULONG written = 0;
      hr = pinStream->Seek(int64_t(position), STREAM_SEEK_SET, nullptr);
      if (SUCCEEDED(hr)) hr = pinStream->Write(s.data, ULONG(s.length), &written);
      if (FAILED(hr)) return {"a write through IStream failed: " + Describe(hr)};
      // S_FALSE, or fewer bytes: the writer refused them.
      if (hr != S_OK || written != s.length)
        return {"the writer took no more data through IStream (full, at a format limit, a stream the disc cannot take such as PAL onto an NTSC disc, or a write failed)"};
    } else {
      // The sample wraps the reader's bytes: the writer copies what it keeps.
      ComPtr<MediaSample> sample(new MediaSample(const_cast<BYTE*>(s.data), s.length));
      sample->SetActualDataLength(LONG(s.length));
      sample->SetSyncPoint(s.sync);
      if (aviTimes) {
        REFERENCE_TIME start = REFERENCE_TIME(position), stop = REFERENCE_TIME(position + s.length);
        sample->SetTime(&start, &stop);
      }
      hr = graph_->Deliver(sample.Get());
      if (hr == S_FALSE) return {"the writer took no more data (full, at a format limit, a stream the disc cannot take such as PAL onto an NTSC disc, or a write failed)"};
      if (FAILED(hr)) return {"the writer refused data: " + Describe(hr)};
    }
    progress_->InputProgress(s.offset + s.length);
  }
  ReportDropped(reader);
  return {error};
}

DiscWriteHost::Outcome DiscWriteHost::CheckRecorded(const InputReader& reader, size_t titlesBefore) {
  Outcome r;
  for (const GraphEvent& ev : graph_->Events().Pending()) {
    if (!r.Ok()) break;
    if (ev.code == EC_USERABORT)
      r = {"the writer stopped taking data (full, at a format limit, a stream the disc cannot take such as PAL onto an NTSC disc, or a write failed)"};
    else if (ev.code == EC_ERRORABORT)
      r = {"streaming ended with an error: " + Describe(HRESULT(ev.param1))};
    else if (ev.code == kProgressEvent && ev.param1 == kStepFailed)
      r = {"the writer reported a failure"};
  }
  graph_->Events().Clear();
  const std::string noNavPacks = "'" + reader.Name() + "' is " +
                                 (reader.GetKind() == InputReader::Kind::ProgramStream
                                      ? std::string("a program stream without DVD navigation packs")
                                      : InputReader::KindWithArticle(reader.GetKind())) +
                                 ", but " + (IsDvdFolder() ? "dvd-video" : HostOptions::FormatName(o_.format)) +
                                 " takes a DVD program stream (a navigation pack at the start of each VOBU)";
  if (r.Ok() && IsDvdFolder() && CountTitleSets(o_.folder) != titlesBefore + 1)
    r = {reader.SyncSamples() == 0 ? noNavPacks : std::string("no title was written (the disk may be full)")};
  // On a disc the DVD writers make a title, a VOB, of navigation packs
  // only: without one nothing was recorded, whatever the writer took.
  // The writer may also have stopped at it: the stream is what to tell.
  if (onDrive_ && WholePackSize() && reader.SyncSamples() == 0 && !reader.IsEmpty()) r = {noNavPacks};
  return r;
}

DiscWriteHost::Outcome DiscWriteHost::RecordInput(size_t index) {
  if (!readers_[index]) {
    auto reader = std::make_unique<InputReader>();
    std::string error;
    if (!reader->Open(o_.inputs[index], error)) return {error};
    readers_[index] = std::move(reader);
  }
  InputReader& reader = *readers_[index];
  Outcome r = CheckStreamKind(reader);
  if (r.Ok()) r = CheckFitsDisc(reader);
  if (!r.Ok()) return r;
  reader.SetWholePacks(WholePackSize());
  if (onDrive_ && !o_.formatGiven && o_.format == 0 && o_.media == kMediaBd) {
    // The medium's default (0) would record DV: a BD recording takes bdav
    // for a transport stream and bdav-dv for DV, input by input.
    const uint32_t chosen = reader.GetKind() == InputReader::Kind::Dv ? 10 : 9;
    HRESULT hr = control_->SetDiscFormat(chosen);
    if (FAILED(hr)) return {std::string("the filter refused the format ") + HostOptions::FormatName(chosen) + ": " + Describe(hr)};
    Error("'" + reader.Name() + "' is " + InputReader::KindWithArticle(reader.GetKind()) + ": recording " +
          HostOptions::FormatName(chosen));
    writerReady_ = false;
  }
  if (!writerReady_) {
    ChooseVideoCdStandard(reader);
    r = SelectWriter();
    if (!r.Ok()) return r;
  }
  const size_t titlesBefore = IsDvdFolder() ? CountTitleSets(o_.folder) : 0;
  progress_->BeginInput(index, readers_.size(), reader.Name(), reader.Size());
  graph_->Events().Clear();
  droppedNotes_ = 0;
  droppedBytes_ = 0;
  writerUnused_ = false;
  brokenNavPack_ = false;
  r = StreamInput(reader);
  if (IsDvdFolder() && WholePackSize() && (reader.SyncSamples() == 0 || brokenNavPack_)) {
    // Without a navigation pack no title can come of it, and a title must
    // not hold a broken one: throw away what the writer laid down, so that
    // no VOB is left without its IFO.
    control_->StopFinalize();
  }
  graph_->EndOfStream();
  graph_->Stop();
  if (NeedsNewWriterPerRecording()) writerReady_ = false;
  if (r.Ok()) {
    r = CheckRecorded(reader, titlesBefore);
  } else {
    graph_->Events().Clear();
  }
  progress_->EndInput(r.Ok());
  return r;
}

void DiscWriteHost::ChooseVideoCdStandard(const InputReader& reader) {
  // "vcd" and "svcd" name the format; its code also tells the discs'
  // players whether the tracks are PAL (5, 7) or NTSC (4, 6), and that
  // follows the stream. A code given by number stays as given.
  if (!o_.formatNamed || o_.format < 4 || o_.format > 7) return;
  const int standard = reader.VideoStandard();
  if (standard < 0) return;
  const uint32_t code = (o_.format & ~1u) + uint32_t(standard);
  if (code == o_.format || !control_ || FAILED(control_->SetDiscFormat(code))) return;
  o_.format = code;
  Error("'" + reader.Name() + "' is " + (standard ? "PAL" : "NTSC") + ": recording " +
        HostOptions::FormatName(code & ~1u) + " as " + (standard ? "PAL" : "NTSC") + " (format code " +
        std::to_string(code) + ")");
}

void DiscWriteHost::ReportDropped(InputReader& reader) {
  for (const InputReader::Dropped& d : reader.TakeDropped()) {
    droppedBytes_ += d.length;
    if (++droppedNotes_ <= kDroppedNotesShown) {
      Error("'" + reader.Name() + "': dropped " + std::to_string(d.length) + " byte" + (d.length == 1 ? "" : "s") +
            " at byte " + std::to_string(d.offset) + " (" + d.why + ")");
    } else if (droppedNotes_ == kDroppedNotesShown + 1) {
      Error("'" + reader.Name() + "': more damage; only the first " + std::to_string(kDroppedNotesShown) +
            " places are shown");
    }
  }
  if (reader.AtEnd() && droppedNotes_ > kDroppedNotesShown) {
    Error("'" + reader.Name() + "': dropped " + std::to_string(droppedBytes_) + " bytes in " +
          std::to_string(droppedNotes_) + " places in all");
    droppedNotes_ = 0;
  }
}

DiscWriteHost::Outcome DiscWriteHost::WaitForFinalizing(HRESULT started) {
  Outcome r;
  if (FAILED(started)) r = {Describe(started)};
  bool done = false;
  GraphEvent ev;
  // Folder writers finalise in this thread and have posted everything
  // already; workers post while they run.
  while (!done && graph_->Events().WaitForEvent(&ev, FAILED(started) ? 0 : kFinalizeQuietLimitMs)) {
    if (ev.code != kProgressEvent) continue;
    progress_->OnProgress(uint32_t(ev.param1), uint32_t(ev.param2));
    switch (ev.param1) {
      case kStepFailed:
        r = {"the writer reported a failure"};
        // The burn keeps what it did not put on a disc.
        if (o_.format == kFormatAviDataDisc)
          r.failure += "; the recordings not burnt stay in '" + StagingFolder() +
                       "DISC_*/HDImage/' as tmp*.avi (AVI files that a later run takes as inputs)";
        done = true;
        break;
      case kStepCancelled: r = {"the job was cancelled"}; done = true; break;
      case kStepInsertNextDisc:
        // The drive has loaded the next queued disc, if one was given.
        if (nextDiscsLeft_ > 0 && SUCCEEDED(control_->ResumeFinalize())) {
          --nextDiscsLeft_;
          break;
        }
        if (nextDiscsLeft_ > 0 && o_.format == kFormatAviDataDisc) {
          // The drive loaded it, but it cannot take the job (it holds data).
          const std::string& next = o_.nextDiscs[o_.nextDiscs.size() - nextDiscsLeft_];
          r = {"the next disc, disc image '" + next + "', cannot take the rest of the job: " + kDataDiscMedia};
        } else {
          r = {"the job needs another disc; give one --next-disc IMAGE for each further disc "
               "(in the same run, with the recordings) to go on"};
        }
        control_->StopFinalize();
        done = true;
        break;
      case kStepJobDone: done = true; break;
      default: break;
    }
  }
  progress_->Close();
  if (r.Ok() && !done) r = {"no end of the job was reported"};
  return r;
}

DiscWriteHost::Outcome DiscWriteHost::FinalizeJob() {
  // The writer of the last recording has closed its title and still knows
  // its target; without one (no input, or the last choice failed) a new
  // one is chosen just to finalise.
  Outcome r;
  if (o_.format == kFormatAviDataDisc && staged_ == 0)
    return {"nothing to burn: no recording was staged in this run (a data disc burns the AVI files given with "
            "--finalize in the same run)"};
  if (!writerChosen_) {
    r = SelectWriter();
    // A folder that holds every title it can take refuses a new title, but
    // its writer stays chosen and finalises what is there.
    if (r.code == QTX_E_LIMIT && IsDvdFolder()) r = {};
  }
  if (r.Ok() && IsDvdFolder() && CountTitleSets(o_.folder) == 0) r = {"the folder holds no title"};
  graph_->Events().Clear();
  if (r.Ok()) r = WaitForFinalizing(control_->StartFinalize());
  if (writerChosen_ && writerUnused_ && IsDvdFolder()) {
    // The writer chosen only to finalise opened an empty title of its own.
    control_->StopFinalize();
  }
  return r;
}

void DiscWriteHost::CheckClosingEvents() {
  if (!graph_) return;
  for (const GraphEvent& ev : graph_->Events().Pending()) {
    if (ev.code != EC_ERRORABORT) continue;
    Error("the previous recording's writer failed to close " + targetText_ + ": " + Describe(HRESULT(ev.param1)) +
          " (the disc's index may not list that recording)");
    closingFailed_ = true;
  }
  graph_->Events().Clear();
}

void DiscWriteHost::CloseLastWriter() {
  uint32_t format = 0;
  if (!writerChosen_ || !control_ || FAILED(control_->GetDiscFormat(&format))) return;
  // Releasing the graph first would leave the closing writer without a sink.
  if (format == kFormatDvdVr) {
    // A new selection replaces the DVD-VR writer; the new one, closed
    // unused, leaves the disc as it is.
    control_->SetRecordingDrive(driveString_.c_str());
  } else if (format == kFormatBdavTs || format == kFormatBdavDv) {
    // A BDAV writer closed unused would add an empty title, so the last one
    // is closed by a selection that finds no drive.
    control_->SetRecordingDrive(u"");
  } else {
    return;
  }
  CheckClosingEvents();
}

void DiscWriteHost::ReleaseFilter() {
  graph_.reset();
  props_.Reset();
  control_.Reset();
  filter_.Reset();
}

int DiscWriteHost::Run(HostOptions options) {
  o_ = std::move(options);
  NormalisePaths();
  Outcome r = ValidateInputs();
  if (r.Ok() && o_.format == kFormatAviDataDisc && o_.finalize && !o_.driveImage.empty() &&
      o_.inputs.size() > 1 + o_.nextDiscs.size()) {
    // Each recording is burnt onto a disc of its own: a job short of discs
    // would stop after the last one and throw the rest of its recordings
    // away (for standard input, the only copy).
    r = {std::to_string(o_.inputs.size()) + " recordings make " + std::to_string(o_.inputs.size()) +
         " data discs, one each; give one --next-disc IMAGE for each further disc"};
  }
  if (r.Ok()) r = PrepareTarget();
  if (r.Ok() && o_.format == kFormatAviDataDisc) r = PrepareWorkFolder();
  if (!r.Ok()) {
    Error(r.failure);
    return kExitFailed;
  }
  CoInitialize(nullptr);
  progress_.reset(new ProgressDisplay(err_, terminal_, o_.quiet));
  bool failed = false;
  r = CreateFilter();
  if (!r.Ok()) {
    Error(r.failure);
    failed = true;
  } else {
    // Each input that can be recorded is; a failure costs only its own.
    for (size_t i = 0; i < readers_.size(); ++i) {
      Outcome recorded = RecordInput(i);
      readers_[i].reset();  // its file or pipe is done with
      if (recorded.Ok()) ++staged_;
      if (!recorded.Ok()) {
        Error("recording " + std::to_string(i + 1) + " ('" + o_.inputs[i] + "') into " + targetText_ +
              " failed: " + recorded.failure);
        failed = true;
      }
    }
    if (o_.finalize) {
      Outcome finalized = FinalizeJob();
      if (!finalized.Ok()) {
        Error("finalising " + targetText_ + " failed: " + finalized.failure);
        failed = true;
      }
    } else if (o_.format == kFormatAviDataDisc && staged_ > 0) {
      // Only this run's filter knows what it staged.
      Error("note: a data disc is burnt at --finalize in the same run; without it nothing went onto " +
            targetText_ + ", and the staged recordings stay in '" + StagingFolder() + "DISC_*/HDImage/'");
    }
  }
  CloseLastWriter();
  if (closingFailed_) failed = true;
  progress_->Close();
  ReleaseFilter();
  RemoveOwnWorkFolder();
  readers_.clear();
  CoUninitialize();
  if (onDrive_) {
    DriveTable& drives = DriveTable::Instance();
    drives.Save(kDriveLetter);
    drives.RemoveDrive(kDriveLetter);
  }
  return failed ? kExitFailed : kExitOk;
}
