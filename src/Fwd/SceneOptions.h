#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"

namespace Halvenmark::Fwd {

// The switches one frame of a scene renders with: the 3D layer's root fills
// them from its properties, the frame's request and the editor before each
// frame, and the scene's passes, its render manager and its main layer read
// them while the frame renders.
struct SceneOptions
{
    // "Composite Blend Mode".
    int32_t m_compositeBlendMode = 0;
    // The main pass clears colour, to m_clearColour.
    bool m_clearEnabled = false;
    Core::Vector4 m_clearColour{0.0f, 0.0f, 0.0f, 1.0f};
    // Render targets are multisampled.
    bool m_antialiasing = false;
    // Post-process nodes run in the post-processing pass.
    bool m_postProcessingEnabled = true;
    bool m_deferredRendering = false;
    bool m_linearSpaceLighting = false;
    // The deferred renderer's ray-traced lighting; the root leaves it as it is.
    bool m_raytraceLighting = false;
    bool m_highDynamicRange = false;
    // Only with m_highDynamicRange.
    bool m_ditherHighDynamicRange = false;
    bool m_zPrePass = false;
    bool m_orderIndependentTransparency = false;
    // After the frame, the output's alpha is forced to 1.
    bool m_postClearAlpha = false;
    // Bit 31 of the request's view mode.
    bool m_viewModeFlag = false;
    // Seen through a scene camera, not one of the axis-aligned editor views.
    bool m_standardView = true;
    bool m_viewLayerAlpha = false;
    // The document's "SelectLayersSeparately" setting.
    bool m_selectLayersSeparately = false;
    bool m_vrOptimisations = false;
    // Keep a picking target and answer picks.
    bool m_pickingEnabled = false;
    bool m_outputPremultipliedAlpha = false;
    // The request's view mode without bit 31; 0 the final image.
    int32_t m_viewMode = 0;
};

} // namespace Halvenmark::Fwd
