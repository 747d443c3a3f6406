#pragma once

#include <QWidget>

class BackOfficeClasses;
class ClassesPage;
class FunctionsPage;
class ProductsPage;
class QButtonGroup;
class QPushButton;
class QStackedWidget;
class SettingsPage;
class TfamSaleStat;

// The back office: a navigation column and the page stack (functions, class tree, products,
// parameters, sales statistics). Each page is a widget of its own with its own handlers; the
// classes and products pages share the classes as last read. Created the first time the sales
// screen opens it and kept; famOptionInt runs at every opening.
class TfamOption : public QWidget {
    Q_OBJECT
public:
    explicit TfamOption(QWidget* parent = nullptr);
    ~TfamOption() override;

    void famOptionInt();

    // navigation
    void btnGdGnClick();
    void btnSpFlClick();
    void btnSpGlClick();
    void btnCsSzClick();
    void btnBackClick();

    // The pages, for the cloud picker and for tests.
    FunctionsPage* functionsPage() const { return m_functionsPage; }
    ClassesPage* classesPage() const { return m_classesPage; }
    ProductsPage* productsPage() const { return m_productsPage; }
    SettingsPage* settingsPage() const { return m_settingsPage; }
    TfamSaleStat* salesStatsPage() const { return m_salesStatsPage; }

private:
    QWidget* buildNav();
    void showPage(QWidget* page, QPushButton* navButton);

    BackOfficeClasses* m_classes = nullptr;
    QStackedWidget* m_pgMain = nullptr;
    FunctionsPage* m_functionsPage = nullptr;
    ClassesPage* m_classesPage = nullptr;
    ProductsPage* m_productsPage = nullptr;
    SettingsPage* m_settingsPage = nullptr;
    TfamSaleStat* m_salesStatsPage = nullptr;
    QButtonGroup* m_navGroup = nullptr;
    QPushButton* m_functionsNav = nullptr;
    QPushButton* m_classesNav = nullptr;
    QPushButton* m_productsNav = nullptr;
    QPushButton* m_settingsNav = nullptr;
    QPushButton* m_salesStatsNav = nullptr; // 销售统计
};

extern TfamOption* famOption;
