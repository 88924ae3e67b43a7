#pragma once

#include <cstdint>

#include "Fwd/GeometryII/BackgroundWaveNode.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Background Wave": the stored wave model drawn by the "Shader" resource
// in the render mode of "Mode", with "Background Texture" handed to it.
class FwdBackgroundWave : public FwdBaseNode
{
public:
    FwdBackgroundWave();
    ~FwdBackgroundWave() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    const char* GetNodeTypeName() const override { return "Background Wave"; }

    Fwd::BackgroundWaveNode& GetNode() { return m_node; }

private:
    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_backgroundTexture = nullptr;
    int32_t m_mode = 0;
    Fwd::BackgroundWaveNode m_node;
};

} // namespace Halvenmark::FwdFX
