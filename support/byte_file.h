#pragma once
#include <cstdint>

#include "support/packed_date.h"

namespace dv {

// Error numbers that are not the host's own. They lie above every POSIX
// errno and carry the bit Windows leaves to applications, so that no host's
// number can be taken for one of them.
constexpr int kErrOwnBase = 0x20000000;
constexpr int kErrShortRead = kErrOwnBase + 1;    // ReadExact got fewer bytes than asked
constexpr int kErrBadOffset = kErrOwnBase + 2;    // a move to a negative offset
constexpr int kErrNotCalendar = kErrOwnBase + 3;  // a date that is no moment of the calendar
constexpr int kErrClosed = kErrOwnBase + 4;       // a stand-in file used after its close
constexpr int kErrNotHere = kErrOwnBase + 5;      // the data is not on this machine (a cloud placeholder)

// An open file seen as bytes: positions and counts are in bytes. Every
// operation that fails leaves its error number pending; the first pending
// number stays until TakeError returns and clears it, so a caller may ask
// after a whole sequence of operations. No operation ever throws or ends
// the program.
class ByteFile {
 public:
  virtual ~ByteFile() = default;

  // Moves to an absolute offset. Past the end is allowed (reads deliver 0).
  virtual void Seek(int64_t offset) = 0;
  // Reads up to count bytes at the position into `into`, advances, and
  // returns how many arrived; the bytes of `into` from there up to `count`
  // are set to zero, so that a short read never shows what `into` held.
  virtual int32_t Read(uint8_t* into, int32_t count) = 0;
  // Reads as Read(into, count) would, with the same count, position and
  // errors, but leaves the bytes where the file holds them: returns where
  // the `got` bytes that arrived can be looked at until the next move, read
  // or write. Only those bytes may be looked at. A file that cannot lend
  // returns nullptr and has read nothing and moved nowhere; the caller then
  // reads the bytes itself. An open file lends every read of less than
  // 64 KiB, or none.
  virtual const uint8_t* Lend(int32_t count, int32_t& got) {
    (void)count;
    got = 0;
    return nullptr;
  }
  // Where the first byte at or after `offset` lies that the file holds as
  // data rather than as a hole of zeros: a reader looking for something
  // other than zero may skip to it. The size when only a hole follows; a
  // file that cannot tell says `offset`.
  virtual int64_t NextData(int64_t offset) { return offset; }
  // How much the next reads ask the host for at once: at least what a read
  // asks for and at most `bytes` (up to kMaxFetch); 0 gives back the file's
  // own choice. A walk that steps over data from header to header fetches
  // the headers alone so. Only how much is fetched changes, never what a
  // read delivers.
  static constexpr int32_t kMaxFetch = 512 * 1024;
  virtual void SetFetchSize(int32_t bytes) { (void)bytes; }
  // A hint that `count` bytes at `offset` will be read soon: the host may
  // start fetching them now, beside other such requests. Changes nothing a
  // read delivers.
  virtual void Prefetch(int64_t offset, int32_t count) {
    (void)offset;
    (void)count;
  }
  // Whether the last fetch from the host had to wait (the bytes came from a
  // slow disk, not from the host's cache).
  virtual bool LastFetchWaited() const { return false; }
  // Gives back what the file holds for its reads, to the thread that calls
  // it, while the file stays open: a later read fetches anew.
  virtual void DropWindow() {}
  // Writes count bytes at the position and advances.
  virtual void Write(const uint8_t* from, int32_t count) = 0;
  virtual int64_t Size() = 0;
  virtual int64_t Position() const = 0;
  // Sets the last-write date and time (a local packed value); the other
  // dates stay as they were. Works on a file opened only for reading, and
  // changes no attribute for good: a host that needs a read-only file made
  // writable for it gives the attribute back itself. Returns the error
  // number (0 = success).
  virtual int SetLastWrite(PackedDateTime when) = 0;
  // The same, with `when` already converted to seconds since the epoch in
  // the run's zone (UnixFromPacked): a host that sets the time so takes it
  // as it stands.
  virtual int SetLastWrite(PackedDateTime when, int64_t unixSeconds) {
    (void)unixSeconds;
    return SetLastWrite(when);
  }
  // Cuts the file (or lengthens it with zeros) to `size` bytes; the position
  // stays. Returns the error number (0 = success).
  virtual int Truncate(int64_t size) = 0;
  // Closes the file; a failure is left pending. Further use fails.
  virtual void Close() = 0;

  bool AtEnd() { return Position() == Size(); }
  // Reads exactly count bytes; fewer leave kErrShortRead pending.
  bool ReadExact(uint8_t* into, int32_t count) {
    if (Read(into, count) == count) return true;
    Fail(kErrShortRead);
    return false;
  }
  int TakeError() {
    const int e = pending_;
    pending_ = 0;
    return e;
  }

 protected:
  void Fail(int error) {
    if (pending_ == 0) pending_ = error;
  }

 private:
  int pending_ = 0;
};

}  // namespace dv
