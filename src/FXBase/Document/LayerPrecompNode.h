#pragma once

#include <cstdint>
#include <string>

#include "Base/Ref.h"
#include "FXBase/Document/Effect.h"

namespace Halvenmark::FXBase {

class Layer;

// A node that renders another layer of the project. It keeps the settings,
// resolves the chosen source layer into a private copy of that layer's
// nodes, replaces the copy when the source layer changes and passes the
// document's events on to it. The video node built on it owns the engine
// side and the rendering.
class LayerPrecompNode : public Effect
{
public:
    static constexpr uint32_t kNodeColour = 0xDCDCDC;
    static constexpr const char* kNoLayer = "0";

    LayerPrecompNode();
    ~LayerPrecompNode() override;

    bool Initialise() override;
    void HandleEvent(Event* event) override;
    void OnPropertyChanged(Property* property) override;
    bool QueryProperty(PropertyQuery& query) override;
    // The derived node brings the engine node; this base has none.
    Scenegraph::BaseNode* GetEngineNode() override { return nullptr; }

    // The private copy of the source layer, or null.
    Layer* GetPrecompLayer() const { return m_precompLayer.Get(); }
    const std::string& GetSourceLayerGuid() const { return m_sourceLayer; }
    double GetAccumulatedTime() const { return m_accumulatedTime; }
    void SetAccumulatedTime(double time) { m_accumulatedTime = time; }
    bool IsPrecompInitialised() const { return m_initialised; }

    // Drops the copy and, when the source layer is found and is not this
    // node's own layer, makes a fresh one. A layer whose copy is being made
    // further up (precompositions that show each other) gets none.
    void ResolveSourceLayer();

protected:
    std::string m_sourceLayer = kNoLayer;
    int32_t m_renderWidth = 0;
    int32_t m_renderHeight = 0;
    int32_t m_previewInViewport = 0;
    int32_t m_previewAlphaInViewport = 0;
    int32_t m_timeMode = 0;
    float m_timeOffset = 0.0f;
    float m_playbackSpeed = 1.0f;
    int32_t m_looping = 0;
    int32_t m_loopStartTime = 0;
    float m_updateActive = 1.0f;

private:
    Core::Ref<Layer> m_precompLayer;
    double m_accumulatedTime = 0.0;
    bool m_initialised = false;
};

} // namespace Halvenmark::FXBase
