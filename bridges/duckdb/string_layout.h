// SPDX-License-Identifier: Apache-2.0
// DuckDB's strings and validity masks, read and written in place: their
// layouts are part of the stable C API (a string of up to 12 bytes inside
// its duckdb_string_t, a longer one behind a pointer; one validity bit a
// row).

#ifndef CORVANTA_BRIDGES_DUCKDB_STRING_LAYOUT_H_
#define CORVANTA_BRIDGES_DUCKDB_STRING_LAYOUT_H_

#include <cstdint>
#include <cstring>

#include "duckdb_api.h"
#include "host/copy_bytes.h"

namespace corvanta {
namespace duckdb_bridge {

// A string of up to kInlined bytes lives inside its duckdb_string_t, the
// bytes after it zero (DuckDB compares an inlined string_t as 16 bytes).
constexpr uint32_t kInlined = 12;

inline void ReadString(const duckdb_string_t& value, const char** data,
                       uint32_t* size) {
  *size = value.value.inlined.length;
  *data =
      *size <= kInlined ? value.value.inlined.inlined : value.value.pointer.ptr;
}

// Writes such a string into the output vector's slot itself: the same bytes
// duckdb_vector_assign_string_element_len would write, without a call into
// DuckDB per row (about 10 of a short row's 65 ns in bench/duckdb_bench.cc).
inline void WriteInlined(duckdb_string_t* slot, const char* data,
                         uint32_t size) {
  // Stored in place: a value built on the stack and copied as 16 bytes
  // stalled on reading back its narrower stores.
  slot->value.inlined.length = size;
  std::memset(slot->value.inlined.inlined, 0, kInlined);
  host::CopyBytes(slot->value.inlined.inlined, data, size);
}

inline bool RowValid(const uint64_t* validity, idx_t row) {
  return validity == nullptr || ((validity[row / 64] >> (row % 64)) & 1) != 0;
}

}  // namespace duckdb_bridge
}  // namespace corvanta

#endif  // CORVANTA_BRIDGES_DUCKDB_STRING_LAYOUT_H_
