#pragma once

#include <cstdint>
#include <string>

#include "Fwd/Materials/ShadingBaseNode.h"

namespace Halvenmark::Fwd {

// A ramp from 0 at the minimum to 1 at the maximum along one axis of the
// mapped point, shaped by a power.
class GradientShadingNode : public ShadingBaseNode
{
public:
    GradientShadingNode();
    ~GradientShadingNode() override;

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void BindParams(RenderContext& ctx, BaseShader* shader) override;
    void WriteEvaluationCode(std::string& text, int32_t stage) override;
    void WriteDeclarations(std::string& text, uint32_t& counter) override;

    // "y" for axis 1, "z" for 2, "x" for any other value.
    const char* AxisLetter() const;

    Scenegraph::Envelope m_minPosition{"Min Position", 0.0f};
    Scenegraph::Envelope m_maxPosition{"Max Position", 1.0f};
    Scenegraph::Envelope m_power{"Power", 1.0f};
    int32_t m_mappingType = kWorldPosition;
    int32_t m_axis = 0;

    std::string m_transformName;
    std::string m_minName;
    std::string m_maxName;
    std::string m_powerName;
    std::string m_blendAmountName;
};

} // namespace Halvenmark::Fwd
