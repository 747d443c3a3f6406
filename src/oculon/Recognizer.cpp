#include "oculon/Recognizer.h"

#include "oculon/DiskWriter.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <limits>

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
    if (!QDir().mkpath(m_folder + u"/pic"_s)) {
        *error = u"cannot make the folder "_s + m_folder;
        return false;
    }
    if (!m_products.load(error) || !m_store.open(error))
        return false;
    const std::vector<ExampleStore::Example> stale = m_store.staleExamples();
    if (stale.empty())
        return true;
    // Examples of another extractor: their pictures give the goods again. One without a
    // picture cannot be compared with the others and is dropped.
    int dropped = 0;
    for (const ExampleStore::Example& e : stale) {
        const QString path = pictureOf(e.id);
        const cv::Mat picture =
            QFile::exists(path) ? cv::imread(path.toStdString(), cv::IMREAD_UNCHANGED) : cv::Mat();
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
        goods.areaFraction =
            cv::countNonZero(goods.mask) /
            static_cast<double>(m_pan.options().workWidth * m_pan.options().workWidth * 3 / 4);
        QString ignored;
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
    return m_store.compact(error);
}

Recognizer::Seen Recognizer::look(const cv::Mat& frame, bool weighed) const {
    Seen seen;
    look(frame, seen, weighed);
    return seen;
}

void Recognizer::look(const cv::Mat& frame, Seen& seen, bool weighed) const {
    m_pan.separate(frame, seen.goods, weighed);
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
                             out.push_back({e.code, name.isEmpty() ? e.name : name, score});
                         }
                     });
    const auto count = std::min<std::size_t>(out.size(), static_cast<std::size_t>(m_options.proposals));
    std::partial_sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count), out.end(),
                      [](const Proposal& a, const Proposal& b) {
                          return a.score != b.score ? a.score > b.score : a.code < b.code;
                      });
    out.resize(count);
    return out;
}

bool Recognizer::loadPictures(const QString& indexPath, PictureExamples::Outcome* outcome, QString* error) {
    return m_pictures.load(indexPath, *m_extractor, outcome, error);
}

quint64 Recognizer::learn(const QString& code, const QString& name, const Seen& seen, QString* error) {
    if (seen.features.empty()) {
        *error = u"nothing on the pan to learn"_s;
        return 0;
    }
    const ServiceProducts::Product* known = m_products.find(code);
    if (!known || (!name.isEmpty() && known->name != name)) {
        ServiceProducts::Product p{code, name, known ? known->note : QString()};
        if (name.isEmpty() && known)
            p.name = known->name;
        if (!m_products.put(p, error))
            return 0;
    }
    quint64 dropped = 0;
    const quint64 id = m_store.add(code, seen.features, error, &dropped);
    if (id == 0)
        return 0;
    if (m_options.keepPictures)
        savePicture(id, seen.goods);
    if (dropped)
        removePicture(dropped);
    return id;
}

bool Recognizer::forgetExample(quint64 id, QString* error) {
    if (!m_store.forgetExample(id, error))
        return false;
    removePicture(id);
    return true;
}

void Recognizer::removePicture(quint64 id) const {
    // After the picture's own write, which may still wait on the writer.
    m_store.writer().post([path = pictureOf(id)] { QFile::remove(path); });
}

bool Recognizer::forgetProduct(const QString& code, QString* error) {
    std::vector<quint64> ids;
    for (const ExampleStore::Example& e : m_store.examples())
        if (e.code == code)
            ids.push_back(e.id);
    if (!m_store.forgetProduct(code, error))
        return false;
    for (quint64 id : ids)
        removePicture(id);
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
    if (box.empty())
        return;
    std::vector<cv::Mat> channels;
    cv::split(goods.image(box), channels);
    channels.push_back(goods.mask(box));
    cv::Mat bgra;
    cv::merge(channels, bgra);
    m_store.writer().post([bgra, path = pictureOf(id).toStdString()] {
        cv::imwrite(path, bgra, {cv::IMWRITE_PNG_COMPRESSION, 1});
    });
}
