/*
 * Declares a shared wrapper for octree ray tracers and two concrete ones that differ in name and
 * engine node type. The base keeps the shader slots and does the update, reaching the derived node
 * through a virtual call.
 */
#pragma once

#include <cstdint>

#include "Fwd/GlobalIllumination/OctreeRaytracers.h"
#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// The document side both octree ray tracers share: a "Shader" for the
// tracer's passes and an "Octree Shader" for the own octree's build.
class FwdOctreeRaytracerWrapper : public FwdBaseModifier
{
public:
    static constexpr uint32_t kNodeColour = 0x808080;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return m_typeName; }

protected:
    explicit FwdOctreeRaytracerWrapper(const char* typeName);
    // Must refer to the same object that GetEngineNode returns, as both derived classes do by
    // using m_node.
    virtual Fwd::OctreeRaytracerNode& OwnNode() = 0;

private:
    // Not owned; the derived classes pass their static kTypeName.
    const char* m_typeName;
    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_octreeShader = nullptr;
};

// "CSG Raytracer".
class FwdCSGRaytracer : public FwdOctreeRaytracerWrapper
{
public:
    static constexpr const char* kTypeName = "CSG Raytracer";
    // The base constructor runs before m_node is built. That works because it takes a static name
    // and never calls OwnNode.
    FwdCSGRaytracer() : FwdOctreeRaytracerWrapper(kTypeName) {}
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::CSGRaytracer& GetNode() { return m_node; }

protected:
    Fwd::OctreeRaytracerNode& OwnNode() override { return m_node; }

private:
    Fwd::CSGRaytracer m_node;
};

// "Transparency Raytracer".
class FwdTransparencyRaytracer : public FwdOctreeRaytracerWrapper
{
public:
    static constexpr const char* kTypeName = "Transparency Raytracer";
    FwdTransparencyRaytracer() : FwdOctreeRaytracerWrapper(kTypeName) {}
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::TransparencyRaytracer& GetNode() { return m_node; }

protected:
    // The concrete tracer converts to the shared base type, so the common update needs no
    // knowledge of it.
    Fwd::OctreeRaytracerNode& OwnNode() override { return m_node; }

private:
    Fwd::TransparencyRaytracer m_node;
};

} // namespace Halvenmark::FwdFX
