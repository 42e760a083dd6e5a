/*
 * Runs the DOS-style file calls against a real temporary directory tree and checks both the codes
 * they return and what they leave on the host's disk. The fixture maps C: to that tree, D: to /dev
 * and leaves E: unset, then moves into BBS/Node1, so relative DOS names start there. Drive
 * settings and the current directory outlive a test, so they are saved before it and put back
 * after it. The tests go from name resolution to records, text files and whole-file replacement,
 * and read results back through the host, not through the calls under test.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/dos_names.h"
#include "platform/host/file_failure.h"
#include "platform/host/settings.h"
#include "tests/support/run_program.h"

namespace owls {
namespace {

namespace fs = std::filesystem;

// A tree on drive C: (ROOT), drive D: on /dev, the current directory
// ROOT/BBS/Node1:
//   BBS/CONFIG.1  BBS/Node1/  BBS/DATA/LastCall.dat  FILE.TXT
//   Mixed/NODE1/a  Mixed/Node1/b
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "owls-files-XXXXXX").string();
    // mkdtemp overwrites the X's inside the string, so the pattern must be a writable buffer, and
    // afterwards it holds the real directory name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Symbolic links in the temporary path are resolved once here. The failure-text test compares
    // paths built from root_ as plain strings, so they need a single spelling.
    root_ = fs::canonical(pattern).string();
    for (const char* d : {"BBS/Node1", "BBS/DATA", "Mixed/NODE1", "Mixed/Node1"}) {
      fs::create_directories(Host(d));
    }
    for (const char* f :
         {"BBS/CONFIG.1", "BBS/DATA/LastCall.dat", "FILE.TXT", "Mixed/NODE1/a", "Mixed/Node1/b"}) {
      Put(f, std::string("contents of ") + f);
    }
    saved_ = host::CurrentSettings();
    host::Settings s = saved_;
    // The drive table is indexed by letter with A at 0, so C: is slot 2.
    s.drive['C' - 'A'] = root_;
    s.drive['D' - 'A'] = "/dev";
    // An empty entry is an unset drive; names on E: must then give kErrPathNotFound.
    s.drive['E' - 'A'].clear();
    host::SetCurrentSettings(s);
    old_cwd_ = fs::current_path();
    // This comes after the old directory is saved and the tree exists; every DOS name without a
    // leading separator or drive now starts at BBS/Node1.
    fs::current_path(Host("BBS/Node1"));
  }

  void TearDown() override {
    // Leave the tree before it is removed, so the process does not stay in a deleted directory.
    fs::current_path(old_cwd_);
    host::SetCurrentSettings(saved_);
    std::error_code ec;
    // Tests take permission bits away, so the owner's are added back before the removal. The
    // error_code forms keep cleanup from throwing; if the walk cannot start or go on, the iterator
    // becomes the end and the loop stops.
    for (auto it = fs::recursive_directory_iterator(root_, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(root_, ec);
  }

  std::string Host(const std::string& relative) const { return root_ + "/" + relative; }
  // Replaces the content of an existing file, which lets a test resize LastCall.dat. The directory
  // must already exist, and binary mode keeps the bytes as given.
  void Put(const std::string& relative, const std::string& bytes) const {
    std::ofstream(Host(relative), std::ios::binary) << bytes;
  }
  std::string Get(const std::string& relative) const { return testing::ReadFile(Host(relative)); }
  // Sorted, because a directory is listed in no particular order. Tests compare the whole list, so
  // a stray temporary file or a second spelling of a name shows up.
  std::vector<std::string> Entries(const std::string& relative) const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(Host(relative))) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The mask drops the file type and keeps the permission bits, so a regular file's 0100640
  // compares equal to 0640.
  static mode_t Mode(const std::string& path) {
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
  }

  std::string root_;
  host::Settings saved_;
  fs::path old_cwd_;
};

// Result 0 means the host entry exists. With kErrFileNotFound only the last part is missing, so
// there is still a path to create; with kErrPathNotFound there is no usable path and host is null.
struct NameCase {
  const char* dos;
  int result;
  const char* host;  // relative to ROOT, or absolute; for 2 where it would be created
};

// From BBS/Node1, ".\..\..\FILE.TXT" climbs to BBS, then to ROOT, and finds FILE.TXT. For "node1"
// neither spelling matches exactly and NODE1 is taken; the choice is not revisited, so node1\b is
// not found although Mixed/Node1/b exists.
TEST_F(FilesTest, ResolvesNames) {
  const NameCase cases[] = {
      {"C:\\BBS\\CONFIG.1", 0, "BBS/CONFIG.1"},
      {"C:/BBS/CONFIG.1", 0, "BBS/CONFIG.1"},
      {"C:\\BBS\\\\CONFIG.1", 0, "BBS/CONFIG.1"},  // a doubled separator is one
      {"C://BBS//DATA\\\\LastCall.dat", 0, "BBS/DATA/LastCall.dat"},
      {"c:\\bbs\\config.1", 0, "BBS/CONFIG.1"},
      {"C:\\bbs/data\\LASTCALL.DAT", 0, "BBS/DATA/LastCall.dat"},
      {"\\BBS\\CONFIG.1", 0, "BBS/CONFIG.1"},                  // no drive: drive C:
      {"..\\DATA\\LASTCALL.DAT", 0, "BBS/DATA/LastCall.dat"},  // from the current directory
      {"..\\CONFIG.1", 0, "BBS/CONFIG.1"},
      {".\\..\\..\\FILE.TXT", 0, "FILE.TXT"},
      {"C:\\BBS\\.\\CONFIG.1", 0, "BBS/CONFIG.1"},
      {"C:\\BBS\\DATA\\..\\..\\FILE.TXT", 0, "FILE.TXT"},
      {"C:\\BBS\\", 0, "BBS"},
      {"C:\\", 0, ""},
      // An exact match wins; else the first of the entries equal but for case.
      {"C:\\Mixed\\Node1\\b", 0, "Mixed/Node1/b"},
      {"C:\\Mixed\\NODE1\\a", 0, "Mixed/NODE1/a"},
      {"C:\\Mixed\\node1\\a", 0, "Mixed/NODE1/a"},
      {"C:\\Mixed\\node1\\b", kErrFileNotFound, "Mixed/NODE1/b"},
      {"D:\\FULL", 0, "/dev/full"},
      {"C:\\BBS\\NEW.DAT", kErrFileNotFound, "BBS/NEW.DAT"},
      {"C:\\BBS\\DATA\\..\\new.dat", kErrFileNotFound, "BBS/new.dat"},
      {"C:\\NOPE\\CONFIG.1", kErrPathNotFound, nullptr},
      {"C:\\FILE.TXT\\X", kErrPathNotFound, nullptr},  // a file on the way
      {"C:\\FILE.TXT\\..\\BBS", kErrPathNotFound, nullptr},
      {"E:\\X", kErrPathNotFound, nullptr},  // unset drive
      {"A:CONFIG.1", kErrPathNotFound, nullptr},
      {"C:\\..\\X", kErrPathNotFound, nullptr},  // never above a drive's root
      {"C:\\BBS\\..\\..\\X", kErrPathNotFound, nullptr},
      {"", kErrPathNotFound, nullptr},
      {"C:\\BBS\\*", kErrFileNotFound, "BBS/*"},  // no wildcards
      {"C:\\BBS\\CONFIG.?", kErrFileNotFound, "BBS/CONFIG.?"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.dos);
    std::string path;
    EXPECT_EQ(host::ResolveDosName(Text(c.dos), path), c.result);
    if (c.host == nullptr) continue;
    std::string want = c.host[0] == '/' ? c.host : Host(c.host);
    // Both sides are normalised, so a trailing slash or a dot part makes no difference. The weak
    // form also accepts a last part that does not exist, as the kErrFileNotFound cases need.
    EXPECT_EQ(fs::weakly_canonical(path).string(), fs::weakly_canonical(want).string());
  }
}

TEST_F(FilesTest, NameWithANulByteIsNoPath) {
  std::string path;
  const uint8_t name[] = "C:\\BBS\0X";
  // The length is passed explicitly: 9 bytes less the terminator is 8, with the NUL inside. Cut at
  // the NUL, the name would be C:\BBS, which exists and would wrongly give 0.
  EXPECT_EQ(host::ResolveDosName(Text(name, sizeof name - 1), path), kErrPathNotFound);
}

TEST_F(FilesTest, AbsoluteNameWithoutDriveCIsOnTheHostRoot) {
  host::Settings s = host::CurrentSettings();
  s.drive['C' - 'A'].clear();
  host::SetCurrentSettings(s);
  std::string path;
  std::string dos = root_ + "//BBS/config.1";  // a host directory as a board path
  // With C: unset, a leading slash means the host's own root, yet doubled separators and letter
  // case are still forgiven: config.1 finds CONFIG.1. An explicit C: has nowhere to go and fails
  // below.
  EXPECT_EQ(host::ResolveDosName(Text(dos), path), 0);
  EXPECT_TRUE(fs::equivalent(path, Host("BBS/CONFIG.1")));
  EXPECT_EQ(host::ResolveDosName(Text("C:\\BBS"), path), kErrPathNotFound);
}

TEST_F(FilesTest, Attributes) {
  // No write bit is left for anyone, which is what kAttrReadOnly reports.
  chmod(Host("FILE.TXT").c_str(), 0444);
  struct Case {
    const char* dos;
    int result;
    uint16_t attr;
  } cases[] = {
      {"C:\\BBS\\CONFIG.1", 0, 0},
      {"C:\\FILE.TXT", 0, kAttrReadOnly},
      {"C:\\BBS", 0, kAttrDirectory},
      {"D:\\FULL", 0, 0},
      {"C:\\BBS\\MISSING", kErrFileNotFound, 0},
      {"C:\\MISSING\\X", kErrPathNotFound, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos);
    // Starts with all bits set, so a call that returns 0 without storing an attribute fails the
    // comparison.
    uint16_t attr = 0xFFFF;
    EXPECT_EQ(GetFileAttr(Text(c.dos), attr), c.result);
    if (c.result == 0) {
      EXPECT_EQ(attr, c.attr);
    }
  }
}

TEST_F(FilesTest, RecordsReadWriteSeekAndSize) {
  RecordFile f;
  ASSERT_EQ(FileRewrite(f, "..\\DATA\\NEW.DAT", 4), 0);
  // The count is in records: 3 records of 4 bytes write 12 bytes. Without a count, one record is
  // moved.
  EXPECT_EQ(FileWrite(f, "aaaabbbbcccc", 3), 0);
  int64_t n = -1;
  EXPECT_EQ(FileSize(f, n), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(FileSizeBytes(f, n), 0);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(FilePosBytes(f, n), 0);
  EXPECT_EQ(n, 12);
  // Seeks count records too: record 1 starts at byte 4, so the next write replaces bytes 4 to 7,
  // "bbbb".
  EXPECT_EQ(FileSeek(f, 1), 0);
  EXPECT_EQ(FileWrite(f, "BBBB"), 0);
  EXPECT_EQ(FileSeek(f, 0), 0);
  // Two records of 4 bytes plus a zero, so that the result can be compared as a string.
  char buf[9] = {};
  EXPECT_EQ(FileRead(f, buf, 2), 0);
  EXPECT_STREQ(buf, "aaaaBBBB");
  EXPECT_EQ(FilePosBytes(f, n), 0);
  EXPECT_EQ(n, 8);
  EXPECT_EQ(FileClose(f), 0);
  EXPECT_EQ(f.handle, -1);
  EXPECT_EQ(Get("BBS/DATA/NEW.DAT"), "aaaaBBBBcccc");

  // Reset opens the existing file read and write, from its start.
  ASSERT_EQ(FileReset(f, "C:\\bbs\\data\\new.dat", 6, ShareMode::kDenyNone), 0);
  EXPECT_EQ(FileSize(f, n), 0);
  EXPECT_EQ(n, 2);  // 12 bytes are two whole records of 6
  EXPECT_EQ(FileRead(f, buf, 1), 0);
  EXPECT_EQ(std::string(buf, 6), "aaaaBB");
  // The read moved the position to byte 6, so this record replaces bytes 6 to 11 and the file
  // keeps its 12 bytes.
  EXPECT_EQ(FileWrite(f, "xxxxxx"), 0);
  EXPECT_EQ(FileClose(f), 0);
  EXPECT_EQ(Get("BBS/DATA/NEW.DAT"), "aaaaBBxxxxxx");

  // Rewrite empties an existing file, under its existing name.
  ASSERT_EQ(FileRewrite(f, "C:\\BBS\\DATA\\NEW.DAT", 4), 0);
  EXPECT_EQ(FileClose(f), 0);
  EXPECT_EQ(Get("BBS/DATA/NEW.DAT"), "");
  EXPECT_EQ(Entries("BBS/DATA"), (std::vector<std::string>{"LastCall.dat", "NEW.DAT"}));
}

TEST_F(FilesTest, ShortReadIs100) {
  // One byte short of a single 170-byte record.
  Put("BBS/DATA/LastCall.dat", std::string(169, 'x'));
  RecordFile f;
  ASSERT_EQ(FileReset(f, "..\\DATA\\LASTCALL.DAT", 170), 0);
  char buf[170 * 2];
  EXPECT_EQ(FileRead(f, buf), kErrDiskRead);  // a partial record
  // Record 1 starts at byte 170, beyond the 169 in the file. The seek itself is allowed; the read
  // after it reports the error.
  EXPECT_EQ(FileSeek(f, 1), 0);
  EXPECT_EQ(FileRead(f, buf), kErrDiskRead);  // past the end
  EXPECT_EQ(FileSeek(f, -1), kErrDiskRead);   // before the start
  EXPECT_EQ(FileClose(f), 0);
}

TEST_F(FilesTest, ShortWriteIs101) {
  RecordFile f;
  // /dev/full opens normally and fails each write for lack of space, so a full disk needs no
  // preparation.
  ASSERT_EQ(FileRewrite(f, "D:\\FULL", 170), 0);
  char buf[170] = {};
  EXPECT_EQ(FileWrite(f, buf), kErrDiskWrite);
  // The failed write was already reported, so closing a record file succeeds. The text file below
  // is buffered, and its close can still fail.
  EXPECT_EQ(FileClose(f), 0);

  TextFile t;
  ASSERT_EQ(TextRewrite(t, "D:\\full"), 0);
  EXPECT_EQ(TextWrite(t, "some text"), 0);  // buffered
  EXPECT_EQ(TextFlush(t), kErrDiskWrite);
  EXPECT_EQ(TextWrite(t, "more"), 0);
  EXPECT_EQ(TextClose(t), kErrDiskWrite);  // the close flushes
  // The handle is given up even when the close reports an error, so a caller must not close again.
  EXPECT_EQ(t.handle, -1);
}

TEST_F(FilesTest, OperationsOnAClosedFileAre103) {
  RecordFile f;
  char buf[4] = {};
  int64_t n = 0;
  // The first round uses an object that was never opened, the second the same object after an open
  // and close. Both must answer alike, and the second open shows that the object can be used
  // again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "never opened" : "closed");
    EXPECT_EQ(FileRead(f, buf), kErrFileNotOpen);
    EXPECT_EQ(FileWrite(f, buf), kErrFileNotOpen);
    EXPECT_EQ(FileSeek(f, 0), kErrFileNotOpen);
    EXPECT_EQ(FileSize(f, n), kErrFileNotOpen);
    EXPECT_EQ(FileSizeBytes(f, n), kErrFileNotOpen);
    EXPECT_EQ(FilePosBytes(f, n), kErrFileNotOpen);
    EXPECT_EQ(FileClose(f), kErrFileNotOpen);
    ASSERT_EQ(FileReset(f, "..\\CONFIG.1", 4), 0);
    ASSERT_EQ(FileClose(f), 0);
  }
  TextFile t;
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(TextWrite(t, "x"), kErrFileNotOpen);
    EXPECT_EQ(TextFlush(t), kErrFileNotOpen);
    EXPECT_EQ(TextClose(t), kErrFileNotOpen);
    ASSERT_EQ(TextRewrite(t, "CAP.TXT"), 0);
    ASSERT_EQ(TextClose(t), 0);
  }
}

// The last failure, for a run-time error's log line: the DOS name, its host
// path and the host's reason; a run-time error of another kind names none.
TEST_F(FilesTest, AFailureKeepsItsFileAndTheHostsReason) {
  fs::create_directories(Host("BBS/DIR.DAT"));
  Put("BBS/DATA/LastCall.dat", std::string(169, 'x'));
  Put("BBS/LOCKED.DAT", "x");
  fs::permissions(Host("BBS/LOCKED.DAT"), fs::perms::owner_read);
  // The fail functions are plain pointers, so their lambdas capture nothing and open their own
  // files. The reason is the host's error text where a host call failed, and a fixed phrase such
  // as "end of file" where none did. Without a resolved path, as on E:, the parentheses are left
  // out.
  const struct {
    const char* name;
    int (*fail)();
    int code;
    std::string says;
  } cases[] = {
      {"missing",
       [] {
         RecordFile f;
         return FileReset(f, "..\\DATA\\MISSING.DAT", 170);
       },
       2,
       "..\\DATA\\MISSING.DAT (" + Host("BBS/DATA/MISSING.DAT") + "): No such file or directory"},
      {"no drive",
       [] {
         RecordFile f;
         return FileReset(f, "E:\\LASTCALL.DAT", 170);
       },
       3, "E:\\LASTCALL.DAT: path not found"},
      {"a directory",
       [] {
         RecordFile f;
         return FileReset(f, "C:\\BBS\\DIR.DAT", 170);
       },
       5, "C:\\BBS\\DIR.DAT (" + Host("BBS/DIR.DAT") + "): Is a directory"},
      {"read-only", [] { return FileReplace("C:\\BBS\\LOCKED.DAT", "y", 1); }, 5,
       "C:\\BBS\\LOCKED.DAT (" + Host("BBS/LOCKED.DAT") + "): read-only"},
      {"short read",
       [] {
         RecordFile f;
         char buf[170];
         FileReset(f, "..\\DATA\\LASTCALL.DAT", 170);
         // The result is kept before the close, and that successful close must not erase the
         // recorded failure.
         const int r = FileRead(f, buf);
         FileClose(f);  // after the failure, as the door does
         return r;
       },
       100, "..\\DATA\\LASTCALL.DAT (" + Host("BBS/DATA/LastCall.dat") + "): end of file"},
      {"full disk",
       [] {
         TextFile t;
         TextRewrite(t, "D:\\FULL");
         TextWrite(t, "x");
         return TextClose(t);
       },
       101, "D:\\FULL (/dev/full): No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.fail(), c.code);
    // The text brings its own ": ", so it can be appended directly, and an empty answer adds
    // nothing.
    EXPECT_EQ(host::FileFailureFor(c.code), ": " + c.says);
    EXPECT_EQ(host::FileFailureFor(203), "");
  }
}

TEST_F(FilesTest, OpenErrors) {
  fs::create_directories(Host("BBS/DIR.DAT"));
  struct Case {
    const char* dos;
    int result;
  } cases[] = {
      {"..\\DATA\\MISSING.DAT", kErrFileNotFound},
      {"..\\NODATA\\LASTCALL.DAT", kErrPathNotFound},
      {"E:\\LASTCALL.DAT", kErrPathNotFound},
      {"C:\\BBS\\DIR.DAT", kErrAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos);
    RecordFile f;
    EXPECT_EQ(FileReset(f, c.dos, 170), c.result);
    // A failed open leaves the object closed, so there is nothing to release.
    EXPECT_EQ(f.handle, -1);
    TextFile t;
    EXPECT_EQ(TextAppend(t, c.dos), c.result);  // append never creates
    EXPECT_EQ(t.handle, -1);
  }
  RecordFile f;
  // Rewrite and replace create a missing file but not a missing directory.
  EXPECT_EQ(FileRewrite(f, "..\\NODATA\\NEW.DAT", 170), kErrPathNotFound);
  EXPECT_EQ(FileRewrite(f, "C:\\BBS\\DIR.DAT", 170), kErrAccessDenied);
  EXPECT_EQ(FileReplace("..\\NODATA\\NEW.DAT", "x", 1), kErrPathNotFound);
  EXPECT_EQ(FileReplace("C:\\BBS\\DIR.DAT", "x", 1), kErrAccessDenied);
}

// No write permission for anyone is the DOS read-only attribute: every open
// for writing is refused and the file stays as it was, even for root.
TEST_F(FilesTest, ReadOnlyFilesAreRefusedWith5) {
  using Open = int (*)(const Text&);
  struct Case {
    const char* what;
    Open open;
  } cases[] = {
      {"reset",
       [](const Text& n) {
         RecordFile f;
         return FileReset(f, n, 1);
       }},
      {"rewrite",
       [](const Text& n) {
         RecordFile f;
         return FileRewrite(f, n, 1);
       }},
      {"append",
       [](const Text& n) {
         TextFile t;
         return TextAppend(t, n);
       }},
      {"text rewrite",
       [](const Text& n) {
         TextFile t;
         return TextRewrite(t, n);
       }},
      {"replace", [](const Text& n) { return FileReplace(n, "new", 3); }},
  };
  // None of these modes has a write bit. Root could open such files for writing anyway, so the
  // refusal has to come from looking at the mode, not from a failed open.
  for (mode_t mode : {0444, 0555, 0400, 0000}) {
    chmod(Host("BBS/CONFIG.1").c_str(), mode);
    for (const Case& c : cases) {
      // The mode is printed in decimal: 0444 appears as 292.
      SCOPED_TRACE(std::string(c.what) + " mode " + std::to_string(mode));
      EXPECT_EQ(c.open("..\\config.1"), kErrAccessDenied);
      EXPECT_EQ(Get("BBS/CONFIG.1"), "contents of BBS/CONFIG.1");
      EXPECT_EQ(Mode(Host("BBS/CONFIG.1")), mode);
    }
  }
  // Refused replaces leave no temporary copy behind.
  EXPECT_EQ(Entries("BBS"), (std::vector<std::string>{"CONFIG.1", "DATA", "Node1"}));
  // One write bit, for anyone, is enough.
  chmod(Host("BBS/CONFIG.1").c_str(), 0402);
  RecordFile f;
  EXPECT_EQ(FileReset(f, "..\\CONFIG.1", 1), 0);
  EXPECT_EQ(FileClose(f), 0);
}

TEST_F(FilesTest, TextFilesAppendRewriteAndFlush) {
  TextFile t;
  ASSERT_EQ(TextRewrite(t, "TNCAP1.CAP"), 0);
  std::string expect;
  for (int i = 0; i < 100; ++i) {  // well past the buffer
    // Escape, backspace, a high byte and CR LF must reach the file unchanged, with no translation
    // of line ends.
    std::string line = "line " + std::to_string(i) + " \x1b[1m\x08\xfe\r\n";
    expect += line;
    ASSERT_EQ(TextWrite(t, Text(line)), 0);
  }
  ASSERT_EQ(TextFlush(t), 0);
  EXPECT_EQ(Get("BBS/Node1/TNCAP1.CAP"), expect);  // flushed before the close
  ASSERT_EQ(TextWrite(t, "tail"), 0);
  ASSERT_EQ(TextClose(t), 0);
  expect += "tail";
  EXPECT_EQ(Get("BBS/Node1/TNCAP1.CAP"), expect);

  // The lower-case name has to find the existing TNCAP1.CAP. The listing at the end of the test
  // shows that no second file was made under another spelling.
  ASSERT_EQ(TextAppend(t, "C:\\bbs\\node1\\tncap1.cap"), 0);
  ASSERT_EQ(TextWrite(t, " more"), 0);
  ASSERT_EQ(TextClose(t), 0);
  EXPECT_EQ(Get("BBS/Node1/TNCAP1.CAP"), expect + " more");

  ASSERT_EQ(TextRewrite(t, "tncap1.CAP"), 0);
  ASSERT_EQ(TextClose(t), 0);
  EXPECT_EQ(Get("BBS/Node1/TNCAP1.CAP"), "");
  EXPECT_EQ(Entries("BBS/Node1"), std::vector<std::string>{"TNCAP1.CAP"});
}

TEST_F(FilesTest, ReplaceWritesTheWholeFileAndKeepsItsPermissions) {
  chmod(Host("BBS/CONFIG.1").c_str(), 0640);
  ASSERT_EQ(FileReplace("c:\\bbs\\config.1", "new contents", 12), 0);
  EXPECT_EQ(Get("BBS/CONFIG.1"), "new contents");
  EXPECT_EQ(Mode(Host("BBS/CONFIG.1")), 0640u);
  EXPECT_EQ(Entries("BBS"), (std::vector<std::string>{"CONFIG.1", "DATA", "Node1"}));

  // Owner and group stay too, where the user may keep them (root may).
  if (geteuid() == 0) {
    // The file gets an owner other than the process, so a replacement that took on the process's
    // own ids would be noticed.
    ASSERT_EQ(chown(Host("BBS/CONFIG.1").c_str(), 65534, 65534), 0);
    ASSERT_EQ(FileReplace("..\\CONFIG.1", "owned", 5), 0);
    struct stat st;
    ASSERT_EQ(stat(Host("BBS/CONFIG.1").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }

  ASSERT_EQ(FileReplace("TNDOOR.1", "drop", 4), 0);  // a missing file is created
  EXPECT_EQ(Get("BBS/Node1/TNDOOR.1"), "drop");
  // Zero bytes leave an empty file; they do not delete it.
  ASSERT_EQ(FileReplace("TNDOOR.1", "", 0), 0);
  EXPECT_EQ(Get("BBS/Node1/TNDOOR.1"), "");

  // Through a symbolic link, the file it points at is replaced.
  fs::create_symlink(Host("BBS/CONFIG.1"), Host("BBS/Node1/LINK.1"));
  // Replacing the link's own name would turn LINK.1 into a regular file and leave CONFIG.1 with
  // its old content.
  ASSERT_EQ(FileReplace("LINK.1", "linked", 6), 0);
  EXPECT_TRUE(fs::is_symlink(Host("BBS/Node1/LINK.1")));
  EXPECT_EQ(Get("BBS/CONFIG.1"), "linked");
}

TEST_F(FilesTest, FailedReplaceLeavesTheOldFile) {
  chmod(Host("BBS/CONFIG.1").c_str(), 0604);
  std::string big(64 * 1024, 'n');
  // Files may grow to 1000 bytes only: the write of the new copy falls short.
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // By default this signal ends the process when a write passes the limit. Ignored, it lets the
  // write fail with an error the code can report.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered, so the old value can be restored without privileges.
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // Results are only stored while the limit holds and checked after it is lifted, since test
  // output going to a file would be limited too.
  int replace = FileReplace("..\\CONFIG.1", big.data(), static_cast<uint32_t>(big.size()));
  RecordFile f;
  int rewrite = FileRewrite(f, "..\\DATA\\BIG.DAT", 1024);
  // Two records of 1024 bytes pass the 1000-byte limit. The rewrite before it succeeds because it
  // only makes an empty file.
  int write = FileWrite(f, big.data(), 2);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  FileClose(f);

  EXPECT_EQ(replace, kErrDiskWrite);
  EXPECT_EQ(Get("BBS/CONFIG.1"), "contents of BBS/CONFIG.1");
  EXPECT_EQ(Mode(Host("BBS/CONFIG.1")), 0604u);
  // The unfinished copy must be gone as well.
  EXPECT_EQ(Entries("BBS"), (std::vector<std::string>{"CONFIG.1", "DATA", "Node1"}));
  EXPECT_EQ(rewrite, 0);
  EXPECT_EQ(write, kErrDiskWrite);
}

}  // namespace
}  // namespace owls
