#pragma once
// Builds RAR 5 archives byte by byte: the headers real archivers write (with
// CRCs that match, so that other listers read them too) and the damage none
// writes.
#include <cstdint>
#include <string>
#include <vector>

namespace dv::testkit {

using Bytes = std::vector<uint8_t>;

class Rar5Builder {
 public:
  enum class TimeRecord { None, Unix, FileTime };

  struct File {
    std::string Name;  // UTF-8, '/' between folders
    bool Directory = false;
    // The header's own modification time (Unix seconds, file flag 0x0002).
    bool HeaderTime = false;
    uint32_t HeaderUnix = 0;
    // The file time record's modification time: Unix seconds or FILETIME ticks.
    TimeRecord Record = TimeRecord::None;
    uint64_t RecordTime = 0;
    std::string Data;  // stored (method 0), its CRC-32 in the header
  };

  // Variable-length integer, padded with 0x80 bytes to at least `width` bytes.
  static void PutVint(std::vector<uint8_t>& into, uint64_t value, size_t width = 1);
  // A FILETIME of a Unix time.
  static uint64_t FileTimeOf(int64_t unixTime);

  Rar5Builder& Signature();
  // Main header (type 1) with the archive flags; a locator record as RAR
  // writes it when asked.
  Rar5Builder& Main(uint64_t archiveFlags = 0, bool locator = false);
  Rar5Builder& Add(const File& file);
  // A service header (type 3) named CMT, QO, RR ... with `dataSize` bytes of data.
  Rar5Builder& Service(const std::string& name, size_t dataSize);
  // The archive encryption header (type 4) followed by what encrypted
  // headers look like: an IV and a multiple of 16 bytes.
  Rar5Builder& Encryption();
  // End of archive (type 5); `moreVolumes`: a volume that is not the last.
  Rar5Builder& End(bool moreVolumes = false);
  // Any header: type, flags (0x0001 and 0x0002 are set by the builder for
  // a non-empty extra area and data), the fields behind the common ones, the
  // extra area and the data.
  Rar5Builder& Header(uint64_t type, uint64_t flags, const std::vector<uint8_t>& fields,
                      const std::vector<uint8_t>& extra = {}, const std::vector<uint8_t>& data = {},
                      size_t sizeWidth = 1);
  Rar5Builder& Raw(const std::vector<uint8_t>& bytes);
  // The CRC of the last header made wrong by one bit.
  Rar5Builder& BreakLastCrc();

  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t lastHeader_ = 0;
};

// The file time record (extra type 3), its size in front, for an extra area.
Bytes Rar5TimeRecord(Rar5Builder::TimeRecord kind, uint64_t time);

// The bytes with every header's CRC set to match, as far as the headers can
// be followed from a signature at the start: lets a fuzzer's changes reach
// past the CRC test.
Bytes Rar5WithCrcsMended(const uint8_t* data, size_t size);

}  // namespace dv::testkit
