#pragma once

#include <QListWidget>

class QLabel;
class QPushButton;

// The last five labels beside the sales screen's title (lvLastLabels): name, weight, amount,
// time. A tapped one offers 重打 and 作废 on a panel (pnlLabelActions) that floats over the top of
// another part of the screen until it is used or closed.
class LastLabelsStrip : public QListWidget {
    Q_OBJECT
public:
    // The panel is a child of overlayHost and is laid over the top of actionsArea, one of
    // overlayHost's descendants.
    LastLabelsStrip(QWidget* overlayHost, QWidget* parent);

    // Reads the strip again from the sales journal.
    void refill();
    void setActionsArea(QWidget* area) { m_actionsArea = area; }

private:
    void lvLastLabelsClickItem(QListWidgetItem* item);
    void btnReprintClick();
    void btnVoidClick();
    void hideActions();

    QWidget* m_overlayHost;
    QWidget* m_actionsArea = nullptr;
    qint64 m_chosenLabel = 0;
    QWidget* m_pnlLabelActions = nullptr;
    QLabel* m_lblLabelChosen = nullptr;
    QPushButton* m_btnReprint = nullptr;
    QPushButton* m_btnVoid = nullptr;
    QPushButton* m_btnActionsClose = nullptr;
};
