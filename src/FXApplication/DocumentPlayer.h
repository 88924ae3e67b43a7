#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "Core/System/PlaybackClock.h"
#include "Core/System/Timer.h"
#include "FXBase/Document/Document.h"

namespace Halvenmark::Core {
class BaseRenderDevice;
}

namespace Halvenmark::Platform::Gpu {
class ShaderResourceView;
class Texture2D;
} // namespace Halvenmark::Platform::Gpu

namespace Halvenmark::FXBase {
class Image;
class Layer;
class Node;
class Resource;
class Scene;
struct RenderContext;
} // namespace Halvenmark::FXBase

namespace Halvenmark::FXApplication {

class Application;

// Plays one loaded document: keeps its time in hundredths of a second,
// advances it from the playback clock, switches layers as the document's
// layer entry says, updates and renders the current scene once a frame,
// sends the nodes their range, time, loop and reset events and follows the
// document's seek, pause and stop requests.
class DocumentPlayer
{
public:
    // With automated testing every frame is this long, whatever the clock.
    static constexpr double kAutomatedFrameStep = 1.0 / 30.0;
    // A player not rendered for more than this many frames is deactivated.
    static constexpr int32_t kIdleFramesBeforeDeactivation = 100;
    static constexpr int32_t kWarmUpPasses = 4;
    static constexpr int32_t kWarmUpPresents = 8;
    static constexpr int32_t kClockPrimingUpdates = 200;
    // The player's time is in hundredths; a step of the step operations.
    static constexpr double kStepHundredths = 25.0;
    // A profiler capture goes to the comms server at most this often.
    static constexpr uint32_t kProfileEveryFrames = 20;

    DocumentPlayer(int32_t id, Application* application, bool flag = false);
    ~DocumentPlayer();

    DocumentPlayer(const DocumentPlayer&) = delete;
    DocumentPlayer& operator=(const DocumentPlayer&) = delete;

    // ---- Set up by the application ---------------------------------------------
    void SetDocument(std::unique_ptr<FXBase::Document> document);
    // Makes scene `index` current with its length and node list; false when
    // the document has no such scene.
    bool SelectScene(uint32_t index);

    // ---- Per frame ----------------------------------------------------------------
    bool AdvanceTime();
    bool RenderFrame();
    bool SetTime(double seconds, double deltaSeconds);
    bool WarmUp();
    void Deactivate();
    void ResetState();
    void TickIdle();

    // ---- Playback control -----------------------------------------------------------
    void RestartClock();
    void SetPlaying(bool playing);
    void StepForward();
    void StepBackward();
    void HalveSpeed() { m_speed *= 0.5; }
    void DoubleSpeed() { m_speed *= 2.0; }
    void ResetSpeed() { m_speed = 1.0; }

    // ---- Exposed properties (neutral answers without a document) ----------------------
    int32_t GetExposedPropertyCount() const;
    int32_t FindExposedProperty(const char* uniqueId) const;
    const char* GetExposedPropertyUniqueId(int32_t index) const;
    const char* GetExposedPropertyName(int32_t index) const;
    const char* GetExposedPropertyGroupName(int32_t index) const;
    int32_t GetExposedPropertyChannelCount(int32_t index) const;
    bool GetExposedPropertyType(int32_t index, char* typeName, size_t size) const;
    bool GetExposedPropertyRange(int32_t index, float* min, float* max) const;
    bool GetExposedPropertyValueText(int32_t index, char* buffer, size_t size) const;
    bool GetExposedPropertyValue(int32_t index, float* value) const;
    // Channel 0 of the last bound number property that is not disabled.
    bool GetExposedPropertyFloat(int32_t index, float* value) const;
    // Applied in their turn among the changes from the other controllers
    // and, when layers are selected separately, only to the current layer
    // (resources always).
    bool SetExposedPropertyValue(int32_t index, const char* text);
    bool SetExposedPropertyFloat(int32_t index, float value);
    // The text itself into the entry's string and resource properties.
    bool SetExposedPropertyString(int32_t index, const char* text);
    bool ExposedPropertyHasNode(int32_t index, const char* nodeName) const;
    bool GetExposedPropertyDmxOffset(int32_t index, int32_t* offset) const;
    bool IsExposedPropertyDmx16(int32_t index) const;
    bool IsExposedPropertyReadable(int32_t index) const;

    // ---- Layers ---------------------------------------------------------------------
    bool GetLayerName(int32_t index, char* buffer, size_t size) const;
    bool GetSelectedLayerName(char* buffer, size_t size) const;
    int32_t FindLayer(const char* name) const;
    void RefreshEngineNodes();
    void RebuildExposedProperties();

    // ---- Host textures ----------------------------------------------------------------
    // An image resource of the document around a texture the host owns, so
    // that the host's picture can be bound like any image. The same texture
    // answers the same image until the textures are released; a released
    // image object is used again for the next texture. The player holds its
    // own references to the texture and view while it uses them. Null
    // without document or texture, or when no image can be made.
    FXBase::Image* GetExposedTexture(Platform::Gpu::Texture2D* texture, Platform::Gpu::ShaderResourceView* view);
    // Takes every host texture out of the document: no property keeps its
    // id, the resource manager drops it and the player lets the texture go.
    void ReleaseExposedTextures();
    int32_t GetExposedTextureCount() const { return int32_t(m_usedTextures.size()); }

    // ---- State ----------------------------------------------------------------------
    int32_t GetId() const { return m_id; }
    FXBase::Document* GetDocument() const { return m_document.get(); }
    FXBase::Scene* GetCurrentScene() const { return m_currentScene; }
    Core::PlaybackClock& GetClock() { return m_clock; }
    double GetTime() const { return m_time; }
    void SetTimeHundredths(double time) { m_time = time; }
    double GetLastDelta() const { return m_lastDelta; }
    double GetSceneLength() const { return m_sceneLength; }
    void SetSceneLength(double length) { m_sceneLength = length; }
    double GetSpeed() const { return m_speed; }
    int32_t GetCurrentLayer() const { return m_currentLayer; }
    int32_t GetRequestedLayer() const { return m_requestedLayer; }
    void SetRequestedLayer(int32_t layer) { m_requestedLayer = layer; }
    uint32_t GetFrameCounter() const { return m_frameCounter; }
    int32_t GetIdleFrames() const { return m_idleFrames; }
    bool IsDeactivated() const { return m_deactivated; }
    bool IsDone() const { return m_done; }
    // The automated-testing frame could not be captured and written.
    bool HasCaptureFailed() const { return m_captureFailed; }
    const std::vector<FXBase::Node*>& GetNodes() const { return m_nodes; }

private:
    // The project's material shading code, once the scene has made it, for
    // the listed variants that wait for it (before anything is drawn).
    void PrecompileShadingCode();
    bool Looping() const;
    // The scene length, shortened to the end of the shortest solo, visible
    // layer when layers are selected separately.
    double LoopLength() const;
    void ApplyLayerSwitch();
    // The render context of a played frame at the player's time.
    FXBase::RenderContext MakeFrameContext() const;
    void SendOutOfRange(bool afterRender);
    void ApplyEndBehaviour();
    void CaptureFrame();
    void ApplySeekRequest();
    void SendTimeEvent(double time);
    void SendLoopedEvent(double time);
    Core::BaseRenderDevice* Device() const;
    const FXBase::Document::BaseExposedProperty* Entry(int32_t index) const;
    FXBase::Layer* SourceLayer() const;

    // A host texture as the document sees it; the texture is the key only.
    struct ExposedTexture
    {
        Core::Ref<FXBase::Image> image;
        const Platform::Gpu::Texture2D* texture = nullptr;
    };
    // A record for a new host texture: the last released one, or a new image.
    bool TakeExposedTextureRecord(ExposedTexture& record);
    // The id a new host texture's image gets; 0 when none is left.
    int32_t NextExposedTextureId() const;
    void ClearResourceFromExposedEntries(const FXBase::Resource* resource);

    int32_t m_id;
    Application* m_application;
    std::unique_ptr<FXBase::Document> m_document;
    Core::PlaybackClock m_clock;
    Core::Timer m_frameTimer;
    int32_t m_idleFrames = 0;
    bool m_deactivated = false;
    uint32_t m_frameCounter = 0;
    int32_t m_requestedLayer = 0;
    int32_t m_currentLayer = -1;
    double m_sceneLength = 0.0;
    double m_speed = 1.0;
    FXBase::Scene* m_currentScene = nullptr;
    std::vector<FXBase::Node*> m_nodes;
    double m_time = 0.0;
    double m_lastDelta = 0.0;
    bool m_done = false;
    bool m_captureFailed = false;
    std::vector<ExposedTexture> m_usedTextures;
    std::vector<ExposedTexture> m_freeTextures;
};

} // namespace Halvenmark::FXApplication
