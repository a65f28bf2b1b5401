// SPDX-License-Identifier: Apache-2.0
// How list-at reports: exit statuses, and the failure that ends a run with
// a one-line message.

#ifndef CORVANTA_TOOLS_LIST_AT_FAILURE_H_
#define CORVANTA_TOOLS_LIST_AT_FAILURE_H_

#include <string>

namespace list_at_tool {

constexpr int kFound = 0;
constexpr int kNoElement = 1;
constexpr int kBadInput = 2;

// The largest list a StringRef can carry.
constexpr size_t kListLimit = UINT32_MAX;

// Thrown to end the run: the message goes to standard error, exit kBadInput.
struct Failure {
  std::string message;
};

}  // namespace list_at_tool

#endif  // CORVANTA_TOOLS_LIST_AT_FAILURE_H_
