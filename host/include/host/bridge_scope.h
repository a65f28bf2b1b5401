// SPDX-License-Identifier: Apache-2.0
// How a bridge's messages name its engine and where the functions it
// registers live; the shared checks (host/sql_name.h, host/load_request.h)
// put these words into their errors.

#ifndef CORVANTA_HOST_BRIDGE_SCOPE_H_
#define CORVANTA_HOST_BRIDGE_SCOPE_H_

namespace corvanta {
namespace host {

struct BridgeScope {
  const char* engine;  // "SQLite"
  const char* holder;  // what keeps a loaded library: "this connection"
  const char* where;   // where a function is registered: "on this connection"
  const char* reopen;  // what gives a replaced library's new file:
                       // "open a new connection"
};

}  // namespace host
}  // namespace corvanta

#endif  // CORVANTA_HOST_BRIDGE_SCOPE_H_
