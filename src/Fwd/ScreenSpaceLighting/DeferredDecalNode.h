#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/ScreenSpaceLighting/ActiveTileDispatch.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class DeferredDecalNode;

// Runs the decal over every deferred layer after the G-buffer pass.
class DeferredDecalRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 25000;

    explicit DeferredDecalRenderJob(DeferredDecalNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    DeferredDecalNode* m_node;
};

// A decal applied to the lit samples of a deferred frame inside the space
// of a transform (the node's own, or its first controller's). The class's
// effect is a test pattern: a lattice of untouched spheres an eighth of a
// decal unit across on a red field, over all geometry of each layer. A
// document's "Shader" may replace it and receives the same parameters: the
// decal texture, the transform and its inverse, and the mask of the
// objects the decal may touch.
class DeferredDecalNode : public Scenegraph::Node
{
public:
    static constexpr const char* kShaderName = "DeferredDecalShader";

    DeferredDecalNode();
    ~DeferredDecalNode() override;
    DeferredDecalNode(const DeferredDecalNode&) = delete;
    DeferredDecalNode& operator=(const DeferredDecalNode&) = delete;

    // While active, the job joins the G-buffer pass's post-jobs.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // "Objects", "Decal Controller", "Decal Image", then the node's own.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The node's own envelopes, then the four of the decal.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // Both store a new value only when it differs.
    void SetDecalTexture(D3D11::Texture* texture);
    void SetImageSourceMapping(int32_t mapping);
    D3D11::Texture* GetDecalTexture() const { return m_decalTexture; }
    int32_t GetImageSourceMapping() const { return m_imageSourceMapping; }
    // What the document's thumbnail shows: the first linked image, else the
    // decal texture.
    D3D11::Texture* GetPreviewTexture() const;

    // The first controller's world matrix, else the node's own.
    Core::Matrix DecalTransform() const;
    // The job's work over every layer with colour, composite and normal
    // targets.
    void ApplyDecal(RenderContext& ctx, RenderManager* renderManager);

    // The document's effect when it set one, else the class's.
    BaseShader* GetShader();
    DeferredDecalRenderJob* GetJob() const { return m_job.Get(); }

    ObjectNodeInput m_objects{"Objects", 1000};
    Scenegraph::NodeInput m_decalController{"Decal Controller", 1000};
    ImageNodeInput m_decalImage{"Decal Image", 1000};
    // Stored and animatable; the class's effect reads none of them.
    Scenegraph::Envelope m_brightness{"Brightness", 0.0f};
    Scenegraph::Envelope m_specularAmount{"Specular Amount", 1.0f};
    Scenegraph::Envelope m_diffuseAmount{"Diffuse Amount", 1.0f};
    Scenegraph::Envelope m_sampleQuality{"Sample Quality", 1.0f};
    // Stored only.
    int32_t m_applyMode = 0;
    // The document's "Shader"; null for the class's effect.
    BaseShader* m_activeShader = nullptr;

private:
    D3D11::Texture* m_decalTexture = nullptr;
    int32_t m_imageSourceMapping = 0;
    D3D11::SharedRef<BaseShader> m_defaultShader;
    ActiveTileDispatch m_tileDispatch;
    Core::Ref<DeferredDecalRenderJob> m_job;
};

} // namespace Halvenmark::Fwd
