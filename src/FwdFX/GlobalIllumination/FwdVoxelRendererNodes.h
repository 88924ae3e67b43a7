/*
 * Declares the document side of two voxel renderer nodes, each a modifier wrapped around its own
 * engine node type by FwdEngineWrapper. The two share no state: each holds its own shader pointer,
 * which its UpdateEngineNode turns into an instance for the engine.
 */
#pragma once

#include <cstdint>

#include "Fwd/GlobalIllumination/VoxelRendererNode.h"
#include "Fwd/GlobalIllumination/VoxelShadowRendererNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
// A forward declaration is enough, since the header holds only pointers to the class.
class Resource;
}

namespace Halvenmark::FwdFX {

// "Voxel Renderer": the project effect whose "RaytraceVoxels" the engine
// node draws over the screen.
class FwdVoxelRendererNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::VoxelRendererNode>
{
public:
    static constexpr uint32_t kNodeColour = 0x808080;
    static constexpr const char* kTypeName = "Voxel Renderer";

    FwdVoxelRendererNode();
    ~FwdVoxelRendererNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }

private:
    // Null until a shader is chosen, matching the property's default of "0". The defaulted
    // destructor does not delete it.
    FXBase::Resource* m_shader = nullptr;
};

// "Voxel Shadow Renderer": a light input and an effect, nothing drawn.
class FwdVoxelShadowRendererNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::VoxelShadowRendererNode>
{
public:
    static constexpr uint32_t kNodeColour = 0x808080;
    static constexpr const char* kTypeName = "Voxel Shadow Renderer";

    FwdVoxelShadowRendererNode();
    ~FwdVoxelShadowRendererNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }

private:
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
