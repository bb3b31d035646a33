/*
 * Plays a dialog in memory. The constructor fills a text map from the resource, Open and Type pass
 * messages to the page's handler, and what the page does through the dialog interface ends up in
 * that map or in two logs.
 */
#include "filter/HeadlessPageDialog.h"

#include <utility>

namespace {
constexpr int kIdOk = 1;
}

HeadlessPageDialog::HeadlessPageDialog(const DialogResource& resource, MessageHandler handler)
    : resource_(resource), handler_(std::move(handler)) {
  // Items with a negative id get no entry, and SetItemText adds none, so this loop settles which
  // controls exist.
  for (const DialogControl& c : resource_.controls)
    if (c.id >= 0) texts_[c.id] = c.text ? c.text : "";
}

INT_PTR HeadlessPageDialog::Open() { return handler_ ? handler_(this, WM_INITDIALOG, 0, 0) : 0; }

INT_PTR HeadlessPageDialog::Type(int control, const std::string& text) {
  // The text is stored before the handler runs, so a handler calling GetItemText already sees it.
  if (!SetItemText(control, text) || !handler_) return 0;
  return handler_(this, WM_COMMAND, MakeWParam(WORD(control), EN_CHANGE), 0);
}

bool HeadlessPageDialog::SetItemText(int control, const std::string& text) {
  auto it = texts_.find(control);
  if (it == texts_.end()) return false;
  it->second = text;
  return true;
}

std::string HeadlessPageDialog::GetItemText(int control, size_t maxChars) const {
  auto it = texts_.find(control);
  if (it == texts_.end()) return "";
  return it->second.substr(0, maxChars);
}

int HeadlessPageDialog::ShowMessageBox(const std::string& text, const std::string& caption,
                                       UINT type) {
  boxes_.push_back({text, caption, type});
  return kIdOk;
}

void HeadlessPageDialog::StatusChanged(DWORD flags) { status_.push_back(flags); }
