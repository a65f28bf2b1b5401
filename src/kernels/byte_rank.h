// SPDX-License-Identifier: Apache-2.0
// How common a byte is in typical list data, for choosing the bytes a
// filter compares.

#ifndef CORVANTA_KERNELS_BYTE_RANK_H_
#define CORVANTA_KERNELS_BYTE_RANK_H_

namespace corvanta {
namespace kernels {

// A fixed ranking of how common a byte is in typical list data (text, CSV,
// identifiers): higher is more common. The filter compares the delimiter's two
// rarest bytes, so that candidates are rare.
constexpr int CommonnessOf(unsigned char b) {
  constexpr char kLower[] = "etaoinsrhldcumfpgwybvkxjqz";
  constexpr char kUpper[] = "ETAOINSRHLDCUMFPGWYBVKXJQZ";
  constexpr char kPunctuation[] = ",.\n-:/;_\"'=\t";
  if (b == ' ') return 255;
  for (int i = 0; i < 26; ++i) {
    if (b == static_cast<unsigned char>(kLower[i])) return 250 - i;
    if (b == static_cast<unsigned char>(kUpper[i])) return 180 - i;
  }
  if (b >= '0' && b <= '9') return 215 - (b - '0');
  for (const char c : kPunctuation) {
    if (c != 0 && b == static_cast<unsigned char>(c)) return 190;
  }
  if (b > 0x20 && b < 0x7F) return 120;
  if (b >= 0x80) return 90;
  if (b == 0) return 80;
  return 10;
}

struct CommonnessTable {
  unsigned char rank[256];
};

constexpr CommonnessTable MakeCommonnessTable() {
  CommonnessTable table{};
  for (int b = 0; b < 256; ++b) {
    table.rank[b] =
        static_cast<unsigned char>(CommonnessOf(static_cast<unsigned char>(b)));
  }
  return table;
}

inline int Commonness(unsigned char b) {
  static constexpr CommonnessTable kTable = MakeCommonnessTable();
  return kTable.rank[b];
}

}  // namespace kernels
}  // namespace corvanta

#endif  // CORVANTA_KERNELS_BYTE_RANK_H_
