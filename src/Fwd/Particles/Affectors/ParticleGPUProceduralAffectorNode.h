#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Particles/Affectors/ParticleDistanceFieldAffector.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/NoiseLookupTextures.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Steers particles with a procedural signed distance: the distance graph of
// a linked meshing root, or the distance nodes placed below the affector,
// compiled at run time in front of the affector's template and rebuilt only
// when the graph's layout or the template changes. Render thread only.
class ParticleGPUProceduralAffectorNode : public DistanceFieldAffectorNode
{
public:
    static constexpr const char* kTemplateName = "ParticleProceduralAffectorShader";
    // The grid the graph's nodes prepare their data for.
    static constexpr int32_t kGraphGridSize = 256;

    ParticleGPUProceduralAffectorNode();
    ~ParticleGPUProceduralAffectorNode() override;

    // "Procedural Node", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;

    void ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers) override;
    void ApplyCollisions(RenderContext& ctx, ParticleBufferSet& buffers) override;

    // The settings' parameters, with the coefficients times "Weight", the
    // direction and the identity as the distance's space.
    void BindAffectorParams(BaseShader& shader) const;
    // The generated shader with the graph bound, built first when the
    // graph or the template changed; null when none compiled.
    BaseShader* PrepareGeneratedShader(RenderContext& ctx);
    // The cube 0..1 of the graph's grid onto the affector's cube -1..1, in
    // world space.
    Core::Matrix GetGridToWorldTransform() const;
    // Prepares the graph's nodes and binds their parameters and the grid
    // transforms to the generated shader.
    void BindGeneratedGraph(RenderContext& ctx);
    // The linked meshing root when it is enabled, else the affector itself.
    Scenegraph::BaseNode* ChooseGraphRoot() const;

    BaseShader* GetTemplateShader() const { return m_templateShader.Get(); }
    GeneratedProceduralShader& GetGeneratedShader() { return m_generatedShader; }
    // How many times the generated shader has been built.
    int32_t GetBuildCount() const { return m_buildCount; }

    Scenegraph::NodeInput m_proceduralNodeInput{"Procedural Node", Core::kSingleLinkInput};

protected:
    BaseShader* GetClassEffect() const override { return m_templateShader.Get(); }

private:
    // The text the generated code goes in front of.
    // The template the graph code goes in front of: the class's text, or a
    // replacement effect made from text; null for one held only compiled.
    BaseShader* GraphTemplate() const;

    GeneratedProceduralShader m_generatedShader;
    NoiseLookupTextures m_noiseTextures;
    SharedRef<BaseShader> m_templateShader;
    SharedRef<BaseShader> m_graphTemplate;
    int32_t m_buildCount = 0;
};

} // namespace Halvenmark::Fwd
