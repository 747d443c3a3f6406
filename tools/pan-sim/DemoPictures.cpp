/*
 * Collects the demo products' pictures as OpenCV images. Each code's PNG is read from the given
 * folder, or first drawn into a temporary folder that is removed on return. Files that fail to
 * read are skipped, so the list can be shorter than demoProductCodes().
 */
#include "DemoPictures.h"

#include "../demo-station/DemoCatalogue.h"

#include <QDir>
#include <QTemporaryDir>
#include <opencv2/imgcodecs.hpp>

using namespace Qt::StringLiterals;

std::vector<cv::Mat> demoPictures(const QString& folder) {
    std::vector<cv::Mat> out;
    QTemporaryDir drawn;
    const QString from = folder.isEmpty() ? drawn.path() : folder;
    for (const DemoProductPicture& p : demoProductPictures()) {
        const QString file = QDir(from).filePath(p.code + u".png"_s);
        if (folder.isEmpty())
            drawProductPicture(file, p.name, p.hue);
        cv::Mat picture = cv::imread(file.toStdString(), cv::IMREAD_UNCHANGED);
        if (!picture.empty())
            out.push_back(picture);
    }
    return out;
}

QStringList demoProductCodes() {
    QStringList codes;
    for (const DemoProductPicture& p : demoProductPictures())
        codes << p.code;
    return codes;
}
