#include "archive/cleanup_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_test_kit.h"

namespace dv::testing {
namespace {

// What the host says of a file in a folder that is not there.
#ifdef _WIN32
constexpr int kMissingFolderError = 3;  // path not found
#else
constexpr int kMissingFolderError = 2;  // ENOENT
#endif

// The bytes are code page 850, so the umlauts stand as hex escapes. The literal is broken after
// \xE1 because the following "e" is a hex digit and would otherwise be read as part of the escape.
const std::string kHeader =
    "@ECHO OFF\r\n"
    "REM Parameterwerte (Namen aus DALVOREN.DAT wurden ignoriert)\r\n"
    "REM 1 = Dateil\x84nge 0 \r\n"
    "REM 2 = Keine Dateien gefunden\r\n"
    "REM 3 = Archiv enth\x84lt nur Verzeichnisse\r\n"
    "REM 4 = Gr\x94\xE1"
    "enFehler/unbekannte Kennung oder ???\r\n"
    "\r\n";

// An entry made by hand: no place known, so no comment in front of its line.
DirEntry Named(const std::string& name) {
  DirEntry entry;
  entry.Name = name;
  return entry;
}

class CleanupFileTest : public ArchiveStateTest {
 protected:
  void SetUp() override {
    ArchiveStateTest::SetUp();
    companions_ = CompanionsOf(dir_);
    cleanup_.Enabled = true;
  }
  std::string CmdPath() const { return dir_.HostOf("ZIP_CLN.CMD"); }
  // Opens, writes one line and closes, as a run with one suspect does.
  std::string RunWithOneLine() {
    OpenCleanupFile(cleanup_, companions_, append_);
    WriteCleanupLine(cleanup_, 2, "C:\\ARC\\", Named("EMPTY.ZIP"));
    CloseCleanupFile(cleanup_);
    return ReadText(CmdPath());
  }

  TempFolder dir_;
  CompanionFiles companions_;
  bool append_ = false;
};

// Matches the arguments in RunWithOneLine: reason 2, directory and name, with one blank between
// them.
const std::string kLine = "CALL D:\\TOOLS\\ZIP_WORK 2 C:\\ARC\\ EMPTY.ZIP\r\n";

TEST_F(CleanupFileTest, HeaderIsTheDocumented222Bytes) {
  ASSERT_EQ(kHeader.size(), 222u);
  OpenCleanupFile(cleanup_, companions_, append_);
  CloseCleanupFile(cleanup_);
  EXPECT_EQ(ReadText(CmdPath()), kHeader);
  EXPECT_EQ(out_, "");
  EXPECT_TRUE(cleanup_.Enabled);
}

TEST_F(CleanupFileTest, OverwriteEmptiesAnExistingFile) {
  WriteBytes(CmdPath(), "CALL OLD LINES\r\nCALL MORE\r\n\x1A");
  EXPECT_EQ(RunWithOneLine(), kHeader + kLine);
  EXPECT_EQ(cleanup_.SuspectCount, 1u);
}

TEST_F(CleanupFileTest, AppendCases) {
  struct Case {
    const char* what;
    bool exists;
    std::string before, after;
  };
  const std::string old = kHeader + "CALL X 2 A\\ B.ZIP\r\n";
  const Case cases[] = {
      {"without a file: created with the header", false, "", kHeader + kLine},
      {"empty file: no header", true, "", kLine},
      {"end-of-file mark overwritten, no second header", true, old + "\x1A", old + kLine},
      {"plain end kept", true, old, old + kLine},
      {"only a mark", true, "\x1A", kLine},
      {"a mark inside the file stays", true, "A\x1A" "B\r\n", "A\x1A" "B\r\n" + kLine},
      // The first CALL must not become part of a last line without its end.
      {"no line end: one is added", true, "KEEP.ZIP", "KEEP.ZIP\r\n" + kLine},
      {"no line end before the mark", true, "KEEP.ZIP\x1A", "KEEP.ZIP\r\n" + kLine},
      {"a lone CR is no line end", true, "KEEP\r", "KEEP\r\r\n" + kLine},
      // Completed, a CALL line cut short would name a cut name, maybe another file.
      {"a cut CALL line goes", true, old + "CALL X 2 A\\ B.Z", old + kLine},
      {"a cut CALL line goes with its mark", true, old + "call X 2 A\\\x1A", old + kLine},
      {"a cut CALL line alone goes", true, "  @Call X", kLine},
      {"a cut CALLER line stays", true, old + "CALLER", old + "CALLER\r\n" + kLine},
      // A comment and its CALL line are one unit: cut back together, and a
      // comment whose CALL line never came goes as well.
      {"a cut CALL line goes with its comment", true, old + "REM @ a . B.ZIP\r\nCALL X 2 A\\ B", old + kLine},
      {"a comment without its CALL line goes", true, old + "REM @ a . B.ZIP\r\n", old + kLine},
      {"a cut comment goes", true, old + "REM @ a . B.Z", old + kLine},
      {"a whole pair stays", true, old + "REM @ a . B.ZIP\r\nCALL X 2 A\\ B.ZIP\r\n",
       old + "REM @ a . B.ZIP\r\nCALL X 2 A\\ B.ZIP\r\n" + kLine},
      {"an ordinary remark stays", true, old + "REM @home", old + "REM @home\r\n" + kLine},
  };
  append_ = true;
  for (const Case& c : cases) {
    cleanup_.File.reset();  // the end of the run before lets its file go
    fs::remove(CmdPath());
    if (c.exists) WriteBytes(CmdPath(), c.before);
    EXPECT_EQ(RunWithOneLine(), c.after) << c.what;
  }
}

TEST_F(CleanupFileTest, AppendFindsTheFileWhateverItsCase) {
  WriteBytes(dir_.HostOf("zip_cln.cmd"), "OLD\r\n");
  append_ = true;
  RunWithOneLine();
  EXPECT_EQ(ReadText(dir_.HostOf("zip_cln.cmd")), "OLD\r\n" + kLine);
  // One file under both names where the host ignores case; else no second.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.Path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"zip_cln.cmd"});
}

TEST_F(CleanupFileTest, OpenFailureSwitchesLoggingOff) {
  for (bool append : {false, true}) {
    cleanup_.Enabled = true;
    cleanup_.SuspectCount = 0;
    out_.clear();
    CompanionFiles missing = companions_;
    missing.HostDir = dir_.HostOf("MISSING") + "/";
    missing.CleanupPath = ProgramFolder(dir_) + "MISSING\\ZIP_CLN.CMD";
    OpenCleanupFile(cleanup_, missing, append);
    EXPECT_EQ(out_, "Error Open (" + std::to_string(kMissingFolderError) + "): " + missing.CleanupPath + "\r\n");
    EXPECT_FALSE(cleanup_.Enabled);
    WriteCleanupLine(cleanup_, 1, "C:\\", Named("OLD.ZIP"));
    EXPECT_EQ(cleanup_.SuspectCount, 0u);
    CloseCleanupFile(cleanup_);
    EXPECT_FALSE(fs::exists(dir_.HostOf("MISSING")));
  }
}

TEST_F(CleanupFileTest, NothingWithoutLogging) {
  cleanup_.Enabled = false;
  WriteCleanupLine(cleanup_, 1, "C:\\", Named("OLD.ZIP"));
  WriteCleanupLine(cleanup_, 4, "C:\\", Named("BAD.ZIP"));
  EXPECT_EQ(cleanup_.SuspectCount, 0u);
  EXPECT_FALSE(fs::exists(CmdPath()));
}

// An entry whose place is known gets the comment with its exact host
// bytes in front of its CALL line; header, CALL line and count unchanged.
TEST_F(CleanupFileTest, TheExactPlaceGoesInFront) {
  DirEntry entry = Named("WHAT\".ZIP");
  entry.HostPath = "/srv/arc/what\".zip";
  OpenCleanupFile(cleanup_, companions_, append_);
  WriteCleanupLine(cleanup_, 1, "\\SRV\\ARC\\", entry);
  CloseCleanupFile(cleanup_);
  if (CleanupRunByCmd()) {
    // A '"' cmd.exe could not be handed, and the file has no short name.
    EXPECT_EQ(ReadText(CmdPath()), kHeader);
    EXPECT_EQ(cleanup_.LeftOut, 1u);
    return;
  }
  EXPECT_EQ(ReadText(CmdPath()), kHeader + "REM @ /srv/arc/ . what%22.zip\r\n" +
                                     "CALL D:\\TOOLS\\ZIP_WORK 1 \\SRV\\ARC\\ \"WHAT?.ZIP\"\r\n");
  EXPECT_EQ(cleanup_.SuspectCount, 1u);
}

TEST_F(CleanupFileTest, CallLines) {
  struct Case {
    int reason;
    std::string dir, name, line;
  };
  const std::string longDir = "\\" + std::string(150, 'D') + "\\" + std::string(90, 'E') + "\\";
  const std::string longName = std::string(120, 'n') + ".zip";
  const std::string call = "CALL D:\\TOOLS\\ZIP_WORK ";
  const Case cases[] = {
      {1, "C:\\ARC\\", "OLD.ZIP", call + "1 C:\\ARC\\ OLD.ZIP\r\n"},
      // The current folder as an empty field of its own, so the name stays the third.
      {2, "", "Empty.zip", call + "2 \"\" Empty.zip\r\n"},
      {3, "A:", "dirs.zip", call + "3 A: dirs.zip\r\n"},
      {4, "C:\\R&D\\", "a|b<c>d^e%PATH%.zip",
       call + "4 C:\\R^&D\\ a^|b^<c^>d^^e%%PATH%%.zip\r\n"},
      // A separator of the interpreter puts the field in quotes, where only % is special.
      {2, "C:\\Sp ace (1)\\", "x;y,z=!\"\x84.ZIP", call + "2 \"C:\\Sp ace (1)\\\\\" \"x;y,z=!?\x84.ZIP\"\r\n"},
      {3, "C:\\A B&C\\", "100% a^b.zip", call + "3 \"C:\\A B&C\\\\\" \"100%% a^b.zip\"\r\n"},
      {4, "C:\\", "\"quoted\".zip", call + "4 C:\\ \"?quoted?.zip\"\r\n"},
      {1, "C:\\", "(x)!.zip", call + "1 C:\\ (x)!.zip\r\n"},
      {4, longDir, longName, call + "4 " + longDir + " " + longName + "\r\n"},
      // A line end inside a name would start a command of its own.
      {2, "C:\\T\tab\\", "x.zip\r\ndel *\n.zip", call + "2 \"C:\\T?ab\\\\\" \"x.zip??del *?.zip\"\r\n"},
  };
  OpenCleanupFile(cleanup_, companions_, append_);
  std::string expected = kHeader;
  uint32_t leftOut = 0;
  for (const Case& c : cases) {
    WriteCleanupLine(cleanup_, c.reason, c.dir, Named(c.name));
    // Where cmd.exe runs the file, a name it could misread needs a short
    // name, which an entry made by hand has not: its line is left out.
    bool plain = true;
    for (const char ch : c.dir + c.name) {
      const auto b = static_cast<unsigned char>(ch);
      plain = plain && b >= 0x20 && b < 0x7F && ch != '%' && ch != '!' && ch != '^' && ch != '"' && ch != '?';
    }
    if (CleanupRunByCmd() && !plain) ++leftOut;
    else expected += c.line;
  }
  CloseCleanupFile(cleanup_);
  EXPECT_EQ(ReadText(CmdPath()), expected);
  EXPECT_EQ(cleanup_.SuspectCount, std::size(cases) - leftOut);
  EXPECT_EQ(cleanup_.LeftOut, leftOut);
}

}  // namespace
}  // namespace dv::testing
