/*
 * Connects two network-fed skeleton nodes, Perception Neuron and Enliven, to their document
 * properties. The helpers at the top declare and write what both share: the server, the bind pose
 * switch and the scale. On an update the base evaluates the properties first, then the shared
 * settings go to the engine node, followed by whatever the wrapper has of its own. Validity is
 * judged separately, by looking up the configured server in the reader.
 */
#include "FwdFX/Mocap/FwdMocapSkeletonNodes.h"

#include "Devices/Enliven.h"
#include "Devices/PerceptionNeuron.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

constexpr const char* kRotateBind = "Rotate Bind Pose Joints By Facing Direction";
constexpr const char* kScale = "Input Skeleton Scale";

// Declares the settings both wrappers share, the server under the names
// given.
void DeclareSettings(FXBase::Effect& wrapper, MocapSkeletonSettings& settings, const char* address,
                     const char* port)
{
    // The labels are parameters because the two wrappers show the server under different names;
    // the members and defaults behind them are the same.
    wrapper.AddStringProperty(kAttributes, address, "127.0.0.1", &settings.m_serverAddress);
    wrapper.AddIntProperty(kAttributes, port, "7009", &settings.m_serverPort);
}

// Being separate from DeclareSettings, this lets the Perception Neuron wrapper declare "Avatar
// Index" between the server and these two properties.
void DeclareBindAndScale(FXBase::Effect& wrapper, MocapSkeletonSettings& settings)
{
    wrapper.AddIntProperty(kAttributes, kRotateBind, "0", &settings.m_rotateBind);
    wrapper.AddFloatProperty(kAttributes, kScale, "0.01", &settings.m_inputSkeletonScale);
}

// The engine node an update writes: the given one when it is a skeleton of
// the class, else the wrapper's own.
template <typename Engine>
Engine& SkeletonOf(Scenegraph::BaseNode* given, Engine& own)
{
    // A dynamic_cast of null gives null, so a null node and a node of another class both end at
    // the wrapper's own.
    auto* engine = dynamic_cast<Engine*>(given);
    return engine ? *engine : own;
}

// Reads the evaluated members, so the base's update has to come first. The server goes over as one
// address and port pair, the scale as a binding that can follow keyframes, and a non-zero switch
// value as true.
void WriteSettings(FXBase::Effect& wrapper, const MocapSkeletonSettings& settings,
                   Scenegraph::RetargetingSkeletonNode& node)
{
    node.SetServer(settings.m_serverAddress, settings.m_serverPort);
    wrapper.BindPropertyEnvelope(kAttributes, kScale, 0, &node.m_inputSkeletonScale);
    node.m_rotateBind = settings.m_rotateBind != 0;
}

} // namespace

// ---- Perception Neuron ------------------------------------------------------------------

FwdPerceptionNeuronSkeletonNode::FwdPerceptionNeuronSkeletonNode()
{
    DeclareSettings(*this, m_settings, "Axis Neuron Server Address", "Axis Neuron Server Port");
    AddIntProperty(kAttributes, "Avatar Index", "0", &m_avatarIndex);
    DeclareBindAndScale(*this, m_settings);
    AddIntProperty(kAttributes, "Mirrored", "0", &m_mirrored);
    SetName("Perception Neuron Mocap Skeleton");
}

FwdPerceptionNeuronSkeletonNode::~FwdPerceptionNeuronSkeletonNode() = default;

void FwdPerceptionNeuronSkeletonNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    // Fills m_settings, m_avatarIndex and m_mirrored from the properties before they are copied
    // below.
    FwdBaseNode::UpdateEngineNode(engineNode);
    Scenegraph::PerceptionNeuronSkeletonNode& node =
        SkeletonOf<Scenegraph::PerceptionNeuronSkeletonNode>(engineNode, m_node);
    WriteSettings(*this, m_settings, node);
    node.m_avatarIndex = m_avatarIndex;
    node.m_mirrored = m_mirrored != 0;
}

bool FwdPerceptionNeuronSkeletonNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (WrapperQueries::AnswerSwitch(query, {kRotateBind, "Mirrored"}))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

bool FwdPerceptionNeuronSkeletonNode::IsValid() const
{
    const Core::PerceptionNeuron* reader = Scenegraph::PerceptionNeuronSkeletonNode::FindReader();
    // The lookup uses the wrapper's own settings and not those of an engine node, so it follows
    // the document's address and port. No reader or no connection for that pair means invalid.
    return reader && reader->GetConnection(m_settings.m_serverAddress, m_settings.m_serverPort) != nullptr;
}

// ---- Enliven ---------------------------------------------------------------------------

FwdEnlivenSkeletonNode::FwdEnlivenSkeletonNode()
{
    DeclareSettings(*this, m_settings, "Server Address", "Server Port");
    DeclareBindAndScale(*this, m_settings);
    SetName("Enliven Mocap Skeleton");
}

FwdEnlivenSkeletonNode::~FwdEnlivenSkeletonNode() = default;

void FwdEnlivenSkeletonNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // Enliven has nothing beyond the shared settings, so this one call completes the update.
    WriteSettings(*this, m_settings, SkeletonOf<Scenegraph::EnlivenSkeletonNode>(engineNode, m_node));
}

bool FwdEnlivenSkeletonNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (WrapperQueries::AnswerSwitch(query, {kRotateBind}))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

bool FwdEnlivenSkeletonNode::IsValid() const
{
    const Core::Enliven* reader = Scenegraph::EnlivenSkeletonNode::FindReader();
    // As for Perception Neuron, a missing reader is simply invalid, and the wrapper's address and
    // port form the key.
    return reader && reader->Find(m_settings.m_serverAddress, m_settings.m_serverPort) != nullptr;
}

} // namespace Halvenmark::FwdFX
