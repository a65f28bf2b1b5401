// SPDX-License-Identifier: Apache-2.0
// list-at's command line: the usage texts and the parsed command.

#ifndef CORVANTA_TOOLS_LIST_AT_OPTIONS_H_
#define CORVANTA_TOOLS_LIST_AT_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace list_at_tool {

extern const char kUsage[];

enum class Mode {
  kList,   // list-at LIST POSITION DELIMITER
  kWhole,  // list-at (--stdin | --input FILE) POSITION DELIMITER
  kLines,  // list-at --lines POSITIONS DELIMITER [FILE...]
};

// One item of a POSITIONS list: `first`, or `first` to `last`, or `first`
// to the end of each line (open).
struct PositionItem {
  uint32_t first = 0;
  uint32_t last = 0;
  bool range = false;
  bool open = false;
};

struct Settings {
  bool nul_terminated = false;
  bool hex = false;
  bool from_end = false;
  bool only_delimited = false;  // --lines only
  // --lines only: scanning threads for a regular file; 0 is one per CPU.
  unsigned threads = 1;
  std::optional<std::string> missing;           // --lines only
  std::optional<std::string> output_delimiter;  // --lines only
};

struct Command {
  bool help = false;
  bool version = false;
  Mode mode = Mode::kList;
  Settings settings;
  // kList and kWhole: the one position, with the UDF's meaning of a
  // negative one. kLines: the items, in the order given.
  int32_t position = 0;
  std::vector<PositionItem> positions;
  std::string delimiter;
  std::string list;                // kList
  std::vector<std::string> files;  // kWhole, kLines; "-" is standard input
  std::optional<std::string> library_path;  // a path (./name for a name)
};

// The command line; throws Failure with the message (and the mode's usage)
// for a bad one.
Command ParseArguments(int argc, char** argv);

}  // namespace list_at_tool

#endif  // CORVANTA_TOOLS_LIST_AT_OPTIONS_H_
