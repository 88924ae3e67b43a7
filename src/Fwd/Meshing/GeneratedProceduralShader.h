#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"

namespace Halvenmark::Scenegraph {
class BaseNode;
}

namespace Halvenmark::Fwd {

class BaseShader;
class RenderContext;

// Stand-in of the distance-graph code generator: what the procedural
// shading node asks of it. The code it writes defines
// EvaluateDistanceFieldLinear in its three forms, answering a distance far
// outside every surface, and declares no parameters, so binding sets
// nothing. The meshing family's generator replaces the bodies with the
// graph's own code; the names stay.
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
    // Binds the graph's parameters of the root's nodes on the shader.
    void BindParams(RenderContext& ctx, Scenegraph::BaseNode* root, BaseShader* shader);

    // Compiles the graph of the root's (enabled) children in front of the
    // template's text, with USE_GENERATED_SHADER defined; false when the
    // result does not compile (the previous shader is dropped either way).
    bool CompileForInput(const char* templateName, const char* templateText, Scenegraph::BaseNode* root,
                         bool enabledOnly);
    // Whether the root's graph no longer has the layout the compiled shader
    // was made for; `count` receives the graph's node count.
    bool HasLayoutChangedForInput(Scenegraph::BaseNode* root, int32_t& count, bool enabledOnly) const;
    // Binds the parameters of the compiled shader before an evaluation.
    void BindParams(RenderContext& ctx, Scenegraph::BaseNode* root);
    BaseShader* GetCompiledShader() const { return m_compiled.Get(); }
    const char* GetTemplateText() const { return m_templateText; }

    // The graph nodes of a root: its children, enabled ones only when asked.
    static std::vector<Scenegraph::BaseNode*> GraphOf(Scenegraph::BaseNode* root, bool enabledOnly);
    // The layout code of a graph: one letter a node (shapes by kind).
    static std::string LayoutOf(const std::vector<Scenegraph::BaseNode*>& graph);

    // The node count of the last generated graph.
    int32_t m_nodeCount = 0;
    bool m_worldSpaceInput = false;

private:
    Core::Ref<BaseShader> m_compiled;
    const char* m_templateText = nullptr;
    std::string m_layout;
    bool m_enabledOnly = true;
};

} // namespace Halvenmark::Fwd
