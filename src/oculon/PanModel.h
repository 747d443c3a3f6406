#pragma once

#include <opencv2/core.hpp>

// What lies on the pan, separated from the pan itself.
struct Goods {
    cv::Mat image;           // BGR at working size, corrected for the light of the empty pan
    cv::Mat mask;            // CV_8U, 255 on the goods
    double areaFraction = 0; // of the whole view
    int pieces = 0;          // separate parts (three apples: three)
    bool found() const { return pieces > 0; }
};

// The empty pan and how goods differ from it. Every picture is first brought to a working size;
// the empty view is held in Lab, and a new view is corrected for a change of light (the gain of
// each colour channel against the empty view) before goods are looked for, so that a cloud or a
// lamp switched on is not taken for goods and the goods' colours stay comparable.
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
    };

    PanModel();
    explicit PanModel(Options options);

    cv::Mat toWorkingSize(const cv::Mat& frame) const;
    bool hasEmptyView() const { return !m_emptyLab.empty(); }
    // Takes this view as the empty pan.
    void learnEmpty(const cv::Mat& frame);
    Goods separate(const cv::Mat& frame) const;

    // Fed with every frame looked at: when the view has been still for a while, nothing was
    // recognised in it and no goods stand out, it slowly becomes the empty view. `recognising`
    // says a recognition used this view, which keeps it from being learned as empty. True when
    // the empty view was updated.
    bool observe(const cv::Mat& frame, bool recognising);

    const Options& options() const { return m_options; }

private:
    cv::Mat labOf(const cv::Mat& bgrWorking) const;
    void emptyFrom(const cv::Mat& working, double rate);

    Options m_options;
    cv::Mat m_emptyLab;  // CV_32FC3
    cv::Mat m_emptyBgr;  // CV_32FC3, for the light correction
    cv::Mat m_lastSmall; // grey thumbnail of the previous observed frame
    int m_stillCount = 0;
    bool m_stillRecognised = false;
};
