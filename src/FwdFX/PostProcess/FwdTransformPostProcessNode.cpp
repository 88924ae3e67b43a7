/*
 * Offers an image transform as properties and passes them to an engine node. Position, rotation
 * and scale sit in their own group and are bound as envelopes, while the two wrap modes are plain
 * integers copied at each update. The constructor must declare a property under the same group and
 * name that UpdateEngineNode later binds.
 */
#include "FwdFX/PostProcess/FwdTransformPostProcessNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace TransformImageWrapperDetail {

using WrapperQueries::kAttributes;

constexpr const char* kTransformGroup = "Transform";
constexpr const char* kWrapModeX = "Wrap Mode X";
constexpr const char* kWrapModeY = "Wrap Mode Y";
constexpr const char* kPositionX = "Position X";
constexpr const char* kPositionY = "Position Y";
constexpr const char* kRotation = "Rotation";
constexpr const char* kScaleX = "Scale X";
constexpr const char* kScaleY = "Scale Y";

// The values go to the engine unchanged, so "Clip" arrives there as 2.
constexpr WrapperQueries::Option kWrapModes[] = {{0, "Clamp"}, {1, "Repeat"}, {2, "Clip"}};
// Both axes share one list, so a mode added to it is offered for X and Y alike.
constexpr WrapperQueries::ChoiceProperty kWrapChoices[] = {{kWrapModeX, kWrapModes}, {kWrapModeY, kWrapModes}};

} // namespace TransformImageWrapperDetail

// The base constructor runs first, which lets the last step of the body look for the "Alpha"
// property in the channels group. If no such property is found, that step is skipped and nothing
// fails.
FwdTransformPostProcessNode::FwdTransformPostProcessNode() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    using namespace TransformImageWrapperDetail;
    SetNodeShape(kNodeShape);
    AddIntProperty(kAttributes, kWrapModeX, "0", &m_wrapModeX);
    AddIntProperty(kAttributes, kWrapModeY, "0", &m_wrapModeY);
    AddFloatProperty(kTransformGroup, kPositionX, "0", &m_positionX);
    AddFloatProperty(kTransformGroup, kPositionY, "0", &m_positionY);
    AddFloatProperty(kTransformGroup, kRotation, "0", &m_rotation);
    // Scales start at 1 while the position and rotation start at 0, which together describe an
    // unmoved image.
    AddFloatProperty(kTransformGroup, kScaleX, "1", &m_scaleX);
    AddFloatProperty(kTransformGroup, kScaleY, "1", &m_scaleY);
    SetName(kTypeName);
    // Unlike most image effects, moving the image moves its alpha too
    // unless told not to.
    if (FXBase::Property* alpha = FindProperty(kChannelsGroup, "Alpha"))
        alpha->SetValueText("1");
}

FwdTransformPostProcessNode::~FwdTransformPostProcessNode() = default;

void FwdTransformPostProcessNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace TransformImageWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    // From here on the values go to target, which need not be m_node, so a reader of GetNode()
    // sees them only when the wrapper's own node was chosen.
    Fwd::TransformPostEffectNode& target = ChooseEngineNode<Fwd::TransformPostEffectNode>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    BindPropertyEnvelope(kTransformGroup, kPositionX, 0, &target.m_positionX);
    BindPropertyEnvelope(kTransformGroup, kPositionY, 0, &target.m_positionY);
    BindPropertyEnvelope(kTransformGroup, kRotation, 0, &target.m_rotation);
    BindPropertyEnvelope(kTransformGroup, kScaleX, 0, &target.m_scaleX);
    BindPropertyEnvelope(kTransformGroup, kScaleY, 0, &target.m_scaleY);
    target.m_wrapModeX = m_wrapModeX;
    target.m_wrapModeY = m_wrapModeY;
    // Raised on every update without comparing old and new values, so an update that alters
    // nothing still marks the node.
    target.m_changed = true;
    // Cleared each time, so an effect placed on the target elsewhere lasts only until the next
    // update.
    target.m_shader = nullptr;
}

bool FwdTransformPostProcessNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace TransformImageWrapperDetail;
    return WrapperQueries::AnswerChoice(query, kWrapChoices) || FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
