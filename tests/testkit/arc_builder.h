#pragma once
// Byte-builders for ARC, PAK and ZOO archives, laid out as the format notes
// give them, also the ones no archiver here writes. CRCs stay zero: the
// scanners never look at them, and listers do not check them to list.
#include <cstdint>
#include <string>
#include <vector>

#include "support/packed_date.h"
#include "testkit/zip_builder.h"

namespace dv::testkit {

class ArcBuilder {
 public:
  // A member header: 1A, method, name in 13 bytes, packed size, DOS date
  // then time, CRC, original size (none for method 1), then the data, as
  // many bytes as `packed` says.
  ArcBuilder& Member(const std::string& name, PackedDateTime date, uint8_t method = 2, uint32_t packed = 4,
                     uint32_t original = 4);
  // ARC 6: a folder (method 30) whose data are the members added until
  // FolderEnd (1A 1F); its packed size is set then.
  ArcBuilder& Folder(const std::string& name, PackedDateTime date);
  ArcBuilder& FolderEnd();
  // ARC 6: an extended file information item (method 21) whose one record
  // is the long name of the member that follows.
  ArcBuilder& LongName(const std::string& name);
  ArcBuilder& End() { return Raw({0x1A, 0x00}); }
  // PAK behind the end mark: a path record for member `number` (1-based),
  // and the records' end FE 00.
  ArcBuilder& PakPath(uint16_t number, const std::string& path);
  ArcBuilder& PakEnd() { return Raw({0xFE, 0x00}); }
  ArcBuilder& Raw(const Bytes& bytes);

  Bytes& Data() { return bytes_; }

 private:
  Bytes bytes_;
  std::vector<size_t> folders_;  // where each open folder's header begins
};

class ZooBuilder {
 public:
  struct Entry {
    std::string ShortName;
    PackedDateTime Date = 0;  // DOS date and time of the writer's clock
    uint8_t Type = 2;
    bool Deleted = false;
    std::string LongName;  // type 2: kept in the variable part when not empty
    std::string Folder;    // type 2: the same
    int8_t Zone = 127;     // type 2: quarter hours west of UTC; 127 none kept
    std::string Data = "data";
  };

  // The archive header: text, tag, the first entry right behind it (at 42)
  // and its negation, version 2.0, header type 1.
  ZooBuilder();
  // An entry whose next position is the entry that follows (set when that
  // one is added); the data behind the entry, after the `@)#(` text.
  ZooBuilder& Add(const Entry& e);
  // The trailer entry: tag, type 2, next 0.
  ZooBuilder& Trailer();

  Bytes& Data() { return bytes_; }
  // Where the last entry added begins and where its next position is kept.
  size_t LastEntry() const { return last_; }
  static constexpr size_t kOffNext = 6;

 private:
  void Link();
  Bytes bytes_;
  size_t last_ = 0;
  bool open_ = false;  // the last entry's next position still to be set
};

}  // namespace dv::testkit
