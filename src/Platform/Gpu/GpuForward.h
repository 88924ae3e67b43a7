#pragma once

// The GPU layer's object types, named where only pointers to them cross a
// layer (the abstract render device hands them through without looking
// inside). Their definitions live with the GPU layer itself.
namespace Halvenmark::Platform::Gpu {

class Device;
class DeviceContext;
class Texture2D;
class RenderTargetView;

} // namespace Halvenmark::Platform::Gpu
