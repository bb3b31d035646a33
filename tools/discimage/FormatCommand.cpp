/*
 * Makes an image a new disc in three steps: Parse turns the arguments into Options, FormatDrive
 * does the work on drive X, and Run removes the drive and reports. FormatDrive has to keep its
 * order: add the drive, format, create and place the management file, then unmount. Parse and
 * FormatDrive answer with a text in which empty means success; a text from Parse ends in the usage
 * status, one from FormatDrive in the failed status.
 */
#include "tools/discimage/FormatCommand.h"

#include <cstdlib>

#include "components/DriveTable.h"
#include "components/IDiscFileSystem.h"
#include "components/IDriveInfo.h"
#include "tools/discimage/DiscImageTool.h"

namespace {

constexpr char kLetter = 'X';
constexpr char16_t kDrive[] = u"X:\\";
constexpr char16_t kManagementFile[] = u"X:\\DVD_RTAV\\VR_MANGR.IFO";
constexpr uint32_t kManagementFileAddress = 1048576;  // sector 512
constexpr char kDefaultLabel[] = "QTX";

struct Options {
  uint32_t media = 0;
  std::string image;
  std::string label = kDefaultLabel;
};

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

// Empty text when the arguments are good, else what is wrong with them.
std::string Parse(const std::vector<std::string>& args, Options* o) {
  // The label needs a flag because its default would hide whether it was given.
  bool haveMedia = false, haveLabel = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--media" || a == "--label") {
      if (i + 1 >= args.size()) return a + " needs a value";
      // The next argument is the value whatever it looks like, even with a leading dash, and the
      // loop steps over it.
      const std::string& v = args[++i];
      if (a == "--label") {
        if (haveLabel) return "--label given twice";
        haveLabel = true;
        o->label = v;
        continue;
      }
      if (haveMedia) return "--media given twice";
      char* end = nullptr;
      // Base 0 takes "0x20", "32" and "040" as the same code. Text left after the number, as in
      // "0x20x", makes *end nonzero and is refused.
      const unsigned long code = std::strtoul(v.c_str(), &end, 0);
      if (v.empty() || *end || (code != kMediaDvdRw && code != kMediaDvdPlusRw))
        return "--media must be 0x20 (DVD-RW) or 0x80 (DVD+RW), not '" + v + "'";
      o->media = uint32_t(code);
      haveMedia = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return "unknown option '" + a + "'";
    } else if (o->image.empty()) {
      o->image = a;
    } else {
      return "more than one IMAGE";
    }
  }
  if (!haveMedia) return "--media is required";
  if (o->image.empty()) return "no IMAGE given";
  return std::string();
}

// The steps on the drive; an empty text on success.
std::string FormatDrive(const Options& o) {
  DriveTable& drives = DriveTable::Instance();
  HRESULT hr = drives.AddDrive(kLetter, o.image, DriveMedium::ForCode(o.media));
  if (FAILED(hr)) return "cannot use disc image '" + o.image + "' (" + Hex(uint32_t(hr)) + ")";
  DriveMedium loaded;
  // An image that exists already may bring its own medium instead of the one passed above. A
  // different code is refused here, before Format touches the disc.
  if (drives.GetMedium(kLetter, &loaded) && loaded.mediaCode != o.media)
    return "disc image '" + o.image + "' already holds a medium of code " + Hex(loaded.mediaCode) +
           ", not " + Hex(o.media);
  ComPtr<IDiscFileSystem> fs;
  hr = CoCreateInstance(CLSID_DiscFileSystem, nullptr, 7, IID_IDiscFileSystem, fs.ReceiveVoid());
  if (FAILED(hr)) return "no disc file system (" + Hex(uint32_t(hr)) + ")";
  BStr drive(kDrive), label(AnsiToWide(o.label.c_str()).c_str());
  const uint32_t index = uint32_t(drives.DriveIndex(kLetter));
  hr = fs->Format(drive.Get(), label.Get(), kFormatDvd, index);
  if (FAILED(hr)) return "cannot format '" + o.image + "' (" + Hex(uint32_t(hr)) + ")";
  BStr path(kManagementFile);
  uint32_t handle = 0;
  hr = fs->CreateFile(path.Get(), kFileAccessRead | kFileAccessWrite, 0, kCreateAlways, 0, &handle);
  // Places the file while it is still empty, at byte 512 * 2048 = 1048576.
  if (SUCCEEDED(hr)) hr = fs->SetFileLocation(handle, kManagementFileAddress, 0);
  // Also closes the file when placing it failed. hr is left alone, so the test below still sees
  // the earlier result.
  if (handle) fs->CloseHandle(handle);
  if (FAILED(hr)) return "cannot create DVD_RTAV/VR_MANGR.IFO (" + Hex(uint32_t(hr)) + ")";
  // The file system is written out here, so a failure means the disc was not made even though the
  // steps before it succeeded.
  hr = fs->Unmount();
  if (FAILED(hr))
    return "cannot write the file system of '" + o.image + "' (" + Hex(uint32_t(hr)) + ")";
  return std::string();
}

}  // namespace

int FormatCommand::Run(const std::vector<std::string>& args, FILE* out, FILE* err) {
  Options o;
  std::string problem = Parse(args, &o);
  if (!problem.empty()) {
    std::fprintf(err, "discimage: format: %s\nUsage: discimage format %s\n", problem.c_str(),
                 kArguments);
    return DiscImageTool::kExitUsage;
  }
  problem = FormatDrive(o);
  // Runs after a failure too. FormatDrive has returned by now and released its file system object,
  // so nothing there still uses the drive.
  DriveTable::Instance().RemoveDrive(kLetter);  // saves the side file
  if (!problem.empty()) {
    std::fprintf(err, "discimage format: %s\n", problem.c_str());
    return DiscImageTool::kExitFailed;
  }
  std::fprintf(out, "%s: a new DVD-VR disc (media %s), label '%s'\n", o.image.c_str(),
               Hex(o.media).c_str(), o.label.c_str());
  return DiscImageTool::kExitOk;
}
