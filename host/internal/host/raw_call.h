// SPDX-License-Identifier: Apache-2.0
// A UDF called through its exact C type with the records exactly as given:
// `out` may be the very record of an argument, or null. Not installed: a
// checker of a UDF's rules needs this; an engine calls through BoundUdf,
// which keeps `out` apart from the arguments.

#ifndef CORVANTA_HOST_INTERNAL_RAW_CALL_H_
#define CORVANTA_HOST_INTERNAL_RAW_CALL_H_

#include <cstddef>
#include <cstdint>

#include "base/string_ref.h"
#include "base/type.h"
#include "host/signature.h"
#include "udf/corvanta_udf.h"

namespace corvanta {
namespace host {

// One argument as the UDF's C parameter receives it, made from its UdfValue:
// `string`, `timestamp` or `date` for its kind (each may be null), `integer`
// for kInt32 and kInt64.
//
// No member has a default: a call sets the one member each argument's kind
// reads, and leaves the rest alone.
struct UdfParameter {
  base::StringRef* string;
  base::Timestamp* timestamp;
  base::Date* date;
  int64_t integer;
};

class RawUdfCall {
 public:
  // `function` is a UDF of `signature`'s C type.
  RawUdfCall(void* function, const Signature& signature);

  // Calls the UDF with params[0, arity()). Whatever the UDF throws
  // propagates.
  void operator()(base::UDFContext* ctx, const UdfParameter* params,
                  base::StringRef* out) const {
    thunk_(function_, ctx, params, out);
  }

  size_t arity() const { return arity_; }

 private:
  using Thunk = void (*)(void* function, base::UDFContext* ctx,
                         const UdfParameter* params, base::StringRef* out);
  void* function_;
  Thunk thunk_;
  size_t arity_;
};

}  // namespace host
}  // namespace corvanta

#endif  // CORVANTA_HOST_INTERNAL_RAW_CALL_H_
