#pragma once

#include <opencv2/core.hpp>

#include <cmath>
#include <cstdint>
#include <vector>

// Views of a scale's pan with goods on it, rendered from product pictures: the data set of the
// recognition benchmark and tests, and the replay camera's pictures in the demo.
//
// A product is drawn as produce-like pieces cut from its picture: a shape of its own (round or
// long, a wavy outline), a size, a number of pieces and, beyond the pictures at hand, a hue of
// its own, so that 400 products can come from 40 pictures. Each sample of a product varies
// pose (rotation, position, scale, how the pieces lie), light (brightness, colour temperature,
// a gradient), camera noise and blur, clutter on the pan and, sometimes, a hand or a plastic bag
// partly covering the goods. Everything follows from the seed, the product and the sample
// number, so a held-out test split is just other sample numbers.
namespace panscenes {

struct Look {
    int picture = 0;   // index into the pictures
    int hueShift = 0;  // OpenCV hue units (0..179)
    double aspect = 1; // short over long side of a piece
    double size = 100; // piece length in pixels at the nominal pose
    int pieces = 1;
    std::uint64_t shapeSeed = 0;
};

struct Variation {
    bool light = true;
    bool noise = true;
    bool clutter = true;
    bool covering = true;
    // What covers part of the goods: by chance (a quarter of the views, when `covering`), or
    // always a hand reaching in from the edge of the view, or always a thin plastic bag.
    enum class Cover { Chance, Hand, Bag };
    Cover cover = Cover::Chance;
    // Another batch of the same product looks different: other sizes, pieces and shades.
    int batch = 0;
};

class SceneGenerator {
public:
    // pictures: BGRA (alpha optional); the pan is width x height. Sizes are those of a camera
    // giving 640 x 480, scaled with the width: a smaller pan is the same view, sampled coarser.
    SceneGenerator(std::vector<cv::Mat> pictures, std::uint64_t seed = 1, int width = 640, int height = 480);

    Look lookOf(int product, int batch = 0) const;
    // The empty pan under the nominal light, as a camera sees it.
    cv::Mat emptyPan(std::uint64_t sample = 0) const;
    // Product `product`'s goods on the pan, sample `sample`; `goodsMask`, when given, receives
    // where the goods are (CV_8U, 255), for checking how well they are found.
    cv::Mat scene(int product, std::uint64_t sample, const Variation& variation = {},
                  cv::Mat* goodsMask = nullptr) const;

    // A catalogue picture of the product: another drawing than the camera's views (one piece,
    // turned and lit otherwise, slightly blurred, on a white background), `size` pixels square.
    cv::Mat cataloguePicture(int product, std::uint64_t variant = 0, int size = 240) const;

    int pictureCount() const { return static_cast<int>(m_pictures.size()); }

private:
    void drawPiece(cv::Mat& canvas, cv::Mat& shadow, const cv::Mat& texture, const Look& look, double scale,
                   double angle, cv::Point2d centre, std::uint64_t seed) const;

    std::vector<cv::Mat> m_pictures; // BGR, 8 bit
    int px(double v) const { return static_cast<int>(std::lround(v * m_k)); }

    std::uint64_t m_seed;
    double m_k;    // pixels per pixel of the 640 x 480 view
    cv::Mat m_pan; // BGR float, 0..1, without light or noise
};

// A small random number source that depends on nothing but its seed.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    std::uint64_t next();
    double uniform(double lo, double hi) {
        return lo + (hi - lo) * (static_cast<double>(next() >> 11) / 9007199254740992.0);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    bool chance(double p) { return uniform(0, 1) < p; }

private:
    std::uint64_t m_state;
};

} // namespace panscenes
