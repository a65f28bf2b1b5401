// SPDX-License-Identifier: Apache-2.0
// list_at as every bridge and the list-at tool bind it from a UDF library:
// the symbol and its signature, in one place.

#ifndef CORVANTA_HOST_LIST_AT_UDF_H_
#define CORVANTA_HOST_LIST_AT_UDF_H_

#include <memory>
#include <optional>
#include <string>

#include "host/bound_udf.h"
#include "host/udf_loader.h"

namespace corvanta {
namespace host {

inline constexpr char kListAtSymbol[] = "list_at";
inline constexpr char kListAtSignature[] = "string(string, int32, string)";

// kListAtSignature, parsed.
const Signature& ListAtSignature();

// list_at of `library`, bound to its signature; nothing with the reason in
// *error when the library lacks it.
std::optional<BoundUdf> BindListAt(std::shared_ptr<const UdfLibrary> library,
                                   std::string* error);

}  // namespace host
}  // namespace corvanta

#endif  // CORVANTA_HOST_LIST_AT_UDF_H_
