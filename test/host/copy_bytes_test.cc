// SPDX-License-Identifier: Apache-2.0
// CopyBytes against memcpy: every size across its fixed-size moves, with the
// source and the destination flush against inaccessible pages on either
// side, so that a move reaching outside either range faults or shows.

#include "host/copy_bytes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "support/guarded_arena.h"

namespace corvanta {
namespace host {
namespace {

TEST(CopyBytes, CopiesEverySizeAndNothingAround) {
  test::GuardedArena from_arena(4096), to_arena(4096);
  for (size_t size = 0; size <= 40; ++size) {
    std::string bytes;
    for (size_t i = 0; i < size; ++i) bytes += static_cast<char>('a' + i % 26);
    const std::string blank(size, '.');
    for (const bool source_at_end : {true, false}) {
      for (const bool target_at_end : {true, false}) {
        SCOPED_TRACE("size " + std::to_string(size) +
                     (source_at_end ? ", source at a page's end" : "") +
                     (target_at_end ? ", target at a page's end" : ""));
        const std::string_view from =
            source_at_end ? from_arena.Tail(bytes) : from_arena.Head(bytes);
        // The target's bytes around it are checked: written to, they show.
        const std::string_view around = target_at_end
                                            ? to_arena.Tail("##" + blank)
                                            : to_arena.Head(blank + "##");
        char* to = const_cast<char*>(around.data()) + (target_at_end ? 2 : 0);
        CopyBytes(to, from.data(), size);
        EXPECT_EQ(std::string(to, size), bytes);
        EXPECT_EQ(target_at_end ? around.substr(0, 2) : around.substr(size),
                  "##");
      }
    }
  }
}

}  // namespace
}  // namespace host
}  // namespace corvanta
