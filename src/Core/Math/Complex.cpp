#include "Core/Math/Complex.h"

#include <cmath>

#include "Base/LogMessage.h"

namespace Halvenmark::Core {

void Complex::SetRootOfUnity(unsigned p, unsigned n)
{
    // p is unsigned, so only the upper bound can fail; the report keeps the
    // full range condition.
    if (p > n)
        HM_REPORT(Assert, "0<=p && p<=n") << "Complex.SetRootOfUnity: root index out of range";
    const double angle =
        n == 0 ? 0.0 : 2.0 * 3.14159265358979323846 * static_cast<double>(p) / static_cast<double>(n);
    re = static_cast<float>(std::cos(angle));
    im = static_cast<float>(std::sin(angle));
}

} // namespace Halvenmark::Core
