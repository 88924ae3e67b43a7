#pragma once

// The GPU layer's object types, named where only pointers to them cross a
// layer (the abstract render device hands them through without looking
// inside). Their definitions live with the GPU layer itself.
namespace Halvenmark::Platform::Gpu {

class Device;
class DeviceContext;
class Texture2D;
class RenderTargetView;
class Object;
class DeviceChild;
class Resource;
class Buffer;
class Texture3D;
class View;
class ShaderResourceView;
class DepthStencilView;
class UnorderedAccessView;
class BlendState;
class DepthStencilState;
class RasterizerState;
class SamplerState;
class InputLayout;
class VertexShader;
class HullShader;
class DomainShader;
class GeometryShader;
class PixelShader;
class ComputeShader;
class Query;
class SwapChain;
class Adapter;
class Output;
class Factory;
struct ShaderModule;

} // namespace Halvenmark::Platform::Gpu
