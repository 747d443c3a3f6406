#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <vector>

// What lies on the pan, separated from the pan itself.
struct Goods {
    cv::Mat image;           // BGR at working size, corrected for the light of the empty pan
    cv::Mat mask;            // CV_8U, 255 on the goods
    double areaFraction = 0; // of the whole view
    int pieces = 0;          // separate parts (three apples: three)
    // How hard the goods had to be looked for: 0 at the usual difference, 1 and 2 at lower ones
    // (only when the scale says something lies there), 3 the part of the view that differs most,
    // 4 nothing stood out at all and the middle of the pan is taken (the scale weighs something).
    int effort = 0;
    bool found() const { return pieces > 0; }
};

// The empty pan and how goods differ from it. Every picture is first brought to a working size;
// the empty view is held in Lab, and a new view is corrected for a change of light (the gain of
// each colour channel against the empty view) before goods are looked for, so that a cloud or a
// lamp switched on is not taken for goods and the goods' colours stay comparable.
//
// The working images of one view are kept between views and written over (a camera gives 25 a
// second, and a full frame allocated afresh each time costs page faults): one PanModel serves
// one thread.
class PanModel {
public:
    struct Options {
        int workWidth = 320;
        double difference = 13.0;         // Lab distance (lightness counted half) that marks goods
        double minPieceFraction = 0.0015; // parts smaller than this are specks, not goods
        double minGoodsFraction = 0.004;  // less than this in all: nothing on the pan
        double stillDifference = 2.5;     // mean grey change between frames below which the view is still
        int stillFrames = 8;              // still frames in a row before the empty view is updated
        double updateRate = 0.3;          // weight of a still, empty view in the learned one
        // With the scale's word that something lies there, pale goods are looked for at these
        // shares of `difference` before the part that differs most is taken.
        std::array<double, 2> weighedShares{0.55, 0.35};
        // A part of skin colour (hue up to this, in degrees; moderate saturation) that touches the
        // edge of the view is a hand reaching in, not goods.
        double skinHueTo = 50;
        double handDifference = 7; // Lab distance (lightness counted half) from the hand's colour
    };

    PanModel();
    explicit PanModel(Options options);

    cv::Mat toWorkingSize(const cv::Mat& frame) const;
    bool hasEmptyView() const { return !m_emptyLab.empty(); }
    // Takes this view as the empty pan.
    void learnEmpty(const cv::Mat& frame);
    // `weighed`: the scale says something lies on the pan, so goods that barely differ from it
    // are looked for harder, and something is always found.
    Goods separate(const cv::Mat& frame, bool weighed = false) const;
    // The same into `goods`, whose images are written over when they have the size already.
    void separate(const cv::Mat& frame, Goods& goods, bool weighed = false) const;

    // Fed with every frame looked at: when the view has been still for a while, nothing was
    // recognised in it and no goods stand out, it slowly becomes the empty view. `recognising`
    // says a recognition used this view, which keeps it from being learned as empty. True when
    // the empty view was updated.
    bool observe(const cv::Mat& frame, bool recognising);

    const Options& options() const { return m_options; }

private:
    void workingOf(const cv::Mat& frame, cv::Mat& out) const;
    void labOf(const cv::Mat& bgrFloat, cv::Mat& lab) const;
    void emptyFrom(const cv::Mat& working, double rate);
    // Goods where the distance map is above `limit` (squared distance), hands taken away.
    int maskAbove(float limit, Goods& goods) const;
    // Takes hands reaching in over the edge of the view out of the mask; true when it did.
    bool dropHandsAtTheEdge() const;

    Options m_options;
    cv::Mat m_emptyLab; // CV_32FC3
    cv::Mat m_emptyBgr; // CV_32FC3, for the light correction

    // Working images, written over from view to view.
    struct Scratch {
        cv::Mat resized, f, corrected, lab, distance, mask, grey, small, fresh, diff;
        cv::Mat skin, hand, labels, stats, centroids;
        std::array<std::vector<float>, 3> ratios;
        std::vector<std::vector<cv::Point>> contours, kept;
    };
    mutable Scratch m_s;
    cv::Mat m_lastSmall; // grey thumbnail of the previous observed frame
    Goods m_observed;    // goods of the last still view observed
    int m_stillCount = 0;
    bool m_stillRecognised = false;
};
