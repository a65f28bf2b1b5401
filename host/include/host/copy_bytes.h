// SPDX-License-Identifier: Apache-2.0
// The copy of a result into an engine's value on the rows' path: memcpy of a
// variable size is a library call, as costly for a short element as the rest
// of the bridge's row.

#ifndef CORVANTA_HOST_COPY_BYTES_H_
#define CORVANTA_HOST_COPY_BYTES_H_

#include <cstddef>
#include <cstring>

namespace corvanta {
namespace host {

// memcpy(to, from, size), up to 16 bytes by fixed-size moves that overlap
// inside both ranges: nothing outside from[0, size) is read, nothing outside
// to[0, size) written.
inline void CopyBytes(char* to, const char* from, size_t size) {
  if (size > 16) {
    std::memcpy(to, from, size);
  } else if (size >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + size - 8, from + size - 8, 8);
  } else if (size >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + size - 4, from + size - 4, 4);
  } else if (size != 0) {
    to[0] = from[0];
    to[size / 2] = from[size / 2];
    to[size - 1] = from[size - 1];
  }
}

}  // namespace host
}  // namespace corvanta

#endif  // CORVANTA_HOST_COPY_BYTES_H_
