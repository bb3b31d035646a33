// Greatest common divisor.
#pragma once

#include <cstdint>

// A zero argument gives the other one; two zeros give 0.
uint32_t Gcd(uint32_t a, uint32_t b);
