/*
 * Checks the two steps of decoding a terminal key from the bytes that follow ESC:
 * EscapeSequenceDone tells when the tail is complete, and ScanCodeOfSequence turns it into a PC
 * scan code, or 0 when it is unknown.
 */
#include "support/key_sequence.h"

#include <gtest/gtest.h>

namespace dv {
namespace {

TEST(KeySequence, TerminalSequencesBecomePcScanCodes) {
  struct Case { const char* tail; uint8_t scan; } cases[] = {
      {"[A", 0x48}, {"[B", 0x50}, {"[D", 0x4B}, {"[C", 0x4D},
      {"OA", 0x48}, {"OD", 0x4B},                       // application cursor mode
      {"[H", 0x47}, {"[F", 0x4F}, {"[1~", 0x47}, {"[4~", 0x4F}, {"OH", 0x47},
      {"[5~", 0x49}, {"[6~", 0x51}, {"[2~", 0x52}, {"[3~", 0x53},
      {"OP", 0x3B}, {"OS", 0x3E}, {"[11~", 0x3B}, {"[15~", 0x3F},
      {"[17~", 0x40}, {"[21~", 0x44}, {"[23~", 0x85}, {"[24~", 0x86},
      {"[[A", 0x3B}, {"[[E", 0x3F},                      // Linux console F1-F5
      {"[1;5A", 0x48}, {"[3;2~", 0x53},                  // modifiers are ignored
      {"[Z", 0}, {"[99~", 0}, {"Ox", 0}, {"[1;5", 0}, {"[~", 0},
  };
  for (const auto& c : cases) {
    // [1;5 lacks its final byte and so is the one unfinished tail in the table; it still has to
    // map to 0.
    EXPECT_TRUE(EscapeSequenceDone(c.tail) || std::string(c.tail) == "[1;5") << c.tail;
    EXPECT_EQ(ScanCodeOfSequence(c.tail), c.scan) << c.tail;
  }
}

TEST(KeySequence, KnowsWhenASequenceIsFinished) {
  struct Case { const char* tail; bool done; } cases[] = {
      {"", false}, {"[", false}, {"[1", false}, {"[1;", false}, {"[15", false},
      {"[[", false}, {"O", false}, {"OA", true}, {"[A", true}, {"[15~", true},
      {"[[B", true}, {"x", true},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeSequenceDone(c.tail), c.done) << c.tail;
  // A stream of parameter bytes ends after a bounded length.
  EXPECT_TRUE(EscapeSequenceDone("[" + std::string(40, '1')));
}

}  // namespace
}  // namespace dv
