#include "oculon/PanModel.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <vector>

PanModel::PanModel() : PanModel(Options{}) {}

PanModel::PanModel(Options options) : m_options(options) {}

cv::Mat PanModel::toWorkingSize(const cv::Mat& frame) const {
    if (frame.cols <= m_options.workWidth)
        return frame;
    const int height = std::max(1, frame.rows * m_options.workWidth / frame.cols);
    cv::Mat small;
    cv::resize(frame, small, cv::Size(m_options.workWidth, height), 0, 0, cv::INTER_AREA);
    return small;
}

cv::Mat PanModel::labOf(const cv::Mat& bgr) const {
    cv::Mat f;
    if (bgr.depth() == CV_8U)
        bgr.convertTo(f, CV_32F, 1.0 / 255);
    else
        f = bgr;
    cv::Mat lab;
    cv::cvtColor(f, lab, cv::COLOR_BGR2Lab);
    return lab;
}

void PanModel::emptyFrom(const cv::Mat& working, double rate) {
    cv::Mat f;
    working.convertTo(f, CV_32F, 1.0 / 255);
    if (m_emptyBgr.empty() || m_emptyBgr.size() != f.size() || rate >= 1.0)
        m_emptyBgr = f;
    else
        cv::addWeighted(m_emptyBgr, 1.0 - rate, f, rate, 0, m_emptyBgr);
    m_emptyLab = labOf(m_emptyBgr);
}

void PanModel::learnEmpty(const cv::Mat& frame) {
    emptyFrom(toWorkingSize(frame), 1.0);
}

Goods PanModel::separate(const cv::Mat& frame) const {
    Goods goods;
    const cv::Mat working = toWorkingSize(frame);
    cv::Mat f;
    working.convertTo(f, CV_32F, 1.0 / 255);
    if (m_emptyBgr.empty() || m_emptyBgr.size() != f.size()) {
        // Without an empty view every pixel counts as goods.
        working.copyTo(goods.image);
        goods.mask = cv::Mat(working.size(), CV_8U, cv::Scalar(255));
        goods.areaFraction = 1;
        goods.pieces = 1;
        return goods;
    }

    // The light of this view against the empty one: per channel, the median ratio over a grid
    // of points; goods cover less than half of the pan, so the median belongs to the pan.
    std::array<std::vector<float>, 3> ratios;
    for (int y = 2; y < f.rows; y += 6) {
        const auto* a = f.ptr<cv::Vec3f>(y);
        const auto* b = m_emptyBgr.ptr<cv::Vec3f>(y);
        for (int x = 2; x < f.cols; x += 6)
            for (int c = 0; c < 3; ++c)
                ratios[c].push_back((a[x][c] + 0.02f) / (b[x][c] + 0.02f));
    }
    cv::Scalar gain(1, 1, 1);
    for (int c = 0; c < 3; ++c) {
        auto& r = ratios[c];
        if (r.empty())
            continue;
        std::nth_element(r.begin(), r.begin() + r.size() / 2, r.end());
        gain[c] = std::clamp(static_cast<double>(r[r.size() / 2]), 0.4, 2.5);
    }
    cv::Mat corrected;
    cv::divide(f, gain, corrected);
    cv::min(corrected, 1.0, corrected);
    const cv::Mat lab = labOf(corrected);

    cv::Mat mask(f.size(), CV_8U);
    const float limit = static_cast<float>(m_options.difference * m_options.difference);
    for (int y = 0; y < lab.rows; ++y) {
        const auto* p = lab.ptr<cv::Vec3f>(y);
        const auto* q = m_emptyLab.ptr<cv::Vec3f>(y);
        auto* m = mask.ptr<uchar>(y);
        for (int x = 0; x < lab.cols; ++x) {
            // Lightness counts half, and a darkening only a third: shadows of the goods are not goods.
            const float dl = (p[x][0] < q[x][0] ? 0.33f : 0.5f) * (p[x][0] - q[x][0]);
            const float da = p[x][1] - q[x][1];
            const float db = p[x][2] - q[x][2];
            m[x] = dl * dl + da * da + db * db > limit ? 255 : 0;
        }
    }
    const cv::Mat small = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3));
    const cv::Mat large = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7));
    cv::morphologyEx(mask, mask, cv::MORPH_OPEN, small);
    cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, large);

    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    const double total = static_cast<double>(mask.total());
    goods.mask = cv::Mat::zeros(mask.size(), CV_8U);
    std::vector<std::vector<cv::Point>> kept;
    for (auto& c : contours)
        if (cv::contourArea(c) >= m_options.minPieceFraction * total)
            kept.push_back(std::move(c));
    // Filled, so that a shiny spot on an apple that happens to match the pan is still apple.
    cv::drawContours(goods.mask, kept, -1, cv::Scalar(255), cv::FILLED);
    goods.areaFraction = cv::countNonZero(goods.mask) / total;
    if (goods.areaFraction < m_options.minGoodsFraction) {
        goods.mask.setTo(0);
        goods.areaFraction = 0;
        goods.pieces = 0;
    } else {
        goods.pieces = static_cast<int>(kept.size());
    }
    corrected.convertTo(goods.image, CV_8U, 255);
    return goods;
}

bool PanModel::observe(const cv::Mat& frame, bool recognising) {
    const cv::Mat working = toWorkingSize(frame);
    cv::Mat grey, small;
    cv::cvtColor(working, grey, cv::COLOR_BGR2GRAY);
    cv::resize(grey, small, cv::Size(80, std::max(1, 80 * grey.rows / grey.cols)), 0, 0, cv::INTER_AREA);
    bool still = false;
    if (!m_lastSmall.empty() && m_lastSmall.size() == small.size()) {
        cv::Mat diff;
        cv::absdiff(m_lastSmall, small, diff);
        still = cv::mean(diff)[0] < m_options.stillDifference;
    }
    m_lastSmall = small;
    if (!still) {
        m_stillCount = 0;
        m_stillRecognised = recognising;
        return false;
    }
    m_stillRecognised = m_stillRecognised || recognising;
    if (++m_stillCount < m_options.stillFrames || m_stillRecognised || !hasEmptyView())
        return false;
    if (separate(working).found())
        return false;
    emptyFrom(working, m_options.updateRate);
    m_stillCount = 0;
    return true;
}
