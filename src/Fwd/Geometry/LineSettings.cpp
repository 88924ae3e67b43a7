/*
 * Turns a node's line block into the numbers the deform context carries, taking each envelope at
 * its current value, so a context filled earlier does not follow later changes.
 */
#include "Fwd/Geometry/LineSettings.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Fwd/Render/ObjectDeformContext.h"
#include "Resource/MaterialParameters.h"

namespace Halvenmark::Fwd {

void CopyLineSettings(const HalvenmarkResource::LineParameters& lines, ObjectDeformContext& deform)
{
    // A width of 2 becomes 0.02.
    deform.m_lineThickness = lines.m_thickLineWidth.GetCurrentValue() * 0.01f;
    deform.m_lineDepthBias = lines.m_lineDepthBias.GetCurrentValue();
    // Cosine is even, so without the clamp -60 degrees would act like 60. Clamped, it becomes 0
    // and gives a cosine of 1, while 60 gives 0.5.
    const float angle = std::max(lines.m_lineNormalDifferenceAngle.GetCurrentValue(), 0.0f);
    deform.m_normalDifference = std::cos(angle * std::numbers::pi_v<float> / 180.0f);
    deform.m_normalFadeSharpness = std::max(lines.m_lineNormalFadeSharpness.GetCurrentValue(), 0.0f);
    deform.m_silhouetteFadeSharpness = std::max(lines.m_lineSilhouetteFadeSharpness.GetCurrentValue(), 0.0f);
    deform.m_lineWeights[0] = lines.m_unsharedLinesWeight.GetCurrentValue();
    deform.m_lineWeights[1] = lines.m_silhouetteLinesWeight.GetCurrentValue();
    deform.m_lineWeights[2] = lines.m_normalDifferenceLinesWeight.GetCurrentValue();
    deform.m_lineWeights[3] = lines.m_otherLinesWeight.GetCurrentValue();
    deform.m_lineMode = lines.m_lineFlags;
    deform.m_useVertexColours = lines.m_useVertexColours;
}

} // namespace Halvenmark::Fwd
