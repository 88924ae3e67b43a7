#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Geometry/DeformedGeometryNode.h"
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Resource/MaterialParameters.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class ObjectDeformerCleanupJob;
class TextNode;

// A live graph of a value over time. Each rendered frame appends one sample
// (the "Graph Input Value" envelope plus the connected graph source's
// value) to a history of 16,384 samples kept on the GPU, and regenerates
// from it a strip of quads along a line or a fan of triangles around a
// circle, with an outline, optional fading text labels and the node's
// material. All per-sample work runs on the GPU; the emitted segments are
// allocated with atomic counters, so their order is not defined.
class GraphGeometryNode : public DeformedGeometryNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1993;
    static constexpr uint32_t kGraphSourcePrime = 1997;
    static constexpr uint32_t kMaterialNodeType = 1667;
    static constexpr uint32_t kMultiMaterialSelectType = 1871;
    static constexpr uint32_t kColourRampPrime = 2027;
    static constexpr uint32_t kTextNodePrime = 727;
    static constexpr const char* kShaderName = "GraphGeometryShader";

    static constexpr uint32_t kHistorySize = 16384;
    static constexpr uint32_t kVertexCapacity = 4 * kHistorySize;
    static constexpr uint32_t kPolygonCapacity = kHistorySize;
    // Four corners a sample: a linear quad takes four indices.
    static constexpr uint32_t kPolygonIndexCapacity = 4 * kHistorySize;
    static constexpr uint32_t kEdgeCapacity = kHistorySize;
    static constexpr uint32_t kLineCount = kHistorySize;
    static constexpr uint32_t kTriangleCount = 2 * kHistorySize;
    static constexpr uint32_t kGroupSize = 64;
    static constexpr uint32_t kGroups = kHistorySize / kGroupSize;
    static constexpr int32_t kLabelSlots = 16;
    static constexpr float kMinTimeStep = 0.00001f;
    static constexpr float kVisibleThreshold = 0.0001f;

    enum DisplayMode : int32_t
    {
        kLinear = 0,
        kRadial = 1,
    };

    // One history entry as the GPU holds it.
    struct GraphSample
    {
        float m_value;
        // Hundredths of a second of accumulated time; -1 never written.
        int32_t m_time;
    };

    struct GraphLabel
    {
        std::wstring m_text;
        // Seconds of accumulated time.
        double m_time = 0.0;
        float m_x = 0.0f;
        float m_y = 0.0f;
        uint32_t m_flags = 0;
    };

    GraphGeometryNode();
    ~GraphGeometryNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                         Scenegraph::BaseRenderManager* rm) override;
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void RunDeformerPass(RenderContext& ctx) override;

    // The frame's history work however often the node renders in the
    // frame: UpdateGraph, then the accumulated time moves by the step.
    void AdvanceFrame(RenderContext& ctx);
    // Push, labels and generation.
    void UpdateGraph(RenderContext& ctx);
    // Child object deformers bend copies of the generated buffers, which the
    // deform context then holds; false (context untouched) without any.
    bool ApplyDeformers(RenderContext& ctx, RenderManager* renderManager);

    // The opacity of a label of the given time at time `now` in a window of
    // `duration` seconds: 0 when made, 1 half a second later, then fading
    // to 0 at the window's end.
    static float LabelAlpha(double labelTime, double now, float duration);
    // The label place of a value at accumulated time `time`.
    static void LabelPosition(int32_t displayMode, double time, float duration, float amplitude, float value,
                              float& x, float& y);

    // Each label within the window drawn through its slot's text node, a
    // copy of the connected text node with the label's text, place and
    // fade; nothing without an active connected text node.
    void RenderLabels(RenderContext& ctx, RenderManager* manager);
    // The slot's text node; null before the slot first drew.
    TextNode* GetLabelNode(int32_t slot) const { return m_labelNodes[slot].get(); }

    // The line geometry's bounds, or the unit cube before it exists.
    void GetGeneratedBounds(float out[6]) const;

    // The "Generator Shader" resource's effect, else the shared built-in one.
    BaseShader* GetGeneratorShader();
    // The material block's shader, else the shared default uber-shader.
    Shader* GetMaterialShader();

    double GetAccumulatedTime() const { return m_accumulatedTime; }
    const GraphLabel& GetLabel(int32_t slot) const { return m_labels[slot]; }
    uint32_t GetLabelCount() const { return m_labelCount; }
    D3D11::StructuredBuffer* GetHistory() const { return m_history.Get(); }
    D3D11::StructuredBuffer* GetPushCounter() const { return m_pushCounter.Get(); }
    D3D11::StructuredBuffer* GetPositions() const { return m_frame[kPositions].Get(); }
    D3D11::StructuredBuffer* GetNormals() const { return m_frame[kNormals].Get(); }
    D3D11::StructuredBuffer* GetUvs() const { return m_frame[kUvs].Get(); }
    D3D11::StructuredBuffer* GetColours() const { return m_frame[kColours].Get(); }
    D3D11::StructuredBuffer* GetVertexCount() const { return m_frame[kVertexCounter].Get(); }
    D3D11::StructuredBuffer* GetEdgeCount() const { return m_frame[kEdgeCount].Get(); }
    D3D11::StructuredBuffer* GetPolygonCount() const { return m_frame[kPolygonCount].Get(); }
    D3D11::IndexBuffer* GetLineIndices() const { return m_lineIndices.Get(); }
    D3D11::IndexBuffer* GetTriangleIndices() const { return m_triangleIndices.Get(); }
    BaseGeometry* GetLineGeometry() const { return m_lineGeometry.Get(); }
    BaseGeometry* GetPolygonGeometry() const { return m_polygonGeometry.Get(); }

    Scenegraph::NodeInput m_graphInputSource{"Graph Input Source", 1000};
    Scenegraph::NodeInput m_material{"Material", 1000};
    Scenegraph::NodeInput m_colourRamp{"Colour Ramp", 1000};
    Scenegraph::NodeInput m_textNode{"Text Node", 1};

    Scenegraph::Envelope m_visible{"Visible", 1.0f};
    Scenegraph::Envelope m_visibleDuration{"Visible Duration", 10.0f};
    Scenegraph::Envelope m_amplitudeScale{"Amplitude Scale", 0.0f};
    Scenegraph::Envelope m_graphInputValue{"Graph Input Value", 0.0f};
    Scenegraph::Envelope m_minValue{"Min Value", -1.0f};
    Scenegraph::Envelope m_maxValue{"Max Value", 1.0f};

    float m_bottomColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t m_displayMode = kLinear;
    // 0 "Head", 1 "Tail": how the generation places samples.
    int32_t m_addMode = 0;
    int32_t m_showPolygons = 1;
    // The "Generator Shader" resource's effect (not owned); null takes the
    // built-in one.
    BaseShader* m_generatorShader = nullptr;
    HalvenmarkResource::MaterialParameters m_materialBlock{false};
    HalvenmarkResource::LineParameters m_lineParameters;
    BoundingBoxRenderer m_boundingBoxRenderer;

private:
    // The per-frame buffers of the generation, in the order they are taken.
    enum FrameBuffer : int32_t
    {
        kPositions,
        kNormals,
        kUvs,
        kColours,
        kVertexCounter,
        kPolygonOffsets,
        kPolygonIndices,
        kWingedEdges,
        kEdgeCount,
        kPolygonCount,
        kFrameBufferCount
    };

    bool CreateHistory(D3D11::RenderTargetCache& cache);
    bool CreateGeometryRecords();
    // Step 2: true when a sample went in.
    bool PushSample(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache, float& value,
                    const char*& label);
    void AddLabel(const char* text, float value);
    void GenerateGeometry(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache);
    bool TakeFrameBuffers(D3D11::RenderTargetCache& cache);
    void BuildIndexBuffers(BaseShader& shader);
    void ReleaseFrameBuffers();
    void ReleaseHistory();
    void PublishGeometryBuffers();
    void UseOwnBuffers(RenderContext& ctx);
    void SubmitElements(RenderContext& ctx, RenderManager& manager, Shader& shader);
    D3D11::Texture* FindColourRampTexture(float time) const;

    std::unique_ptr<DefaultShaderInstance> m_defaultShader;
    SharedRef<BaseShader> m_sharedGenerator;
    Core::Ref<BaseGeometry> m_lineGeometry;
    Core::Ref<BaseGeometry> m_polygonGeometry;
    Core::Ref<ObjectDeformerCleanupJob> m_cleanupJob;

    double m_accumulatedTime = 0.0;
    bool m_updatedThisFrame = false;
    GraphLabel m_labels[kLabelSlots];
    std::unique_ptr<TextNode> m_labelNodes[kLabelSlots];
    uint32_t m_labelCount = 0;

    // Kept between frames, locked in the render-target cache.
    D3D11::StructuredBufferLease m_history;
    D3D11::StructuredBufferLease m_pushCounter;
    // This frame's generation, locked until the next one.
    D3D11::StructuredBufferLease m_frame[kFrameBufferCount];
    D3D11::IndexBufferLease m_lineIndices;
    D3D11::IndexBufferLease m_triangleIndices;
};

} // namespace Halvenmark::Fwd
