// SPDX-License-Identifier: Apache-2.0
// Each thread of execution has its own pool (thread_local: the stable C API
// has no per-thread state for scalar functions), reset once a chunk's
// results are copied out, and sooner when they grow large. The rows' path
// takes no lock.

#include "call.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/mem_pool.h"
#include "host/bound_udf.h"
#include "host/bridge_args.h"
#include "host/pool_reset.h"
#include "host/time_range.h"
#include "host/time_values.h"
#include "host/utf8.h"
#include "registry.h"
#include "string_layout.h"

namespace corvanta {
namespace duckdb_bridge {
namespace {

using base::ByteMemoryPool;
using host::ArgKind;
using host::UdfResult;
using host::UdfValue;

// The pool of this thread, released when the thread ends (DuckDB ends
// workers when `threads` is lowered).
// Not inlined: in a shared object, each computation of a thread_local's
// address is a call of __tls_get_addr, and the compiler recomputes it in the
// rows' loop rather than keep it; a call's result it keeps.
[[gnu::noinline]] ByteMemoryPool* ThreadPool() {
  thread_local ByteMemoryPool pool(0);
  return &pool;
}

// A chunk's results past this many bytes reset the pool before the next row,
// so that a chunk of large results holds one of them at a time.
constexpr size_t kResetAfter = size_t{1} << 20;

// An argument that cannot be passed: the error names it. Off the rows' path.
[[gnu::cold]] std::string ArgumentError(const Binding& binding, size_t index,
                                        const std::string& problem) {
  return host::ArgumentProblem(binding.sql_name, binding.udf.signature(), index,
                               problem);
}

// A TIMESTAMP (microseconds since 1970) or DATE (days since 1970) that no
// UDF value holds, in the words of host/time_range.h: DuckDB's infinities by
// name, any other value as its time, never as DuckDB's number.
[[gnu::cold]] std::string TimeArgumentError(const Binding& binding,
                                            size_t index, int64_t value) {
  const ArgKind kind = binding.udf.signature().args[index];
  std::string text;
  if (kind == ArgKind::kTimestamp) {
    text = duckdb_is_finite_timestamp(duckdb_timestamp{value})
               ? host::UnixMicrosecondsText(value)
           : value > 0 ? "infinity"
                       : "-infinity";
  } else {
    const auto days = static_cast<int32_t>(value);
    text = duckdb_is_finite_date(duckdb_date{days}) ? host::UnixDaysText(days)
           : days > 0                               ? "infinity"
                                                    : "-infinity";
  }
  // DuckDB's errors have no separate detail: it ends the message.
  return ArgumentError(
      binding, index,
      host::TimeOutsideRange(kind, text) + ". " + host::TimeRangeDetail(kind));
}

// The readers of one argument kind: false with the error in *error when the
// value cannot be passed. Integers arrive as BIGINT.
inline bool ReadInt32(const Binding& binding, size_t i, int64_t value,
                      UdfValue* arg, std::string* error) {
  if (!host::IntegerInRange(ArgKind::kInt32, value)) {
    *error = ArgumentError(binding, i,
                           host::IntegerOutsideRange(ArgKind::kInt32, value));
    return false;
  }
  arg->integer = value;
  return true;
}

inline bool ReadTimestamp(const Binding& binding, size_t i, int64_t value,
                          UdfValue* arg, std::string* error) {
  // INT64_MAX is DuckDB's infinity, not an instant (-infinity is -INT64_MAX,
  // below the range anyway).
  if (value < host::kMinTimestamp || value == INT64_MAX) {
    *error = TimeArgumentError(binding, i, value);
    return false;
  }
  arg->integer = value;
  return true;
}

inline bool ReadDate(const Binding& binding, size_t i, int32_t days,
                     UdfValue* arg, std::string* error) {
  // DuckDB's infinities, INT32_MAX and -INT32_MAX, lie outside too.
  const std::optional<int32_t> date = host::DateFromUnixDays(days);
  if (!date) {
    *error = TimeArgumentError(binding, i, days);
    return false;
  }
  arg->integer = *date;
  return true;
}

// Reads argument `i` of `row` into *arg. False when the result is NULL
// without a call (a NULL integer); an error in *error when the value cannot
// be passed.
inline bool ReadArgument(const Binding& binding, ArgKind kind, size_t i,
                         const void* data, const uint64_t* validity, idx_t row,
                         UdfValue* arg, std::string* error) {
  *arg = UdfValue{};
  if (!RowValid(validity, row)) {
    return kind == ArgKind::kString || kind == ArgKind::kTimestamp ||
           kind == ArgKind::kDate;
  }
  bool read = true;
  switch (kind) {
    case ArgKind::kString:
      ReadString(static_cast<const duckdb_string_t*>(data)[row], &arg->data,
                 &arg->size);
      break;
    case ArgKind::kInt32:
      read = ReadInt32(binding, i, static_cast<const int64_t*>(data)[row], arg,
                       error);
      break;
    case ArgKind::kInt64:
      arg->integer = static_cast<const int64_t*>(data)[row];
      break;
    case ArgKind::kTimestamp:
      read = ReadTimestamp(binding, i, static_cast<const int64_t*>(data)[row],
                           arg, error);
      break;
    case ArgKind::kDate:
      read = ReadDate(binding, i, static_cast<const int32_t*>(data)[row], arg,
                      error);
      break;
  }
  arg->null = !read;
  return read;
}

// Where a chunk's results go: the output vector, its slots and its validity
// mask, made writable on the first NULL.
struct Output {
  duckdb_vector vector;
  duckdb_string_t* slots;
  uint64_t* validity = nullptr;

  void SetNull(idx_t row) {
    if (validity == nullptr) {
      duckdb_vector_ensure_validity_writable(vector);
      validity = duckdb_vector_get_validity(vector);
    }
    duckdb_validity_set_row_invalid(validity, row);
  }
};

// Puts one call's result into row `row` of the output: into its slot when
// it is short enough to be inlined, otherwise into the output vector's
// string heap (duckdb_vector_assign_string_element_len: the C API has no
// other way to put bytes in that heap, nor to hand it the pool's). False
// with the error in *error when the call failed or its text is no UTF-8.
inline bool WriteResult(const Overload& overload, const UdfResult& result,
                        idx_t row, Output* out, size_t* pooled,
                        std::string* error) {
  const Binding& binding = *overload.binding;
  switch (result.status) {
    case UdfResult::Status::kValue:
      if (binding.check_utf8 && !overload.blob) {
        if (auto bad = host::InvalidUtf8(result.data, result.size)) {
          *error = binding.sql_name + " returned invalid UTF-8 text: byte " +
                   std::to_string(*bad + 1) + " of " +
                   std::to_string(result.size) + " starts no valid character";
          return false;
        }
      }
      if (result.size <= kInlined) {
        WriteInlined(&out->slots[row], result.data, result.size);
      } else {
        duckdb_vector_assign_string_element_len(out->vector, row, result.data,
                                                result.size);
      }
      *pooled += result.size;
      return true;
    case UdfResult::Status::kNoValue:
      out->SetNull(row);
      return true;
    case UdfResult::Status::kOutOfMemory:
      *error = binding.sql_name + ": out of memory";
      return false;
    case UdfResult::Status::kError:
      *error = binding.sql_name + ": " + result.error;
      return false;
  }
  return true;
}

// Whether the chunk has list_at's signature, (string, int32, string), and
// no NULL in any argument.
bool ListAtShape(const std::vector<ArgKind>& kinds, duckdb_data_chunk input) {
  if (kinds.size() != 3 || kinds[0] != ArgKind::kString ||
      kinds[1] != ArgKind::kInt32 || kinds[2] != ArgKind::kString) {
    return false;
  }
  for (idx_t i = 0; i < 3; ++i) {
    duckdb_vector vector = duckdb_data_chunk_get_vector(input, i);
    if (duckdb_vector_get_validity(vector) != nullptr) return false;
  }
  return true;
}

// The rows of a chunk that ListAtShape takes: every row is a call, so the
// loop reads each vector in place with no mask or kind to test.
void ListAtRows(const Overload& overload, duckdb_data_chunk input, idx_t rows,
                ByteMemoryPool* pool, Output* out, std::string* error) {
  const Binding& binding = *overload.binding;
  const auto* lists = static_cast<const duckdb_string_t*>(
      duckdb_vector_get_data(duckdb_data_chunk_get_vector(input, 0)));
  const auto* positions = static_cast<const int64_t*>(
      duckdb_vector_get_data(duckdb_data_chunk_get_vector(input, 1)));
  const auto* delimiters = static_cast<const duckdb_string_t*>(
      duckdb_vector_get_data(duckdb_data_chunk_get_vector(input, 2)));
  UdfValue args[3];
  args[0].null = args[1].null = args[2].null = false;
  const bool check = binding.check_utf8 && !overload.blob;
  size_t pooled = 0;
  for (idx_t row = 0; row < rows; ++row) {
    ReadString(lists[row], &args[0].data, &args[0].size);
    if (!ReadInt32(binding, 1, positions[row], &args[1], error)) return;
    ReadString(delimiters[row], &args[2].data, &args[2].size);
    if (pooled > kResetAfter) {
      pool->Reset();
      pooled = 0;
    }
    UdfResult result;
    binding.udf.Invoke(pool, args, &result);
    if (result.status == UdfResult::Status::kValue && result.size <= kInlined &&
        !check) {
      // WriteResult's most common case, kept in the loop.
      WriteInlined(&out->slots[row], result.data, result.size);
      pooled += result.size;
      continue;
    }
    if (!WriteResult(overload, result, row, out, &pooled, error)) return;
  }
}

}  // namespace

// DuckDB calls a scalar function of the C API with flat vectors: it flattens
// constant and dictionary vectors itself before the call (and marks the
// result constant when every input was), so one flat pass reads all three.
void CallBinding(duckdb_function_info info, duckdb_data_chunk input,
                 duckdb_vector output) {
  const auto& overload = *static_cast<const Overload*>(
      duckdb_scalar_function_get_extra_info(info));
  const Binding& binding = *overload.binding;
  const std::vector<ArgKind>& kinds = binding.udf.signature().args;
  const size_t arity = kinds.size();
  const idx_t rows = duckdb_data_chunk_get_size(input);

  const void* data[host::kMaxUdfArguments];
  const uint64_t* validity[host::kMaxUdfArguments];
  for (size_t i = 0; i < arity; ++i) {
    duckdb_vector vector = duckdb_data_chunk_get_vector(input, i);
    data[i] = duckdb_vector_get_data(vector);
    validity[i] = duckdb_vector_get_validity(vector);
  }
  Output out{output,
             static_cast<duckdb_string_t*>(duckdb_vector_get_data(output))};

  ByteMemoryPool* const pool = ThreadPool();
  host::PoolReset reset(pool);
  size_t pooled = 0;
  UdfValue args[host::kMaxUdfArguments];
  std::string error;
  if (ListAtShape(kinds, input)) {
    ListAtRows(overload, input, rows, pool, &out, &error);
    if (!error.empty()) duckdb_scalar_function_set_error(info, error.c_str());
    return;
  }
  for (idx_t row = 0; row < rows; ++row) {
    bool call = true;
    for (size_t i = 0; call && i < arity; ++i) {
      call = ReadArgument(binding, kinds[i], i, data[i], validity[i], row,
                          &args[i], &error);
    }
    if (!error.empty()) break;
    if (!call) {
      out.SetNull(row);
      continue;
    }
    if (pooled > kResetAfter) {
      pool->Reset();
      pooled = 0;
    }
    UdfResult result;
    binding.udf.Invoke(pool, args, &result);
    if (!WriteResult(overload, result, row, &out, &pooled, &error)) break;
  }
  if (!error.empty()) duckdb_scalar_function_set_error(info, error.c_str());
}

}  // namespace duckdb_bridge
}  // namespace corvanta
