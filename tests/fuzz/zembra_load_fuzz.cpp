// libFuzzer target: Net_load's reading of bytes that may be anything.
//
// Byte format: the first byte is a mode, the rest are the bytes to load.
//   bit 0  seal them first: write their length into the size field and a
//          checksum that matches, as a forger would, so that the checks of
//          the structure are reached by more than the one input in 2^64
//          whose checksum holds
//   bit 1  fail one allocation, the one the next byte numbers (1 + byte)
//
// The bytes lie in a heap block of exactly their length, so AddressSanitizer
// catches any read past them. Besides the sanitizers, the harness checks:
// bytes that are refused cost no allocation (unless an allocation was failed
// on purpose, which must then leave none outstanding); bytes that load save
// again as exactly themselves, so the format has one spelling for each
// network and loading keeps every bit; and the loaded network runs and
// trains on what it holds (null inputs and targets) and releases every
// block it took.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../test_resources.h"
#include "fuzz_input.h"
#include "network/bytes.h"
#include "network/checksum.h"
#include "network/format.h"
#include "propagation/kernel_choice.h"
#include "zembra.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  std::size_t at = 1;
  TestResources test;
  if ((mode & 2) != 0) {
    test.fail_at = 1 + (at < size ? data[at++] : 0);
  }
  const std::size_t length = size - at;
  std::vector<std::uint8_t> block(data + at, data + size);
  // An exact block of its own: a vector's spare capacity would hide a read
  // past the end.
  std::uint8_t* bytes = new std::uint8_t[length == 0 ? 1 : length];
  if (length > 0) std::memcpy(bytes, block.data(), length);
  namespace format = zembra::format;
  if ((mode & 1) != 0 && length >= format::HEADER_BYTES + format::CHECKSUM_BYTES) {
    format::store_u64(bytes + format::AT_SIZE, length);
    const std::size_t checked = length - format::CHECKSUM_BYTES;
    format::store_u64(bytes + checked, zembra::checksum(bytes, checked));
  }

  Net* net = zembra::Net_read(bytes, static_cast<std::int64_t>(length), test.resources());
  if (net == nullptr) {
    check(test.outstanding() == 0);
    if (test.fail_at == 0) check(test.attempts == 0);
    delete[] bytes;
    return 0;
  }
  check(test.fail_at == 0 || test.attempts < test.fail_at);

  std::vector<std::uint8_t> again(length);
  check(zembra::Net_write(net, again.data(), static_cast<std::int64_t>(length)) ==
        static_cast<std::int64_t>(length));
  check(std::memcmp(again.data(), bytes, length) == 0);
  delete[] bytes;

  // Whatever values it holds, NaNs and infinities included, on the kernels
  // a loaded network gets.
  zembra::kernels_choose(net);
  NetExec(net, nullptr, nullptr);
  NetTrain(net, nullptr, nullptr, nullptr);
  zembra::Net_release(net, test.resources());
  check(test.outstanding() == 0);
  check(test.foreign_releases == 0);
  return 0;
}
