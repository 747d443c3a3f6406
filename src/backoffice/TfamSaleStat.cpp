/*
 * Shows the station's sales journal for a chosen date range as a summary line and three tables:
 * per product, per class and the daily recognition hit rates. refresh fills all of them from one
 * SaleJournal summary call. The same journal feeds the CSV export of the range and the day report;
 * the report uses only the start date, daySummaryPages splits it into label-sized pages, and
 * btnPrintDayClick draws them. refresh and the head-office button both push the end date up to the
 * start date when the range is reversed. The head-office line is shown only when a head office is
 * set, and it is cleared on every refresh.
 */
#include "backoffice/TfamSaleStat.h"
#include "base/StationSettings.h"

#include "base/Messages.h"
#include "base/uGlobal.h"
#include "catalogue/Catalogue.h"
#include "catalogue/ClassTree.h"
#include "headoffice/HeadOfficeReport.h"
#include "journal/SaleJournal.h"

#include <QBoxLayout>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Creates a read-only, non-selectable table with the given headers and no rows; refresh sizes the
// rows later with setRowCount.
QTableWidget* table(const QString& name, const QStringList& headers, QWidget* parent) {
    auto* t = new QTableWidget(0, int(headers.size()), parent);
    t->setObjectName(name);
    t->setHorizontalHeaderLabels(headers);
    t->verticalHeader()->setVisible(false);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionMode(QAbstractItemView::NoSelection);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    t->verticalHeader()->setDefaultSectionSize(36);
    return t;
}

// The first textColumns cells are texts (left), the rest numbers (right).
void setRow(QTableWidget* t, int row, const QStringList& cells, int textColumns = 1) {
    // With textColumns 2 and five cells, cells 0 and 1 stay left-aligned and cells 2 to 4 are
    // right-aligned; setItem hands each new item to the table.
    for (int c = 0; c < cells.size(); ++c) {
        auto* item = new QTableWidgetItem(cells[c]);
        if (c >= textColumns)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        t->setItem(row, c, item);
    }
}

// Two decimals for yuan and three for kilograms: 12.5 becomes "12.50" here and "12.500" in kg.
QString money(double v) {
    return QString::number(v, 'f', 2);
}
QString kg(double v) {
    return QString::number(v, 'f', 3);
}
// Rows that could not be written to the journal at once (held by another program, a full disk).
QString waitedText(const JournalSummary& s) {
    // Returns an empty string when both counts are zero; otherwise each part starts with a
    // full-width semicolon so it can be appended straight to the summary line.
    QString text;
    if (s.waited > 0)
        text += u"；%1 笔曾暂存后补记"_s.arg(s.waited);
    if (s.pending > 0)
        text += u"；%1 笔暂存待补记"_s.arg(s.pending);
    return text;
}

QString share(int part, int whole) {
    // Gives part as a percentage of whole with one decimal, e.g. share(3, 8) gives "37.5 %"; a
    // whole of zero or less gives "-" instead of dividing.
    return whole > 0 ? QString::number(100.0 * part / whole, 'f', 1) + u" %"_s : u"-"_s;
}

// Buttons are 52 pixels high and take no keyboard focus; the style role is set only when role is
// non-null.
QPushButton* button(const QString& name, const QString& text, QWidget* parent, const char* role = nullptr) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    if (role)
        b->setProperty("role", QString::fromLatin1(role));
    b->setMinimumHeight(52);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

// Both dates start at today; nothing is read from the journal until refresh runs.
TfamSaleStat::TfamSaleStat(QWidget* parent) : QWidget(parent) {
    setObjectName(u"famSaleStat"_s);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(24, 16, 24, 16);
    v->setSpacing(10);
    auto* title = new QLabel(u"销售统计"_s, this);
    title->setProperty("role", u"pageTitle"_s);
    v->addWidget(title);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_dtFrom = new QDateEdit(QDate::currentDate(), this);
    m_dtFrom->setObjectName(u"dtFrom"_s);
    m_dtTo = new QDateEdit(QDate::currentDate(), this);
    m_dtTo->setObjectName(u"dtTo"_s);
    for (QDateEdit* d : {m_dtFrom, m_dtTo}) {
        d->setDisplayFormat(u"yyyy-MM-dd"_s);
        d->setCalendarPopup(true);
        d->setMinimumHeight(52);
    }
    m_btnToday = button(u"btnToday"_s, u"今天"_s, this);
    m_btnQuery = button(u"btnQuery"_s, u"查询"_s, this, "primary");
    m_btnExportCsv = button(u"btnExportCsv"_s, u"导出"_s, this);
    m_btnPrintDay = button(u"btnPrintDay"_s, u"打印日报"_s, this);
    row->addWidget(new QLabel(u"从"_s, this));
    row->addWidget(m_dtFrom);
    row->addWidget(new QLabel(u"到"_s, this));
    row->addWidget(m_dtTo);
    row->addWidget(m_btnToday);
    row->addWidget(m_btnQuery);
    row->addStretch(1);
    row->addWidget(m_btnExportCsv);
    row->addWidget(m_btnPrintDay);
    // Always added to the row; refresh decides whether it is visible.
    m_btnHqStat = button(u"btnHqStat"_s, u"总部汇总"_s, this);
    row->addWidget(m_btnHqStat);
    v->addLayout(row);

    m_lblSummary = new QLabel(this);
    m_lblSummary->setObjectName(u"lblSummary"_s);
    m_lblSummary->setWordWrap(true);
    v->addWidget(m_lblSummary);
    m_lblHqSummary = new QLabel(this);
    m_lblHqSummary->setObjectName(u"lblHqSummary"_s);
    m_lblHqSummary->setWordWrap(true);
    v->addWidget(m_lblHqSummary);

    m_tblProducts =
        table(u"tblProducts"_s, {u"编码"_s, u"品名"_s, u"笔数"_s, u"重量(kg)"_s, u"金额(元)"_s}, this);
    m_tblClasses = table(u"tblClasses"_s, {u"分类"_s, u"笔数"_s, u"重量(kg)"_s, u"金额(元)"_s}, this);
    m_tblHits =
        table(u"tblHits"_s, {u"日期"_s, u"销售笔数"_s, u"第一推荐"_s, u"前四推荐"_s, u"未推荐"_s}, this);
    // Unlike the other two tables, which stretch their columns, the hit-rate table sizes its
    // columns to their content.
    m_tblHits->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    auto* tables = new QHBoxLayout;
    // Products take three fifths of the width; the classes and hit-rate tables split the remaining
    // two fifths top and bottom.
    tables->addWidget(m_tblProducts, 3);
    auto* right = new QVBoxLayout;
    right->addWidget(m_tblClasses, 1);
    right->addWidget(m_tblHits, 1);
    tables->addLayout(right, 2);
    v->addLayout(tables, 1);

    // 今天 resets both dates and queries at once, whereas edited dates wait for 查询.
    connect(m_btnToday, &QPushButton::clicked, this, [this] {
        setRange(QDate::currentDate(), QDate::currentDate());
        refresh();
    });
    connect(m_btnQuery, &QPushButton::clicked, this, &TfamSaleStat::refresh);
    connect(m_btnExportCsv, &QPushButton::clicked, this, &TfamSaleStat::btnExportCsvClick);
    connect(m_btnPrintDay, &QPushButton::clicked, this, &TfamSaleStat::btnPrintDayClick);
    connect(m_btnHqStat, &QPushButton::clicked, this, &TfamSaleStat::btnHqStatClick);
}

void TfamSaleStat::btnHqStatClick() {
    // Applies the same reversed-range correction as refresh before the chain query; the result of
    // stationChainLine replaces the label text.
    if (m_dtTo->date() < m_dtFrom->date())
        m_dtTo->setDate(m_dtFrom->date());
    m_lblHqSummary->setText(stationChainLine(m_dtFrom->date(), m_dtTo->date()));
}

void TfamSaleStat::setRange(const QDate& from, const QDate& to) {
    m_dtFrom->setDate(from);
    m_dtTo->setDate(to);
}

void TfamSaleStat::refresh() {
    // A reversed range is corrected by moving the end to the start, so the query covers only the
    // start day.
    if (m_dtTo->date() < m_dtFrom->date())
        m_dtTo->setDate(m_dtFrom->date());
    // The chain's figures only with a head office, and asked for: they come over the network.
    m_btnHqStat->setVisible(!settings().headOffice.isEmpty());
    m_lblHqSummary->setVisible(!settings().headOffice.isEmpty());
    // Cleared so that chain figures from an earlier range never appear beside station figures for
    // a new one.
    m_lblHqSummary->clear();
    // One summary call supplies every figure below; the eighth placeholder is the number of
    // per-product rows.
    const JournalSummary s = SaleJournal::station().summary(m_dtFrom->date(), m_dtTo->date());
    m_lblSummary->setText(
        u"销售 %1 笔，金额 %2 元；作废 %3 笔，%4 元；重打 %5 次；打印失败 %6 次；拒绝打印 %7 张；共 %8 种商品"_s
            .arg(s.sales)
            .arg(money(s.amount))
            .arg(s.voids)
            .arg(money(s.voidedAmount))
            .arg(s.reprints)
            .arg(s.failed)
            .arg(s.refused)
            .arg(s.perProduct.size()) +
        waitedText(s));
    // Setting the row count first drops rows left over from a larger earlier result.
    m_tblProducts->setRowCount(int(s.perProduct.size()));
    for (int i = 0; i < s.perProduct.size(); ++i) {
        const JournalTotal& t = s.perProduct[i];
        // Two text columns here (code and name), so count, weight and amount are right-aligned.
        setRow(m_tblProducts, i, {t.key, t.name, QString::number(t.count), kg(t.weight), money(t.amount)}, 2);
    }
    m_tblClasses->setRowCount(int(s.perClass.size()));
    // Read once per refresh.
    const QHash<QString, QString> names = ClassTree::classNames();
    for (int i = 0; i < s.perClass.size(); ++i) {
        const JournalTotal& t = s.perClass[i];
        // A class key with no name gives an empty string, and the cell then shows the key alone;
        // otherwise the key and the name are joined by a space.
        const QString name = names.value(t.key);
        setRow(m_tblClasses, i,
               {name.isEmpty() ? t.key : t.key + u' ' + name, QString::number(t.count), kg(t.weight),
                money(t.amount)});
    }
    m_tblHits->setRowCount(int(s.hitRates.size()));
    for (int i = 0; i < s.hitRates.size(); ++i) {
        const JournalHitRate& h = s.hitRates[i];
        // Each day's shares use that day's sale count as the whole, so a day with no sales shows
        // "-" in all three share columns.
        setRow(m_tblHits, i,
               {h.day.toString(u"yyyy-MM-dd"_s), QString::number(h.sales), share(h.first, h.sales),
                share(h.topFour, h.sales), share(h.notProposed, h.sales)});
    }
}

void TfamSaleStat::btnExportCsvClick() {
    // When m_chooseFolder is set it replaces the dialog; an empty answer from either one cancels
    // the export without a message.
    const QString folder =
        m_chooseFolder ? m_chooseFolder() : QFileDialog::getExistingDirectory(this, u"选择导出到的文件夹"_s);
    if (folder.isEmpty())
        return;
    // The file name carries both ends of the range as yyyyMMdd; the dates are used as shown,
    // without the reversed-range correction that refresh does.
    const QString file = QDir(folder).filePath(u"销售记录_%1_%2.csv"_s.arg(
        m_dtFrom->date().toString(u"yyyyMMdd"_s), m_dtTo->date().toString(u"yyyyMMdd"_s)));
    const QString error = SaleJournal::station().exportCsv(m_dtFrom->date(), m_dtTo->date(), file);
    // m_lastExport changes only on success; a disk-full error is shown as it is, and any other
    // error gets the 导出失败 prefix.
    if (error.isEmpty()) {
        m_lastExport = file;
        fShowMsg(0, u"已导出："_s + file);
    } else {
        fShowMsg(MsgRefusal, error.startsWith(u"磁盘已满"_s) ? error : u"导出失败："_s + error);
    }
}

QList<QStringList> TfamSaleStat::daySummaryPages() const {
    // Only the start date is reported, whatever the end date is.
    const QDate day = m_dtFrom->date();
    const JournalSummary s = SaleJournal::station().summary(day, day);
    const QString title = u"销售日报 "_s + day.toString(u"yyyy-MM-dd"_s);
    QStringList lines = {u"销售 %1 笔  %2 元"_s.arg(s.sales).arg(money(s.amount)),
                         u"作废 %1 笔  %2 元"_s.arg(s.voids).arg(money(s.voidedAmount)),
                         u"重打 %1 次"_s.arg(s.reprints),
                         u"打印失败 %1 次  拒绝打印 %2 张"_s.arg(s.failed).arg(s.refused),
                         u"共 %1 种商品"_s.arg(s.perProduct.size())};
    // mid(1) drops the leading separator that waitedText adds for the summary line.
    if (s.waited > 0 || s.pending > 0)
        lines << waitedText(s).mid(1);
    for (const JournalTotal& t : s.perProduct)
        lines << u"%1 %2笔 %3元"_s.arg(t.name).arg(t.count).arg(money(t.amount));
    // Only the first hit-rate entry is used.
    if (!s.hitRates.isEmpty())
        lines << u"识别第一 %1  前四 %2"_s.arg(share(s.hitRates[0].first, s.hitRates[0].sales),
                                               share(s.hitRates[0].topFour, s.hitRates[0].sales));
    // Every label starts with the title; a report of several labels numbers them.
    const int perLabel = kLinesPerLabel - 1;
    // This is ceiling division: with kLinesPerLabel at 30, each label holds 29 lines below its
    // title, so 60 lines give (60+28)/29 = 3 labels of 29, 29 and 2 lines.
    const int labels = int((lines.size() + perLabel - 1) / perLabel);
    QList<QStringList> pages;
    for (int i = 0; i < labels; ++i) {
        // The numbering suffix, e.g. "第 2/3 张", appears only when there are two or more labels.
        QStringList page = {labels > 1 ? title + u"  第 %1/%2 张"_s.arg(i + 1).arg(labels) : title};
        // mid clips at the end of the list, so the last label can be shorter.
        page << lines.mid(qsizetype(i) * perLabel, perLabel);
        pages << page;
    }
    return pages;
}

void TfamSaleStat::btnPrintDayClick() {
    const QString printerName = settings().printerName;
    // An empty printer name and the 无打印机 setting both mean that no label printer is set.
    if (printerName.isEmpty() || printerName == u"无打印机") {
        fShowMsg(MsgRefusal, u"未设置标签打印机"_s);
        return;
    }
    const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
    if (info.isNull()) {
        fShowMsg(MsgRefusal, u"未找到打印机：%1"_s.arg(printerName));
        return;
    }
    // Strips of label paper, 60 mm wide, as long as the longest of them: a long day takes several.
    const QList<QStringList> pages = daySummaryPages();
    qsizetype longest = 0;
    for (const QStringList& page : pages)
        longest = std::max(longest, page.size());
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setFullPage(true);
    // Page height is 8 mm plus 5 mm per line of the longest label, so a full 30-line label is 158
    // mm by 60 mm; every page shares this size.
    printer.setPageSize(QPageSize(QSizeF(60, 8 + 5.0 * double(longest)), QPageSize::Millimeter));
    printer.setDocName(u"销售日报"_s);
    QPainter p;
    if (!p.begin(&printer)) {
        fShowMsg(MsgRefusal, u"打印机无法打印：%1"_s.arg(printerName));
        return;
    }
    // Dots per millimetre, taken from the printer resolution; text is 3.2 mm high, and lines sit 3
    // mm from the left, start 6 mm down and are 5 mm apart.
    const double dpmm = printer.resolution() / 25.4;
    QFont f(u"WenQuanYi Micro Hei"_s);
    f.setPixelSize(int(3.2 * dpmm));
    p.setFont(f);
    for (qsizetype page = 0; page < pages.size(); ++page) {
        // A new page is requested before every page after the first; if that fails, the painter is
        // ended and the remaining pages are not drawn.
        if (page > 0 && !printer.newPage()) {
            p.end();
            fShowMsg(0, u"打印机无法打印：%1"_s.arg(printerName));
            return;
        }
        for (qsizetype i = 0; i < pages[page].size(); ++i)
            p.drawText(QPointF(3 * dpmm, (6 + 5.0 * double(i)) * dpmm), pages[page][i]);
    }
    p.end();
    fShowMsg(0, u"已打印日报"_s);
}
