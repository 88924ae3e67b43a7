#pragma once

#include <cstdint>
#include <string>

#include "Core/System/NodeInput.h"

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
    // The resource modifier nodes' prime: the only kind a slot takes.
    static constexpr uint32_t kResourceModifierPrime = 709;
    static constexpr int32_t kModifierLinkLimit = 1000;

    ExposedResource() { m_modifierInput.AddAllowedNodeType(kResourceModifierPrime); }
    ExposedResource(const ExposedResource&) = delete;
    ExposedResource& operator=(const ExposedResource&) = delete;
    virtual ~ExposedResource() = default;

    virtual void ResetToDefault(float time) = 0;
    virtual int32_t GetResourceType() const { return None; }

    // The input that links resource modifiers to the slot, named after the
    // resource: the document links them by that name, and the owning node
    // lists it among its inputs.
    Core::NodeInput& GetModifierInput()
    {
        m_modifierInput.m_name = m_name.c_str();
        return m_modifierInput;
    }

    // The name under which the node exposes the resource.
    std::string m_name;

private:
    Core::NodeInput m_modifierInput{kModifierLinkLimit};
};

} // namespace Halvenmark::Scenegraph
