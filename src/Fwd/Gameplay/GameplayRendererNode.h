#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Colour.h"
#include "Core/Math/Matrix.h"
#include "Core/System/Array.h"
#include "Fwd/Gameplay/Interface/GameplayRendererNode.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::D3D11 {
class BitmapText;
}

namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;
class GameplayRendererNode;

// One recorded box, sphere or cylinder.
struct GameplayShapeCommand
{
    Core::Matrix m_world;
    Core::Colour m_colour;
    BaseGeometry* m_geometry = nullptr;
    Scenegraph::BaseCameraNode* m_camera = nullptr;
    uint8_t m_wireframe = 0;
};

// One recorded batch of segments in the node's line buffer.
struct GameplayLineCommand
{
    Core::Matrix m_world;
    Core::Colour m_colour;
    uint32_t m_firstSegment = 0;
    uint32_t m_segmentCount = 0;
    Scenegraph::BaseCameraNode* m_camera = nullptr;
};

// Draws its node's recorded commands after the transparent pass.
class GameplayRendererRenderJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 45000;
    explicit GameplayRendererRenderJob(GameplayRendererNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    GameplayRendererNode* m_node;
};

// Records the drawing calls of gameplay code and draws them once a frame,
// after render pass 1 and in call order, into whatever that pass leaves
// bound: every shape in one flat colour, blended by alpha, tested against
// the scene's depth without writing it. Line batches share one preallocated
// buffer of 32,768 segments whose GPU copy is refreshed once a frame.
class GameplayRendererNode : public Gameplay::GameplayRendererNode
{
public:
    static constexpr const char* kEffectName = "GameplayRenderShader";
    static constexpr const char* kFontName = "Courier New";
    static constexpr uint32_t kGlyphHeight = 18;
    static constexpr int32_t kDrawPass = 1;
    static constexpr uint32_t kSegmentBytes = 24;
    static constexpr uint32_t kBufferSegments = 32768;
    static constexpr uint32_t kLineBufferBytes = kSegmentBytes * kBufferSegments;
    // One segment short of the buffer: a frame stores at most this many.
    static constexpr uint32_t kMaxSegments = kBufferSegments - 1;
    static constexpr const char* kSolidTechnique = "DrawGeometry";
    static constexpr const char* kWireframeTechnique = "DrawWireframeGeometry";

    GameplayRendererNode();
    ~GameplayRendererNode() override;
    GameplayRendererNode(const GameplayRendererNode&) = delete;
    GameplayRendererNode& operator=(const GameplayRendererNode&) = delete;

    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;

    void DrawBox(const Core::Colour& colour, bool wireframe, const Core::Matrix& world) override;
    void DrawSphere(const Core::Colour& colour, bool wireframe, const Core::Matrix& world) override;
    void DrawCylinder(const Core::Colour& colour, bool wireframe, const Core::Matrix& world) override;
    void DrawLines(const float* points, uint32_t count, const Core::Colour& colour,
                   const Core::Matrix& world) override;
    void DrawScreenText(float x, float y, float size, const Core::Colour& colour, const char* text) override;
    void AddTextLine(const char* text) override;
    HalvenmarkResource::BaseObjectLoaderHandler* GetObjectLoaderHandler() override;

    // The job's body: draws and forgets every recorded command and text.
    void RenderCommands(RenderContext& ctx);

    const Core::Array<GameplayShapeCommand>& GetShapeCommands() const { return m_shapeCommands; }
    const Core::Array<GameplayLineCommand>& GetLineCommands() const { return m_lineCommands; }
    uint32_t GetLineSegmentCount() const { return m_lineSegmentCount; }
    BaseGeometry* GetBoxGeometry() const { return m_boxGeometry.Get(); }
    BaseGeometry* GetSphereGeometry() const { return m_sphereGeometry.Get(); }
    BaseGeometry* GetCylinderGeometry() const { return m_cylinderGeometry.Get(); }
    BaseGeometry* GetLineGeometry() const { return m_lineGeometry.Get(); }
    D3D11::BitmapText* GetText() const { return m_text.Get(); }
    GameplayRendererRenderJob* GetRenderJob() const { return m_renderJob.Get(); }

    BaseShader* m_shader = nullptr;

private:
    void AddShape(BaseGeometry* geometry, const Core::Colour& colour, bool wireframe, const Core::Matrix& world);
    void ForgetCommands();
    void DrawShapes(RenderContext& ctx, bool hasWireframe);
    void DrawLineBatches(RenderContext& ctx);
    // Draws the geometry under the command's world matrix, colour and camera.
    void DrawOne(RenderContext& ctx, BaseGeometry& geometry, const char* technique, const Core::Matrix& world,
                 const Core::Colour& colour, Scenegraph::BaseCameraNode* camera);

    Core::Array<GameplayShapeCommand> m_shapeCommands;
    Core::Array<GameplayLineCommand> m_lineCommands;
    uint32_t m_lineSegmentCount = 0;
    SharedRef<BaseGeometry> m_boxGeometry;
    SharedRef<BaseGeometry> m_sphereGeometry;
    SharedRef<BaseGeometry> m_cylinderGeometry;
    Core::Ref<BaseGeometry> m_lineGeometry;
    Core::Ref<D3D11::BitmapText> m_text;
    Core::Ref<GameplayRendererRenderJob> m_renderJob;
    SharedRef<BaseShader> m_sharedShader;
};

} // namespace Halvenmark::Fwd
