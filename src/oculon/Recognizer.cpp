/*
 * Joins the pan model, the product list, the example store and the catalogue pictures into one
 * recogniser. In look the pan model separates the goods and the extractor turns them into
 * features. propose ranks learned examples together with pictures of products not yet sold, and
 * learn adds an example and can keep its goods as a transparent PNG. Learning and forgetting count
 * changes, and once enough have gathered a learned metric is fitted in the background and handed
 * to both the store and the pictures.
 */
#include "oculon/Recognizer.h"

#include "oculon/DiskWriter.h"
#include "oculon/LearnedMetric.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <pthread.h>
#include <sched.h>

using namespace Qt::StringLiterals;

Recognizer::Recognizer(QString apiFolder, std::unique_ptr<FeatureExtractor> extractor, Options options)
    : m_folder(std::move(apiFolder)), m_extractor(std::move(extractor)), m_options(options),
      m_pan(options.pan), m_products(QDir(m_folder).filePath(u"products.json"_s)),
      m_store(m_folder, m_extractor->id(), m_extractor->dimension(), options.store) {
    m_products.setWriter(&m_store.writer());
}

Recognizer::Recognizer(QString apiFolder, Options options)
    : Recognizer(std::move(apiFolder), std::make_unique<ClassicFeatures>(), options) {}

Recognizer::~Recognizer() = default;

bool Recognizer::open(QString* error) {
    // pic holds one PNG per learned example, named by its id (see pictureOf).
    if (!QDir().mkpath(m_folder + u"/pic"_s)) {
        *error = u"cannot make the folder "_s + m_folder;
        return false;
    }
    // Opened again (a restored folder): a metric and a fit under way belong to the examples read
    // before, whose ids the new ones may share.
    if (m_fitting.valid())
        m_fitting.get();
    m_store.setMetric(nullptr);
    m_pictures.setMetric(nullptr, {}, {});
    if (!m_products.load(error) || !m_store.open(error))
        return false;
    // Every example counts as changed, so a first fit can start right away.
    m_changesSinceFit = m_store.count();
    const std::vector<ExampleStore::Example> stale = m_store.staleExamples();
    if (stale.empty()) {
        refreshMetric();
        return true;
    }
    // Examples of another extractor: their pictures give the goods again. One without a
    // picture cannot be compared with the others and is dropped.
    int dropped = 0;
    for (const ExampleStore::Example& e : stale) {
        const QString path = pictureOf(e.id);
        const cv::Mat picture =
            QFile::exists(path) ? cv::imread(path.toStdString(), cv::IMREAD_UNCHANGED) : cv::Mat();
        // Only a four-channel picture, as savePicture writes it, holds both the goods' colours and
        // their mask.
        if (picture.empty() || picture.channels() != 4) {
            ++dropped;
            continue;
        }
        Goods goods;
        std::vector<cv::Mat> channels;
        cv::split(picture, channels);
        goods.mask = channels[3];
        channels.pop_back();
        cv::merge(channels, goods.image);
        goods.pieces = 1;
        // The area is taken against a view workWidth wide and three quarters as high: with a width
        // of 320 that is 320 times 240, 76,800 pixels.
        goods.areaFraction =
            cv::countNonZero(goods.mask) /
            static_cast<double>(m_pan.options().workWidth * m_pan.options().workWidth * 3 / 4);
        QString ignored;
        // The example is learned again under a new id and its picture follows it. When adding
        // fails, the picture keeps its old name.
        const quint64 id = m_store.add(e.code, m_extractor->extract(goods), &ignored);
        if (id != 0)
            QFile::rename(pictureOf(e.id), pictureOf(id));
    }
    if (dropped > 0)
        std::fprintf(
            stderr,
            "oculon: %d of %d examples of an earlier feature extractor have no goods picture to compute "
            "them again from, and are dropped\n",
            dropped, static_cast<int>(stale.size()));
    m_changesSinceFit = m_store.count();
    refreshMetric();
    return m_store.compact(error);
}

bool Recognizer::metricDue() const {
    // Again after a tenth more of the examples have changed (at least 16), and at first as soon
    // as there are enough of them.
    if (m_changesSinceFit == 0)
        return false;
    // With a metric in place a refit waits for max(16, count / 10) changes, so 400 examples need
    // 40.
    if (m_store.metric())
        return m_changesSinceFit >= std::max(16, m_store.count() / 10);
    if (m_store.count() < LearnedMetric::kMinWithin + 2 || m_changesSinceFit < 8)
        return false;
    QSet<QString> products;
    for (const ExampleStore::Example& e : m_store.examples())
        products.insert(e.code);
    // Counts the examples beyond the first of each product, which must reach kMinWithin: 10
    // examples of 3 products give 7.
    return m_store.count() - products.size() >= LearnedMetric::kMinWithin;
}

std::future<Recognizer::Fitted> Recognizer::startFit() const {
    // The job gets copies: the examples may be learned or forgotten meanwhile.
    const int dimension = m_store.dimension();
    std::vector<float> features;
    std::vector<int> labels;
    std::vector<quint64> ids;
    features.reserve(static_cast<std::size_t>(m_store.count()) * static_cast<std::size_t>(dimension));
    QHash<QString, int> labelOf;
    for (const ExampleStore::Example& e : m_store.examples()) {
        features.insert(features.end(), e.features.begin(), e.features.end());
        auto label = labelOf.constFind(e.code);
        // Labels are dense integers in order of first appearance, so codes A, B, A become 0, 1, 0.
        if (label == labelOf.cend())
            label = labelOf.insert(e.code, static_cast<int>(labelOf.size()));
        labels.push_back(*label);
        ids.push_back(e.id);
    }
    QHash<QString, std::vector<float>> pictures;
    for (const PictureExamples::Entry& e : m_pictures.entries())
        pictures.insert(e.code, e.appearance);
    const int appearance = m_extractor->appearanceDimension();
    return std::async(std::launch::async, [features = std::move(features), labels = std::move(labels),
                                           ids = std::move(ids), pictures = std::move(pictures), dimension,
                                           appearance] {
        // Only when the core has nothing else to do: a 识别 on the same core is not held up.
        sched_param idle{};
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
        Fitted fitted;
        fitted.metric = LearnedMetric::fit(features, labels, dimension, appearance);
        // A fit without a metric is still adopted, which turns the metric off in the store and the
        // pictures.
        if (!fitted.metric)
            return fitted;
        for (std::size_t i = 0; i < ids.size(); ++i)
            fitted.metric->project(features.data() + i * static_cast<std::size_t>(dimension),
                                   fitted.examples[ids[i]]);
        // A picture whose appearance size differs from the metric's gets no projection.
        for (auto it = pictures.cbegin(); it != pictures.cend(); ++it)
            if (static_cast<int>(it->size()) == fitted.metric->appearanceDimension())
                fitted.metric->projectAppearance(it->data(), fitted.picturesProjected[it.key()]);
        // The appearances the projections were made from go back with them, so setMetric can tell
        // whether a picture changed during the fit.
        fitted.pictures = pictures;
        return fitted;
    });
}

void Recognizer::adopt(Fitted fitted) {
    // No metric (too few examples left, after forgetting): compared as they are again.
    m_store.setMetric(fitted.metric, std::move(fitted.examples));
    m_pictures.setMetric(fitted.metric, fitted.pictures, std::move(fitted.picturesProjected));
}

// Never blocks: a fit still running leaves everything as it is, and a finished one is adopted
// before a new one is considered.
void Recognizer::refreshMetric() {
    if (m_fitting.valid()) {
        if (m_fitting.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return;
        adopt(m_fitting.get());
    }
    if (metricDue()) {
        // Reset before the fit starts, so changes made while it runs count towards the next one.
        m_changesSinceFit = 0;
        m_fitting = startFit();
    }
}

void Recognizer::fitMetricNow() {
    if (m_fitting.valid())
        adopt(m_fitting.get());
    if (metricDue()) {
        m_changesSinceFit = 0;
        adopt(startFit().get());
    }
}

Recognizer::Seen Recognizer::look(const cv::Mat& frame, bool weighed) const {
    Seen seen;
    look(frame, seen, weighed);
    return seen;
}

void Recognizer::look(const cv::Mat& frame, Seen& seen, bool weighed) const {
    m_pan.separate(frame, seen.goods, weighed);
    // Cleared features mean nothing on the pan: propose then gives no proposals beyond the cold
    // start, and learn refuses.
    if (seen.goods.found())
        seen.features = m_extractor->extract(seen.goods);
    else
        seen.features.clear();
}

std::vector<Recognizer::Proposal> Recognizer::propose(const Seen& seen) const {
    std::vector<Proposal> out;
    const auto nameOf = [this](const QString& code) {
        const ServiceProducts::Product* p = m_products.find(code);
        return p ? p->name : QString();
    };
    // With neither examples nor pictures, the first proposals products of the list are offered
    // with score 0, even when nothing was seen.
    if (m_store.count() == 0 && m_pictures.count() == 0) {
        for (const ServiceProducts::Product& p : m_products.all()) {
            if (static_cast<int>(out.size()) >= m_options.proposals)
                break;
            out.push_back({p.code, p.name, 0});
        }
        return out;
    }
    if (seen.features.empty())
        return out;
    if (m_pictures.count() == 0) {
        for (const ExampleStore::Match& m : m_store.rank(seen.features, m_options.proposals))
            out.push_back({m.code, nameOf(m.code), m.score});
        return out;
    }
    // Sales and pictures together: a product's picture counts until its first sale is learned.
    const std::vector<ExampleStore::Match> learned =
        m_store.rank(seen.features, std::numeric_limits<int>::max());
    QSet<QString> sold;
    for (const ExampleStore::Match& m : learned) {
        sold.insert(m.code);
        out.push_back({m.code, nameOf(m.code), m.score});
    }
    m_pictures.score(PictureExamples::appearanceOf(seen.features, m_extractor->appearanceDimension()),
                     [&](const PictureExamples::Entry& e, float score) {
                         if (!sold.contains(e.code)) {
                             const QString name = nameOf(e.code);
                             // The product list's name wins, and the index's name is used when the
                             // list does not know the code.
                             out.push_back({e.code, name.isEmpty() ? e.name : name, score});
                         }
                     });
    const auto count = std::min<std::size_t>(out.size(), static_cast<std::size_t>(m_options.proposals));
    // Highest score first, with ties broken by code so the order is repeatable. Only the kept
    // front is sorted.
    std::partial_sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count), out.end(),
                      [](const Proposal& a, const Proposal& b) {
                          return a.score != b.score ? a.score > b.score : a.code < b.code;
                      });
    out.resize(count);
    return out;
}

bool Recognizer::loadPictures(const QString& indexPath, PictureExamples::Outcome* outcome, QString* error) {
    if (!m_pictures.load(indexPath, *m_extractor, outcome, error))
        return false;
    // Freshly loaded entries have no projection, and the empty caches make setMetric project each
    // of them with the current metric.
    m_pictures.setMetric(m_store.metric(), {}, {});
    return true;
}

quint64 Recognizer::learn(const QString& code, const QString& name, const Seen& seen, QString* error) {
    if (seen.features.empty()) {
        *error = u"nothing on the pan to learn"_s;
        return 0;
    }
    const ServiceProducts::Product* known = m_products.find(code);
    // The list is written only for a new code or a changed non-empty name. An empty name keeps the
    // known one, and the known note is carried over.
    if (!known || (!name.isEmpty() && known->name != name)) {
        ServiceProducts::Product p{code, name, known ? known->note : QString()};
        if (name.isEmpty() && known)
            p.name = known->name;
        if (!m_products.put(p, error))
            return 0;
    }
    quint64 dropped = 0;
    // The store may drop another example while adding. It reports that example's id in dropped,
    // and its picture is removed below.
    const quint64 id = m_store.add(code, seen.features, error, &dropped);
    if (id == 0)
        return 0;
    if (m_options.keepPictures)
        savePicture(id, seen.goods);
    if (dropped)
        removePicture(dropped);
    // An addition that dropped an example counts as two changes.
    m_changesSinceFit += dropped ? 2 : 1;
    refreshMetric();
    return id;
}

bool Recognizer::forgetExample(quint64 id, QString* error) {
    if (!m_store.forgetExample(id, error))
        return false;
    removePicture(id);
    // Counted only: a fit starts with the next refreshMetric or fitMetricNow.
    ++m_changesSinceFit;
    return true;
}

void Recognizer::removePicture(quint64 id) const {
    // After the picture's own write, which may still wait on the writer.
    m_store.writer().post([path = pictureOf(id)] { QFile::remove(path); });
}

bool Recognizer::forgetProduct(const QString& code, QString* error) {
    // The ids are gathered first, because the store no longer lists them once the product is
    // forgotten.
    std::vector<quint64> ids;
    for (const ExampleStore::Example& e : m_store.examples())
        if (e.code == code)
            ids.push_back(e.id);
    if (!m_store.forgetProduct(code, error))
        return false;
    for (quint64 id : ids)
        removePicture(id);
    m_changesSinceFit += static_cast<int>(ids.size());
    return m_products.remove(code, error);
}

QString Recognizer::pictureOf(quint64 id) const {
    return m_folder + u"/pic/"_s + QString::number(id) + u".png"_s;
}

void Recognizer::savePicture(quint64 id, const Goods& goods) const {
    // The goods with the pan made transparent, cut to their bounds: enough to compute another
    // extractor's features later. Put together here (the goods' images are written over by the
    // next view), written on the store's writer: learning does not wait for the disk.
    const cv::Rect box = cv::boundingRect(goods.mask);
    // An empty mask gives an empty box and nothing is saved.
    if (box.empty())
        return;
    std::vector<cv::Mat> channels;
    cv::split(goods.image(box), channels);
    // The mask becomes the alpha channel, which open reads back to rebuild the goods for another
    // extractor.
    channels.push_back(goods.mask(box));
    cv::Mat bgra;
    cv::merge(channels, bgra);
    m_store.writer().post([bgra, path = pictureOf(id).toStdString()] {
        cv::imwrite(path, bgra, {cv::IMWRITE_PNG_COMPRESSION, 1});
    });
}
