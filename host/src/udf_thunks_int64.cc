// SPDX-License-Identifier: Apache-2.0
// The thunks of the signatures whose first argument is an int64 (see
// udf_thunks.h).
#include <cstddef>
#include <cstdint>

#include "base/string_ref.h"
#include "base/type.h"
#include "udf_thunks.h"

namespace corvanta {
namespace host {
namespace thunks {

ThunkFn ResolveInt64(const ArgKind* rest, size_t count) {
  return Resolve<int64_t>(rest, count);
}

}  // namespace thunks
}  // namespace host
}  // namespace corvanta
