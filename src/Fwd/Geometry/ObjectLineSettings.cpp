#include "Fwd/Geometry/ObjectLineSettings.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Fwd/Render/ObjectDeformContext.h"

namespace Halvenmark::Fwd {

// Defined beside the settings so the render core never includes the
// geometry family: the deform context only knows the settings by name.
void ObjectDeformContext::SetLineSettings(const ObjectLineSettings& settings)
{
    m_lineThickness = settings.m_thickLineWidth.GetCurrentValue() * 0.01f;
    m_lineDepthBias = settings.m_lineDepthBias.GetCurrentValue();
    const float angle = std::max(settings.m_normalDifferenceAngle.GetCurrentValue(), 0.0f);
    m_normalDifference = std::cos(angle * std::numbers::pi_v<float> / 180.0f);
    m_normalFadeSharpness = std::max(settings.m_normalFadeSharpness.GetCurrentValue(), 0.0f);
    m_silhouetteFadeSharpness = std::max(settings.m_silhouetteFadeSharpness.GetCurrentValue(), 0.0f);
    m_lineWeights[0] = settings.m_unsharedLinesWeight.GetCurrentValue();
    m_lineWeights[1] = settings.m_silhouetteLinesWeight.GetCurrentValue();
    m_lineWeights[2] = settings.m_normalDifferenceLinesWeight.GetCurrentValue();
    m_lineWeights[3] = settings.m_otherLinesWeight.GetCurrentValue();
    m_lineMode = settings.m_lineMode;
    m_useVertexColours = settings.m_useVertexColours;
}

} // namespace Halvenmark::Fwd
