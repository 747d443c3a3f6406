/*
 * Shows a model of products as a grid that wraps left to right, with a fixed number of columns
 * sharing the viewport width. The constructor creates its own model and card delegate and tunes
 * the list for many uniform entries and touch scrolling. Each setter stores its value and calls
 * updateGrid(), as does every resize, so the cell size always follows the current columns, height
 * and viewport. The delegate reads that cell size back as its size hint.
 */
#include "sales/ProductListView.h"

#include "sales/PictureCache.h"
#include "sales/SaleProductDelegate.h"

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

ProductListView::ProductListView(const QString& name, QWidget* parent) : QListView(parent) {
    setObjectName(name);
    m_model = new SaleProductModel(this);
    setModel(m_model);
    setItemDelegate(new SaleProductDelegate(this));
    // List mode laid out on a grid: icon mode keeps a spatial index of every entry, which costs
    // too much with ten thousand of them.
    setViewMode(QListView::ListMode);
    setMovement(QListView::Static);
    // Adjust mode lays the entries out again on each resize so the wrap follows the new width.
    setResizeMode(QListView::Adjust);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setUniformItemSizes(true);
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSpacing(0);
    QScroller::grabGesture(viewport(), QScroller::TouchGesture);
    // One picture arriving repaints the whole viewport, but only while the view is visible.
    connect(PictureCache::instance(), &PictureCache::pictureReady, this, [this] {
        if (isVisible())
            viewport()->update();
    });
}

void ProductListView::setColumns(int columns) {
    // Values below 1 are raised to 1, so the width division never uses zero.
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
    QListView::resizeEvent(e);
    updateGrid();
}

void ProductListView::updateGrid() {
    // Leave room for the scroll bar whether or not it shows, so the grid does not jump.
    const int sb = verticalScrollBar()->sizeHint().width();
    // The bar's width is taken off when the bar is hidden, so cells keep the same width when it
    // appears: with a 16 px hint, an 800 px viewport and four columns give 195 px either way.
    const int width = qMax(1, viewport()->width() - (verticalScrollBar()->isVisible() ? 0 : sb) - 1);
    const int w = qMax(60, width / m_columns);
    const int h = m_entryHeight > 0 ? m_entryHeight : qMax(80, viewport()->height() - 2);
    const QSize grid(w, h);
    // The grid is reset only when it differs, since each reset lays out all entries again.
    if (grid != gridSize())
        setGridSize(grid);
}
