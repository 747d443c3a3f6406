#pragma once

#include "oculon/ExampleStore.h"
#include "oculon/Features.h"
#include "oculon/PanModel.h"
#include "oculon/PictureExamples.h"
#include "oculon/ServiceProducts.h"

#include <QString>

#include <future>
#include <memory>
#include <vector>

// Seeing and learning without a socket or a camera: frames in, proposals out. The service
// drives it; the benchmark and the tests use it directly.
class Recognizer {
public:
    struct Options {
        int proposals = 10;
        bool keepPictures = true; // the goods' picture of every example, under api/pic
        ExampleStore::Options store;
        PanModel::Options pan;
    };
    struct Seen {
        Goods goods;
        std::vector<float> features; // empty when nothing lies on the pan
    };
    struct Proposal {
        QString code;
        QString name;
        float score = 0; // 0 when nothing is learned and the list order is all there is
    };

    Recognizer(QString apiFolder, std::unique_ptr<FeatureExtractor> extractor, Options options);
    Recognizer(QString apiFolder, Options options);
    ~Recognizer();

    // Loads the product list and the examples; examples of an earlier extractor are computed
    // again from their pictures.
    bool open(QString* error);

    Seen look(const cv::Mat& frame, bool weighed = false) const;
    // The same into `seen`, whose images are written over (they must not be shared with another
    // Seen): the service looks at every 识别 this way without allocating a frame's worth.
    // `weighed`: the scale says something lies there (see PanModel::separate).
    void look(const cv::Mat& frame, Seen& seen, bool weighed = false) const;
    // The learned products by similarity, with the pictures of products not sold yet among
    // them (weaker); with nothing learned and no pictures, the product list in its order.
    std::vector<Proposal> propose(const Seen& seen) const;
    // Takes the station's picture index (see PictureExamples).
    bool loadPictures(const QString& indexPath, PictureExamples::Outcome* outcome, QString* error);
    const PictureExamples& pictures() const { return m_pictures; }
    // Learns what was seen as `code` (and puts the product in the list when it is new or its
    // name is given). The id of the new example, 0 with a reason.
    quint64 learn(const QString& code, const QString& name, const Seen& seen, QString* error);
    bool forgetExample(quint64 id, QString* error);
    bool forgetProduct(const QString& code, QString* error);

    PanModel& pan() { return m_pan; }
    ServiceProducts& products() { return m_products; }
    ExampleStore& store() { return m_store; }
    const ExampleStore& store() const { return m_store; }
    const FeatureExtractor& extractor() const { return *m_extractor; }
    QString pictureOf(quint64 id) const;

    // The learned metric (see LearnedMetric) follows the examples: after learning or forgetting
    // enough of them it is fitted again on a thread of its own, off the replies' way, and taken
    // in by the next call here once it is done. The service calls this before every 识别.
    void refreshMetric();
    // Waits for a fit under way, then fits at once if one is due: the metric then holds for every
    // example learned so far (the benchmark and the tests).
    void fitMetricNow();

private:
    struct Fitted {
        std::shared_ptr<const LearnedMetric> metric;
        QHash<quint64, std::vector<float>> examples; // projected, by id
        QHash<QString, std::vector<float>> pictures; // appearance as read, by product
        QHash<QString, std::vector<float>> picturesProjected;
    };
    bool metricDue() const;
    std::future<Fitted> startFit() const;
    void adopt(Fitted fitted);

    void savePicture(quint64 id, const Goods& goods) const;
    void removePicture(quint64 id) const;

    QString m_folder;
    std::unique_ptr<FeatureExtractor> m_extractor;
    Options m_options;
    PanModel m_pan;
    ServiceProducts m_products;
    ExampleStore m_store;
    PictureExamples m_pictures;
    std::future<Fitted> m_fitting;
    int m_changesSinceFit = 0; // examples learned or forgotten since the last fit began
};
