#pragma once

#include <cstdint>

#include "Core/System/Envelope.h"

namespace Halvenmark::Fwd {

// Stand-in of the first geometry family's line settings of an object node:
// the envelopes and switches the deform context copies before a line draw.
// The family's own object node completes it.
class ObjectLineSettings
{
public:
    ObjectLineSettings()
    {
        m_thickLineWidth.m_name = "Thick Line Width";
        m_lineDepthBias.m_name = "Line Depth Bias";
        m_normalDifferenceAngle.m_name = "Line Normal Difference Angle";
        m_normalFadeSharpness.m_name = "Line Normal Fade Sharpness";
        m_silhouetteFadeSharpness.m_name = "Line Silhouette Fade Sharpness";
        m_unsharedLinesWeight.m_name = "Unshared Lines Weight";
        m_silhouetteLinesWeight.m_name = "Silhouette Lines Weight";
        m_normalDifferenceLinesWeight.m_name = "Normal Difference Lines Weight";
        m_otherLinesWeight.m_name = "Other Lines Weight";
    }

    Core::Envelope m_thickLineWidth{1.0f};
    Core::Envelope m_lineDepthBias{0.005f};
    Core::Envelope m_normalDifferenceAngle{0.0f};
    Core::Envelope m_normalFadeSharpness{1.0f};
    Core::Envelope m_silhouetteFadeSharpness{1000.0f};
    Core::Envelope m_unsharedLinesWeight{1.0f};
    Core::Envelope m_silhouetteLinesWeight{1.0f};
    Core::Envelope m_normalDifferenceLinesWeight{1.0f};
    Core::Envelope m_otherLinesWeight{1.0f};
    int32_t m_lineMode = 0;
    int32_t m_useVertexColours = 0;
};

} // namespace Halvenmark::Fwd
