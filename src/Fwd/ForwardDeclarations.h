#pragma once

// The render core's types as the engine's node families name them by
// pointer or reference only: one list in place of a block of their own in
// every family header.
namespace Halvenmark::Fwd {
class BaseGeometry;
class BaseShader;
class DefaultShaderInstance;
class EffectRenderElement;
struct ObjectDeformContext;
class RenderContext;
class RenderLayer;
class RenderManager;
class Shader;
} // namespace Halvenmark::Fwd
