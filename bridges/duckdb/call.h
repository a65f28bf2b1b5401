// SPDX-License-Identifier: Apache-2.0
// The scalar function every overload of a binding runs.

#ifndef CORVANTA_BRIDGES_DUCKDB_CALL_H_
#define CORVANTA_BRIDGES_DUCKDB_CALL_H_

#include "duckdb_api.h"

namespace corvanta {
namespace duckdb_bridge {

// One pass over the chunk, the arguments read in place, each result copied
// once out of the pool. The function's extra info is its Overload.
void CallBinding(duckdb_function_info info, duckdb_data_chunk input,
                 duckdb_vector output);

}  // namespace duckdb_bridge
}  // namespace corvanta

#endif  // CORVANTA_BRIDGES_DUCKDB_CALL_H_
