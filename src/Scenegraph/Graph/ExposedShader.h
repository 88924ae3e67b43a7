#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/ExposedResource.h"

namespace Halvenmark::Fwd {
class Shader;
}

namespace Halvenmark::Scenegraph {

// A shader slot with its parameters; neither shader is owned. A null shader
// is never taken, so a slot without a default keeps what was set.
class ExposedShader : public ExposedResource
{
public:
    struct Parameter
    {
        std::string m_name;
        Envelope m_values[4];
        // Envelopes of m_values in use (1 to 4): a scalar, a pair, a vector
        // or a colour.
        int32_t m_channelCount = 4;
    };

    virtual void SetValue(Fwd::Shader* shader)
    {
        if (shader)
            m_currentShader = shader;
    }
    void SetDefault(Fwd::Shader* shader) { m_defaultShader = shader; }
    void ResetToDefault(float) override { SetValue(m_defaultShader); }
    int32_t GetResourceType() const override { return ShaderResource; }

    Fwd::Shader* m_defaultShader = nullptr;
    Fwd::Shader* m_currentShader = nullptr;
    std::vector<std::unique_ptr<Parameter>> m_parameters;
};

} // namespace Halvenmark::Scenegraph
