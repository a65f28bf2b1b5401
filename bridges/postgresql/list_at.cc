// SPDX-License-Identifier: Apache-2.0
// The SQL list_at: list_at of the library the setting names, bound once per
// backend, with the delimiter matched at character starts in a server
// encoding where a byte match could start inside a character.

#include "call.h"

extern "C" {
#include "mb/pg_wchar.h"
#include "miscadmin.h"
}

#include <cstdint>
#include <cstring>
#include <utility>

#include "host/list_at_udf.h"
#include "list_at_setting.h"

namespace corvanta::postgresql {
namespace {

using corvanta::host::BoundUdf;
using corvanta::host::UdfLibrary;
using corvanta::host::UdfResult;
using corvanta::host::UdfValue;

// Whether the whole loaded list_at library is the build the
// corvanta_udf.list_at_build_id pin names (any, when it is empty): a server
// with another build refuses instead of answering differently from its
// peers.
bool PinHolds(const UdfLibrary& library, const char* build_id,
              Outcome* outcome) noexcept {
  if (build_id[0] == '\0') return true;
  const std::string& loaded = library.identity().build_id;
  if (pg_strcasecmp(loaded.c_str(), build_id) == 0) return true;
  std::snprintf(outcome->message, sizeof outcome->message,
                "%s has build-id %s, not %s, which %s pins",
                library.path().c_str(),
                loaded.empty() ? "(none)" : loaded.c_str(), build_id,
                kListAtBuildIdSetting);
  outcome->status = Status::kError;
  return false;
}

// Binds the call site to list_at of the configured library, which must have
// `build_id` unless that is empty.
bool BindListAt(CallSite* site, const char* path, const char* build_id,
                Outcome* outcome) noexcept {
  static std::shared_ptr<const BoundUdf>* resolved;
  static char loaded_from[MAXPGPATH];
  // A stale library goes to Resolve, which reports it.
  if (resolved == nullptr || std::strcmp(loaded_from, path) != 0 ||
      Stale(**resolved)) {
    std::shared_ptr<const BoundUdf> fresh =
        Resolve(path, host::kListAtSymbol, host::kListAtSignature, outcome);
    if (!fresh) return false;
    try {
      if (resolved == nullptr) resolved = new std::shared_ptr<const BoundUdf>();
    } catch (...) {
      SetMessage(outcome, Status::kOutOfMemory, "out of memory");
      return false;
    }
    *resolved = std::move(fresh);
    std::snprintf(loaded_from, sizeof loaded_from, "%s", path);
  }
  if (!PinHolds((*resolved)->library(), build_id, outcome)) return false;
  site->resolved = *resolved;
  return true;
}

// Whether the server encoding lets a character's bytes hold another's (the
// multi-byte encodings other than UTF-8, such as EUC_JP), so that a byte
// match of a text delimiter can start inside a character. Bytes below 0x80
// are never part of a multi-byte character in any server encoding, so a
// delimiter of such bytes alone matches at character boundaries anyway.
bool MatchesMayStraddle(const UdfValue& del) {
  // A backend's database, and so its encoding, never changes.
  static const bool straddling_encoding =
      pg_database_encoding_max_length() > 1 && GetDatabaseEncoding() != PG_UTF8;
  if (!straddling_encoding) return false;
  for (uint32_t i = 0; i < del.size; ++i) {
    if (static_cast<unsigned char>(del.data[i]) >= 0x80) return true;
  }
  return false;
}

// list_at's split of valid text in the server encoding, with the delimiter
// matched only where a character starts (as split_part matches it): the
// element at `index`, or not found. The same outcomes as list_at otherwise:
// an empty delimiter selects the empty element at every position, and the
// position is compared as an unsigned number. Not inlined: its 2 KiB of
// shifts would make the rows' frame that large, with a stack guard.
[[gnu::noinline]] UdfResult SplitAtCharacters(const UdfValue& list,
                                              const UdfValue& del,
                                              uint32_t index) {
  UdfResult result;
  result.status = UdfResult::Status::kValue;
  result.data = "";
  result.size = 0;
  if (del.size == 0) return result;
  const char* end = list.data + list.size;
  const char* element = list.data;   // start of the current element
  const char* boundary = list.data;  // a character start at or before `from`
  const char* from = list.data;
  uint32_t count = 0;
  // Horspool's shifts, computed once: the search resumes after every match
  // that starts inside a character, and memmem would prepare the delimiter
  // again each time (quadratic in long delimiters). Only trivially
  // destructible locals: CHECK_FOR_INTERRUPTS may leave by longjmp.
  const size_t m = del.size;
  size_t shift[256];
  for (size_t& step : shift) step = m;
  for (size_t i = 0; i + 1 < m; ++i) {
    shift[static_cast<unsigned char>(del.data[i])] = m - 1 - i;
  }
  for (;;) {
    const char* match = nullptr;
    for (const char* at = from; static_cast<size_t>(end - at) >= m;
         at += shift[static_cast<unsigned char>(at[m - 1])]) {
      if (std::memcmp(at, del.data, m) == 0) {
        match = at;
        break;
      }
    }
    if (match == nullptr) break;
    CHECK_FOR_INTERRUPTS();
    while (boundary < match) boundary += pg_mblen(boundary);
    if (boundary > match) {  // inside a character: go on from its end
      from = boundary;
      continue;
    }
    if (count == index) {
      result.data = element;
      result.size = static_cast<uint32_t>(match - element);
      return result;
    }
    ++count;
    element = boundary = from = match + del.size;
  }
  if (count == index) {
    result.data = element;
    result.size = static_cast<uint32_t>(end - element);
  } else {
    result.status = UdfResult::Status::kNoValue;
  }
  return result;
}

// Binds the call site to list_at of the configured library, or reports
// why not. Out of ListAt: an Outcome is 4 KiB, and the rows' frame would
// take (and probe) a page for it.
[[gnu::noinline]] void BindOrReport(CallSite* site) {
  Outcome outcome;
  const char* path = ListAtLibrary();
  if (!BindListAt(site, path, ListAtBuildId(), &outcome)) {
    Report(outcome, "list_at");
  }
}

// list_at: STRICT, so all three arguments are there.
inline Datum ListAt(FunctionCallInfo fcinfo, bool text) {
  UdfValue args[3];
  ReadString(PG_GETARG_DATUM(0), &args[0]);
  args[1].integer = PG_GETARG_INT32(1);
  args[1].null = false;
  ReadString(PG_GETARG_DATUM(2), &args[2]);
  if (text && MatchesMayStraddle(args[2])) {
    const UdfResult result = SplitAtCharacters(
        args[0], args[2], static_cast<uint32_t>(args[1].integer));
    if (result.status == UdfResult::Status::kNoValue) PG_RETURN_NULL();
    return ToDatum(result);
  }
  CallSite* site = CallSiteOf(fcinfo);
  if (!site->resolved) BindOrReport(site);
  UdfResult result;
  site->resolved->Invoke(&site->pool, args, &result);
  return Finish(fcinfo, site, result, InvalidOid);
}

}  // namespace
}  // namespace corvanta::postgresql

using corvanta::postgresql::ListAt;

extern "C" {

PG_FUNCTION_INFO_V1(corvanta_list_at_text);
Datum corvanta_list_at_text(PG_FUNCTION_ARGS) { return ListAt(fcinfo, true); }

PG_FUNCTION_INFO_V1(corvanta_list_at_bytea);
Datum corvanta_list_at_bytea(PG_FUNCTION_ARGS) { return ListAt(fcinfo, false); }

}  // extern "C"
