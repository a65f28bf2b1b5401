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
# - the engine bridges: their version scripts export them.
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
