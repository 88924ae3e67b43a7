#pragma once

#include <cstdint>
#include <string>

#include "Fwd/Mocap/MocapSkeletonNodes.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FwdFX {

// The settings both retargeting skeleton wrappers keep, under the names
// each declares them with.
struct MocapSkeletonSettings
{
    std::string m_serverAddress;
    int32_t m_serverPort = 0;
    int32_t m_rotateBind = 0;
    float m_inputSkeletonScale = 0.01f;
};

// "Perception Neuron Mocap Skeleton": drives a rig from a suit performer or
// a linked mocap stream.
class FwdPerceptionNeuronSkeletonNode : public FwdEngineWrapper<FwdBaseNode, Fwd::PerceptionNeuronSkeletonNode>
{
public:
    FwdPerceptionNeuronSkeletonNode();
    ~FwdPerceptionNeuronSkeletonNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    // True while the suit reader has a connection for the server.
    bool IsValid() const override;
    const char* GetNodeTypeName() const override { return "Perception Neuron Mocap Skeleton"; }

private:
    MocapSkeletonSettings m_settings;
    int32_t m_avatarIndex = 0;
    int32_t m_mirrored = 0;
};

// "Enliven Mocap Skeleton": drives a rig from an Enliven server's performer.
class FwdEnlivenSkeletonNode : public FwdEngineWrapper<FwdBaseNode, Fwd::EnlivenSkeletonNode>
{
public:
    FwdEnlivenSkeletonNode();
    ~FwdEnlivenSkeletonNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    // True while the Enliven reader has a connection for the server.
    bool IsValid() const override;
    const char* GetNodeTypeName() const override { return "Enliven Mocap Skeleton"; }

private:
    MocapSkeletonSettings m_settings;
};

} // namespace Halvenmark::FwdFX
