// The choice of a format writer for SetRecordingDrive: asks the drive
// information component what medium is loaded, prepares a blank medium where
// the format needs it, and creates the writer from the media code and the
// requested format through the writer factory table, opens it and gives it
// its volume label.
#pragma once

#include <memory>

#include "components/VolumeHandle.h"
#include "filter/FormatWriter.h"

class WriterSelection {
 public:
  struct Settings {
    BSTR drive = nullptr;        // drive string, or the target folder
    uint32_t formatCode = 0;     // DiscFormatCode
    uint32_t driveIndex = 0;
    uint32_t imageMode = 0;      // may be set to 1 (CD formats)
    BSTR workFolder = nullptr;   // staging folder of the image-mode writers
    BSTR volumeLabel = nullptr;  // the host's label; null when not set
    // The filter's sink, handed to the DVD-VR writer before it opens, so
    // that a failure it meets later (its Close included) reaches the host.
    // The finalising writers keep getting theirs from StartFinalize, which
    // their worker's start depends on.
    CBaseFilter* eventSink = nullptr;
  };

  // The answer is the chosen writer's Open answer, or E_FAIL (no component,
  // a component failure, no writer for this medium and format),
  // QTX_E_NOTPOSSIBLE (a CD format on a drive that cannot write CDs) or
  // E_NOTIMPL (the chosen writer is not built). *writer receives the writer,
  // which stays even when its Open failed, except where no writer is left.
  // volume is the filter's exclusive handle on the drive's volume.
  static HRESULT Choose(Settings& settings, std::unique_ptr<VolumeHandle>& volume,
                        std::unique_ptr<FormatWriter>* writer);
};
