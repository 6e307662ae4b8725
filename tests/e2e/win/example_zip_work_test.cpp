// The example ZIP_WORK.CMD of the release, run by the real cmd.exe through
// dalvoren /X: it moves each suspect below the quarantine folder under the
// folders of its full path, overwrites nothing already there, and moves a
// broken archive only when asked.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/win/run_dalvoren.h"
#include "testkit/files.h"
#include "testkit/zip_builder.h"

namespace dv {
namespace {

namespace fs = std::filesystem;

TEST(ExampleZipWork, QuarantinesBelowTheFullPathNeverOverwritingAndReason4OnlyWhenAsked) {
  testkit::TempFolder t;
  const fs::path home = t.MakeDir("home");
  fs::copy_file(fs::path(DALVOREN_WIN_PACKAGING) / "ZIP_WORK.CMD", home / "ZIP_WORK.CMD");
  const testkit::Bytes empty = testkit::BuildZip({});
  const testkit::Bytes healthy =
      testkit::BuildZip({testkit::ZipMember("a.txt", testkit::Packed(2022, 1, 2, 3, 4, 6), "x")});
  const std::string emptyText(empty.begin(), empty.end());
  const fs::path tree = t.MakeDir("tree");
  t.Write("tree/OLD.ZIP");                                  // reason 1
  t.Write("tree/sub dir (1)/a&b c.zip", emptyText);         // reason 2
  t.Write("tree/M\xC3\xBC" "ller/x.zip", emptyText);         // reason 2, a folder by its short name
  // Reason 4: a real archive cut short inside its first member.
  const std::vector<uint8_t> plain = testkit::ReadBytes(fs::path(DALVOREN_EXAMPLES) / "plain.zip");
  ASSERT_GT(plain.size(), 60u);
  t.Write("tree/cut.zip", std::string(plain.begin(), plain.begin() + 60));
  t.Write("tree/ok.zip", std::string(healthy.begin(), healthy.end()));
  const fs::path q = t.MakeDir("q");
  // Where the quarantine keeps the tree: below its drive letter and folders.
  const std::wstring full = fs::absolute(tree).wstring();
  const fs::path below = q / (full.substr(0, 1) + full.substr(2));
  fs::create_directories(below);
  std::ofstream(below / "OLD.ZIP") << "keep";

  const std::vector<std::pair<std::wstring, std::wstring>> env = {
      {L"DALVOREN_HOME", home.wstring()}, {L"ZIP_WORK_QUARANTINE", q.wstring()}};
  Ran run = RunDalvoren(tree, L". /S /LO /X", env);
  EXPECT_TRUE(fs::exists(below / "sub dir (1)" / "a&b c.zip")) << run.Output;
  EXPECT_FALSE(fs::exists(tree / "sub dir (1)" / "a&b c.zip"));
  EXPECT_FALSE(fs::exists(tree / fs::u8path("M\xC3\xBCller/x.zip"))) << run.Output;
  EXPECT_EQ(testkit::ReadText(below / "OLD.ZIP"), "keep") << "never overwritten";
  EXPECT_TRUE(fs::exists(tree / "OLD.ZIP")) << "left where it was";
  EXPECT_NE(run.Output.find("gibt es schon"), std::string::npos) << run.Output;
  EXPECT_TRUE(fs::exists(tree / "cut.zip")) << "a broken archive stays unless asked\n" << testkit::ReadText(home / "ZIP_CLN.CMD") << run.Output;
  EXPECT_TRUE(fs::exists(tree / "ok.zip"));

  auto asked = env;
  asked.emplace_back(L"ZIP_WORK_QUARANTINE_BROKEN", L"1");
  run = RunDalvoren(tree, L". /S /LO /X", asked);
  EXPECT_TRUE(fs::exists(below / "cut.zip")) << run.Output;
  EXPECT_FALSE(fs::exists(tree / "cut.zip"));
  EXPECT_TRUE(fs::exists(tree / "ok.zip"));
}

}  // namespace
}  // namespace dv
