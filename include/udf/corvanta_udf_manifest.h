// SPDX-License-Identifier: Apache-2.0
// The manifest of a UDF library: the layout an engine reads, which
// udf/corvanta_udf_export.h writes.
//
//   const corvanta::base::UdfManifest* corvanta_udf_manifest(void);
//
// An engine finds that one extern "C" function with dlsym
// (kUdfManifestSymbol). Its table (version 1) is {version, entry_size,
// count, entries}: `count` records of `entry_size` bytes each from
// `entries`, each {name, signature}, two NUL-terminated strings: the
// function's symbol and its signature in the engine's grammar, canonical
// text ("string(date, int32)"). An engine reads the fields of the version it
// knows and steps through the entries by entry_size, so that a later version
// may append fields to either record. The table and its strings live as long
// as the library is loaded, in no particular order. A library without the
// symbol has no manifest: its signatures come from SQL.

#ifndef CORVANTA_UDF_CORVANTA_UDF_MANIFEST_H_
#define CORVANTA_UDF_CORVANTA_UDF_MANIFEST_H_

#if !defined(__cplusplus) || __cplusplus < 201703L
#error "the Corvanta UDF headers need C++17 or later (-std=c++17)"
#endif

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace corvanta {
namespace base {

// The layout this header describes.
constexpr uint32_t kUdfManifestVersion = 1;
// The symbol an engine looks up.
constexpr char kUdfManifestSymbol[] = "corvanta_udf_manifest";

// One function of the library. Both strings are NUL-terminated.
struct UdfManifestEntry {
  const char* name;       // the symbol, as dlsym finds it
  const char* signature;  // "string(string, int32)"
};

struct UdfManifest {
  uint32_t version;     // kUdfManifestVersion
  uint32_t entry_size;  // bytes from one entry to the next
  uint64_t count;       // entries
  const UdfManifestEntry* entries;
};

// The engine reads both records by these offsets; their sizes are the stride
// and extent of version 1.
static_assert(std::is_standard_layout<UdfManifestEntry>::value &&
                  std::is_trivially_copyable<UdfManifestEntry>::value,
              "an engine reads UdfManifestEntry as a plain record");
static_assert(sizeof(UdfManifestEntry) == 16 && alignof(UdfManifestEntry) == 8,
              "UdfManifestEntry is {name, signature}, 8-byte aligned");
static_assert(offsetof(UdfManifestEntry, name) == 0 &&
                  offsetof(UdfManifestEntry, signature) == 8,
              "name at 0, signature at 8");
static_assert(std::is_standard_layout<UdfManifest>::value &&
                  std::is_trivially_copyable<UdfManifest>::value,
              "an engine reads UdfManifest as a plain record");
static_assert(sizeof(UdfManifest) == 24, "UdfManifest is 24 bytes");
static_assert(offsetof(UdfManifest, version) == 0 &&
                  offsetof(UdfManifest, entry_size) == 4 &&
                  offsetof(UdfManifest, count) == 8 &&
                  offsetof(UdfManifest, entries) == 16,
              "version at 0, entry_size at 4, count at 8, entries at 16");

}  // namespace base
}  // namespace corvanta

#endif  // CORVANTA_UDF_CORVANTA_UDF_MANIFEST_H_
