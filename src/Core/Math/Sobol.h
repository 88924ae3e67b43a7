#pragma once

#include <cstdint>

namespace Halvenmark::Sobol {

// Generator matrices of the Sobol sequence: for each dimension, column k is
// XORed into a sample when bit k of its index is set.
struct Matrices
{
    static constexpr unsigned num_dimensions = 1024;
    static constexpr unsigned num_columns = 52;

    // The num_columns columns of one dimension; null for a dimension at or
    // above num_dimensions.
    static const uint32_t* GetColumns(unsigned dimension);
};

// The index-th point of the sequence in one dimension, scrambled by XOR with
// scramble, as a value in [0, 1] (patterns close to 2^32 round to 1 in float).
// A dimension outside the table is reported and gives 0.
float Sample(uint64_t index, unsigned dimension, uint32_t scramble);

} // namespace Halvenmark::Sobol
