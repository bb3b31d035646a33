#include "filter/WriterSelection.h"

#include "components/IDriveInfo.h"
#include "filter/WriterFactory.h"
#include "platform/ByteOrder.h"

namespace {

constexpr uint32_t kFormatFlags = 0x301;  // StartFormat flags of a blank DVD or BD
constexpr uint32_t kPollWaitMs = 500;

// The drive information component for one selection: attached to the
// drive index, detached and released on every way out.
class DriveInfoSession {
 public:
  HRESULT Begin(uint32_t driveIndex) {
    HRESULT hr = CoCreateInstance(CLSID_DriveInfo, nullptr,
                                  CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER |
                                      CLSCTX_LOCAL_SERVER,
                                  IID_IDriveInfo, info_.ReceiveVoid());
    if (FAILED(hr) || !info_) return E_FAIL;
    if (FAILED(info_->Attach(driveIndex))) return E_FAIL;
    attached_ = true;
    return S_OK;
  }
  ~DriveInfoSession() {
    if (attached_) info_->Detach();
  }
  IDriveInfo* operator->() const { return info_.Get(); }

 private:
  ComPtr<IDriveInfo> info_;
  bool attached_ = false;
};

bool In(uint32_t v, std::initializer_list<uint32_t> set) {
  for (uint32_t x : set)
    if (v == x) return true;
  return false;
}

class Selector {
 public:
  Selector(WriterSelection::Settings& s, std::unique_ptr<VolumeHandle>& volume,
           std::unique_ptr<FormatWriter>* out)
      : s_(s), volume_(volume), out_(out) {}

  HRESULT Run() {
    out_->reset();
    // The label of the disc writers: the host's, or "QTX".
    BStr defaultLabel(s_.volumeLabel && s_.volumeLabel[0] ? s_.volumeLabel : u"QTX");
    label_ = defaultLabel.Get();

    HRESULT hr = info_.Begin(s_.driveIndex);
    if (FAILED(hr)) return hr;
    uint8_t caps[kCapabilitiesRecordSize] = {};
    uint8_t medium[kMediumRecordSize] = {};
    if (FAILED(info_->GetCapabilities(s_.drive, caps))) return E_FAIL;
    if (FAILED(info_->GetMediumInfo(s_.drive, medium))) return E_FAIL;
    media_ = bytes::GetLe32(medium + kMediumCodeOffset);
    blank_ = bytes::GetLe32(medium + kMediumHoldsDataOffset) == 0;
    const uint32_t f = s_.formatCode;

    switch (media_) {
      case kMediaDvdRam:
        if (In(f, {0, 1, 2})) {
          if (blank_ && FAILED(FormatBlank())) return E_FAIL;
          return OpenVrm();
        }
        break;
      case kMediaDvdPlusR:
        if (In(f, {0, 1, 2})) {
          OpenVolume();
          if (blank_ && FAILED(info_->SetWriteParameters(s_.drive, 0, 8, 0x3E00))) return E_FAIL;
          return OpenVrm();
        }
        break;
      case kMediaDvdR:
        if (In(f, {0, 1})) {
          if (blank_ && FAILED(info_->SetWriteParameters(s_.drive, 0, 8, 0x2FF0))) return E_FAIL;
          return OpenAndLabel(WriterKind::DvdVideoDiscWriter, nullptr, s_.driveIndex, f, label_);
        }
        break;
      case kMediaDvdRw:
        if (In(f, {0, 3})) {
          HRESULT tried = TryDvdVr(0);
          if (tried != S_FALSE) return tried;
          if (f == 3) return E_FAIL;
          // Format 0 on a disc the DVD-VR writer refuses: DVD-Video.
        }
        if (In(f, {0, 1})) {
          if (blank_ && FAILED(FormatBlank())) return E_FAIL;
          return OpenAndLabel(WriterKind::DvdVideoDiscWriter, nullptr, s_.driveIndex, f, label_);
        }
        break;
      case kMediaBd:
        if (In(f, {0, 9, 10})) {
          if (blank_ && FAILED(FormatBlank())) return E_FAIL;
          return OpenAndLabel(WriterKind::BdavDiscWriter, nullptr, s_.driveIndex, f, label_);
        }
        break;
      case kMediaFolder:
        if (f == 1) return OpenFolderWriter(WriterKind::DvdVideoFolderWriter, s_.driveIndex, 1);
        if (In(f, {9, 10})) return OpenFolderWriter(WriterKind::BdavFolderWriter, 0, f);
        break;
      case kMediaDvdPlusRw:
        if (In(f, {0, 3})) {
          HRESULT tried = TryDvdVr(f);
          return tried == S_FALSE ? E_FAIL : tried;
        }
        if (f == 1) {
          if (blank_ && FAILED(FormatBlank())) return E_FAIL;
          return OpenAndLabel(WriterKind::DvdVideoDiscWriter, nullptr, s_.driveIndex, 1, label_);
        }
        break;
      default:
        break;
    }
    return ChooseCdWriter(caps);
  }

 private:
  // StartFormat, then polls until the component reports the end (by failing).
  HRESULT FormatBlank() {
    HRESULT hr = info_->StartFormat(s_.drive, label_, kFormatFlags);
    if (FAILED(hr)) return hr;
    while (SUCCEEDED(info_->PollProgress(s_.drive, kPollWaitMs, nullptr, nullptr))) {
    }
    return S_OK;
  }

  // The exclusive handle on the drive's volume ("\\.\X:"), reopened at
  // each selection; a failed open leaves none and the recording goes on.
  void OpenVolume() {
    volume_.reset();
    std::string drive = WideToAnsi(s_.drive);
    if (drive.empty()) return;
    std::string path = "\\\\.\\";
    path += drive[0];
    path += ':';
    VolumeHandle::Open(path, &volume_);
  }

  // The writers whose closing can fail after the recording (an index or
  // navigation files written at Close) hear of the graph at selection, so
  // that such a failure reaches the host as EC_ERRORABORT. The others get
  // their sink with the finalising request, as a resume must not start a
  // job nobody asked for.
  HRESULT Create(WriterKind kind) {
    HRESULT hr = WriterFactory::Instance().Create(kind, out_);
    if (SUCCEEDED(hr) && s_.eventSink &&
        (kind == WriterKind::BdavDiscWriter || kind == WriterKind::BdavFolderWriter ||
         kind == WriterKind::VrmDiscWriter))
      (*out_)->SetEventSink(s_.eventSink);
    return hr;
  }

  HRESULT OpenAndLabel(WriterKind kind, BSTR folder, uint32_t index, uint32_t mode, BSTR label) {
    HRESULT hr = Create(kind);
    if (FAILED(hr)) return hr;
    hr = (*out_)->Open(s_.drive, folder, index, mode);
    if (label) (*out_)->SetVolumeLabel(label);
    return hr;
  }

  HRESULT OpenVrm() {
    HRESULT hr = Create(WriterKind::VrmDiscWriter);
    if (FAILED(hr)) return hr;
    if (s_.formatCode == 1) (*out_)->SetOptionFlag(0);
    hr = (*out_)->Open(s_.drive, nullptr, s_.driveIndex, 2);
    (*out_)->SetVolumeLabel(label_);
    return hr;
  }

  // The DVD-VR writer takes the disc only when its Open answers S_OK;
  // otherwise it is deleted. S_FALSE (a disc without a DVD-VR tree) tells
  // the caller to go on; a failure is a DVD-VR disc the writer refuses
  // (damaged index, full, at a limit), which no other writer may format.
  HRESULT TryDvdVr(uint32_t mode) {
    HRESULT hr = Create(WriterKind::DvdVrWriter);
    if (FAILED(hr)) return s_.formatCode == 0 && media_ == kMediaDvdRw ? S_FALSE : hr;
    if (s_.eventSink) (*out_)->SetEventSink(s_.eventSink);
    hr = (*out_)->Open(s_.drive, nullptr, s_.driveIndex, mode);
    if (hr != S_OK) {
      (*out_)->Close();
      out_->reset();
      return hr == S_FALSE ? S_FALSE : FAILED(hr) ? hr : E_FAIL;
    }
    (*out_)->SetVolumeLabel(s_.volumeLabel);
    return S_OK;
  }

  HRESULT OpenFolderWriter(WriterKind kind, uint32_t index, uint32_t mode) {
    HRESULT hr = Create(kind);
    if (FAILED(hr)) return hr;
    hr = (*out_)->Open(s_.drive, nullptr, index, mode);
    if (hr == S_FALSE) {
      (*out_)->Close();
      out_->reset();
    }
    return hr;
  }

  // Video CD, Super Video CD and the AVI data disc.
  HRESULT ChooseCdWriter(const uint8_t* caps) {
    const uint32_t f = s_.formatCode;
    if (f < kFormatVcd || f > kFormatAviDataDisc) return E_FAIL;
    const bool canWriteCd = (caps[kCapsWriteFlagsOffset] & 0x6) != 0 &&
                            bytes::GetLe32(caps + kCapsCdWriteOffset) != 0;
    if (!canWriteCd) return QTX_E_NOTPOSSIBLE;
    if (f == kFormatAviDataDisc || bytes::GetLe32(caps + kCapsDirectWriteOffset) == 0)
      s_.imageMode = 1;

    const WriterKind kind =
        f == kFormatAviDataDisc ? WriterKind::AviDataDiscWriter : WriterKind::VcdWriter;
    BSTR folder = s_.workFolder;
    if (!s_.imageMode) {
      if (media_ != kMediaCdRw && media_ != kMediaCdR) return E_FAIL;
      if (blank_) {
        if (SUCCEEDED(info_->SetWriteParameters(s_.drive, 1, 13, 0x200))) folder = nullptr;
      } else {
        uint32_t count = 0;
        uint8_t table[kTrackTableMaxRecords * kTrackRecordSize] = {};
        if (FAILED(info_->GetTrackTable(s_.drive, &count, table))) return E_FAIL;
        // A disc that holds only the reserved first track of a Video CD.
        const bool reservedTrack = bytes::GetLe32(table + kTrackStartOffset) == 0 &&
                                   bytes::GetLe32(table + kTrackWord16Offset) == 0 &&
                                   bytes::GetLe32(table + kTrackLengthOffset) == 0x200;
        if (!reservedTrack) return E_FAIL;
        folder = nullptr;
      }
    }
    HRESULT hr = Create(kind);
    if (FAILED(hr)) return hr;
    hr = (*out_)->Open(s_.drive, folder, s_.driveIndex, f);
    if (SUCCEEDED(hr)) (*out_)->SetVolumeLabel(s_.volumeLabel);
    return hr;
  }

  WriterSelection::Settings& s_;
  std::unique_ptr<VolumeHandle>& volume_;
  std::unique_ptr<FormatWriter>* out_;
  DriveInfoSession info_;
  BSTR label_ = nullptr;
  uint32_t media_ = 0;
  bool blank_ = false;
};

}  // namespace

HRESULT WriterSelection::Choose(Settings& settings, std::unique_ptr<VolumeHandle>& volume,
                                std::unique_ptr<FormatWriter>* writer) {
  if (!writer) return E_POINTER;
  Selector selector(settings, volume, writer);
  return selector.Run();
}
