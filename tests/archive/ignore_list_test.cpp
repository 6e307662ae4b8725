/*
 * Checks which companion paths and ignore entries a program finds beside itself, by reading back
 * the report of a second process. The fixture copies the running test program into a temporary
 * folder. Its Load puts a list file there or none, names a dump file through an environment
 * variable and starts the copy with a filter for the one reporting test. That test writes its
 * findings to the dump as text cut by two control bytes, and Load splits them into a Loaded for
 * the cases to compare.
 */
#include "archive/ignore_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "archive/companion_files.h"
#include "archive_test_kit.h"

// LoadIgnoreList looks beside the running program. So that no test can see
// another's DALVOREN.DAT, each case runs a copy of this test program from a
// folder of its own, and the copy reports what it loaded.
namespace dv::testing {
namespace {

const char kDumpVariable[] = "DALVOREN_IGNORE_DUMP";
// The report escapes nothing, so a path, message or entry holding 0x01 or 0x02 would shift the
// fields read back.
const char kSeparator = '\x01';
const char kSection = '\x02';

TEST(IgnoreListChild, LoadAndReport) {
  const char* dump = std::getenv(kDumpVariable);
  // An empty value counts as unset, because Load puts "" back after the run instead of removing
  // the variable.
  if (dump == nullptr || *dump == '\0') GTEST_SKIP() << "runs only as the copy started by IgnoreListTest";
  std::string out;
  // Capturing starts before the companion files are looked for, so a message from either call
  // lands in the report.
  CaptureOutput(&out);
  const CompanionFiles companions = FindCompanionFiles();
  const std::vector<std::string> names = LoadIgnoreList(companions);
  CaptureOutput(nullptr);
  std::string report = companions.ProgramDir + kSeparator + companions.CleanupPath + kSeparator +
                       companions.WorkPath + kSection + out + kSection;
  // Each entry is followed by its separator, so an empty list gives an empty last section.
  for (const std::string& entry : names) report += entry + kSeparator;
  WriteBytes(dump, report);
}

struct Loaded {
  std::string ProgramDir, CleanupPath, WorkPath, Output;
  std::vector<std::string> Entries;
};

// Keeps empty parts and gives one part more than there are separators: "A\1B\1" becomes "A", "B"
// and "", and an empty text becomes one empty part.
std::vector<std::string> Split(const std::string& s, char at) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t cut; (cut = s.find(at, from)) != std::string::npos; from = cut + 1)
    parts.push_back(s.substr(from, cut - from));
  parts.push_back(s.substr(from));
  return parts;
}

class IgnoreListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_.Path() / "bin");
    // The expected paths are built from this one, so links and dot parts are resolved first.
    binDir_ = fs::canonical(dir_.Path() / "bin");
    const fs::path self = HostPathOf(ProgramPath());
    copy_ = binDir_ / self.filename();
    fs::copy_file(self, copy_);
    programDir_ = testkit::ProgramForm(binDir_) + "\\";
  }

  // Runs the copy with `datName` holding `content` beside it (none when
  // datName is empty).
  Loaded Load(const std::string& datName, const std::string& content) {
    // Where the host tells case apart these are three different files, and one left by an earlier
    // case would be loaded in place of this one.
    for (const char* old : {"DALVOREN.DAT", "dalvoren.dat", "Dalvoren.Dat"}) fs::remove(binDir_ / old);
    if (!datName.empty()) WriteBytes((binDir_ / datName).string(), content);
    const fs::path dump = dir_.Path() / "dump";
    // Without this a copy that failed to write could pass off the report of the run before as its
    // own.
    fs::remove(dump);
    testkit::SetEnvironment(kDumpVariable, dump.string());
    // Starts at a value that fails the check below if the run never sets it.
    int status = -1;
    EXPECT_EQ(RunHostProgram(copy_.u8string(), {"--gtest_brief=1", "--gtest_filter=IgnoreListChild.LoadAndReport"},
                             status),
              0);
    EXPECT_EQ(status, 0);
    testkit::SetEnvironment(kDumpVariable, "");
    const std::vector<std::string> sections = Split(ReadText(dump.string()), kSection);
    Loaded loaded;
    // A whole report has two section marks and so three parts; a copy that skipped its test or
    // died early gives fewer.
    if (sections.size() != 3) {
      ADD_FAILURE() << "the copy reported nothing";
      return loaded;
    }
    const std::vector<std::string> paths = Split(sections[0], kSeparator);
    loaded.ProgramDir = paths.at(0);
    loaded.CleanupPath = paths.at(1);
    loaded.WorkPath = paths.at(2);
    loaded.Output = sections[1];
    loaded.Entries = Split(sections[2], kSeparator);
    // Split always leaves one part behind the last separator; with no entries it is the sole part,
    // so the list ends up empty.
    loaded.Entries.pop_back();  // behind the last separator
    return loaded;
  }

  TempFolder dir_;
  fs::path binDir_, copy_;
  std::string programDir_;
};

TEST_F(IgnoreListTest, MissingFileIsReportedAndThePathsAreStillSet) {
  const Loaded loaded = Load("", "");
  EXPECT_EQ(loaded.Output,
            "File fehlt : " + programDir_ + "DALVOREN.DAT\r\nNIX wird ignoriert...\r\n");
  EXPECT_TRUE(loaded.Entries.empty());
  EXPECT_EQ(loaded.ProgramDir, programDir_);
  EXPECT_EQ(loaded.CleanupPath, programDir_ + "ZIP_CLN.CMD");
  EXPECT_EQ(loaded.WorkPath, programDir_ + "ZIP_WORK");
}

TEST_F(IgnoreListTest, LongProgramFolderIsHeldWhole) {
  fs::path deep = binDir_;
  // Four nested names of 40 characters with their separators add 164 to the folder's own length.
  for (int i = 0; i < 4; ++i) deep /= std::string(40, static_cast<char>('a' + i));
  fs::create_directories(deep);
  fs::copy_file(copy_, deep / copy_.filename());
  copy_ = deep / copy_.filename();
  std::string expected = testkit::ProgramForm(deep) + "\\";
  // Load writes the list into binDir_, so it has to follow the copy; programDir_ keeps the old
  // folder, which is why the expected text is built apart.
  binDir_ = deep;
  const Loaded loaded = Load("DALVOREN.DAT", "readme.com\r\n");
  ASSERT_GT(expected.size(), 170u);
  EXPECT_EQ(loaded.Output, "");
  EXPECT_EQ(loaded.CleanupPath, expected + "ZIP_CLN.CMD");
  EXPECT_EQ(loaded.WorkPath, expected + "ZIP_WORK");
  EXPECT_EQ(loaded.Entries, std::vector<std::string>{"README.COM"});
}

TEST_F(IgnoreListTest, LineRules) {
  std::string manyLines;
  std::vector<std::string> first100;
  for (int i = 1; i <= 150; ++i) {
    manyLines += "name" + std::to_string(i) + ".txt\r\n";
    // Two blank lines follow each ten names. Were they counted, the first 100 lines would hold
    // just 84 names, and the list would end at NAME84.TXT instead of NAME100.TXT.
    if (i % 10 == 0) manyLines += " \t \r\n\r\n";  // blank lines use up no entry
    if (i <= 100) first100.push_back("NAME" + std::to_string(i) + ".TXT");
  }
  const std::string x300(300, 'x');
  // The rest of an overlong line is dropped, not carried into a second entry, so NEXT follows the
  // 255 X directly. Umlauts end up as raised code page 850 bytes from either encoding. Some
  // literals are split behind a hex escape because letters such as b and e would be read as more
  // of its digits.
  const struct {
    const char* what;
    std::string datName, content;
    std::vector<std::string> entries;
  } cases[] = {
      {"empty file", "DALVOREN.DAT", "", {}},
      {"blanks trimmed, case raised, duplicates kept", "DALVOREN.DAT",
       "  readme.com  \r\n\tFile_id.diz\r\n\r\n   \r\nfiles.bbs\r\nREADME.COM",
       {"README.COM", "FILE_ID.DIZ", "FILES.BBS", "README.COM"}},
      {"150 lines give 100 entries", "DALVOREN.DAT", manyLines, first100},
      {"CR LF", "DALVOREN.DAT", "a.txt\r\nb.txt\r\nc.txt\r\n", {"A.TXT", "B.TXT", "C.TXT"}},
      {"LF alone", "DALVOREN.DAT", "a.txt\nb.txt\nc.txt\n", {"A.TXT", "B.TXT", "C.TXT"}},
      {"mixed, last line unended", "DALVOREN.DAT", "a.txt\nb.txt\r\nc.txt", {"A.TXT", "B.TXT", "C.TXT"}},
      {"only 255 characters of a line", "DALVOREN.DAT", x300 + "\r\nnext\r\n",
       {std::string(255, 'X'), "NEXT"}},
      {"0x1A ends the text", "DALVOREN.DAT", "one\r\ntwo\x1Athree\r\nfour\r\n", {"ONE", "TWO"}},
      {"UTF-8 umlauts", "DALVOREN.DAT", "\xC3\xBC" "ber.txt\r\nm\xC3\xA4rz.zip\r\n\xC3\xB6l\r\n",
       {"\x9A" "BER.TXT", "M\x8ERZ.ZIP", "\x99L"}},
      {"code page 850 umlauts", "DALVOREN.DAT", "\x81" "ber.txt\r\nm\x84rz.zip\r\n",
       {"\x9A" "BER.TXT", "M\x8ERZ.ZIP"}},
      {"name found whatever its case", "dalvoren.dat", "files.bbs\r\n", {"FILES.BBS"}},
  };
  for (const auto& c : cases) {
    const Loaded loaded = Load(c.datName, c.content);
    EXPECT_EQ(loaded.Output, "") << c.what;
    EXPECT_EQ(loaded.Entries, c.entries) << c.what;
  }
}

}  // namespace
}  // namespace dv::testing
