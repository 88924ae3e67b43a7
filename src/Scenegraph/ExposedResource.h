#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Scenegraph/Envelope.h"

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::Scenegraph {

class Shader;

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

// A texture slot; neither texture is owned.
class ExposedTexture : public ExposedResource
{
public:
    void ResetToDefault(float) override { m_currentTexture = m_defaultTexture; }
    int32_t GetResourceType() const override { return Texture; }

    D3D11::Texture* m_defaultTexture = nullptr;
    D3D11::Texture* m_currentTexture = nullptr;
};

// A shader slot with its parameters; neither shader is owned. A null shader
// is never taken, so a slot without a default keeps what was set.
class ExposedShader : public ExposedResource
{
public:
    struct Parameter
    {
        std::string m_name;
        Envelope m_values[4];
    };

    void SetValue(Shader* shader)
    {
        if (shader)
            m_currentShader = shader;
    }
    void SetDefault(Shader* shader) { m_defaultShader = shader; }
    void ResetToDefault(float) override { SetValue(m_defaultShader); }
    int32_t GetResourceType() const override { return ShaderResource; }

    Shader* m_defaultShader = nullptr;
    Shader* m_currentShader = nullptr;
    std::vector<std::unique_ptr<Parameter>> m_parameters;
};

} // namespace Halvenmark::Scenegraph
