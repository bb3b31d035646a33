// What discwrite shows while it works: on a terminal one bar that is redrawn
// in place, otherwise one plain line per stage. Bars always count up, also
// for the writing steps, whose event value counts the remaining share down.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class ProgressDisplay {
 public:
  // Steps of the progress event (event code 0x8001).
  enum Step : uint32_t {
    kJobStarted = 0,
    kDiscDone = 2,
    kFailed = 3,
    kWriteStarted = 4,
    kWriteProgress = 5,
    kInsertNextDisc = 6,
    kWriteDone = 8,
    kFinalizeStarted = 12,
    kFinalizeProgress = 13,
    kFinalizeDone = 14,
    kEraseStarted = 15,
    kEraseProgress = 16,
    kEraseDone = 17,
    kDiscNotBlank = 18,
    kJobDone = 19,
    kCancelled = 20,
  };

  ProgressDisplay(FILE* out, bool terminal, bool quiet);

  void BeginInput(size_t index, size_t count, const std::string& name, uint64_t size);
  void InputProgress(uint64_t bytesDone);
  void EndInput(bool ok);
  // Shows one progress event; the share done for bars is PercentDone.
  void OnProgress(uint32_t step, uint32_t value);
  // Ends a bar that is still drawn.
  void Close();

  // The share done, 0-100, that a bar shows for a step's value; -1 for steps
  // without a share.
  static int PercentDone(uint32_t step, uint32_t value);
  static const char* StepName(uint32_t step);

 private:
  void DrawBar(const std::string& what, int percent);
  void Line(const std::string& text);

  FILE* out_;
  bool terminal_;
  bool quiet_;
  bool barOpen_ = false;
  int lastPercent_ = -1;
  std::string barLabel_;
  uint64_t inputSize_ = 0;
};
