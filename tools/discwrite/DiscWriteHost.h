// The program behind discwrite: creates the filter through the library's COM
// entry point, sets it up from the command line, connects an output pin of
// its own, feeds each input as one recording and optionally finalises.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "filter/IDiscWriteControl.h"
#include "platform/ComBase.h"
#include "platform/GraphDriver.h"
#include "tools/discwrite/HostOptions.h"
#include "tools/discwrite/InputReader.h"
#include "tools/discwrite/ProgressDisplay.h"

class DiscWriteHost {
 public:
  enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

  // Messages and progress go to err; a terminal gets a redrawn bar.
  DiscWriteHost(FILE* err, bool terminal);
  ~DiscWriteHost();

  // The whole program: parses argv, runs, answers the exit status.
  int Main(int argc, const char* const* argv);
  // Runs with parsed options: records each input it can, reports each
  // failure, and finalises when asked, whatever failed.
  int Run(HostOptions options);

  // An absolute form of path (relative to the working folder), without
  // resolving links; the folder function skips a path's first component.
  static std::string AbsolutePath(const std::string& path);
  // Puts /dev/null on standard input, output and error where they are
  // closed, so that no file opened later takes their numbers (a VOB on
  // descriptor 0 would be read as standard input).
  static void OpenStandardFiles();

 private:
  // The answer of one step: success, or a failure with its reason.
  struct Outcome {
    std::string failure;
    HRESULT code = S_OK;  // the writer's answer where one was the cause
    bool Ok() const { return failure.empty(); }
  };

  void NormalisePaths();
  Outcome ValidateInputs();
  Outcome PrepareTarget();
  // The working folder where data discs stage their recordings: made when
  // missing, and writable.
  Outcome PrepareWorkFolder();
  // A data disc takes each recording whole: one larger than the disc is
  // refused before it is staged.
  Outcome CheckFitsDisc(const InputReader& reader) const;
  std::string StagingFolder() const;
  // The folder PrepareWorkFolder made for this run, when it is empty.
  void RemoveOwnWorkFolder();
  Outcome CreateFilter();
  Outcome SelectWriter();
  Outcome CheckStreamKind(const InputReader& reader) const;
  Outcome RecordInput(size_t index);
  Outcome StreamInput(InputReader& reader);
  Outcome CheckRecorded(const InputReader& reader, size_t titlesBefore);
  Outcome FinalizeJob();
  Outcome WaitForFinalizing(HRESULT started);
  void ReleaseFilter();
  // What the writer replaced by a selection posted while it closed (the
  // DVD-VR writer rebuilds the disc's index then); a failure is reported
  // and fails the run.
  void CheckClosingEvents();
  // The DVD-VR writer chosen last closes while the graph still hears it.
  void CloseLastWriter();
  // The damage the reader dropped, one note each (up to a limit per input).
  void ReportDropped(InputReader& reader);
  // A Video CD format given by name takes the picture standard of the
  // stream its writer is chosen for.
  void ChooseVideoCdStandard(const InputReader& reader);

  // Pack size of the format's program streams (0: packs as they come).
  size_t WholePackSize() const;
  bool IsDvdFolder() const;
  bool NeedsNewWriterPerRecording() const;
  void Error(const std::string& text);

  FILE* err_;
  bool terminal_;
  HostOptions o_;
  std::vector<std::unique_ptr<InputReader>> readers_;
  bool onDrive_ = false;
  std::u16string driveString_;
  uint32_t driveIndex_ = 0;
  // Discs of --next-disc queued behind the first and not yet asked for.
  size_t nextDiscsLeft_ = 0;
  // Sectors of the drive's disc (0: not known).
  uint32_t discSectors_ = 0;
  // Recordings staged for a data disc in this run.
  size_t staged_ = 0;
  // The working folder is this run's own (no --work given).
  bool ownWorkFolder_ = false;
  std::string targetText_;
  ComPtr<IBaseFilter> filter_;
  ComPtr<IDiscWriteControl> control_;
  ComPtr<IKsPropertySet> props_;
  std::unique_ptr<GraphDriver> graph_;
  std::unique_ptr<ProgressDisplay> progress_;
  // A writer is chosen and takes the next recording.
  bool writerReady_ = false;
  // The filter holds the writer chosen last (it may have closed its title).
  bool writerChosen_ = false;
  // The writer chosen last has taken no recording (only its own empty title).
  bool writerUnused_ = false;
  // The recording met a navigation pack whose layout does not hold.
  bool brokenNavPack_ = false;
  // A replaced writer reported that closing failed (a lost index).
  bool closingFailed_ = false;
  size_t droppedNotes_ = 0;
  uint64_t droppedBytes_ = 0;
};
