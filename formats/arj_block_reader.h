#pragma once
// The fast way over damage in an ARJ walk. The walk's reference behaviour is
// plain: at every position it examines it presets the buffer's first two
// bytes, reads a whole block, and where no header id stands it writes one
// "Seek/Calc-Error..." line and moves on by one byte. Done so, a damaged
// archive costs 8 KiB of reading and a write per byte. The two parts here
// give exactly the same results, output and buffer contents at a fraction
// of that; tests/formats/arj_block_reader_test.cpp holds them against the
// plain walk.
#include <cstdint>
#include <string>

#include "formats/line_sink.h"
#include "formats/scan_context.h"
#include "support/byte_file.h"

namespace dv {

// One line per position passed over; a damaged archive can pass millions, so
// they are handed out in blocks. Written before any other line of the scan.
class ArjMismatchLines {
 public:
  explicit ArjMismatchLines(LineSink& out) : out_(out) {}
  void Add(int64_t count = 1);
  void Flush();

 private:
  LineSink& out_;
  size_t pending_ = 0;
};

// At a position that holds no header id only the first two bytes of the
// block read matter, so the reader peeks at those two instead and remembers
// the positions passed that way (a run). Before the buffer is looked at
// again, what the skipped reads would have left there is put back.
class ArjBlockReader {
 public:
  ArjBlockReader(ByteFile& file, uint8_t* buffer) : file_(file), buffer_(buffer), size_(file.Size()) {}

  // The file's size; the scan writes nothing, so it stays.
  int64_t Size() const { return size_; }

  // Decides a stretch of damage from one chunk read: returns how many
  // positions from `position` on, at most `allowed`, hold no header id for
  // certain. 0 leaves the position to Examine, with the file back where it
  // stood unless `idSeen` tells that the chunk began with a header id.
  int64_t PassMismatches(int64_t position, int64_t allowed, bool& idSeen);

  // The examination of one position, where the file stands (unless `idSeen`
  // says a header id was already found there). Returns true when the buffer
  // begins with a header id and then holds exactly what the block read left;
  // otherwise the position is a mismatch. `delivered` is the block read's
  // count and `failed` its error state (both only meaningful for a real read).
  bool Examine(int64_t position, bool idSeen, int32_t& delivered, bool& failed);

  // Puts into the buffer what the reads of the pending run would have left.
  void Materialize();

  // The block read at a header copied only the bytes kept; makes sure the
  // buffer holds the file's bytes as far as the walk uses them (the name and
  // the words behind the basic header). The file stands where the block read
  // left it.
  void KeepHeader(int64_t header, int32_t delivered);

 private:
  int32_t FullRead(int64_t position, bool& failed, int32_t keep = kReadBufferKept);
  int64_t GiveUpBatching(int64_t position);

  ByteFile& file_;
  uint8_t* const buffer_;  // kReadBufferSize bytes
  const int64_t size_;
  int64_t runFirst_ = -1;  // first position of the pending run, -1 for none
  int64_t runLast_ = -1;
  bool batching_ = true;
};

}  // namespace dv
