#pragma once

#include <cstdint>
#include <string>

namespace Halvenmark::Scenegraph {

// A resource (texture, shader) that a node exposes for others to set for the
// frame; each render of its node first puts it back to its default.
class ExposedResource
{
public:
    enum ResourceType : int32_t
    {
        None = 0,
        Texture = 1,
        ShaderResource = 2,
    };

    virtual void ResetToDefault(float time) = 0;
    virtual int32_t GetResourceType() const { return None; }
    virtual ~ExposedResource() = default;

    // The name under which the node exposes the resource.
    std::string m_name;
};

} // namespace Halvenmark::Scenegraph
