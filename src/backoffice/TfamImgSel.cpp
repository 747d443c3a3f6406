/*
 * A picker panel that queries the cloud picture library one page at a time, shows the results as a
 * thumbnail grid and passes the chosen picture's URL and image to the product editor.
 * famImgSel_Int opens it and runs a first search. Each search aborts running thumbnail downloads,
 * clears the grid and loads page 1. Later pages are appended when the user pulls past the end of
 * the grid with mouse or wheel, or clicks the panel below it. Thumbnails download asynchronously,
 * one reply per row, tracked in m_thumbReplies so a new search or destruction can abort them.
 */
#include "backoffice/TfamImgSel.h"

#include "backoffice/CloudApi.h"
#include "backoffice/ImgGridDelegate.h"
#include "backoffice/ImgGridModel.h"
#include "backoffice/ProductsPage.h"
#include "backoffice/TfamOption.h"
#include "base/Messages.h"
#include "base/TextHelpers.h"
#include "ui/Frames.h"
#include "ui/StationHost.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

// Global handle to the picker; the destructor clears it only while it still points at this
// instance.
TfamImgSel* famImgSel = nullptr;

namespace {
constexpr int kPullToLoad = 60; // pixels dragged past the end before a release loads
constexpr int kWheelSteps = 2;  // wheel notches past the end
constexpr int kReleaseMs = 300; // a wheel pull counts as released after this pause
constexpr int kThumbMax = 320;  // largest side of a kept thumbnail
// Opener tag, compared case-insensitively in btnSelClick; only this opener receives the chosen
// picture.
const QString kFromProductEditor = u"famOption_ProImg"_s;
} // namespace

TfamImgSel::TfamImgSel(QWidget* parent) : QWidget(parent) {
    setObjectName(u"famImgSel"_s);

    auto* bg = new QWidget(this);
    bg->setObjectName(u"pnlBg"_s);
    bg->setProperty("role", u"backdrop"_s);
    bg->setAttribute(Qt::WA_StyledBackground);
    auto* bgLayout = new QVBoxLayout(this);
    bgLayout->setContentsMargins(0, 0, 0, 0);
    bgLayout->addWidget(bg);

    m_center = new QWidget(bg);
    m_center->setObjectName(u"pnlCenter"_s);
    m_center->setProperty("role", u"panel"_s);
    m_center->setAttribute(Qt::WA_StyledBackground);
    // Design size; resizeEvent shrinks it on smaller windows.
    m_center->setFixedSize(800, 600);
    auto* outer = new QVBoxLayout(bg);
    outer->addWidget(m_center, 0, Qt::AlignCenter);

    auto* top = new QWidget(m_center);
    top->setObjectName(u"pnlTop"_s);
    top->setFixedHeight(72);
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(12, 6, 8, 6);

    auto* search = new QWidget(top);
    search->setObjectName(u"pnlSearch"_s);
    auto* searchLayout = new QHBoxLayout(search);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    searchLayout->setSpacing(4);
    m_edtSearch = new QLineEdit(search);
    m_edtSearch->setObjectName(u"edtSearch"_s);
    m_edtSearch->setPlaceholderText(u"输入名称/拼音码检索"_s);
    m_edtSearch->setMinimumHeight(48);
    m_edtSearch->setMinimumWidth(260);
    // The filter turns Return and Enter in the search box into a search.
    m_edtSearch->installEventFilter(this);
    auto* btnSearch = new QPushButton(u"搜索"_s, search);
    btnSearch->setObjectName(u"btnSearch"_s);
    btnSearch->setProperty("role", u"primary"_s);
    btnSearch->setMinimumHeight(48);
    searchLayout->addWidget(m_edtSearch);
    searchLayout->addWidget(btnSearch);

    auto* title = new QLabel(u"云图库选择"_s, top);
    title->setObjectName(u"lblTitle"_s);
    title->setProperty("role", u"pageTitle"_s);
    auto* btnClose = new QPushButton(u"关闭"_s, top);
    btnClose->setObjectName(u"btnClose"_s);
    btnClose->setMinimumSize(72, 48);
    topLayout->addWidget(search);
    topLayout->addStretch(1);
    topLayout->addWidget(title);
    topLayout->addStretch(1);
    topLayout->addWidget(btnClose);

    auto* hint = new QWidget(m_center);
    hint->setObjectName(u"pnlHint"_s);
    auto* hintLayout = new QVBoxLayout(hint);
    hintLayout->setContentsMargins(8, 0, 8, 6);
    hintLayout->setSpacing(0);

    m_model = new ImgGridModel(this);
    m_lvPro = new QListView(hint);
    m_lvPro->setObjectName(u"lvPro"_s);
    m_lvPro->setViewMode(QListView::IconMode);
    m_lvPro->setFlow(QListView::LeftToRight);
    m_lvPro->setWrapping(true);
    m_lvPro->setResizeMode(QListView::Adjust);
    m_lvPro->setMovement(QListView::Static);
    m_lvPro->setUniformItemSizes(true);
    // Each grid cell is the delegate's entry size plus its spacing on both axes; with uniform
    // sizes the view lays items out without measuring each one.
    m_lvPro->setGridSize(ImgGridDelegate::EntrySize +
                         QSize(ImgGridDelegate::Spacing, ImgGridDelegate::Spacing));
    m_lvPro->setSelectionMode(QAbstractItemView::NoSelection);
    m_lvPro->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_lvPro->setModel(m_model);
    auto* delegate = new ImgGridDelegate(m_lvPro);
    m_lvPro->setItemDelegate(delegate);
    // Mouse and wheel events on the grid reach eventFilter, which builds the pull-to-load gesture
    // from them.
    m_lvPro->viewport()->installEventFilter(this);
    hintLayout->addWidget(m_lvPro, 1);

    m_pullUp = new QPushButton(u"上拉加载更多"_s, hint);
    m_pullUp->setObjectName(u"pnlPullUp"_s);
    m_pullUp->setProperty("role", u"hint"_s);
    m_pullUp->setFlat(true);
    m_pullUp->setMinimumHeight(48);
    hintLayout->addWidget(m_pullUp);

    auto* centerLayout = new QVBoxLayout(m_center);
    centerLayout->setContentsMargins(0, 0, 0, 0);
    centerLayout->setSpacing(0);
    centerLayout->addWidget(top);
    centerLayout->addWidget(hint, 1);

    m_nam = new QNetworkAccessManager(this);
    // Single-shot, and each wheel notch past the end restarts it, so it fires only after a pause
    // of kReleaseMs.
    m_releaseTimer = new QTimer(this);
    m_releaseTimer->setSingleShot(true);
    m_releaseTimer->setInterval(kReleaseMs);

    connect(btnSearch, &QPushButton::clicked, this, &TfamImgSel::btnSearchClick);
    connect(btnClose, &QPushButton::clicked, this, &TfamImgSel::btnCloseClick);
    connect(m_pullUp, &QPushButton::clicked, this, &TfamImgSel::lvProPullUpLoadMore);
    connect(delegate, &ImgGridDelegate::selectClicked, this,
            [this](const QModelIndex& i) { btnSelClick(i.row()); });
    // After the pause a load happens only if enough notches were counted; the count resets either
    // way.
    connect(m_releaseTimer, &QTimer::timeout, this, [this] {
        if (m_pull >= kWheelSteps)
            lvProPullUpLoadMore();
        m_pull = 0;
    });
}

TfamImgSel::~TfamImgSel() {
    // Replies are aborted and disconnected first, because their finished handlers use this and
    // m_model.
    abortThumbnails();
    if (famImgSel == this)
        famImgSel = nullptr;
}

// Reopening always searches again with the current text, so the grid restarts at page 1.
void TfamImgSel::famImgSel_Int(const QString& famFrom) {
    m_from = famFrom;
    setVisible(true);
    raise();
    m_edtSearch->setFocus();
    btnSearchClick();
}

void TfamImgSel::abortThumbnails() {
    // The list is taken and emptied before the loop. Null QPointer entries are replies already
    // deleted. Disconnecting before abort keeps a reply that finishes during abort from touching
    // the model.
    const auto replies = std::exchange(m_thumbReplies, {});
    for (const auto& r : replies) {
        if (!r)
            continue;
        r->disconnect(this);
        r->abort();
        r->deleteLater();
    }
}

void TfamImgSel::btnSearchClick() {
    // Aborting before clearing keeps a late reply from writing its image into a row of the new
    // results.
    abortThumbnails();
    m_model->clear();
    m_nowPage = 1;
    pLoadImgPage(m_edtSearch->text().trimmed(), u"1"_s);
}

void TfamImgSel::pLoadImgPage(const QString& searchStr, const QString& pageNo) {
    // m_loading stays set for the whole request; lvProPullUpLoadMore and the pull gestures ignore
    // input while it is set.
    m_loading = true;
    setPullText(u"正在加载..."_s);
    m_lvPro->setUpdatesEnabled(false);

    const CloudApi::Account account = CloudApi::accountFromSettings();
    // Without a cloud URL nothing is requested, and page counts keep their old values.
    if (account.url.isEmpty()) {
        fShowMsg(MsgRefusal, u"未设置云图库地址：请在设置文件的 SYS 节填写 CLOUD_URL"_s);
    } else {
        QString reply;
        // The reply string is filled before the call returns and is parsed at once.
        CloudApi::fCloudApiPost(account.phoneNo, account.userId,
                                CloudApi::innerRequest(searchStr.trimmed(), pageNo.trimmed()), false, reply,
                                QString::fromUtf16(CloudApi::kFrom), account.url,
                                QString::fromUtf16(CloudApi::kMethodName));
        const CloudApi::Page page = CloudApi::readReply(reply);
        using S = CloudApi::Page::Status;
        // DataNotArray still updates the page counts but appends nothing and shows the service's
        // message.
        if (page.status == S::Ok || page.status == S::DataNotArray) {
            m_totalPage = page.totalPage;
            m_totalCount = page.totalCount;
        }
        if (page.status == S::Ok)
            fetchThumbnails(m_model->append(page.urls));
        else
            fShowMsg(0, page.message);
    }

    m_lvPro->setUpdatesEnabled(true);
    m_edtSearch->setFocus();
    m_edtSearch->end(false);
    // The finished text is set on every path, including after an error message or a missing URL.
    setPullText(u"加载成功"_s);
    m_loading = false;
}

void TfamImgSel::fetchThumbnails(int firstRow) {
    for (int row = firstRow; row < m_model->rowCount(); ++row) {
        const QUrl url(m_model->url(row));
        // Rows whose URL fIsUrl rejects or QUrl finds invalid are marked failed at once, with no
        // request.
        if (!fIsUrl(m_model->url(row)) || !url.isValid()) {
            m_model->setFailed(row);
            continue;
        }
        QNetworkRequest req(url);
        // A stalled download ends with an error after 30 seconds and its row is marked failed.
        req.setTransferTimeout(30000);
        QNetworkReply* reply = m_nam->get(req);
        m_thumbReplies.append(reply);
        // Capturing row by value holds because a search aborts and disconnects every reply before
        // clearing the model, and loads only append rows.
        connect(reply, &QNetworkReply::finished, this, [this, reply, row] {
            // Deferred deletion, since this handler runs inside the reply's own signal.
            reply->deleteLater();
            m_thumbReplies.removeAll(reply);
            QImage image;
            if (reply->error() == QNetworkReply::NoError) {
                // Kept at thumbnail size: pages of large photos would otherwise pile up in memory.
                QImageReader reader(reply);
                const QSize full = reader.size();
                // Example: a 1200 x 800 photo is decoded at 320 x 213; one of 300 x 200 is read at
                // full size.
                if (full.isValid() && (full.width() > kThumbMax || full.height() > kThumbMax))
                    reader.setScaledSize(full.scaled(kThumbMax, kThumbMax, Qt::KeepAspectRatio));
                image = reader.read();
            }
            // A network error and an undecodable image both leave a null image and mark the row
            // failed.
            if (image.isNull())
                m_model->setFailed(row);
            else
                m_model->setImage(row, image);
        });
    }
}

void TfamImgSel::lvProPullUpLoadMore() {
    // Guards against overlapping loads from the panel click, the wheel timer and a mouse release.
    if (m_loading)
        return;
    // m_totalPage starts at 1, so before any page count arrives no further page is loaded.
    if (m_nowPage < m_totalPage) {
        ++m_nowPage;
        pLoadImgPage(m_edtSearch->text().trimmed(), QString::number(m_nowPage));
    } else {
        setPullText(u"亲，我是有底线的"_s);
    }
}

void TfamImgSel::btnSelClick(int row) {
    // Rows come from the delegate's select button; any row outside the model is ignored.
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QString url = m_model->url(row).trimmed();
    if (url.isEmpty()) {
        fShowMsg(MsgRefusal, u"图片选择失败"_s);
        return;
    }
    // For any other opener nothing is handed over and the panel stays open.
    if (m_from.compare(kFromProductEditor, Qt::CaseInsensitive) != 0)
        return;
    if (famOption)
        famOption->productsPage()->setCloudPicture(url, m_model->image(row));
    btnCloseClick();
}

void TfamImgSel::btnCloseClick() {
    pReturnFrame(this, famOption);
}

void TfamImgSel::setPullText(const QString& text) {
    m_pullUp->setText(text);
}

bool TfamImgSel::atBottom() const {
    const QScrollBar* bar = m_lvPro->verticalScrollBar();
    // Also true when everything fits and the maximum is 0 (0 >= 0), so a short grid can still be
    // pulled.
    return bar->value() >= bar->maximum();
}

bool TfamImgSel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edtSearch && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            btnSearchClick();
            // Consumed so the line edit does not also act on the key.
            return true;
        }
    }
    // While a page loads, grid events pass through untouched, so no pull builds up.
    if (watched != m_lvPro->viewport() || m_loading)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Wheel: {
        // The wheel pulls too: notches past the end arm the panel, a pause releases it.
        const auto* we = static_cast<QWheelEvent*>(event);
        // A negative vertical delta is scrolling down. Example: two notches at the bottom, each
        // within 300 ms of the last, make m_pull 2, show the release text, and the timer then
        // loads.
        if (we->angleDelta().y() < 0 && atBottom()) {
            ++m_pull;
            setPullText(m_pull >= kWheelSteps ? u"松开加载更多"_s : u"上拉加载更多"_s);
            m_releaseTimer->start();
        }
        break;
    }
    case QEvent::MouseButtonPress:
        // m_pressY of -1 means no press is under way; a release sets it back.
        m_pressY = static_cast<QMouseEvent*>(event)->position().toPoint().y();
        m_pull = 0;
        break;
    case QEvent::MouseMove:
        if (m_pressY >= 0 && atBottom()) {
            // Upward drag distance in pixels: pressed at y 400, moved to 330, gives 70, past
            // kPullToLoad. Moving while not at the bottom leaves the last value.
            m_pull = m_pressY - static_cast<QMouseEvent*>(event)->position().toPoint().y();
            if (m_pull > 0)
                setPullText(m_pull >= kPullToLoad ? u"松开加载更多"_s : u"上拉加载更多"_s);
        }
        break;
    case QEvent::MouseButtonRelease: {
        // A load needs a press under way and the last recorded pull of at least kPullToLoad.
        const bool release = m_pressY >= 0 && m_pull >= kPullToLoad;
        m_pressY = -1;
        m_pull = 0;
        if (release) {
            lvProPullUpLoadMore();
            // Consumed, so the view does not handle this release.
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TfamImgSel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The design panel is 800 x 600; on a smaller window it shrinks to fit.
    m_center->setFixedSize(qBound(0, width() - 20, 800), qBound(0, height() - 20, 600));
}
