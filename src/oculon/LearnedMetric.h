#pragma once

#include <memory>
#include <vector>

// How alike two views are, learned from the shop's own examples.
//
// The features weigh every bin alike, whatever the shop sells; but of a shop's products some bins
// tell them apart and others only follow how the goods were put down (how many pieces touch, a
// hand, the light). Learned from the examples: the spread of each product's examples around their
// product's mean (the within-product spread) is taken out (whitened), so that what varies within
// one product counts little and what stays put counts much. With hundreds of products of a like
// colour this is what keeps them apart.
//
// The spread is held towards an even one (shrunk) the more, the fewer examples there are; with
// too few (fewer than kMinWithin examples beyond each product's first) there is no metric and the
// features are compared as they are.
class LearnedMetric {
public:
    static constexpr int kMinWithin = 40;

    // The examples as rows of `features` (count x dimension), each with its product's label.
    // The first appearanceDimension columns, made unit length, are also whitened on their own,
    // for comparing a product's picture (see PictureExamples). nullptr when the examples are too few.
    static std::shared_ptr<const LearnedMetric> fit(const std::vector<float>& features,
                                                    const std::vector<int>& labels, int dimension,
                                                    int appearanceDimension);

    // A feature vector brought into the metric's space, unit length: the dot product of two of
    // them is their likeness. `out` is resized.
    void project(const float* in, std::vector<float>& out) const;
    // Only the appearance part, made unit length (PictureExamples::appearanceOf).
    void projectAppearance(const float* in, std::vector<float>& out) const;

    int dimension() const { return m_full.dimension; }
    int appearanceDimension() const { return m_appearance.dimension; }

private:
    struct Whitening {
        int dimension = 0;
        std::vector<float> mean;
        std::vector<float> matrix; // dimension x dimension, symmetric
        void apply(const float* in, std::vector<float>& out) const;
    };
    static Whitening whiten(const std::vector<float>& features, const std::vector<int>& labels, int stride,
                            int dimension, int within);
    Whitening m_full;
    Whitening m_appearance;
};
