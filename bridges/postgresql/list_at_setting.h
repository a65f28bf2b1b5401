// SPDX-License-Identifier: Apache-2.0
// The settings that say which library's list_at the SQL list_at calls:
// corvanta_udf.list_at_library and its pin, corvanta_udf.list_at_build_id.
// Both are superuser settings, since they name code to load. Include after
// call.h.

#ifndef CORVANTA_BRIDGES_POSTGRESQL_LIST_AT_SETTING_H_
#define CORVANTA_BRIDGES_POSTGRESQL_LIST_AT_SETTING_H_

namespace corvanta::postgresql {

inline constexpr char kListAtLibrarySetting[] = "corvanta_udf.list_at_library";
inline constexpr char kListAtBuildIdSetting[] = "corvanta_udf.list_at_build_id";

// Defines both settings, applying what their placeholders hold.
void DefineListAtLibrary();

// Whether a placeholder of list_at's settings holds a value, which defining
// them inside a parallel operation would lose.
bool ListAtPlaceholders();

// The library path the setting names now, or an error where list_at must
// not call any.
const char* ListAtLibrary();

// The build-id the pin asks of list_at's library, "" for any; after
// ListAtLibrary(), which defines the setting where it can be.
const char* ListAtBuildId();

}  // namespace corvanta::postgresql

#endif  // CORVANTA_BRIDGES_POSTGRESQL_LIST_AT_SETTING_H_
