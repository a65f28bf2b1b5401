// SPDX-License-Identifier: Apache-2.0
// CORVANTA_UDF: a UDF's signature, written once beside the function, derived
// from its C++ type at compile time and exported in a manifest that the
// engine reads, so that no signature needs typing in SQL.
//
//   #include "udf/corvanta_udf_export.h"
//
//   extern "C" __attribute__((visibility("default"))) void label_date(
//       UDFContext* ctx, Date* day, int32_t width, StringRef* out) { ... }
//   CORVANTA_UDF(label_date);          // declares "string(date, int32)"
//
// The kinds of the engine's signature grammar and the C++ types they are:
//
//   string     StringRef*        int32   int32_t        int64  int64_t
//   timestamp  Timestamp*        date    Date*
//
// A UDF is void(UDFContext* ctx, arguments..., StringRef* out), with at most
// five arguments. Any other parameter or result type fails to compile with a
// message naming its role ("argument of a UDF has no SQL kind", "the result
// of a UDF ..."); the compiler's note below it names the position and the
// type. CORVANTA_UDF declares the function extern "C" again, so one with
// C++ linkage fails to compile too. It does not give the function default
// visibility: mark it so, or the library cannot export it.
//
// Write CORVANTA_UDF at namespace scope, after the function's declaration,
// in any unit of the library: the linker gathers every unit's entries.
//
// The manifest's layout is udf/corvanta_udf_manifest.h. A library with no
// CORVANTA_UDF has none, and its signatures come from SQL as before.
//
// How the entries meet: each CORVANTA_UDF puts its entry in the ELF section
// corvanta_udf_entries, whose bounds the linker gives as
// __start_corvanta_udf_entries and __stop_corvanta_udf_entries (GNU ld, gold
// and lld alike; a --gc-sections link keeps a section so referenced). The
// manifest function and its table are emitted by the units that use the
// macro, once per library.

#ifndef CORVANTA_UDF_CORVANTA_UDF_EXPORT_H_
#define CORVANTA_UDF_CORVANTA_UDF_EXPORT_H_

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/string_ref.h"
#include "base/type.h"
#include "udf/corvanta_udf.h"
#include "udf/corvanta_udf_manifest.h"

namespace corvanta {
namespace base {

// The compile-time side of CORVANTA_UDF. Hidden, whatever -fvisibility a
// library builds with: nothing here leaves the library.
#pragma GCC visibility push(hidden)
namespace udf_signature {

template <typename T>
struct Kind {
  static constexpr bool known = false;
  static constexpr char name[] = "?";
};
template <>
struct Kind<StringRef*> {
  static constexpr bool known = true;
  static constexpr char name[] = "string";
};
template <>
struct Kind<int32_t> {
  static constexpr bool known = true;
  static constexpr char name[] = "int32";
};
template <>
struct Kind<int64_t> {
  static constexpr bool known = true;
  static constexpr char name[] = "int64";
};
template <>
struct Kind<Timestamp*> {
  static constexpr bool known = true;
  static constexpr char name[] = "timestamp";
};
template <>
struct Kind<Date*> {
  static constexpr bool known = true;
  static constexpr char name[] = "date";
};

template <typename T>
struct AlwaysFalse : std::false_type {};

// The check of one argument: the compiler's note on a failure names this
// template, with the argument's position (from 1) and its type.
template <size_t Position, typename T>
struct UdfArgument {
  static_assert(Kind<T>::known,
                "an argument of a UDF has no SQL kind: an argument is "
                "StringRef* (string), int32_t (int32), int64_t (int64), "
                "Timestamp* (timestamp) or Date* (date)");
};

template <size_t N>
struct Text {
  char chars[N + 1];
};

constexpr size_t Length(const char* text) {
  size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

template <typename... Args>
constexpr size_t SignatureLength() {
  const char* const kinds[] = {"", Kind<Args>::name...};
  size_t length = sizeof("string()") - 1;
  for (size_t i = 1; i <= sizeof...(Args); ++i) {
    length += Length(kinds[i]) + (i > 1 ? 2 : 0);  // ", " between kinds
  }
  return length;
}

template <typename... Args>
constexpr Text<SignatureLength<Args...>()> BuildSignature() {
  Text<SignatureLength<Args...>()> text{};
  const char* const kinds[] = {"", Kind<Args>::name...};
  size_t at = 0;
  auto append = [&](const char* piece) {
    for (size_t i = 0; piece[i] != '\0'; ++i) text.chars[at++] = piece[i];
  };
  append("string(");
  for (size_t i = 1; i <= sizeof...(Args); ++i) {
    if (i > 1) append(", ");
    append(kinds[i]);
  }
  append(")");
  text.chars[at] = '\0';
  return text;
}

template <typename... Args>
inline constexpr Text<SignatureLength<Args...>()> kSignature =
    BuildSignature<Args...>();

// The parameters between the context and `out`. Each argument's check is a
// base of its own, and `ok` does not read them: a failed check stays one
// error.
template <typename Indices, typename... Args>
struct Arguments;
template <size_t... I, typename... Args>
struct Arguments<std::index_sequence<I...>, Args...>
    : UdfArgument<I + 1, Args>... {
  static constexpr bool ok = (true && ... && Kind<Args>::known);
  static constexpr const char* text = ok ? kSignature<Args...>.chars : "";
};

// The I-th of P..., void past the end.
template <size_t I, typename... P>
struct At {
  using type = void;
};
template <size_t I, typename First, typename... Rest>
struct At<I, First, Rest...> {
  using type = typename At<I - 1, Rest...>::type;
};
template <typename First, typename... Rest>
struct At<0, First, Rest...> {
  using type = First;
};

template <typename Params, typename Indices>
struct Middle;
template <typename... P, size_t... I>
struct Middle<std::tuple<P...>, std::index_sequence<I...>> {
  using type =
      Arguments<std::index_sequence<I...>, typename At<I + 1, P...>::type...>;
};

template <typename R, typename... P>
struct UdfOf {
  static constexpr size_t kParams = sizeof...(P);
  using Context = typename At<0, P...>::type;
  using Out = typename At<(kParams == 0 ? 0 : kParams - 1), P...>::type;
  static_assert(std::is_void<R>::value,
                "the result of a UDF has no SQL kind: a UDF returns void and "
                "writes its result, a string, to its last parameter, "
                "StringRef* out");
  static_assert(std::is_same<Context, UDFContext*>::value,
                "the first parameter of a UDF is its context, UDFContext*");
  static_assert(kParams >= 2 && std::is_same<Out, StringRef*>::value,
                "the result of a UDF has no SQL kind: its last parameter is "
                "the result, StringRef* out (a UDF's result is a string)");
  static_assert(kParams <= 7, "a UDF takes at most 5 arguments");
  using Args = typename Middle<
      std::tuple<P...>,
      std::make_index_sequence<(kParams >= 2 ? kParams - 2 : 0)>>::type;
  static constexpr const char* text = Args::text;
};

template <typename F>
struct Udf {
  static_assert(AlwaysFalse<F>::value,
                "CORVANTA_UDF names a function: void(UDFContext*, "
                "arguments..., StringRef* out)");
  static constexpr const char* text = "";
};
template <typename R, typename... P>
struct Udf<R (*)(P...)> : UdfOf<R, P...> {};
template <typename R, typename... P>
struct Udf<R (*)(P...) noexcept> : UdfOf<R, P...> {};

}  // namespace udf_signature
#pragma GCC visibility pop
}  // namespace base
}  // namespace corvanta

extern "C" {
// The section's bounds, from the linker. Hidden: every library reads its
// own, whatever else the process has loaded. Weak: a unit that includes this
// header and declares nothing may still emit the table below (clang does),
// and in a library with no entries both bounds are then null.
// NOLINTBEGIN(bugprone-reserved-identifier): the linker's names
extern const corvanta::base::UdfManifestEntry __start_corvanta_udf_entries[]
    __attribute__((weak, visibility("hidden")));
extern const corvanta::base::UdfManifestEntry __stop_corvanta_udf_entries[]
    __attribute__((weak, visibility("hidden")));
// NOLINTEND(bugprone-reserved-identifier)
}

namespace corvanta {
namespace base {
namespace udf_signature {

// The library's table: one per library (an inline variable), hidden, and
// filled while the library loads, before dlopen returns.
inline const UdfManifest kManifest __attribute__((visibility("hidden"))) = {
    kUdfManifestVersion, sizeof(UdfManifestEntry),
    (reinterpret_cast<uintptr_t>(__stop_corvanta_udf_entries) -
     reinterpret_cast<uintptr_t>(__start_corvanta_udf_entries)) /
        sizeof(UdfManifestEntry),
    __start_corvanta_udf_entries};

}  // namespace udf_signature
}  // namespace base
}  // namespace corvanta

// Emitted by each unit that uses CORVANTA_UDF, merged into one by the linker.
extern "C" inline __attribute__((visibility("default")))
const corvanta::base::UdfManifest*
corvanta_udf_manifest() {
  return &corvanta::base::udf_signature::kManifest;
}

// The entry's alignment is stated so that no compiler pads it: the linker
// lays the units' entries end to end, and the engine steps by entry_size.
// The last declaration makes the unit emit corvanta_udf_manifest.
#define CORVANTA_UDF(function)                                                \
  extern "C" decltype(function) function;                                     \
  __attribute__((used, section("corvanta_udf_entries"),                       \
                 aligned(8))) static const ::corvanta::base::UdfManifestEntry \
      corvanta_udf_entry_##function = {                                       \
          #function,                                                          \
          ::corvanta::base::udf_signature::Udf<decltype(&function)>::text};   \
  __attribute__((used)) static const ::corvanta::base::                       \
      UdfManifest* (*const corvanta_udf_keep_##function)() =                  \
          &corvanta_udf_manifest

#endif  // CORVANTA_UDF_CORVANTA_UDF_EXPORT_H_
