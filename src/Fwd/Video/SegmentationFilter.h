#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;
class RenderContext;

// The edge-aware passes behind mask refinement: a rough mask (or a rough
// velocity field) refined so that its edges follow those of a colour
// image, over several resolution levels, and the single passes around it
// (a filtered copy, mask and velocity output, reprojection along
// velocities). Every pass is a full-screen draw of the shared
// "SegmentationShader" effect.
//
// The refinement is a joint bilateral filter: on each level of a pyramid
// (each half the size of the one before) every pixel sums its neighbours'
// mask or velocity weighted by how close their colour is to its own, and
// the sums of the coarser levels are added onto the finer ones, each coarse
// pixel weighted by its colour's likeness to the fine pixel. A window of
// constant size thus covers ever larger areas of the image.
//
// Results the refinements make are render targets locked in the cache,
// which the caller gives back; their scratch targets go back before they
// return. The single passes draw into the caller's target. A missing
// technique makes the refinements answer none and the single passes draw
// nothing; a parameter the effect lacks is skipped.
class SegmentationFilter
{
public:
    // The key of the shared effect in the device's table.
    static constexpr std::string_view kEffectKey = "SegmentationFilter/SegmentationShader";
    // The pyramid never goes deeper than this many levels.
    static constexpr int32_t kMaxLevels = 7;

    SegmentationFilter();
    virtual ~SegmentationFilter();
    SegmentationFilter(const SegmentationFilter&) = delete;
    SegmentationFilter& operator=(const SegmentationFilter&) = delete;

    // The levels a refinement of a width x height image runs: the levels
    // asked for (1 to kMaxLevels), stopping at the last one whose sides
    // are both at least one pixel.
    static int32_t LevelsFor(uint32_t width, uint32_t height, int32_t levels);

    // "CopyFiltered" from the source into the target (a 2 x 2 average when
    // the target is half the size).
    virtual void CopyFilteredPass(D3D11::RenderTarget* target, D3D11::Texture* source, RenderContext& ctx);
    // |v| x 0.1 of each velocity in red and green.
    virtual void OutputVelocityPass(D3D11::RenderTarget* target, D3D11::Texture* velocity, RenderContext& ctx);
    // The colour with the mask in its alpha, the mask's contrast raised
    // 2.5 times about 0.5 (0.4 and below become 0, 0.6 and above 1).
    virtual void OutputMaskPass(D3D11::RenderTarget* target, D3D11::Texture* mask, D3D11::Texture* colour,
                                RenderContext& ctx);
    // The previous image carried along the velocities (in texels of the
    // velocity image, y up): each pixel reads where it was.
    virtual void ReprojectPass(D3D11::RenderTarget* target, D3D11::Texture* image, D3D11::Texture* previous,
                               D3D11::Texture* velocity, RenderContext& ctx);
    // A target of the mask's size and format holding the refined mask;
    // null without the effect, its techniques, a texture or a cache.
    virtual D3D11::RenderTarget* RefineMask(float edgeThreshold, D3D11::Texture* colour, D3D11::Texture* mask,
                                            RenderContext& ctx, int32_t levels);
    // The same for a velocity field (red and green); the guide's four
    // channels weigh the neighbours.
    virtual D3D11::RenderTarget* RefineVelocity(float edgeThreshold, D3D11::Texture* colour,
                                                D3D11::Texture* velocity, RenderContext& ctx, int32_t levels);

private:
    // One level of the pyramid: its colour (and velocity) copy and its
    // weight sums, each leased from the cache.
    struct Level;

    // Takes the shared effect and triangle; false without a device.
    bool Take();
    // The effect when it is usable; null otherwise.
    BaseShader* Effect();
    bool HasTechniques(std::initializer_list<const char*> names);
    void SetTexture(const char* semantic, D3D11::Texture* texture);
    void SetSourceSize(const D3D11::Texture* texture);
    // Draws the technique over the whole target; false when it is missing
    // or the target cannot be bound.
    bool Draw(D3D11::RenderTarget* target, const char* technique, RenderContext& ctx);
    void UnbindInputs();
    // The steps both refinements share: the parameters of the whole image
    // (answering the levels to run), a level's targets, and the end, where
    // the coarse sums are added onto the finer levels, coarsest first, and
    // the finest one's are finalised into a target like `like`.
    int32_t BeginRefinement(float edgeThreshold, D3D11::Texture* colour, int32_t levels);
    bool LeaseLevel(D3D11::RenderTargetCache& cache, Level& level, const D3D11::Texture* colour, int32_t k,
                    bool withVelocity);
    void Upsample(Level* levels, int32_t count, RenderContext& ctx);
    D3D11::RenderTarget* FinishRefinement(D3D11::RenderTargetCache& cache, Level* levels, int32_t count,
                                          const D3D11::Texture* like, const char* technique, RenderContext& ctx);

    SharedRef<BaseGeometry> m_fullScreenTriangle;
    // The effect in use, set to the shared one at first use.
    BaseShader* m_effect = nullptr;
    SharedRef<BaseShader> m_sharedEffect;
    bool m_taken = false;
};

} // namespace Halvenmark::Fwd
