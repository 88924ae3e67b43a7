#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class EffectRenderElement;

// A grid of 4 to 8 by 4 to 8 coloured control points blended smoothly over
// a quad: a full-screen background behind everything a 3D layer has drawn,
// or a square placed in the scene by the node's transform. Column 0 lies on
// the quad's left edge and row 0 on its top edge.
class GradientBezierNode : public Scenegraph::Node
{
public:
    static constexpr const char* kEffectName = "GradientBezierShader";
    static constexpr int32_t kMinPoints = 4;
    static constexpr int32_t kMaxPoints = 8;
    static constexpr int32_t kMaxControlPoints = kMaxPoints * kMaxPoints;
    static constexpr float kBackgroundSortLayer = 1000000.0f;
    static constexpr float kBackgroundDepth = 0.999999f;

    enum ApplyMode : int32_t
    {
        kApplyBackground = 0,
        kApplyQuad = 1,
    };

    struct ControlPoint
    {
        float m_x = 0.0f;
        float m_y = 0.0f;
        Core::Vector4 m_colour{1.0f, 1.0f, 1.0f, 1.0f};
    };

    GradientBezierNode();
    ~GradientBezierNode() override;
    GradientBezierNode(const GradientBezierNode&) = delete;
    GradientBezierNode& operator=(const GradientBezierNode&) = delete;

    // Stores the counts, each within 4..8, and lays the points out on a
    // regular grid from -1 to 1; the colours stay where they are. Nothing
    // when both equal the stored counts.
    void SetControlPointGridSize(int32_t columns, int32_t rows);
    int32_t GetColumnCount() const { return m_columnCount; }
    int32_t GetRowCount() const { return m_rowCount; }

    // Adds the patch as one effect element of the frame.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void RenderPatch(RenderContext& ctx, RenderManager* renderManager);
    // Draws the patch in the transparent pass and answers false, so the
    // element draws nothing more.
    static bool RenderElementCallback(void* node, EffectRenderElement* element, RenderContext& ctx,
                                      RenderManager* renderManager, int32_t passKind, BaseShader* shader);

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // The node's effect, else the built-in one, which then becomes the
    // node's.
    BaseShader* GetEffect();

    // Published for links; drawing does not read it.
    Scenegraph::NodeInput m_colourRamp{"Colour Ramp", 1};
    Scenegraph::Envelope m_alpha{"Alpha", 0.0f};
    int32_t m_applyMode = kApplyBackground;
    // The "Shader" resource's effect (borrowed), else null.
    BaseShader* m_shader = nullptr;
    // Point (column c, row r) is record c + r x column count.
    ControlPoint m_controlPoints[kMaxControlPoints];

private:
    void TakeSharedObjects(RenderContext& ctx);

    D3D11::SharedRef<BaseShader> m_builtInShader;
    D3D11::SharedRef<BaseGeometry> m_quad;
    int32_t m_columnCount = 0;
    int32_t m_rowCount = 0;
};

} // namespace Halvenmark::Fwd
