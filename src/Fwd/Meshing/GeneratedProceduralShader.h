#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Fwd/ForwardDeclarations.h"

namespace Halvenmark::Scenegraph {
class BaseNode;
}

namespace Halvenmark::Fwd {

// Stand-in of the distance-graph code generator: what the procedural
// shading node and the meshing roots ask of it. For the shading node the
// code it writes defines EvaluateDistanceFieldLinear in its three forms,
// answering a distance far outside every surface, with no parameters. For a
// meshing root it compiles the union of the root's stand-in shapes (unit
// spheres and cubes under each shape node's local transform) in front of a
// template effect, with one transform and one scale per shape. The meshing
// family's generator replaces the bodies with the graph's own code; the
// names stay.
class GeneratedProceduralShader
{
public:
    // Far outside every shape: a surface shaded by the graph sees nothing.
    static constexpr float kFarDistance = 1000000.0f;

    GeneratedProceduralShader();
    ~GeneratedProceduralShader();

    // Appends the distance functions for the graph nodes to `text`. With
    // the octree flag the octree functions are defined too; with the
    // world-space flag the input point is a world position taken as it is.
    void GenerateShaderCode(std::string& text, Scenegraph::BaseNode* const* nodes, int32_t count, bool octree,
                            bool worldSpaceInput);
    // Binds the graph's parameters of the root's nodes on the shader: each
    // shape's inverse local transform and its scale.
    void BindParams(RenderContext& ctx, Scenegraph::BaseNode* root, BaseShader* shader);

    // Writes the graph code of the root's shape children and compiles it in
    // front of the template's text; false (and no compiled shader) when the
    // compile fails. With `enabledOnly` switched-off shapes are left out.
    bool CompileForInput(const char* templateName, const char* templateText, Scenegraph::BaseNode* root,
                         bool enabledOnly);
    // Whether the root's shapes no longer match the compiled code; the
    // parameter count the current graph needs goes to `parameterCount`.
    bool HasLayoutChangedForInput(Scenegraph::BaseNode* root, int32_t& parameterCount, bool enabledOnly) const;
    // Whether a compile is due for the template and the root's enabled
    // shapes: another template than the last compile's, or a changed
    // graph. A failed compile is not retried for the same pair.
    bool NeedsRebuild(const char* templateText, Scenegraph::BaseNode* root) const;
    // The shapes of the graph, in the order the code lists them.
    static std::vector<Scenegraph::BaseNode*> CollectShapes(Scenegraph::BaseNode* root, bool enabledOnly);
    // The graph code alone, for the shapes' kinds in order.
    static std::string GenerateGraphCode(const std::vector<int32_t>& layout);

    // Restores a compiled shader from stored bytes and the text it was made
    // from; the current shader stays when it was made from the same text.
    // The restored shader is kept for a graph whose generated text matches
    // the stored one, else the next compile replaces it. False when the
    // bytes make no shader.
    bool LoadCompiled(const char* text, const uint8_t* bytes, uint32_t size);
    // The compiled bytes of the current shader, null without one.
    const std::vector<uint8_t>* GetCompiledBytes() const;

    BaseShader* GetCompiledShader() const { return m_compiled.Get(); }
    // The full text the compiled shader was made from (generated code, then
    // the template).
    const std::string& GetSourceText() const { return m_sourceText; }
    const char* GetTemplateText() const { return m_templateText; }
    // Whether the current shader was made from this template (a restored
    // one: whether its text ends with the template's).
    bool IsBuiltFromTemplate(const char* templateText) const;
    int32_t GetParameterCount() const { return m_parameterCount; }

    // The node count of the last generated graph.
    int32_t m_nodeCount = 0;
    bool m_worldSpaceInput = false;

private:
    std::vector<int32_t> m_layout;
    int32_t m_parameterCount = 0;
    bool m_enabledOnly = true;
    // Set by LoadCompiled until a graph's text has been matched against
    // the restored one.
    bool m_layoutPending = false;
    std::string m_sourceText;
    const char* m_templateText = nullptr;
    Core::Ref<BaseShader> m_compiled;
};

} // namespace Halvenmark::Fwd
