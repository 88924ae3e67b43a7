#pragma once

#include <cstdint>
#include <memory>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Resource/MaterialParameters.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class ObjectDeformerCleanupJob;
struct ShatterGpuMesh;

// A sphere, a box or an object layer broken into pieces: its surface cut by
// hashed planes on the CPU once per parameter change, every piece drawn
// with an outer material and, for its inset shell and walls, a cut
// material; deformer children move its vertices, particle bone deformers
// its pieces as rigid chunks.
class ShatterPrimitive3DNode : public Scenegraph::Node
{
public:
    static constexpr int32_t kSphere = 0;
    static constexpr int32_t kBox = 1;
    static constexpr int32_t kObjectLayer = 4;
    static constexpr int32_t kMinCount = 1;
    static constexpr int32_t kMaxCount = 500;
    static constexpr uint32_t kMaterialPrime = 1667;
    static constexpr uint32_t kObjectNodePrime = 211;
    // "Visible" at or below this draws nothing.
    static constexpr float kVisibleThreshold = 0.01f;
    static constexpr float kThicknessTolerance = 0.0001f;

    ShatterPrimitive3DNode();
    ~ShatterPrimitive3DNode() override;
    ShatterPrimitive3DNode(const ShatterPrimitive3DNode&) = delete;
    ShatterPrimitive3DNode& operator=(const ShatterPrimitive3DNode&) = delete;

    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // Each stores the value; a different value asks for a rebuild.
    void SetNumCuts(int32_t cuts);
    void SetNumPieces(int32_t pieces);
    void SetGroupingMethod(int32_t method);
    void SetSeed(int32_t seed);
    // A rebuild only for a change above kThicknessTolerance.
    void SetThickness(float thickness);

    // Builds the pieces from the shape type when none are built; answers
    // whether pieces exist afterwards.
    bool BuildPieces();
    // Runs the deformer children for this draw; false when none set up a
    // deformation.
    bool ApplyDeformers(RenderContext& ctx, RenderManager* manager);
    // How many times the pieces were built.
    uint32_t GetBuildCount() const { return m_buildCount; }
    ObjectDeformerCleanupJob* GetCleanupJob() const { return m_cleanupJob.Get(); }
    BaseShader* GetDeformShader() const { return m_deformShader.Get(); }

    Scenegraph::NodeInput m_materialInput{"Material", 1000};
    Scenegraph::NodeInput m_cutMaterialInput{"Cut Material", 1000};
    Scenegraph::NodeInput m_objectNodeInput{"Object Node", 1};
    Scenegraph::Envelope m_visibleEnvelope{"Visible", 0.0f};

    int32_t m_shapeType = kSphere;
    int32_t m_builtShapeType = -1;
    int32_t m_numCuts = 30;
    int32_t m_numPieces = 64;
    int32_t m_groupingMethod = 0;
    int32_t m_seed = 0;
    float m_thickness = 0.04f;
    HalvenmarkResource::MaterialParameters m_material{false};

    Core::Ref<BaseGeometry> m_outerGeometry;
    Core::Ref<BaseGeometry> m_cutGeometry;
    Core::Ref<D3D11::StructuredBuffer> m_positionBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_normalBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_uvBuffer;
    // The previous frame's deformed positions, put here by the cleanup job.
    D3D11::StructuredBuffer* m_previousPositions = nullptr;
    Core::Ref<D3D11::StructuredBuffer> m_pieceBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_pieceIdBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_outerIndexBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_cutIndexBuffer;
    // The shader of this frame's draws.
    Shader* m_shader = nullptr;

private:
    void ReleasePieces();
    void TakePieces(ShatterGpuMesh& mesh);
    void SubmitSurface(RenderContext& ctx, RenderManager& manager, const Scenegraph::NodeInput& input,
                       BaseGeometry* geometry);
    void QueueCleanup(RenderContext& ctx, RenderManager* manager);

    Core::Ref<ObjectDeformerCleanupJob> m_cleanupJob;
    std::unique_ptr<DefaultShaderInstance> m_defaultShader;
    D3D11::SharedRef<BaseShader> m_deformShader;
    uint32_t m_buildCount = 0;
};

} // namespace Halvenmark::Fwd
