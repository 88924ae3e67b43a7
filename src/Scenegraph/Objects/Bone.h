#pragma once

#include <cstdint>
#include <string>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Scenegraph {

// A skinning bone: the rest pose in its skeleton's space (chained through
// parent bones), the influence settings the object's skinning reads, and
// world-rotation controllers whose world rotation it takes over at run time.
class Bone : public Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 19;

    Bone() = default;
    ~Bone() override;

    uint32_t GetNodeTypeId() const override { return Node::m_nodeTypeId * m_nodeTypeId; }
    void BuildTransformPaths(BaseNode* parent) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    void UpdateWorldTransform(TransformState& ctx, BaseNode* parent) override;
    void CopyTo(BaseNode* target) override;

    void ComputeRestTransform(BaseNode* parent);

    void SetRestPosition(float x, float y, float z) { m_restPosition = Core::Vector3(x, y, z); }
    // Heading, pitch, bank in radians.
    void SetRestDirection(float heading, float pitch, float bank) { m_restDirection = Core::Vector3(heading, pitch, bank); }
    void SetWeightMapName(const char* name) { m_weightMapName = name ? name : ""; }
    void SetHeadingLimits(float minimum, float maximum) { SetLimits(m_headingLimits, minimum, maximum); }
    void SetPitchLimits(float minimum, float maximum) { SetLimits(m_pitchLimits, minimum, maximum); }
    void SetBankLimits(float minimum, float maximum) { SetLimits(m_bankLimits, minimum, maximum); }

    static Bone* AsBone(Core::BaseNode* node)
    {
        return node && node->IsAKindOf(m_nodeTypeId) ? dynamic_cast<Bone*>(node) : nullptr;
    }

    NodeInput m_worldRotationController{"World Rotation Controller", Core::kManyLinkInput};
    Core::Matrix m_controllerMatrix;
    Core::Matrix m_restMatrix;
    Core::Matrix m_parentRestMatrix;
    Core::Matrix m_inverseRestMatrix;
    int32_t m_active = 1;
    std::string m_weightMapName;
    // The name the object's bone entries are matched by before the node's
    // own name; set by the scene importers, like the import flag.
    std::string m_secondName;
    int32_t m_imported = 0;
    int32_t m_weightMapOnly = 0;
    Core::Vector3 m_restPosition;
    // Heading, pitch, bank in radians.
    Core::Vector3 m_restDirection;
    float m_restLength = 0.0f;
    float m_minRange = 0.0f;
    float m_maxRange = 1.0f;
    int32_t m_falloffType = 5;
    int32_t m_scaleStrength = 0;
    int32_t m_limitedRange = 0;
    float m_strength = 1.0f;
    // Minimum, maximum in radians.
    float m_headingLimits[2] = {-6.2831855f, 6.2831855f};
    float m_pitchLimits[2] = {-6.2831855f, 6.2831855f};
    float m_bankLimits[2] = {-6.2831855f, 6.2831855f};

private:
    static void SetLimits(float (&limits)[2], float minimum, float maximum)
    {
        limits[0] = minimum;
        limits[1] = maximum;
    }
};

} // namespace Halvenmark::Scenegraph
