#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Fwd/GlobalIllumination/LightingBakeNode.h"
#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::FXBase {
class FileDialog;
class Resource;
} // namespace Halvenmark::FXBase

namespace Halvenmark::FwdFX {

// What "Bake Sequence" records its frames into: the baked lightmap
// animation, or a test's double.
class LightmapAnimationRecorder
{
public:
    virtual ~LightmapAnimationRecorder() = default;
    virtual void BeginRecording(uint32_t width, uint32_t height, int32_t framesPerSecond) = 0;
    virtual void AddFrame(const uint8_t* image, const Core::Matrix* transform) = 0;
    virtual void Finalise() = 0;
    virtual bool Save(Core::Stream& stream) = 0;
};

// "Baked Lighting Generator": the document side of the lighting bake, with
// its effects, mode, map size, refinement passes and blends, and the three
// actions that save the result: one TGA image, one per keyframe of "Bake
// Keyframes", or a whole baked lightmap animation.
class FwdLightingBakerNode : public FwdBaseModifier
{
public:
    static constexpr uint32_t kNodeColour = 0x808080;
    static constexpr const char* kTypeName = "Baked Lighting Generator";
    static constexpr const char* kBakeSequenceAction = "Bake Sequence";
    static constexpr const char* kBakeFrameAction = "Bake Frame";
    static constexpr const char* kBakeKeyframesAction = "Bake Keyframes";
    // The passes of a keyframe bake, whatever the property says.
    static constexpr uint32_t kKeyframeBakePasses = 500;
    // A sequence advances a tenth of a second (in hundredths) per frame.
    static constexpr int32_t kSequenceStep = 10;
    static constexpr int32_t kSequenceFramesPerSecond = 10;
    static constexpr double kSequenceFrameSeconds = 0.1;

    FwdLightingBakerNode();
    ~FwdLightingBakerNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    void GetActions(std::vector<std::string>& actions) override;
    // The argument is the host's FileDialog (null: nothing is asked and
    // nothing written).
    void RunAction(const std::string& action, void* argument) override;

    // Renders the node's layer once at `time` (hundredths of a second).
    virtual void RenderLayerAtTime(double time, double deltaSeconds, int32_t frameIndex);

    bool BakeFrame(FXBase::FileDialog* dialog);
    bool BakeKeyframes(FXBase::FileDialog* dialog);
    // Records into `recorder`, or into a baked lightmap animation when null.
    bool BakeSequence(FXBase::FileDialog* dialog, LightmapAnimationRecorder* recorder = nullptr);

    // A W x H 8-bit map as a grey 24-bit uncompressed TGA file.
    static bool WriteLightmapTga(const std::string& path, const uint8_t* lightmap, uint32_t width, uint32_t height);
    // "<drive><directory><name>_<time><extension>" of a chosen path.
    static std::string KeyframeFileName(const std::string& path, int32_t timelineTime);

    Fwd::LightingBakeNode& GetNode() { return m_node; }

private:
    Fwd::LightingBakeNode& Target(Scenegraph::BaseNode* given);
    // The current map, or a black one when there is none.
    std::vector<uint8_t> CopyMap(Core::Matrix* matrix);

    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_octreeShader = nullptr;
    FXBase::Resource* m_pathTracerShader = nullptr;
    int32_t m_mode = 0;
    int32_t m_lightingMode = 0;
    int32_t m_numAmbientOcclusionRays = 8;
    int32_t m_lightmapWidth = 1024;
    int32_t m_lightmapHeight = 1024;
    int32_t m_numRefinementPasses = 10;
    int32_t m_visualiseResults = 1;
    float m_bakeKeyframes = 0.0f;
    float m_previousFrameBlend = 0.0f;
    float m_emissiveSurfaceIntensityScale = 1.0f;
    bool m_keyframeBake = false;
    Fwd::LightingBakeNode m_node;
};

} // namespace Halvenmark::FwdFX
