#pragma once

#include "oculon/PanModel.h"

#include <QString>

#include <vector>

// Turns the goods on the pan into a feature vector. Vectors are non-negative and of unit length,
// so the dot product of two of them is their similarity, from 0 (nothing alike) to 1.
//
// This is the seam for a learned extractor: one that runs a network on the goods' picture fits
// here as another implementation. Examples are stored with the id of the extractor that made
// them, together with the goods' picture, so that a new extractor can compute its own vectors
// from the stored pictures instead of forgetting what the shop has taught.
class FeatureExtractor {
public:
    virtual ~FeatureExtractor() = default;
    virtual QString id() const = 0; // name and version
    virtual int dimension() const = 0;
    // The leading part of the vector that tells how the goods look, apart from their size and
    // shape: what a product's picture can be compared by.
    virtual int appearanceDimension() const { return dimension(); }
    virtual std::vector<float> extract(const Goods& goods) const = 0;
};

// Classic features of the goods only (the mask): colour as a hue/saturation histogram with grey
// kept apart, lightness, texture (rotation-invariant local binary patterns at two scales and the
// strength of edges), pattern (the directions of edges at two scales, turned to the strongest
// direction so that they do not depend on how the goods lie), size (share of the pan) and shape
// (solidity, elongation, roundness, number of pieces). Each group is a histogram (single numbers
// are spread over neighbouring bins), made unit length and weighted, so that the similarity is a
// weighted mean of the groups' cosines.
class ClassicFeatures : public FeatureExtractor {
public:
    struct Weights {
        double colour = 0.40;
        double lightness = 0.10;
        double texture = 0.20;
        double pattern = 0.40;
        double layout = 0.40;
        double size = 0.12;
        double shape = 0.18;
    };
    ClassicFeatures();
    explicit ClassicFeatures(Weights weights);
    QString id() const override;
    int dimension() const override;
    int appearanceDimension() const override;
    std::vector<float> extract(const Goods& goods) const override;

private:
    Weights m_weights;
    // Working images of the last call, written over by the next: one extractor serves one thread.
    struct Scratch {
        cv::Mat hsv, stretched, grey, inner, greyHalf, innerHalf, gx, gy, magnitude, gxHalf, gyHalf,
            magnitudeHalf, labels;
        std::vector<std::vector<cv::Point>> contours;
    };
    mutable Scratch m_s;
};

// Dot product of two feature vectors of the same dimension.
float similarity(const float* a, const float* b, int dimension);
