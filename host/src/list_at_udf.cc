// SPDX-License-Identifier: Apache-2.0
#include "host/list_at_udf.h"

#include <utility>

namespace corvanta {
namespace host {

// Binds the function at kListAtSymbol with one fixed signature, parsed on first use and shared
// afterwards; kListAtSignature must parse, since the result is dereferenced without a test.
const Signature& ListAtSignature() {
  static const Signature signature = [] {
    std::string error;
    return *ParseSignature(kListAtSignature, &error);
  }();
  return signature;
}

std::optional<BoundUdf> BindListAt(std::shared_ptr<const UdfLibrary> library,
                                   std::string* error) {
  return BoundUdf::Bind(std::move(library), kListAtSymbol, ListAtSignature(),
                        error);
}

}  // namespace host
}  // namespace corvanta
