#pragma once

#include <QWidget>

#include <functional>

class QDateEdit;
class QLabel;
class QPushButton;
class QTableWidget;

// The back office's "销售统计": the sales journal of a day or a range of days. Totals per
// product and per class (voided sales left out), voids, reprints, failed labels and refused taps
// apart, the recognition's hit
// rate per day; the range exported as CSV, a day's summary printed on the label printer.
class TfamSaleStat : public QWidget {
    Q_OBJECT
public:
    explicit TfamSaleStat(QWidget* parent = nullptr);

    // Reads the journal for the chosen range and fills the tables.
    void refresh();
    void setRange(const QDate& from, const QDate& to);

    // Where 导出 writes; the default asks with a folder dialog. Tests answer here.
    using FolderChooser = std::function<QString()>;
    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }

    QString lastExport() const { return m_lastExport; }

    // What 打印日报 prints for the first day of the range: one list of lines per label, every
    // product listed, as many labels as that takes.
    QList<QStringList> daySummaryPages() const;
    static constexpr int kLinesPerLabel = 30;

private:
    void btnExportCsvClick();
    void btnPrintDayClick();
    // 总部汇总: the chain's figures of the range, when the station sends to a head office.
    void btnHqStatClick();

    QDateEdit* m_dtFrom = nullptr;
    QDateEdit* m_dtTo = nullptr;
    QPushButton* m_btnToday = nullptr;
    QPushButton* m_btnQuery = nullptr;
    QPushButton* m_btnExportCsv = nullptr;
    QPushButton* m_btnPrintDay = nullptr;
    QPushButton* m_btnHqStat = nullptr;
    QLabel* m_lblHqSummary = nullptr;
    QLabel* m_lblSummary = nullptr;
    QTableWidget* m_tblProducts = nullptr;
    QTableWidget* m_tblClasses = nullptr;
    QTableWidget* m_tblHits = nullptr;
    FolderChooser m_chooseFolder;
    QString m_lastExport;
};
