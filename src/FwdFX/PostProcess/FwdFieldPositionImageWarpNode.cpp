/*
 * Connects a simulated image warp to the document: five float settings, a simulation size and a
 * shader. The constructor declares them and turns the base's alpha channel property on. At each
 * update the floats are bound to envelopes on the chosen engine node, whereas the size is copied
 * as two integers after clamping. The clamp is a static function of its own, so the limits can be
 * applied without a wrapper object.
 */
#include "FwdFX/PostProcess/FwdFieldPositionImageWarpNode.h"

#include <algorithm>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace FieldPositionWarpWrapperDetail {

using WrapperQueries::kAttributes;

constexpr const char* kSimulationSpeed = "Simulation Speed";
constexpr const char* kVelocityScale = "Velocity Scale";
constexpr const char* kDisplacementScale = "Displacement Scale";
constexpr const char* kVelocityDampening = "Velocity Dampening";
constexpr const char* kBrightness = "Brightness";
constexpr const char* kWidth = "Width";
constexpr const char* kHeight = "Height";

} // namespace FieldPositionWarpWrapperDetail

FwdFieldPositionImageWarpNode::FwdFieldPositionImageWarpNode()
    : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    using namespace FieldPositionWarpWrapperDetail;
    // Each default text matches the member's initialiser in the header, for instance "1" and 1.0f;
    // keep the pairs equal.
    AddFloatProperty(kAttributes, kSimulationSpeed, "1", &m_simulationSpeed);
    AddFloatProperty(kAttributes, kVelocityScale, "1", &m_velocityScale);
    AddFloatProperty(kAttributes, kDisplacementScale, "1", &m_displacementScale);
    AddFloatProperty(kAttributes, kVelocityDampening, "0", &m_velocityDampening);
    AddFloatProperty(kAttributes, kBrightness, "0", &m_brightness);
    AddIntProperty(kAttributes, kWidth, "0", &m_width);
    AddIntProperty(kAttributes, kHeight, "0", &m_height);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
    // Unlike the other image effects, the warps move alpha too unless told
    // not to.
    if (FXBase::Property* alpha = FindProperty(kChannelsGroup, "Alpha"))
        alpha->SetValueText("1");
}

FwdFieldPositionImageWarpNode::~FwdFieldPositionImageWarpNode() = default;

int32_t FwdFieldPositionImageWarpNode::ClampSimulationSide(int32_t side)
{
    // Values in range pass unchanged, so 512 stays 512, while -5 becomes 0 and 10000 becomes 8192.
    // A negative side therefore ends up with the same meaning as 0, which is to follow the image.
    return std::clamp(side, 0, kMaxSimulationSide);
}

void FwdFieldPositionImageWarpNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace FieldPositionWarpWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::FieldPositionImageWarpNode& target = ChooseEngineNode<Fwd::FieldPositionImageWarpNode>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    BindPropertyEnvelope(kAttributes, kSimulationSpeed, 0, &target.m_simulationSpeed);
    BindPropertyEnvelope(kAttributes, kVelocityScale, 0, &target.m_velocityScale);
    BindPropertyEnvelope(kAttributes, kDisplacementScale, 0, &target.m_displacementScale);
    BindPropertyEnvelope(kAttributes, kVelocityDampening, 0, &target.m_velocityDampening);
    BindPropertyEnvelope(kAttributes, kBrightness, 0, &target.m_brightness);
    m_shaderProperty.Apply(target);
    // Clamping happens on the way to the engine only; m_width and m_height keep what the document
    // holds. The sides are treated separately, so one can be 0 while the other is fixed.
    target.m_simulationWidth = ClampSimulationSide(m_width);
    target.m_simulationHeight = ClampSimulationSide(m_height);
}

bool FwdFieldPositionImageWarpNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerShaderClass(query) || FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
