// SPDX-License-Identifier: Apache-2.0
// Functions that CORVANTA_UDF must refuse at compile time, one per value of
// CASE; CASE 0 is a function it accepts, so that the others fail for their
// own reason. The tests (test/CMakeLists.txt) compile each case and match
// the compiler's message.

#include <cstdint>
#include <string>

#include "udf/corvanta_udf_export.h"

using corvanta::base::Date;
using corvanta::base::StringRef;
using corvanta::base::Timestamp;
using corvanta::base::UDFContext;

#if CASE == 0
extern "C" void ok(UDFContext*, StringRef*, int32_t, int64_t, Timestamp*, Date*,
                   StringRef*) {}
CORVANTA_UDF(ok);
#elif CASE == 1  // a read-only argument: another C type than the engine's
extern "C" void f(UDFContext*, const StringRef*, StringRef*) {}
CORVANTA_UDF(f);
#elif CASE == 2  // an unsigned integer
extern "C" void f(UDFContext*, uint32_t, StringRef*) {}
CORVANTA_UDF(f);
#elif CASE == 3  // a value where the engine passes a pointer
extern "C" void f(UDFContext*, Date, StringRef*) {}
CORVANTA_UDF(f);
#elif CASE == 4  // a result returned rather than written to `out`
extern "C" int f(UDFContext*, StringRef*, StringRef*) { return 0; }
CORVANTA_UDF(f);
#elif CASE == 5  // no `out`
extern "C" void f(UDFContext*, StringRef*, int32_t) {}
CORVANTA_UDF(f);
#elif CASE == 6  // no context
extern "C" void f(StringRef*, StringRef*) {}
CORVANTA_UDF(f);
#elif CASE == 7  // six arguments
extern "C" void f(UDFContext*, int32_t, int32_t, int32_t, int32_t, int32_t,
                  int32_t, StringRef*) {}
CORVANTA_UDF(f);
#elif CASE == 8  // C++ linkage: dlsym would not find it by its name
void f(UDFContext*, StringRef*, StringRef*) {}
CORVANTA_UDF(f);
#elif CASE == 9  // a std::string argument
extern "C" void f(UDFContext*, std::string*, StringRef*) {}
CORVANTA_UDF(f);
#endif
