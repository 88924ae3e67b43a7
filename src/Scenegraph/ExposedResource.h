#pragma once

namespace Halvenmark::Scenegraph {

// A resource (texture, shader) that a node exposes for others to set for the
// frame; each render of its node first puts it back to its default.
class ExposedResource
{
public:
    virtual ~ExposedResource() = default;
    virtual void ResetToDefault(float time) = 0;
};

} // namespace Halvenmark::Scenegraph
