#pragma once

#include <cstdint>
#include <string>

#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "Scenegraph/Mocap/MotiveRigidBodyNode.h"

namespace Halvenmark::Core {
class NatNetManager;
}

namespace Halvenmark::FwdFX {

// "Motive Rigid Body": follows a rigid body, a marker of a marker set or a
// labelled marker of the motion-capture server. Pick lists offer what the
// server described; picking fills the name or identifier the node follows.
class FwdMotiveRigidBodyNode : public FwdEngineWrapper<FwdBaseNode, Scenegraph::MotiveRigidBodyNode>
{
public:
    static constexpr const char* kTypeName = "Motive Rigid Body";
    static constexpr const char* kNoSources = "<No sources found>";
    static constexpr const char* kNoMarkers = "<No markers found>";

    FwdMotiveRigidBodyNode();
    ~FwdMotiveRigidBodyNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    const char* GetNodeTypeName() const override { return kTypeName; }

private:
    // The process's manager while it is initialised, else null.
    static const Core::NatNetManager* InitialisedManager();
    void AppendSourceOptions(FXBase::PropertyQuery& query) const;
    void AppendMarkerOptions(FXBase::PropertyQuery& query) const;
    void AppendModelIdOptions(FXBase::PropertyQuery& query) const;
    void AppendMarkerIdOptions(FXBase::PropertyQuery& query) const;
    bool IsEnabled(const std::string& name) const;
    // The property takes the text and writes its member.
    FXBase::Property* Store(const char* name, const std::string& text);
    void TakeSelection(const std::string& name, FXBase::Property& property);

    int32_t m_sourceKind = 0;
    std::string m_sourceName;
    std::string m_sourceSelection;
    std::string m_markerName;
    std::string m_markerSelection;
    int32_t m_modelId = 0;
    int32_t m_modelIdSelection = 0;
    int32_t m_markerId = 0;
    int32_t m_markerIdSelection = 0;
    int32_t m_flipZ = 0;
    int32_t m_flipZRotation = 0;
};

} // namespace Halvenmark::FwdFX
