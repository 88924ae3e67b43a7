#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/ScreenSpaceLighting/ActiveTileDispatch.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::D3D11 {
class ConstantBuffer;
class TextureArray;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class ScreenSpaceReflectionNode;

// Runs the reflections after the deferred light accumulation and the
// environment maps and before the composition, as a post-job of the
// G-buffer pass.
class ScreenSpaceReflectionRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 26000;

    explicit ScreenSpaceReflectionRenderJob(ScreenSpaceReflectionNode* node) : m_node(node) {}

    // Makes the stored layer current (it stays current afterwards) and runs
    // the node; nothing once the node is gone.
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    int32_t GetOrder() override { return kOrder; }

    ScreenSpaceReflectionNode* m_node = nullptr;
    RenderLayer* m_renderLayer = nullptr;
};

// Adds reflections of the visible scene to the reflective surfaces of a
// deferred layer. Rays are marched through a single-sample copy of the lit
// colour and depth, one group of threads a tile that holds a reflective
// material; where no surface is found the connected environment map
// answers. The result is filtered over a rotated Poisson disc and added to
// the lighting buffer weighted by a Fresnel term and the material's
// specular colour.
class ScreenSpaceReflectionNode : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "ScreenSpaceReflectionShader";
    // The G-buffer pass whose post-jobs run the reflections.
    static constexpr int32_t kGBufferPass = -5;
    // The tile flag of a reflective material.
    static constexpr uint32_t kReflectiveTileFlag = 4;
    // The march never runs more steps than this, however wide the layer.
    static constexpr int32_t kMaxMarchLoop = 500;
    static constexpr uint32_t kSeedModulus = 151051;

    ScreenSpaceReflectionNode();
    ~ScreenSpaceReflectionNode() override;

    // "Environment Map", "Affected Objects", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // "Active", "Blend Amount", "Minimum View Angle", "Step Size",
    // "Envmap Brightness".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                        Scenegraph::BaseRenderManager* rm) override;
    // Queues the job in the G-buffer pass's post-jobs for the context's
    // current layer, while the node is active.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    // The pixel widths one march step covers: "Step Size", or 1 when it is
    // not above 1.
    static float MarchStepFactor(float stepSize);
    // The steps a ray may take on a layer `width` pixels wide: the width
    // over the step factor, never more than kMaxMarchLoop.
    static int32_t MaxMarchSteps(uint32_t width, float stepFactor);

    // What the rays fall back to: the cube of the last connected
    // environment map (null when that one has none yet), the matrix that
    // turns its lookups (an environment-map node's own transform, else the
    // node's world matrix) and its mip count less one.
    struct EnvironmentChoice
    {
        D3D11::TextureArray* m_cube = nullptr;
        Core::Matrix m_transform;
        uint32_t m_mips = 0;
    };
    EnvironmentChoice ChooseEnvironmentMap() const;
    // All ones with nothing connected to "Affected Objects"; otherwise the
    // bit (index mod 32) of every frame element of the connected nodes.
    uint32_t AffectedObjectMask(const RenderManager* renderManager) const;

    ScreenSpaceReflectionRenderJob* GetRenderJob() const { return m_renderJob.Get(); }
    D3D11::ConstantBuffer* GetPoissonSamples() const { return m_poissonSamples.Get(); }
    uint32_t GetSeed() const { return m_seed; }
    const ActiveTileDispatch& GetDispatch() const { return m_dispatch; }

    Scenegraph::NodeInput m_environmentMapInput{"Environment Map", Core::kManyLinkInput};
    Scenegraph::NodeInput m_affectedObjects{"Affected Objects", Core::kManyLinkInput};
    Scenegraph::Envelope m_minimumViewAngle{"Minimum View Angle", 0.0f};
    Scenegraph::Envelope m_stepSize{"Step Size", 3.0f};
    Scenegraph::Envelope m_envmapBrightness{"Envmap Brightness", 1.0f};
    // Halved copies are never asked for; the flag is kept for the shader.
    bool m_downsample = false;
    // The context's view-projection after the last execution.
    Core::Matrix m_lastViewProjection;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    Core::Ref<ScreenSpaceReflectionRenderJob> m_renderJob;
    Core::Ref<D3D11::ConstantBuffer> m_poissonSamples;
    D3D11::SharedRef<BaseShader> m_builtInShader;
    ActiveTileDispatch m_dispatch;
    uint32_t m_seed = 1;
};

} // namespace Halvenmark::Fwd
