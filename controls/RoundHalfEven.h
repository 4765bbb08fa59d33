#pragma once

#include <cstdint>

namespace korvid {

// numerator / denominator rounded to the nearest integer, halves to the even neighbour, computed
// exactly in integers so that 187 * 50 / 100 = 93.5 gives 94 on every machine. denominator > 0.
constexpr int64_t RoundHalfEven(int64_t numerator, int64_t denominator) {
    int64_t q = numerator / denominator;
    int64_t r = numerator % denominator;
    if (r < 0) { // floor division, so that the remainder is never negative
        q -= 1;
        r += denominator;
    }
    if (2 * r > denominator || (2 * r == denominator && q % 2 != 0))
        q += 1;
    return q;
}

} // namespace korvid
