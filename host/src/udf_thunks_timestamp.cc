// SPDX-License-Identifier: Apache-2.0
// The thunks of the signatures whose first argument is a timestamp (see
// udf_thunks.h).
#include <cstddef>
#include <cstdint>

#include "base/string_ref.h"
#include "base/type.h"
#include "udf_thunks.h"

namespace corvanta {
namespace host {
namespace thunks {

ThunkFn ResolveTimestamp(const ArgKind* rest, size_t count) {
  return Resolve<base::Timestamp*>(rest, count);
}

}  // namespace thunks
}  // namespace host
}  // namespace corvanta
