#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Particles/Affectors/ParticleAffectorPasses.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/Particles/Core/ParticleGPUMeshData.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Turns the particles into a flock: each steers away from close neighbours,
// towards the centre and the heading of those within a radius and seen
// within a cone, and towards a goal (a linked node's position or a point on
// a linked object's surface), turning no faster than a limit and keeping
// its speed within a band. Neighbours are found through a uniform grid
// rebuilt on the GPU every force pass by a counting sort. A linked skeleton
// fades between the surface goals and the node goals. Writes only the
// affector velocities. Render thread only.
class ParticleGPUFlockAffectorNode : public ParticleGPUAffectorNode, public AffectorEffect
{
public:
    static constexpr const char* kShaderName = "ParticleFlockAffectorShader";
    static constexpr int32_t kMaxLinks = 1000;
    static constexpr int32_t kMaxNullGoals = 16;
    // The kernels read a null goal's weight as its fourth component over this.
    static constexpr float kNullGoalScale = 0.05f;
    // The fade never takes surface goals quite to nothing.
    static constexpr float kMinKinectFactor = 0.0001f;
    static constexpr float kFadeInRate = 0.5f;
    static constexpr float kFadeOutRate = 10.0f;
    static constexpr float kMinSlowdownDistance = 0.001f;
    static constexpr float kMinCellSize = 0.00001f;
    // A stored resolution outside these counts as the nearest.
    static constexpr int32_t kMinGridResolution = 4;
    static constexpr int32_t kMaxGridResolution = 256;
    // The cell passes run 4 x 4 x 4 cells a group.
    static constexpr uint32_t kCellGroupEdge = 4;
    static constexpr uint32_t kObstacleFieldSize = 64;
    static constexpr uint32_t kGoalStride = 16;
    static constexpr uint32_t kCounterWords = 4;
    static constexpr uint32_t kMeshGoalMinBudget = 16384;
    static constexpr double kDegreesToRadians = 3.1415927 / 180.0;

    // What BindParameters binds, from the envelopes' current values.
    struct Parameters
    {
        float m_cellSize, m_invCellSize;
        float m_meshGoalSeeking, m_nullGoalSeeking, m_weight;
        float m_goalSeeking, m_minGoalSeeking, m_maxGoalSeeking;
        float m_avoidance, m_cohesion, m_alignment;
        float m_rotationAngleLimit;
        float m_cohesionRadius, m_avoidanceRadius;
        float m_visibilityCosAngle;
        float m_maxSpeed, m_minSpeed;
        float m_slowdownAtGoalDistance;
        float m_goalMovementWeight;
        uint32_t m_gridResolution;
    };

    // The node goals of one pass: positions in the affector's space with
    // their kernel weights.
    struct NullGoals
    {
        Core::Vector4 m_goals[kMaxNullGoals];
        int32_t m_count = 0;
    };

    // The neighbour grid of one pass, locked in the render-target cache
    // until ReleaseCells.
    struct CellGrid
    {
        D3D11::VolumeTextureLease m_counts;
        D3D11::VolumeTextureLease m_offsets;
        D3D11::StructuredBufferLease m_indices;
        D3D11::StructuredBufferLease m_counter;
        uint32_t m_resolution = 0;
    };

    ParticleGPUFlockAffectorNode();
    ~ParticleGPUFlockAffectorNode() override;

    void ResetState() override;
    // "Flock Goal Nodes", "Grid Transform Node", "Obstacle Nodes", "Kinect
    // Skeleton", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The node's own, then the steering envelopes from "Cell Size" to
    // "Weight".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    void ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers) override;

    // The values of a pass of `timeStep` seconds; steps the skeleton fade.
    Parameters ComputeParameters(float timeStep);
    // Binds the steering parameters and the grid of a pass.
    void BindParameters(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader);
    // Counts, offsets and lists the particles of every cell of a grid of
    // `resolution` cells a side; the cells are listed in index order when the
    // set is deterministic. False (nothing held) without cache entries.
    bool BuildCells(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader, uint32_t resolution,
                    CellGrid& grid);
    static void ReleaseCells(CellGrid& grid);
    // A goal per particle slot, locked in the cache: surface points of the
    // linked objects, then the node goals.
    D3D11::StructuredBufferLease BuildGoalBuffer(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader);
    // The cached mesh data of the goal objects with this frame's transforms;
    // null without goal objects.
    ParticleGPUMeshData* GetGoalMeshData(RenderContext& ctx, ParticleBufferSet& buffers,
                                         const Core::Matrix& transform);
    // A record per particle slot of the first obstacle's distance field,
    // locked in the cache; zero without an obstacle.
    D3D11::StructuredBufferLease BuildObstacleBuffer(RenderContext& ctx, ParticleBufferSet& buffers,
                                                     BaseShader& shader);

    // The linked nodes that are not objects, up to 16, at their world
    // positions in the affector's space, weight 1.
    NullGoals GatherNullGoals() const;
    // The weights of node goals beside surface goals: full without them,
    // the skeleton's share with them, none with them and no skeleton.
    static void WeighNullGoals(NullGoals& goals, bool meshGoals, bool skeleton, float kinectFade);
    bool HasKinectSkeleton() const;
    static float StepKinectFade(float fade, float threshold, float timeStep);
    static uint32_t ClampGridResolution(int32_t stored);

    D3D11::StructuredBuffer* GetGoalBuffer() const { return m_goalBuffer; }
    float GetKinectFade() const { return m_kinectFade; }
    void SetKinectFade(float fade) { m_kinectFade = fade; }

    Scenegraph::NodeInput m_goalNodesInput{"Flock Goal Nodes", kMaxLinks};
    Scenegraph::NodeInput m_gridTransformInput{"Grid Transform Node", Core::kSingleLinkInput};
    Scenegraph::NodeInput m_obstacleNodesInput{"Obstacle Nodes", kMaxLinks};
    Scenegraph::NodeInput m_kinectSkeletonInput{"Kinect Skeleton", Core::kSingleLinkInput};

    Scenegraph::Envelope m_cellSize{"Cell Size", 1.0f};
    Scenegraph::Envelope m_goalSeeking{"Goal Seeking", 0.2f};
    Scenegraph::Envelope m_minGoalSeekThreshold{"Min Goal Seek Threshold", 0.0f};
    Scenegraph::Envelope m_maxGoalSeekThreshold{"Max Goal Seek Threshold", 1000.0f};
    Scenegraph::Envelope m_avoidance{"Avoidance", 1.0f};
    Scenegraph::Envelope m_cohesion{"Cohesion", 1.0f};
    Scenegraph::Envelope m_alignment{"Alignment", 0.1f};
    Scenegraph::Envelope m_cohesionRadius{"Cohesion Radius", 1.0f};
    Scenegraph::Envelope m_avoidanceRadius{"Avoidance Radius", 1.0f};
    Scenegraph::Envelope m_visibilityAngle{"Visibility Angle", 0.5f};
    Scenegraph::Envelope m_rotationLimit{"Rotation Limit", 0.5f};
    Scenegraph::Envelope m_maxSpeed{"Max Speed", 2.0f};
    Scenegraph::Envelope m_minSpeed{"Min Speed", 2.0f};
    Scenegraph::Envelope m_slowdownAtGoalDistance{"Slowdown At Goal Distance", 1.0f};
    Scenegraph::Envelope m_goalMovementWeight{"Goal Movement Weight", 1.0f};
    Scenegraph::Envelope m_kinectMotionThreshold{"Kinect Motion Threshold", 1.0f};
    Scenegraph::Envelope m_meshGoalSeeking{"Mesh Goal Seeking", 1.0f};
    Scenegraph::Envelope m_nullGoalSeeking{"Null Goal Seeking", 1.0f};
    Scenegraph::Envelope m_weight{"Weight", 1.0f};

    int32_t m_is2D = 0;
    // 0 random, 1 per emitter.
    int32_t m_goalAllocationMode = 0;
    // Cells a side of the cubic neighbour grid; the wrapper copies its
    // setting every frame.
    int32_t m_gridResolution = 32;

private:

    ParticleGPUMeshTransformBuffers m_goalTransforms;
    D3D11::StructuredBufferLease m_goalBuffer;
    float m_kinectFade = 0.0f;
};

} // namespace Halvenmark::Fwd
