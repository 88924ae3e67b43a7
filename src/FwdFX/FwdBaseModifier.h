#pragma once

#include <cstdint>

#include "FXBase/Document/Effect.h"

namespace Halvenmark::Scenegraph {
class BaseNode;
}

namespace Halvenmark::FwdFX {

// The document side of a node whose engine node has no transform of its
// own: post effects, image and video processing, layer effects, meshing
// operators and value modifiers. Besides keeping the engine node in step it
// tells post-processing and video engine nodes when their settings or time
// range changed, so that they process again.
class FwdBaseModifier : public FXBase::Effect
{
public:
    static constexpr float kPropertyStep = 0.01f;

    FwdBaseModifier();
    ~FwdBaseModifier() override;

    bool Initialise() override;
    void Update(const FXBase::UpdateContext& context) override;
    void HandleEvent(FXBase::Event* event) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    float GetViewportScale() const override;

    virtual const char* GetNodeTypeName() const { return "Node"; }

    bool IsInitialised() const { return m_initialised; }

private:
    bool m_initialised = false;
};

} // namespace Halvenmark::FwdFX
