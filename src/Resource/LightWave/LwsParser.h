#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Core/System/Array.h"
#include "Resource/BaseObjectLoaderHandler.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Core {
class Envelope;
class KeyframeKey;
class Stream;
}

namespace Halvenmark::HalvenmarkResource {
class MDDNode;
class MorphNode;
class SplineDeformerNode;
}

namespace Halvenmark::Scenegraph {
class BaseNode;
class Bone;
class LwCameraNode;
class LwLightNode;
class Node;
}

namespace Halvenmark {

class LwsScene;
struct LwsItemData;

// One object file a scene references: the path it resolved to, the name as
// the scene wrote it, and the loader's cache entry once loaded.
struct LwsObjectFile
{
    std::string m_resolvedPath;
    std::string m_referencedName;
    HalvenmarkResource::BaseObjectLoaderHandler::ObjectHandle m_loaded = nullptr;
};

// A node-editor value node of the scene: its name (with the quotes the
// scene writes it with) and its value.
struct LwsScalarServer
{
    std::string m_name;
    Scenegraph::Envelope m_value;
};

struct LwsVectorServer
{
    std::string m_name;
    Scenegraph::Envelope m_values[3];
};

// Reads a LightWave scene text (or its compiled form) into a scene
// container. One parser serves one load. Every node it makes is handed to
// the container at once; the parser's lists only point at them.
class LwsParser
{
public:
    // Which envelope the next "Envelope" block fills.
    enum MotionTarget : int32_t
    {
        kObjectMotion = 0,
        kCameraMotion = 1,
        kLightMotion = 2,
        kObjectDissolve = 3,
        kFertilizerTime = 4,
        kCameraZoom = 5,
        kBoneMotion = 6,
        kFollower = 7,
        kMorphMixer = 9,
        kNullMotion = 10,
        kScalarServer = 11,
        kVectorServer = 12,
        kNoMotion = 13,
    };

    LwsParser();
    virtual ~LwsParser();
    LwsParser(const LwsParser&) = delete;
    LwsParser& operator=(const LwsParser&) = delete;

    // The scene text; the container's file name is the scene path.
    virtual bool ParseScene(Core::Stream& text, LwsScene& scene, HalvenmarkResource::BaseObjectLoaderHandler* loader);
    // The compiled scene. False, with nothing left in the container, when
    // the stream does not hold a whole compiled scene.
    virtual bool ReadCompiled(Core::Stream& stream, LwsScene& scene,
                              HalvenmarkResource::BaseObjectLoaderHandler* loader);
    // Writes the compiled form of the container.
    virtual bool WriteCompiled(const LwsScene& scene, Core::Stream& stream) const;

    bool Parse(LwsScene& scene, Core::Stream& stream, const std::string& sceneFileName,
               HalvenmarkResource::BaseObjectLoaderHandler* handler);

    int32_t GetMotionTarget() const { return m_motionTarget; }
    int32_t GetChannel() const { return m_channel; }
    int32_t GetChannelCount() const { return m_channelCount; }
    int32_t GetObjectFileCount() const { return static_cast<int32_t>(m_objectFiles.size()); }
    const LwsObjectFile* GetObjectFile(int32_t index) const
    {
        return index >= 0 && index < GetObjectFileCount() ? m_objectFiles[index].get() : nullptr;
    }

    // Identifier helpers: the item index (-1 unless the text is eight
    // characters beginning with 1 to 4), the hexadecimal rule (bits 16 to 23
    // shifted down), the plain hexadecimal value and the decimal value.
    static int32_t ParseItemIndex(std::string_view text);
    static int32_t ParseHexId(std::string_view text);
    static int32_t ParseHex(std::string_view text);
    static int32_t ParseDecimal(std::string_view text);
    // Fills the key from a "Key" line; other lines set nothing.
    static void ParseKey(Core::KeyframeKey& key, std::string_view line);

private:
    using Handler = HalvenmarkResource::BaseObjectLoaderHandler;
    // Lines of a block, as views into the scene text.
    using LineList = std::vector<std::string_view>;

    bool BeginText(Core::Stream& stream);
    void EndText();
    std::string_view NextLine();
    void SkipTextSpaces();
    bool AtTextEnd() const { return m_textPosition >= m_text.size(); }
    bool ParseText(Handler* handler);
    bool ParseLine(std::string_view keyword, std::string_view line, Handler* handler);
    bool ParseBlock(std::string_view name, const LineList& lines, Handler* handler);
    void ParseEnvelope(Core::Envelope& envelope, const LineList& lines, size_t start, Handler* handler);
    void ParseFollower();
    void ParseSpring();
    void ParseServer(std::string_view name, Handler* handler);
    void ParseSplineDeformer(HalvenmarkResource::SplineDeformerNode* deformer);
    void ParsePointCache(Handler* handler);
    void ParseConnections(const LineList& lines);
    void ParseParameterValue(const LineList& lines, Handler* handler);
    void ParseKeyedMorph(const LineList& lines, Handler* handler);
    void AddPlugInNode(Scenegraph::Node* node, const char* suffix);
    HalvenmarkResource::BaseObjectLoaderHandler::MDDHandle FindMDDFile(const std::string& name, Handler* handler);
    void LoadObjectLayer(std::string_view line, Handler* handler);
    void NameBone(std::string_view name);
    void AddItem(Scenegraph::Node* node);
    void MarkItemStart();
    Core::Envelope* ChooseEnvelope();
    int32_t FinishScene(Handler* handler);
    void LoadObjects(Handler* handler);
    // The layers of the objects nodes showing the file, each with the bones
    // below its first node.
    Handler::SkeletonList BuildSkeletons(const LwsObjectFile& record);
    static void CollectBones(Core::Array<Scenegraph::Bone*>& list, Scenegraph::BaseNode* node, size_t depthLeft);
    std::unique_ptr<LwsObjectFile> FindObjectFile(const std::string& name, Handler* handler);
    LwsObjectFile* FindObjectFileRecord(const std::string& path) const;
    LwsItemData& Data(const Scenegraph::BaseNode* node);
    void Warn(int line, const std::string& warning, const std::string& loadError, Handler* handler);
    void RootItems();
    void BuildRootTransformPaths();
    bool ReadCompiledNodes(Core::Stream& stream, Handler* handler);
    void ResetCompiledRead();

    Core::Stream* m_stream = nullptr;
    // The scene text of the parse in progress: the stream's own bytes, or
    // m_ownedText when the stream is not held in memory.
    std::string_view m_text;
    size_t m_textPosition = 0;
    uint64_t m_textStart = 0;
    std::string m_ownedText;
    LineList m_blockLines;
    std::string m_sceneFileName;
    LwsScene* m_scene = nullptr;
    int32_t m_motionTarget = kNoMotion;
    int32_t m_channel = 0;
    int32_t m_channelCount = 0;
    int32_t m_boneFalloffType = 5;
    std::vector<Scenegraph::LwCameraNode*> m_cameras;
    std::vector<Scenegraph::LwLightNode*> m_lights;
    std::vector<HalvenmarkResource::ObjectNode*> m_objectNodes;
    std::vector<Scenegraph::Bone*> m_bones;
    std::vector<Scenegraph::Node*> m_nullObjects;
    std::vector<Scenegraph::Node*> m_items;
    std::vector<std::unique_ptr<LwsObjectFile>> m_objectFiles;
    std::vector<HalvenmarkResource::BaseObjectLoaderHandler::MDDHandle> m_mddFiles;
    std::vector<HalvenmarkResource::MorphNode*> m_morphNodes;
    std::vector<HalvenmarkResource::MDDNode*> m_mddNodes;
    std::vector<HalvenmarkResource::SplineDeformerNode*> m_splineDeformers;
    std::vector<std::unique_ptr<LwsScalarServer>> m_scalarServers;
    std::vector<std::unique_ptr<LwsVectorServer>> m_vectorServers;
    // The item, scalar-server and vector-server counts at the last item
    // declaration: a "Connections" block links what was added since.
    int32_t m_itemStartMark = 0;
    int32_t m_scalarStartMark = 0;
    int32_t m_vectorStartMark = 0;
};

} // namespace Halvenmark
