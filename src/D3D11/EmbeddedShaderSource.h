#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Halvenmark::Platform::Effects {
class IncludeSource;
}

namespace Halvenmark::D3D11 {

class Shader;
struct ShaderMacro;

// Effects whose HLSL text is part of the program. The first creation of an
// effect in a process compiles the text through the shader's preprocess and
// compile path; later creations (a device opened again, a mip generator made
// after the last one went) load the blob of that compilation instead, so a
// device is not held up by the compiler every time it opens.
// Answers what the shader's creation answered.
// An effect whose text includes headers, or is compiled with defines, names
// the handler and the defines; its name must then tell its defines apart,
// because the blob is kept by name.
bool CreateEmbeddedEffect(Shader& shader, const char* name, const char* text,
                          Platform::Effects::IncludeSource* includes = nullptr,
                          const ShaderMacro* defines = nullptr);

// Keeps compiled embedded effects from one run of the program to the next,
// keyed by their preprocessed text (the defines and headers included), for
// the effects the build did not compile. The program installs it (the
// player: with its shader cache folder); without one, and for a text it
// does not hold, the effect compiles, once a process.
struct EmbeddedEffectStore
{
    // The blob of a preprocessed text; false when there is none.
    std::function<bool(const std::string& preprocessed, std::vector<uint8_t>& blob)> load;
    std::function<void(const std::string& preprocessed, const std::vector<uint8_t>& blob)> store;
};
// Replaces the store; an empty one goes back to compiling.
void SetEmbeddedEffectStore(EmbeddedEffectStore store);

// Effects the build compiled into blobs (hm_embed_effects): creating one
// only reads its blob.
bool CreateBuiltInEffect(Shader& shader, const uint8_t* blob, size_t size);

// Source texts, each zero-terminated.
extern const char kGenerateMipsShaderSource[];
// The resampling effects are the common text followed by their own.
extern const char kTextureResampleCommonSource[];
extern const char kTextureResampleShaderSource[];
extern const char kTextureEncodeShaderSource[];

} // namespace Halvenmark::D3D11

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kDrawTexturedQuadShader;
extern const size_t kDrawTexturedQuadShaderSize;
extern const uint8_t* const kDrawContextShader;
extern const size_t kDrawContextShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob
