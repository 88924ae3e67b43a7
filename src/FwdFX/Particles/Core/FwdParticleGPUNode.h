#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::FXBase {
class FileDialog;
class Resource;
}

namespace Halvenmark::Fwd {
class ParticleCapture;
}

namespace Halvenmark::FwdFX {

// "Particle Root": the document side of a GPU particle system, with its
// simulation settings, its capacity and its update shader.
class FwdParticleGPUNode : public FwdBaseModifier
{
public:
    FwdParticleGPUNode();
    ~FwdParticleGPUNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    bool Initialise() override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void HandleEvent(FXBase::Event* event) override;
    const char* GetNodeTypeName() const override { return "Particle Root"; }

    static constexpr const char* kLightwaveAction = "Export to Lightwave (.LWO)";
    static constexpr const char* kWriteCacheAction = "Write Particle Cache";
    static constexpr const char* kRealflowAction = "Export Data to Realflow";
    static constexpr const char* kBakeAction = "Bake Sequence for Android";
    static constexpr const char* kBlenderAction = "Export Data to Blender Cache";
    // A recording steps 60 times a second and captures every second step,
    // so that a file holds 30 frames a second.
    static constexpr double kRecordingDeltaSeconds = 1.0 / 60.0;
    // A time event this close to 0 (hundredths of a second) starts the
    // system afresh; the deformers that drive a system follow the same rule.
    static constexpr double kStartEventTime = 0.001;
    static constexpr double kSecondsPerTimeUnit = 0.01;

    void GetActions(std::vector<std::string>& actions) override;
    // Asks for the file through the dialog the host set (none: cancelled);
    // the owner window is the host's own and is not read.
    void RunAction(const std::string& action, void* ownerWindow) override;
    // The dialog the export actions ask with; the host keeps it alive while
    // it is set (null: every action is cancelled).
    void SetFileDialog(FXBase::FileDialog* dialog) { m_fileDialog = dialog; }

    // Copies the system's current buffers into the capture; false without
    // the pre-render job.
    bool CaptureParticles(Fwd::ParticleCapture& capture);
    // Renders the layer at a time (hundredths), with a step in seconds and a
    // step index.
    using LayerStep = std::function<void(double time, double deltaSeconds, int32_t frameIndex)>;
    // Records the node's run from its start as a particle cache file: the
    // file appears whole or not at all. With no step given, the layer is
    // rendered as an export renders it.
    bool WriteParticleCache(const std::string& path, const LayerStep& step = {});
    // The layer time the recording stops before (hundredths).
    double GetRecordingEnd() const;

    // One file a captured frame, named by the path less its extension and
    // the frame's six-digit number: Realflow particles (".bin") or Blender
    // point-cache particles (".bphys"). Each file appears whole or not at
    // all; the number of files written, or -1 when one could not be.
    int32_t ExportRealflow(const std::string& path, const LayerStep& step = {});
    int32_t ExportBlenderCache(const std::string& path, const LayerStep& step = {});
    // Samples the node's run from its start to its end 30 times a second
    // into a baked particle animation (".pba"), written whole or not at all.
    bool BakeSequence(const std::string& path, const LayerStep& step = {});
    // The current frame: ".lwo" (any case) writes a Lightwave point cloud,
    // ".bin" answers false, other names do nothing. True without the
    // pre-render job.
    bool ExportFrame(const std::string& fileName) override;

    uint32_t GetCapacity() const { return Fwd::ParticleGPUNode::CapacityFromNumParticles(m_numParticles); }
    Fwd::ParticleGPUNode& GetNode() { return m_node; }

private:
    enum class SequenceKind
    {
        Realflow,
        Blender,
    };
    int32_t ExportSequence(const std::string& path, const LayerStep& step, SequenceKind kind);
    LayerStep RenderStep(const LayerStep& given);
    // Steps the layer from the node's start until `end`, 60 steps a second,
    // capturing after every even step; `take` receives the frames read back
    // so far and answers false to stop.
    bool StepAndCapture(double end, const LayerStep& render, Fwd::ParticleCapture& capture,
                        const std::function<bool()>& take);

    // The system the wrapper writes: the given node when it is one, else its own.
    Fwd::ParticleGPUNode& Target(Scenegraph::BaseNode* given);

    Fwd::ParticleGPUNode m_node;
    FXBase::Resource* m_shader = nullptr;
    FXBase::FileDialog* m_fileDialog = nullptr;
    int32_t m_numParticles = 256;
    float m_prerollTime = 0.0f;
    float m_emissionUpdateActive = 1.0f;
    float m_physicsVelocityDampening = 0.0f;
    int32_t m_fixedUpdateEnabled = 0;
    float m_fixedUpdateFramerate = 10.0f;
    int32_t m_fixedUpdateMode = 0;
    float m_shadingSmoothing = 0.0f;
    float m_motionSmoothing = 0.4f;
    float m_terminalVelocity = 1000000.0f;
    float m_masterSizeScale = 1.0f;
    float m_masterAlphaScale = 1.0f;
    float m_masterBrightnessScale = 1.0f;
    float m_masterUpdateEnabled = 1.0f;
    int32_t m_deterministic = 0;
    int32_t m_showMetrics = 0;
    bool m_rebuild = false;
};

} // namespace Halvenmark::FwdFX
