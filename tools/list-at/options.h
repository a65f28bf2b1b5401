// list-at's command line: the usage text and the parsed settings.

#ifndef CORVANTA_TOOLS_LIST_AT_OPTIONS_H_
#define CORVANTA_TOOLS_LIST_AT_OPTIONS_H_

#include <cstdint>
#include <string>

namespace list_at_tool {

extern const char kUsage[];

struct Settings {
  std::string library_path;
  bool lines = false;
  bool whole_input = false;
  std::string input_path;  // empty: standard input
  bool nul_terminated = false;
  bool escapes = false;
  bool hex = false;
  std::string missing;
};

struct Command {
  bool help = false;  // only this is set when -h or --help came first
  Settings settings;
  int32_t position = 0;
  std::string delimiter;
  std::string list;  // empty when the lists come from the input
};

// The command line; throws Failure with the message for a bad one.
Command ParseArguments(int argc, char** argv);

}  // namespace list_at_tool

#endif  // CORVANTA_TOOLS_LIST_AT_OPTIONS_H_
