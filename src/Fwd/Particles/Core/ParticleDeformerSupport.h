#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Core {
class NodeInput;
}

namespace Halvenmark::Scenegraph {
class BaseNode;
class MappingNode;
} // namespace Halvenmark::Scenegraph

namespace Halvenmark::Fwd {

class ParticleGPUMeshDeformerEmitterNode;

// What the particle mesh and bone deformers share.

// "ParticleMeshDeformerShader" shared under the given key: each deformer
// class holds its own copy of the effect, made by its first instance and
// dropped with its last.
SharedRef<BaseShader> TakeParticleDeformerEffect(const char* key);

// Makes the built-in emitter a child of the deformer when it is not one
// yet, running on the deformer's start and end times.
void AttachDeformerEmitter(Scenegraph::BaseNode& deformer, ParticleGPUMeshDeformerEmitterNode& emitter);

// The last connected node of the input that is in its time window at the
// context's scene time; null when none is.
Scenegraph::BaseNode* LastActiveNode(const Core::NodeInput& input, const RenderContext& ctx);
// The same among the connected mapping nodes only; other kinds are passed
// over.
Scenegraph::MappingNode* LastActiveMappingNode(const Core::NodeInput& input, const RenderContext& ctx);

// Groups of 64 threads over `count` items.
inline uint32_t GroupsOver(uint32_t count) { return (count + 63) / 64; }

// The context's world matrix set to a node's for the life of the object,
// with the derived matrices; the caller's come back at its end.
class NodeWorld
{
public:
    NodeWorld(RenderContext& ctx, const Core::Matrix& world);
    ~NodeWorld();
    NodeWorld(const NodeWorld&) = delete;
    NodeWorld& operator=(const NodeWorld&) = delete;

private:
    RenderContext& m_ctx;
    Core::Matrix m_saved;
};

} // namespace Halvenmark::Fwd
