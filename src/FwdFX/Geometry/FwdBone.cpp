/*
 * Feeds the bone's properties into its engine bone and runs the two rest pose actions. Both
 * actions write through the properties with SetValue, pass themselves on to the child bones, and
 * finish by calling UpdateEngineNode on m_node. That last call reads the bound members, so the
 * property writes have to come before it. The recursion follows the document's child links,
 * whereas the rest length is measured from the engine node's children.
 */
#include "FwdFX/Geometry/FwdBone.h"

#include <cmath>

#include "FXBase/Document/Layer.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

constexpr const char* kLimits = "Limits";
// These tables are read with one shared index, so their order must agree: index 1 pairs Position Y
// with Rest Position Y, and Rotation Pitch with Rest Pitch.
constexpr const char* kRestPositionNames[3] = {"Rest Position X", "Rest Position Y", "Rest Position Z"};
constexpr const char* kRestRotationNames[3] = {"Rest Heading", "Rest Pitch", "Rest Bank"};
constexpr const char* kPositionNames[3] = {"Position X", "Position Y", "Position Z"};
constexpr const char* kRotationNames[3] = {"Rotation Heading", "Rotation Pitch", "Rotation Bank"};
constexpr FwdBaseNode::TransformValue kRotationValues[3] = {FwdBaseNode::kRotationHeading,
                                                             FwdBaseNode::kRotationPitch, FwdBaseNode::kRotationBank};
constexpr FwdBaseNode::TransformValue kPositionValues[3] = {FwdBaseNode::kPositionX, FwdBaseNode::kPositionY,
                                                             FwdBaseNode::kPositionZ};

float Radians(float degrees)
{
    // The product is formed in double precision and rounded once to a float; 360 gives about
    // 6.2832.
    return static_cast<float>(degrees * FwdBone::kDegreesToRadians);
}

} // namespace

FwdBone::FwdBone()
{
    AddIntProperty(kAttributes, "Active", "1", &m_active);
    AddStringProperty(kAttributes, "Weightmap Name", "", &m_weightmapName);
    AddIntProperty(kAttributes, "Weightmap Only", "0", &m_weightmapOnly);
    AddFloatProperty(kAttributes, "Bone Strength", "1", &m_boneStrength);
    for (int i = 0; i < 3; ++i)
        AddFloatProperty(kAttributes, kRestPositionNames[i], "0", &m_restPosition[i]);
    for (int i = 0; i < 3; ++i)
        AddFloatProperty(kAttributes, kRestRotationNames[i], "0", &m_restRotation[i]);
    AddFloatProperty(kAttributes, "Rest Length", "1", &m_restLength);
    AddFloatProperty(kLimits, "Heading Limits", "-360,360", m_headingLimits);
    AddFloatProperty(kLimits, "Pitch Limits", "-360,360", m_pitchLimits);
    AddFloatProperty(kLimits, "Bank Limits", "-360,360", m_bankLimits);
    SetName("Bone");
}

FwdBone::~FwdBone() = default;

void FwdBone::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    auto* bone = dynamic_cast<Scenegraph::Bone*>(engineNode);
    // A null node or one that is not a bone sends the values to this node's own engine bone.
    if (!bone)
        bone = &m_node;
    bone->SetWeightMapName(m_weightmapName.c_str());
    std::string name;
    bone->SetName(GetName(name).c_str());
    bone->m_weightMapOnly = m_weightmapOnly;
    bone->m_active = m_active;
    // The rest values as entered: the rotation stays in degrees.
    bone->SetRestPosition(m_restPosition[0], m_restPosition[1], m_restPosition[2]);
    bone->SetRestDirection(m_restRotation[0], m_restRotation[1], m_restRotation[2]);
    bone->m_strength = m_boneStrength;
    bone->m_restLength = m_restLength;
    // Only the limits are converted, so the default range of -360 to 360 degrees arrives as about
    // -6.2832 to 6.2832.
    bone->SetHeadingLimits(Radians(m_headingLimits[0]), Radians(m_headingLimits[1]));
    bone->SetPitchLimits(Radians(m_pitchLimits[0]), Radians(m_pitchLimits[1]));
    bone->SetBankLimits(Radians(m_bankLimits[0]), Radians(m_bankLimits[1]));
}

void FwdBone::GetActions(std::vector<std::string>& actions)
{
    actions.push_back(kRecordRestPose);
    actions.push_back(kResetToRestPose);
}

void FwdBone::RunAction(const std::string& action, void* /*ownerWindow*/)
{
    // Child links can be resolved only through the layer, so without one neither action starts;
    // otherwise this bone would change and the bones below it would not.
    if (!GetLayer())
        return;
    if (action == kRecordRestPose)
        RecordRestPose();
    else if (action == kResetToRestPose)
        ResetToRestPose();
}

// Finds the property by group and name and writes one channel, then updates it at time 0. A
// missing property, or one that holds no numbers, is passed over silently, so a misspelt name
// shows up only as a value that never changes.
void FwdBone::SetValue(const char* group, const char* name, float value, uint32_t channel)
{
    if (auto* property = dynamic_cast<FXBase::PropertyNumber*>(FindProperty(group, name)))
    {
        property->SetChannelValue(value, channel);
        property->Update(0.0f, true);
    }
}

// Looks up each child link's guid in the layer. A link that finds nothing, or finds a node of
// another type, is skipped together with everything below it. The layer is tested in the loop
// condition, so a null one gives no passes.
template <typename Action>
void FwdBone::ForEachChildBone(Action action)
{
    FXBase::Layer* layer = GetLayer();
    for (int32_t i = 0; layer && i < GetNumChildLinks(); ++i)
        if (auto* child = dynamic_cast<FwdBone*>(layer->FindNodeByGuid(GetChildLinkConst(i).guid)))
            action(*child);
}

// Copies the current transform into the rest properties and measures the rest length, then has
// each child bone do the same before refreshing the engine bone.
void FwdBone::RecordRestPose()
{
    for (int i = 0; i < 3; ++i)
    {
        SetValue(kAttributes, kRestPositionNames[i], GetTransformValue(kPositionValues[i]));
        SetValue(kAttributes, kRestRotationNames[i], GetTransformValue(kRotationValues[i]));
    }
    // The rest length reaches the first child bone.
    for (int32_t i = 0; i < m_node.GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = m_node.GetChild(i);
        if (!Scenegraph::Bone::AsBone(child))
            continue;
        // A child without an envelope for one of the position names counts as 0 on that axis.
        float p[3] = {0.0f, 0.0f, 0.0f};
        for (int c = 0; c < 3; ++c)
            if (Core::Envelope* envelope = child->GetEnvelope(kPositionNames[c]))
                p[c] = envelope->GetCurrentValue();
        // The length is the distance of the child from its parent's origin: a child at 3, 0, 4
        // gives 5.
        SetValue(kAttributes, "Rest Length", std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
        // Only the first child bone sets the length, even if the bone branches. With no child bone
        // this point is not reached and the former rest length stays.
        break;
    }
    ForEachChildBone([](FwdBone& child) { child.RecordRestPose(); });
    UpdateEngineNode(&m_node);
}

// Works the other way round from recording: the rest values are the source and are not changed,
// and the transform properties are overwritten. The rest length plays no part.
void FwdBone::ResetToRestPose()
{
    for (int i = 0; i < 3; ++i)
    {
        SetValue(kTransformGroup, kPositionNames[i], m_restPosition[i]);
        SetValue(kTransformGroup, kRotationNames[i], m_restRotation[i]);
    }
    ForEachChildBone([](FwdBone& child) { child.ResetToRestPose(); });
    UpdateEngineNode(&m_node);
}

} // namespace Halvenmark::FwdFX
