/*
 * Fits a whitening from labelled feature vectors and applies it. `fit` checks the sizes, counts
 * the examples beyond each label's first, and builds two whitenings: one over all columns, one
 * over the leading appearance columns made unit length. `whiten` subtracts each label's mean from
 * its rows, takes the spread of what remains, shrinks it towards a scaled identity and forms its
 * inverse square root by eigen decomposition, keeping the overall mean for centring. `apply`
 * centres an input, takes `similarity` of each matrix row with it, and scales the result to unit
 * length.
 */
#include "oculon/LearnedMetric.h"

#include "oculon/Features.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <unordered_map>

std::shared_ptr<const LearnedMetric> LearnedMetric::fit(const std::vector<float>& features,
                                                        const std::vector<int>& labels, int dimension,
                                                        int appearanceDimension) {
    const auto count = static_cast<int>(labels.size());
    if (dimension <= 0 ||
        features.size() != static_cast<std::size_t>(count) * static_cast<std::size_t>(dimension))
        return nullptr;
    std::unordered_map<int, int> perLabel;
    for (int l : labels)
        ++perLabel[l];
    // Examples beyond each product's first: 50 examples of 6 products give 44, enough against
    // kMinWithin of 40, while 45 examples of 6 products give 39 and no metric.
    const int within = count - static_cast<int>(perLabel.size());
    if (perLabel.size() < 2 || within < kMinWithin)
        return nullptr;
    auto metric = std::make_shared<LearnedMetric>();
    metric->m_full = whiten(features, labels, dimension, dimension, within);
    // A requested appearance dimension of 0 still whitens one column, and one larger than
    // `dimension` whitens them all.
    metric->m_appearance =
        whiten(features, labels, dimension, std::clamp(appearanceDimension, 1, dimension), within);
    return metric;
}

LearnedMetric::Whitening LearnedMetric::whiten(const std::vector<float>& features,
                                               const std::vector<int>& labels, int stride, int dimension,
                                               int within) {
    const auto count = static_cast<int>(labels.size());
    cv::Mat x(count, dimension, CV_64F);
    for (int i = 0; i < count; ++i) {
        const float* row = features.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(stride);
        auto* out = x.ptr<double>(i);
        double length = 0;
        for (int d = 0; d < dimension; ++d) {
            out[d] = row[d];
            length += out[d] * out[d];
        }
        // A part of the vector is compared as a unit vector of its own (see PictureExamples).
        if (dimension < stride && length > 0)
            for (int d = 0; d < dimension; ++d)
                out[d] /= std::sqrt(length);
    }
    // Each example less its product's mean: the within-product spread.
    std::unordered_map<int, std::pair<cv::Mat, int>> means;
    for (int i = 0; i < count; ++i) {
        auto& [sum, n] = means[labels[static_cast<std::size_t>(i)]];
        if (sum.empty())
            sum = cv::Mat::zeros(1, dimension, CV_64F);
        sum += x.row(i);
        ++n;
    }
    // The overall mean is taken before the rows are centred per product; afterwards it would be
    // zero, and `apply` subtracts it from every input.
    cv::Mat overall;
    cv::reduce(x, overall, 0, cv::REDUCE_AVG);
    for (int i = 0; i < count; ++i) {
        const auto& [sum, n] = means[labels[static_cast<std::size_t>(i)]];
        x.row(i) -= sum / n;
    }
    cv::Mat spread;
    // With `true` this is x transposed times x, scaled by 1/count: the within-product covariance,
    // dimension x dimension.
    cv::mulTransposed(x, spread, true, cv::noArray(), 1.0 / count);
    // Shrunk towards an even spread of the same size: much with few examples, a little with many.
    const double shrink = 0.05 + static_cast<double>(dimension) / within;
    // For example dimension 64 with within 640 gives shrink 0.15, so 0.15 times the average
    // variance is added to each diagonal entry.
    const double even = std::max(1e-12, cv::trace(spread)[0] / dimension);
    spread += cv::Mat::eye(dimension, dimension, CV_64F) * (shrink * even);
    cv::Mat values, vectors;
    cv::eigen(spread, values, vectors); // rows of `vectors` are the eigenvectors
    cv::Mat scaled = vectors.clone();
    for (int r = 0; r < dimension; ++r)
        scaled.row(r) /= std::sqrt(std::max(1e-12, values.at<double>(r)));
    const cv::Mat matrix = vectors.t() * scaled; // spread^(-1/2)

    Whitening w;
    w.dimension = dimension;
    w.mean.resize(static_cast<std::size_t>(dimension));
    for (int d = 0; d < dimension; ++d)
        w.mean[static_cast<std::size_t>(d)] = static_cast<float>(overall.at<double>(d));
    w.matrix.resize(static_cast<std::size_t>(dimension) * static_cast<std::size_t>(dimension));
    for (int r = 0; r < dimension; ++r)
        for (int c = 0; c < dimension; ++c)
            w.matrix[static_cast<std::size_t>(r) * static_cast<std::size_t>(dimension) +
                     static_cast<std::size_t>(c)] = static_cast<float>(matrix.at<double>(r, c));
    return w;
}

void LearnedMetric::Whitening::apply(const float* in, std::vector<float>& out) const {
    const auto n = static_cast<std::size_t>(dimension);
    // One buffer per thread, reused across calls so repeated projections do not allocate, and
    // calls on different threads do not share it.
    thread_local std::vector<float> centred;
    centred.resize(n);
    for (std::size_t d = 0; d < n; ++d)
        centred[d] = in[d] - mean[d];
    out.assign(n, 0.0f);
    double sum = 0;
    for (std::size_t r = 0; r < n; ++r) {
        const float s = similarity(matrix.data() + r * n, centred.data(), dimension);
        out[r] = s;
        sum += double(s) * s;
    }
    // An input equal to the mean projects to all zeros and is left as zeros rather than divided by
    // zero.
    if (sum > 0) {
        const auto scale = static_cast<float>(1.0 / std::sqrt(sum));
        for (float& v : out)
            v *= scale;
    }
}

void LearnedMetric::project(const float* in, std::vector<float>& out) const {
    m_full.apply(in, out);
}

void LearnedMetric::projectAppearance(const float* in, std::vector<float>& out) const {
    m_appearance.apply(in, out);
}
