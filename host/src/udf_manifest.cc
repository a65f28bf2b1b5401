// SPDX-License-Identifier: Apache-2.0
#include "host/udf_manifest.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/udf_call.h"
#include "host/udf_loader.h"
#include "udf/corvanta_udf_manifest.h"

namespace corvanta {
namespace host {
namespace {

using ManifestFn = const base::UdfManifest* (*)();

// `name` in the object `handle` itself, or null: dlsym also searches the
// objects a library depends on, and a manifest found there would describe
// another library's functions.
void* OwnSymbol(void* handle, const char* name) {
  dlerror();
  void* address = dlsym(handle, name);
  if (address == nullptr) return nullptr;
  // Two link maps are compared: the one behind `handle`, and the one of the object that contains
  // `address`. If libA depends on libB and only libB defines `name`, dlsym(libA) still succeeds,
  // but holder is libB's map and the result is null.
  link_map* own = nullptr;
  link_map* holder = nullptr;
  Dl_info info{};
  // The two calls signal failure in opposite ways: dlinfo gives nonzero, dladdr1 gives 0. If
  // either fails, the owner is unknown and the symbol counts as absent.
  if (dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0 ||
      dladdr1(address, &info, reinterpret_cast<void**>(&holder),
              RTLD_DL_LINKMAP) == 0 ||
      own != holder) {
    return nullptr;
  }
  return address;
}

// The empty test comes first because name[0] needs a character. The ranges are spelled out in
// ASCII, so the locale has no say: "f_1" passes, "1f" and "a-b" do not.
bool IsIdentifier(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace

// Looks the symbol up without calling it, so true does not mean that Manifest() will accept the
// table.
bool UdfLibrary::HasManifest() const {
  return OwnSymbol(handle_, base::kUdfManifestSymbol) != nullptr;
}

// All or nothing: the first bad entry drops those already read, and *error gets the reason, led by
// the library's path.
std::optional<std::vector<UdfManifestEntry>> UdfLibrary::Manifest(
    std::string* error) const {
  auto fail = [&](const std::string& why) {
    *error = path_ + ": " + why;
    return std::nullopt;
  };
  void* symbol = OwnSymbol(handle_, base::kUdfManifestSymbol);
  if (symbol == nullptr) {
    return fail(
        "no manifest (the library declares no function with CORVANTA_UDF)");
  }
  // This runs code of the loaded library; what it returns is checked step by step below before
  // use.
  const base::UdfManifest* manifest = reinterpret_cast<ManifestFn>(symbol)();
  if (manifest == nullptr) return fail("the manifest function gave null");
  // Checked ahead of the other fields, whose meaning depends on the version.
  if (manifest->version != base::kUdfManifestVersion) {
    return fail("manifest version " + std::to_string(manifest->version) +
                ", this host reads version " +
                std::to_string(base::kUdfManifestVersion));
  }
  // entry_size is the stride of the table and may exceed the record known here, but must keep each
  // record aligned. Were the record 16 bytes aligned to 8, then 24 would pass while 8 and 20 would
  // be refused.
  if (manifest->entry_size < sizeof(base::UdfManifestEntry) ||
      manifest->entry_size % alignof(base::UdfManifestEntry) != 0) {
    return fail("manifest entries of " + std::to_string(manifest->entry_size) +
                " bytes, not a whole number of at least " +
                std::to_string(sizeof(base::UdfManifestEntry)) +
                "-byte records");
  }
  // An empty manifest may have a null table; it yields an empty list, not an error.
  if (manifest->count > kMaxManifestEntries ||
      (manifest->count != 0 && manifest->entries == nullptr)) {
    return fail("a manifest of " + std::to_string(manifest->count) +
                " entries at " +
                (manifest->entries == nullptr ? "null" : "its table") +
                " (at most " + std::to_string(kMaxManifestEntries) + ")");
  }
  std::vector<UdfManifestEntry> entries;
  std::set<std::string, std::less<>> names;
  const auto* bytes = reinterpret_cast<const unsigned char*>(manifest->entries);
  for (uint64_t i = 0; i < manifest->count; ++i) {
    base::UdfManifestEntry entry;
    // Steps by the library's entry_size but copies only the part known here: with a stride of 24,
    // entry i = 2 is read from offset 48.
    std::memcpy(&entry, bytes + i * manifest->entry_size, sizeof entry);
    const std::string at = "manifest entry " + std::to_string(i + 1);
    // Null is ruled out first, since a string_view cannot be built from it.
    if (entry.name == nullptr || !IsIdentifier(entry.name)) {
      return fail(at + " has no function name" +
                  (entry.name == nullptr ? std::string()
                                         : ": '" + std::string(entry.name) +
                                               "' is no C identifier"));
    }
    const std::string name = entry.name;
    if (entry.signature == nullptr) {
      return fail("the manifest gives " + name + " no signature");
    }
    std::string why;
    std::optional<Signature> signature = ParseSignature(entry.signature, &why);
    if (!signature) {
      std::string what = "the manifest's " + name;
      what += ": ";
      what += why;
      return fail(what);
    }
    // Names must be unique, or ResolveSignature's scan would silently keep the last of two
    // signatures.
    if (!names.insert(name).second) {
      return fail("the manifest declares " + name + " twice");
    }
    // Only presence matters here, so the address is dropped; a stale entry is reported now and not
    // at binding.
    dlerror();
    if (dlsym(handle_, name.c_str()) == nullptr) {
      return fail("the manifest declares " + name +
                  ", which the library does not export");
    }
    entries.push_back(UdfManifestEntry{name, std::move(*signature)});
  }
  return entries;
}

// The signature comes from `given`, from the manifest, or from both if their arguments agree. With
// neither, it fails.
std::optional<Signature> ResolveSignature(const UdfLibrary& library,
                                          const std::string& symbol,
                                          std::optional<std::string_view> given,
                                          std::string* error) {
  std::optional<Signature> declared;
  // Asking first separates a missing manifest, which is acceptable, from a malformed one, which
  // fails even when a signature is given.
  if (library.HasManifest()) {
    std::optional<std::vector<UdfManifestEntry>> entries =
        library.Manifest(error);
    if (!entries) return std::nullopt;
    for (UdfManifestEntry& entry : *entries) {
      if (entry.name == symbol) declared = std::move(entry.signature);
    }
  }
  if (!given) {
    if (declared) return declared;
    std::string why;
    // Tells a symbol that cannot be found from one that exists but is not declared, which gets the
    // message below.
    if (library.HasManifest() &&
        library.Symbol(symbol.c_str(), &why) == nullptr) {
      // A misspelt name: say what dlsym says, as with a signature given.
      *error = "no function '" + symbol + "' in " + library.path() + ": " + why;
      return std::nullopt;
    }
    *error = symbol + ": no signature given, and " + library.path() +
             (library.HasManifest()
                  ? " declares none for it in its manifest"
                  : " has no manifest to take it from (declare the function "
                    "with CORVANTA_UDF, or give its signature)");
    return std::nullopt;
  }
  std::optional<Signature> signature = ParseSignature(*given, error);
  if (!signature) return std::nullopt;
  // A function the manifest does not list is accepted on the given signature alone.
  if (declared && declared->args != signature->args) {
    *error = symbol + ": the signature given, " + ToString(*signature) +
             ", disagrees with the one " + library.path() + " declares, " +
             ToString(*declared);
    return std::nullopt;
  }
  return signature;
}

std::optional<BoundUdf> BindDeclared(std::shared_ptr<const UdfLibrary> library,
                                     const std::string& symbol,
                                     std::optional<std::string_view> given,
                                     std::string* error) {
  // `library` must not be null. It is only borrowed here; ownership moves to Bind once the
  // signature is settled.
  std::optional<Signature> signature =
      ResolveSignature(*library, symbol, given, error);
  if (!signature) return std::nullopt;
  return BoundUdf::Bind(std::move(library), symbol, *signature, error);
}

}  // namespace host
}  // namespace corvanta
