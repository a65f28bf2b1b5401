// SPDX-License-Identifier: Apache-2.0
// The body of a LANGUAGE corvanta function (its pg_proc.prosrc): exactly
// three lines, in this order, and nothing else (no blank line, no line end
// after the last):
//
//   library=/opt/udfs/libupper_udf.so
//   symbol=upper_ascii
//   signature=string(string)
//
// The binding lives in the function's own catalog entry, so it is dumped,
// restored, replicated and dropped with the function.
#ifndef CORVANTA_BRIDGES_POSTGRESQL_FUNCTION_BODY_H_
#define CORVANTA_BRIDGES_POSTGRESQL_FUNCTION_BODY_H_

#include <cstddef>

namespace corvanta::postgresql {

// The three values, pointing into the buffer SplitFunctionBody was given.
struct FunctionBody {
  const char* library = nullptr;
  const char* symbol = nullptr;
  const char* signature = nullptr;
};

// Splits the NUL-terminated `body` in place (its line ends become NULs) into
// *out. On a body of another shape returns false, leaves `body` as it was,
// and writes what is wrong to `error` (NUL-terminated, cut to error_size).
// Checks the shape only: whether the library loads or the signature parses
// is for the caller. Allocates nothing and does not throw.
bool SplitFunctionBody(char* body, FunctionBody* out, char* error,
                       size_t error_size) noexcept;

}  // namespace corvanta::postgresql

#endif  // CORVANTA_BRIDGES_POSTGRESQL_FUNCTION_BODY_H_
