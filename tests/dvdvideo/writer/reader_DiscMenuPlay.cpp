// A disc of four titles finalised with its thumbnail menu, played with
// libdvdnav as a viewer does with a remote control: into the title menu,
// through its pages with the page buttons, and onto each title's button.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dvdvideo/writer/DiscWriterSessions.h"
#include "platform/Sleeper.h"
#include "support/DvdnavPlayback.h"

namespace {

// Three title buttons a button page; the first page (VOB 1) shows the disc
// picture, the button pages follow it as VOBs 2, 3, ...
constexpr int kTitlesPerPage = 3;
constexpr int kFirstButtonPageVob = 2;

class DiscMenuPlayTest : public DiscWriterSessions {
 protected:
  void SetUp() override {
    DiscWriterSessions::SetUp();
    Sleeper::Instance().SetVirtual(true);
  }
  void TearDown() override {
    Sleeper::Instance().Reset();
    DiscWriterSessions::TearDown();
  }
};

// The page buttons act when highlighted: the one below the others turns to
// the next page, the one above them to the previous page.
int PageButton(const std::vector<btni_t>& buttons, bool next) {
  int found = 0;
  for (size_t i = 0; i < buttons.size(); ++i) {
    if (!buttons[i].auto_action_mode) continue;
    const btni_t* best = found ? &buttons[size_t(found - 1)] : nullptr;
    if (!best || (next ? buttons[i].y_start > best->y_start : buttons[i].y_start < best->y_start)) found = int(i + 1);
  }
  return found;
}

TEST_F(DiscMenuPlayTest, TheNthTitleButtonOfTheMenuPlaysTitleN) {
  AddDisc(0x20);
  for (const char* name : {"dvd_ntsc_ac3.mpg", "dvd_ntsc_mp2.mpg", "dvd_ntsc_lpcm.mpg", "dvd_ntsc_ac3.mpg"}) {
    const std::vector<uint8_t> stream = ReadFixture(name);
    ASSERT_FALSE(stream.empty()) << name;
    ASSERT_EQ(RecordSession(stream), S_OK) << name;
  }
  {
    DvdVideoDiscWriter w;
    ASSERT_EQ(OpenWriter(w), S_OK);
    ASSERT_EQ(w.Finalize(0), S_OK);
    while (w.Worker().HasWorker()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  DriveTable::Instance().Save('X');
  const std::string image = DriveTable::Instance().ImagePath('X');

  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("title " + std::to_string(n));
    DvdnavRemote remote(image);
    ASSERT_TRUE(remote.RunToMenu());
    // Page by page with the page buttons to the page that holds title n;
    // for title 1 by way of the first page, back and forth.
    const int page = kFirstButtonPageVob + (n - 1) / kTitlesPerPage;
    const std::vector<int> stops = n == 1 ? std::vector<int>{1, page} : std::vector<int>{page};
    for (int stop : stops) {
      for (int turns = 0; remote.MenuVob() != stop; ++turns) {
        ASSERT_LT(turns, 8) << "page " << remote.MenuVob();
        const int shown = remote.MenuVob();
        const int button = PageButton(remote.Buttons(), shown < stop);
        ASSERT_NE(button, 0) << "page " << shown;
        // Highlighting a page button turns the page.
        ASSERT_TRUE(remote.MoveTo(button)) << "page " << shown << " button " << button;
        ASSERT_TRUE(remote.RunToMenu()) << "page " << shown << " button " << button;
        ASSERT_EQ(remote.MenuVob(), shown < stop ? shown + 1 : shown - 1);
      }
    }
    const std::vector<int> titles = TitleButtons(remote.Buttons());
    const size_t index = size_t((n - 1) % kTitlesPerPage);
    ASSERT_LT(index, titles.size());
    ASSERT_TRUE(remote.MoveTo(titles[index])) << "button " << titles[index];
    ASSERT_EQ(remote.Highlighted(), titles[index]);
    ASSERT_TRUE(remote.Activate());
    EXPECT_EQ(remote.RunToTitle(), n);
  }
}

}  // namespace
