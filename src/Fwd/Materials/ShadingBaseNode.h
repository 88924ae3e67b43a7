#pragma once

#include <cstdint>
#include <string>

#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

// A node of a shading chain below a material: it contributes a few lines of
// HLSL that overwrite or blend a value into one surface attribute in one
// shader stage. The root of a chain turns its whole subtree into one block
// of source: the uniforms every node declares, then one function per stage
// (vertex, tessellation, pixel), each holding the lines of the nodes of that
// stage in pre-order, so a node runs before its children and a child blends
// into its parent's result. Animated values never change the text: every
// variable is bound by name each draw.
//
// Only scene-graph children whose type code is a multiple of this class's
// prime take part; any other child is skipped together with its subtree.
class ShadingBaseNode : public Scenegraph::Node, public SurfaceShading
{
public:
    static constexpr uint32_t m_nodeTypeId = 1657;

    enum BlendMode : int32_t
    {
        kReplace = 0,
        kAdd = 1,
        kSubtract = 2,
        kMultiply = 3,
        kBlend = 4,
        kMax = 5,
        kMin = 6,
        kScreen = 7,
    };
    enum OutputChannel : int32_t
    {
        kColour = 0,
        kColourRgb = 1,
        kColourAlpha = 2,
        kNormal = 3,
        kTextureCoordinate = 4,
        kPosition = 5,
    };
    enum ShaderStage : int32_t
    {
        kVertexStage = 0,
        kTessellationStage = 1,
        kPixelStage = 2,
    };
    // What a node maps into its own space before its transform.
    enum MappingType : int32_t
    {
        kWorldPosition = 0,
        kLocalPosition = 1,
        kViewPosition = 2,
        kUvMapping = 3,
        kWorldNormal = 4,
    };

    ShadingBaseNode();
    ~ShadingBaseNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::GetNodeTypeId() * m_nodeTypeId; }
    // The transform envelopes, then "Blend Amount".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // Binds the node's own variables by the names it declared, then visits
    // its shading children in child order. The base binds nothing itself.
    void BindParams(RenderContext& ctx, BaseShader* shader) override;
    // Clears the dirty flag, writes the node's lines when the stage is its
    // own, then does the same for every shading child.
    virtual void EmitEvaluationCode(std::string& text, int32_t stage);
    // Writes the node's own uniforms, then those of every shading child;
    // the counter is shared by the whole subtree.
    virtual void EmitDeclarations(std::string& text, uint32_t& counter);
    // The node's own lines and uniforms; `text` is the functions text built
    // so far, so a node that needs code at file scope puts it in front. A
    // plain base node has none.
    virtual void WriteEvaluationCode(std::string& text, int32_t stage);
    virtual void WriteDeclarations(std::string& text, uint32_t& counter);

    // Rebuilds the text of the subtree rooted here into m_generatedCode;
    // true when it changed (byte comparison), so an edit that leaves the
    // text as it was asks for no recompilation.
    bool GenerateCode();
    // True when this node or a shading node below it is dirty.
    bool NeedsRebuild() const;

    // The lines that blend a value into the node's output channel by its
    // blend mode, appended to `out`; the amount is the name of the blend
    // variable. Normal and position outputs wrap the value in a block of
    // their own, so two such nodes in a row do not clash.
    void WriteBlend(std::string& out, const std::string& value, const std::string& amount) const;

    // The mapped point of a mapping type as an HLSL float4 expression;
    // empty for a type without one.
    static const char* MappingExpression(int32_t mappingType);
    // The name of the next variable: the prefix and the counter in
    // lower-case hexadecimal; the counter moves on by one.
    static std::string NextVariable(const char* prefix, uint32_t& counter);
    // The shading node a scene-graph node is, or null.
    static ShadingBaseNode* AsShadingNode(Core::BaseNode* node);

    Scenegraph::Envelope m_blendAmount{"Blend Amount", 0.0f};
    int32_t m_blendMode = kReplace;
    int32_t m_outputChannel = kColour;
    int32_t m_shaderStage = kPixelStage;
    bool m_codeDirty = false;
    std::string m_generatedCode;

protected:
    // Sets a float variable when the name was declared and the shader has it.
    static void SetFloat(BaseShader* shader, const std::string& name, float value);
    // Sets the node's local transform on its transform variable.
    void SetTransform(BaseShader* shader, const std::string& name) const;
    // Calls BindParams on every shading child, in child order.
    void BindChildren(RenderContext& ctx, BaseShader* shader);
};

} // namespace Halvenmark::Fwd
