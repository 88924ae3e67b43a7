#pragma once

// Feeds arbitrary bytes to the LightWave scene readers: as scene text and
// as a compiled scene. A compiled scene that reads is written again. Shared
// by the libFuzzer targets and by the test that replays their corpora.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "Core/File/MemStream.h"
#include "Resource/LightWave/LwsParser.h"
#include "Resource/LightWave/LwsScene.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectNode.h"
#include "Resource/Testing/RecordingObjectLoader.h"

namespace Halvenmark::Fuzz {

namespace LwsFuzz {

// Object nodes are made; no file is ever loaded.
class Loader : public HalvenmarkResource::Testing::RecordingObjectLoader
{
public:
    HalvenmarkResource::ObjectNode* CreateObjectNode() override { return new HalvenmarkResource::ObjectNode(); }
};

} // namespace LwsFuzz

namespace LwsFuzz {

// Runs the read over the bytes with a fresh loader and scene; a scene that
// reads is written again. 1 when it read, else 0.
template <typename Read>
int Feed(const uint8_t* data, size_t size, int32_t fixUpRotationKeys, Read read)
{
    auto loader = Core::MakeRefAdopted(new Loader());
    HalvenmarkResource::ObjectImportProperties options;
    options.m_fixUpRotationKeys = fixUpRotationKeys;
    loader->SetImportProperties(&options);
    std::vector<uint8_t> bytes(data, data + size);
    Core::MemStream stream;
    stream.Open(bytes.empty() ? nullptr : bytes.data(), bytes.size(), 0);
    LwsScene scene;
    scene.SetFilename("fuzz.lws");
    LwsParser parser;
    const bool taken = read(parser, scene, stream, loader.Get());
    if (taken)
    {
        Core::MemStream out;
        out.Open(nullptr, 0, 1);
        (void)scene.WriteCompiled(out);
    }
    scene.ReleaseContents(loader.Get());
    loader->SetImportProperties(nullptr);
    return taken ? 1 : 0;
}

} // namespace LwsFuzz

// 1 when the text parsed, else 0.
inline int FeedLwsFile(const uint8_t* data, size_t size)
{
    return LwsFuzz::Feed(data, size, 1, [](LwsParser& parser, LwsScene& scene, Core::MemStream& stream, auto* loader) {
        return parser.Parse(scene, stream, "fuzz.lws", loader);
    });
}

// 1 when the compiled scene was taken, else 0.
inline int FeedLwcFile(const uint8_t* data, size_t size)
{
    return LwsFuzz::Feed(data, size, 0, [](LwsParser& parser, LwsScene& scene, Core::MemStream& stream, auto* loader) {
        return parser.ReadCompiled(stream, scene, loader);
    });
}

} // namespace Halvenmark::Fuzz
