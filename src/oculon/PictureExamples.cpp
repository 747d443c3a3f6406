/*
 * Turns catalogue product pictures into weak recognition examples. load reads a JSON index, cuts
 * each product from its picture with goodsOf, runs the feature extractor and keeps only the
 * unit-length appearance part from appearanceOf. An entry whose path, size and modification time
 * are unchanged reuses the appearance it had, so only new or changed pictures are decoded.
 * setMetric then gives each entry a projection into the learned metric's space, which score
 * compares against whenever a metric is set.
 */
#include "oculon/PictureExamples.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

PictureExamples::PictureExamples() : PictureExamples(Options{}) {}

PictureExamples::PictureExamples(Options options) : m_options(options) {}

std::vector<float> PictureExamples::appearanceOf(const std::vector<float>& features,
                                                 int appearanceDimension) {
    // Takes the first appearanceDimension values, or fewer when the vector is shorter, and scales
    // them to unit length: features starting 3, 4 with a dimension of 2 give a sum of 25, a scale
    // of 0.2 and the result 0.6, 0.8.
    const int n = std::min(appearanceDimension, static_cast<int>(features.size()));
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += double(features[static_cast<std::size_t>(i)]) * features[static_cast<std::size_t>(i)];
    // An empty input, a dimension of zero or less, or an all-zero appearance part gives an empty
    // vector, which load then skips.
    if (n <= 0 || sum <= 0)
        return {};
    std::vector<float> out(features.begin(), features.begin() + n);
    const float scale = static_cast<float>(1.0 / std::sqrt(sum));
    for (float& x : out)
        x *= scale;
    return out;
}

Goods PictureExamples::goodsOf(const cv::Mat& picture) {
    Goods goods;
    if (picture.empty())
        return goods;
    // Brought to about the size goods have in the service's working view.
    cv::Mat image;
    // The longer side becomes 160 pixels: 640 by 480 is scaled by 0.25 to 160 by 120 with area
    // averaging, while 100 by 80 is scaled up by 1.6 with linear interpolation.
    const double scale = 160.0 / std::max(picture.cols, picture.rows);
    cv::resize(picture, image, cv::Size(), scale, scale, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    cv::Mat mask;
    // With an alpha channel the transparency already marks the product: alpha above 128 counts as
    // goods.
    if (image.channels() == 4) {
        cv::extractChannel(image, mask, 3);
        cv::threshold(mask, mask, 128, 255, cv::THRESH_BINARY);
        cv::cvtColor(image, goods.image, cv::COLOR_BGRA2BGR);
    } else {
        if (image.channels() == 1)
            cv::cvtColor(image, goods.image, cv::COLOR_GRAY2BGR);
        else
            goods.image = image;
        // The background is what the border shows: the product is what differs from it.
        cv::Mat lab;
        goods.image.convertTo(lab, CV_32F, 1.0 / 255);
        cv::cvtColor(lab, lab, cv::COLOR_BGR2Lab);
        // The corners are gathered twice. The per-channel median of all border pixels is the
        // background, so a product that touches a minority of the border does not move it.
        std::vector<cv::Vec3f> border;
        for (int x = 0; x < lab.cols; ++x) {
            border.push_back(lab.at<cv::Vec3f>(0, x));
            border.push_back(lab.at<cv::Vec3f>(lab.rows - 1, x));
        }
        for (int y = 0; y < lab.rows; ++y) {
            border.push_back(lab.at<cv::Vec3f>(y, 0));
            border.push_back(lab.at<cv::Vec3f>(y, lab.cols - 1));
        }
        cv::Vec3f background;
        for (int c = 0; c < 3; ++c) {
            std::vector<float> v;
            for (const cv::Vec3f& b : border)
                v.push_back(b[c]);
            std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
            background[c] = v[v.size() / 2];
        }
        mask.create(lab.size(), CV_8U);
        for (int y = 0; y < lab.rows; ++y)
            for (int x = 0; x < lab.cols; ++x) {
                const cv::Vec3f d = lab.at<cv::Vec3f>(y, x) - background;
                // Lightness counts half (0.25 on its square), and a squared distance above 100, a
                // distance above 10, marks the product.
                mask.at<uchar>(y, x) = 0.25f * d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > 100.0f ? 255 : 0;
            }
        cv::morphologyEx(mask, mask, cv::MORPH_CLOSE,
                         cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7)));
        // A picture filled edge to edge (a photo of a heap) has no background to take away.
        const double share = cv::countNonZero(mask) / static_cast<double>(mask.total());
        // Below 5 % or above 97 % there is no usable separation and the whole picture is taken, so
        // in this branch the area is never zero.
        if (share < 0.05 || share > 0.97)
            mask.setTo(255);
    }
    goods.mask = mask;
    goods.areaFraction = cv::countNonZero(mask) / static_cast<double>(mask.total());
    // Only an empty picture or an alpha mask with nothing above the threshold leaves pieces at
    // zero, which load reports as unreadable.
    goods.pieces = goods.areaFraction > 0 ? 1 : 0;
    return goods;
}

bool PictureExamples::load(const QString& indexPath, const FeatureExtractor& extractor, Outcome* outcome,
                           QString* error) {
    *outcome = {};
    QFile file(indexPath);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"cannot read the picture index "_s + indexPath + u": "_s + file.errorString();
        return false;
    }
    QJsonParseError parse;
    // At most 64 MiB are read. An index that does not parse or has no pictures array leaves the
    // held entries untouched.
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(64 * 1024 * 1024), &parse);
    if (!doc.isObject() || !doc.object().value(u"pictures"_s).isArray()) {
        *error =
            u"the picture index "_s + indexPath + u" is not a list of pictures: "_s + parse.errorString();
        return false;
    }
    // These point into m_entries, which is replaced only after the loop, so they stay valid
    // throughout it.
    QHash<QString, const Entry*> held;
    for (const Entry& e : m_entries)
        held.insert(e.code, &e);
    std::vector<Entry> next;
    QSet<QString> seen;
    for (const QJsonValue& v : doc.object().value(u"pictures"_s).toArray()) {
        const QJsonObject o = v.toObject();
        Entry e{o.value(u"code"_s).toString().trimmed(),
                o.value(u"name"_s).toString().trimmed(),
                o.value(u"picture"_s).toString(),
                0,
                0,
                {}};
        // An entry without a code or path is skipped. seen is filled only after an entry succeeds,
        // so the first usable entry of a code wins and a later duplicate can replace a failed one.
        if (e.code.isEmpty() || e.path.isEmpty() || seen.contains(e.code))
            continue;
        const QFileInfo info(e.path);
        if (!info.isFile()) {
            outcome->unreadable << e.path;
            continue;
        }
        e.size = info.size();
        e.modified = info.lastModified().toMSecsSinceEpoch();
        const Entry* before = held.value(e.code);
        if (before && before->path == e.path && before->size == e.size && before->modified == e.modified) {
            e.appearance = before->appearance;
        } else {
            const Goods goods = goodsOf(cv::imread(e.path.toStdString(), cv::IMREAD_UNCHANGED));
            if (!goods.found()) {
                outcome->unreadable << e.path;
                continue;
            }
            e.appearance = appearanceOf(extractor.extract(goods), extractor.appearanceDimension());
            ++outcome->read;
        }
        // An empty appearance drops the entry without listing it as unreadable.
        if (e.appearance.empty())
            continue;
        seen.insert(e.code);
        next.push_back(std::move(e));
    }
    // Products no longer in the index are forgotten here.
    m_entries = std::move(next);
    outcome->pictures = count();
    return true;
}

void PictureExamples::setMetric(std::shared_ptr<const LearnedMetric> metric,
                                const QHash<QString, std::vector<float>>& appearanceAtFit,
                                QHash<QString, std::vector<float>> projected) {
    m_metric = std::move(metric);
    for (Entry& e : m_entries) {
        // Every projection is cleared first. An entry whose appearance size differs from the
        // metric's keeps none, and with no metric at all score uses the raw appearances.
        e.projected.clear();
        if (!m_metric || static_cast<int>(e.appearance.size()) != m_metric->appearanceDimension())
            continue;
        const auto at = appearanceAtFit.constFind(e.code);
        const auto it = projected.find(e.code);
        // A projection made during the fit is reused only while the entry's appearance still
        // equals the one it came from; a picture changed since then is projected again here.
        if (at != appearanceAtFit.cend() && *at == e.appearance && it != projected.end())
            e.projected = std::move(*it);
        else
            m_metric->projectAppearance(e.appearance.data(), e.projected);
    }
}
