#pragma once

#include <cstdint>
#include <optional>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Render/NoiseLookupTextures.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/ScreenSpaceLighting/ActiveTileDispatch.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class LineRenderNode;
class PhotonVisualiserNode;

// One drawable line, world space, 56 bytes: the layout of the photon
// visualiser's lines, so its buffer is drawn as it is.
struct LineElement
{
    float m_startPosition[3];
    float m_endPosition[3];
    float m_startColour[4];
    float m_endColour[4];
};
static_assert(sizeof(LineElement) == 56);

// Adds the reflections of the photon lines to the per-sample lighting,
// after the scene pass has lit it.
class LineReflectionRaytraceRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 25000;
    explicit LineReflectionRaytraceRenderJob(LineRenderNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    LineRenderNode* m_node;
};

// Draws the line lists of connected objects and the photon lines of
// connected photon visualisers, as antialiased hardware lines or as
// camera-facing quads built on the GPU with a falloff from the axis, and
// optionally broken into drifting smoke.
class LineRenderNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1607;
    static constexpr const char* kEffectName = "LineRendererShader";
    static constexpr int32_t kManyConnections = 1000;
    static constexpr int32_t kLastBlendState = 11;
    // Nothing is drawn unless "Visible" is above this.
    static constexpr float kVisibleThreshold = 0.01f;
    // "Thickness" in world units of half-width.
    static constexpr float kThicknessScale = 0.01f;
    static constexpr float kDepthBiasScale = 0.001f;
    static constexpr int32_t kReflectionPassId = -5;
    static constexpr uint32_t kMaxReflectedLines = 100;
    // Bytes of the raw buffer the preprocessed line count is copied into.
    static constexpr uint32_t kLineCountBytes = 16;

    LineRenderNode();
    ~LineRenderNode() override;
    LineRenderNode(const LineRenderNode&) = delete;
    LineRenderNode& operator=(const LineRenderNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // All drawing of the node, run by the element's per-draw callback.
    void DrawLines(RenderContext& ctx);
    static bool DrawLinesCallback(void* data, EffectRenderElement* element, RenderContext& ctx,
                                  RenderManager* renderManager, int32_t passKind, BaseShader* shader);
    void SetLineParameters();
    // Adds the reflections of the photon lines to the reflective samples of
    // the manager's first layer: per source, "PreprocessLines" keeps the
    // long bright lines, then "TraceReflectionRays" runs over the layer's
    // tiles that hold a reflective material.
    void RaytraceLineReflections(RenderContext& ctx, RenderManager* renderManager);
    // The steps of one source, apart so each can be run alone.
    // The parameters of both passes; false when the layer has no lit
    // samples to add to.
    bool BindReflectionParameters(RenderManager& manager, RenderLayer& layer);
    // Appends the lines of `lines` that can reflect to `kept` (its counter
    // reset first) and copies their number into the first word of `count`.
    void PreprocessLines(RenderContext& ctx, D3D11::StructuredBuffer& lines, D3D11::StructuredBuffer& kept,
                         D3D11::RawBuffer& count);
    // Adds the reflections of the first (word 0 of `count`) lines of `lines`
    // to the layer's reflective samples; false when nothing was dispatched.
    bool TraceLineReflections(RenderContext& ctx, RenderLayer& layer, D3D11::StructuredBuffer& lines,
                              D3D11::RawBuffer& count);

    // ---- rules, for checks and for the draws ---------------------------------------
    // The technique of a kind of draw: `indexed` for object line lists.
    static const char* TechniqueFor(bool thick, bool smoke, bool perSample, bool indexed);
    // The render manager's blend state a "Blend Mode" uses, held to 0..11.
    static int32_t BlendStateIndex(int32_t blendMode);
    // Half-width of a thick line in world units.
    static float HalfWidth(float thickness) { return thickness * kThicknessScale; }
    static bool IsVisible(float visible) { return visible > kVisibleThreshold; }
    // The photon visualiser of a "Line Source Node" connection when it is
    // active and one; else null.
    PhotonVisualiserNode* LineSource(int32_t index, const RenderContext& ctx) const;
    // The number of line sources that count for this frame.
    int32_t ActiveLineSources(const RenderContext& ctx) const;

    Core::Vector4 m_colour{1.0f, 1.0f, 1.0f, 1.0f};
    int32_t m_blendMode = 1;
    int32_t m_thickLines = 0;
    int32_t m_smokeEnabled = 0;
    int32_t m_reflections = 0;

    // Taken only with a device: a node loaded for checks has no textures.
    std::optional<NoiseLookupTextures> m_noiseTextures;
    BaseShader* m_shader = nullptr;
    D3D11::SharedRef<BaseShader> m_defaultShader;
    D3D11::SharedRef<BaseGeometry> m_quadGeometry;
    Core::Ref<BaseGeometry> m_lineGeometry;
    EffectRenderElement* m_renderElement = nullptr;
    Core::Ref<LineReflectionRaytraceRenderJob> m_renderJob;
    // Draws issued by the last DrawLines, one per view and source, for checks.
    int32_t m_lastDrawCount = 0;
    // Line sources whose reflections the last RaytraceLineReflections traced.
    int32_t m_lastReflectedSources = 0;
    // Lists the tiles of reflective materials the trace runs over.
    ActiveTileDispatch m_reflectionTiles;

    ObjectNodeInput m_objectsInput{"Objects", kManyConnections};
    Scenegraph::NodeInput m_lineSourceInput{"Line Source Node", kManyConnections};

    Scenegraph::Envelope m_alpha{"Alpha", 0.0f};
    Scenegraph::Envelope m_brightness{"Brightness", 0.0f};
    Scenegraph::Envelope m_visible{"Visible", 0.0f};
    Scenegraph::Envelope m_sortBias{"Sort Bias", 0.0f};
    Scenegraph::Envelope m_depthBias{"Depth Bias", 0.0f};
    Scenegraph::Envelope m_thickness{"Thickness", 0.0f};
    Scenegraph::Envelope m_falloffPower{"Falloff Power", 0.0f};
    Scenegraph::Envelope m_smokeScale{"Smoke Scale", 0.0f};
    Scenegraph::Envelope m_smokeAlpha{"Smoke Alpha", 0.0f};
    Scenegraph::Envelope m_reflectionBrightness{"Reflection Brightness", 0.0f};

private:
    void EnsureDefaultShader();
    // Binds the first layer's depth for the fade and draws into the current
    // colour target alone; true when it pushed that target.
    bool BeginSoftDepth(RenderContext& ctx, int32_t viewCount, bool& perSample);
    // Draws m_lineGeometry as n lines once per view of the context.
    void DrawPerView(RenderContext& ctx, uint32_t lines);
    // Preprocesses one source's lines and traces their reflections.
    void ReflectLineSource(RenderContext& ctx, RenderLayer& layer, D3D11::StructuredBuffer& lines);
};

} // namespace Halvenmark::Fwd
