// SPDX-License-Identifier: Apache-2.0
// What the module reports of the libraries it loads:
// corvanta_udf.list_at_library() and corvanta_udf.library_file().

#include "call.h"

extern "C" {
#include "access/htup_details.h"
#include "funcapi.h"
#include "utils/builtins.h"
}

#include <cstdio>
#include <new>
#include <optional>
#include <string>

#include "list_at_setting.h"

namespace corvanta::postgresql {
namespace {

using corvanta::host::UdfLibrary;

// What corvanta_udf.library_file reports of one library path: fixed buffers,
// so that the frame that builds the tuple (and may ereport) holds nothing
// with a destructor.
struct LibraryFile {
  char resolved[2 * MAXPGPATH] = "";
  char build_id[256] = "";          // of the file now at the path
  bool identified = false;          // build_id is known (maybe empty)
  bool loaded = false;              // this backend has the path loaded
  char loaded_build_id[256] = "";   // of the file it loaded
  bool current = false;             // the loaded file is still the one there
  char problem[kMessageSize] = "";  // why something is unknown or stale
};

void Copy(char* to, size_t size, const std::string& from) {
  std::snprintf(to, size, "%s", from.c_str());
}

void DescribeLibraryFile(const char* path, LibraryFile* out) noexcept {
  try {
    if (auto problem = corvanta::host::LibraryPathProblem(path)) {
      Copy(out->problem, sizeof out->problem, *problem);
      return;
    }
    Copy(out->resolved, sizeof out->resolved,
         corvanta::host::ResolvedPath(path));
    std::string error;
    if (auto identity = UdfLibrary::IdentityAt(path, &error)) {
      Copy(out->build_id, sizeof out->build_id, identity->build_id);
      out->identified = true;
    } else {
      Copy(out->problem, sizeof out->problem, error);
    }
    if (libraries == nullptr) return;
    auto it = libraries->find(path);
    if (it == libraries->end()) return;
    out->loaded = true;
    Copy(out->loaded_build_id, sizeof out->loaded_build_id,
         it->second->identity().build_id);
    std::optional<std::string> replaced = it->second->ReplacedOnDisk();
    out->current = !replaced;
    if (replaced) Copy(out->problem, sizeof out->problem, *replaced);
  } catch (...) {
    Copy(out->problem, sizeof out->problem, "out of memory");
  }
}

// A text datum, or NULL for an empty string when `empty_is_null`.
Datum TextOrNull(const char* text, bool empty_is_null, bool* null) {
  *null = empty_is_null && text[0] == '\0';
  return *null ? Datum(0) : CStringGetTextDatum(text);
}

}  // namespace
}  // namespace corvanta::postgresql

using namespace corvanta::postgresql;  // NOLINT: the entry points below

extern "C" {

// corvanta_udf.list_at_library(): the path list_at calls in this backend now
// (the setting, or what a parallel worker reads; an error where list_at
// would raise one).
PG_FUNCTION_INFO_V1(corvanta_list_at_library);
Datum corvanta_list_at_library(PG_FUNCTION_ARGS) {
  PG_RETURN_TEXT_P(cstring_to_text(ListAtLibrary()));
}

// corvanta_udf.library_file(path, OUT resolved, OUT build_id, OUT loaded,
// OUT loaded_build_id, OUT current, OUT problem): the file now at `path`
// (symbolic links resolved, its build-id) and whether this backend loaded
// it and still runs the file that is there. Unknown values are NULL, and
// problem says why (a refused path, a file that cannot be read, a loaded
// file replaced on disk).
PG_FUNCTION_INFO_V1(corvanta_library_file);
Datum corvanta_library_file(PG_FUNCTION_ARGS) {
  TupleDesc desc;
  if (get_call_result_type(fcinfo, nullptr, &desc) != TYPEFUNC_COMPOSITE) {
    ereport(ERROR, (errmsg("corvanta_udf.library_file must return a record")));
  }
  const char* path = text_to_cstring(PG_GETARG_TEXT_PP(0));
  auto* file = static_cast<LibraryFile*>(palloc(sizeof(LibraryFile)));
  new (file) LibraryFile();  // trivially destructible
  DescribeLibraryFile(path, file);
  Datum values[6];
  bool nulls[6];
  values[0] = TextOrNull(file->resolved, true, &nulls[0]);
  values[1] = TextOrNull(file->build_id, false, &nulls[1]);
  nulls[1] = !file->identified;
  values[2] = BoolGetDatum(file->loaded);
  nulls[2] = false;
  values[3] = TextOrNull(file->loaded_build_id, false, &nulls[3]);
  nulls[3] = !file->loaded;
  values[4] = BoolGetDatum(file->current);
  nulls[4] = !file->loaded;
  values[5] = TextOrNull(file->problem, true, &nulls[5]);
  PG_RETURN_DATUM(
      HeapTupleGetDatum(heap_form_tuple(BlessTupleDesc(desc), values, nulls)));
}

}  // extern "C"
