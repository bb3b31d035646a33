/*
 * Euclid's algorithm by remainders: 12 and 18 become 12 and 6, then 0 and 6, giving 6.
 */
#include "filter/Gcd.h"

uint32_t Gcd(uint32_t a, uint32_t b) {
  while (a != 0 && b != 0) {
    if (a > b) a %= b;
    else b %= a;
  }
  return a ? a : b;
}
