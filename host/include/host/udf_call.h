// SPDX-License-Identifier: Apache-2.0
// Kept for code written against the host runtime before its headers were
// split by concept; it only includes them. New code includes what it uses:
// host/signature.h (the signature grammar), host/time_values.h (what a
// Timestamp and a Date hold), host/bound_udf.h (calling a UDF by signature)
// and host/udf_loader.h (loading, and LibraryPathProblem).

#ifndef CORVANTA_HOST_UDF_CALL_H_
#define CORVANTA_HOST_UDF_CALL_H_

#include "host/bound_udf.h"
#include "host/signature.h"
#include "host/time_values.h"
#include "host/udf_loader.h"

#endif  // CORVANTA_HOST_UDF_CALL_H_
