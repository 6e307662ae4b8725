/*
 * Runs whole files through ProcessArchive and checks the three things it leaves behind: the
 * printed report, the file's date and the CALL lines of the cleanup file. The fixture builds
 * archives in one temporary folder and keeps the cleanup file in another. Process handles one
 * file, returns its output and checks that its bytes stayed; Report and Call build the expected
 * texts. A case that looks at suspects calls StartLog before the first file and CallLines after
 * the last, since CallLines closes the log.
 */
#include "archive/process_archive.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "archive_test_kit.h"
#include "support/text.h"
#include "testkit/arj_builder.h"
#include "support/local_time.h"
#include "testkit/rar5_builder.h"
#include "testkit/rar_builder.h"

namespace dv::testing {
namespace {

const std::string kNach18 = "                  Grund : ";

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes above 0x7F can be as plain char.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Local times in Berlin, so that they mean the same everywhere and summer
// time is met.
class ProcessArchiveInBerlin : public ArchiveStateTest {
 protected:

  std::string Host(const std::string& name) const { return dir_.HostOf(name); }
  // The path as the report prints it, folder and name raised; error lines show the folder as it
  // was passed in, so they are not built from this.
  std::string Shown(const std::string& name) const { return Upper(ProgramFolder(dir_) + name); }

  void Zip(const std::string& name, const std::vector<testkit::ZipMember>& members,
           PackedDateTime fileDate = Packed(2001, 1, 1)) {
    ASSERT_TRUE(MakeZip(Host(name), members)) << name;
    // The date is set after the writing, which would otherwise leave the current time on the file.
    SetDate(Host(name), fileDate);
  }
  void File(const std::string& name, const std::string& bytes,
            PackedDateTime fileDate = Packed(2001, 1, 1)) {
    WriteBytes(Host(name), bytes);
    SetDate(Host(name), fileDate);
  }

  // Handles one file as the walk would, and checks that its bytes stayed.
  std::string Process(const std::string& name) {
    // Taken before the run, so that a change of even one byte shows, apart from the date that is
    // meant to change.
    const std::vector<uint8_t> before = ReadBytes(Host(name));
    // The captured text is emptied first, so what is returned belongs to this file alone; tests
    // that call ProcessArchive directly clear it themselves where it matters.
    out_.clear();
    ProcessArchive(run_, ProgramFolder(dir_), FindEntry(dir_, name));
    EXPECT_EQ(ReadBytes(Host(name)), before) << name << " changed its contents";
    return out_;
  }
  // Looks the entry up again on each call, so it shows the date on disk and not the one the entry
  // had before the run.
  PackedDateTime DateOf(const std::string& name) { return FindEntry(dir_, name).Time; }

  // Three lines, the reason standing behind the new date: "ZIP: ...\FORWARD.ZIP", " von
  // 01.01.2020-00:00:00", " nach 05.11.2022-06:07:08" and then "Grund : SUB\B.TXT".
  std::string Report(const std::string& tag, const std::string& name, PackedDateTime from,
                     PackedDateTime to, const std::string& reason) const {
    return tag + ": " + Shown(name) + "\r\n von  " + FormatDateTime(from) + "\r\n nach " +
           FormatDateTime(to) + kNach18 + reason + "\r\n";
  }

  void StartLog() {
    // Opening may turn the switch off again, which is why it is checked after the call as well as
    // set before it.
    cleanup_.Enabled = true;
    OpenCleanupFile(cleanup_, CompanionsOf(logDir_), false);
    ASSERT_TRUE(cleanup_.Enabled);
  }
  // The CALL lines written so far, without the header and without the
  // comments in front of them (each one's own test is elsewhere).
  std::string CallLines() {
    // Closed before reading, so that the lines written are in the file; nothing can be logged
    // after this without another StartLog.
    CloseCleanupFile(cleanup_);
    // The header takes 222 bytes. A change to its length must be followed here, or the first line
    // is cut wrongly; a shorter file makes substr throw.
    const std::string text = ReadText(logDir_.HostOf("ZIP_CLN.CMD")).substr(222);
    std::string calls;
    for (size_t from = 0, end; from < text.size(); from = end) {
      end = text.find("\r\n", from);
      // A last line without CR LF is still taken, and the loop then ends because from reaches the
      // size.
      end = end == std::string::npos ? text.size() : end + 2;
      if (text.compare(from, 6, "REM @ ") != 0) calls += text.substr(from, end - from);
    }
    return calls;
  }
  // The reasons as the cases below show them: 1 for a file of zero length, 2 when no member gave a
  // usable date, 3 when that is so and directories were met, 4 for a damaged or unreadable
  // archive. Folder and name go in unquoted, so this fits just those that need no quotes.
  std::string Call(int reason, const std::string& name) const {
    return "CALL D:\\TOOLS\\ZIP_WORK " + std::to_string(reason) + " " + ProgramFolder(dir_) + " " +
           name + "\r\n";
  }

  TempFolder dir_;
  // Apart from dir_, so that the log never lies among the files being handled.
  TempFolder logDir_;

 private:
  // As a member it is set up before the test body runs, so dates set and dates read back go
  // through the same zone.
  testkit::ScopedZone zone_{"Europe/Berlin"};
};

TEST_F(ProcessArchiveInBerlin, RedatedToTheNewestCountedMember) {
  ignore_ = {"FILE_ID.DIZ"};
  struct Case {
    std::string name;
    std::vector<testkit::ZipMember> members;
    PackedDateTime fileDate, expected;
    std::string reason;
  };
  // A later file date is set back as readily as an earlier one is moved forward, and a directory's
  // newer date does not count. ODD.ZIP puts a member just outside each limit: 1980-01-01 at
  // midnight, two seconds past the upper bound of 2024-06-01 12:00:00, month 13 and day 0.
  // WINDOW.ZIP shows that the bound itself still counts. In TIE.ZIP the first member stays the
  // reason, so a later one must be strictly newer to replace it.
  const Case cases[] = {
      {"FORWARD.ZIP",
       {{"a.txt", Packed(2021, 3, 4, 10, 20, 30)}, {"Sub/b.txt", Packed(2022, 11, 5, 6, 7, 8)}, {"c.txt", Packed(2020, 1, 1, 0, 0, 2)}},
       Packed(2020, 1, 1), Packed(2022, 11, 5, 6, 7, 8), "SUB\\B.TXT"},
      {"BACK.ZIP", {{"old.txt", Packed(2019, 1, 1, 23, 59, 58)}}, Packed(2024, 5, 1, 8, 0, 0),
       Packed(2019, 1, 1, 23, 59, 58), "OLD.TXT"},
      {"DIRS.ZIP", {{"newdir/", Packed(2023, 12, 31, 0, 0, 0), "", 0x10}, {"file.txt", Packed(2021, 1, 1, 1, 1, 2)}},
       Packed(2001, 1, 1), Packed(2021, 1, 1, 1, 1, 2), "FILE.TXT"},
      {"IGNORED.ZIP",
       {{"docs/file_id.diz", Packed(2023, 6, 6, 6, 6, 6)}, {"readme.txt", Packed(2020, 2, 2, 2, 2, 2)}},
       Packed(2001, 1, 1), Packed(2020, 2, 2, 2, 2, 2), "README.TXT"},
      {"ODD.ZIP",
       {{"start.txt", Packed(1980, 1, 1, 0, 0, 0)}, {"future.txt", Packed(2024, 6, 1, 12, 0, 2)},
        {"month13.txt", Packed(2023, 13, 1, 0, 0, 0)}, {"day0.txt", Packed(2023, 5, 0, 0, 0, 0)},
        {"real.txt", Packed(2018, 8, 8, 8, 8, 8)}, {"edge.txt", Packed(1980, 1, 1, 0, 0, 2)}},
       Packed(2001, 1, 1), Packed(2018, 8, 8, 8, 8, 8), "REAL.TXT"},
      {"WINDOW.ZIP", {{"now.txt", Packed(2024, 6, 1, 12, 0, 0)}, {"x.txt", Packed(2024, 5, 1, 0, 0, 0)}},
       Packed(2001, 1, 1), Packed(2024, 6, 1, 12, 0, 0), "NOW.TXT"},
      {"TIE.ZIP", {{"first.txt", Packed(2022, 2, 2, 2, 2, 2)}, {"second.txt", Packed(2022, 2, 2, 2, 2, 2)}},
       Packed(2001, 1, 1), Packed(2022, 2, 2, 2, 2, 2), "FIRST.TXT"},
      // Summer time in Berlin, and the first hour after the spring change.
      {"SUMMER.ZIP", {{"s.txt", Packed(2023, 3, 26, 3, 0, 0)}}, Packed(2001, 1, 1),
       Packed(2023, 3, 26, 3, 0, 0), "S.TXT"},
  };
  for (const Case& c : cases) Zip(c.name, c.members, c.fileDate);
  for (const Case& c : cases) {
    // The report is compared whole, so an extra line or a wrong old date fails too.
    EXPECT_EQ(Process(c.name), Report("ZIP", c.name, c.fileDate, c.expected, c.reason)) << c.name;
    EXPECT_EQ(DateOf(c.name), c.expected) << c.name;
  }
}

TEST_F(ProcessArchiveInBerlin, InfoZipArchiveTakesItsNewestFileTime) {
  if (!HaveTool("zip") || !HaveTool("touch")) GTEST_SKIP() << "Info-ZIP's zip is needed";
  fs::create_directory(dir_.Path() / "src");
  const fs::path src = dir_.Path() / "src";
  // Seconds are even because a ZIP entry's DOS time counts in steps of two; an odd one could not
  // come back equal.
  struct Member {
    const char* name;
    const char* when;  // local time in Europe/Berlin
  } const members[] = {
      {"one.txt", "2015-07-01 12:00:00"},
      {"two.txt", "2016-10-30 02:30:10 +0200"},  // in the hour that occurs twice
      {"three.txt", "2016-10-29 23:59:58"},
  };
  for (const Member& m : members) {
    WriteBytes((src / m.name).string(), std::string("content of ") + m.name);
    ASSERT_TRUE(RunShell("touch -d " + Quoted(m.when) + " " + Quoted((src / m.name).string())));
  }
  // With -X zip stores no extra time fields, so just the DOS local time is left. For two.txt that
  // is 02:30:10, which this night has twice, and the comparison at the end expects the first,
  // summer time one.
  ASSERT_TRUE(RunShell("cd " + Quoted(src.string()) + " && zip -q -X ../NEWEST.ZIP one.txt two.txt three.txt"));
  // Dated later than every member: it has to be set back.
  ASSERT_TRUE(RunShell("touch -d '2023-01-01 00:00:00' " + Quoted(Host("NEWEST.ZIP"))));

  const std::string out = Process("NEWEST.ZIP");
  EXPECT_NE(out.find("ZIP: " + Shown("NEWEST.ZIP") + "\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find(kNach18 + "TWO.TXT\r\n"), std::string::npos) << out;
  // Compares the host's own time stamps, so an error of one hour shows, which the local time text
  // would hide here.
  EXPECT_EQ(fs::last_write_time(Host("NEWEST.ZIP")), fs::last_write_time(src / "two.txt"));
}

TEST_F(ProcessArchiveInBerlin, DemoModeReportsAndChangesNothing) {
  run_.DemoMode = true;
  Zip("DEMO.ZIP", {{"a.txt", Packed(2022, 1, 2, 3, 4, 6)}}, Packed(2010, 1, 1));
  // The report is the same as in a real run; just the date on disk tells the two apart.
  EXPECT_EQ(Process("DEMO.ZIP"),
            Report("ZIP", "DEMO.ZIP", Packed(2010, 1, 1), Packed(2022, 1, 2, 3, 4, 6), "A.TXT"));
  EXPECT_EQ(DateOf("DEMO.ZIP"), Packed(2010, 1, 1));
}

TEST_F(ProcessArchiveInBerlin, DateAlreadyRightGivesNoOutputAndNoSuspect) {
  StartLog();
  Zip("RIGHT.ZIP", {{"a.txt", Packed(2022, 1, 2, 3, 4, 6)}}, Packed(2022, 1, 2, 3, 4, 6));
  // A member was counted, so the file is no suspect, and with equal dates there is nothing to
  // report.
  EXPECT_EQ(Process("RIGHT.ZIP"), "");
  EXPECT_EQ(CallLines(), "");
}

// The mode as the host keeps it: Windows has only the read-only attribute,
// which the runtime shows as everyone's write bits.
fs::perms Kept(fs::perms mode) {
#ifdef _WIN32
  using fs::perms;
  const perms read = perms::owner_read | perms::group_read | perms::others_read;
  const perms write = perms::owner_write | perms::group_write | perms::others_write;
  // The owner's write bit decides for everyone: 0640 comes back as read and write for all, 0440 as
  // read for all.
  return (mode & perms::owner_write) == perms::none ? read : read | write;
#else
  return mode;
#endif
}

TEST_F(ProcessArchiveInBerlin, ModeSurvivesRedating) {
  // 0444, 0640 and 0460. The last lets the group write but not the owner, and must still count as
  // read-only.
  const fs::perms modes[] = {fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                             fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                             fs::perms::owner_read | fs::perms::group_read | fs::perms::group_write};
  int n = 0;
  for (const fs::perms mode : modes) {
    const std::string name = "MODE" + std::to_string(n++) + ".ZIP";
    Zip(name, {{"a.txt", Packed(2022, 1, 2, 3, 4, 6)}}, Packed(2010, 1, 1));
    fs::permissions(Host(name), mode);
    const bool readOnly = (mode & fs::perms::owner_write) == fs::perms::none;
    // Checked before the run, to be sure that the file handled really carries the attribute.
    EXPECT_EQ((FindEntry(dir_, name).Attr & kAttrReadOnly) != 0, readOnly);
    Process(name);
    // A read-only file has to be re-dated like the others, and must not be left writable
    // afterwards.
    EXPECT_EQ(DateOf(name), Packed(2022, 1, 2, 3, 4, 6)) << name;
    EXPECT_EQ(fs::status(Host(name)).permissions(), Kept(mode)) << name;
  }
}

TEST_F(ProcessArchiveInBerlin, VerboseLines) {
  run_.Rules.Verbose = true;
  ignore_ = {"SKIP.ME"};
  // The ignored member and the directory are listed although neither counts for the date, while
  // the member with month 13 is not listed at all.
  Zip("VERB.ZIP",
      {{"dir/", Packed(2021, 1, 1, 0, 0, 0), "", 0x10}, {"dir/skip.me", Packed(2023, 1, 1, 0, 0, 0)},
       {"dir/keep.txt", Packed(2022, 12, 24, 18, 30, 0)}, {"bad.txt", Packed(2023, 13, 1, 0, 0, 0)}},
      Packed(2001, 1, 1));
  File("PLAIN.TXT", "just some text, not an archive at all\r\n");
  // Names are padded to 30 characters before the date: "DIR/" takes 26 blanks, "DIR/SKIP.ME" 19.
  // The listing keeps the archive's slash, the reason shows the normalised backslash.
  EXPECT_EQ(Process("VERB.ZIP"),
            "-------------------\r\n"
            "File : " + Shown("VERB.ZIP") + "\r\n"
            "DIR/" + std::string(26, ' ') + " 01.01.2021-00:00:00\r\n"
            "DIR/SKIP.ME" + std::string(19, ' ') + " 01.01.2023-00:00:00\r\n"
            "DIR/KEEP.TXT" + std::string(18, ' ') + " 24.12.2022-18:30:00\r\n" +
                Report("ZIP", "VERB.ZIP", Packed(2001, 1, 1), Packed(2022, 12, 24, 18, 30, 0),
                       "DIR\\KEEP.TXT"));
  // With no scanner chosen the heading still appears, but nothing follows it.
  EXPECT_EQ(Process("PLAIN.TXT"), "-------------------\r\nFile : " + Shown("PLAIN.TXT") + "\r\n");
}

TEST_F(ProcessArchiveInBerlin, SelfExtractingZipIsReportedAsZipExe) {
  // Built as a file of its own and then appended unchanged, so the offsets inside still count from
  // the archive's start and are 612 too small for SETUP.EXE.
  Zip("INNER.ZIP", {{"a.txt", Packed(2022, 1, 2, 3, 4, 6)}});
  // A DOS program image of 612 bytes (two pages, 100 bytes in the last),
  // the archive behind it.
  std::string stub(612, '\0');
  // The size is read from the header: bytes 2 and 3 give the 100 bytes of the last page, bytes 4
  // and 5 the two pages of 512, so 1 * 512 + 100 = 612 is where the archive begins.
  stub[0] = 'M';
  stub[1] = 'Z';
  stub[2] = 100;
  stub[4] = 2;
  stub[24] = 0x1C;
  File("SETUP.EXE", stub + ReadText(Host("INNER.ZIP")), Packed(2010, 1, 1));
  EXPECT_EQ(Process("SETUP.EXE"),
            Report("ZIP-EXE", "SETUP.EXE", Packed(2010, 1, 1), Packed(2022, 1, 2, 3, 4, 6), "A.TXT"));
  EXPECT_EQ(DateOf("SETUP.EXE"), Packed(2022, 1, 2, 3, 4, 6));
}

TEST_F(ProcessArchiveInBerlin, ContentDecidesNotTheName) {
  Zip("DATA.TXT", {{"a.txt", Packed(2022, 1, 2, 3, 4, 6)}}, Packed(2010, 1, 1));
  EXPECT_EQ(Process("DATA.TXT"),
            Report("ZIP", "DATA.TXT", Packed(2010, 1, 1), Packed(2022, 1, 2, 3, 4, 6), "A.TXT"));
  EXPECT_EQ(DateOf("DATA.TXT"), Packed(2022, 1, 2, 3, 4, 6));
}

TEST_F(ProcessArchiveInBerlin, FilesWithoutAScannerAreSilentAndNotSuspect) {
  StartLog();
  // Makes the samples long enough to be looked at, so that it is their first bytes that turn them
  // away and not their size.
  const std::string tail(40, 'x');
  // Each sample misses a signature by little, such as a wrong letter case or a wrong digit. Those
  // with zero bytes are built with an explicit length, since a plain literal would end at the
  // first zero; that length has to be changed along with the text.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"LOWER_K.ZIP", "Pk\x03\x04" + tail},
      {"ARJ_NOT.ARJ", std::string("\x60\x00", 2) + tail},
      {"RAR_NOT.RAR", "RaR!" + tail},
      {"LZH_NOT.LZH", "xx-lx5-" + tail},
      {"LZH_CUT.LZH", "xx-lh5x" + tail},
      {"TEXT.ZIP", "Hello, this is text" + tail},
      {"SHORT.ZIP", "PK\x05\x06" + std::string(15, '\0')},  // 19 bytes: too short to look at
      // ARC's marker byte alone claims nothing: these are no broken ARCs.
      {"VIDEO.MKV", "\x1A\x45\xDF\xA3" + tail},
      {"EOF.TXT", "\x1A" "Text behind an end-of-file byte" + tail},
      {"NAMELESS.ARC", std::string("\x1A\x08\x00", 3) + tail},
      {"CONTROL.ARC", std::string("\x1A\x08" "A\x01.TXT\0", 9) + tail},
      {"BADDATE.ARC", std::string("\x1A\x02" "A.TXT\0\0\0\0\0\0\0\0\4\0\0\0\xFF\xFF\0\0\0\0\4\0\0\0", 29) + tail},
      {"ENDFIRST.ARC", std::string("\x1A\x00", 2) + tail},
  };
  for (const auto& c : cases) {
    File(c.name, c.bytes);
    EXPECT_EQ(Process(c.name), "") << c.name;
    EXPECT_EQ(DateOf(c.name), Packed(2001, 1, 1)) << c.name;
  }
  // One check for the whole table: being unrecognised does not make a file a suspect, whatever its
  // extension says.
  EXPECT_EQ(CallLines(), "");
}

// The files are handled in a fixed order, and the CALL lines must come in that same order.
TEST_F(ProcessArchiveInBerlin, SuspectReasons) {
  StartLog();
  ignore_ = {"FILES.BBS"};
  Zip("EMPTY.ZIP", {});
  Zip("IGNORED.ZIP", {{"files.bbs", Packed(2020, 1, 1, 0, 0, 0)}});
  Zip("DIRSONLY.ZIP", {{"a/", Packed(2020, 1, 1, 0, 0, 0), "", 0x10}, {"a/b/", Packed(2020, 1, 1, 0, 0, 0), "", 0x10}});
  // The ignored file gives no date, but the directory beside it turns reason 2 into reason 3;
  // compare IGNORED.ZIP, which has the same file and no directory.
  Zip("DIRSIGN.ZIP", {{"a/", Packed(2020, 1, 1, 0, 0, 0), "", 0x10}, {"a/files.bbs", Packed(2020, 1, 1, 0, 0, 0)}});
  Zip("GOOD.ZIP", {{"a.txt", Packed(2020, 1, 1, 0, 0, 0)}}, Packed(2020, 1, 1));
  Zip("FULL.ZIP", {{"a.txt", Packed(2020, 1, 1, 0, 0, 0)}, {"b.txt", Packed(2021, 1, 1, 0, 0, 0)}});
  // Cut inside the first member's data: the central directory is never reached.
  std::string full = ReadText(Host("FULL.ZIP"));
  File("TRUNC.ZIP", full.substr(0, 40));
  // The last central header claims a comment running past the end: the
  // members before still count, so it is re-dated and still suspect.
  const size_t lastCentral = full.rfind("PK\x01\x02");
  // The patches below index from this position, so the test must stop here if the header is not
  // found.
  ASSERT_NE(lastCentral, std::string::npos);
  // Bytes 32 and 33 of a central header hold the comment length, low byte first, so this claims
  // 0x7FFF or 32767 bytes. The name and date in front of it stay whole, which is why B.TXT from
  // this very header is still the reason.
  full[lastCentral + 32] = '\xFF';
  full[lastCentral + 33] = '\x7F';
  File("CUTDIR.ZIP", full, Packed(2001, 1, 1));
  File("OLD.ZIP", "");

  std::string output;
  for (const char* name : {"EMPTY.ZIP", "IGNORED.ZIP", "DIRSONLY.ZIP", "DIRSIGN.ZIP", "GOOD.ZIP",
                           "TRUNC.ZIP", "CUTDIR.ZIP", "OLD.ZIP"})
    output += Process(name);
  // The other seven files print nothing: GOOD.ZIP already has its date, and the rest have no
  // member to date them by.
  EXPECT_EQ(output, Report("ZIP", "CUTDIR.ZIP", Packed(2001, 1, 1), Packed(2021, 1, 1), "B.TXT"));
  EXPECT_EQ(DateOf("CUTDIR.ZIP"), Packed(2021, 1, 1));
  EXPECT_EQ(CallLines(), Call(2, "EMPTY.ZIP") + Call(2, "IGNORED.ZIP") + Call(3, "DIRSONLY.ZIP") +
                             Call(3, "DIRSIGN.ZIP") + Call(4, "TRUNC.ZIP") + Call(4, "CUTDIR.ZIP") +
                             Call(1, "OLD.ZIP"));
  // Eight files less GOOD.ZIP; CUTDIR.ZIP counts although it was re-dated.
  EXPECT_EQ(cleanup_.SuspectCount, 7u);
}

TEST_F(ProcessArchiveInBerlin, ZeroLengthFilesAreJudgedByTheirExtension) {
  StartLog();
  // The text behind the last dot decides: A.ZIP.RAR is a suspect and A.RAR.BAK is not. Short ones
  // such as Z, ZI, EX and C count, and so does a bare dot, but a name without a dot does not, even
  // when its folder has one as in V1.2. Longer ones such as ZIPX do not match.
  const struct {
    const char* dir;
    const char* name;
    bool suspect;
  } cases[] = {
      {"C:\\ARC\\", "OLD.ZIP", true},     {"C:\\ARC\\", "old.zip", true},
      {"C:\\ARC\\", "SETUP.EXE", true},   {"C:\\ARC\\", "A.Z", true},
      {"C:\\ARC\\", "A.ZI", true},        {"C:\\ARC\\", "A.EX", true},
      {"C:\\ARC\\", "A.C", true},         {"C:\\ARC\\", "BARE.", true},
      {"", "HERE.LZH", true},             {"A:", "DRIVE.ARJ", true},
      {"C:\\ARC\\", "A.ZIPX", false},     {"C:\\ARC\\", "NOTES.TXT", false},
      {"C:\\ARC\\", "README", false},     {"C:\\ARC\\V1.2\\", "README", false},
      {"C:\\ARC\\", "A.RAR.BAK", false},  {"C:\\ARC\\", "A.ZIP.RAR", true},
      {"C:\\ARC\\", "OLD.ARC", true},    {"C:\\ARC\\", "OLD.PAK", true},
      {"C:\\ARC\\", "OLD.ZOO", true},
  };
  std::string expected;
  for (const auto& c : cases) {
    // Filled in by hand, so that folders such as "" and "A:" can be tried without existing.
    DirEntry entry;
    entry.Size = 0;
    entry.Name = c.name;
    entry.Attr = kAttrArchive;
    // Never opened: a path that names nothing shows it.
    entry.HostPath = dir_.HostOf("does-not-exist");
    out_.clear();
    ProcessArchive(run_, c.dir, entry);
    EXPECT_EQ(out_, "") << c.name;
    // An empty folder is written as a pair of quotes, because otherwise the name would move up
    // into its place; names keep their case.
    if (c.suspect)
      expected += "CALL D:\\TOOLS\\ZIP_WORK 1 " + std::string(*c.dir ? c.dir : "\"\"") + " " + c.name + "\r\n";
  }
  EXPECT_EQ(CallLines(), expected);
}

TEST_F(ProcessArchiveInBerlin, OpenFailureIsOneLineAndNoSuspect) {
  StartLog();
  DirEntry entry;
  // Not zero, so the file is not judged by its extension but has to be opened, which then fails.
  entry.Size = 100;
  entry.Name = "Gone.zip";
  entry.Attr = kAttrArchive;
  entry.HostPath = dir_.HostOf("Gone.zip");
  ProcessArchive(run_, "C:\\Arc\\", entry);
  // Error 2 means that the file was not found on both Windows and POSIX, so one text serves for
  // both. The folder and name keep their case here, unlike in a report.
  EXPECT_EQ(out_, "C:\\Arc\\Gone.zip   Error Open (IO : 2)\r\n");
  EXPECT_EQ(CallLines(), "");
}

TEST_F(ProcessArchiveInBerlin, OpenFailureShowsAHostileNameHarmlessly) {
  DirEntry entry;
  entry.Size = 100;
  // Escape, bell and carriage return would act on a terminal if printed raw; each must come out as
  // one '?', while the printable "]0;x" between them stays.
  entry.Name = "Gone\x1B]0;x\x07\r.zip";
  entry.Attr = kAttrArchive;
  entry.HostPath = dir_.HostOf(entry.Name);
  ProcessArchive(run_, "C:\\Arc\\", entry);
  // Windows refuses such a name outright, POSIX finds no such file.
#ifdef _WIN32
  const std::string why = "123";  // ERROR_INVALID_NAME
#else
  const std::string why = "2";
#endif
  EXPECT_EQ(out_, "C:\\Arc\\Gone?]0;x??.zip   Error Open (IO : " + why + ")\r\n");
}

TEST_F(ProcessArchiveInBerlin, LongDirectoryIsHeldWhole) {
  StartLog();
  // The text the walk holds is far longer than the file's host path; the
  // file is still the one the entry names.
  const std::string longDir = "C:\\" + std::string(200, 'L') + "\\";
  Zip("DEEP.ZIP", {{"a.txt", Packed(2022, 1, 2, 3, 4, 6)}}, Packed(2010, 1, 1));
  Zip("HOLLOW.ZIP", {});
  out_.clear();
  // The folder passed in serves for the texts alone; the file is opened through the entry's host
  // path, so the two need not agree.
  ProcessArchive(run_, longDir, FindEntry(dir_, "DEEP.ZIP"));
  ProcessArchive(run_, longDir, FindEntry(dir_, "HOLLOW.ZIP"));
  EXPECT_EQ(out_, "ZIP: " + longDir + "DEEP.ZIP\r\n von  " + FormatDateTime(Packed(2010, 1, 1)) +
                      "\r\n nach " + FormatDateTime(Packed(2022, 1, 2, 3, 4, 6)) + kNach18 +
                      "A.TXT\r\n");
  EXPECT_EQ(DateOf("DEEP.ZIP"), Packed(2022, 1, 2, 3, 4, 6));
  EXPECT_EQ(CallLines(), "CALL D:\\TOOLS\\ZIP_WORK 2 " + longDir + " HOLLOW.ZIP\r\n");
}

TEST_F(ProcessArchiveInBerlin, DateTheHostCannotStoreIsNotSet) {
  // 31 February passes the plausibility test but is no moment of the calendar.
  Zip("FEB31.ZIP", {{"a.txt", Packed(2023, 2, 31, 10, 0, 0)}}, Packed(2010, 1, 1));
  // Read-only, so that the failed attempt also shows whether the mode is left as it was.
  const fs::perms mode = fs::perms::owner_read | fs::perms::group_read;
  fs::permissions(Host("FEB31.ZIP"), mode);
  const std::string out = Process("FEB31.ZIP");
  // The report is printed before the date is tried, so it appears although the change fails, and
  // the error line follows it.
  EXPECT_EQ(out, Report("ZIP", "FEB31.ZIP", Packed(2010, 1, 1), Packed(2023, 2, 31, 10, 0, 0), "A.TXT") +
                     ProgramFolder(dir_) + "FEB31.ZIP   Error Redate (IO : " + std::to_string(kErrNotCalendar) + ")\r\n");
  EXPECT_EQ(DateOf("FEB31.ZIP"), Packed(2010, 1, 1));
  EXPECT_EQ(fs::status(Host("FEB31.ZIP")).permissions(), Kept(mode));
}

// The other formats are chosen by their signatures too; real archives from
// the corpus show the choice, an ARJ behind foreign bytes the header search,
// also behind bytes that only begin like another format's signature.
TEST_F(ProcessArchiveInBerlin, OtherFormatsAreChosenByTheirSignatures) {
  const fs::path corpus = DALVOREN_CORPUS;
  // The archives are read from a folder that need not be there, so the test is skipped then and
  // does not fail.
  if (!fs::exists(corpus)) GTEST_SKIP() << "corpus not present";
  const std::string filler(200, 'x');
  // The prefixes "Pk", "R." and "\x60." share a first byte with a signature and then differ. Such
  // a start must not end the search, or the ARJ header 202 bytes further on would be missed.
  const struct {
    const char* source;
    const char* name;
    std::string prefix;  // padded so that the header search has a block to look at
    const char* tag;  // "" when no scanner may run
  } cases[] = {
      {"arj/made-here/plain.arj", "PLAIN.ARJ", "", "ARJ"},
      {"rar/rarfile/rar3-subdirs.rar", "SUBDIRS.RAR", "", "RAR"},
      {"lzh/made-here/jlha-h1.lzh", "H1.LZH", "", "LZH"},
      {"arj/made-here/plain.arj", "BEHIND.DAT", "XY" + filler, "ARJ"},
      {"arj/made-here/plain.arj", "PK_LOWER.DAT", "Pk" + filler, "ARJ"},
      {"arj/made-here/plain.arj", "R_ONLY.DAT", "R." + filler, "ARJ"},
      {"arj/made-here/plain.arj", "ARJ_START.DAT", "\x60." + filler, "ARJ"},
      {"lzh/lhasa/larc333/lz5.lzs", "LARC.LZS", "", "LZH"},
  };
  for (const auto& c : cases) {
    // Older than the dates expected from the members, so any re-dating can be seen against it.
    File(c.name, c.prefix + ReadText((corpus / c.source).string()), Packed(1990, 1, 1));
    const std::string out = Process(c.name);
    if (*c.tag == '\0') {
      EXPECT_EQ(out, "") << c.name;
      EXPECT_EQ(DateOf(c.name), Packed(1990, 1, 1)) << c.name;
    } else {
      // A scanner may print notes of its own before the report.
      EXPECT_NE(out.find(std::string(c.tag) + ": " + Shown(c.name) + "\r\n von  01.01.1990-00:00:00\r\n"),
                std::string::npos)
          << c.name << "\n" << out;
      // The corpus decides the new date, so the test asks just that it changed.
      EXPECT_NE(DateOf(c.name), Packed(1990, 1, 1)) << c.name;
    }
  }
}

// RAR 5 archives go the way of every other: the report's tag is RAR, the
// member times are UTC shown in Berlin, and the suspects get their reasons.
TEST_F(ProcessArchiveInBerlin, Rar5ArchivesAreReportedAndClassified) {
  StartLog();
  using testkit::Rar5Builder;
  // Builds a file or directory entry with a time record given in Unix seconds, which are UTC;
  // directories get no data.
  const auto member = [](const std::string& name, int64_t unixTime, bool directory = false) {
    Rar5Builder::File f;
    f.Name = name;
    f.Directory = directory;
    f.Record = Rar5Builder::TimeRecord::FileTime;
    f.RecordTime = Rar5Builder::FileTimeOf(unixTime);
    if (!directory) f.Data = "data of " + name;
    return f;
  };
  // Noon UTC, two hours behind Berlin's summer time, so a scanner that took the time as local
  // would be caught.
  const int64_t may2020 = DaysFromCivil(2020, 5, 5) * 86400 + 12 * 3600;  // 14:00 in Berlin
  const auto text = [](const Rar5Builder& b) { return std::string(b.Bytes().begin(), b.Bytes().end()); };
  Rar5Builder good, dirs, undated, locked, broken;
  // The directory is a day newer than the file, so counting it would give 6 May instead of 5 May.
  good.Signature().Main().Add(member("docs", may2020 + 86400, true)).Add(member("docs/new.txt", may2020)).End();
  dirs.Signature().Main().Add(member("a", may2020, true)).Add(member("a/b", may2020, true)).End();
  // A file without a time record leaves no date to use, and since no directory is met the reason
  // is 2, not 3.
  Rar5Builder::File noTime = member("no-time.txt", 0);
  noTime.Record = Rar5Builder::TimeRecord::None;
  undated.Signature().Main().Add(noTime).End();
  locked.Signature().Encryption();
  // The broken checksum belongs to the second member, a minute newer. It must not count, so the
  // date stays 14:00:00 with FIRST.TXT as the reason, and the archive is a suspect besides.
  broken.Signature().Main().Add(member("first.txt", may2020)).Add(member("second.txt", may2020 + 60)).BreakLastCrc().End();
  File("GOOD.RAR", text(good));
  File("DIRS.RAR", text(dirs));
  File("UNDATED.RAR", text(undated));
  File("LOCKED.RAR", text(locked));
  File("BROKEN.RAR", text(broken));

  std::string output;
  for (const char* name : {"GOOD.RAR", "DIRS.RAR", "UNDATED.RAR", "LOCKED.RAR", "BROKEN.RAR"}) output += Process(name);
  // DIRS.RAR and UNDATED.RAR print nothing; LOCKED.RAR gives a note without a report, as no member
  // could be read.
  EXPECT_EQ(output, Report("RAR", "GOOD.RAR", Packed(2001, 1, 1), Packed(2020, 5, 5, 14, 0, 0), "DOCS\\NEW.TXT") +
                        "RAR : Header verschl\x81sselt, nicht lesbar\r\n" +
                        Report("RAR", "BROKEN.RAR", Packed(2001, 1, 1), Packed(2020, 5, 5, 14, 0, 0), "FIRST.TXT"));
  EXPECT_EQ(DateOf("GOOD.RAR"), Packed(2020, 5, 5, 14, 0, 0));
  EXPECT_EQ(CallLines(), Call(3, "DIRS.RAR") + Call(2, "UNDATED.RAR") + Call(4, "LOCKED.RAR") + Call(4, "BROKEN.RAR"));
}

// A header cut short by the end of the file reads as zero behind its bytes:
// what the file handled before left in the buffer never shows.
TEST_F(ProcessArchiveInBerlin, DamagedArchiveSaysTheSameAfterAnyOtherFile) {
  // Lists each member's name and date, which is where bytes left over from another file would
  // show.
  run_.Rules.Verbose = true;
  run_.DemoMode = true;  // the files keep their dates from run to run
  auto text = [](const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); };
  testkit::RarBuilder rar;
  // A name of 60 letters reaches well past the 24 bytes the cut header has, so a stale buffer
  // would hold r where the missing name is looked for.
  rar.Marker().MainHeader().Add({std::string(60, 'r') + ".txt", Packed(2020, 2, 2), 0x20, 2, 3});
  File("BEFORE.RAR", text(rar.Bytes()));
  File("BEFORE.ZIP", "");
  ASSERT_TRUE(MakeZip(Host("BEFORE.ZIP"), {{std::string(70, 'z') + ".txt", Packed(2021, 3, 3, 0, 0, 0)}}));
  // A RAR file header cut after 24 of its bytes, and an ARJ file header cut
  // after its file type, each dated where the bytes still reach.
  testkit::RarBuilder cutRar;
  cutRar.Marker().MainHeader().Block(0x74, 0, 24);
  std::vector<uint8_t> cut = cutRar.Bytes();
  // The file header starts at 20, behind 7 bytes of marker and 13 of main header. Byte 5 is the
  // low byte of its size, which now claims 40 where 24 are present; byte 22 lies in the date half
  // of the time field.
  cut[20 + 5] = 40;
  cut[20 + 22] = 0x21;
  File("CUT.RAR", text(cut));
  testkit::ArjEntry member;
  member.Name = "a.txt";
  member.Date = testkit::Packed(2003, 2, 1);
  std::vector<uint8_t> cutArj = testkit::ArjHeader(member);
  // In an ARJ header the date follows at byte 12, so the cut falls right in front of it. A whole
  // header for the same member stands before the cut one.
  cutArj.resize(12);
  File("CUT.ARJ", text(testkit::Concat({testkit::ArjMainHeader(), testkit::ArjHeader(member), cutArj})));
  // The same damaged file runs once after a RAR and once after a ZIP with different long names, so
  // leftovers would make the two outputs differ.
  for (const char* damaged : {"CUT.RAR", "CUT.ARJ"}) {
    Process("BEFORE.RAR");
    const std::string afterRar = Process(damaged);
    Process("BEFORE.ZIP");
    const std::string afterZip = Process(damaged);
    EXPECT_EQ(afterRar, afterZip) << damaged;
    // Listed names are raised, so the r of BEFORE.RAR would show as a run of R. The output after
    // the ZIP was just found equal and needs no check of its own.
    EXPECT_EQ(afterRar.find("RRR"), std::string::npos) << afterRar;
  }
}

}  // namespace
}  // namespace dv::testing
