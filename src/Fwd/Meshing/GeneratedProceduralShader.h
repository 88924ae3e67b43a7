#pragma once

#include <cstdint>
#include <string>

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

    // The node count of the last generated graph.
    int32_t m_nodeCount = 0;
    bool m_worldSpaceInput = false;
};

} // namespace Halvenmark::Fwd
