#pragma once

#include "sales/SaleProductModel.h"

#include <QListView>

// A grid of product cards, a fixed number per row, filling the width.
class ProductListView : public QListView {
    Q_OBJECT
public:
    explicit ProductListView(const QString& name, QWidget* parent = nullptr);

    SaleProductModel* products() const { return m_model; }
    void setColumns(int columns);
    int columns() const { return m_columns; }
    // 0 makes one row fill the view's height.
    void setEntryHeight(int height);
    int entryHeight() const { return m_entryHeight; }
    void setEntrySpacing(int spacing);
    int entrySpacing() const { return m_spacing; }
    QSize entrySize() const { return gridSize(); }
    // The first entry highlighted, as after a fill; no click is raised.
    void selectFirst();
    // Entry rectangle of a row in viewport coordinates (tests tap there).
    QRect entryRect(int row) const;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void updateGrid();
    SaleProductModel* m_model;
    int m_columns = 4;
    int m_entryHeight = 0;
    int m_spacing = 6;
};
