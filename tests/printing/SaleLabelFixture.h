/*
 * Builds a ready-to-print sale label for tests. It loads the template file from the source tree,
 * composes the figures of a weighed sale, and fills a one-row data set and the expression
 * variables from them. The template's barcode object then carries the same sale code.
 */
#pragma once

#include "support/TestSupport.h"

#include "labels/LabelExpr.h"
#include "labels/LabelFigures.h"
#include "labels/LabelRenderer.h"
#include "labels/LabelTemplate.h"

#include <memory>

#include <gtest/gtest.h>

// The shipped template with a weighed sale of 苹果.
struct SaleLabel {
    // Null when loading fails. The failure is recorded, and the barcode step below is skipped.
    std::unique_ptr<LabelTemplate> label;
    LabelDataSet data;
    LabelContext ctx;
    LabelFigures sale;

    SaleLabel() {
        using namespace Qt::StringLiterals;
        QString error;
        label = LabelTemplate::load(testsupport::sourceDir() + u"/data/打印格式/预包装.fr3"_s, &error);
        EXPECT_TRUE(label) << error.toStdString();
        sale = composeSaleLabel(u"123"_s, Fixed::fromText(u"0.375"), Fixed::fromText(u"12.8"), u"kg"_s,
                                u"20"_s, false);
        data.fields = {u"pro_id"_s, u"pro_name"_s};
        data.rows = {{u"123"_s, u"苹果"_s}};
        ctx.data = &data;
        // Each figure is stored as a quoted literal, as expansion expects.
        ctx.variables = {
            {u"单位"_s, LabelExpr::quote(sale.unit)},      {u"重量"_s, LabelExpr::quote(sale.weight)},
            {u"单价"_s, LabelExpr::quote(sale.unitPrice)}, {u"金额"_s, LabelExpr::quote(sale.total)},
            {u"金额码"_s, LabelExpr::quote(sale.code)},    {u"重打"_s, u"''"_s}};
        // The barcode object's text is set directly to the sale code, and only when the template
        // has such an object.
        if (FrNode* jeCode = label ? label->findObject(u"jeCode"_s) : nullptr)
            jeCode->setAttr(u"Text"_s, sale.code);
    }
};
