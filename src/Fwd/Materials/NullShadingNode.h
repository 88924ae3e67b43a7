#pragma once

#include <cstdint>
#include <string>

#include "Fwd/Materials/ShadingBaseNode.h"

namespace Halvenmark::Fwd {

// The mapped point itself through the node's transform, swizzled: a
// coordinate, one component in all four, or a biased colour of the point
// or of its direction.
class NullShadingNode : public ShadingBaseNode
{
public:
    enum Swizzle : int32_t
    {
        kXyzw = 0,
        kX = 1,
        kY = 2,
        kZ = 3,
        kW = 4,
        kBiased = 5,
        kNormalisedBiased = 6,
    };

    NullShadingNode();
    ~NullShadingNode() override;

    void BindParams(RenderContext& ctx, BaseShader* shader) override;
    void WriteEvaluationCode(std::string& text, int32_t stage) override;
    void WriteDeclarations(std::string& text, uint32_t& counter) override;

    // The swizzle of a mask below 6; "xxxx" for a mask outside the list.
    static const char* SwizzleText(int32_t swizzle);

    int32_t m_mappingType = kWorldPosition;
    int32_t m_swizzle = kXyzw;

    std::string m_transformName;
    std::string m_blendAmountName;
};

} // namespace Halvenmark::Fwd
