// SPDX-License-Identifier: Apache-2.0
#include "range_scan.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "selector.h"

namespace list_at_tool {
namespace {

// The largest range a thread takes at once: many ranges per thread even on
// big files, so one slow range holds the others back little, and the
// results waiting for their turn stay a few ranges' worth.
constexpr size_t kMaxRange = size_t{4} << 20;

// The nominal length of a range: at least one range per thread.
//
// Test hook: LIST_AT_TEST_RANGE_BYTES, a whole number of bytes from 1 to
// kMaxRange, sets it instead, so that a small file makes far more ranges than
// there are slots and the tests see every slot reused many times. Anything else
// in it is ignored. It changes how the work is cut, never the output.
size_t NominalRange(size_t size, unsigned threads) {
  if (const char* hook = std::getenv("LIST_AT_TEST_RANGE_BYTES")) {
    char* end = nullptr;
    const unsigned long long bytes = std::strtoull(hook, &end, 10);
    if (end != hook && *end == '\0' && bytes != 0 && bytes <= kMaxRange &&
        hook[0] != '-') {
      return static_cast<size_t>(bytes);
    }
  }
  return std::max<size_t>(1,
                          std::min(kMaxRange, (size + threads - 1) / threads));
}

struct Slot {
  Output out;  // in memory
  ScanTotals totals;
  std::exception_ptr failure;
  std::string read_error;  // a read failed after the lines in `out`
  bool ready = false;
};

class RangeScan {
 public:
  RangeScan(const Input& input, const Plan& plan, const std::string& delimiter,
            const std::optional<corvanta::host::BoundUdf>& list_at,
            unsigned threads)
      : input_(input),
        size_(static_cast<size_t>(input.end() - input.begin())),
        plan_(plan),
        delimiter_(delimiter),
        list_at_(list_at),
        // A range never ends inside a line.
        range_(NominalRange(size_, threads)),
        slots_(2 * size_t{threads}) {}

  void Work() {
    std::optional<Selector> selector;
    if (list_at_) selector.emplace(*list_at_, delimiter_);
    for (;;) {
      size_t index = 0, start = 0, end = 0;
      Slot* slot = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // A slot frees when the writer has written its range.
        turn_.wait(lock, [&] {
          return stop_ || cursor_ == size_ || taken_ < written_ + slots_.size();
        });
        if (stop_ || cursor_ == size_) {
          if (cursor_ == size_) ranges_ = taken_;
          done_.notify_all();
          return;
        }
        index = taken_++;
        slot = &slots_[index % slots_.size()];
        start = cursor_;
        // The range ends with the first line end at or past its nominal
        // length: a line longer than that makes the range longer. Found
        // here, so that the next range can start.
        if (!FindRangeEnd(start, &end, &slot->read_error)) end = size_;
        cursor_ = end;
        if (cursor_ == size_) ranges_ = taken_;
      }
      // The slot is this thread's until it is marked ready.
      if (slot->read_error.empty()) {
        try {
          LineScanner scanner(plan_, delimiter_, &slot->out,
                              selector ? &*selector : nullptr);
          const off_t base = input_.begin();
          FileLines(
              input_, base + static_cast<off_t>(start),
              base + static_cast<off_t>(end),
              [&](const char* data, size_t size, bool at_end) {
                return scanner.Consume(data, size, at_end);
              },
              &slot->out, &slot->read_error);
          slot->totals = scanner.totals();
        } catch (...) {
          slot->failure = std::current_exception();
        }
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot->ready = true;
        if (slot->failure || !slot->read_error.empty()) stop_ = true;
      }
      done_.notify_all();
    }
  }

  // Writes the ranges in order; the workers run meanwhile.
  ScanTotals WriteInOrder(Output* out) {
    ScanTotals totals;
    for (size_t index = 0;; ++index) {
      Slot* slot = &slots_[index % slots_.size()];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] {
          return slot->ready || (ranges_ && index >= *ranges_) ||
                 (stop_ && index >= taken_);
        });
        if (!slot->ready) break;
      }
      totals.Add(slot->totals);
      out->AppendAll(&slot->out);
      std::exception_ptr failure = slot->failure;
      std::string read_error;
      read_error.swap(slot->read_error);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot->ready = false;
        slot->totals = ScanTotals();
        slot->failure = nullptr;
        written_ = index + 1;
        if (failure || !read_error.empty() || out->failed()) stop_ = true;
      }
      turn_.notify_all();
      if (failure) {
        failure_ = failure;
        break;
      }
      if (!read_error.empty()) {
        read_error_ = read_error;
        break;
      }
      if (out->failed()) break;
    }
    return totals;
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    turn_.notify_all();
  }

  std::exception_ptr failure() const { return failure_; }
  const std::string& read_error() const { return read_error_; }

 private:
  // The end of the range from `start`: just past the first line end at or
  // after start + range_ - 1, or the input's end. False, with the reason
  // in *error, when a read fails.
  bool FindRangeEnd(size_t start, size_t* end, std::string* error) {
    size_t from = std::min(size_, start + range_ - 1);
    // A line end is usually a few bytes on; a long line takes longer reads.
    size_t want = 4096;
    while (from < size_) {
      size_t got = 0;
      if (!input_.ReadAt(probe_.data(), std::min(want, probe_.size()),
                         input_.begin() + static_cast<off_t>(from), &got,
                         error)) {
        return false;
      }
      if (got == 0) break;  // the file shrank: Truncated says so
      const void* eol = std::memchr(probe_.data(), plan_.terminator, got);
      if (eol != nullptr) {
        *end =
            from +
            static_cast<size_t>(static_cast<const char*>(eol) - probe_.data()) +
            1;
        return true;
      }
      from += got;
      want = probe_.size();
    }
    *end = size_;
    return true;
  }

  const Input& input_;
  size_t size_;
  const Plan& plan_;
  const std::string& delimiter_;
  const std::optional<corvanta::host::BoundUdf>& list_at_;
  const size_t range_;
  std::vector<Slot> slots_;
  std::vector<char> probe_ = std::vector<char>(kFileBlock);  // FindRangeEnd's

  std::mutex mutex_;
  std::condition_variable turn_;  // a slot freed, or stop
  std::condition_variable done_;  // a range scanned, or no more ranges
  size_t cursor_ = 0;             // where the next range starts
  size_t taken_ = 0;              // ranges handed out
  size_t written_ = 0;            // ranges written
  std::optional<size_t> ranges_;  // how many there are, once known
  bool stop_ = false;
  std::exception_ptr failure_;
  std::string read_error_;
};

}  // namespace

ScanTotals ScanRanges(const Input& input, const Plan& plan,
                      const std::string& delimiter,
                      const std::optional<corvanta::host::BoundUdf>& list_at,
                      unsigned threads, Output* out, std::string* error) {
  RangeScan scan(input, plan, delimiter, list_at, threads);
  std::vector<std::thread> workers;
  ScanTotals totals;
  try {
    for (unsigned i = 0; i < threads; ++i) {
      workers.emplace_back([&scan] { scan.Work(); });
    }
    totals = scan.WriteInOrder(out);
  } catch (...) {
    scan.Stop();
    for (std::thread& worker : workers) worker.join();
    throw;
  }
  scan.Stop();
  for (std::thread& worker : workers) worker.join();
  if (scan.failure()) std::rethrow_exception(scan.failure());
  *error = scan.read_error();
  return totals;
}

}  // namespace list_at_tool
