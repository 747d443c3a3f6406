/*
 * Generates repeatable pictures of goods lying on a steel scale pan. The constructor turns the
 * given pictures into 3-channel images and paints the empty pan once into m_pan, a float image
 * with values around 0 to 1. lookOf derives each product's appearance from the seed. drawPiece
 * paints one piece and records its coverage in a shadow map. scene, cataloguePicture and emptyPan
 * turn these into finished 8-bit images. Every random choice comes from an Rng seeded by mix of
 * m_seed with the product, sample or batch, so the same arguments give the same image.
 */
#include "PanScenes.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace panscenes {

// Each call advances the state by a fixed step and scrambles it, so generators seeded alike yield
// the same sequence.
std::uint64_t Rng::next() {
    // splitmix64
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

namespace {

// Folds up to three numbers into one seed and takes one draw, giving each purpose, product and
// sample its own stream.
std::uint64_t mix(std::uint64_t a, std::uint64_t b, std::uint64_t c = 0) {
    Rng r(a ^ (b * 0x100000001B3ull) ^ (c * 0xC2B2AE3D27D4EB4Full));
    return r.next();
}

cv::Mat toBgr(const cv::Mat& picture) {
    cv::Mat bgr;
    if (picture.channels() == 4) {
        // Transparent corners become the tile's own mean colour rather than black.
        cv::Mat colour, alpha;
        cv::cvtColor(picture, colour, cv::COLOR_BGRA2BGR);
        cv::extractChannel(picture, alpha, 3);
        // The mean covers only pixels with non-zero alpha. Pixels with alpha above 128 keep their
        // colour, and the rest take that mean.
        const cv::Scalar mean = cv::mean(colour, alpha);
        bgr = cv::Mat(picture.size(), CV_8UC3, mean);
        colour.copyTo(bgr, alpha > 128);
    } else if (picture.channels() == 1) {
        cv::cvtColor(picture, bgr, cv::COLOR_GRAY2BGR);
    } else {
        bgr = picture.clone();
    }
    return bgr;
}

} // namespace

SceneGenerator::SceneGenerator(std::vector<cv::Mat> pictures, std::uint64_t seed, int width, int height)
    : m_seed(seed), m_k(width / 640.0) {
    for (const cv::Mat& p : pictures)
        if (!p.empty())
            m_pictures.push_back(toBgr(p));
    // With no usable picture, a flat tile is used, so m_pictures is never empty.
    if (m_pictures.empty())
        m_pictures.push_back(cv::Mat(64, 64, CV_8UC3, cv::Scalar(60, 140, 200)));

    // A brushed steel pan with a darker rim and two things that always lie on it (a roll of
    // labels and a sticker): the clutter the empty view already holds.
    Rng rng(mix(seed, 0xBA5E));
    cv::Mat noise(height, width, CV_32F);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            noise.at<float>(y, x) = static_cast<float>(rng.uniform(-1, 1));
    // Sigma 9*m_k across and 0.6 down smears the noise into long horizontal lines, kept faint by
    // the 0.05 gain below.
    cv::GaussianBlur(noise, noise, cv::Size(0, 0), 9 * m_k, 0.6); // streaks along x
    m_pan = cv::Mat(height, width, CV_32FC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float n = 0.05f * noise.at<float>(y, x);
            // Distance to the nearest border, in units of 24*m_k pixels. The rim factor runs from
            // 0.75 at the border to 1 one unit in. At m_k 1, a pixel 12 pixels from the edge gets
            // 0.875.
            const double edge = std::min({x, y, width - 1 - x, height - 1 - y}) / (24.0 * m_k);
            const float rim = static_cast<float>(edge < 1 ? 0.75 + 0.25 * edge : 1.0);
            m_pan.at<cv::Vec3f>(y, x) = cv::Vec3f(0.80f + n, 0.78f + n, 0.74f + n) * rim;
        }
    // Colours are BGR on the 0 to 1 scale. Positions are offset from the right and bottom edges.
    cv::circle(m_pan, cv::Point(width - px(70), px(60)), px(30), cv::Scalar(0.92, 0.93, 0.95), cv::FILLED,
               cv::LINE_AA);
    cv::circle(m_pan, cv::Point(width - px(70), px(60)), px(10), cv::Scalar(0.45, 0.45, 0.45), cv::FILLED,
               cv::LINE_AA);
    cv::rectangle(m_pan, cv::Rect(px(40), height - px(70), px(70), px(34)), cv::Scalar(0.25, 0.55, 0.95),
                  cv::FILLED);
}

Look SceneGenerator::lookOf(int product, int batch) const {
    // A non-zero batch starts from the product's base look and changes its size, piece count, hue
    // and outline from its own stream, so each batch stays the same from call to call.
    if (batch != 0) {
        // The same product from another field: bigger or smaller, in other numbers, a shade apart.
        Look look = lookOf(product);
        Rng rng(mix(m_seed, 0xBA7C,
                    static_cast<std::uint64_t>(product) * 131 + static_cast<std::uint64_t>(batch)));
        look.size *= rng.chance(0.5) ? rng.uniform(0.65, 0.8) : rng.uniform(1.2, 1.4);
        if (look.pieces > 1 || rng.chance(0.5))
            look.pieces = look.pieces > 1 ? 1 : 2 + rng.below(2);
        // Adding 180 before the modulo keeps the hue non-negative: a base of 0 stepped down by 5
        // gives 175, not -5.
        look.hueShift = (look.hueShift + 180 + (rng.chance(0.5) ? 1 : -1) * (3 + rng.below(4))) % 180;
        look.shapeSeed = rng.next();
        return look;
    }
    Rng rng(mix(m_seed, 0x100C, static_cast<std::uint64_t>(product)));
    Look look;
    const int n = pictureCount();
    // Products beyond the picture count reuse the pictures in turn with a hue shift. With 5
    // pictures, product 7 uses picture 2 as variant 1, about 47 hue steps away. Products 0 to 4
    // keep the pictures' own colours.
    look.picture = product % n;
    const int variant = product / n;
    look.hueShift = variant == 0 ? 0 : (variant * 47 + rng.below(9)) % 180;
    look.aspect = rng.chance(0.35) ? rng.uniform(0.35, 0.6) : rng.uniform(0.75, 1.0);
    look.pieces = rng.chance(0.5) ? 1 : 2 + rng.below(3);
    // Single pieces are drawn larger than the pieces of a heap.
    look.size = (look.pieces == 1 ? rng.uniform(110, 230) : rng.uniform(70, 130));
    look.shapeSeed = rng.next();
    return look;
}

void SceneGenerator::drawPiece(cv::Mat& canvas, cv::Mat& shadow, const cv::Mat& texture, const Look& look,
                               double scale, double angle, cv::Point2d centre, std::uint64_t seed) const {
    const double length = look.size * m_k * scale;
    const double breadth = length * look.aspect;
    // The patch side is 1.25 times the length, forced odd. The wave factor is at most 1 + 0.10 +
    // 0.06 + 0.04 = 1.2, so the outline reaches 0.6*length from the centre, inside the half side
    // of 0.625*length. For example, length 120 gives side 151.
    const int side = static_cast<int>(std::ceil(length * 1.25)) | 1;
    // The piece's outline: an ellipse with a wavy radius of the product's own.
    Rng shape(look.shapeSeed);
    const double a1 = shape.uniform(0, 0.10), a2 = shape.uniform(0, 0.06), a3 = shape.uniform(0, 0.04);
    const double p1 = shape.uniform(0, 6.3), p2 = shape.uniform(0, 6.3), p3 = shape.uniform(0, 6.3);
    std::vector<cv::Point> outline;
    const cv::Point2d c(side / 2.0, side / 2.0);
    const double ca = std::cos(angle), sa = std::sin(angle);
    for (int i = 0; i < 90; ++i) {
        const double t = i * 2 * std::numbers::pi / 90;
        const double wave =
            1 + a1 * std::sin(2 * t + p1) + a2 * std::sin(3 * t + p2) + a3 * std::sin(5 * t + p3);
        const double x = 0.5 * length * wave * std::cos(t), y = 0.5 * breadth * wave * std::sin(t);
        // The ellipse is turned by angle about the patch centre, in image coordinates with y
        // pointing down.
        outline.emplace_back(cvRound(c.x + x * ca - y * sa), cvRound(c.y + x * sa + y * ca));
    }
    cv::Mat mask = cv::Mat::zeros(side, side, CV_8U);
    cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{outline}, cv::Scalar(255), cv::LINE_AA);

    // The picture stretched over the piece and turned with it, shaded like a round thing lit
    // from above left, with a highlight.
    // A little larger than the piece, so that its wavy outline stays on the picture when turned.
    cv::Mat tex;
    // Capped at the patch side, and the height is at least 2 pixels so that resize gets a valid
    // size.
    const int texWidth = std::min(side, static_cast<int>(length * 1.25));
    const int texHeight = std::min(side, std::max(2, static_cast<int>(breadth * 1.25)));
    cv::resize(texture, tex, cv::Size(texWidth, texHeight), 0, 0, cv::INTER_AREA);
    cv::Mat placed;
    // Replicated borders centre the picture in the patch, and an odd pixel goes below or right:
    // side 151 with height 60 gives 45 rows above and 46 below.
    cv::copyMakeBorder(tex, placed, (side - texHeight) / 2, side - texHeight - (side - texHeight) / 2,
                       (side - texWidth) / 2, side - texWidth - (side - texWidth) / 2, cv::BORDER_REPLICATE);
    // A positive angle in getRotationMatrix2D turns counter-clockwise on screen, so it is negated
    // to turn the picture with the outline.
    const cv::Mat turn = cv::getRotationMatrix2D(c, -angle * 180 / std::numbers::pi, 1.0);
    cv::warpAffine(placed, placed, turn, placed.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    Rng rng(seed);
    const cv::Point2d light(c.x - 0.2 * length, c.y - 0.2 * length);
    cv::Mat dist;
    // Distance inside the outline drives the shading. rim is 0 at the edge and 1 from 60% of the
    // deepest distance on, and the sqrt darkens the edge steeply. Brightness runs from 0.55 to 1.
    cv::distanceTransform(mask, dist, cv::DIST_L2, 3);
    double maxDist = 1;
    cv::minMaxLoc(dist, nullptr, &maxDist);
    // Top-left of the patch on the canvas. Pixels outside the canvas are skipped, so pieces near
    // the edge are cut.
    const int ox = cvRound(centre.x - side / 2.0), oy = cvRound(centre.y - side / 2.0);
    const double gloss = rng.uniform(0.1, 0.35);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int X = ox + x, Y = oy + y;
            if (X < 0 || Y < 0 || X >= canvas.cols || Y >= canvas.rows)
                continue;
            const float alpha = mask.at<uchar>(y, x) / 255.0f;
            if (alpha <= 0)
                continue;
            const double rim = std::sqrt(std::min(1.0, dist.at<float>(y, x) / (0.6 * maxDist)));
            // The highlight fades from a point up and left of the centre, in units of 0.3*length.
            // One unit away it is gloss times e^-1, about 37% of its peak.
            const double dl = std::hypot(x - light.x, y - light.y) / (0.3 * length);
            const double spot = gloss * std::exp(-dl * dl);
            const cv::Vec3b t = placed.at<cv::Vec3b>(y, x);
            cv::Vec3f v;
            for (int k = 0; k < 3; ++k)
                v[k] = static_cast<float>(std::min(1.0, (t[k] / 255.0) * (0.55 + 0.45 * rim) + spot));
            cv::Vec3f& dst = canvas.at<cv::Vec3f>(Y, X);
            // Anti-aliased mask values blend the piece over what is there. shadow keeps the
            // highest coverage any piece gave, which scene later uses as the goods mask.
            dst = dst * (1 - alpha) + v * alpha;
            shadow.at<float>(Y, X) = std::max(shadow.at<float>(Y, X), alpha);
        }
}

cv::Mat SceneGenerator::cataloguePicture(int product, std::uint64_t variant, int size) const {
    const Look look = lookOf(product);
    // XORing m_seed keeps catalogue pictures on streams apart from scenes, and variant gives each
    // picture of a product its own draws.
    Rng rng(mix(m_seed ^ 0xCA7A, static_cast<std::uint64_t>(product) + 1, variant));
    cv::Mat texture = m_pictures[static_cast<std::size_t>(look.picture)];
    cv::Mat hsv;
    cv::cvtColor(texture, hsv, cv::COLOR_BGR2HSV);
    // A small wobble around the product's shift. Adding 180 below keeps it positive, so hue 1
    // shifted by -2 becomes 179.
    const int hue = look.hueShift + rng.below(5) - 2;
    for (auto it = hsv.begin<cv::Vec3b>(); it != hsv.end<cv::Vec3b>(); ++it)
        (*it)[0] = static_cast<uchar>(((*it)[0] + hue + 180) % 180);
    cv::Mat drawn;
    cv::cvtColor(hsv, drawn, cv::COLOR_HSV2BGR);
    // flipCode 0 mirrors top to bottom, and a positive code mirrors left to right.
    cv::flip(drawn, drawn, rng.below(2)); // another side of the goods
    cv::Mat canvas(size, size, CV_32FC3, cv::Scalar(0.97, 0.97, 0.97));
    cv::Mat shadow = cv::Mat::zeros(canvas.size(), CV_32F);
    Look studio = look;
    // drawPiece multiplies size by m_k, so dividing here makes the piece's length 70% of the
    // picture at any frame width. A 256-pixel picture gets a length near 179.
    studio.size = size * 0.7 / m_k; // the picture is filled, whatever the goods' size
    drawPiece(canvas, shadow, drawn, studio, 1.0, rng.uniform(0, 2 * std::numbers::pi),
              cv::Point2d(size / 2.0, size / 2.0), rng.next());
    canvas *= rng.uniform(0.95, 1.1); // a studio's light
    cv::GaussianBlur(canvas, canvas, cv::Size(0, 0), 1.0);
    cv::Mat out;
    // Back to 0 to 255. convertTo saturates values that the light factor pushed past 1.
    canvas.convertTo(out, CV_8UC3, 255);
    return out;
}

cv::Mat SceneGenerator::emptyPan(std::uint64_t sample) const {
    cv::Mat f = m_pan.clone();
    cv::RNG noiseRng(mix(m_seed, 0xE3, sample));
    cv::Mat noise(f.size(), CV_32FC3);
    // Noise with a standard deviation of 0.008, about 2 grey levels, different per sample but
    // repeatable for the same sample.
    noiseRng.fill(noise, cv::RNG::NORMAL, 0, 0.008);
    f += noise;
    cv::Mat out;
    f.convertTo(out, CV_8UC3, 255);
    return out;
}

cv::Mat SceneGenerator::scene(int product, std::uint64_t sample, const Variation& variation,
                              cv::Mat* goodsMask) const {
    const Look look = lookOf(product, variation.batch);
    // The batch sits in the upper 32 bits, so batches do not share streams for samples below 2^32.
    Rng rng(mix(m_seed, static_cast<std::uint64_t>(product) + 1,
                sample + 0x5A + (std::uint64_t(variation.batch) << 32)));
    cv::Mat canvas = m_pan.clone();
    cv::Mat shadow = cv::Mat::zeros(canvas.size(), CV_32F);

    cv::Mat texture = m_pictures[static_cast<std::size_t>(look.picture)];
    if (look.hueShift != 0) {
        cv::Mat hsv;
        cv::cvtColor(texture, hsv, cv::COLOR_BGR2HSV);
        for (auto it = hsv.begin<cv::Vec3b>(); it != hsv.end<cv::Vec3b>(); ++it)
            (*it)[0] = static_cast<uchar>(((*it)[0] + look.hueShift) % 180);
        // Into a new image: `texture` still shares the picture, which must stay as it is.
        cv::Mat shifted;
        cv::cvtColor(hsv, shifted, cv::COLOR_HSV2BGR);
        texture = shifted;
    }

    // Pose: the goods lie somewhere near the middle of the pan, pieces close together.
    const double scale = rng.uniform(0.85, 1.15);
    const cv::Point2d middle(canvas.cols * rng.uniform(0.35, 0.62), canvas.rows * rng.uniform(0.38, 0.62));
    // Pieces go onto a copy, so the cast shadow darkens only the pan before the goods are laid
    // over it.
    cv::Mat layer = canvas.clone();
    for (int i = 0; i < look.pieces; ++i) {
        const double a = rng.uniform(0, 2 * std::numbers::pi);
        // A single piece sits at the middle. Several pieces lie around it at 45 to 75% of a
        // piece's length.
        const double r = look.pieces == 1 ? 0 : look.size * m_k * scale * rng.uniform(0.45, 0.75);
        const cv::Point2d at(middle.x + r * std::cos(a), middle.y + r * std::sin(a));
        drawPiece(layer, shadow, texture, look, scale * rng.uniform(0.9, 1.1),
                  rng.uniform(0, 2 * std::numbers::pi), at, rng.next());
    }
    // A soft shadow below and to the right of the goods, then the goods over it.
    cv::Mat cast;
    // Coverage is moved 6 right and 8 down (times m_k) and blurred, then darkens the pan by at
    // most 30%.
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 6 * m_k, 0, 1, 8 * m_k);
    cv::warpAffine(shadow, cast, shift, shadow.size());
    cv::GaussianBlur(cast, cast, cv::Size(0, 0), 6 * m_k);
    cv::Mat dark, cover;
    cv::merge(std::vector<cv::Mat>(3, 1.0f - 0.3f * cast), dark);
    cv::merge(std::vector<cv::Mat>(3, shadow), cover);
    canvas = canvas.mul(dark);
    // Where coverage is 1, the goods replace the pan; at the outline, partial coverage blends the
    // two.
    canvas = canvas.mul(cv::Scalar::all(1.0) - cover) + layer.mul(cover);

    // Taken before receipts, hands or bags are drawn, so the mask marks the goods even where they
    // end up hidden. With nothing above 0.5, the box is empty and no cover is drawn.
    const cv::Mat goodsAt = shadow > 0.5f;
    if (goodsMask)
        *goodsMask = goodsAt.clone();
    cv::Rect goods = cv::boundingRect(goodsAt);
    if (variation.clutter && rng.chance(0.3)) {
        // A receipt someone left at the edge.
        const int w = px(50 + rng.below(40)), h = px(80 + rng.below(40));
        const int x = rng.chance(0.5) ? px(30 + rng.below(40)) : canvas.cols - w - px(30 + rng.below(40));
        const int y = px(40) + rng.below(std::max(1, canvas.rows - h - px(80)));
        cv::rectangle(canvas, cv::Rect(x, y, w, h), cv::Scalar(0.97, 0.97, 0.96), cv::FILLED);
        for (int l = y + px(10); l < y + h - px(8); l += std::max(2, px(9)))
            cv::line(canvas, cv::Point(x + px(6), l), cv::Point(x + w - px(6 + rng.below(20)), l),
                     cv::Scalar(0.3, 0.3, 0.3), 1);
    }
    // Any cover other than Chance always covers. Chance covers only when covering is set, and then
    // on a 0.25 chance.
    const bool covered =
        variation.cover != Variation::Cover::Chance || (variation.covering && rng.chance(0.25));
    if (!goods.empty() && covered) {
        // Under Chance a coin picks hand or bag. Otherwise Hand draws a hand, and any other value
        // draws a bag.
        const bool hand = variation.cover == Variation::Cover::Chance
                              ? rng.chance(0.5)
                              : variation.cover == Variation::Cover::Hand;
        if (hand) {
            // A hand reaching in from below, over part of the goods.
            const cv::Point2d tip(goods.x + goods.width * rng.uniform(0.2, 0.8),
                                  goods.y + goods.height * rng.uniform(0.55, 0.85));
            const cv::Scalar skin(0.55, 0.66, 0.86);
            const double turn = rng.uniform(-20, 20);
            cv::ellipse(canvas, cv::Point(cvRound(tip.x), cvRound(tip.y + px(70))), cv::Size(px(38), px(75)),
                        turn, 0, 360, skin, cv::FILLED, cv::LINE_AA);
            // The arm is drawn only when Hand is asked for explicitly, and it runs past the bottom
            // edge.
            if (variation.cover == Variation::Cover::Hand) {
                // Its arm, out over the edge of the view.
                const cv::Point wrist(cvRound(tip.x), cvRound(tip.y + px(120)));
                const cv::Point elbow(cvRound(tip.x + rng.uniform(-60, 60) * m_k), canvas.rows + px(40));
                cv::line(canvas, wrist, elbow, skin * 0.95, px(62), cv::LINE_AA);
            }
        } else {
            // A thin plastic bag over the goods: paler, with a sheen.
            const cv::Rect bag = goods & cv::Rect(0, 0, canvas.cols, canvas.rows);
            cv::Mat roi = canvas(bag);
            // Pales the goods' box: black becomes 0.16 and white 0.96.
            roi = roi * 0.8 + cv::Scalar(0.16, 0.16, 0.16);
        }
    }

    if (variation.light) {
        const double gain = rng.uniform(0.8, 1.2);
        const double warm = rng.uniform(-0.08, 0.08); // colour temperature
        // Brightness changes linearly along a random direction by slope per frame width, so half a
        // width from the centre it differs by slope/2, at most 6%.
        const double slope = rng.uniform(-0.12, 0.12), dir = rng.uniform(0, 2 * std::numbers::pi);
        cv::Mat ramp(canvas.size(), CV_32F);
        for (int y = 0; y < canvas.rows; ++y) {
            float* r = ramp.ptr<float>(y);
            for (int x = 0; x < canvas.cols; ++x)
                r[x] = static_cast<float>(gain * (1 + slope *
                                                          ((x - canvas.cols / 2.0) * std::cos(dir) +
                                                           (y - canvas.rows / 2.0) * std::sin(dir)) /
                                                          canvas.cols));
        }
        cv::Mat light;
        // Channels are in BGR order, so warm lowers blue and raises red by the same factor.
        cv::merge(std::vector<cv::Mat>{ramp * (1 - warm), ramp, ramp * (1 + warm)}, light);
        canvas = canvas.mul(light);
    }
    if (variation.noise) {
        const double blur = rng.uniform(0, 1.2);
        // A sigma of 0.3 or less is skipped, and the image stays sharp.
        if (blur > 0.3)
            cv::GaussianBlur(canvas, canvas, cv::Size(0, 0), blur);
        cv::Mat noise(canvas.size(), CV_32FC3);
        cv::RNG noiseRng(rng.next());
        // The noise strength is drawn per scene, from 0.004 to 0.02 on the 0 to 1 scale.
        noiseRng.fill(noise, cv::RNG::NORMAL, 0, rng.uniform(0.004, 0.02));
        canvas += noise;
    }
    cv::Mat out;
    canvas.convertTo(out, CV_8UC3, 255);
    return out;
}

} // namespace panscenes
