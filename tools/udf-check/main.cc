// SPDX-License-Identifier: Apache-2.0
// corvanta-udf-check: calls every function of a UDF library through the host
// runtime with generated arguments of each kind and reports, naming the rule
// of udf/corvanta_udf.h, each rule a function breaks:
//
//   corvanta-udf-check LIBRARY [NAME[=SIGNATURE]]...
//
// Without NAMEs it checks every function of the library's manifest; a NAME
// without a signature takes the manifest's, and a SIGNATURE is checked
// against it. Exit status: 0 when every function keeps the rules, 1 when one
// breaks one, 2 when the library or a signature cannot be used, 77 when
// there is nothing to check (no manifest and no NAME). A call that crashes
// ends the run with status 1, naming the call.
//
// The arguments are every combination of, per kind: string null, empty, one
// byte, 64 KiB; int32 and int64 minimum, -1, 0, 1, maximum; timestamp and
// date null and the first and last values the host gives a UDF. Each
// combination is called, pass after pass until one finds a rule broken:
// - once, on one pool never reset: an exception other than std::bad_alloc
//   (rule 8), a result outside the pool (rule 4), argument bytes written
//   (rule 2); then every result kept is compared with its copy, so that a
//   later call that changed one shows (rule 6);
// - again, on a fresh pool, for the same result (rule 6);
// - with `out` the record of each string argument, as an engine may pass
//   it, for the result given with `out` apart (rule 3);
// - with `out` null (rule 1: a crash is reported naming the call);
// - on several threads at once, each with a pool of its own, for the same
//   results again (rule 7).

#include <cxxabi.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include "base/mem_pool.h"
#include "base/string_ref.h"
#include "base/type.h"
#include "host/chunk_fields.h"
#include "host/raw_call.h"
#include "host/time_range.h"
#include "host/udf_call.h"
#include "host/udf_loader.h"
#include "host/udf_manifest.h"
#include "udf/corvanta_udf.h"

namespace corvanta {
namespace host {
namespace {

constexpr size_t kLongString = 64 * 1024;
constexpr int kThreads = 4;
// Each thread makes at least this many calls, in rounds over every
// combination, so that a few combinations still overlap often.
constexpr size_t kThreadCalls = 4000;

// One generated argument.
struct Value {
  bool null = false;
  std::string bytes;  // kString
  int64_t integer = 0;
  std::string label;
};

std::vector<Value> ValuesOf(ArgKind kind) {
  auto null = [] { return Value{true, "", 0, "null"}; };
  auto number = [](int64_t n) {
    return Value{false, "", n, std::to_string(n)};
  };
  switch (kind) {
    case ArgKind::kString: {
      // Longest first: a UDF that reuses an earlier result's bytes when a
      // new one fits shows in the first pass. No byte of the long text at a
      // place equals the one-byte text, so that calls which mix them up
      // show.
      std::string long_text;
      long_text.reserve(kLongString);
      while (long_text.size() < kLongString) long_text += "xy,z";
      long_text.resize(kLongString);
      return {null(), Value{false, long_text, 0, "<65536 bytes>"},
              Value{false, "a", 0, "'a'"}, Value{false, "", 0, "''"}};
    }
    case ArgKind::kInt32:
      return {number(INT32_MIN), number(-1), number(0), number(1),
              number(INT32_MAX)};
    case ArgKind::kInt64:
      return {number(INT64_MIN), number(-1), number(0), number(1),
              number(INT64_MAX)};
    case ArgKind::kTimestamp:
      return {
          null(),
          Value{false, "", kMinTimestamp, UnixMicrosecondsText(kMinTimestamp)},
          Value{false, "", kMaxTimestamp, UnixMicrosecondsText(kMaxTimestamp)}};
    case ArgKind::kDate: {
      std::vector<Value> dates = {null()};
      for (const int64_t day : {kMinUnixDay, kMaxUnixDay}) {
        dates.push_back(Value{false, "", *DateFromUnixDays(day),
                              UnixDaysText(static_cast<int32_t>(day))});
      }
      return dates;
    }
  }
  return {};
}

// What one call gave.
struct Outcome {
  enum Kind { kValue, kNoValue, kOutOfMemory, kThrew } kind = kNoValue;
  std::string bytes;  // kValue: a copy; kThrew: what was thrown
  const char* data = nullptr;
  uint32_t size = 0;
};

std::string Quoted(std::string_view bytes) {
  std::string text = "'";
  const size_t shown = bytes.size() <= 40 ? bytes.size() : 24;
  for (size_t i = 0; i < shown; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\'' || c == '\\') {
      text += '\\';
      text += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      text += escaped;
    } else {
      text += static_cast<char>(c);
    }
  }
  text += shown < bytes.size()
              ? "'... (" + std::to_string(bytes.size()) + " bytes)"
              : "'";
  return text;
}

std::string Describe(const Outcome& outcome) {
  switch (outcome.kind) {
    case Outcome::kValue:
      return Quoted(outcome.bytes);
    case Outcome::kNoValue:
      return "no value";
    case Outcome::kOutOfMemory:
      return "std::bad_alloc";
    case Outcome::kThrew:
      return "an exception (" + outcome.bytes + ")";
  }
  return "?";
}

bool Same(const Outcome& a, const Outcome& b) {
  return a.kind == b.kind && (a.kind != Outcome::kValue || a.bytes == b.bytes);
}

bool InPool(const base::ByteMemoryPool& pool, const char* data, uint32_t size) {
  for (base::MemoryChunk* chunk = ReadHead(pool); chunk != nullptr;) {
    const ChunkFields fields = ReadChunk(*chunk);
    const char* begin = fields.mem;
    const char* end = begin + fields.fill;
    if (data >= begin && data <= end && size <= end - data) return true;
    chunk = fields.next;
  }
  return false;
}

std::string ExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    int status = 0;
    char* name =
        abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string text =
        (status == 0 && name != nullptr) ? name : typeid(e).name();
    std::free(name);
    return text + ": " + e.what();
  } catch (...) {
    return "not a std::exception";
  }
}

// The call a thread is making, for the crash handler.
thread_local char current_call[512];

void OnCrash(int signal_number) {
  const char head[] = "corvanta-udf-check: crashed (signal ";
  char number[8];
  int n = 0;
  for (int s = signal_number; s > 0 && n < 7; s /= 10) {
    number[n++] = static_cast<char>('0' + s % 10);
  }
  ssize_t ignored = write(STDERR_FILENO, head, sizeof head - 1);
  while (n > 0) ignored = write(STDERR_FILENO, &number[--n], 1);
  const char tail[] =
      ") in the call below; rule 1 of udf/corvanta_udf.h: any argument "
      "pointer, out included, may be null\n  ";
  ignored = write(STDERR_FILENO, tail, sizeof tail - 1);
  ignored = write(STDERR_FILENO, current_call, std::strlen(current_call));
  ignored = write(STDERR_FILENO, "\n", 1);
  static_cast<void>(ignored);
  // A failure like any other rule broken, not a crash of the checker.
  _exit(1);
}

class Checker {
 public:
  Checker(std::string name, const Signature& signature, void* function)
      : name_(std::move(name)),
        signature_(signature),
        call_(function, signature) {
    for (const ArgKind kind : signature_.args)
      values_.push_back(ValuesOf(kind));
    pristine_ = values_;
    size_t count = 1;
    for (const auto& values : values_) count *= values.size();
    for (size_t i = 0; i < count; ++i) {
      std::vector<size_t> pick;
      size_t rest = i;
      for (const auto& values : values_) {
        pick.push_back(rest % values.size());
        rest /= values.size();
      }
      combos_.push_back(std::move(pick));
    }
  }

  // Reports the rules broken, once each; true when none is. Stops after the
  // first pass that finds one: a UDF that broke a rule may hold pointers
  // into pools that the next pass releases, and write through them.
  bool Run() {
    const std::vector<Outcome> first = FirstPass();
    if (reported_.empty()) AgainPass(first);
    if (reported_.empty()) AliasPass(first);
    if (reported_.empty()) NullOutPass();
    if (reported_.empty()) ThreadPass(first);
    return reported_.empty();
  }

 private:
  // The records of one call's arguments, over the generated bytes.
  struct CallArgs {
    base::StringRef strings[kMaxUdfArguments];
    base::Timestamp timestamps[kMaxUdfArguments];
    base::Date dates[kMaxUdfArguments];
    UdfParameter args[kMaxUdfArguments];
  };

  void Build(const std::vector<size_t>& pick, CallArgs* call) const {
    for (size_t i = 0; i < pick.size(); ++i) {
      const Value& value = values_[i][pick[i]];
      UdfParameter& arg = call->args[i];
      arg = UdfParameter{};
      switch (signature_.args[i]) {
        case ArgKind::kString:
          if (value.null) break;
          call->strings[i].size_ = static_cast<uint32_t>(value.bytes.size());
          call->strings[i].data_ = value.bytes.data();
          arg.string = &call->strings[i];
          break;
        case ArgKind::kTimestamp:
          if (value.null) break;
          call->timestamps[i].ts_ = value.integer;
          arg.timestamp = &call->timestamps[i];
          break;
        case ArgKind::kDate:
          if (value.null) break;
          call->dates[i].date_ = static_cast<int32_t>(value.integer);
          arg.date = &call->dates[i];
          break;
        case ArgKind::kInt32:
        case ArgKind::kInt64:
          arg.integer = value.integer;
          break;
      }
    }
  }

  std::string CallText(const std::vector<size_t>& pick) const {
    std::string text = name_ + "(";
    for (size_t i = 0; i < pick.size(); ++i) {
      if (i != 0) text += ", ";
      text += values_[i][pick[i]].label;
    }
    return text + ")";
  }

  // Written at once: a UDF that breaks one rule may well crash the checker
  // in a later call.
  void Report(int rule, const char* words, const std::string& detail) {
    if (!reported_.insert(rule).second) return;
    std::printf("%s: breaks rule %d of udf/corvanta_udf.h (%s): %s\n",
                name_.c_str(), rule, words, detail.c_str());
    std::fflush(stdout);
  }

  // One call with `out` as given, its outcome told by whether the UDF
  // replaced out->data_ (`unset`).
  Outcome Call(base::ByteMemoryPool* pool, const std::vector<size_t>& pick,
               CallArgs* call, base::StringRef* out, const char* unset) {
    std::snprintf(current_call, sizeof current_call, "%s%s",
                  CallText(pick).c_str(),
                  out == nullptr ? " with out null" : "");
    base::UDFContext ctx{pool, nullptr};
    Outcome outcome;
    try {
      call_(&ctx, call->args, out);
    } catch (const std::bad_alloc&) {
      outcome.kind = Outcome::kOutOfMemory;
      return outcome;
    } catch (...) {
      outcome.kind = Outcome::kThrew;
      outcome.bytes = ExceptionText();
      return outcome;
    }
    if (out == nullptr || out->data_ == unset) return outcome;
    outcome.kind = Outcome::kValue;
    outcome.data = out->data_;
    outcome.size = out->size_;
    return outcome;
  }

  // Whether a value lies in `pool`, reporting it when not; copies its
  // bytes when it does.
  bool CheckInPool(const base::ByteMemoryPool& pool,
                   const std::vector<size_t>& pick, Outcome* outcome,
                   const std::string& how) {
    if (outcome->kind != Outcome::kValue || outcome->size == 0) return true;
    if (outcome->data == nullptr ||
        !InPool(pool, outcome->data, outcome->size)) {
      char where[64];
      std::snprintf(where, sizeof where, "%p",
                    static_cast<const void*>(outcome->data));
      Report(4, "a result's bytes are a copy in ctx->pool",
             CallText(pick) + how + " gave " + std::to_string(outcome->size) +
                 " bytes at " + where + ", outside the call's pool");
      return false;
    }
    outcome->bytes.assign(outcome->data, outcome->size);
    return true;
  }

  std::vector<Outcome> FirstPass() {
    base::ByteMemoryPool pool(0);
    std::vector<Outcome> outcomes;
    std::vector<bool> kept;
    static const char kUnset = 0;
    for (const auto& pick : combos_) {
      CallArgs call;
      Build(pick, &call);
      base::StringRef out;
      out.data_ = &kUnset;
      Outcome outcome = Call(&pool, pick, &call, &out, &kUnset);
      if (outcome.kind == Outcome::kThrew) {
        Report(8, "the only exception that may leave a UDF is std::bad_alloc",
               CallText(pick) + " threw " + outcome.bytes);
      }
      kept.push_back(CheckInPool(pool, pick, &outcome, "") &&
                     outcome.kind == Outcome::kValue);
      for (size_t i = 0; i < pick.size(); ++i) {
        const Value& value = values_[i][pick[i]];
        if (signature_.args[i] != ArgKind::kString || value.null) continue;
        if (call.strings[i].data_ != value.bytes.data() ||
            call.strings[i].size_ != value.bytes.size()) {
          Report(2, "argument records and their bytes are lent, never written",
                 CallText(pick) + " changed the record of argument " +
                     std::to_string(i + 1));
        }
      }
      for (size_t i = 0; i < pick.size(); ++i) {
        Value& value = values_[i][pick[i]];
        const std::string& pristine = pristine_[i][pick[i]].bytes;
        if (signature_.args[i] == ArgKind::kString && !value.null &&
            std::memcmp(value.bytes.data(), pristine.data(), pristine.size()) !=
                0) {
          Report(2, "argument records and their bytes are lent, never written",
                 CallText(pick) + " wrote into the bytes of argument " +
                     std::to_string(i + 1));
          std::memcpy(&value.bytes[0], pristine.data(), pristine.size());
        }
      }
      outcomes.push_back(std::move(outcome));
    }
    // Every result is still in the pool, which was never reset: a later call
    // changed the one that differs from its copy.
    for (size_t i = 0; i < outcomes.size(); ++i) {
      const Outcome& outcome = outcomes[i];
      if (!kept[i] || outcome.size == 0) continue;
      if (std::memcmp(outcome.data, outcome.bytes.data(), outcome.size) != 0) {
        Report(6, "no state is kept between calls",
               "the result of " + CallText(combos_[i]) + ", " +
                   Quoted(outcome.bytes) + ", was changed by a later call to " +
                   Quoted(std::string_view(outcome.data, outcome.size)));
      }
    }
    return outcomes;
  }

  void AgainPass(const std::vector<Outcome>& first) {
    base::ByteMemoryPool pool(0);
    static const char kUnset = 0;
    for (size_t i = 0; i < combos_.size(); ++i) {
      CallArgs call;
      Build(combos_[i], &call);
      base::StringRef out;
      out.data_ = &kUnset;
      Outcome outcome = Call(&pool, combos_[i], &call, &out, &kUnset);
      if (!CheckInPool(pool, combos_[i], &outcome, " called again")) continue;
      if (Comparable(first[i], outcome) && !Same(first[i], outcome)) {
        Report(6, "no state is kept between calls",
               CallText(combos_[i]) + " gave " + Describe(first[i]) +
                   " on its first call and " + Describe(outcome) +
                   " on a later one");
      }
      pool.Reset();
    }
  }

  void AliasPass(const std::vector<Outcome>& first) {
    base::ByteMemoryPool pool(0);
    for (size_t i = 0; i < combos_.size(); ++i) {
      const auto& pick = combos_[i];
      for (size_t j = 0; j < pick.size(); ++j) {
        if (signature_.args[j] != ArgKind::kString ||
            values_[j][pick[j]].null) {
          continue;
        }
        CallArgs call;
        Build(pick, &call);
        base::StringRef* out = &call.strings[j];
        // The UDF left `out` alone exactly when its data_ is still the
        // argument's: a result never lies in an argument's bytes.
        Outcome outcome = Call(&pool, pick, &call, out, out->data_);
        const std::string how =
            " with out the record of argument " + std::to_string(j + 1);
        if (!CheckInPool(pool, pick, &outcome, how)) continue;
        if (Comparable(first[i], outcome) && !Same(first[i], outcome)) {
          Report(3,
                 "out may be the record of an argument: read the arguments "
                 "before writing out",
                 CallText(pick) + how + " gave " + Describe(outcome) +
                     ", not " + Describe(first[i]) + " as with out apart");
        }
        pool.Reset();
      }
    }
  }

  void NullOutPass() {
    base::ByteMemoryPool pool(0);
    for (const auto& pick : combos_) {
      CallArgs call;
      Build(pick, &call);
      Call(&pool, pick, &call, nullptr, nullptr);
      pool.Reset();
    }
  }

  void ThreadPass(const std::vector<Outcome>& first) {
    struct Finding {
      size_t combo;
      int thread;
      Outcome outcome;
      bool outside;
    };
    std::vector<std::optional<Finding>> findings(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        base::ByteMemoryPool pool(0);
        static const char kUnset = 0;
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        const size_t rounds =
            std::max<size_t>(3, kThreadCalls / combos_.size());
        for (size_t round = 0; round < rounds && !findings[t]; ++round) {
          for (size_t i = 0; i < combos_.size() && !findings[t]; ++i) {
            // Each thread starts elsewhere in the list, so that different
            // calls overlap as well as equal ones.
            const size_t c =
                (i + static_cast<size_t>(t) * combos_.size() / kThreads) %
                combos_.size();
            CallArgs call;
            Build(combos_[c], &call);
            base::StringRef out;
            out.data_ = &kUnset;
            Outcome outcome = Call(&pool, combos_[c], &call, &out, &kUnset);
            if (outcome.kind == Outcome::kValue && outcome.size != 0) {
              if (outcome.data == nullptr ||
                  !InPool(pool, outcome.data, outcome.size)) {
                findings[t] = Finding{c, t, outcome, true};
                break;
              }
              outcome.bytes.assign(outcome.data, outcome.size);
            }
            if (Comparable(first[c], outcome) && !Same(first[c], outcome)) {
              findings[t] = Finding{c, t, std::move(outcome), false};
            }
            pool.Reset();
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (const auto& finding : findings) {
      if (!finding) continue;
      const std::string where = CallText(combos_[finding->combo]) +
                                " on thread " +
                                std::to_string(finding->thread + 1) + " of " +
                                std::to_string(kThreads);
      if (finding->outside) {
        Report(4, "a result's bytes are a copy in ctx->pool",
               where + " gave " + std::to_string(finding->outcome.size) +
                   " bytes outside that thread's pool");
      } else {
        Report(7,
               "calls run at the same time on different threads, each with "
               "a pool of its own",
               where + " gave " + Describe(finding->outcome) + ", not " +
                   Describe(first[finding->combo]) + " as alone");
      }
    }
  }

  // An exhausted pool is no result to compare.
  static bool Comparable(const Outcome& a, const Outcome& b) {
    return a.kind != Outcome::kOutOfMemory && b.kind != Outcome::kOutOfMemory;
  }

  std::string name_;
  Signature signature_;
  RawUdfCall call_;
  // The arguments' bytes, which a UDF can reach, and a copy it cannot.
  std::vector<std::vector<Value>> values_;
  std::vector<std::vector<Value>> pristine_;
  std::vector<std::vector<size_t>> combos_;
  std::set<int> reported_;
};

int Main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fprintf(stderr,
                 "usage: corvanta-udf-check LIBRARY [NAME[=SIGNATURE]]...\n");
    return 2;
  }
  std::string error;
  std::optional<UdfLibrary> opened = UdfLibrary::Open(argv[1], &error);
  if (!opened) {
    std::fprintf(stderr, "corvanta-udf-check: %s\n", error.c_str());
    return 2;
  }
  auto library = std::make_shared<const UdfLibrary>(std::move(*opened));
  std::vector<UdfManifestEntry> functions;
  if (argc == 2) {
    if (!library->HasManifest()) {
      std::printf(
          "corvanta-udf-check: %s has no manifest, and no function was "
          "named: nothing to check (declare the functions with "
          "CORVANTA_UDF)\n",
          library->path().c_str());
      return 77;
    }
    std::optional<std::vector<UdfManifestEntry>> manifest =
        library->Manifest(&error);
    if (!manifest) {
      std::fprintf(stderr, "corvanta-udf-check: %s\n", error.c_str());
      return 2;
    }
    functions = std::move(*manifest);
  }
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const size_t equals = arg.find('=');
    const std::string name(arg.substr(0, equals));
    std::optional<std::string_view> given;
    if (equals != std::string_view::npos) given = arg.substr(equals + 1);
    std::optional<Signature> signature =
        ResolveSignature(*library, name, given, &error);
    if (!signature) {
      std::fprintf(stderr, "corvanta-udf-check: %s\n", error.c_str());
      return 2;
    }
    functions.push_back(UdfManifestEntry{name, *signature});
  }

  struct sigaction action {};
  action.sa_handler = OnCrash;
  sigemptyset(&action.sa_mask);
  for (const int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    sigaction(s, &action, nullptr);
  }

  int broken = 0;
  for (const UdfManifestEntry& function : functions) {
    void* address = library->Symbol(function.name.c_str(), &error);
    if (address == nullptr) {
      std::fprintf(stderr, "corvanta-udf-check: %s\n", error.c_str());
      return 2;
    }
    Checker checker(function.name, function.signature, address);
    if (checker.Run()) {
      std::printf("%s %s: keeps the rules of a call\n", function.name.c_str(),
                  ToString(function.signature).c_str());
    } else {
      ++broken;
    }
  }
  return broken == 0 ? 0 : 1;
}

}  // namespace
}  // namespace host
}  // namespace corvanta

int main(int argc, char** argv) { return corvanta::host::Main(argc, argv); }
