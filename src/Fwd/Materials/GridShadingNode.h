#pragma once

#include <cstdint>
#include <string>

#include "Fwd/Materials/ShadingBaseNode.h"

namespace Halvenmark::Fwd {

// Anti-aliased grid lines around every whole coordinate of the mapped
// point, along one, two or three axes.
class GridShadingNode : public ShadingBaseNode
{
public:
    GridShadingNode();
    ~GridShadingNode() override;

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void BindParams(RenderContext& ctx, BaseShader* shader) override;
    void WriteEvaluationCode(std::string& text, int32_t stage) override;
    void WriteDeclarations(std::string& text, uint32_t& counter) override;

    // The helper that draws the lines: a texture coordinate has two
    // components, so its grid has at most two axes.
    const char* GridFunction() const;

    Scenegraph::Envelope m_lineWidth{"Line Width", 0.1f};
    Scenegraph::Envelope m_contrast{"Contrast", 0.5f};
    Scenegraph::Envelope m_hardness{"Hardness", 1.0f};
    int32_t m_mappingType = kWorldPosition;
    int32_t m_dimension = 1;

    std::string m_transformName;
    std::string m_widthName;
    std::string m_contrastName;
    std::string m_hardnessName;
    std::string m_blendAmountName;
};

} // namespace Halvenmark::Fwd
