// SPDX-License-Identifier: Apache-2.0
// Differential fuzzing of list_at and of every search path behind it.
//
// Invariants, each aborting on its first violation:
// - list_at's outcome (value, empty or nothing) equals the reference walk
//   (test/support/reference_walk.h);
// - every search path (scalar and every instruction set the CPU has; for
//   delimiters of 2+ bytes also exact masks, the candidate filter and
//   Two-Way) finds the same element bounds;
// - nothing: out->size_ is 0, out->data_ is the caller's pointer, and the
//   pool received no request;
// - an element: exactly one pool request of the element's length (a fresh
//   pool holds one chunk filled to exactly that length), out->data_ is the
//   start of that chunk's block, so the result lies in pool memory;
// - the list and delimiter bytes are unchanged;
// - no byte outside the list or the delimiter is read: both are copied into
//   heap blocks of exactly their size, so AddressSanitizer sees any over-read.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/mem_pool.h"
#include "base/string_ref.h"
#include "fuzz_pool_view.h"
#include "kernels/element_search.h"
#include "support/reference_walk.h"
#include "udf/corvanta_udf.h"

extern "C" void list_at(corvanta::base::UDFContext* ctx,
                        corvanta::base::StringRef* list, int32_t idx,
                        corvanta::base::StringRef* del,
                        corvanta::base::StringRef* out);

namespace {

using corvanta::fuzz::Check;
using corvanta::kernels::Isa;
using corvanta::kernels::MultiByte;
using corvanta::kernels::Options;
using corvanta::kernels::Span;

std::vector<Options> SupportedPaths() {
  std::vector<Options> paths;
  for (const Isa isa : corvanta::kernels::kAllIsas) {
    if (!corvanta::kernels::IsaSupported(isa)) continue;
    paths.push_back({isa, MultiByte::kAuto});
    if (isa == Isa::kScalar) continue;
    paths.push_back({isa, MultiByte::kFilter});
    paths.push_back({isa, MultiByte::kTwoWay});
  }
  return paths;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider provider(bytes, size);
  // Small positions mostly, so that elements inside the list get selected.
  const auto idx = provider.ConsumeBool()
                       ? provider.ConsumeIntegralInRange<int32_t>(-2, 40)
                       : provider.ConsumeIntegral<int32_t>();
  const std::string del_bytes = provider.ConsumeRandomLengthString(80);
  const std::string list_bytes = provider.ConsumeRemainingBytesAsString();

  // Blocks of exactly their size (new char[0] included) for ASan.
  std::unique_ptr<char[]> list_block(new char[list_bytes.size()]);
  std::unique_ptr<char[]> del_block(new char[del_bytes.size()]);
  std::memcpy(list_block.get(), list_bytes.data(), list_bytes.size());
  std::memcpy(del_block.get(), del_bytes.data(), del_bytes.size());
  const std::string_view data(list_block.get(), list_bytes.size());
  const std::string_view delimiter(del_block.get(), del_bytes.size());

  const std::optional<corvanta::test::Bounds> walk =
      corvanta::test::ReferenceWalk(data, delimiter, idx);
  const bool found = walk.has_value();
  const Span want = found ? Span{walk->begin, walk->end} : Span{0, 0};

  static const std::vector<Options> paths = SupportedPaths();
  for (const Options& options : paths) {
    Span got{1, 1};
    const bool path_found = corvanta::kernels::FindElement(
        data, delimiter, static_cast<uint32_t>(idx), &got, options);
    Check(path_found == found,
          "a search path disagrees on whether the element exists");
    if (found) {
      Check(got.begin == want.begin && got.end == want.end,
            "a search path finds other element bounds");
    }
  }

  corvanta::base::ByteMemoryPool pool(0);
  corvanta::base::UDFContext ctx{&pool, nullptr};
  corvanta::base::StringRef list;
  list.size_ = static_cast<uint32_t>(data.size());
  list.data_ = data.data();
  corvanta::base::StringRef del;
  del.size_ = static_cast<uint32_t>(delimiter.size());
  del.data_ = delimiter.data();
  static const char kUntouched = '?';
  corvanta::base::StringRef out;
  out.size_ = 77;
  out.data_ = &kUntouched;
  list_at(&ctx, &list, idx, &del, &out);

  Check(
      std::memcmp(list_block.get(), list_bytes.data(), list_bytes.size()) == 0,
      "the list bytes changed");
  Check(std::memcmp(del_block.get(), del_bytes.data(), del_bytes.size()) == 0,
        "the delimiter bytes changed");
  Check(list.data_ == data.data() && list.size_ == data.size() &&
            del.data_ == delimiter.data() && del.size_ == delimiter.size(),
        "an argument record changed");
  const std::vector<corvanta::fuzz::ChunkView> chain =
      corvanta::fuzz::Chain(pool);
  if (!found) {
    Check(out.size_ == 0, "nothing selected but out->size_ is not 0");
    Check(out.data_ == &kUntouched,
          "nothing selected but out->data_ was replaced");
    Check(chain.empty(), "nothing selected but the pool was asked");
    return 0;
  }
  const size_t length = want.end - want.begin;
  Check(out.size_ == length, "the result has the wrong length");
  Check(chain.size() == 1, "not exactly one chunk after one request");
  Check(chain[0].fill == length,
        "the pool request is not the element's length");
  Check(out.data_ == chain[0].mem, "the result does not lie in pool memory");
  Check(length == 0 ||
            std::memcmp(out.data_, data.data() + want.begin, length) == 0,
        "the result bytes differ from the element");
  return 0;
}
