// SPDX-License-Identifier: Apache-2.0
// The settings corvanta_udf.list_at_library and corvanta_udf.list_at_build_id:
// their default, their checks, and how the module reads them before and
// after it could define them.

#include "call.h"

extern "C" {
#include "access/xact.h"
#include "miscadmin.h"
#include "utils/acl.h"
#include "utils/guc.h"
#include "utils/guc_tables.h"
}

#include <cctype>
#include <string>

#include "host/own_folder.h"
#include "list_at_setting.h"

namespace corvanta::postgresql {
namespace {

char* list_at_library = nullptr;
// Whether the setting is defined in this backend (see ListAtLibrary).
bool list_at_library_defined = false;

// The list_at library that the install of this module put in its plug-in
// folder: CORVANTA_LIST_AT_RELATIVE_PATH (from the build) taken from the
// folder this module was loaded from (host::PathFrom; the server's $libdir
// if the dynamic loader cannot tell). The server keeps the pointer as the
// setting's boot value for good: the path lives in a static buffer.
const char* DefaultListAtLibrary() noexcept {
  static char path[2 * MAXPGPATH];
  try {
    const std::string folder =
        host::LoadedFolder(reinterpret_cast<const void*>(&DefaultListAtLibrary))
            .value_or(pkglib_path);
    std::snprintf(
        path, sizeof path, "%s",
        host::PathFrom(folder, CORVANTA_LIST_AT_RELATIVE_PATH).c_str());
  } catch (...) {  // std::bad_alloc: the path as the build gave it
    std::snprintf(path, sizeof path, "%s/%s", pkglib_path,
                  CORVANTA_LIST_AT_RELATIVE_PATH);
  }
  return path;
}

// Why a value given before the module defined the setting was refused (the
// configuration file's, or a SET on the placeholder): PostgreSQL only warns
// then and keeps the built-in default, which list_at must not fall back to.
// Empty when none was.
char list_at_library_refused[kMessageSize];
bool defining_list_at_library = false;

// The setting's check hook: an empty value or a bare name (which dlopen
// would look up in the server program's own symbols or on the loader's
// search path) is refused with create_function's words.
bool CheckListAtLibrary(char** newval, void**, GucSource) {
  Outcome outcome;
  if (PathAllowed(*newval != nullptr ? *newval : "", &outcome)) {
    return true;
  }
  GUC_check_errdetail("%s", outcome.message);
  if (defining_list_at_library) {
    strlcpy(list_at_library_refused, outcome.message,
            sizeof list_at_library_refused);
  }
  return false;
}

// The pin on list_at's library: the build-id (hexadecimal, as
// corvanta_udf.libraries() shows it) that the library must have, or empty
// for any. A superuser setting like the library's, defined with it.
char* list_at_build_id = nullptr;

bool CheckListAtBuildId(char** newval, void**, GucSource) {
  for (const char* c = *newval != nullptr ? *newval : ""; *c != '\0'; ++c) {
    if (!isxdigit(static_cast<unsigned char>(*c))) {
      GUC_check_errdetail(
          "A build-id is hexadecimal digits, as corvanta_udf.libraries() "
          "shows it; empty accepts any library.");
      return false;
    }
  }
  return true;
}

// A setting's record: the placeholder PostgreSQL keeps while no module has
// defined it, or the defined one; null when there is none.
config_generic* SettingRecord(const char* name, bool placeholder) {
  config_generic** variables = get_guc_variables();
  const int count = GetNumConfigOptions();
  for (int i = 0; i < count; ++i) {
    if (((variables[i]->flags & GUC_CUSTOM_PLACEHOLDER) != 0) == placeholder &&
        pg_strcasecmp(variables[i]->name, name) == 0) {
      return variables[i];
    }
  }
  return nullptr;
}

// The defined settings' records, and whether defining each threw away the
// value its placeholder held. PostgreSQL drops a value that a role which may
// not set the setting gave before the module was loaded (SET, or the
// connection's options, which replace the configuration file's value for the
// session), and the built-in default is all that is left: then list_at
// raises an error until someone who may set the setting sets it.
struct DefinedSetting {
  config_generic* record = nullptr;
  bool rejected = false;
};
DefinedSetting list_at_library_record, list_at_build_id_record;

bool HeldValue(const char* name) {
  const config_generic* placeholder = SettingRecord(name, true);
  return placeholder != nullptr && (placeholder->source != PGC_S_DEFAULT ||
                                    placeholder->reset_source != PGC_S_DEFAULT);
}

DefinedSetting Defined(const char* name, bool held_value) {
  DefinedSetting defined;
  defined.record = SettingRecord(name, false);
  defined.rejected = held_value && defined.record != nullptr &&
                     defined.record->source == PGC_S_DEFAULT;
  return defined;
}

// A placeholder's current value inside a parallel operation, taken only when
// it was set as the defined setting would have allowed (a superuser, the
// configuration file, or a role granted SET on it); otherwise an error.
const char* PlaceholderValue(config_generic* placeholder) {
  const bool unprivileged = placeholder->scontext == PGC_USERSET ||
                            placeholder->scontext == PGC_BACKEND;
  if (unprivileged &&
      pg_parameter_aclcheck(placeholder->name, placeholder->srole, ACL_SET) !=
          ACLCHECK_OK) {
    ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                    errmsg("%s was set by a role that may not set it",
                           placeholder->name),
                    errdetail("The module was first loaded inside a parallel "
                              "operation, where the setting cannot be checked "
                              "and corrected."),
                    errhint("RESET %s, or call list_at once outside a parallel "
                            "operation.",
                            placeholder->name)));
  }
  const char* value = *reinterpret_cast<config_string*>(placeholder)->variable;
  return value != nullptr ? value : "";
}

// An error when PostgreSQL dropped the value that a role which may not set
// the setting gave for this session.
void CheckNotRejected(const DefinedSetting& setting, const char* name,
                      const char* what) {
  if (!setting.rejected || setting.record->source != PGC_S_DEFAULT) return;
  ereport(ERROR,
          (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
           errmsg("%s was set for this session by a role that may not set "
                  "it",
                  name),
           errdetail("PostgreSQL ignored that value, and with it the "
                     "configured %s.",
                     what),
           errhint("Connect without setting %s (it is a superuser "
                   "setting), or have a superuser SET it.",
                   name)));
}

}  // namespace

// Whether a placeholder of list_at's settings holds a value, which defining
// them inside a parallel operation would lose.
bool ListAtPlaceholders() {
  return SettingRecord(kListAtLibrarySetting, true) != nullptr ||
         SettingRecord(kListAtBuildIdSetting, true) != nullptr;
}

void DefineListAtLibrary() {
  const bool library_held = HeldValue(kListAtLibrarySetting);
  const bool build_id_held = HeldValue(kListAtBuildIdSetting);
  defining_list_at_library = true;
  DefineCustomStringVariable(
      kListAtLibrarySetting,
      "The Corvanta UDF library whose list_at the SQL list_at calls.", nullptr,
      &list_at_library, DefaultListAtLibrary(), PGC_SUSET, 0,
      CheckListAtLibrary, nullptr, nullptr);
  defining_list_at_library = false;
  DefineCustomStringVariable(
      kListAtBuildIdSetting,
      "The build-id list_at's library must have; empty accepts any.", nullptr,
      &list_at_build_id, "", PGC_SUSET, 0, CheckListAtBuildId, nullptr,
      nullptr);
  list_at_library_record = Defined(kListAtLibrarySetting, library_held);
  list_at_build_id_record = Defined(kListAtBuildIdSetting, build_id_held);
  list_at_library_defined = true;
}

// The library path the setting names now. Outside parallel mode that is the
// defined setting (defined here if _PG_init had to wait). Inside parallel
// mode before the definition, it is the placeholder's current value (see
// PlaceholderValue), or the built-in default where none was given; never
// another library.
const char* ListAtLibrary() {
  if (!list_at_library_defined) {
    if (!IsInParallelMode() || !ListAtPlaceholders()) {
      DefineListAtLibrary();
    } else {
      config_generic* placeholder = SettingRecord(kListAtLibrarySetting, true);
      const char* value = placeholder != nullptr ? PlaceholderValue(placeholder)
                                                 : DefaultListAtLibrary();
      Outcome outcome;
      if (!PathAllowed(value, &outcome)) {
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("invalid value for parameter \"%s\"",
                               kListAtLibrarySetting),
                        errdetail("%s", outcome.message)));
      }
      return value;
    }
  }
  if (list_at_library_record.rejected &&
      list_at_library_record.record->source == PGC_S_DEFAULT &&
      list_at_library_refused[0] != '\0') {
    ereport(ERROR,
            (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
             errmsg("the configured %s names no library: %s",
                    kListAtLibrarySetting, list_at_library_refused),
             errhint("Set %s to the library's path.", kListAtLibrarySetting)));
  }
  CheckNotRejected(list_at_library_record, kListAtLibrarySetting, "library");
  return list_at_library != nullptr ? list_at_library : "";
}

// The build-id the pin asks of list_at's library, "" for any; after
// ListAtLibrary(), which defines the setting where it can be.
const char* ListAtBuildId() {
  if (!list_at_library_defined) {
    config_generic* placeholder = SettingRecord(kListAtBuildIdSetting, true);
    return placeholder != nullptr ? PlaceholderValue(placeholder) : "";
  }
  CheckNotRejected(list_at_build_id_record, kListAtBuildIdSetting, "build-id");
  return list_at_build_id != nullptr ? list_at_build_id : "";
}

}  // namespace corvanta::postgresql
