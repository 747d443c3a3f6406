#pragma once

#include <QString>
#include <opencv2/core.hpp>

#include <vector>

// The demo's product pictures as the scene generator takes them, in the demo catalogue's order:
// read from a folder of pictures named by product code (a demo station's KAVRIX/商品图片) or,
// with an empty folder name, drawn afresh (needs a QGuiApplication).
std::vector<cv::Mat> demoPictures(const QString& folder = {});
// The demo catalogue's product codes, in the same order.
QStringList demoProductCodes();
