/*
 * Wraps two image effects, the screen warp and the mirror with its kalaidoscope modes, as property
 * holders for their engine nodes. Both constructors declare their properties and then switch alpha
 * on; both UpdateEngineNode methods run the base update, bind the floats as envelopes and apply
 * the shader last. The mirror also copies two integer modes, answers queries about its choices,
 * and resets its node's state on certain events. The names and the alpha helper at the top are
 * shared by the two classes.
 */
#include "FwdFX/PostProcess/FwdScreenWarpMirrorPostProcess.h"

#include "FXBase/Document/Event.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace ScreenWarpMirrorWrapperDetail {

using WrapperQueries::kAttributes;

// The constructors declare properties under these names and the bindings and choice lists look
// them up again, so the exact spelling matters. The text is also the property's identity, which
// makes a respelling a change of key.
constexpr const char* kAmount = "Amount";
constexpr const char* kInnerRadius = "Inner Radius";
constexpr const char* kOuterRadius = "Outer Radius";
constexpr const char* kRotation = "Rotation";
constexpr const char* kPositionX = "Position X";
constexpr const char* kPositionY = "Position Y";
constexpr const char* kNumMirrors = "Num Mirrors";
constexpr const char* kKalaidoscopeSpeed = "Kalaidoscope Speed";
constexpr const char* kKalaidoscopeOffset = "Kalaidoscope Offset";
constexpr const char* kMode = "Mode";
constexpr const char* kUpdateTimeMode = "Update Time Mode";

// These numbers end up in m_mode and are copied to the engine as they are; 0, the plain mirror, is
// the constructor's default.
constexpr WrapperQueries::Option kMirrorModes[] = {
    {0, "Mirror"}, {1, "Simple Kalaidoscope"}, {2, "Full Kalaidoscope"}};
constexpr WrapperQueries::ChoiceProperty kMirrorChoices[] = {
    {kMode, kMirrorModes},
    {kUpdateTimeMode, WrapperQueries::kUpdateTimeModes},
    {PostProcessWrappers::kApplyToSolidGeometryOnly, WrapperQueries::kNoYes}};

// Unlike the other image effects, the warps process alpha unless told not
// to.
void AffectAlphaByDefault(FXBase::PropertyManager& wrapper)
{
    // If no alpha property is found nothing happens. The value text is set and the default text is
    // left as it was declared.
    if (FXBase::Property* alpha = wrapper.FindProperty(FwdBaseVideoProcessingNode::kChannelsGroup, "Alpha"))
        alpha->SetValueText("1");
}

} // namespace ScreenWarpMirrorWrapperDetail

// ---- Screen warp -----------------------------------------------------------------------

FwdScreenWarpPostProcess::FwdScreenWarpPostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    using namespace ScreenWarpMirrorWrapperDetail;
    SetNodeShape(kNodeShape);
    AddFloatProperty(kAttributes, kAmount, "1", &m_amount);
    AddFloatProperty(kAttributes, kInnerRadius, "0", &m_innerRadius);
    AddFloatProperty(kAttributes, kOuterRadius, "1", &m_outerRadius);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
    // Has to run in the constructor body: by then the base constructor has finished, so a property
    // it declared can be found.
    AffectAlphaByDefault(*this);
}

FwdScreenWarpPostProcess::~FwdScreenWarpPostProcess() = default;

void FwdScreenWarpPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace ScreenWarpMirrorWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::ScreenWarpPostProcess& target =
        ChooseEngineNode<Fwd::ScreenWarpPostProcess>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // The names tie each envelope to the property declared in the constructor; inner radius 0 and
    // outer radius 1 are the starting values.
    BindPropertyEnvelope(kAttributes, kAmount, 0, &target.m_amount);
    BindPropertyEnvelope(kAttributes, kInnerRadius, 0, &target.m_innerRadius);
    BindPropertyEnvelope(kAttributes, kOuterRadius, 0, &target.m_outerRadius);
    m_shaderProperty.Apply(target);
}

// ---- Mirror ----------------------------------------------------------------------------

FwdMirrorPostProcess::FwdMirrorPostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    using namespace ScreenWarpMirrorWrapperDetail;
    SetNodeShape(kNodeShape);
    AddFloatProperty(kAttributes, kRotation, "0", &m_rotation);
    // The position starts off centre at -1 in X while Y starts at 0; these texts are what a new
    // mirror begins with.
    AddFloatProperty(kAttributes, kPositionX, "-1", &m_positionX);
    AddFloatProperty(kAttributes, kPositionY, "0", &m_positionY);
    AddFloatProperty(kAttributes, kNumMirrors, "1", &m_numMirrors);
    AddFloatProperty(kAttributes, kKalaidoscopeSpeed, "1", &m_kalaidoscopeSpeed);
    AddFloatProperty(kAttributes, kKalaidoscopeOffset, "0", &m_kalaidoscopeOffset);
    AddIntProperty(kAttributes, kMode, "0", &m_mode);
    AddIntProperty(kAttributes, kUpdateTimeMode, "0", &m_updateTimeMode);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
    AffectAlphaByDefault(*this);
}

FwdMirrorPostProcess::~FwdMirrorPostProcess() = default;

void FwdMirrorPostProcess::HandleEvent(FXBase::Event* event)
{
    // Runs for every event, before the type is looked at, so the envelopes are updated ahead of
    // any reset.
    UpdateEnvelopes(0.0f, 0.0f);
    // A null event gets -1 in place of a type, which avoids calling GetType through a null
    // pointer.
    const int32_t type = event ? event->GetType() : -1;
    // Leaving the active range and an explicit state reset are treated alike, so the effect does
    // not resume from old state.
    if (type == FXBase::Event::kOutOfRange || type == FXBase::Event::kResetState)
    {
        // Both calls act on the wrapper's own m_node, not on a node that was handed to
        // UpdateEngineNode. The kalaidoscope time has its own reset beside the general one.
        m_node.ResetState();
        m_node.ResetKalaidoscopeTime();
    }
    // The base receives the event whatever its type, after the mirror's own reset is done.
    FwdBaseVideoProcessingNode::HandleEvent(event);
}

void FwdMirrorPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace ScreenWarpMirrorWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::MirrorPostProcess& target =
        ChooseEngineNode<Fwd::MirrorPostProcess>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    BindPropertyEnvelope(kAttributes, kRotation, 0, &target.m_rotation);
    BindPropertyEnvelope(kAttributes, kPositionX, 0, &target.m_positionX);
    BindPropertyEnvelope(kAttributes, kPositionY, 0, &target.m_positionY);
    BindPropertyEnvelope(kAttributes, kNumMirrors, 0, &target.m_numMirrors);
    BindPropertyEnvelope(kAttributes, kKalaidoscopeSpeed, 0, &target.m_kalaidoscopeSpeed);
    BindPropertyEnvelope(kAttributes, kKalaidoscopeOffset, 0, &target.m_kalaidoscopeOffset);
    // The modes are integers without an envelope, so they are copied at each update and do not
    // animate between updates, unlike the six floats bound above.
    target.m_mode = m_mode;
    target.m_updateTimeMode = m_updateTimeMode;
    m_shaderProperty.Apply(target);
}

bool FwdMirrorPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace ScreenWarpMirrorWrapperDetail;
    // The shader query comes first, then the choice table, which covers both modes; the base
    // answers what remains.
    return WrapperQueries::AnswerShaderClass(query) || WrapperQueries::AnswerChoice(query, kMirrorChoices) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
