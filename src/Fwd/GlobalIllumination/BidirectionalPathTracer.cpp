#include "Fwd/GlobalIllumination/BidirectionalPathTracer.h"

#include "D3D11/ConstantBuffer.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Scenegraph/Graph/RandomHashRange.h"

namespace Halvenmark::Fwd {

BidirectionalPathTracer::BidirectionalPathTracer() = default;

BidirectionalPathTracer::~BidirectionalPathTracer()
{
    ReleaseResources();
}

void BidirectionalPathTracer::ReleaseResources()
{
    ResetAccumulation();
    m_shader = nullptr;
    m_sharedShader.Reset();
    m_uniformRandomTexture.Reset();
}

void BidirectionalPathTracer::Trace(RenderContext&, RenderManager*, TriangleOctree*, TriangleOctreeNode*,
                                    D3D11::StructuredBuffer*, D3D11::StructuredBuffer*, D3D11::TextureArray*, float)
{
}

void BidirectionalPathTracer::ResetOutput(RenderContext&)
{
    m_outputBuffer.Reset();
    m_frameCounter = 1;
    m_iterationIndex = 0;
}

void BidirectionalPathTracer::ResetAccumulation()
{
    m_outputBuffer.Reset();
    m_previousOcclusionResult.Reset();
    m_previousDirectResult.Reset();
    m_frameCounter = 1;
    m_iterationIndex = 0;
}

bool BidirectionalPathTracer::ReadOutput(std::vector<BidirOutputElement>& out) const
{
    out.clear();
    return false;
}

uint32_t BidirectionalPathTracer::GetOutputElementCount() const
{
    return m_outputBuffer ? m_outputBuffer->m_elementCount : 0u;
}

uint32_t BidirectionalPathTracer::Hash(uint32_t n)
{
    return n;
}

uint32_t BidirectionalPathTracer::BaseRandomSeed(uint32_t frameCounter)
{
    return Hash(frameCounter) % kRandomSeedModulus;
}

uint32_t BidirectionalPathTracer::ClampedRaysPerPixel(int32_t raysPerPixel)
{
    return static_cast<uint32_t>(raysPerPixel < kMinRaysPerPixel   ? kMinRaysPerPixel
                                 : raysPerPixel > kMaxRaysPerPixel ? kMaxRaysPerPixel
                                                                   : raysPerPixel);
}

std::vector<float> BidirectionalPathTracer::RandomDirectionTexels()
{
    return std::vector<float>(kRandomDirectionSize * kRandomDirectionSize * 4, 0.0f);
}

std::vector<float> BidirectionalPathTracer::RaySpreadTexels()
{
    return std::vector<float>(kRaySpreadSize * kRaySpreadSize * 2, 0.0f);
}

} // namespace Halvenmark::Fwd
