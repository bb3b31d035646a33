/*
 * Tests the Windows file, folder, error, atomic, time and sleep calls on the host system. The file
 * tests work in a folder of their own and check both the result and the last error, since callers
 * tell cases apart by that code. Clock and Sleeper are shared by the whole process, so their tests
 * set a fixed or virtual mode and reset it at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include <chrono>

#include "platform/Clock.h"
#include "platform/Sleeper.h"
#include "platform/WinApi.h"
#include "platform/WinFile.h"

namespace {

// A fresh folder under the build tree for one test.
class WinLayer : public ::testing::Test {
 protected:
  // Names the folder after the running test and removes any remains of an earlier run first,
  // because several tests rely on missing files. dir_ ends in a slash, so Path can just append the
  // name.
  void SetUp() override {
    dir_ = std::string(QTX_BINARY_DIR) + "/winlayer_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_TRUE(CreateDirectoryA(dir_.c_str()));
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    (void)std::system(cmd.c_str());
  }
  std::string Path(const char* name) const { return dir_ + name; }
  // An ASSERT that fails in here leaves only this helper; the calling test goes on, with the
  // failure recorded.
  void WriteFile(const char* name, const std::string& text) {
    WinFile f;
    ASSERT_TRUE(f.Open(Path(name), GENERIC_WRITE, CREATE_ALWAYS));
    ASSERT_TRUE(f.Write(text.data(), text.size()));
  }
  std::string dir_;
};

TEST_F(WinLayer, DispositionsOnExistingAndMissingFiles) {
  WriteFile("old", "12345");
  // The rows run in order on the same folder. "old" still has 5 bytes for the two opens that keep
  // contents, and CREATE_ALWAYS then cuts it to 0, so moving that row up would break the others.
  // The size is checked only where the open succeeds.
  struct Case {
    const char* name;
    DWORD disposition;
    bool opens;
    DWORD error;   // last error after the call
    int64_t size;  // size after opening
  } cases[] = {
      {"old", CREATE_NEW, false, ERROR_FILE_EXISTS, 5},
      {"new1", CREATE_NEW, true, ERROR_SUCCESS, 0},
      {"old", OPEN_EXISTING, true, ERROR_SUCCESS, 5},
      {"none", OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, -1},
      {"old", OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, 5},
      {"new2", OPEN_ALWAYS, true, ERROR_SUCCESS, 0},
      {"none", TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, -1},
      {"old", CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, 0},
      {"missing/x", CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " disposition " + std::to_string(c.disposition));
    WinFile f;
    // A value that no row expects, so a call that leaves the last error untouched is noticed.
    // Success on a new file must write ERROR_SUCCESS, while OPEN_ALWAYS and CREATE_ALWAYS on an
    // existing file succeed and still report ERROR_ALREADY_EXISTS.
    SetLastError(12345);
    EXPECT_EQ(f.Open(Path(c.name), GENERIC_READ | GENERIC_WRITE, c.disposition), c.opens);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(f.IsOpen(), c.opens);
    if (c.opens) {
      EXPECT_EQ(f.Size(), c.size);
    }
  }
  WinFile dir;
  EXPECT_FALSE(dir.Open(dir_, GENERIC_READ, OPEN_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(WinLayer, ReadWriteSeekAndSizeBeyondFourGiB) {
  WinFile f;
  ASSERT_TRUE(f.Open(Path("big"), GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS));
  // 5 GiB + 7 does not fit in 32 bits; an offset cut to that width would land at 1 GiB + 7.
  const int64_t far = (int64_t(5) << 30) + 7;  // sparse: costs no disk
  int64_t at = 0;
  ASSERT_TRUE(f.Seek(far, FILE_BEGIN, &at));
  EXPECT_EQ(at, far);
  ASSERT_TRUE(f.Write("tail", 4));
  EXPECT_EQ(f.Size(), far + 4);
  // The end is at far + 4, so four back is far again, where "tail" begins.
  ASSERT_TRUE(f.Seek(-4, FILE_END, &at));
  EXPECT_EQ(at, far);
  char buf[8] = {};
  size_t n = 0;
  ASSERT_TRUE(f.Read(buf, sizeof buf, &n));  // short at the end: still success
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::string(buf, 4), "tail");
  EXPECT_FALSE(f.Seek(-1, FILE_BEGIN));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  ASSERT_TRUE(f.Seek(2, FILE_BEGIN));
  EXPECT_TRUE(f.ReadExact(buf, 4));  // the hole reads as zeros
  EXPECT_EQ(std::string(buf, 4), std::string(4, 0));
  // Two bytes are left from here. Read would succeed with a count of 2, but ReadExact needs all
  // four and fails with an end-of-file error.
  ASSERT_TRUE(f.Seek(far + 2, FILE_BEGIN));
  EXPECT_FALSE(f.ReadExact(buf, 4));
  EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
  ASSERT_TRUE(f.Seek(10, FILE_BEGIN));
  // Cuts the file at the current position, 10, so the size follows the seek before it.
  ASSERT_TRUE(f.SetEndOfFile());
  EXPECT_EQ(f.Size(), 10);
  EXPECT_TRUE(f.Write(nullptr, 0));

  WinFile closed;
  EXPECT_FALSE(closed.Write("x", 1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(closed.Size(), -1);
}

TEST_F(WinLayer, AWriteThatCannotTakeEveryByteFails) {
  WinFile full;
  // A Linux device that opens normally but answers writes with "no space left", which gives a full
  // disk without filling one.
  ASSERT_TRUE(full.Open("/dev/full", GENERIC_WRITE, OPEN_EXISTING));
  std::string data(10000, 'x');
  EXPECT_FALSE(full.Write(data.data(), data.size()));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);

  // A file opened for reading only takes no bytes at all.
  WriteFile("ro", "abc");
  WinFile ro;
  ASSERT_TRUE(ro.Open(Path("ro"), GENERIC_READ, OPEN_EXISTING));
  EXPECT_FALSE(ro.Write("x", 1));
  EXPECT_EQ(ro.Size(), 3);
}

TEST_F(WinLayer, FoldersAndTheirErrors) {
  std::string sub = Path("a");
  EXPECT_TRUE(CreateDirectoryA(sub.c_str()));
  EXPECT_EQ(GetFileAttributesA(sub.c_str()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(CreateDirectoryA(sub.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // An existing file is an existing entry too.
  WriteFile("file", "x");
  EXPECT_FALSE(CreateDirectoryExA(nullptr, Path("file").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(GetFileAttributesA(Path("file").c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_FALSE(CreateDirectoryA(Path("b/c").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesA(Path("b").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(RemoveDirectoryA(sub.c_str()));
}

TEST_F(WinLayer, LastErrorBelongsToItsThread) {
  SetLastError(ERROR_DISK_FULL);
  // Starts as something other than ERROR_SUCCESS, so the value checked must have come from the new
  // thread. The join makes the write complete before it is read.
  DWORD seen = 1;
  std::thread([&] { seen = GetLastError(); }).join();
  EXPECT_EQ(seen, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
}

TEST_F(WinLayer, DeleteAndRename) {
  WriteFile("one", "1");
  WriteFile("two", "22");
  EXPECT_FALSE(MoveFileA(Path("one").c_str(), Path("two").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(MoveFileExA(Path("one").c_str(), Path("two").c_str(), MOVEFILE_REPLACE_EXISTING));
  WinFile f;
  ASSERT_TRUE(f.Open(Path("two"), GENERIC_READ, OPEN_EXISTING));
  // One byte is the content of "one"; the replaced file had two.
  EXPECT_EQ(f.Size(), 1);
  EXPECT_TRUE(MoveFileA(Path("two").c_str(), Path("three").c_str()));
  EXPECT_EQ(GetFileAttributesA(Path("two").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(DeleteFileA(Path("three").c_str()));
  EXPECT_FALSE(DeleteFileA(Path("three").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFileA(dir_.c_str()));  // not a folder
}

TEST_F(WinLayer, TemporaryFolderAndNames) {
  const char* saved = std::getenv("TMPDIR");
  // Copies the text, because changing the variable can invalidate the pointer that getenv
  // returned. The old state is restored below, as the environment is shared with later tests.
  std::string keep = saved ? saved : "";
  std::string noSlash = dir_.substr(0, dir_.size() - 1);
  setenv("TMPDIR", noSlash.c_str(), 1);
  char buf[MAX_PATH];
  DWORD n = GetTempPathA(MAX_PATH, buf);
  // The variable was set without a final slash and the answer has one. The returned length leaves
  // out the terminator; the size reported for a short buffer includes it, hence the + 1.
  EXPECT_EQ(std::string(buf, n), dir_);
  EXPECT_EQ(GetTempPathA(3, buf), DWORD(dir_.size() + 1));  // too small: the size needed
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(TempPath(), "/tmp/");
  if (saved)
    setenv("TMPDIR", keep.c_str(), 1);
  else
    unsetenv("TMPDIR");

  char a[MAX_PATH], b[MAX_PATH];
  // The number 0 asks for a free name and creates the file. The folder is given once without and
  // once with its slash, and both forms are accepted.
  UINT ua = GetTempFileNameA(noSlash.c_str(), "QTXLONG", 0, a);
  UINT ub = GetTempFileNameA(dir_.c_str(), "QTX", 0, b);
  ASSERT_NE(ua, 0u);
  ASSERT_NE(ub, 0u);
  EXPECT_STRNE(a, b);
  std::string name = a;
  // A search limited to position 0 tests for a prefix.
  EXPECT_EQ(name.rfind(dir_ + "QTX", 0), 0u);
  EXPECT_EQ(name.substr(name.size() - 4), ".TMP");
  EXPECT_EQ(GetFileAttributesA(a), FILE_ATTRIBUTE_NORMAL);  // created, empty
  // A given number only names the file.
  ASSERT_EQ(GetTempFileNameA(dir_.c_str(), "tmp", 0x1A, a), 0x1Au);
  // The number appears in hexadecimal, 0x1A as 1A, with no file made for it.
  EXPECT_EQ(std::string(a), dir_ + "tmp1A.TMP");
  EXPECT_EQ(GetFileAttributesA(a), INVALID_FILE_ATTRIBUTES);
}

TEST_F(WinLayer, FreeSpace) {
  ULONGLONG avail = 0, total = 0, free = 0;
  ASSERT_TRUE(GetDiskFreeSpaceExA(dir_.c_str(), &avail, &total, &free));
  EXPECT_GT(total, 0u);
  // Unix systems can reserve blocks for the superuser, so what the caller may use can be less than
  // what is free.
  EXPECT_LE(avail, free);
  EXPECT_LE(free, total);
  EXPECT_FALSE(GetDiskFreeSpaceExA(Path("missing").c_str(), &avail, nullptr, nullptr));
}

TEST(Interlocked, AnswersTheValueBefore) {
  std::atomic<LONG> state{1};
  EXPECT_EQ(InterlockedExchange(&state, 0), 1);
  // The arguments are target, new value, expected value. The state is 0 and 1 is expected, so
  // nothing is stored and the 0 found is returned.
  EXPECT_EQ(InterlockedCompareExchange(&state, 2, 1), 0);  // not 1: unchanged
  EXPECT_EQ(state, 0);
  EXPECT_EQ(InterlockedCompareExchange(&state, 2, 0), 0);
  EXPECT_EQ(state, 2);
  // Unlike the exchanges, increment and decrement answer the value after the change.
  EXPECT_EQ(InterlockedIncrement(&state), 3);
  EXPECT_EQ(InterlockedDecrement(&state), 2);
}

TEST(Clock, FixedTimeForTestsAndBack) {
  // A leap day shortly before midnight; the weekday is derived from the date and not passed in.
  Clock::Instance().SetFixed(2024, 2, 29, 23, 59, 58);
  SYSTEMTIME t;
  GetLocalTime(&t);
  EXPECT_EQ(t.wYear, 2024);
  EXPECT_EQ(t.wMonth, 2);
  EXPECT_EQ(t.wDay, 29);
  EXPECT_EQ(t.wHour, 23);
  EXPECT_EQ(t.wSecond, 58);
  EXPECT_EQ(t.wDayOfWeek, 4);  // a Thursday
  Clock::Instance().Reset();
  GetLocalTime(&t);
  EXPECT_GE(t.wYear, 2024);
}

TEST(Sleeper, TestsReplaceLongSleeps) {
  Sleeper& s = Sleeper::Instance();
  s.Reset();
  s.SetVirtual(true);
  auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) Sleep(1000);
  // Twenty calls of 1000 ms add up to 20000 in the record but must take under two real seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
  EXPECT_EQ(s.CallCount(), 20u);
  EXPECT_EQ(s.TotalMilliseconds(), 20000u);

  std::vector<DWORD> asked;
  // The hook gets the requested times in order. It refers to the local asked, so it must not be
  // called after this test ends.
  s.SetHook([&](DWORD ms) { asked.push_back(ms); });
  Sleep(500);
  Sleep(250);
  EXPECT_EQ(asked, (std::vector<DWORD>{500, 250}));
  s.Reset();
  EXPECT_EQ(s.CallCount(), 0u);
  begin = std::chrono::steady_clock::now();
  Sleep(20);  // real again
  // Only a lower bound: a real sleep may last longer on a busy machine, but not shorter.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(20));
}

}  // namespace
