// SPDX-License-Identifier: Apache-2.0
// Usage: local_host_test EMBEDDED_HOST ENGINE_MEMBERS_UDF
// An engine that opens its bridge with RTLD_LOCAL (and defines none of the
// engine's members itself): the bridge's host runtime must still give the
// UDFs it opens the members they leave undefined. This program links no
// host runtime, so the members it finds are the bridge's or none.

#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s EMBEDDED_HOST ENGINE_MEMBERS_UDF\n",
                 argv[0]);
    return 2;
  }
  // The premise: nothing in this process defines the members yet.
  if (dlsym(RTLD_DEFAULT, "_ZN8corvanta4base9StringRefD1Ev") != nullptr) {
    std::fprintf(stderr,
                 "the test program itself defines the engine's members\n");
    return 1;
  }
  void* bridge = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (bridge == nullptr) {
    std::fprintf(stderr, "dlopen %s: %s\n", argv[1], dlerror());
    return 1;
  }
  using Call = int (*)(const char*, const char*, const char*, char*, size_t);
  auto call = reinterpret_cast<Call>(dlsym(bridge, "embedded_host_call"));
  if (call == nullptr) {
    std::fprintf(stderr, "no embedded_host_call in %s\n", argv[1]);
    return 1;
  }
  char out[256];
  const int status = call(argv[2], "describe_ref", "abcd", out, sizeof out);
  const char* const wanted = "StringRef(size=4, \"abcd\")|abc";
  if (status != 0 || std::strcmp(out, wanted) != 0) {
    std::fprintf(stderr,
                 "describe_ref('abcd') through the bridge: %s (wanted %s)\n",
                 out, wanted);
    return 1;
  }
  return 0;
}
