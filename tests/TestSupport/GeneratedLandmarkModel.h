#pragma once

// Generated images of a drawn 68-point landmark pattern and a small shape
// predictor trained on them with the face library's own trainer, so that
// landmark fitting is exercised without shipping a model.

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <dlib/array.h>
#include <dlib/array2d.h>
#include <dlib/image_processing/shape_predictor_trainer.h>

namespace Halvenmark::TestSupport {

// Where one generated pattern sits: its landmarks and the rectangle around
// them, in pixels of its image.
struct LandmarkPattern
{
    std::vector<dlib::point> points;
    dlib::rectangle rectangle;
};

constexpr int32_t kLandmarkPatternPoints = 68;

// The pattern of a `size` x `size` box at (left, top): two rings of dots,
// the outer of even and the inner of odd indices, each at its own angle.
inline LandmarkPattern MakeLandmarkPattern(long left, long top, long size)
{
    LandmarkPattern pattern;
    const double half = double(size) / 2.0;
    const double pi = 3.14159265358979323846;
    for (int32_t i = 0; i < kLandmarkPatternPoints; ++i)
    {
        const double radius = (i % 2 == 0 ? 0.8 : 0.45) * half;
        const double angle = 2.0 * pi * double(i) / double(kLandmarkPatternPoints);
        pattern.points.emplace_back(left + long(std::lround(half + radius * std::cos(angle))),
                                    top + long(std::lround(half + radius * std::sin(angle))));
    }
    pattern.rectangle = dlib::rectangle(left, top, left + size - 1, top + size - 1);
    return pattern;
}

// Draws the pattern's dots (3 x 3, brightness rising with the index) into a
// 32-bit frame of `width` pixels per row, with red, green and blue equal.
inline void DrawLandmarkPattern(const LandmarkPattern& pattern, std::vector<uint32_t>& frame, long width,
                                long height)
{
    for (size_t i = 0; i < pattern.points.size(); ++i)
    {
        const uint32_t level = 96u + uint32_t(i) * 2u;
        const uint32_t word = 0xFF000000u | level << 16 | level << 8 | level;
        for (long dy = -1; dy <= 1; ++dy)
            for (long dx = -1; dx <= 1; ++dx)
            {
                const long x = pattern.points[i].x() + dx;
                const long y = pattern.points[i].y() + dy;
                if (x >= 0 && y >= 0 && x < width && y < height)
                    frame[size_t(y) * size_t(width) + size_t(x)] = word;
            }
    }
}

// The pattern of training image `index` in a 64 x 64 image: its box moves
// and grows a little from image to image.
inline LandmarkPattern TrainingPattern(int32_t index)
{
    return MakeLandmarkPattern(4 + (index * 3) % 9, 5 + (index * 5) % 7, 48 + (index % 4) * 2);
}

// Trains a shape predictor on a few generated images and answers it in the
// library's serialised form.
inline std::string TrainLandmarkModel()
{
    constexpr long kSide = 64;
    constexpr int32_t kImages = 8;
    dlib::array<dlib::array2d<unsigned char>> images(kImages);
    std::vector<std::vector<dlib::full_object_detection>> shapes(kImages);
    for (int32_t n = 0; n < kImages; ++n)
    {
        const LandmarkPattern pattern = TrainingPattern(n);
        std::vector<uint32_t> frame(size_t(kSide * kSide), 0xFF000000u);
        DrawLandmarkPattern(pattern, frame, kSide, kSide);
        images[n].set_size(kSide, kSide);
        for (long y = 0; y < kSide; ++y)
            for (long x = 0; x < kSide; ++x)
                images[n][y][x] = (unsigned char)(frame[size_t(y * kSide + x)] & 0xFFu);
        shapes[n].emplace_back(pattern.rectangle, pattern.points);
    }
    dlib::shape_predictor_trainer trainer;
    trainer.set_cascade_depth(2);
    trainer.set_tree_depth(2);
    trainer.set_num_trees_per_cascade_level(4);
    trainer.set_oversampling_amount(2);
    trainer.set_feature_pool_size(40);
    trainer.set_num_test_splits(4);
    trainer.set_num_threads(0);
    const dlib::shape_predictor predictor = trainer.train(images, shapes);
    std::ostringstream out;
    dlib::serialize(predictor, out);
    return out.str();
}

} // namespace Halvenmark::TestSupport
