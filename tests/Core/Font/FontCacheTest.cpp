/*
 * Checks how FontCache turns one block of font data into shared Font objects, and how the lifetime
 * of the FreeType library follows the caches. Data enters through LoadFile, SetData or ReadData,
 * and GetFont looks for a font of the same size and key and a near enough scale before it makes
 * another. New data empties that list, so a Font pointer must not be used past the next SetData.
 * The last test counts library references relative to a starting value, so it also works while
 * something else holds the library.
 */
#include "Core/Font/FontCache.h"
#include "Core/Font/Font.h"
#include "Core/Font/FreeTypeHandler.h"
#include "Core/File/MemStream.h"
#include "Core/Font/FontTestSupport.h"
#include "TestSupport/ReportCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace Halvenmark::Core {
namespace {

TEST(FontCacheTest, SharesFontsOfEqualSizeKeyAndNearScale)
{
    FontCache cache;
    ASSERT_TRUE(cache.LoadFile(TestSupport::kTestFontPath));
    Font* base = cache.GetFont(12, 0, 1.0f);
    ASSERT_NE(base, nullptr);
    EXPECT_NE(base->GetFace(), nullptr);

    struct RequestCase
    {
        int32_t size;
        int32_t key;
        float scale;
        bool shared;
    };
    // Size and key must match exactly, while the scale has some slack: a difference of 0.0005
    // still finds the first font, 0.002 does not. Each miss adds a font, and the base pointer has
    // to stay valid while the list grows.
    const RequestCase cases[] = {
        {12, 0, 1.0f, true},
        {12, 0, 1.0005f, true},
        {12, 0, 1.002f, false},
        {13, 0, 1.0f, false},
        {12, 1, 1.0f, false},
    };
    for (const RequestCase& c : cases)
    {
        SCOPED_TRACE(c.scale);
        const int32_t before = cache.GetFontCount();
        Font* font = cache.GetFont(c.size, c.key, c.scale);
        EXPECT_EQ(font == base, c.shared);
        EXPECT_EQ(cache.GetFontCount(), before + (c.shared ? 0 : 1));
    }
}

TEST(FontCacheTest, KeepsAFontThatFailedToLoad)
{
    FontCache cache;
    std::vector<uint8_t> junk(4096, 0x42);
    cache.SetData(TestSupport::CopyOf(junk), junk.size());

    TestSupport::ReportCapture capture;
    Font* font = cache.GetFont(12, 0, 2.0f);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetFace(), nullptr);
    EXPECT_TRUE(capture.Contains("unbable to load font"));
    // The next request finds it and does not try again.
    EXPECT_EQ(cache.GetFont(12, 0, 2.0f), font);
    EXPECT_EQ(cache.GetFontCount(), 1);
    EXPECT_EQ(capture.Count(), 1u);
}

TEST(FontCacheTest, NewDataReplacesTheFonts)
{
    FontCache cache;
    const std::vector<uint8_t> bytes = TestSupport::ReadTestFont();
    cache.SetData(TestSupport::CopyOf(bytes), bytes.size());
    ASSERT_NE(cache.GetFont(12, 0, 1.0f)->GetFace(), nullptr);

    cache.SetData(TestSupport::CopyOf(bytes), bytes.size());
    EXPECT_EQ(cache.GetFontCount(), 0);
    Font* font = cache.GetFont(12, 0, 1.0f);
    ASSERT_NE(font->GetFace(), nullptr);
    // Asked with false, GetGlyph does not load anything, so this shows the preset characters were
    // loaded again from the new data.
    EXPECT_NE(font->GetGlyph('x', false), nullptr);
}

TEST(FontCacheTest, ReadingDataIsBounded)
{
    TestSupport::ReportCapture capture;
    FontCache cache;
    EXPECT_FALSE(cache.LoadFile("/nonexistent/folder/NoSuchFont.ttf"));

    MemStream empty;
    EXPECT_FALSE(cache.ReadData(empty));

    std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6};
    MemStream stream;
    stream.Open(bytes.data(), bytes.size(), 0);
    stream.Seek(2, Stream::kSeekStart);
    // Reading starts at the stream's position, not at its beginning: from 2, four of the six bytes
    // remain and the first of them is 3.
    EXPECT_TRUE(cache.ReadData(stream));
    ASSERT_EQ(cache.GetDataSize(), 4u);
    EXPECT_EQ(cache.GetData()[0], 3);
    // The missing file and the empty stream account for both reports; the successful read adds
    // none.
    EXPECT_EQ(capture.Count(), 2u);
}

TEST(FreeTypeHandlerTest, LibraryLivesWhileAnyCacheDoes)
{
    const int32_t before = FreeTypeHandler::GetReferenceCount();
    {
        FontCache first;
        ASSERT_NE(g_ftLibrary, nullptr);
        FT_Library library = g_ftLibrary;
        {
            FontCache second;
            EXPECT_EQ(FreeTypeHandler::GetReferenceCount(), before + 2);
            EXPECT_EQ(g_ftLibrary, library);
        }
        EXPECT_EQ(FreeTypeHandler::GetReferenceCount(), before + 1);
        EXPECT_EQ(g_ftLibrary, library);
    }
    EXPECT_EQ(FreeTypeHandler::GetReferenceCount(), before);
    // The handle is cleared only when the last reference goes, which this test can see only if
    // nobody held one before it.
    if (before == 0)
    {
        EXPECT_EQ(g_ftLibrary, nullptr);
    }

    // A release without a matching init changes nothing.
    if (before == 0)
    {
        // The count must stop at zero. If it went negative, the next Init would not bring it to
        // one.
        FreeTypeHandler::Release();
        EXPECT_EQ(FreeTypeHandler::GetReferenceCount(), 0);
    }
}

} // namespace
} // namespace Halvenmark::Core
