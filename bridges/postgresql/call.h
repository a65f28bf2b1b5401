// SPDX-License-Identifier: Apache-2.0
// What every entry point of the module shares: the outcome a C++ step hands
// back to the PostgreSQL side, the backend's caches of loaded libraries and
// bound UDFs, and a call site's state and call.
//
// Two rules keep C++ and PostgreSQL apart. No C++ exception reaches
// PostgreSQL: every step that may throw is a noexcept function that catches
// everything and returns an Outcome. And no ereport() (a longjmp) leaves a
// frame with a destructor pending: the functions that call into PostgreSQL
// hold only trivially destructible locals, and report after the C++ part
// has returned.
//
// Include this first in every unit: postgres.h comes before any other
// header, as every server source has it.

#ifndef CORVANTA_BRIDGES_POSTGRESQL_CALL_H_
#define CORVANTA_BRIDGES_POSTGRESQL_CALL_H_

// clang-format off
extern "C" {
#include "postgres.h"
// clang-format on
#include "fmgr.h"
}

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/mem_pool.h"
#include "host/bound_udf.h"
#include "host/time_values.h"
#include "host/udf_loader.h"

namespace corvanta::postgresql {

// Room for a message that quotes a library's path twice (dlerror's text
// repeats it) from a build tree a few hundred bytes deep.
constexpr size_t kMessageSize = 4096;

// kStale: the library file was replaced since this backend loaded it.
enum class Status { kOk, kOutOfMemory, kError, kStale };

// What a C++ step hands back to the PostgreSQL side.
struct Outcome {
  Status status = Status::kOk;
  char message[kMessageSize];  // set with status; left unset on the fast path
};

inline void SetMessage(Outcome* outcome, Status status, const char* text) {
  outcome->status = status;
  std::snprintf(outcome->message, sizeof outcome->message, "%s", text);
}

// Reports a failed step of `function` as an SQL error.
[[noreturn]] void Report(const Outcome& outcome, const char* function);

// Backend-wide caches: libraries by path, and UDFs bound for functions by
// oid. Entries for functions are dropped whenever pg_proc changes (CREATE OR
// REPLACE keeps a function's oid); call sites that hold one keep it alive
// until they go.
extern std::unordered_map<std::string, std::shared_ptr<const host::UdfLibrary>>*
    libraries;
// The syscache callback that empties the function cache.
void ForgetFunctions(Datum, int, uint32);

// Loads (or finds) `path` and binds `symbol` to `signature_text`, which
// must agree with the signature the library's manifest declares for it, if
// any (host::BindDeclared).
std::shared_ptr<const host::BoundUdf> Resolve(const char* path,
                                              const char* symbol,
                                              const char* signature_text,
                                              Outcome* outcome) noexcept;

// Whether Resolve succeeds, for a caller that keeps nothing of it.
bool Binds(const char* path, const char* symbol, const char* signature_text,
           Outcome* outcome) noexcept;

// Whether the file of `udf`'s library was replaced since it was loaded.
// Out of memory counts as yes: Resolve then reports either.
bool Stale(const host::BoundUdf& udf) noexcept;

// Whether `symbol` of the library at `path` loads (its signature is not
// checked: a symbol has none).
bool SymbolLoads(const char* path, const char* symbol,
                 Outcome* outcome) noexcept;

// The signature to record for `symbol` of the library at `path`: `given`
// as it was written, checked against the manifest's, or with `given` null
// the manifest's (host::ResolveSignature); the symbol must bind to it. Into
// signature[0, size), or false with the reason in *outcome.
bool DeclaredSignature(const char* path, const char* symbol, const char* given,
                       char* signature, size_t size, Outcome* outcome) noexcept;

// The symbols the manifest of the library at `path` declares, one a line,
// by name (host::DeclaredRequests), in a buffer of malloc's that the caller
// frees; null with the reason in *outcome (no manifest, or an unreadable one).
char* DeclaredSymbols(const char* path, Outcome* outcome) noexcept;

// The library-path rule every bridge applies (host::LibraryPathProblem), to
// create_function, LANGUAGE corvanta bodies and the list_at setting alike:
// false with the reason in *outcome.
bool PathAllowed(const char* path, Outcome* outcome) noexcept;

// The per-call-site state in fn_extra.
struct CallSite {
  base::ByteMemoryPool pool{0};
  std::shared_ptr<const host::BoundUdf> resolved;
  bool text_result = false;  // the result must be text in the server encoding
};

// The call site's state, created on first use in fn_mcxt.
CallSite* CallSiteOf(FunctionCallInfo fcinfo);

// A text or bytea datum holding the result's bytes.
Datum ToDatum(const host::UdfResult& out);

// Reads a text or bytea argument, detoasted once (a short header is read in
// place, without a copy).
void ReadString(Datum datum, host::UdfValue* arg);

// Copies the result into a datum and resets the pool; reports a failure of
// `fn` (list_at's for InvalidOid).
Datum Finish(FunctionCallInfo fcinfo, CallSite* site,
             const host::UdfResult& result, Oid fn);

// The SQL types that create_function gives an argument of `kind`.
bool TypeFits(host::ArgKind kind, Oid type);

// Binding a call site of a function to its UDF: from the backend cache
// (false when it has none, or a stale one), or from a record of the library,
// symbol and signature, which it then caches. Unbind drops a binding that
// must not be used.
bool BindCached(CallSite* site, Oid fn) noexcept;
bool BindRecorded(CallSite* site, Oid fn, const char* path, const char* symbol,
                  const char* signature, Outcome* outcome) noexcept;
void Unbind(CallSite* site, Oid fn) noexcept;

// The call of a function whose UDF `bind` finds for its call site (from the
// backend cache, else from wherever the function keeps it): bound on the
// first call, with the function's SQL types checked against the UDF's; then
// the UDF called with the function's arguments, a NULL string, timestamp or
// date as a null pointer, a NULL integer giving NULL without a call.
Datum CallFunction(FunctionCallInfo fcinfo, void (*bind)(CallSite*, Oid));

}  // namespace corvanta::postgresql

#endif  // CORVANTA_BRIDGES_POSTGRESQL_CALL_H_
