#pragma once

#include "Platform/Gpu/GpuForward.h"

// The device layer's types, and the views of the GPU platform it hands out,
// as the headers above it name them by pointer or reference only: one list
// in place of a block of its own in every header.
namespace Halvenmark::D3D11 {
class BitmapText;
class ConstantBuffer;
class DepthStencil;
class DrawIndirectArgumentBuffer;
class GenerateDrawCall;
class IndexBuffer;
class RawBuffer;
class RenderTarget;
class RenderTargetCache;
class RenderTargetStack;
class ShaderParam;
class ShaderTechnique;
class StructuredBuffer;
class Texture;
class TextureArray;
class TimeStampQuery;
class VertexBuffer;
class VolumeTexture;
class WindowCapture;
struct ShaderMacro;
struct TextureMapping;
} // namespace Halvenmark::D3D11
