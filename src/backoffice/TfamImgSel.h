#pragma once

#include <QPointer>
#include <QWidget>

class ImgGridModel;
class QLabel;
class QLineEdit;
class QListView;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class QTimer;

// The cloud picture picker: search the cloud picture library, browse thumbnails 30 per page
// (pull the grid up for the next page) and hand the chosen picture to the product editor.
class TfamImgSel : public QWidget {
    Q_OBJECT
public:
    explicit TfamImgSel(QWidget* parent = nullptr);
    ~TfamImgSel() override;

    // famFrom: tag of the opener; "famOption_ProImg" for the product editor.
    void famImgSel_Int(const QString& famFrom);

    void btnSearchClick();
    void lvProPullUpLoadMore();
    void btnSelClick(int row);
    void btnCloseClick();

    QString famImgSelFrom() const { return m_from; }
    int pvNowPage() const { return m_nowPage; }
    int pvTotalPage() const { return m_totalPage; }
    int pvTotalCount() const { return m_totalCount; }
    ImgGridModel* gridModel() const { return m_model; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void pLoadImgPage(const QString& searchStr, const QString& pageNo);
    void fetchThumbnails(int firstRow);
    void abortThumbnails();
    void setPullText(const QString& text);
    bool atBottom() const;

    QWidget* m_center = nullptr; // pnlCenter
    QLineEdit* m_edtSearch = nullptr;
    QListView* m_lvPro = nullptr;
    QPushButton* m_pullUp = nullptr; // the pull-up panel; a click loads more as well
    ImgGridModel* m_model = nullptr;
    QNetworkAccessManager* m_nam = nullptr;
    QList<QPointer<QNetworkReply>> m_thumbReplies;
    QTimer* m_releaseTimer = nullptr;

    QString m_from;
    int m_nowPage = 1;
    int m_totalPage = 1;
    int m_totalCount = 1;
    bool m_loading = false;
    int m_pull = 0; // how far the user has pulled past the end (pixels or wheel steps)
    int m_pressY = -1;
};

extern TfamImgSel* famImgSel;
