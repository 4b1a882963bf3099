/*
 * Answers two questions from one constant table: how many bytes a QR version holds at a level, and
 * which is the smallest version for a given number of bytes. The second is found by asking the
 * first for one version after another. A version or level outside the table gives a capacity of 0
 * instead of an error.
 */
#include "qr_size.h"

namespace pelu::label {
namespace {

// Byte-mode capacities of versions 1 to 40 at levels L, M, Q, H.
constexpr int kCapacity[40][4] = {
    {17, 14, 11, 7},          {32, 26, 20, 14},
    {53, 42, 32, 24},         {78, 62, 46, 34},
    {106, 84, 60, 44},        {134, 106, 74, 58},
    {154, 122, 86, 64},       {192, 152, 108, 84},
    {230, 180, 130, 98},      {271, 213, 151, 119},
    {321, 251, 177, 137},     {367, 287, 203, 155},
    {425, 331, 241, 177},     {458, 362, 258, 194},
    {520, 412, 292, 220},     {586, 450, 322, 250},
    {644, 504, 364, 280},     {718, 560, 394, 310},
    {792, 624, 442, 338},     {858, 666, 482, 382},
    {929, 711, 509, 403},     {1003, 779, 565, 439},
    {1091, 857, 611, 461},    {1171, 911, 661, 511},
    {1273, 997, 715, 535},    {1367, 1059, 751, 593},
    {1465, 1125, 805, 625},   {1528, 1190, 868, 658},
    {1628, 1264, 908, 698},   {1732, 1370, 982, 742},
    {1840, 1452, 1030, 790},  {1952, 1538, 1112, 842},
    {2068, 1628, 1168, 898},  {2188, 1722, 1228, 958},
    {2303, 1809, 1283, 983},  {2431, 1911, 1351, 1051},
    {2563, 1989, 1423, 1093}, {2699, 2099, 1499, 1139},
    {2809, 2213, 1579, 1219}, {2953, 2331, 1663, 1273}};

// The column of a level; -1 for none.
int level_column(char level) {
  switch (level) {
    case 'L':
      return 0;
    case 'M':
      return 1;
    case 'Q':
      return 2;
    case 'H':
      return 3;
    default:
      return -1;
  }
}

}  // namespace

std::size_t qr_capacity(int version, char level) {
  int column = level_column(level);
  // Checked before the table is read, since a bad version or a column of -1 would index outside
  // it. Version 1 is row 0.
  if (version < 1 || version > 40 || column < 0) return 0;
  return static_cast<std::size_t>(kCapacity[version - 1][column]);
}

int qr_version(std::size_t bytes, char level) {
  // Capacities grow with the version, so the first that fits is the smallest: 20 bytes at M pass
  // over version 1 (14) and stop at version 2 (26).
  for (int version = 1; version <= 40; ++version) {
    if (bytes <= qr_capacity(version, level)) return version;
  }
  return 0;
}

}  // namespace pelu::label
