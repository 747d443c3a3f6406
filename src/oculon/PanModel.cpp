#include "oculon/PanModel.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

PanModel::PanModel() : PanModel(Options{}) {}

PanModel::PanModel(Options options) : m_options(options) {}

cv::Mat PanModel::toWorkingSize(const cv::Mat& frame) const {
    cv::Mat small;
    workingOf(frame, small);
    return small;
}

void PanModel::workingOf(const cv::Mat& frame, cv::Mat& out) const {
    if (frame.cols <= m_options.workWidth) {
        out = frame;
        return;
    }
    const int height = std::max(1, frame.rows * m_options.workWidth / frame.cols);
    cv::resize(frame, out, cv::Size(m_options.workWidth, height), 0, 0, cv::INTER_AREA);
}

void PanModel::labOf(const cv::Mat& bgrFloat, cv::Mat& lab) const {
    cv::cvtColor(bgrFloat, lab, cv::COLOR_BGR2Lab);
}

void PanModel::emptyFrom(const cv::Mat& working, double rate) {
    cv::Mat f;
    working.convertTo(f, CV_32F, 1.0 / 255);
    if (m_emptyBgr.empty() || m_emptyBgr.size() != f.size() || rate >= 1.0)
        m_emptyBgr = f;
    else
        cv::addWeighted(m_emptyBgr, 1.0 - rate, f, rate, 0, m_emptyBgr);
    labOf(m_emptyBgr, m_emptyLab);
}

void PanModel::learnEmpty(const cv::Mat& frame) {
    emptyFrom(toWorkingSize(frame), 1.0);
}

Goods PanModel::separate(const cv::Mat& frame, bool weighed) const {
    Goods goods;
    separate(frame, goods, weighed);
    return goods;
}

void PanModel::separate(const cv::Mat& frame, Goods& goods, bool weighed) const {
    Scratch& s = m_s;
    // A frame of working size is used as it is, never written to; a larger one is brought down
    // into a buffer of the model's own.
    const bool small = frame.cols <= m_options.workWidth;
    if (!small)
        workingOf(frame, s.resized);
    const cv::Mat& working = small ? frame : s.resized;
    working.convertTo(s.f, CV_32F, 1.0 / 255);
    goods.effort = 0;
    if (m_emptyBgr.empty() || m_emptyBgr.size() != s.f.size()) {
        // Without an empty view every pixel counts as goods.
        working.copyTo(goods.image);
        goods.mask.create(working.size(), CV_8U);
        goods.mask.setTo(255);
        goods.areaFraction = 1;
        goods.pieces = 1;
        return;
    }

    // The light of this view against the empty one: per channel, the median ratio over a grid
    // of points; goods cover less than half of the pan, so the median belongs to the pan.
    for (auto& r : s.ratios)
        r.clear();
    for (int y = 2; y < s.f.rows; y += 6) {
        const auto* a = s.f.ptr<cv::Vec3f>(y);
        const auto* b = m_emptyBgr.ptr<cv::Vec3f>(y);
        for (int x = 2; x < s.f.cols; x += 6)
            for (int c = 0; c < 3; ++c)
                s.ratios[c].push_back((a[x][c] + 0.02f) / (b[x][c] + 0.02f));
    }
    cv::Scalar gain(1, 1, 1);
    for (int c = 0; c < 3; ++c) {
        auto& r = s.ratios[c];
        if (r.empty())
            continue;
        std::nth_element(r.begin(), r.begin() + r.size() / 2, r.end());
        gain[c] = std::clamp(static_cast<double>(r[r.size() / 2]), 0.4, 2.5);
    }
    cv::divide(s.f, gain, s.corrected);
    cv::min(s.corrected, 1.0, s.corrected);
    labOf(s.corrected, s.lab);

    // The squared colour distance of every pixel from the empty pan.
    s.distance.create(s.f.size(), CV_32F);
    for (int y = 0; y < s.lab.rows; ++y) {
        const auto* p = s.lab.ptr<cv::Vec3f>(y);
        const auto* q = m_emptyLab.ptr<cv::Vec3f>(y);
        auto* d = s.distance.ptr<float>(y);
        for (int x = 0; x < s.lab.cols; ++x) {
            // Lightness counts half, and a darkening only a third: shadows of the goods are not goods.
            const float dl = (p[x][0] < q[x][0] ? 0.33f : 0.5f) * (p[x][0] - q[x][0]);
            const float da = p[x][1] - q[x][1];
            const float db = p[x][2] - q[x][2];
            d[x] = dl * dl + da * da + db * db;
        }
    }
    s.corrected.convertTo(goods.image, CV_8U, 255);

    const double d0 = m_options.difference;
    maskAbove(static_cast<float>(d0 * d0), goods);
    if (goods.found() || !weighed)
        return;
    // The scale says something lies there: pale goods (eggs, garlic, white goods on a white pan,
    // goods in a bag) differ less from the pan than the usual difference.
    for (std::size_t i = 0; i < m_options.weighedShares.size(); ++i) {
        const double d = d0 * m_options.weighedShares[i];
        maskAbove(static_cast<float>(d * d), goods);
        if (goods.found()) {
            goods.effort = static_cast<int>(i) + 1;
            return;
        }
    }
    // Still nothing: the part of the view that differs most is where the weighed goods lie, if
    // it differs from the pan by more than a camera's noise at all.
    double top = 0;
    cv::minMaxLoc(s.distance, nullptr, &top);
    const double floor = d0 * m_options.weighedShares.back() * 0.6;
    if (top > floor * floor && maskAbove(static_cast<float>(0.3 * top), goods) > 0) {
        goods.effort = 3;
        return;
    }
    // Nothing at all stands out, yet the scale weighs something: goods the camera cannot tell
    // from the pan. They lie where goods are put, the middle of the pan, and that is what they
    // look like: learned so, the same goods are proposed again when they come back as unseen.
    const cv::Size size = s.distance.size();
    goods.mask.create(size, CV_8U);
    goods.mask.setTo(0);
    cv::ellipse(goods.mask, cv::Point(size.width / 2, size.height / 2),
                cv::Size(size.width / 5, size.height / 5), 0, 0, 360, cv::Scalar(255), cv::FILLED);
    goods.areaFraction = cv::countNonZero(goods.mask) / static_cast<double>(goods.mask.total());
    goods.pieces = 1;
    goods.effort = 4;
}

int PanModel::maskAbove(float limit, Goods& goods) const {
    Scratch& s = m_s;
    cv::compare(s.distance, limit, s.mask, cv::CMP_GT);
    static const cv::Mat small = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3));
    static const cv::Mat large = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7));
    cv::morphologyEx(s.mask, s.mask, cv::MORPH_OPEN, small);
    cv::morphologyEx(s.mask, s.mask, cv::MORPH_CLOSE, large);
    dropHandsAtTheEdge();

    s.contours.clear();
    s.kept.clear();
    cv::findContours(s.mask, s.contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    const double total = static_cast<double>(s.mask.total());
    goods.mask.create(s.mask.size(), CV_8U);
    goods.mask.setTo(0);
    for (auto& c : s.contours)
        if (cv::contourArea(c) >= m_options.minPieceFraction * total)
            s.kept.push_back(std::move(c));
    // Filled, so that a shiny spot on an apple that happens to match the pan is still apple.
    cv::drawContours(goods.mask, s.kept, -1, cv::Scalar(255), cv::FILLED);
    goods.areaFraction = cv::countNonZero(goods.mask) / total;
    if (goods.areaFraction < m_options.minGoodsFraction) {
        goods.mask.setTo(0);
        goods.areaFraction = 0;
        goods.pieces = 0;
    } else {
        goods.pieces = static_cast<int>(s.kept.size());
    }
    return goods.pieces;
}

bool PanModel::dropHandsAtTheEdge() const {
    // Goods lie on the pan; a hand reaches in over the edge of the view. Only a difference that
    // touches the border is looked at, so goods in the middle cost nothing.
    Scratch& s = m_s;
    const cv::Mat& m = s.mask;
    const auto isSkin = [&](int y, int x) {
        const cv::Vec3f c = s.corrected.at<cv::Vec3f>(y, x); // B, G, R in 0..1
        const float hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]});
        if (hi < 0.35f || c[2] < hi || hi - lo < 0.15f * hi || hi - lo > 0.62f * hi)
            return false;                                    // too dark, not reddest, too grey or too vivid
        const float hue = 60.0f * (c[1] - c[0]) / (hi - lo); // red's neighbourhood, towards yellow
        return hue >= -15.0f && hue <= static_cast<float>(m_options.skinHueTo);
    };
    // The hand's colour: that of the skin-coloured difference on the border.
    cv::Vec3d sum(0, 0, 0);
    int seeds = 0;
    const auto look = [&](int y, int x) {
        if (m.at<uchar>(y, x) && isSkin(y, x)) {
            sum += cv::Vec3d(s.lab.at<cv::Vec3f>(y, x));
            ++seeds;
        }
    };
    for (int x = 0; x < m.cols; ++x) {
        look(0, x);
        look(m.rows - 1, x);
    }
    for (int y = 1; y + 1 < m.rows; ++y) {
        look(y, 0);
        look(y, m.cols - 1);
    }
    if (seeds < 6) // an arm is wider than a few pixels
        return false;
    const cv::Vec3f skin(sum / seeds);
    // Everything of that colour joined to the border is the hand and its arm.
    const float limit = static_cast<float>(m_options.handDifference * m_options.handDifference);
    s.skin.create(m.size(), CV_8U);
    for (int y = 0; y < m.rows; ++y) {
        const auto* p = s.lab.ptr<cv::Vec3f>(y);
        const uchar* in = m.ptr<uchar>(y);
        uchar* out = s.skin.ptr<uchar>(y);
        for (int x = 0; x < m.cols; ++x) {
            const cv::Vec3f d = p[x] - skin;
            out[x] = in[x] && 0.25f * d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < limit ? 255 : 0;
        }
    }
    const int n = cv::connectedComponentsWithStats(s.skin, s.labels, s.stats, s.centroids, 8, CV_32S);
    bool dropped = false;
    for (int i = 1; i < n; ++i) {
        const int* st = s.stats.ptr<int>(i);
        const bool atEdge = st[cv::CC_STAT_LEFT] == 0 || st[cv::CC_STAT_TOP] == 0 ||
                            st[cv::CC_STAT_LEFT] + st[cv::CC_STAT_WIDTH] == m.cols ||
                            st[cv::CC_STAT_TOP] + st[cv::CC_STAT_HEIGHT] == m.rows;
        if (!atEdge)
            continue;
        // With a little margin: the hand's blurred outline is not goods either.
        cv::compare(s.labels, i, s.hand, cv::CMP_EQ);
        static const cv::Mat margin = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5));
        cv::dilate(s.hand, s.hand, margin);
        s.mask.setTo(0, s.hand);
        dropped = true;
    }
    if (dropped) {
        static const cv::Mat small = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5));
        cv::morphologyEx(s.mask, s.mask, cv::MORPH_OPEN, small);
    }
    return dropped;
}

bool PanModel::observe(const cv::Mat& frame, bool recognising) {
    Scratch& s = m_s;
    if (frame.cols > m_options.workWidth)
        workingOf(frame, s.fresh);
    else
        frame.copyTo(s.fresh);
    cv::cvtColor(s.fresh, s.grey, cv::COLOR_BGR2GRAY);
    cv::resize(s.grey, s.small, cv::Size(80, std::max(1, 80 * s.grey.rows / s.grey.cols)), 0, 0,
               cv::INTER_AREA);
    bool still = false;
    if (!m_lastSmall.empty() && m_lastSmall.size() == s.small.size()) {
        cv::absdiff(m_lastSmall, s.small, s.diff);
        still = cv::mean(s.diff)[0] < m_options.stillDifference;
    }
    s.small.copyTo(m_lastSmall);
    if (!still) {
        m_stillCount = 0;
        m_stillRecognised = recognising;
        return false;
    }
    m_stillRecognised = m_stillRecognised || recognising;
    if (++m_stillCount < m_options.stillFrames || m_stillRecognised || !hasEmptyView())
        return false;
    separate(s.fresh, m_observed);
    if (m_observed.found())
        return false;
    emptyFrom(s.fresh, m_options.updateRate);
    m_stillCount = 0;
    return true;
}
