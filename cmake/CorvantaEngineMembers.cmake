# SPDX-License-Identifier: Apache-2.0
# The interface members that the headers declare without a body: the engine
# defines them, once, and a UDF library that uses one leaves it undefined for
# the engine it is loaded into. Names as the Itanium C++ ABI mangles them
# (both constructor and destructor variants, so that a UDF's derived type
# may use the base-object ones too).
#
# Who reads this list:
# - corvanta_add_udf: a UDF may leave exactly these undefined; its link check
#   fails on anything else it cannot resolve;
# - the host runtime (CorvantaUdf::host): every executable or shared object
#   that links it must define them (--require-defined), and an executable
#   exports them (--export-dynamic-symbol) so that a UDF it opens binds them;
# - the engine bridges and any shared object that embeds the host runtime:
#   corvanta_export_engine_members gives them a version script that exports
#   their entry points and the members, and nothing else.
include_guard(GLOBAL)

set(CORVANTA_ENGINE_MEMBERS
  # StringRef(std::nullptr_t), StringRef(const char*),
  # StringRef(uint32_t, const char*), StringRef(const std::string&)
  _ZN8corvanta4base9StringRefC1EDn _ZN8corvanta4base9StringRefC2EDn
  _ZN8corvanta4base9StringRefC1EPKc _ZN8corvanta4base9StringRefC2EPKc
  _ZN8corvanta4base9StringRefC1EjPKc _ZN8corvanta4base9StringRefC2EjPKc
  _ZN8corvanta4base9StringRefC1ERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE
  _ZN8corvanta4base9StringRefC2ERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE
  # ~StringRef(), IsNull() const, DebugString() const
  _ZN8corvanta4base9StringRefD1Ev _ZN8corvanta4base9StringRefD2Ev
  _ZNK8corvanta4base9StringRef6IsNullEv
  _ZNK8corvanta4base9StringRef11DebugStringB5cxx11Ev
  # MemoryChunk::~MemoryChunk(), MemoryChunk::next()
  _ZN8corvanta4base11MemoryChunkD1Ev _ZN8corvanta4base11MemoryChunkD2Ev
  _ZN8corvanta4base11MemoryChunk4nextEv
  # ByteMemoryPool(size_t), ~ByteMemoryPool(), Reset()
  _ZN8corvanta4base14ByteMemoryPoolC1Em _ZN8corvanta4base14ByteMemoryPoolC2Em
  _ZN8corvanta4base14ByteMemoryPoolD1Ev _ZN8corvanta4base14ByteMemoryPoolD2Ev
  _ZN8corvanta4base14ByteMemoryPool5ResetEv
  # Timestamp(), operator+=, operator-=
  _ZN8corvanta4base9TimestampC1Ev _ZN8corvanta4base9TimestampC2Ev
  _ZN8corvanta4base9TimestamppLERKS1_ _ZN8corvanta4base9TimestampmIERKS1_
  # Date(), Date(int32_t), Date(int32_t, int32_t, int32_t), Date::Decode
  _ZN8corvanta4base4DateC1Ev _ZN8corvanta4base4DateC2Ev
  _ZN8corvanta4base4DateC1Ei _ZN8corvanta4base4DateC2Ei
  _ZN8corvanta4base4DateC1Eiii _ZN8corvanta4base4DateC2Eiii
  _ZN8corvanta4base4Date6DecodeEiPiS2_S2_)

# The lines of a version script's global: section that export the members.
function(corvanta_engine_member_globals out_var)
  list(JOIN CORVANTA_ENGINE_MEMBERS ";\n    " globals)
  set(${out_var} "${globals};" PARENT_SCOPE)
endfunction()

# corvanta_export_engine_members(<target> ENTRY_POINTS <symbol>...): links the
# shared object <target>, which embeds the host runtime, with a version
# script that exports exactly its ENTRY_POINTS and the engine's members (so
# that the UDFs it opens bind them), and with -z defs where a sanitizer's
# runtime does not live in the executable.
function(corvanta_export_engine_members target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ENTRY_POINTS")
  if(NOT arg_ENTRY_POINTS)
    message(FATAL_ERROR "corvanta_export_engine_members(${target}): ENTRY_POINTS is required")
  endif()
  list(JOIN arg_ENTRY_POINTS ";\n    " entry_points)
  corvanta_engine_member_globals(members)
  set(map "${CMAKE_CURRENT_BINARY_DIR}/${target}.map")
  file(CONFIGURE OUTPUT "${map}" CONTENT "{
  global:
    ${entry_points};
    ${members}
  local:
    *;
};
")
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${map}")
  if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND
          "${CMAKE_CXX_FLAGS} ${CORVANTA_SANITIZE}" MATCHES "sanitize|address|thread|undefined"))
    target_link_options(${target} PRIVATE "LINKER:-z,defs")
  endif()
endfunction()
