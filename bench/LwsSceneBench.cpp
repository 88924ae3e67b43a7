// LightWave scenes: parsing a scene text of 500 nulls with keyed channels,
// and reading its compiled form, beside a plain tokeniser that splits the
// same text with strtok and strtod into the same key arrays.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/File/MemStream.h"
#include "Resource/LightWave/LwsParser.h"
#include "Resource/LightWave/LwsScene.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/Testing/RecordingObjectLoader.h"

namespace {

using namespace Halvenmark;

constexpr int32_t kItems = 500;
constexpr int32_t kChannels = 6;

// Per item: a declaration, the motion line, the channel count, then per
// channel its number and an envelope of one key.
std::string SceneText(int32_t& lines)
{
    // Three lines, the last one empty, which is where the line count starts.
    std::string text = "LWSC\n3\n\n";
    lines = 3;
    // snprintf cuts off what does not fit, so any longer text needs a larger buffer.
    char buffer[160];
    for (int32_t item = 0; item < kItems; ++item)
    {
        // The id is a 1 followed by seven hex digits counted from 1: item 0 becomes 10000001 and
        // item 499 becomes 100001f4.
        std::snprintf(buffer, sizeof(buffer), "AddNullObject 1%07x Null%d\nObjectMotion\nNumChannels %d\n",
                      item + 1, item, kChannels);
        text += buffer;
        lines += 3;
        for (int32_t channel = 0; channel < kChannels; ++channel)
        {
            // Six lines per channel, so the whole text has 3 + 500 * (3 + 6 * 6) = 19,503 lines.
            // The key's value and time vary: item 2, channel 3 gets value 3.5 at time 0.3.
            std::snprintf(buffer, sizeof(buffer),
                          "Channel %d\n{ Envelope\n  1\n  Key %g %g 0 0.5 0 0 0 0 0\n  Behaviors 1 1\n}\n", channel,
                          item * 0.25 + channel, channel * 0.1);
            text += buffer;
            lines += 6;
        }
    }
    return text;
}

class BenchLoader : public HalvenmarkResource::Testing::RecordingObjectLoader
{
};

// Fills the scene from the text. The caller must later release the scene's contents with the same
// loader.
bool ParseInto(std::string& text, LwsScene& scene, BenchLoader* loader)
{
    Core::MemStream stream;
    stream.Open(text.data(), text.size(), 0);
    LwsParser parser;
    return parser.Parse(scene, stream, "bench.lws", loader);
}

// The scene text and a loader lent the import options for the run.
struct SceneSetup
{
    // Relies on the member order: lines is declared before text, so it is set to 0 first and then
    // filled by SceneText. The other way round, its initialiser would wipe the count.
    SceneSetup() : text(SceneText(lines)) { loader->SetImportProperties(&options); }
    // The options are destroyed before the loader, being declared after it, so the loader has to
    // let go of them here.
    ~SceneSetup() { loader->SetImportProperties(nullptr); }
    int32_t lines = 0;
    std::string text;
    Core::Ref<BenchLoader> loader = Core::MakeRefAdopted(new BenchLoader());
    HalvenmarkResource::ObjectImportProperties options;
};

// Each key adds one value, one time, one span and six parameters, so the parameters of key i start
// at i * 6.
struct KeyArrays
{
    std::vector<float> values, times, parameters;
    std::vector<int32_t> spans;
};

// The plain road: every line cut with strtok, "Key" lines read with strtod
// into flat arrays.
void Tokenise(std::string text, KeyArrays& keys)
{
    // Clearing keeps the storage, so after the first run the arrays no longer grow. The text comes
    // in by value because strtok_r writes into it, and that copy is part of the measured time.
    keys.values.clear();
    keys.times.clear();
    keys.parameters.clear();
    keys.spans.clear();
    char* save = nullptr;
    // Lines and words are cut in nested loops, so each level needs its own save pointer. Empty
    // lines are skipped.
    for (char* line = strtok_r(text.data(), "\n", &save); line; line = strtok_r(nullptr, "\n", &save))
    {
        char* inner = nullptr;
        // Leading spaces are skipped too, so the indented "  Key" lines match.
        char* word = strtok_r(line, " ", &inner);
        if (!word || std::strcmp(word, "Key") != 0)
            continue;
        auto next = [&inner]() {
            char* token = strtok_r(nullptr, " ", &inner);
            // A line that ends early gives zeros for the rest.
            return token ? std::strtod(token, nullptr) : 0.0;
        };
        // The calls follow the order in the text: "Key 3.5 0.3 0 0.5 0 0 0 0 0" gives value 3.5,
        // time 0.3, span 0 and parameters 0.5 and five zeros.
        keys.values.push_back(static_cast<float>(next()));
        keys.times.push_back(static_cast<float>(next()));
        keys.spans.push_back(static_cast<int32_t>(next()));
        for (int p = 0; p < 6; ++p)
            keys.parameters.push_back(static_cast<float>(next()));
    }
}

void BM_LwsParseText(benchmark::State& state)
{
    SceneSetup setup;
    for (auto _ : state)
    {
        LwsScene scene;
        benchmark::DoNotOptimize(ParseInto(setup.text, scene, setup.loader.Get()));
        // Releasing the contents is kept out of the measured time, here and in BM_LwcReadCompiled.
        state.PauseTiming();
        scene.ReleaseContents(setup.loader.Get());
        state.ResumeTiming();
    }
    state.counters["lines"] = setup.lines;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * setup.text.size()));
}

void BM_PlainTokeniseText(benchmark::State& state)
{
    int32_t lines = 0;
    const std::string text = SceneText(lines);
    KeyArrays keys;
    for (auto _ : state)
    {
        Tokenise(text, keys);
        benchmark::DoNotOptimize(keys.values.data());
    }
    state.counters["lines"] = lines;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_LwcReadCompiled(benchmark::State& state)
{
    SceneSetup setup;
    BenchLoader* loader = setup.loader.Get();
    // The compiled form is made once before the loop. The bytes are copied out because the stream
    // and the scene end with the block.
    std::vector<uint8_t> compiled;
    {
        LwsScene scene;
        ParseInto(setup.text, scene, loader);
        Core::MemStream out;
        out.Open(nullptr, 0, 1);
        scene.WriteCompiled(out);
        compiled.assign(out.GetData(), out.GetData() + out.GetSize());
        scene.ReleaseContents(loader);
    }
    for (auto _ : state)
    {
        Core::MemStream stream;
        stream.Open(compiled.data(), compiled.size(), 0);
        LwsScene scene;
        // ReadCompiled takes no file name, while Parse is handed one, so the scene is given its
        // name beforehand.
        scene.SetFilename("bench.lws");
        LwsParser parser;
        benchmark::DoNotOptimize(parser.ReadCompiled(stream, scene, loader));
        state.PauseTiming();
        scene.ReleaseContents(loader);
        state.ResumeTiming();
    }
    // Measured in compiled bytes, so this rate does not compare directly with those of the two
    // text benchmarks; the time per iteration does.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * compiled.size()));
}

} // namespace

BENCHMARK(BM_LwsParseText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTokeniseText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LwcReadCompiled)->Unit(benchmark::kMillisecond);
