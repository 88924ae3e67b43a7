#include "Core/Math/Sobol.h"

#include "Base/LogMessage.h"

namespace Halvenmark::Sobol {

float Sample(uint64_t index, unsigned dimension, uint32_t scramble)
{
    HM_ASSERT(dimension < Sobol::Matrices::num_dimensions);
    // There are no columns beyond the table; 0 is a valid sample value, so
    // a caller that ignores the report still gets a usable number.
    if (dimension >= Matrices::num_dimensions)
        return 0.0f;

    const uint32_t* columns = Matrices::GetColumns(dimension);
    uint32_t result = scramble;
    // Indices of 2^52 and above have no columns for their top bits; those
    // bits contribute nothing.
    for (unsigned k = 0; index != 0 && k < Matrices::num_columns; ++k, index >>= 1)
    {
        if (index & 1u)
            result ^= columns[k];
    }
    constexpr float kTwoToMinus32 = 2.3283064e-10f;
    return static_cast<float>(result) * kTwoToMinus32;
}

} // namespace Halvenmark::Sobol
