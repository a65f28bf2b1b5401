// SPDX-License-Identifier: Apache-2.0
// --threads: a regular file cut into ranges at line ends, each read and
// scanned on a worker thread, the results written in input order, byte for
// byte what one LineScanner over the whole file writes.

#ifndef CORVANTA_TOOLS_LIST_AT_RANGE_SCAN_H_
#define CORVANTA_TOOLS_LIST_AT_RANGE_SCAN_H_

#include <cstddef>
#include <optional>
#include <string>

#include "host/bound_udf.h"
#include "line_io.h"
#include "line_scan.h"
#include "render.h"

namespace list_at_tool {

// The selections of every line of a regular file's bytes (input.Regular()
// is true), whose last line may lack its terminator, on `threads` threads
// (at least 2). With `list_at`, each thread calls it with a pool of its
// own. Throws what a scanner throws, after the output of the lines before;
// when a read fails, the output of the lines before it is written and
// the reason is in *error.
ScanTotals ScanRanges(const Input& input, const Plan& plan,
                      const std::string& delimiter,
                      const std::optional<corvanta::host::BoundUdf>& list_at,
                      unsigned threads, Output* out, std::string* error);

}  // namespace list_at_tool

#endif  // CORVANTA_TOOLS_LIST_AT_RANGE_SCAN_H_
