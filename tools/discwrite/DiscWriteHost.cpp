#include "tools/discwrite/DiscWriteHost.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "components/DriveMedium.h"
#include "components/DriveTable.h"
#include "components/IDriveInfo.h"
#include "filter/DllEntry.h"
#include "filter/IDiscWriteControl.h"
#include "filter/ProgressEvent.h"
#include "platform/GraphDriver.h"
#include "platform/MediaSample.h"
#include "tools/discwrite/InputReader.h"
#include "tools/discwrite/ProgressDisplay.h"

namespace {

constexpr char kDriveLetter = 'X';
constexpr uint32_t kFinalizeQuietLimitMs = 10 * 60 * 1000;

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

// The writers that end their session (or close themselves) when a
// recording ends need a new writer before the next recording.
bool NeedsNewWriterPerRecording(const HostOptions& o) {
  if (o.format >= 4 && o.format <= 8) return false;  // Video CD tracks, staged AVI files
  if ((o.format == 9 || o.format == 10) && !o.folder.empty()) return false;  // BDAV folder
  return true;
}

}  // namespace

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

int DiscWriteHost::Run(HostOptions o) {
  if (!o.folder.empty()) {
    o.folder = AbsolutePath(o.folder);
    if (o.folder.back() != '/') o.folder += '/';
  }
  if (!o.driveImage.empty()) o.driveImage = AbsolutePath(o.driveImage);
  if (!o.workFolder.empty()) o.workFolder = AbsolutePath(o.workFolder);

  // Every input must be there before anything is recorded.
  for (const std::string& in : o.inputs) {
    if (in == "-") continue;
    struct stat st {};
    if (::stat(in.c_str(), &st) != 0) {
      Error("cannot open input '" + in + "': " + std::strerror(errno));
      return kExitFailed;
    }
    if (S_ISDIR(st.st_mode)) {
      Error("input '" + in + "' is a folder");
      return kExitFailed;
    }
    if (::access(in.c_str(), R_OK) != 0) {
      Error("cannot read input '" + in + "': " + std::strerror(errno));
      return kExitFailed;
    }
    InputReader probe;
    std::string error;
    if (!probe.Open(in, error)) {
      Error(error);
      return kExitFailed;
    }
  }

  // The target: a virtual drive over the image, or the folder itself.
  std::u16string driveString;
  uint32_t driveIndex = 0;
  DriveTable& drives = DriveTable::Instance();
  const bool onDrive = !o.driveImage.empty();
  if (onDrive) {
    int fd = ::open(o.driveImage.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      Error("cannot open disc image '" + o.driveImage + "': " + std::strerror(errno));
      return kExitFailed;
    }
    ::close(fd);
    const uint32_t media = o.media ? o.media : kMediaDvdR;
    drives.RemoveDrive(kDriveLetter);
    HRESULT hr = drives.AddDrive(kDriveLetter, o.driveImage, DriveMedium::ForCode(media));
    if (FAILED(hr)) {
      Error("cannot use disc image '" + o.driveImage + "': " + Describe(hr));
      return kExitFailed;
    }
    DriveMedium loaded;
    if (o.media && drives.GetMedium(kDriveLetter, &loaded) && loaded.mediaCode != o.media) {
      Error("disc image '" + o.driveImage + "' already holds a medium of code " +
            Hex(HRESULT(loaded.mediaCode)) + ", not " + Hex(HRESULT(o.media)));
      drives.RemoveDrive(kDriveLetter);
      return kExitFailed;
    }
    driveString = u"X:\\";
    driveIndex = static_cast<uint32_t>(drives.DriveIndex(kDriveLetter));
  } else {
    std::string bad = NonFolderComponent(o.folder);
    if (!bad.empty()) {
      Error("cannot record into folder '" + o.folder + "': '" + bad + "' is not a folder");
      return kExitFailed;
    }
    driveString = AnsiToWide(o.folder.c_str());
  }
  const std::string targetText = onDrive ? "disc image '" + o.driveImage + "'" : "folder '" + o.folder + "'";

  CoInitialize(nullptr);
  int status = kExitOk;
  {
    ComPtr<IClassFactory> factory;
    ComPtr<IBaseFilter> filter;
    ComPtr<IDiscWriteControl> control;
    ComPtr<IKsPropertySet> props;
    HRESULT hr = DllGetClassObject(CLSID_DiscWriteFilter, IID_IClassFactory, factory.ReceiveVoid());
    if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, IID_IBaseFilter, filter.ReceiveVoid());
    if (SUCCEEDED(hr)) hr = filter->QueryInterface(IID_IDiscWriteControl, control.ReceiveVoid());
    if (SUCCEEDED(hr)) hr = filter->QueryInterface(IID_IKsPropertySet, props.ReceiveVoid());
    factory.Reset();
    if (FAILED(hr)) {
      Error("cannot create the disc-write filter: " + Describe(hr));
      status = kExitFailed;
    }

    auto setting = [&](HRESULT r, const std::string& what) {
      if (SUCCEEDED(r)) return true;
      Error("the filter refused " + what + ": " + Describe(r));
      status = kExitFailed;
      return false;
    };
    std::u16string label = AnsiToWide(o.label.c_str());
    if (status == kExitOk) {
      bool ok = setting(control->SetDriveIndex(driveIndex), "the drive index") &&
                setting(control->SetDiscFormat(o.format),
                        std::string("the format ") + HostOptions::FormatName(o.format));
      if (ok && !o.workFolder.empty())
        ok = setting(control->SetWorkFolder(AnsiToWide(o.workFolder.c_str()).c_str()),
                     "the working folder '" + o.workFolder + "'");
      if (ok && o.labelGiven)
        setting(control->SetVolumeLabel(label.c_str()), "the volume label");
    }

    // Chooses and opens a writer for the target, with the label and the
    // properties set again for it.
    auto selectWriter = [&]() -> bool {
      if (o.labelGiven && !setting(control->SetVolumeLabel(label.c_str()), "the volume label"))
        return false;
      HRESULT r = control->SetRecordingDrive(driveString.c_str());
      if (r != S_OK) {
        Error("cannot record " + std::string(HostOptions::FormatName(o.format)) + " into " + targetText +
              ": " + (r == S_FALSE ? std::string("the writer took nothing") : Describe(r)));
        status = kExitFailed;
        return false;
      }
      if (o.chaptersGiven) {
        uint32_t minutes = o.chapterMinutes;
        if (!setting(props->Set(kDiscWritePropertySet, kPropMaxDuration, nullptr, 0, &minutes,
                                sizeof minutes),
                     "the chapter interval"))
          return false;
      }
      if (o.modeGiven) {
        uint32_t mode = o.mode;
        if (!setting(props->Set(kDiscWritePropertySet, kPropRecordMode, nullptr, 0, &mode, sizeof mode),
                     "the recording mode"))
          return false;
      }
      return true;
    };

    ProgressDisplay progress(err_, terminal_, o.quiet);
    std::unique_ptr<GraphDriver> graph;
    if (status == kExitOk) {
      graph.reset(new GraphDriver(filter.Get()));
      hr = graph->Connect();
      if (FAILED(hr)) {
        Error("cannot connect to the filter's input pin: " + Describe(hr));
        status = kExitFailed;
      }
    }

    const bool dvdFolder = !onDrive && o.format == kFormatDvdVideo;
    for (size_t i = 0; status == kExitOk && i < o.inputs.size(); ++i) {
      if ((i == 0 || NeedsNewWriterPerRecording(o)) && !selectWriter()) break;
      const std::string& name = o.inputs[i];
      InputReader reader;
      std::string error;
      if (!reader.Open(name, error)) {
        Error(error);
        status = kExitFailed;
        break;
      }
      const size_t titlesBefore = dvdFolder ? CountTitleSets(o.folder) : 0;
      progress.BeginInput(i, o.inputs.size(), name == "-" ? "standard input" : name, reader.Size());
      graph->Events().Clear();
      std::string failure;
      ComPtr<IStream> pinStream;
      if (o.useIStream) {
        pinStream = graph->InputStream();
        if (!pinStream) failure = "the input pin offers no IStream";
      }
      if (failure.empty()) {
        hr = graph->Pause();
        if (FAILED(hr)) failure = "the filter did not pause: " + Describe(hr);
      }
      if (failure.empty()) {
        hr = graph->Run(0);
        if (FAILED(hr)) failure = "the filter did not run: " + Describe(hr);
      }
      const bool aviTimes = reader.GetKind() == InputReader::Kind::Avi;
      InputReader::Sample s;
      while (failure.empty() && reader.Next(s, error)) {
        if (pinStream) {
          ULONG written = 0;
          hr = pinStream->Seek(int64_t(s.offset), STREAM_SEEK_SET, nullptr);
          if (SUCCEEDED(hr)) hr = pinStream->Write(s.data, ULONG(s.length), &written);
          if (FAILED(hr) || written != s.length) failure = "a write through IStream failed: " + Describe(hr);
        } else {
          // The sample wraps the read buffer: the writer copies what it keeps.
          ComPtr<MediaSample> sample(new MediaSample(const_cast<BYTE*>(s.data), s.length));
          sample->SetActualDataLength(LONG(s.length));
          sample->SetSyncPoint(s.sync);
          if (aviTimes) {
            REFERENCE_TIME start = REFERENCE_TIME(s.offset), stop = REFERENCE_TIME(s.offset + s.length);
            sample->SetTime(&start, &stop);
          }
          hr = graph->Deliver(sample.Get());
          if (hr == S_FALSE)
            failure = "the writer took no more data (full, at a format limit, or a write failed)";
          else if (FAILED(hr))
            failure = "the writer refused data: " + Describe(hr);
        }
        progress.InputProgress(s.offset + s.length);
      }
      if (failure.empty() && !error.empty()) failure = error;
      graph->EndOfStream();
      graph->Stop();
      for (const GraphEvent& ev : graph->Events().Pending()) {
        if (ev.code == EC_USERABORT && failure.empty())
          failure = "the writer stopped taking data (full, at a format limit, or a write failed)";
        else if (ev.code == EC_ERRORABORT && failure.empty())
          failure = "streaming ended with an error: " + Describe(HRESULT(ev.param1));
        else if (ev.code == kProgressEvent && ev.param1 == kStepFailed && failure.empty())
          failure = "the writer reported a failure";
      }
      graph->Events().Clear();
      if (failure.empty() && dvdFolder && CountTitleSets(o.folder) != titlesBefore + 1)
        failure = "no title was written (no navigation pack in the stream, or the disk is full)";
      progress.EndInput(failure.empty());
      if (!failure.empty()) {
        Error("recording " + std::to_string(i + 1) + " ('" + name + "') into " + targetText +
              " failed: " + failure);
        status = kExitFailed;
      }
    }

    if (status == kExitOk && o.finalize) {
      graph->Events().Clear();
      hr = control->StartFinalize();
      bool done = false;
      std::string failure;
      if (FAILED(hr)) failure = Describe(hr);
      GraphEvent ev;
      // Folder writers finalise in this thread and have posted everything
      // already; workers post while they run.
      while (!done && graph->Events().WaitForEvent(&ev, FAILED(hr) ? 0 : kFinalizeQuietLimitMs)) {
        if (ev.code != kProgressEvent) continue;
        progress.OnProgress(uint32_t(ev.param1), uint32_t(ev.param2));
        switch (ev.param1) {
          case kStepFailed: failure = "the writer reported a failure"; done = true; break;
          case kStepCancelled: failure = "the job was cancelled"; done = true; break;
          case kStepInsertNextDisc:
            failure = "the job needs another disc, which discwrite cannot insert";
            control->StopFinalize();
            done = true;
            break;
          case kStepJobDone: done = true; break;
          default: break;
        }
      }
      progress.Close();
      if (failure.empty() && !done) failure = "no end of the job was reported";
      if (!failure.empty()) {
        Error("finalising " + targetText + " failed: " + failure);
        status = kExitFailed;
      }
    }
    progress.Close();
    graph.reset();
    props.Reset();
    control.Reset();
    filter.Reset();
  }
  CoUninitialize();
  if (onDrive) {
    drives.Save(kDriveLetter);
    drives.RemoveDrive(kDriveLetter);
  }
  return status;
}
