#pragma once

#include "oculon/Features.h"
#include "oculon/LearnedMetric.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The catalogue's product pictures as first examples: before a product's first sale the service
// can propose it from its picture. A picture is an example of its own kind, weaker than a sale:
// it is compared by appearance only (colour, lightness, texture: a picture says nothing of the
// goods' size on the pan or how the pieces lie), its score is scaled down, and the product's
// first learned sale replaces it.
//
// The station lists the pictures in an index file (JSON: {"pictures":[{"code", "name",
// "picture"}]}, the picture as an absolute path, found the way the station's own lists find
// them). Each picture is read once and again only when its file changes (path, size or time).
class PictureExamples {
public:
    struct Options {
        double weight = 0.85; // a picture's similarity counts this much of a sale's
        // The same in the learned metric's space, where a sold product's score gathers its
        // agreeing examples and a studio picture stands further from any camera view: measured
        // on the benchmark with half the products sold, 1.6 lets the other half be proposed from
        // their pictures (71 % top-4 against 55 % at 0.85) while the sold half keeps its top-4.
        double weightWithMetric = 1.6;
    };
    struct Entry {
        QString code;
        QString name;
        QString path;
        qint64 size = 0;
        qint64 modified = 0;
        std::vector<float> appearance; // the appearance part of the features, unit length
        std::vector<float> projected;  // the same in the learned metric's space, when there is one
    };
    struct Outcome {
        int pictures = 0; // products with a picture now
        int read = 0;     // pictures read afresh
        QStringList unreadable;
    };

    PictureExamples();
    explicit PictureExamples(Options options);

    // Takes the index: reads new and changed pictures, forgets products no longer listed.
    // false with a reason when the index itself cannot be read (the pictures held stay).
    bool load(const QString& indexPath, const FeatureExtractor& extractor, Outcome* outcome, QString* error);
    // One picture file as goods: the product cut from its background.
    static Goods goodsOf(const cv::Mat& picture);

    // The appearance part of a feature vector made unit length; empty when it has none.
    static std::vector<float> appearanceOf(const std::vector<float>& features, int appearanceDimension);

    // Compares in the learned metric's space from now on (none: as they are), like the sales'
    // examples, so that a picture's score and a sale's stay comparable. `projected` holds
    // pictures already projected, by product, as they were when projected (`appearanceAtFit`);
    // the others are projected here.
    void setMetric(std::shared_ptr<const LearnedMetric> metric,
                   const QHash<QString, std::vector<float>>& appearanceAtFit,
                   QHash<QString, std::vector<float>> projected);

    // Each product's picture score against the query's appearance (see appearanceOf).
    template <typename F> void score(const std::vector<float>& appearance, F&& each) const {
        if (appearance.empty())
            return;
        const std::vector<float>* query = &appearance;
        thread_local std::vector<float> projectedQuery;
        const bool projected =
            m_metric && static_cast<int>(appearance.size()) == m_metric->appearanceDimension();
        if (projected) {
            m_metric->projectAppearance(appearance.data(), projectedQuery);
            query = &projectedQuery;
        }
        const int n = static_cast<int>(query->size());
        const double weight = projected ? m_options.weightWithMetric : m_options.weight;
        for (const Entry& e : m_entries) {
            const std::vector<float>& v = projected ? e.projected : e.appearance;
            if (static_cast<int>(v.size()) == n)
                each(e, static_cast<float>(weight) * similarity(query->data(), v.data(), n));
        }
    }

    int count() const { return static_cast<int>(m_entries.size()); }
    const std::vector<Entry>& entries() const { return m_entries; }

private:
    Options m_options;
    std::vector<Entry> m_entries;
    std::shared_ptr<const LearnedMetric> m_metric;
};
