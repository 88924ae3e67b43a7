#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Softens another distance graph: the graph of the meshing root linked to
// "Source Procedural Root" is sampled into a volume and blurred a chosen
// number of times, only in the blocks of cells near or inside its surface;
// the blurred volume is a distance primitive of the graph that holds this
// node. A fractional number of iterations blends the last pass, so the
// melting animates smoothly. The volume is rebuilt every frame.
class MeshingMeltNode : public MeshingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2273;
    static constexpr uint32_t kRootPrime = 601;
    static constexpr const char* kEffectName = "MeshingMeltShader";
    static constexpr const char* kEffectKey = "MeshingMeltNode/effect";
    static constexpr const char* kTemplateKey = "MeshingMeltNode/template";
    static constexpr float kMaxIterations = 64.0f;
    // Blocks of fine cells per coarse cell, along each axis, and the
    // threads per group of the coarse pass.
    static constexpr uint32_t kBlockEdge = 4;
    static constexpr float kClearDistance = 100.0f;

    MeshingMeltNode();
    ~MeshingMeltNode() override;

    uint32_t GetNodeTypeId() const override { return MeshingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void PrepareGPUData(RenderContext& ctx, const Core::Matrix& gridTransform, int32_t width, int32_t height,
                        int32_t depth, int32_t outputPotentials, int32_t centredGrid) override;

    void Melt(RenderContext& ctx, const Core::Matrix& gridTransform, int32_t width, int32_t height, int32_t depth,
              int32_t outputPotentials, int32_t centredGrid);
    // The world-to-grid transform of the melt volume and its scale.
    void GetGridTransform(const Core::Matrix& parent, Core::Matrix& worldToGrid, float& scale) const;

    // The passes a number of iterations runs: the integer part of the
    // clamped count plus one; every pass blurs fully but the last, which
    // blends by the fraction.
    static int32_t PassCount(float iterations);
    static float PassBlend(float iterations, int32_t pass);
    // The groups of the coarse pass along an axis of that many fine cells.
    static uint32_t CoarseGroups(uint32_t fineCells) { return fineCells / kBlockEdge / kBlockEdge; }

    // One pass over the melt volume with the shader: pass 0 samples the
    // generated graph (its parameters bound), later passes blur the
    // previous result. The new volume replaces m_meltVolume. False when
    // the cache had no list or volume (the previous result stays).
    bool RunPass(RenderContext& ctx, BaseShader& shader, bool first, float blend, const Core::Matrix& gridToWorld);

    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }
    // The text the source graph's code is compiled in front of.
    BaseShader* GetTemplate() const;

    Scenegraph::NodeInput m_boundingBoxInput{"Bounding Box", 1};
    Scenegraph::NodeInput m_sourceRootInput{"Source Procedural Root", 1};
    Scenegraph::Envelope m_distanceOffset{"Distance Offset", 0.0f};
    Scenegraph::Envelope m_shellThickness{"Shell Thickness", 0.05f};
    Scenegraph::Envelope m_iterations{"Iterations", 0.0f};
    uint32_t m_gridWidth = 64;
    uint32_t m_gridHeight = 64;
    uint32_t m_gridDepth = 64;
    int32_t m_fillMode = 0;
    D3D11::VolumeTextureLease m_meltVolume;
    Core::Matrix m_boundsTransform;
    GeneratedProceduralShader m_generatedShader;
    // The melt effect in use (not owned): a replacement, else the built-in
    // one.
    BaseShader* m_shader = nullptr;
    SharedRef<BaseShader> m_defaultShader;
    bool m_preparing = false;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArgs;

private:
    // The active source root, its meshing children prepared; null when none.
    Scenegraph::BaseNode* PrepareSource(RenderContext& ctx, const Core::Matrix& gridTransform, int32_t width,
                                        int32_t height, int32_t depth, int32_t outputPotentials,
                                        int32_t centredGrid);
    bool EnsureDispatchObjects();

    SharedRef<BaseShader> m_template;
    Core::Ref<D3D11::RawBuffer> m_countStaging;
    Core::Ref<D3D11::GenerateDrawCall> m_argumentGenerator;
};

} // namespace Halvenmark::Fwd
