// 7z archives met by the real program: re-dated, or written to ZIP_CLN.CMD
// with their reason, and an archive whose header claims more than the host
// has does not take the program down: it runs under a small address-space
// limit (RLIMIT_AS).
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "testkit/files.h"
#include "testkit/program_harness.h"
#include "testkit/sevenzip_builder.h"

namespace dv {
namespace {

namespace fs = std::filesystem;
using testkit::Bytes;
using testkit::HeaderCoding;

void WriteBytes(const fs::path& file, const Bytes& bytes) {
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(SevenZipRun, SuspectsGetTheirReasonAndMemoryStaysBounded) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory alone is beyond the limit";
#endif
  const fs::path fixtures = fs::path(DALVOREN_FIXTURES) / "7z";
  testkit::SevenZipParts parts;
  ASSERT_TRUE(testkit::SplitSevenZip(testkit::ReadBytes(fixtures / "plain-header.7z"), parts));
  const Bytes good = testkit::ReadBytes(fixtures / "lzma-header.7z");
  testkit::TempFolder tree;
  WriteBytes(tree.Path() / "good.7z", good);
  WriteBytes(tree.Path() / "huge.7z",
             testkit::JoinSevenZipEncoded(parts, HeaderCoding::Lzma2, std::nullopt, uint64_t{1} << 40));
  // Under the cap, with a dictionary of 4 GiB claimed: neither is allocated
  // whole, and what the host refuses is a damaged header, no crash.
  WriteBytes(tree.Path() / "claims.7z",
             testkit::JoinSevenZipEncoded(parts, HeaderCoding::Lzma2, std::nullopt, uint64_t{250} << 20));
  WriteBytes(tree.Path() / "dictionary.7z",
             testkit::JoinSevenZipEncoded(parts, HeaderCoding::Lzma2, testkit::HeaderCoder{{0x21}, {40}},
                                          uint64_t{250} << 20));
  WriteBytes(tree.Path() / "ppmd.7z",
             testkit::JoinSevenZipEncoded(parts, HeaderCoding::Lzma, testkit::HeaderCoder{{0x03, 0x04, 0x01}, {6, 0, 0, 0, 1}},
                                          std::nullopt));
  WriteBytes(tree.Path() / "cut.7z", Bytes(good.begin(), good.end() - 1));
  tree.Write("EMPTY.7Z");
  tree.Write("empty.7zip");  // no archive's extension

  testkit::ProgramHarness program;
  testkit::RunOptions options;
  options.Args = {"/S", "/LO", testkit::ProgramForm(tree.Path())};
  options.WorkDir = tree.Path();
  options.AddressSpaceLimit = 64 << 20;
  const testkit::RunResult run = program.Run(options);
  ASSERT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
  // The console speaks UTF-8.
  for (const char* line : {"7Z : Header zu gro\xC3\x9F : 1099511627776", "7Z : Header defekt",
                           "7Z : Header-Methode nicht unterst\xC3\xBCtzt : 030401",
                           "7Z : Header au\xC3\x9F" "erhalb der Datei"})
    EXPECT_NE(run.Output.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << run.Output;
  EXPECT_NE(run.Output.find("7Z: "), std::string::npos) << "good.7z re-dated\n" << run.Output;

  const std::string cleanup = testkit::ReadText(program.Dir() / "ZIP_CLN.CMD");
  std::string dir = testkit::ProgramForm(tree.Path()) + "\\ ";
  for (char& c : dir) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string work = "CALL " + testkit::ProgramForm(program.Dir() / "ZIP_WORK");
  for (const char* damaged : {"huge.7z", "claims.7z", "dictionary.7z", "ppmd.7z", "cut.7z"})
    EXPECT_NE(cleanup.find(work + " 4 " + dir + damaged + "\r\n"), std::string::npos) << damaged << "\n" << cleanup;
  EXPECT_NE(cleanup.find(work + " 1 " + dir + "EMPTY.7Z\r\n"), std::string::npos) << cleanup;
  EXPECT_EQ(cleanup.find("good.7z"), std::string::npos) << cleanup;
  EXPECT_EQ(cleanup.find("empty.7zip"), std::string::npos) << cleanup;
}

}  // namespace
}  // namespace dv
