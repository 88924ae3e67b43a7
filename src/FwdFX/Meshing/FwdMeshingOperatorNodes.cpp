/*
 * Connects the group, displacement, repeat, mirror, spherical inversion and cloner nodes of the
 * document with their engine counterparts. All but displacement build on MeshingOperatorWrapper,
 * whose constructor declares the CSG mode and blend weight before the properties added here. Each
 * UpdateEngineNode obtains its target from BeginEngineUpdate, binds floats as envelopes by
 * property name, copies integers as stored and ends with FinishEngineUpdate. The queries give the
 * editor the item lists, with the CSG list shared through one function.
 */
#include "FwdFX/Meshing/FwdMeshingOperatorNodes.h"

#include <string>

#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::Option;

constexpr Option kDisplacementDirections[] = {{Fwd::MeshingDisplacementNode::kNormal, "Normal"},
                                              {Fwd::MeshingDisplacementNode::kSpherical, "Spherical"},
                                              {Fwd::MeshingDisplacementNode::kDirectional, "Directional"}};

constexpr Option kRepeatAxes[] = {
    {Fwd::MeshingRepeatNode::kX, "X Axis"},   {Fwd::MeshingRepeatNode::kY, "Y Axis"},
    {Fwd::MeshingRepeatNode::kZ, "Z Axis"},   {Fwd::MeshingRepeatNode::kXY, "XY Axis"},
    {Fwd::MeshingRepeatNode::kYZ, "YZ Axis"}, {Fwd::MeshingRepeatNode::kXZ, "XZ Axis"},
    {Fwd::MeshingRepeatNode::kXYZ, "XYZ Axis"}};

// Seven folds across axes, then three octant folds. A row pairs the engine's constant with its
// label, so moving rows changes the order shown and not the meaning of stored values.
constexpr Option kMirrorFolds[] = {
    {Fwd::MeshingMirrorNode::kMirrorX, "X Axis"},     {Fwd::MeshingMirrorNode::kMirrorY, "Y Axis"},
    {Fwd::MeshingMirrorNode::kMirrorZ, "Z Axis"},     {Fwd::MeshingMirrorNode::kMirrorXY, "XY Axis"},
    {Fwd::MeshingMirrorNode::kMirrorYZ, "YZ Axis"},   {Fwd::MeshingMirrorNode::kMirrorXZ, "XZ Axis"},
    {Fwd::MeshingMirrorNode::kMirrorXYZ, "XYZ Axis"}, {Fwd::MeshingMirrorNode::kOctantXY, "XY Octant"},
    {Fwd::MeshingMirrorNode::kOctantYZ, "YZ Octant"}, {Fwd::MeshingMirrorNode::kOctantXZ, "XZ Octant"}};

// Indexed by axis, 0 for X to 2 for Z, in step with the member and engine arrays. The constructor
// and UpdateEngineNode both take the names from here, so a declared property and its envelope
// binding always agree.
constexpr const char* kRepeatSpacingNames[3] = {"Repeat Spacing X", "Repeat Spacing Y", "Repeat Spacing Z"};
constexpr const char* kRepeatCountNames[3] = {"Repeat Count X", "Repeat Count Y", "Repeat Count Z"};
constexpr const char* kMirrorOffsetNames[3] = {"Mirror Offset X", "Mirror Offset Y", "Mirror Offset Z"};

} // namespace

// Filters the shared list of CSG modes instead of keeping a second one, so a mode added to that
// list appears for these nodes as well.
bool AnswerMeshingOperatorCsgMode(FXBase::PropertyQuery& query, MeshingOperatorCsgModes modes)
{
    // Checked before the kind, so the query is left untouched for any other property.
    if (WrapperQueries::NameOf(query) != "CSG Mode")
        return false;
    switch (query.m_kind)
    {
    case FXBase::kQueryWidget:
        query.m_widget = FXBase::kWidgetChoice;
        return true;
    case FXBase::kQueryOptions:
        for (const MeshingPrimitiveProperties::Option& option : MeshingPrimitiveProperties::CsgModeOptions())
        {
            // Compares the mode's value and not its label, so renaming the item cannot bring it
            // back. With kAll the first test fails and no mode is skipped.
            if (modes == MeshingOperatorCsgModes::kWithoutSmoothSubtract &&
                option.first == MeshingPrimitiveProperties::kSmoothSubtract)
                continue;
            // A span of one element lets the filter decide mode by mode while keeping the order of
            // the shared list.
            WrapperQueries::AppendOptions(query, std::span<const Option>(&option, 1));
        }
        return true;
    default:
        return false;
    }
}

// --- Null

FwdMeshingDummyNode::FwdMeshingDummyNode()
{
    // Nothing is declared here: the two CSG properties already exist, because the base constructor
    // has run by now.
    FinishConstruction(GetNodeTypeName());
}

void FwdMeshingDummyNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    Fwd::MeshingDummyNode& target = BeginEngineUpdate(engineNode);
    BindCsgBlendWeight(target);
    // The mode is a plain integer and is copied at each update, whereas the blend weight above is
    // bound as an envelope.
    CopyCsgMode(target);
    FinishEngineUpdate(target);
}

// --- Displacement

FwdMeshingDisplacementNode::FwdMeshingDisplacementNode()
{
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddIntProperty(kAttributes, "Displacement Direction", "0", &m_displacementDirection);
    AddFloatProperty(kAttributes, "Blend Weight", "1", &m_blendWeight);
    AddFloatProperty(kAttributes, "Radius", "1000", &m_radius);
    AddFloatProperty(kAttributes, "Noise Amount", "1", &m_noiseAmount);
    AddFloatProperty(kAttributes, "Noise Scale", "1", &m_noiseScale);
    AddFloatProperty(kAttributes, "Noise Rate", "1", &m_noiseRate);
    FinishConstruction(GetNodeTypeName());
}

void FwdMeshingDisplacementNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    // This wrapper is built without the CSG block, so there is neither a blend weight to bind nor
    // a mode to copy.
    Fwd::MeshingDisplacementNode& target = BeginEngineUpdate(engineNode);
    BindAttributeEnvelope("Blend Weight", target.m_blendWeight);
    BindAttributeEnvelope("Radius", target.m_radius);
    BindAttributeEnvelope("Noise Amount", target.m_noiseAmount);
    BindAttributeEnvelope("Noise Scale", target.m_noiseScale);
    BindAttributeEnvelope("Noise Rate", target.m_noiseRate);
    // Copied without a range check; the three offered directions limit only what the editor lists.
    target.m_displacementDirection = m_displacementDirection;
    // The node has no built-in effect: an empty property leaves it none.
    target.m_selectedShader = ShaderInstanceOf(m_shader);
    FinishEngineUpdate(target);
}

bool FwdMeshingDisplacementNode::QueryOwnProperty(FXBase::PropertyQuery& query)
{
    static constexpr WrapperQueries::ChoiceProperty kChoices[] = {
        {"Displacement Direction", kDisplacementDirections}};
    // The choice is tried first. The shader class is asked only when the query is not about
    // "Displacement Direction".
    return WrapperQueries::AnswerChoice(query, kChoices) || WrapperQueries::AnswerShaderClass(query);
}

// --- Repeat

FwdMeshingRepeatNode::FwdMeshingRepeatNode()
{
    AddIntProperty(kAttributes, "Repeat Mode", "0", &m_repeatMode);
    AddIntProperty(kAttributes, "Repeat Positive Direction Only", "0", &m_positiveDirectionOnly);
    AddIntProperty(kAttributes, "Limit Repeat Count", "0", &m_limitRepeatCount);
    // All three spacings are declared before the first count, so the order is spacing X, Y, Z and
    // then count X, Y, Z. UpdateEngineNode binds them in the same order.
    for (int axis = 0; axis < 3; ++axis)
        AddFloatProperty(kAttributes, kRepeatSpacingNames[axis], "1", &m_repeatSpacing[axis]);
    // The counts are floats because they are bound as envelopes, which lets them be animated like
    // the spacings.
    for (int axis = 0; axis < 3; ++axis)
        AddFloatProperty(kAttributes, kRepeatCountNames[axis], "5", &m_repeatCount[axis]);
    FinishConstruction(GetNodeTypeName());
}

void FwdMeshingRepeatNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    Fwd::MeshingRepeatNode& target = BeginEngineUpdate(engineNode);
    BindCsgBlendWeight(target);
    for (int axis = 0; axis < 3; ++axis)
        BindAttributeEnvelope(kRepeatSpacingNames[axis], target.m_repeatSpacing[axis]);
    for (int axis = 0; axis < 3; ++axis)
        BindAttributeEnvelope(kRepeatCountNames[axis], target.m_repeatCount[axis]);
    // A stored mode outside the offered axes reaches the node as it is: the
    // code then repeats nothing.
    target.m_repeatMode = m_repeatMode;
    target.m_positiveDirectionOnly = m_positiveDirectionOnly;
    // Only this flag tells the engine whether the counts apply; they are bound whether it is set
    // or not.
    target.m_limitRepeatCount = m_limitRepeatCount;
    CopyCsgMode(target);
    FinishEngineUpdate(target);
}

bool FwdMeshingRepeatNode::QueryOwnProperty(FXBase::PropertyQuery& query)
{
    static constexpr WrapperQueries::ChoiceProperty kChoices[] = {{"Repeat Mode", kRepeatAxes}};
    // The base has to be asked explicitly, since this override replaces its answer. Without the
    // call "CSG Mode" would lose its item list and choice widget.
    return MeshingOperatorWrapper::QueryOwnProperty(query) || WrapperQueries::AnswerChoice(query, kChoices) ||
           WrapperQueries::AnswerSwitch(query, {"Limit Repeat Count", "Repeat Positive Direction Only"});
}

// --- Mirror

FwdMeshingMirrorNode::FwdMeshingMirrorNode()
{
    AddIntProperty(kAttributes, "Mirror Mode", "0", &m_mirrorMode);
    // An offset is declared for each axis whatever the mode, so switching the fold later keeps the
    // offsets already stored.
    for (int axis = 0; axis < 3; ++axis)
        AddFloatProperty(kAttributes, kMirrorOffsetNames[axis], "1", &m_mirrorOffset[axis]);
    FinishConstruction(GetNodeTypeName());
}

void FwdMeshingMirrorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    Fwd::MeshingMirrorNode& target = BeginEngineUpdate(engineNode);
    BindCsgBlendWeight(target);
    for (int axis = 0; axis < 3; ++axis)
        BindAttributeEnvelope(kMirrorOffsetNames[axis], target.m_mirrorOffset[axis]);
    // Goes over as stored, with no check against kMirrorFolds.
    target.m_mirrorMode = m_mirrorMode;
    CopyCsgMode(target);
    FinishEngineUpdate(target);
}

bool FwdMeshingMirrorNode::QueryOwnProperty(FXBase::PropertyQuery& query)
{
    static constexpr WrapperQueries::ChoiceProperty kChoices[] = {{"Mirror Mode", kMirrorFolds}};
    // As with the repeat node, "CSG Mode" is answered by the base and only the fold list is added
    // here.
    return MeshingOperatorWrapper::QueryOwnProperty(query) || WrapperQueries::AnswerChoice(query, kChoices);
}

// --- Spherical inversion

FwdMeshingSphericalInversionNode::FwdMeshingSphericalInversionNode()
{
    // The CSG mode and blend weight from the base constructor are the only properties this class
    // needs before it finishes.
    FinishConstruction(GetNodeTypeName());
}

void FwdMeshingSphericalInversionNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    Fwd::MeshingSphericalInversionNode& target = BeginEngineUpdate(engineNode);
    // Bound before the mode is copied, the order the other operator nodes follow too.
    BindCsgBlendWeight(target);
    CopyCsgMode(target);
    FinishEngineUpdate(target);
}

// --- Cloner

FwdMeshingClonerNode::FwdMeshingClonerNode()
{
    // Held as a float so that it can be bound as an envelope; 5 matches the initial value of
    // m_cloneCount.
    AddFloatProperty(kAttributes, "Clone Count", "5", &m_cloneCount);
    FinishConstruction(GetNodeTypeName());
}

void FwdMeshingClonerNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    Fwd::MeshingClonerNode& target = BeginEngineUpdate(engineNode);
    BindCsgBlendWeight(target);
    // The engine names this envelope "Num Repeats".
    BindAttributeEnvelope("Clone Count", target.m_cloneCount);
    // The clone count has no integer copy beside it: the envelope bound above is its only way to
    // the engine, and the mode is the one value copied directly here.
    CopyCsgMode(target);
    FinishEngineUpdate(target);
}

} // namespace Halvenmark::FwdFX
