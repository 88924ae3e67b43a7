#pragma once

#include <cstdint>
#include <initializer_list>

#include "Core/System/BaseNode.h"
#include "Core/System/NodeInput.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"

namespace Halvenmark::Core {
class Envelope;
}

namespace Halvenmark::Scenegraph {
class BaseNode;
class BaseRenderManager;
class RenderContext;
} // namespace Halvenmark::Scenegraph

namespace Halvenmark::Fwd {

class RenderJob;
class TriangleOctreeNode;

// The links the owners of the bidirectional path tracer read the same way,
// and the shared objects they let go of the same way.
namespace PathTracerOwnerLinks {

constexpr uint32_t kTriangleOctreeNodePrime = 1423;
constexpr uint32_t kSkyboxPrime = 631;

// The node of one link when it is a kind of `prime` and of class T.
template <typename T>
T* LinkedOfKind(const Core::NodeInput& input, int32_t link, uint32_t prime)
{
    Core::BaseNode* node = input.GetNode(link);
    return node && node->IsAKindOf(prime) ? dynamic_cast<T*>(node) : nullptr;
}

// The first link that is a Triangle Octree node; null without one.
TriangleOctreeNode* FirstOctreeNode(const Core::NodeInput& input);
// The cube of the last link that is a skybox node; null without one (or
// before that skybox has rendered).
D3D11::TextureArray* LastSkyboxCube(const Core::NodeInput& input);
// The render manager an owner submits its jobs to this frame; null while
// the node is inactive, when its job is queued already (a second traversal
// of the frame), or without an effect. An unset effect takes the built-in
// one first.
RenderManager* SubmissionManager(Scenegraph::BaseNode& node, Scenegraph::RenderContext& ctx,
                                 Scenegraph::BaseRenderManager* rm, const RenderJob& job, BaseShader*& shader,
                                 BaseShader* builtIn);
// Appends the inputs, or the envelopes, in order as far as the list has
// room; answers how many went in.
int32_t AppendInputs(Core::NodeInput** out, int32_t capacity, std::initializer_list<Core::NodeInput*> inputs);
int32_t AppendEnvelopes(Core::Envelope** out, int32_t capacity, std::initializer_list<Core::Envelope*> envelopes);
// Lets go of an owner's shared quad and effect, unbinding the quad's
// streams first so that no draw state keeps them.
void ReleaseSharedDrawing(D3D11::SharedRef<BaseGeometry>& quad, D3D11::SharedRef<BaseShader>& effect);

} // namespace PathTracerOwnerLinks

} // namespace Halvenmark::Fwd
