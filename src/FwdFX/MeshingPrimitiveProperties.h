#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace Halvenmark::FXBase {
class Effect;
struct PropertyQuery;
} // namespace Halvenmark::FXBase

namespace Halvenmark::Scenegraph {
class BaseNode;
}

namespace Halvenmark::FwdFX {

// How a signed-distance shape combines with the shapes before it and the
// colour it gives the surface: the same properties in every meshing shape
// wrapper, so they live in one block that the wrapper embeds, declares from
// its constructor, asks first from its property query and applies from its
// engine-node update.
class MeshingPrimitiveProperties
{
public:
    enum CsgMode : int32_t
    {
        kReplace = 0,
        kUnion = 1,
        kIntersection = 2,
        kSubtract = 3,
        kBlend = 4,
        kUnionBlend = 5,
        kCustomCode = 6,
        kSmoothUnion = 7,
        kSmoothSubtract = 8,
        kOffset = 9,
    };

    static constexpr const char* kGroup = "Attributes";

    // The "CSG Mode" item list, values 0 to 9 with their labels; wrappers
    // that declare the mode themselves offer a selection of it.
    using Option = std::pair<int32_t, const char*>;
    static std::span<const Option> CsgModeOptions();

    MeshingPrimitiveProperties() = default;
    ~MeshingPrimitiveProperties() = default;

    MeshingPrimitiveProperties(const MeshingPrimitiveProperties&) = delete;
    MeshingPrimitiveProperties& operator=(const MeshingPrimitiveProperties&) = delete;

    // Declares the six properties in the owner's "Attributes" group.
    void Declare(FXBase::Effect* owner);
    // False for queries the block does not answer; the owner then answers
    // them itself.
    bool QueryProperty(FXBase::PropertyQuery& query) const;
    // Null means the owner's own engine node. Engine nodes that are not
    // meshing nodes receive nothing.
    void ApplyToEngineNode(Scenegraph::BaseNode* engineNode);
    // Only the colour, as a wrapper hands it over every frame so that an
    // animated colour needs no edit notice; null means the owner's own
    // engine node.
    void CopyColourToEngineNode(Scenegraph::BaseNode* engineNode) const;

    int32_t GetCsgMode() const { return m_csgMode; }

private:
    FXBase::Effect* m_owner = nullptr;
    // The declared defaults, so queries answer right before the first
    // evaluation.
    float m_materialColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t m_csgMode = kUnion;
    float m_csgBlendWeight = 1.0f;
    std::string m_customCsgCode;
    int32_t m_affectColour = 0;
    int32_t m_alwaysEnabled = 0;
};

} // namespace Halvenmark::FwdFX
