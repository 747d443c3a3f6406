#include "oculon/Features.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace {

constexpr int kHueBins = 72, kSatBins = 3, kGreyBins = 4;
constexpr int kColourBins = kHueBins * kSatBins + kGreyBins;
constexpr int kLightBins = 8;
constexpr int kLbpBins = 10, kEdgeBins = 8;
constexpr int kTextureBins = 2 * kLbpBins + kEdgeBins;
constexpr int kOrientBins = 16;
constexpr int kPatternBins = 2 * kOrientBins;
constexpr int kRings = 4, kAngles = 16, kHarmonics = 6;
constexpr int kLayoutBins = 2 * kRings * kHarmonics;
constexpr int kSizeBins = 12;
constexpr int kShapeBins = 6 + 6 + 6 + 5;
constexpr int kDimension =
    kColourBins + kLightBins + kTextureBins + kPatternBins + kLayoutBins + kSizeBins + kShapeBins;
// Of 255: below kGreyFrom a pixel's hue means nothing, above kGreyTo it is all colour; between,
// the pixel is shared between its grey bin and its colour, so that goods paled by a bag or a
// highlight do not jump from the one to the other.
constexpr int kGreyFrom = 24, kGreyTo = 56;
constexpr double kStretchTail = 0.02;

// Adds `value` to `bins` spread like a bell over the neighbouring bins, so that a value near a
// border between two bins does not jump from one to the other.
void spread(float* bins, int n, double lo, double hi, double value, double weight = 1.0) {
    const double width = (hi - lo) / n;
    const double pos = (std::clamp(value, lo, hi) - lo) / width - 0.5;
    for (int i = 0; i < n; ++i) {
        const double d = (i - pos) / 0.8;
        bins[i] += static_cast<float>(weight * std::exp(-0.5 * d * d));
    }
}

// Square root (so that large bins do not drown small ones), unit length, then the group weight.
void finishGroup(float* bins, int n, double weight) {
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        bins[i] = std::sqrt(std::max(0.0f, bins[i]));
        sum += double(bins[i]) * bins[i];
    }
    const double scale = sum > 0 ? std::sqrt(weight / sum) : 0.0;
    for (int i = 0; i < n; ++i)
        bins[i] = static_cast<float>(bins[i] * scale);
}

// Rotation-invariant uniform local binary pattern (8 neighbours): the number of brighter
// neighbours when they form one run, 9 otherwise.
void lbpHistogram(const cv::Mat& grey, const cv::Mat& mask, float* bins) {
    static const int dx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
    static const int dy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    for (int y = 1; y + 1 < grey.rows; ++y) {
        const uchar* m = mask.ptr<uchar>(y);
        for (int x = 1; x + 1 < grey.cols; ++x) {
            if (!m[x])
                continue;
            const int c = grey.at<uchar>(y, x) + 2; // a little tolerance against noise
            int bits[8];
            int ones = 0;
            for (int k = 0; k < 8; ++k) {
                bits[k] = grey.at<uchar>(y + dy[k], x + dx[k]) >= c ? 1 : 0;
                ones += bits[k];
            }
            int changes = 0;
            for (int k = 0; k < 8; ++k)
                changes += bits[k] != bits[(k + 1) % 8];
            bins[changes <= 2 ? ones : 9] += 1;
        }
    }
}

// Histogram of edge directions (0..180 degrees, shared between the two nearest bins, each pixel
// counted by the square root of its edge strength), turned so that its strongest direction comes
// first and mirrored so that the stronger of its neighbours follows: stripes, a grid or a round
// pattern keep their histogram however the goods lie.
void orientationHistogram(const cv::Mat& gx, const cv::Mat& gy, const cv::Mat& magnitude, const cv::Mat& mask,
                          float minimum, float* bins) {
    float raw[kOrientBins] = {};
    for (int y = 0; y < magnitude.rows; ++y) {
        const float* g = magnitude.ptr<float>(y);
        const float* dx = gx.ptr<float>(y);
        const float* dy = gy.ptr<float>(y);
        const uchar* m = mask.ptr<uchar>(y);
        for (int x = 0; x < magnitude.cols; ++x) {
            if (!m[x] || g[x] < minimum)
                continue;
            float angle = std::atan2(dy[x], dx[x]);
            if (angle < 0)
                angle += static_cast<float>(std::numbers::pi);
            const float pos = angle * static_cast<float>(kOrientBins / std::numbers::pi) - 0.5f;
            const int lo = static_cast<int>(std::floor(pos));
            const float frac = pos - static_cast<float>(lo);
            const float w = std::sqrt(g[x]);
            raw[(lo + kOrientBins) % kOrientBins] += w * (1 - frac);
            raw[(lo + 1) % kOrientBins] += w * frac;
        }
    }
    const int top = static_cast<int>(std::max_element(raw, raw + kOrientBins) - raw);
    const int step = raw[(top + 1) % kOrientBins] >= raw[(top + kOrientBins - 1) % kOrientBins] ? 1 : -1;
    for (int i = 0; i < kOrientBins; ++i)
        bins[i] += raw[(top + step * i + kOrientBins * kOrientBins) % kOrientBins];
}

// Where the dark and the light parts of each piece lie: the piece brought to a round of unit
// radius (its centre and its spread along its two axes, so that a long piece and a round one of
// the same goods compare), cut into rings and sectors; per ring, the strength of each harmonic of
// the darkness (and of the lightness) around it. Harmonics do not change when the piece is turned
// or mirrored, so a mark, a stem or a stripe counts by where it lies from the middle and how it
// repeats around, not by how the goods were put down.
void layoutHistogram(const cv::Mat& grey, const cv::Mat& mask, cv::Mat& labels, float* bins) {
    const int count = cv::connectedComponents(mask, labels, 8, CV_32S);
    struct Piece {
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0, sg = 0;
        double cx = 0, cy = 0, mean = 0, w[2][2] = {};
        float sums[2][kRings][kAngles] = {}, counts[kRings][kAngles] = {};
    };
    std::vector<Piece> pieces(static_cast<std::size_t>(std::max(0, count - 1)));
    for (int y = 0; y < labels.rows; ++y) {
        const int* l = labels.ptr<int>(y);
        const uchar* g = grey.ptr<uchar>(y);
        for (int x = 0; x < labels.cols; ++x)
            if (l[x] > 0) {
                Piece& p = pieces[static_cast<std::size_t>(l[x] - 1)];
                p.n += 1;
                p.sx += x;
                p.sy += y;
                p.sxx += double(x) * x;
                p.sxy += double(x) * y;
                p.syy += double(y) * y;
                p.sg += g[x];
            }
    }
    double total = 0;
    for (Piece& p : pieces) {
        if (p.n < 40)
            continue;
        p.cx = p.sx / p.n;
        p.cy = p.sy / p.n;
        p.mean = p.sg / p.n;
        const double a = p.sxx / p.n - p.cx * p.cx, b = p.sxy / p.n - p.cx * p.cy,
                     c = p.syy / p.n - p.cy * p.cy;
        // Inverse square root of the spread [[a b][b c]]: eigen values and vectors in closed form.
        const double half = (a + c) / 2, root = std::sqrt(std::max(0.0, (a - c) * (a - c) / 4 + b * b));
        const double l1 = std::max(1.0, half + root), l2 = std::max(1.0, half - root);
        const double angle = 0.5 * std::atan2(2 * b, a - c), co = std::cos(angle), si = std::sin(angle);
        // A uniform ellipse of semi-axis r has a spread of r^2 / 4 along it: 2 sqrt(l) is its edge.
        const double k1 = 1 / (2 * std::sqrt(l1)), k2 = 1 / (2 * std::sqrt(l2));
        p.w[0][0] = k1 * co;
        p.w[0][1] = k1 * si;
        p.w[1][0] = -k2 * si;
        p.w[1][1] = k2 * co;
        total += p.n;
    }
    if (total <= 0)
        return;
    for (int y = 0; y < labels.rows; ++y) {
        const int* l = labels.ptr<int>(y);
        const uchar* g = grey.ptr<uchar>(y);
        for (int x = 0; x < labels.cols; ++x) {
            if (l[x] <= 0)
                continue;
            Piece& p = pieces[static_cast<std::size_t>(l[x] - 1)];
            if (p.n < 40)
                continue;
            const double dx = x - p.cx, dy = y - p.cy;
            const double u = p.w[0][0] * dx + p.w[0][1] * dy, v = p.w[1][0] * dx + p.w[1][1] * dy;
            const double r = std::sqrt(u * u + v * v);
            const int ring = std::min(kRings - 1, static_cast<int>(r * kRings));
            double t = std::atan2(v, u);
            if (t < 0)
                t += 2 * std::numbers::pi;
            const int sector = std::min(kAngles - 1, static_cast<int>(t * kAngles / (2 * std::numbers::pi)));
            const double d = g[x] - p.mean;
            p.sums[0][ring][sector] += static_cast<float>(std::max(0.0, -d));
            p.sums[1][ring][sector] += static_cast<float>(std::max(0.0, d));
            p.counts[ring][sector] += 1;
        }
    }
    for (const Piece& p : pieces) {
        if (p.n < 40)
            continue;
        const double share = p.n / total;
        for (int ch = 0; ch < 2; ++ch)
            for (int ring = 0; ring < kRings; ++ring) {
                float mean[kAngles];
                for (int s = 0; s < kAngles; ++s)
                    mean[s] = p.counts[ring][s] > 0 ? p.sums[ch][ring][s] / p.counts[ring][s] : 0.0f;
                for (int k = 0; k < kHarmonics; ++k) {
                    double re = 0, im = 0;
                    for (int s = 0; s < kAngles; ++s) {
                        const double phase = 2 * std::numbers::pi * k * s / kAngles;
                        re += mean[s] * std::cos(phase);
                        im -= mean[s] * std::sin(phase);
                    }
                    bins[(ch * kRings + ring) * kHarmonics + k] +=
                        static_cast<float>(share * std::sqrt(re * re + im * im) / kAngles);
                }
            }
    }
}

} // namespace

ClassicFeatures::ClassicFeatures() : ClassicFeatures(Weights{}) {}

ClassicFeatures::ClassicFeatures(Weights weights) : m_weights(weights) {}

QString ClassicFeatures::id() const {
    return u"classic-5"_s;
}

int ClassicFeatures::dimension() const {
    return kDimension;
}

int ClassicFeatures::appearanceDimension() const {
    return kColourBins + kLightBins + kTextureBins + kPatternBins + kLayoutBins;
}

std::vector<float> ClassicFeatures::extract(const Goods& goods) const {
    std::vector<float> v(kDimension, 0.0f);
    if (!goods.found())
        return v;
    float* colour = v.data();
    float* light = colour + kColourBins;
    float* texture = light + kLightBins;
    float* pattern = texture + kTextureBins;
    float* layout = pattern + kPatternBins;
    float* size = layout + kLayoutBins;
    float* shape = size + kSizeBins;

    // Working images are written over from one call to the next: no full-size image is
    // allocated per view.
    cv::Mat& hsv = m_s.hsv;
    cv::Mat& grey = m_s.grey;
    cv::Mat& inner = m_s.inner;
    cv::Mat& greyHalf = m_s.greyHalf;
    cv::Mat& innerHalf = m_s.innerHalf;
    cv::Mat& gx = m_s.gx;
    cv::Mat& gy = m_s.gy;
    cv::Mat& magnitude = m_s.magnitude;

    // Colour is taken from the goods brought to a common contrast: their lightness from the 2nd to
    // the 98th percentile stretched over a fixed range, the same for all three channels. A thin
    // bag or a milky film (paler: x * a + b on every channel alike) and a change of light then
    // leave the colour features as they were; how light the goods are stays in the lightness.
    int histogram[256] = {};
    int counted = 0;
    for (int y = 0; y < goods.image.rows; ++y) {
        const auto* p = goods.image.ptr<cv::Vec3b>(y);
        const uchar* m = goods.mask.ptr<uchar>(y);
        for (int x = 0; x < goods.image.cols; ++x)
            if (m[x]) {
                ++histogram[(p[x][0] + p[x][1] + p[x][2]) / 3];
                ++counted;
            }
    }
    int dark = 0, bright = 255, below = 0;
    for (int i = 0; i < 256; ++i) {
        below += histogram[i];
        if (below <= kStretchTail * counted)
            dark = i;
        if (below < (1 - kStretchTail) * counted)
            bright = i + 1;
    }
    const double contrast = 200.0 / std::max(16, bright - dark);
    goods.image.convertTo(m_s.stretched, -1, contrast, 40.0 - contrast * dark);
    // Colour and lightness, pixel by pixel over the goods.
    cv::cvtColor(m_s.stretched, hsv, cv::COLOR_BGR2HSV);
    for (int y = 0; y < hsv.rows; ++y) {
        const auto* p = hsv.ptr<cv::Vec3b>(y);
        const uchar* m = goods.mask.ptr<uchar>(y);
        const auto* original = goods.image.ptr<cv::Vec3b>(y);
        for (int x = 0; x < hsv.cols; ++x) {
            if (!m[x])
                continue;
            const int h = p[x][0], s = p[x][1], val = p[x][2];
            const cv::Vec3b o = original[x];
            light[std::min(kLightBins - 1, std::max({o[0], o[1], o[2]}) * kLightBins / 256)] += 1;
            const float chroma =
                std::clamp(static_cast<float>(s - kGreyFrom) / (kGreyTo - kGreyFrom), 0.0f, 1.0f);
            if (chroma < 1)
                colour[kHueBins * kSatBins + std::min(kGreyBins - 1, val * kGreyBins / 256)] += 1 - chroma;
            if (chroma <= 0)
                continue;
            // Hue is a circle (0..179): share between the two nearest bins; saturation likewise
            // between its two nearest bins.
            const double pos = h * kHueBins / 180.0 - 0.5;
            const int lo = static_cast<int>(std::floor(pos));
            const auto frac = static_cast<float>(pos - lo);
            const float spos =
                std::clamp(static_cast<float>(s - kGreyFrom) * kSatBins / (256 - kGreyFrom) - 0.5f, 0.0f,
                           static_cast<float>(kSatBins - 1));
            const int s0 = std::min(kSatBins - 2, static_cast<int>(spos));
            const float sf = spos - static_cast<float>(s0);
            float* h0 = colour + ((lo + kHueBins) % kHueBins) * kSatBins;
            float* h1 = colour + ((lo + 1) % kHueBins) * kSatBins;
            h0[s0] += chroma * (1 - frac) * (1 - sf);
            h0[s0 + 1] += chroma * (1 - frac) * sf;
            h1[s0] += chroma * frac * (1 - sf);
            h1[s0 + 1] += chroma * frac * sf;
        }
    }

    // Texture inside the goods, away from their outline.
    cv::cvtColor(goods.image, grey, cv::COLOR_BGR2GRAY);
    static const cv::Mat round5 = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5));
    cv::erode(goods.mask, inner, round5);
    if (cv::countNonZero(inner) == 0)
        goods.mask.copyTo(inner);
    lbpHistogram(grey, inner, texture);
    cv::resize(grey, greyHalf, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
    cv::resize(inner, innerHalf, greyHalf.size(), 0, 0, cv::INTER_NEAREST);
    lbpHistogram(greyHalf, innerHalf, texture + kLbpBins);
    cv::Sobel(grey, gx, CV_32F, 1, 0);
    cv::Sobel(grey, gy, CV_32F, 0, 1);
    cv::magnitude(gx, gy, magnitude);
    for (int y = 0; y < magnitude.rows; ++y) {
        const float* g = magnitude.ptr<float>(y);
        const uchar* m = inner.ptr<uchar>(y);
        for (int x = 0; x < magnitude.cols; ++x)
            if (m[x])
                texture[2 * kLbpBins +
                        std::min(kEdgeBins - 1, static_cast<int>(std::log2(1.0f + g[x]) * 0.9f))] += 1;
    }

    orientationHistogram(gx, gy, magnitude, inner, 16.0f, pattern);
    cv::Sobel(greyHalf, m_s.gxHalf, CV_32F, 1, 0);
    cv::Sobel(greyHalf, m_s.gyHalf, CV_32F, 0, 1);
    cv::magnitude(m_s.gxHalf, m_s.gyHalf, m_s.magnitudeHalf);
    orientationHistogram(m_s.gxHalf, m_s.gyHalf, m_s.magnitudeHalf, innerHalf, 16.0f, pattern + kOrientBins);

    layoutHistogram(grey, goods.mask, m_s.labels, layout);

    // Size: the share of the pan, on a logarithmic scale.
    spread(size, kSizeBins, -9.0, -1.0, std::log2(std::max(goods.areaFraction, 1e-4)));

    // Shape of the largest piece, and how many pieces there are.
    std::vector<std::vector<cv::Point>>& contours = m_s.contours;
    contours.clear();
    cv::findContours(goods.mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    const auto largest = std::max_element(contours.begin(), contours.end(), [](const auto& a, const auto& b) {
        return cv::contourArea(a) < cv::contourArea(b);
    });
    if (largest != contours.end()) {
        const double area = std::max(1.0, cv::contourArea(*largest));
        std::vector<cv::Point> hull;
        cv::convexHull(*largest, hull);
        const double solidity = area / std::max(1.0, cv::contourArea(hull));
        const cv::RotatedRect box = cv::minAreaRect(*largest);
        const double elongation = std::min(box.size.width, box.size.height) /
                                  std::max(1.0f, std::max(box.size.width, box.size.height));
        const double perimeter = std::max(1.0, cv::arcLength(*largest, true));
        const double roundness = std::min(1.0, 4 * std::numbers::pi * area / (perimeter * perimeter));
        spread(shape, 6, 0.5, 1.0, solidity);
        spread(shape + 6, 6, 0.15, 1.0, elongation);
        spread(shape + 12, 6, 0.2, 1.0, roundness);
    }
    spread(shape + 18, 5, 0.5, 5.5, std::min(goods.pieces, 5));

    finishGroup(colour, kColourBins, m_weights.colour);
    finishGroup(light, kLightBins, m_weights.lightness);
    finishGroup(texture, kTextureBins, m_weights.texture);
    finishGroup(pattern, kPatternBins, m_weights.pattern);
    finishGroup(layout, kLayoutBins, m_weights.layout);
    finishGroup(size, kSizeBins, m_weights.size);
    finishGroup(shape, kShapeBins, m_weights.shape);
    // The weights need not add up to 1: the whole is made unit length.
    double sum = 0;
    for (float x : v)
        sum += double(x) * x;
    if (sum > 0) {
        const float scale = static_cast<float>(1.0 / std::sqrt(sum));
        for (float& x : v)
            x *= scale;
    }
    return v;
}

float similarity(const float* a, const float* b, int dimension) {
    // Eight sums side by side: the compiler keeps them in one vector register (the order of a
    // single sum may not be changed without leave), and ranking thousands of examples per view
    // stays well inside a frame's time.
    float lanes[8] = {};
    int i = 0;
    for (; i + 8 <= dimension; i += 8)
        for (int k = 0; k < 8; ++k)
            lanes[k] += a[i + k] * b[i + k];
    float s =
        ((lanes[0] + lanes[4]) + (lanes[1] + lanes[5])) + ((lanes[2] + lanes[6]) + (lanes[3] + lanes[7]));
    for (; i < dimension; ++i)
        s += a[i] * b[i];
    return s;
}
