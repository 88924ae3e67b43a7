#pragma once

#include <cstdint>
#include <initializer_list>

#include "Base/Ref.h"

namespace Halvenmark::D3D11 {
class DrawIndirectArgumentBuffer;
class GenerateDrawCall;
class ShaderTechnique;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class BaseShader;
class RenderLayer;
class RenderContext;

// The integer hash the screen-space passes use on the GPU for per-pixel
// jitter and rotation (shaders/ActiveTileDispatch.h holds the same
// function). It keeps 31 bits so that the passes can scale it by 2^-31 or
// 2^-30 into [0, 1) or [0, 2).
constexpr uint32_t ScreenSpaceHash(uint32_t n)
{
    n ^= n << 13;
    return (n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
}

// Runs a screen-space pass only over the deferred tiles that hold its kind of
// material. The effect's "AnalyseTiles" technique appends the index of every
// such tile of the layer to a counted list; the count becomes the arguments
// of one indirect dispatch of one group a listed tile, folded into rows
// past one axis's limit, and each work technique runs over them in order.
// The lists are scratch buffers from the render-target cache, given back
// when the call returns; the argument buffer and its generator are made on
// first use and kept.
class ActiveTileDispatch
{
public:
    // Most groups one dispatch runs; tiles past it are left out.
    static constexpr uint32_t kMaxGroups = 4194304;
    // The bytes of a deferred tile record and the offset of its material
    // flags, as the effects' shared header reads them.
    static constexpr uint32_t kTileRecordSize = 56;
    static constexpr uint32_t kTileFlagsOffset = 48;

    ActiveTileDispatch();
    ~ActiveTileDispatch();
    ActiveTileDispatch(const ActiveTileDispatch&) = delete;
    ActiveTileDispatch& operator=(const ActiveTileDispatch&) = delete;

    // False, with nothing dispatched, when the layer has no tile data, the
    // cache lends no buffers or the effect has no "AnalyseTiles"; a work
    // technique the effect lacks is skipped. On a layer of one sample a
    // pixel a work technique's twin named with kSingleSampleSuffix runs in
    // its place when the effect has one (the same pass with the sample path
    // fixed, much cheaper on a software rasteriser). The layer's buffers are
    // bound to the effect by the call.
    bool Run(RenderContext& ctx, RenderLayer& layer, BaseShader& shader,
             std::initializer_list<const char*> workTechniques);

    D3D11::DrawIndirectArgumentBuffer* GetArguments() const { return m_arguments.Get(); }

    static constexpr const char* kSingleSampleSuffix = "_1";
    // The single-sample twin of a work technique, or null.
    static D3D11::ShaderTechnique* SingleSampleTwin(BaseShader& shader, const char* name);

private:
    bool EnsureArguments();

    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_arguments;
    Core::Ref<D3D11::GenerateDrawCall> m_generator;
};

} // namespace Halvenmark::Fwd
