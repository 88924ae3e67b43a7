#pragma once

#include "Platform/Gpu/ShaderModule.h"

#include <cstdint>
#include <string>

// Builds GL programs from SPIR-V modules through ARB_gl_spirv. Each stage
// becomes its own separable program so that stages combine freely in one
// program pipeline, as Direct3D's stages do.
namespace Halvenmark::Platform::Gpu {

// Creates a separable program of the module's stage; 0 on failure with the
// driver's log in `log`. Needs a current GL context and the driver's
// glSpecializeShaderARB (which GL libraries do not export). The module is
// validated first unless `validated` says these very words already passed
// (the program cache's record of them).
uint32_t CreateSeparableProgram(const ShaderModule& module, void* specializeShader, std::string& log,
                                bool validated = false);

// Whether `spirv` is a valid module for OpenGL 4.5; the first complaint in `error`.
bool ValidateSpirv(const std::vector<uint32_t>& spirv, std::string& error);
// The same answer, with the validation run only the first time the process
// sees a module: modules that validated are kept (word for word, up to a
// budget), so the same module made again is let through at once.
bool ValidateSpirvOnce(const std::vector<uint32_t>& spirv, std::string& error);

// Direct3D's instance number counts from 0 whatever the start instance;
// GL's InstanceIndex adds the base instance, its InstanceId does not. The
// instance inputs of `spirv` become InstanceId.
void CountInstancesFromZero(std::vector<uint32_t>& spirv);

// The SPIR-V that goes to the driver: the module's words with Direct3D's
// instance numbering, less what the workaround table says the driver
// cannot take.
std::vector<uint32_t> SpirvForDriver(const std::vector<uint32_t>& spirv);

// Removes the HLSL semantic decorations and the extension that declares
// them (they carry nothing the driver needs).
std::vector<uint32_t> StripHlslDecorations(const std::vector<uint32_t>& spirv);

} // namespace Halvenmark::Platform::Gpu
