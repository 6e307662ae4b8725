#include "support/raw_lzma.h"

#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace dv {

namespace {

constexpr size_t kFirstOutput = size_t{1} << 16;

}  // namespace

bool DecodeRawLzma(LzmaMethod method, const uint8_t* properties, size_t propertiesSize, const uint8_t* packed,
                   size_t packedSize, uint64_t unpackedSize, std::vector<uint8_t>& out) {
  out.clear();
  if (unpackedSize > SIZE_MAX / 2) return false;
  lzma_filter filters[2] = {};
  filters[0].id = method == LzmaMethod::Lzma ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2;
  filters[1].id = LZMA_VLI_UNKNOWN;
  if (lzma_properties_decode(&filters[0], nullptr, properties, propertiesSize) != LZMA_OK) return false;
  // A distance can reach no further back than the output goes, so a smaller
  // dictionary decodes the same; the one the properties claim (up to 4 GiB)
  // would be allocated whole.
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  options->dict_size = static_cast<uint32_t>(
      std::min<uint64_t>(options->dict_size, std::max<uint64_t>(unpackedSize, LZMA_DICT_SIZE_MIN)));
  lzma_stream stream = LZMA_STREAM_INIT;
  const lzma_ret started = lzma_raw_decoder(&stream, filters);
  std::free(filters[0].options);  // liblzma allocated it with the default allocator
  if (started != LZMA_OK) {
    lzma_end(&stream);
    return false;
  }
  stream.next_in = packed;
  stream.avail_in = packedSize;
  bool done = false;
  for (;;) {
    if (stream.total_out == unpackedSize) {
      done = true;
      break;
    }
    if (stream.avail_out == 0) {
      // Grown by doubling as the output arrives: a size the file claims is
      // only a bound.
      const size_t produced = static_cast<size_t>(stream.total_out);
      const size_t capacity = static_cast<size_t>(
          std::min<uint64_t>(unpackedSize, std::max(kFirstOutput, 2 * out.size())));
      try {
        out.resize(capacity);
      } catch (const std::bad_alloc&) {
        break;  // the host has not the memory: no header
      }
      stream.next_out = out.data() + produced;
      stream.avail_out = capacity - produced;
    }
    // An LZMA stream of 7z has no end mark: the output's size ends it.
    const lzma_ret result = lzma_code(&stream, LZMA_RUN);
    if (result == LZMA_STREAM_END) {
      done = stream.total_out == unpackedSize;
      break;
    }
    if (result != LZMA_OK) break;
    if (stream.avail_in == 0 && stream.avail_out != 0) break;  // the input ran out first
  }
  out.resize(static_cast<size_t>(stream.total_out));
  lzma_end(&stream);
  return done;
}

}  // namespace dv
