// SPDX-License-Identifier: Apache-2.0
// list_at, loaded from the built library as the engine loads it, against the
// baselines in the same binary and run:
//   plain   one std::string_view::find per element, then the pool copy
//   split   split into a vector of views, then index (a naive UDF)
//   memchr  one memchr pass over the same bytes for a byte that is absent:
//           the ceiling for reading the list once
//   memmem  (multi-byte delimiters) one glibc memmem per element
//
// Names: BM_<case>/<impl>/<element length>/<list bytes>[/<delimiter bytes>].
// Lists are elements of filler letters joined by the delimiter; the last
// element is selected, so every implementation reads the whole list.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/mem_pool.h"
#include "base/string_ref.h"
#include "host/udf_loader.h"
#include "kernels/element_search.h"
#include "kernels/isa_list.h"
#include "support/loaded_udf.h"
#include "support/reference_walk.h"
#include "support/string_refs.h"
#include "udf/corvanta_udf.h"

namespace {

using corvanta::base::ByteMemoryPool;
using corvanta::base::StringRef;
using corvanta::base::UDFContext;
using corvanta::test::ListAtFn;

// Set by any benchmark whose result differs from the reference walk: the
// run then exits non-zero (a skipped benchmark alone would not fail it).
bool g_mismatch = false;

void Mismatch(benchmark::State& state) {
  g_mismatch = true;
  state.SkipWithError("result differs from the reference walk");
}

ListAtFn LibraryListAt() {
  static const auto fn = reinterpret_cast<ListAtFn>(
      corvanta::test::LoadedSymbol(CORVANTA_UDF_LIBRARY_PATH, "list_at"));
  return fn;
}

using corvanta::test::RefOf;

// The element search the plain way: one forward search per element.
void PlainListAt(UDFContext* ctx, StringRef* list, int32_t idx, StringRef* del,
                 StringRef* out) {
  out->size_ = 0;
  const std::string_view data(list->data_, list->size_);
  const std::string_view delimiter(del->data_, del->size_);
  const auto position = static_cast<uint32_t>(idx);
  size_t start = 0;
  for (uint32_t i = 0; i < position; ++i) {
    const size_t found = data.find(delimiter, start);
    if (found == std::string_view::npos) return;
    start = found + delimiter.size();
  }
  size_t end = data.find(delimiter, start);
  if (end == std::string_view::npos) end = data.size();
  char* buf = ctx->pool->Alloc(end - start);
  std::memcpy(buf, data.data() + start, end - start);
  out->data_ = buf;
  out->size_ = static_cast<uint32_t>(end - start);
}

// What a naive UDF does: split the whole list, then index.
void SplitListAt(UDFContext* ctx, StringRef* list, int32_t idx, StringRef* del,
                 StringRef* out) {
  out->size_ = 0;
  const std::string_view data(list->data_, list->size_);
  const std::string_view delimiter(del->data_, del->size_);
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t found;
       (found = data.find(delimiter, start)) != std::string_view::npos;
       start = found + delimiter.size()) {
    parts.push_back(data.substr(start, found - start));
  }
  parts.push_back(data.substr(start));
  const auto position = static_cast<uint32_t>(idx);
  if (position >= parts.size()) return;
  const std::string_view element = parts[position];
  char* buf = ctx->pool->Alloc(element.size());
  std::memcpy(buf, element.data(), element.size());
  out->data_ = buf;
  out->size_ = static_cast<uint32_t>(element.size());
}

// One glibc memmem per element.
void MemmemListAt(UDFContext* ctx, StringRef* list, int32_t idx, StringRef* del,
                  StringRef* out) {
  out->size_ = 0;
  const char* s = list->data_;
  const size_t n = list->size_;
  const auto position = static_cast<uint32_t>(idx);
  size_t start = 0;
  for (uint32_t i = 0; i < position; ++i) {
    const void* found = memmem(s + start, n - start, del->data_, del->size_);
    if (found == nullptr) return;
    start =
        static_cast<size_t>(static_cast<const char*>(found) - s) + del->size_;
  }
  const void* found = memmem(s + start, n - start, del->data_, del->size_);
  const size_t end =
      found == nullptr
          ? n
          : static_cast<size_t>(static_cast<const char*>(found) - s);
  char* buf = ctx->pool->Alloc(end - start);
  std::memcpy(buf, s + start, end - start);
  out->data_ = buf;
  out->size_ = static_cast<uint32_t>(end - start);
}

struct Input {
  std::string list;
  std::string del;
  int32_t last;  // the position of the last element
};

// Delimiters whose bytes never occur in the filler. 102 and 103 stand for
// '::' and '###', delimiters that overlap themselves.
std::string Delimiter(size_t length) {
  switch (length) {
    case 102:
      return "::";
    case 103:
      return "###";
    case 1:
      return ",";
    case 2:
      return ", ";
    case 3:
      return "<|>";
    case 4:
      return "<||>";
    default:
      return "<" + std::string(length - 2, '#') + ">";
  }
}

// Elements of `element` filler letters joined by a delimiter of `del_length`
// bytes, `size` bytes in all.
const Input& MakeInput(size_t element, size_t size, size_t del_length) {
  static std::map<std::tuple<size_t, size_t, size_t>, std::unique_ptr<Input>>
      cache;
  auto& slot = cache[{element, size, del_length}];
  if (slot) return *slot;
  slot = std::make_unique<Input>();
  slot->del = Delimiter(del_length);
  std::string& list = slot->list;
  list.reserve(size + element + del_length);
  int32_t count = 0;
  while (list.size() < size) {
    if (count++ != 0) list += slot->del;
    for (size_t i = 0; i < element; ++i)
      list += static_cast<char>('a' + (list.size() * 7 + i) % 26);
  }
  list.resize(size);
  // Count what the truncated list holds.
  int32_t occurrences = 0;
  for (size_t at = list.find(slot->del); at != std::string::npos;
       at = list.find(slot->del, at + slot->del.size())) {
    ++occurrences;
  }
  slot->last = occurrences;
  return *slot;
}

// What the walk the contract describes selects, or null for nothing.
std::optional<std::string_view> Expected(const std::string& list,
                                         const std::string& del, int32_t idx) {
  const auto bounds = corvanta::test::ReferenceWalk(list, del, idx);
  if (!bounds) return std::nullopt;
  return std::string_view(list).substr(bounds->begin,
                                       bounds->end - bounds->begin);
}

// Runs `fn` on the input, checking its result once against `expected`.
void RunSelect(benchmark::State& state, ListAtFn fn,
               const std::string& list_bytes, const std::string& del_bytes,
               int32_t idx, std::optional<std::string_view> expected) {
  ByteMemoryPool pool(0);
  UDFContext ctx{&pool, nullptr};
  StringRef list = RefOf(list_bytes);
  StringRef del = RefOf(del_bytes);
  static const char kUnset = 0;
  StringRef out;
  out.data_ = &kUnset;
  fn(&ctx, &list, idx, &del, &out);
  const bool selected = out.data_ != &kUnset;
  if (selected != expected.has_value() ||
      (selected && std::string_view(out.data_, out.size_) != *expected)) {
    Mismatch(state);
    return;
  }
  size_t calls = 0;
  for (auto _ : state) {
    fn(&ctx, &list, idx, &del, &out);
    benchmark::DoNotOptimize(out);
    if (++calls % 1024 == 0) pool.Reset();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(list_bytes.size()));
}

// The list_at of CORVANTA_BASELINE_LIBRARY, when set: an earlier build, to
// compare in the same run.
ListAtFn BaselineListAt() {
  static const ListAtFn fn = [] {
    const char* path = std::getenv("CORVANTA_BASELINE_LIBRARY");
    if (path == nullptr || *path == '\0') return ListAtFn{nullptr};
    return reinterpret_cast<ListAtFn>(
        corvanta::test::LoadedSymbol(path, "list_at"));
  }();
  return fn;
}

ListAtFn Implementation(const std::string& name) {
  if (name == "baseline") return BaselineListAt();
  if (name == "list_at") return LibraryListAt();
  if (name == "plain") return PlainListAt;
  if (name == "split") return SplitListAt;
  if (name == "memmem") return MemmemListAt;
  return nullptr;
}

void MemchrPass(benchmark::State& state, const std::string& list) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::memchr(list.data(), '\x01', list.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(list.size()));
}

// Selects the last element: args are element length, list size, delimiter
// length.
void BM_Select(benchmark::State& state, const char* impl) {
  if (Implementation(impl) == nullptr && std::string(impl) != "memchr") {
    state.SkipWithError("no such implementation (CORVANTA_BASELINE_LIBRARY?)");
    return;
  }
  const Input& input = MakeInput(static_cast<size_t>(state.range(0)),
                                 static_cast<size_t>(state.range(1)),
                                 static_cast<size_t>(state.range(2)));
  if (std::string(impl) == "memchr") return MemchrPass(state, input.list);
  static std::map<const Input*, std::optional<std::string_view>> expected;
  if (expected.count(&input) == 0) {
    expected[&input] = Expected(input.list, input.del, input.last);
  }
  RunSelect(state, Implementation(impl), input.list, input.del, input.last,
            expected[&input]);
}

// The adversarial family: a list of 'a' bytes and a delimiter of m - 1 'a'
// bytes with one 'b' in the middle, which never occurs. Reports time per list
// byte through bytes per second.
// The second argument moves the 'b' by that many bytes from the middle: off
// the offsets a long delimiter is sampled at, the filter compares two 'a'
// bytes, every start is a candidate, and Two-Way takes over.
void BM_Adversarial(benchmark::State& state, const char* impl) {
  static const std::string list(1 << 20, 'a');
  const auto m = static_cast<size_t>(state.range(0));
  std::string del(m - 1, 'a');
  del.insert(del.begin() + static_cast<ptrdiff_t>(m / 2 + state.range(1)), 'b');
  del.resize(m);
  // The delimiter never occurs: the list is element 0, and there is no
  // element 1. (The reference walk would take quadratic time here.)
  RunSelect(state, Implementation(impl), list, del, 1, std::nullopt);
}

void AdversarialArgs(benchmark::internal::Benchmark* b, int64_t shift,
                     int64_t max) {
  for (int64_t m = 16; m <= max; m *= 4) b->Args({m, shift});
}

// Outcomes that need no walk, on a 64 MiB list: time per call.
void BM_ConstantTime(benchmark::State& state) {
  static const std::string list = MakeInput(8, 64 << 20, 1).list;
  const std::string del = state.range(0) == 0 ? "" : ",";
  static const char* const kLabels[] = {"empty delimiter, idx -1", "idx -5",
                                        "idx 2^31-1 > n/m", "idx -1"};
  const int32_t idx = state.range(0) == 1   ? -5
                      : state.range(0) == 2 ? 0x7FFFFFFF
                                            : -1;
  state.SetLabel(kLabels[state.range(0)]);
  RunSelect(state, LibraryListAt(), list, del, idx,
            del.empty() ? std::optional<std::string_view>("") : std::nullopt);
  state.SetBytesProcessed(0);
}

void SelectArgs(benchmark::internal::Benchmark* b) {
  for (const int64_t size : {int64_t{1} << 20, int64_t{64} << 20}) {
    for (const int64_t element : {1, 8, 64, 1024}) b->Args({element, size, 1});
  }
}

void MultiByteArgs(benchmark::internal::Benchmark* b) {
  for (const int64_t size : {int64_t{1} << 20, int64_t{64} << 20}) {
    for (const int64_t del : {2, 102, 3, 103, 4, 16, 32, 64}) {
      for (const int64_t element : {8, 1024}) b->Args({element, size, del});
    }
  }
}

void ShortArgs(benchmark::internal::Benchmark* b) {
  for (const int64_t size : {8, 16, 32, 64, 128}) b->Args({7, size, 1});
}

// The element search alone, on one instruction set: what each set buys.
void BM_Kernel(benchmark::State& state, corvanta::kernels::Isa isa) {
  if (!corvanta::kernels::IsaSupported(isa)) {
    state.SkipWithError("this CPU lacks the instruction set");
    return;
  }
  const Input& input = MakeInput(static_cast<size_t>(state.range(0)),
                                 static_cast<size_t>(state.range(1)),
                                 static_cast<size_t>(state.range(2)));
  const corvanta::kernels::Options options{isa,
                                           corvanta::kernels::MultiByte::kAuto};
  corvanta::kernels::Span span{0, 0};
  const auto want = Expected(input.list, input.del, input.last);
  if (!corvanta::kernels::FindElement(input.list, input.del,
                                      static_cast<uint32_t>(input.last), &span,
                                      options) ||
      !want ||
      std::string_view(input.list).substr(span.begin, span.end - span.begin) !=
          *want) {
    Mismatch(state);
    return;
  }
  for (auto _ : state) {
    corvanta::kernels::FindElement(input.list, input.del,
                                   static_cast<uint32_t>(input.last), &span,
                                   options);
    benchmark::DoNotOptimize(span);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(input.list.size()));
}

// A long delimiter (the filter, border-free, counted in bulk where dense)
// whose first occurrence opens the list and whose second lies 3,000 bytes on:
// element 2. A lone occurrence near the start is no dense stretch.
void BM_FirstNearStart(benchmark::State& state, const char* impl) {
  const ListAtFn fn = Implementation(impl);
  if (fn == nullptr) {
    state.SkipWithError("no such implementation (CORVANTA_BASELINE_LIBRARY?)");
    return;
  }
  const std::string del = "<##############>";
  static const std::string list = "<##############>" + std::string(3000, 'x') +
                                  "<##############>" + std::string(100, 'y');
  RunSelect(state, fn, list, del, 2, Expected(list, del, 2));
}

// PairMasks alone on one instruction set (the list-at tool's line scan):
// 1 MiB of 8-byte fields, ',' between them and '\n' after every eighth.
void BM_PairMasks(benchmark::State& state, corvanta::kernels::Isa isa) {
  if (!corvanta::kernels::IsaSupported(isa)) {
    state.SkipWithError("this CPU lacks the instruction set");
    return;
  }
  static const std::string bytes = [] {
    std::string text;
    for (size_t field = 0; text.size() < (size_t{1} << 20); ++field) {
      text += "abcdefgh";
      text += field % 8 == 7 ? '\n' : ',';
    }
    text.resize(size_t{1} << 20);
    return text;
  }();
  constexpr size_t kBlocks = (size_t{1} << 20) / 64;
  static std::vector<uint64_t> commas(kBlocks), lines(kBlocks);
  for (auto _ : state) {
    corvanta::kernels::PairMasks(bytes.data(), kBlocks, ',', '\n',
                                 commas.data(), lines.data(), isa);
    benchmark::DoNotOptimize(commas.data());
    benchmark::DoNotOptimize(lines.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}

// Distinct short rows as a table hands them over: 1,000,000 rows, field 2,
// the pool reset every 1,024 rows. Arg 0: five 7-byte fields (39 bytes);
// arg 1: fields of 1 to 13 bytes. Reports time per call.
const std::vector<std::string>& Rows(int64_t kind) {
  static std::map<int64_t, std::vector<std::string>> cache;
  std::vector<std::string>& rows = cache[kind];
  if (!rows.empty()) return rows;
  std::mt19937_64 rng(static_cast<uint64_t>(kind) + 7);
  rows.reserve(1000000);
  for (int i = 0; i < 1000000; ++i) {
    std::string row;
    for (int field = 0; field < 5; ++field) {
      if (field != 0) row += ',';
      const size_t length = kind == 0 ? 7 : 1 + rng() % 13;
      for (size_t c = 0; c < length; ++c)
        row += static_cast<char>('a' + rng() % 26);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void BM_Rows(benchmark::State& state, const char* impl) {
  const ListAtFn fn = Implementation(impl);
  if (fn == nullptr) {
    state.SkipWithError("no such implementation (CORVANTA_BASELINE_LIBRARY?)");
    return;
  }
  const std::vector<std::string>& rows = Rows(state.range(0));
  ByteMemoryPool pool(0);
  UDFContext ctx{&pool, nullptr};
  StringRef del = RefOf(",");
  size_t i = 0;
  for (const std::string& row : rows) {  // the result of every row, once
    StringRef list = RefOf(row);
    StringRef out;
    fn(&ctx, &list, 2, &del, &out);
    const auto want = Expected(row, ",", 2);
    if (!want || std::string_view(out.data_, out.size_) != *want) {
      Mismatch(state);
      return;
    }
    if (++i % 1024 == 0) pool.Reset();
  }
  for (auto _ : state) {
    StringRef list = RefOf(rows[i % rows.size()]);
    StringRef out;
    fn(&ctx, &list, 2, &del, &out);
    benchmark::DoNotOptimize(out);
    if (++i % 1024 == 0) pool.Reset();
  }
}

// A bridge's row without the search: one result of state.range(0) bytes from
// the call site's pool, then the Reset that ends the row. Reports time per
// row over 1,000,000 rows.
void BM_PoolRow(benchmark::State& state) {
  ByteMemoryPool pool(0);
  const auto size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    char* result = pool.Alloc(size);
    benchmark::DoNotOptimize(result);
    pool.Reset();
  }
}

}  // namespace

#define CORVANTA_SELECT(name, impl, args) \
  BENCHMARK_CAPTURE(BM_##name, impl, #impl)->Apply(args)

CORVANTA_SELECT(Select, list_at, SelectArgs);
CORVANTA_SELECT(Select, plain, SelectArgs);
CORVANTA_SELECT(Select, memchr, SelectArgs);
CORVANTA_SELECT(Select, baseline, SelectArgs);
BENCHMARK_CAPTURE(BM_Select, split, "split")
    ->Args({1, 1 << 20, 1})
    ->Args({8, 1 << 20, 1})
    ->Args({64, 1 << 20, 1})
    ->Args({1024, 1 << 20, 1});

BENCHMARK_CAPTURE(BM_Select, multi_list_at, "list_at")->Apply(MultiByteArgs);
BENCHMARK_CAPTURE(BM_Select, multi_plain, "plain")->Apply(MultiByteArgs);
BENCHMARK_CAPTURE(BM_Select, multi_memmem, "memmem")->Apply(MultiByteArgs);
BENCHMARK_CAPTURE(BM_Select, multi_memchr, "memchr")->Apply(MultiByteArgs);
// An earlier build (CORVANTA_BASELINE_LIBRARY), where one is given.
BENCHMARK_CAPTURE(BM_Select, multi_baseline, "baseline")->Apply(MultiByteArgs);

BENCHMARK_CAPTURE(BM_Select, short_list_at, "list_at")->Apply(ShortArgs);
BENCHMARK_CAPTURE(BM_Select, short_plain, "plain")->Apply(ShortArgs);

BENCHMARK_CAPTURE(BM_Adversarial, list_at, "list_at")->Apply([](auto* b) {
  AdversarialArgs(b, 0, 64 << 10);
});
BENCHMARK_CAPTURE(BM_Adversarial, memmem, "memmem")->Apply([](auto* b) {
  AdversarialArgs(b, 0, 64 << 10);
});
BENCHMARK_CAPTURE(BM_Adversarial, plain, "plain")->Apply([](auto* b) {
  AdversarialArgs(b, 0, 4 << 10);
});
BENCHMARK_CAPTURE(BM_Adversarial, list_at_unsampled, "list_at")
    ->Apply([](auto* b) { AdversarialArgs(b, 1, 64 << 10); });

BENCHMARK(BM_ConstantTime)->DenseRange(0, 3);

void KernelArgs(benchmark::internal::Benchmark* b) {
  for (const int64_t size : {int64_t{1} << 20, int64_t{256} << 20}) {
    for (const int64_t element : {1, 8, 64, 1024}) b->Args({element, size, 1});
    for (const int64_t del : {2, 102, 103, 4, 16}) {
      for (const int64_t element : {8, 1024}) b->Args({element, size, del});
    }
  }
}
// Every set of this architecture (isa_list.h), named after it.
#define CORVANTA_KERNEL_BENCH(enumerator, name, automatic)               \
  BENCHMARK_CAPTURE(BM_Kernel, name, corvanta::kernels::Isa::enumerator) \
      ->Apply(KernelArgs);
CORVANTA_KERNEL_ISAS(CORVANTA_KERNEL_BENCH)
#undef CORVANTA_KERNEL_BENCH
#define CORVANTA_PAIR_MASKS_BENCH(enumerator, name, automatic) \
  BENCHMARK_CAPTURE(BM_PairMasks, name, corvanta::kernels::Isa::enumerator);
CORVANTA_KERNEL_ISAS(CORVANTA_PAIR_MASKS_BENCH)
#undef CORVANTA_PAIR_MASKS_BENCH
BENCHMARK_CAPTURE(BM_PairMasks, best, corvanta::kernels::Isa::kBest);
BENCHMARK_CAPTURE(BM_Select, big_memchr, "memchr")
    ->Args({8, int64_t{256} << 20, 1});
BENCHMARK_CAPTURE(BM_FirstNearStart, list_at, "list_at");
BENCHMARK_CAPTURE(BM_FirstNearStart, baseline, "baseline");
BENCHMARK_CAPTURE(BM_Rows, list_at, "list_at")->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_Rows, baseline, "baseline")->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_Rows, plain, "plain")->Arg(0)->Arg(1);
BENCHMARK(BM_PoolRow)->Arg(7)->Iterations(1000000);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_mismatch) {
    std::fprintf(stderr, "a result differs from the reference walk\n");
    return 1;
  }
  return 0;
}
