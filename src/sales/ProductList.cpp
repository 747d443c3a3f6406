/*
 * Builds the sales screen's product grid from four parts: a flat list model of ProductEntry rows,
 * a shared picture cache, a delegate that paints each row as a card, and a wrapping list view that
 * sizes its grid cells. Filling the model copies only text. The delegate asks for pictures each
 * time it paints a card, and a card whose picture is not ready shows a blank well until
 * pictureReady makes the view repaint. The view sets the cell size with setGridSize, and the
 * delegate reads it back through entrySize() and entrySpacing(), so card size and inset follow the
 * view only when the delegate paints inside a ProductListView.
 */
#include "sales/ProductList.h"

#include "sales/SalesRules.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileSystemWatcher>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QScroller>

using namespace Qt::StringLiterals;

// --- model ------------------------------------------------------------------------------------

SaleProductModel::SaleProductModel(QObject* parent) : QAbstractListModel(parent) {}

int SaleProductModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: only the invisible root has children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant SaleProductModel::data(const QModelIndex& index, int role) const {
    // Rows past the end give an empty QVariant instead of reaching at().
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const ProductEntry& e = m_entries.at(index.row());
    // Only these four roles carry data; decoration, size and every other role return empty.
    switch (role) {
    case Qt::DisplayRole:
        return e.caption;
    case DetailRole:
        return e.detail;
    case Detail1Role:
        return e.detail1;
    case Detail6Role:
        return e.detail6;
    default:
        return {};
    }
}

// The list is taken by value, so a caller can move it in without a copy.
void SaleProductModel::setEntries(QList<ProductEntry> entries) {
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

void SaleProductModel::clear() {
    // No reset is sent when the model is already empty, so attached views get no reset signal for
    // nothing.
    if (m_entries.isEmpty())
        return;
    beginResetModel();
    m_entries.clear();
    endResetModel();
}

// No signal is sent: the new folder and fallback take effect when the delegate next paints a card.
void SaleProductModel::setPictureSource(const QString& folder, const QString& fallback) {
    m_folder = folder;
    m_fallback = fallback;
}

// --- picture cache ----------------------------------------------------------------------------

namespace {
// The single cache instance. It goes null when the application deletes the cache, after which
// instance() builds another.
QPointer<PictureCache> g_cache;
// Requests beyond this many are dropped oldest first: they belong to rows long scrolled away.
constexpr std::size_t kMaxQueued = 256;
} // namespace

PictureCache* PictureCache::instance() {
    if (!g_cache)
        g_cache = new PictureCache(QCoreApplication::instance());
    return g_cache;
}

PictureCache::PictureCache(QObject* parent) : QObject(parent) {
    // With a 64 MiB cap and 388,800 bytes for a full 360 x 270 picture, roughly 172 full-size
    // pictures are held before eviction.
    m_cache.setMaxCost(64 * 1024 * 1024);
    m_pool.setMaxThreadCount(2);
}

PictureCache::~PictureCache() {
    {
        // With the queue cleared, pool tasks that start later return at once, and waitForDone only
        // waits for decodes in progress.
        QMutexLocker lock(&m_queueLock);
        m_queue.clear();
    }
    m_pool.waitForDone();
}

void PictureCache::setCapacityBytes(qint64 bytes) {
    m_cache.setMaxCost(bytes);
}
qint64 PictureCache::capacityBytes() const {
    return m_cache.maxCost();
}
qint64 PictureCache::usedBytes() const {
    return m_cache.totalCost();
}

void PictureCache::clear() {
    m_cache.clear();
}

PictureCache::Lookup PictureCache::picture(const QString& folder, const QString& code, const QString& name,
                                           const QString& fallback) {
    // The separator between fields keeps code "a" with name "bc" apart from code "ab" with name
    // "c".
    const QString key = folder + u'\x1f' + code + u'\x1f' + name + u'\x1f' + fallback;
    // A hit returns known=true even when the stored image is null, which records that no picture
    // could be read.
    if (const QImage* img = m_cache.object(key))
        return {true, *img};
    if (m_pending.contains(key))
        return {};
    watchFolder(folder);
    m_pending.insert(key);
    {
        QMutexLocker lock(&m_queueLock);
        m_queue.push_back({key, folder, code, name, fallback});
        // Trimming from the front discards the oldest requests and forgets them in m_pending, so
        // asking again later queues them anew.
        while (m_queue.size() > kMaxQueued) {
            m_pending.remove(m_queue.front().key);
            m_queue.pop_front();
        }
    }
    // The task is not bound to this job: it pops whatever is newest at the time it runs.
    m_pool.start([this] { runOne(); });
    return {};
}

void PictureCache::runOne() {
    Job job;
    {
        QMutexLocker lock(&m_queueLock);
        if (m_queue.empty())
            return;
        // Popping from the back serves the newest request first.
        job = std::move(m_queue.back());
        m_queue.pop_back();
    }
    QImage image;
    const QString path = SalesRules::fProPicturePath(job.folder, job.code, job.name, job.fallback);
    if (!path.isEmpty()) {
        QImageReader reader(path);
        const QSize size = reader.size();
        // Scaling inside the reader avoids decoding the full image: 720 x 540 is read as 360 x
        // 270.
        if (size.isValid() && (size.width() > pictureBox().width() || size.height() > pictureBox().height()))
            reader.setScaledSize(size.scaled(pictureBox(), Qt::KeepAspectRatio));
        // A broken or empty file simply gives no picture.
        if (reader.read(&image)) {
            // This second pass shrinks images whose size was unknown before decoding.
            if (image.width() > pictureBox().width() || image.height() > pictureBox().height())
                image = image.scaled(pictureBox(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        } else {
            image = QImage();
        }
    }
    // The result goes back to the UI thread through the event queue, because finish() touches
    // m_pending and m_cache without a lock.
    QMetaObject::invokeMethod(
        this, [this, key = job.key, image] { finish(key, image); }, Qt::QueuedConnection);
}

void PictureCache::finish(const QString& key, const QImage& image) {
    m_pending.remove(key);
    // Missing or broken pictures are cached at a token cost of 64 bytes, so a repaint does not
    // read the file again.
    const qint64 cost = image.isNull() ? 64 : image.sizeInBytes();
    m_cache.insert(key, new QImage(image), cost);
    Q_EMIT pictureReady(key);
}

// Pumps posted events between short pool waits so that finish() can run and empty m_pending. The
// result tells whether that happened before the timeout.
bool PictureCache::waitIdle(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!m_pending.isEmpty() && !deadline.hasExpired()) {
        m_pool.waitForDone(1);
        QCoreApplication::sendPostedEvents(this);
        QCoreApplication::processEvents();
    }
    return m_pending.isEmpty();
}

void PictureCache::watchFolder(const QString& folder) {
    // A picture saved, renamed or removed in the back office shows at the next draw.
    if (m_watched.contains(folder))
        return;
    m_watched.insert(folder);
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        // Drops every cached key beginning with the changed path, a '/' and the separator. No
        // signal follows.
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString& changed) {
            QString prefix = changed;
            if (!prefix.endsWith(u'/'))
                prefix += u'/';
            prefix += u'\x1f';
            for (const QString& key : m_cache.keys())
                if (key.startsWith(prefix))
                    m_cache.remove(key);
        });
    }
    m_watcher->addPath(folder);
}

// --- delegate ---------------------------------------------------------------------------------

void SaleProductDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    // The view supplies the spacing; in any other widget the gap is 6.
    const auto* view = qobject_cast<const ProductListView*>(option.widget);
    const int gap = view ? view->entrySpacing() : 6;
    // Half the gap comes off each side, so neighbouring cards sit a full gap apart: a gap of 6
    // insets each edge by 3.
    const QRectF card = QRectF(option.rect).adjusted(gap / 2.0, gap / 2.0, -gap / 2.0, -gap / 2.0);
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& pal = option.palette;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);

    QPainterPath shape;
    shape.addRoundedRect(card, 10, 10);
    painter->fillPath(shape, pal.color(QPalette::Button));
    painter->setPen(
        QPen(selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Mid), selected ? 3 : 1));
    painter->drawPath(shape);

    QFont nameFont = option.font;
    nameFont.setBold(true);
    QFont priceFont = option.font;
    const QFontMetricsF nameFm(nameFont);
    const QFontMetricsF priceFm(priceFont);
    // Holds the name line, the price line, 2 px between them and 8 px below the price.
    const qreal textBlock = nameFm.height() + priceFm.height() + 10;

    // The picture sits 8 px in from the top and sides and ends 4 px above the name. Example: a 160
    // px cell with gap 6 gives a 154 px card; with text lines of 20 and 17 px, textBlock is 47,
    // leaving 154 - 8 - 51 = 95 px.
    const QRectF picArea = card.adjusted(8, 8, -8, -(textBlock + 4));
    // A card too short for a picture skips both the picture and its placeholder.
    if (picArea.height() > 8) {
        const auto* model = qobject_cast<const SaleProductModel*>(index.model());
        if (model) {
            // Asked on every paint. On a miss this queues a load and returns a null image, so the
            // placeholder is drawn now and the picture after pictureReady repaints the view.
            const PictureCache::Lookup pic = PictureCache::instance()->picture(
                model->pictureFolder(), index.data(SaleProductModel::DetailRole).toString(),
                index.data(Qt::DisplayRole).toString(), model->pictureFallback());
            if (!pic.image.isNull()) {
                // The picture is fitted and centred: 360 x 270 in a 138 x 95 area becomes about
                // 126.7 x 95, about 5.7 px in from each side.
                const QSizeF fit = QSizeF(pic.image.size()).scaled(picArea.size(), Qt::KeepAspectRatio);
                const QRectF target(picArea.center() - QPointF(fit.width() / 2, fit.height() / 2), fit);
                painter->drawImage(target, pic.image);
            } else {
                // The well is drawn both while a load is pending and when the product has no
                // picture, since both come back as a null image.
                QPainterPath well;
                well.addRoundedRect(picArea, 6, 6);
                painter->fillPath(well, pal.color(QPalette::AlternateBase));
            }
        }
    }

    const QRectF nameRect(card.left() + 8, card.bottom() - textBlock, card.width() - 16, nameFm.height());
    painter->setFont(nameFont);
    painter->setPen(pal.color(QPalette::Text));
    painter->drawText(
        nameRect, Qt::AlignCenter,
        nameFm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, nameRect.width()));

    const QRectF priceRect(nameRect.left(), nameRect.bottom() + 2, nameRect.width(), priceFm.height());
    painter->setFont(priceFont);
    painter->setPen(pal.color(QPalette::Highlight));
    painter->drawText(priceRect, Qt::AlignCenter,
                      index.data(SaleProductModel::Detail1Role).toString() + u" 元"_s);
    painter->restore();
}

QSize SaleProductDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // Every cell is the view's grid size; outside a ProductListView the size is 160 x 160.
    if (const auto* view = qobject_cast<const ProductListView*>(option.widget))
        return view->entrySize();
    return {160, 160};
}

// --- view -------------------------------------------------------------------------------------

ProductListView::ProductListView(const QString& name, QWidget* parent) : QListView(parent) {
    setObjectName(name);
    m_model = new SaleProductModel(this);
    setModel(m_model);
    // The delegate is parented to the view, so it lives exactly as long as the view.
    setItemDelegate(new SaleProductDelegate(this));
    // List mode laid out on a grid: icon mode keeps a spatial index of every entry, which costs
    // too much with ten thousand of them.
    setViewMode(QListView::ListMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    // With uniform sizes the view measures one entry for all of them instead of asking the
    // delegate per row.
    setUniformItemSizes(true);
    // Batched layout places 200 entries per pass between events, so a large fill does not hold up
    // the screen in one go.
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSpacing(0);
    // Lets a finger drag or flick scroll the viewport.
    QScroller::grabGesture(viewport(), QScroller::TouchGesture);
    // Any picture arriving repaints the whole viewport. Hidden views skip this and fetch their
    // pictures when next painted.
    connect(PictureCache::instance(), &PictureCache::pictureReady, this, [this] {
        if (isVisible())
            viewport()->update();
    });
}

void ProductListView::setColumns(int columns) {
    // At least one column, which also keeps updateGrid from dividing by zero.
    m_columns = qMax(1, columns);
    updateGrid();
}

void ProductListView::setEntryHeight(int height) {
    m_entryHeight = height;
    updateGrid();
}

void ProductListView::setEntrySpacing(int spacing) {
    m_spacing = spacing;
    updateGrid();
}

void ProductListView::selectFirst() {
    // An empty list selects nothing and does not scroll.
    if (m_model->rowCount() == 0)
        return;
    const QModelIndex first = m_model->index(0);
    selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect);
    scrollToTop();
}

QRect ProductListView::entryRect(int row) const {
    return visualRect(m_model->index(row));
}

void ProductListView::resizeEvent(QResizeEvent* e) {
    // The base class runs first, so the viewport already has its new size when the grid is worked
    // out.
    QListView::resizeEvent(e);
    updateGrid();
}

void ProductListView::updateGrid() {
    // Leave room for the scroll bar whether or not it shows, so the grid does not jump.
    const int sb = verticalScrollBar()->sizeHint().width();
    // Example: an 800 px viewport with the bar hidden and a 16 px bar hint leaves 783, so four
    // columns give cells 195 wide and 3 px go unused.
    const int width = qMax(1, viewport()->width() - (verticalScrollBar()->isVisible() ? 0 : sb) - 1);
    const int w = qMax(60, width / m_columns);
    // An entry height of 0 gives one row as tall as the viewport less 2 px, and never less than
    // 80.
    const int h = m_entryHeight > 0 ? m_entryHeight : qMax(80, viewport()->height() - 2);
    const QSize grid(w, h);
    // The grid is set only when it really changes, because setGridSize lays out every entry again.
    if (grid != gridSize())
        setGridSize(grid);
}
