// SPDX-License-Identifier: Apache-2.0
// Crochemore-Perrin Two-Way matching, the search no delimiter can make
// super-linear: the fallback of the candidate filter.

#ifndef CORVANTA_KERNELS_TWO_WAY_H_
#define CORVANTA_KERNELS_TWO_WAY_H_

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "kernel_table.h"

namespace corvanta {
namespace kernels {

// Linear time and constant space: Find compares at most 2 (n - from) bytes for
// any delimiter.
class TwoWay {
 public:
  TwoWay(const char* x, size_t m)
      : x_(reinterpret_cast<const unsigned char*>(x)),
        m_(static_cast<ptrdiff_t>(m)) {
    size_t p = 0, q = 0;
    const ptrdiff_t i = MaximalSuffix(false, &p);
    const ptrdiff_t j = MaximalSuffix(true, &q);
    ell_ = i > j ? i : j;
    period_ = static_cast<ptrdiff_t>(i > j ? p : q);
    // The period of the maximal suffix is at most its length, m - ell_ - 1,
    // so this reads inside the delimiter.
    periodic_ =
        std::memcmp(x_, x_ + period_, static_cast<size_t>(ell_ + 1)) == 0;
    if (!periodic_) period_ = std::max(ell_ + 1, m_ - ell_ - 1) + 1;
  }

  // The first q >= from with y[q, q + m) equal to the delimiter, or kNpos.
  size_t Find(const char* text, size_t n, size_t from) const {
    const auto* y = reinterpret_cast<const unsigned char*>(text);
    if (n < static_cast<size_t>(m_)) return kNpos;
    const auto last = static_cast<ptrdiff_t>(n) - m_;
    auto j = static_cast<ptrdiff_t>(from);
    ptrdiff_t memory = -1;
    while (j <= last) {
      ptrdiff_t i = std::max(ell_, memory) + 1;
      while (i < m_ && x_[i] == y[i + j]) ++i;
      if (i < m_) {
        j += i - ell_;
        memory = -1;
        continue;
      }
      i = ell_;
      while (i > memory && x_[i] == y[i + j]) --i;
      if (i <= memory) return static_cast<size_t>(j);
      j += period_;
      memory = periodic_ ? m_ - period_ - 1 : -1;
    }
    return kNpos;
  }

 private:
  // The start (minus one) of the maximal suffix of x under the byte order, or
  // the reversed order when `reversed`; its period goes to *period.
  ptrdiff_t MaximalSuffix(bool reversed, size_t* period) const {
    ptrdiff_t ms = -1;
    ptrdiff_t j = 0, k = 1, p = 1;
    while (j + k < m_) {
      const unsigned char a = x_[j + k];
      const unsigned char b = x_[ms + k];
      if (reversed ? a > b : a < b) {
        j += k;
        k = 1;
        p = j - ms;
      } else if (a == b) {
        if (k != p) {
          ++k;
        } else {
          j += p;
          k = 1;
        }
      } else {
        ms = j;
        j = ms + 1;
        k = p = 1;
      }
    }
    *period = static_cast<size_t>(p);
    return ms;
  }

  const unsigned char* x_;
  ptrdiff_t m_;
  ptrdiff_t ell_;
  ptrdiff_t period_;
  bool periodic_;
};

}  // namespace kernels
}  // namespace corvanta

#endif  // CORVANTA_KERNELS_TWO_WAY_H_
