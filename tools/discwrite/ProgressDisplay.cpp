/*
 * Turns stage events and byte counts into console text, through DrawBar where there is a
 * percentage and Line where there is none. The bar's label, its last percentage and whether its
 * line is still unfinished are kept between calls, so repeated values draw nothing new and other
 * text starts on a fresh line. BeginInput has to come before InputProgress and EndInput, which
 * reuse the label and size it stored.
 */
#include "tools/discwrite/ProgressDisplay.h"

#include <algorithm>

ProgressDisplay::ProgressDisplay(FILE* out, bool terminal, bool quiet)
    : out_(out), terminal_(terminal), quiet_(quiet) {}

int ProgressDisplay::PercentDone(uint32_t step, uint32_t value) {
  // Capped while still unsigned, so a huge value cannot turn negative in the cast.
  int v = static_cast<int>(std::min<uint32_t>(value, 100));
  switch (step) {
    // A value of 30 left gives 70 done; anything above 100 gives 0.
    case kWriteProgress: return 100 - v;  // the value is the remaining share
    case kFinalizeProgress:
    case kEraseProgress: return v;
    default: return -1;
  }
}

const char* ProgressDisplay::StepName(uint32_t step) {
  switch (step) {
    case kJobStarted: return "job started";
    case kDiscDone: return "disc done";
    case kFailed: return "failed";
    case kWriteStarted: return "writing started";
    case kWriteProgress: return "writing";
    case kInsertNextDisc: return "insert the next disc";
    case kWriteDone: return "writing done";
    case kFinalizeStarted: return "finalising started";
    case kFinalizeProgress: return "finalising";
    case kFinalizeDone: return "finalising done";
    case kEraseStarted: return "erasing started";
    case kEraseProgress: return "erasing";
    case kEraseDone: return "erasing done";
    case kDiscNotBlank: return "the disc still holds data";
    case kJobDone: return "job done";
    case kCancelled: return "cancelled";
    default: return "progress";
  }
}

void ProgressDisplay::Line(const std::string& text) {
  if (quiet_) return;
  // The bar is drawn without a newline, so the text would otherwise run on behind it.
  if (barOpen_) {
    std::fputc('\n', out_);
    barOpen_ = false;
  }
  std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
}

void ProgressDisplay::DrawBar(const std::string& what, int percent) {
  if (quiet_) return;
  percent = std::clamp(percent, 0, 100);
  if (!terminal_) {
    // Plain output: a line per ten percent, so logs stay short.
    bool same = what == barLabel_ && lastPercent_ >= 0;
    // After 41, a 45 is skipped and a 50 is printed; a new label prints at once.
    if (same && (percent == lastPercent_ || (percent / 10 == lastPercent_ / 10 && percent != 100)))
      return;
    barLabel_ = what;
    lastPercent_ = percent;
    std::fprintf(out_, "%s: %d%%\n", what.c_str(), percent);
    std::fflush(out_);
    return;
  }
  // An unchanged bar is drawn again if Line has ended it in between.
  if (what == barLabel_ && percent == lastPercent_ && barOpen_) return;
  barLabel_ = what;
  lastPercent_ = percent;
  constexpr int kWidth = 30;
  // Rounds down: 50 fills 15 cells and 99 fills 29, so only 100 looks full.
  int filled = percent * kWidth / 100;
  std::string bar(filled, '#');
  bar.append(kWidth - filled, '.');
  // The label is padded or cut to 36 characters, so each redraw fully covers the one before.
  std::fprintf(out_, "\r%-36.36s [%s] %3d%%", what.c_str(), bar.c_str(), percent);
  std::fflush(out_);
  barOpen_ = true;
}

void ProgressDisplay::BeginInput(size_t index, size_t count, const std::string& name,
                                 uint64_t size) {
  inputSize_ = size;
  lastPercent_ = -1;
  barLabel_.clear();
  // The bar has room for the file's own name, not its folder.
  const size_t slash = name.find_last_of('/');
  const std::string shown = terminal_ && slash != std::string::npos ? name.substr(slash + 1) : name;
  std::string what = "recording " + std::to_string(index + 1) + "/" + std::to_string(count) + " " + shown;
  if (!terminal_ || size == 0) {
    Line(what);
    return;
  }
  DrawBar(what, 0);
}

void ProgressDisplay::InputProgress(uint64_t bytesDone) {
  if (!terminal_ || inputSize_ == 0) return;
  // Input beyond the announced size stays at 100. Multiplying first keeps the fraction: 1 of 3
  // bytes gives 33, not 0.
  DrawBar(barLabel_, static_cast<int>(std::min<uint64_t>(bytesDone, inputSize_) * 100 / inputSize_));
}

void ProgressDisplay::EndInput(bool ok) {
  // A failed input leaves its bar where it stopped.
  if (terminal_ && inputSize_ != 0 && ok) DrawBar(barLabel_, 100);
  if (barOpen_ && !quiet_) {
    std::fputc('\n', out_);
    barOpen_ = false;
  }
  if (!terminal_ || inputSize_ == 0) Line(ok ? "recording done" : "recording failed");
  lastPercent_ = -1;
  barLabel_.clear();
}

void ProgressDisplay::OnProgress(uint32_t step, uint32_t value) {
  int percent = PercentDone(step, value);
  if (percent >= 0) {
    DrawBar(StepName(step), percent);
    return;
  }
  Line(StepName(step));
}

void ProgressDisplay::Close() {
  if (barOpen_ && !quiet_) {
    std::fputc('\n', out_);
    std::fflush(out_);
  }
  // Makes a second call harmless.
  barOpen_ = false;
}
