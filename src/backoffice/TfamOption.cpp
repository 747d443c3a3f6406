/*
 * Builds the back office as a fixed-width navigation column beside a stacked widget that holds
 * five pages, and switches between them. Each navigation handler first checks its button and
 * raises its page through showPage. It then asks that page to reload or reset, for example the
 * class tree, the products or the sales figures; the settings page is only shown. The classes and
 * products pages get the same BackOfficeClasses object. The destructor resets the global famOption
 * only while it still points at the object being destroyed.
 */
#include "backoffice/TfamOption.h"

#include "backoffice/BackOfficeClasses.h"
#include "backoffice/BackOfficeParts.h"
#include "backoffice/ClassesPage.h"
#include "backoffice/FunctionsPage.h"
#include "backoffice/ProductsPage.h"
#include "backoffice/SettingsPage.h"
#include "backoffice/TfamSaleStat.h"
#include "ui/StationHost.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TfamOption* famOption = nullptr;

TfamOption::TfamOption(QWidget* parent) : QWidget(parent) {
    setObjectName(u"famOption"_s);
    setAttribute(Qt::WA_StyledBackground);

    // Created before the pages because ClassesPage and ProductsPage take it in their constructors,
    // so both work on this one object.
    m_classes = new BackOfficeClasses(this);
    m_pgMain = new QStackedWidget(this);
    m_pgMain->setObjectName(u"pgMain"_s);
    m_functionsPage = new FunctionsPage(m_pgMain);
    m_classesPage = new ClassesPage(m_classes, m_pgMain);
    m_productsPage = new ProductsPage(m_classes, m_pgMain);
    m_settingsPage = new SettingsPage(m_pgMain);
    m_salesStatsPage = new TfamSaleStat(m_pgMain);
    // Stack order is insertion order, but showPage selects by widget, so no code here depends on
    // the page indices.
    for (QWidget* page : std::initializer_list<QWidget*>{m_functionsPage, m_classesPage, m_productsPage,
                                                         m_settingsPage, m_salesStatsPage})
        m_pgMain->addWidget(page);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildNav());
    // Stretch 1 gives all extra width to the page stack; the navigation column stays at its fixed
    // 150 pixels.
    layout->addWidget(m_pgMain, 1);
}

TfamOption::~TfamOption() {
    if (famOption == this)
        famOption = nullptr;
}

QWidget* TfamOption::buildNav() {
    auto* nav = new QWidget(this);
    nav->setObjectName(u"pnlNav"_s);
    nav->setProperty("role", u"panel"_s);
    nav->setAttribute(Qt::WA_StyledBackground);
    nav->setFixedWidth(150);
    auto* col = new QVBoxLayout(nav);
    col->setContentsMargins(8, 12, 8, 12);
    col->setSpacing(8);

    // The back button is not added to m_navGroup, so it never takes a checked state and never
    // unchecks the current page's button.
    auto* back = BackOfficeParts::button(u"btnBack"_s, u"〈 返回"_s, nav);
    back->setToolTip(u"返回收银"_s);
    col->addWidget(back);
    col->addSpacing(12);

    // An exclusive group unchecks the previous button when another is checked, so the highlighted
    // entry always matches the page raised by showPage.
    m_navGroup = new QButtonGroup(this);
    m_navGroup->setExclusive(true);
    const auto navButton = [&](const QString& name, const QString& text) {
        auto* b = BackOfficeParts::button(name, text, nav, u"nav"_s);
        b->setCheckable(true);
        b->setMinimumHeight(56);
        m_navGroup->addButton(b);
        col->addWidget(b);
        return b;
    };
    m_functionsNav = navButton(u"btnGdGn"_s, u"更多功能"_s);
    m_classesNav = navButton(u"btnSpFl"_s, u"商品分类"_s);
    m_productsNav = navButton(u"btnSpGl"_s, u"商品管理"_s);
    m_settingsNav = navButton(u"btnCsSz"_s, u"参数设置"_s);
    m_salesStatsNav = navButton(u"btnXsTj"_s, u"销售统计"_s);
    col->addStretch(1);

    connect(back, &QPushButton::clicked, this, &TfamOption::btnBackClick);
    connect(m_functionsNav, &QPushButton::clicked, this, &TfamOption::btnGdGnClick);
    connect(m_classesNav, &QPushButton::clicked, this, &TfamOption::btnSpFlClick);
    connect(m_productsNav, &QPushButton::clicked, this, &TfamOption::btnSpGlClick);
    connect(m_settingsNav, &QPushButton::clicked, this, &TfamOption::btnCsSzClick);
    // The statistics page has no named handler; it re-reads the journal on every visit, so its
    // tables show the journal as it is at that moment.
    connect(m_salesStatsNav, &QPushButton::clicked, this, [this] {
        showPage(m_salesStatsPage, m_salesStatsNav);
        m_salesStatsPage->refresh();
    });
    return nav;
}

void TfamOption::showPage(QWidget* page, QPushButton* navButton) {
    // setChecked does not emit clicked, so handlers can call showPage without triggering
    // themselves again.
    navButton->setChecked(true);
    m_pgMain->setCurrentWidget(page);
}

void TfamOption::famOptionInt() {
    // Every opening lands on the class tree page, after the settings page is asked to show its
    // options; disarm on the functions page runs last, so no armed state from the previous visit
    // carries over.
    m_settingsPage->showOptions();
    btnSpFlClick();
    m_functionsPage->disarm();
}

void TfamOption::btnGdGnClick() {
    m_functionsPage->disarm();
    showPage(m_functionsPage, m_functionsNav);
}

void TfamOption::btnSpFlClick() {
    showPage(m_classesPage, m_classesNav);
    m_classesPage->loadClassTree();
}

void TfamOption::btnSpGlClick() {
    showPage(m_productsPage, m_productsNav);
    m_productsPage->loadClassTree();
    // Entering the products page loads the tree and then starts an add through btnAddProClick.
    m_productsPage->btnAddProClick();
}

void TfamOption::btnCsSzClick() {
    showPage(m_settingsPage, m_settingsNav);
}

void TfamOption::btnBackClick() {
    // When station() gives null, the back button does nothing.
    if (station())
        station()->returnToSales(this);
}
