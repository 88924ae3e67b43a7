#pragma once

namespace Halvenmark::Fwd {
class Shader;
}

namespace Halvenmark::FwdFX {

// What a shader resource offers the nodes that take it: its compiled engine
// shader, or null while it is not loaded. Shader resources implement it;
// nodes reach it from the resource a "Shader" property holds.
class ShaderObjectSource
{
public:
    virtual ~ShaderObjectSource() = default;
    virtual Fwd::Shader* GetShaderObject() const = 0;
};

} // namespace Halvenmark::FwdFX
